// Files inside files: how the handler of a container (an archive, an Office
// package, a mail, a PDF with attachments, an old document with embedded
// objects) has a file it holds read by the handler of that file's type, the
// same way the run reads a file on disk. The run's format registry
// (run/registry.h) is the one implementation; the program hands it to each
// handler when it makes it (app/format_handlers.cpp), and tests may give a
// registry of their own handlers.
//
//   handler_for(ext)               the handler that reads a type, or none
//   unavailable(ext)               a handler is expected for the type but failed to load
//   claimed(ext)                   either of the two: the type is meant to be read
//   sniff(path), sniff_bytes(..)   the type a file's content shows, or none
//   process(h, src, dst, engine)   a handler run under its lock group on files the caller keeps
//   run_bytes(h, bytes, ext, e)    bytes read as `ext` in a private temporary folder: record and output
//   run_file(h, src, ext, dst, e)  a file read as `ext` in a private temporary folder, output moved to dst
//   is_junk(name, is_dir)          operating-system clutter, never copied
//
// A name inside a container (a member, an attachment) is renamed like a file
// name on disk by the engine: HandlerEngine::name_part. Content of a type
// that is unavailable is never kept unread: it fails or is left out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/contract/format_handler.h"

namespace tw {

// What one run of a handler on an inner file gave back.
struct InnerRun {
  // The handler's record as it returned it; `output` and `converted_to` name
  // what it wrote (`written` below is that file).
  FileStats stats;
  // run_bytes: the bytes the handler wrote; none when its record is an error
  // or it wrote nothing.
  std::optional<std::string> bytes;
  // run_file: where the output now lies (`dst`, under the converted
  // extension when the handler converted); empty when none was written.
  std::filesystem::path written;
  // The extension of what was written, lower-case with its dot: the input's,
  // or the converted one.
  std::string ext;
};

class InnerFiles {
 public:
  virtual ~InnerFiles() = default;

  // The handler that reads a type (".docx"), or none.
  virtual FormatHandler* handler_for(const std::string& ext) = 0;
  // True when a handler is expected to read the type but none loaded.
  virtual bool unavailable(const std::string& ext) = 0;
  // True when a handler reads the type or is expected to.
  bool claimed(const std::string& ext) { return handler_for(ext) != nullptr || unavailable(ext); }
  // The extension a file's content shows it to be, or none.
  virtual std::optional<std::string> sniff(const std::filesystem::path& path) = 0;
  // The same for bytes held in memory (`ext` only names the file they are
  // put in); a filesystem_error when they cannot be put in a file.
  std::optional<std::string> sniff_bytes(std::string_view bytes, const std::string& ext);
  // Runs a handler under its lock group (none for a thread-safe handler).
  virtual FileStats process(FormatHandler& handler, const std::filesystem::path& src,
                            const std::filesystem::path& dst, HandlerEngine& engine) = 0;

  // Runs a handler on bytes read as type `ext`, in a temporary folder of
  // their own under the system's temporary folder (a supervised run points
  // it at its private folder). Only fixed names are used there: a member's or
  // attachment's own name never becomes part of a path. The handler's
  // failures reach the caller as it threw them.
  InnerRun run_bytes(FormatHandler& handler, std::string_view bytes, const std::string& ext, HandlerEngine& engine);
  // Runs a handler on a file read as type `ext` (whatever its own name says)
  // in a temporary folder of its own; the output is moved to `dst`.
  InnerRun run_file(FormatHandler& handler, const std::filesystem::path& src, const std::string& ext,
                    const std::filesystem::path& dst, HandlerEngine& engine);
};

// Operating-system clutter that is never copied: "._x", ".DS_Store",
// "Thumbs.db", Office lock files; with `is_dir`, folders such as ".Trashes"
// and "__MACOSX".
bool is_junk(const std::string& name, bool is_dir = false);

}  // namespace tw
