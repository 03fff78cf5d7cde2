// Small file helpers that handlers and the run share: a private temporary
// folder that removes itself, and reading or writing a whole file. They live
// with the contract so that every road for files inside files uses the same
// ones.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tw {

// A temporary folder (owner-only) that exists while its holder keeps it and
// is removed with everything in it afterwards. `remove()` raises a removal
// error (outside Windows); the destructor removes what it can and never
// throws. The parent is the system's temporary folder when none is given.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tw-", std::string_view suffix = "",
                   const std::filesystem::path& parent = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void remove();

 private:
  std::filesystem::path path_;
};

// The whole file; a filesystem_error when it cannot be opened or read.
std::string read_bytes(const std::filesystem::path& path);
// Writes the file anew; a filesystem_error when it cannot be written.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tw
