// The contract between the folder run and a format handler. A handler reads
// one file and writes its redacted copy; the registry (run/registry.h) picks
// it by extension and runs it under its lock group. Handlers see the run's
// engine only through HandlerEngine, so the formats never build on the run.
//
// To add a format:
//  1. Derive from FormatHandler. name() is one of the registry's six handler
//     names ("text", "office", "pdf", "images", "legacy", "archive"); other
//     names are never loaded.
//  2. extensions() is EXTENSIONS: lower-case extensions with their leading dot.
//     An extension already claimed by a handler earlier in the registry's
//     order stays with that one.
//  3. thread_safe() is THREAD_SAFE: true when several files may be read at once
//     in one process. A handler that is not thread-safe runs under its group's
//     re-entrant lock (pdf, images and legacy share "native"), one file at a time.
//  4. process(src, dst, engine) reads `src` and writes the copy at `dst` (its
//     folder exists). All detection and stand-ins go through `engine`, the
//     run's shared engine seen as a HandlerEngine. It returns the file's
//     FileStats: status ok (or unsupported for a file read only in part),
//     counts through count()/add(), flags through set(), `output` or
//     `converted_to` when the copy was written under another name or type. It
//     fails a file by throwing (a tw::Error's tw_reason is shown to the user as
//     it stands, so it must hold no personal data; an Error of a kind is
//     worded for it) or by returning the status error. Handlers never check
//     the cancel flag.
//  5. Install a factory for it with Registry::install(name, factory) before the
//     registry first loads (app/format_handlers.cpp does this for the built-in
//     formats). A factory that throws disables only that handler's types:
//     files of its expected types then fail, never copied unredacted.
//  6. A handler that holds other files (members, attachments, embedded
//     objects) takes the road of files inside files (inner_files.h) and, for
//     pictures, the picture seam (pictures.h), both given to its factory. Its
//     types are a row of the table in extensions.h.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"
#include "formats/contract/file_stats.h"

namespace tw {

// The run's options as a handler that draws covers reads them (a picture
// cannot be given stand-ins, only boxes): which groups are switched off, and
// the keep, replace and hide phrases of the user's rules.
class RunOptionsView {
 public:
  virtual ~RunOptionsView() = default;
  // No rules, no switched-off group, realistic style: nothing changes.
  virtual bool neutral() const = 0;
  virtual bool has_rules() const = 0;
  virtual bool group_on(std::string_view group) const = 0;
  // The category group an entity type belongs to, or none.
  virtual std::optional<std::string> group_of(std::string_view etype) const = 0;
  // Sorted, distinct ranges of the keep phrases' occurrences in a text.
  virtual std::vector<std::pair<size_t, size_t>> keep_spans(std::u32string_view text) const = 0;
  // Whether a value touches a keep phrase.
  virtual bool kept(std::u32string_view value) const = 0;
  // The replace and hide occurrences in a text, typed by their rule.
  virtual std::vector<Span> rule_spans(std::u32string_view text) const = 0;
};

// What a handler may ask of the run's engine. Every call may come from
// several file threads at once; the engine keeps its own state safe. Values
// and offsets are as the file holds them (composed or not).
class HandlerEngine {
 public:
  // Old file or folder name -> its new name, none where one name got two.
  using Renames = std::map<std::u32string, std::optional<std::u32string>>;

  virtual ~HandlerEngine() = default;
  // The replacements of a text in order of start; the run remembers every
  // value replaced.
  virtual std::vector<Replacement> plan(std::u32string_view text) = 0;
  // The spans of a text in order of start; nothing is remembered.
  virtual std::vector<Span> spans(std::u32string_view text) = 0;
  // The stand-in one exact value gets: the same a detected span of it gets in
  // plan(); an empty answer means none.
  virtual std::u32string replace_value(std::u32string_view value, std::string_view etype) = 0;
  // The stand-in maker's own answer for a value, without the person case work.
  virtual std::u32string pseudo_replace(std::u32string_view value, std::string_view etype) = 0;
  // The person values remembered for the calling thread's file.
  virtual std::set<std::u32string> file_persons() = 0;
  // The run's renamed files and folders, fixed before any file is read.
  virtual const Renames& file_renames() const = 0;
  // The full names the run's file and folder names revealed.
  virtual std::vector<std::u32string> file_name_persons() { return {}; }
  // The person names of the whole run: every remembered person value that
  // holds a blank, and those of file_name_persons().
  virtual std::vector<std::u32string> run_person_names() { return {}; }
  // Makes a full name a file's content revealed known to the run, unless the
  // run remembers the value already, so file names carrying it are renamed.
  virtual void remember_person(const std::u32string& name) {}
  // Records a value a handler replaced through replace_value() as plan()
  // records what it replaces (the first type a value gets stays).
  virtual void remember(const std::u32string& value, const std::string& etype) {}
  // The values the run has replaced so far with their types, in the order
  // they were first replaced.
  virtual std::vector<std::pair<std::u32string, std::string>> values_seen() { return {}; }
  // Withdraws a value a handler recorded and then dropped from its copy, so
  // later readings do not treat it as replaced.
  virtual void forget(const std::u32string& value) {}
  // A file or folder name (of an archive member, an attachment, an embedded
  // file) renamed like a name on disk: a file keeps its extension, and the
  // name stays a valid name; the name itself when nothing is replaced. The
  // replaced values are counted into `stats` when given. Without the run's
  // name fitting the name is read as text.
  virtual std::u32string name_part(std::u32string_view name, bool is_file, FileStats* stats);
  // The run's organisation and brand words in lower case; empty when the run
  // learned none.
  virtual const std::set<std::u32string>& org_words() const { return no_words(); }
  virtual const std::set<std::u32string>& brand_words() const { return no_words(); }
  // The run's options; none when the run has none.
  virtual const RunOptionsView* options() const { return nullptr; }
  // Adds a replacement a handler made without plan() (a bare name in a
  // person field replaced whole) to the run's debug mapping, beside the
  // lines plan() writes there; nothing when the run keeps no such mapping.
  virtual void note_mapping(std::u32string_view original, std::u32string_view replacement, std::string_view etype) {}

 private:
  static const std::set<std::u32string>& no_words() {
    static const std::set<std::u32string> none;
    return none;
  }
};

class FormatHandler {
 public:
  virtual ~FormatHandler() = default;
  virtual std::string name() const = 0;
  virtual std::vector<std::string> extensions() const = 0;
  virtual bool thread_safe() const { return false; }
  virtual FileStats process(const std::filesystem::path& src, const std::filesystem::path& dst,
                            HandlerEngine& engine) = 0;
  // The extension a file's content shows it to be. The archive handler
  // answers with document signatures, packages, then the text kinds; the
  // text handler with the text kinds alone, asked only when there is no
  // archive handler.
  virtual std::optional<std::string> sniff_ext(const std::filesystem::path& path) { return std::nullopt; }
};

}  // namespace tw
