// The strings a PDF keeps away from its pages, redacted where they stand:
// XMP packets and XFA parts, bookmarks, the keys of named trees, every
// string of every object (actions, link targets, field values, signatures,
// custom Info entries), script and rich-text streams, and the alternative
// texts marked inside content streams. Run after the pages, so a value a
// page gave away is found here again with the same stand-in.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "formats/pdf/mupdf.h"

namespace tw::pdf {

class FileMemory;

// What the passes of one file share: file specifications and streams
// already handled, and the names of the old-style destination dictionary.
struct FileSets {
  std::set<int> filespecs_done;
  std::set<int> streams_done;
  std::set<std::string> dest_names;
};

// Adds a warning to the file; `gap` marks something left for the user.
using Warn = std::function<void(const std::string& text, bool gap)>;
// Hands one file specification (a name-tree value) to the attachment pass.
using FilespecFn = std::function<void(pdf_obj* spec)>;

// XML texts (XMP packets, XFA parts) above this many bytes are not read
// and are reported instead (bounded time and memory).
inline constexpr size_t MAX_XML_BYTES = size_t{4} << 20;

class DocumentStrings {
 public:
  DocumentStrings(Document& doc, FileMemory& memory, FileSets& sets, Warn warn)
      : doc_(doc), memory_(memory), sets_(sets), warn_(std::move(warn)) {}

  void xmp();
  void outline();
  // The name trees of the catalog (with the structure tree's IDs and the
  // old-style destination dictionary) and every object's strings, then
  // the script and rich-text streams.
  void object_strings();
  void marked_content();

  // One name tree: its keys redacted, each leaf re-sorted with its Limits;
  // with `files`, each value is handed to it first. A tree whose leaves no
  // longer follow each other in key order after the change is rebuilt as
  // one sorted leaf, so a lookup still finds every key.
  void name_tree(pdf_obj* root, const FilespecFn* files);

 private:
  using Keys = std::optional<std::pair<std::u32string, std::u32string>>;
  Keys tree_node(pdf_obj* node, int depth, const FilespecFn* files, std::set<int>& visited, bool& disordered);
  void flatten_tree(pdf_obj* root);
  void name_trees();
  void old_dests(pdf_obj* root);
  void walk(pdf_obj* obj, int depth, bool info, bool sig);
  void text_streams();
  std::u32string clean(std::u32string_view value, bool personish = false);
  std::optional<std::string> redact_content(std::string_view data);
  void redact_xml_stream(int xref);

  Document& doc_;
  FileMemory& memory_;
  FileSets& sets_;
  Warn warn_;
};

// Keys whose values are never read as text (fonts, filters, hashes,
// dates), and object types whose dictionaries are never walked.
bool skipped_key(const std::string& key);
bool skipped_type(const std::string& type);

// True when a PDF string holds text rather than binary data (document IDs,
// hashes, lookup tables): no control characters other than line ends and
// tabs.
bool text_like(std::string_view bytes);

}  // namespace tw::pdf
