// What handlers of files inside files (archive members, embedded documents)
// need of the format registry: the handler of a type, whether a type is
// expected but failed to load, the type a file's content shows, running a
// handler under its lock, and the run's renaming and junk tests of names. The
// program builds it over its registry; tests give their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/contract/format_handler.h"

namespace tw {

class Members {
 public:
  virtual ~Members() = default;
  virtual FormatHandler* handler_for(const std::string& ext) = 0;
  virtual bool known_but_unavailable(const std::string& ext) = 0;
  virtual std::optional<std::string> sniff(const std::filesystem::path& path) = 0;
  virtual FileStats process(FormatHandler& handler, const std::filesystem::path& src, const std::filesystem::path& dst,
                            HandlerEngine& engine) = 0;
  // A file or folder name renamed like a name on disk (a file keeps its
  // extension); the name itself when nothing is replaced.
  virtual std::u32string rename_part(std::u32string_view name, bool is_file, HandlerEngine& engine) = 0;
  // Operating-system clutter that is never copied ("._x", ".DS_Store", ...).
  virtual bool is_junk(const std::string& name) = 0;
};

}  // namespace tw
