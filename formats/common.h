// Small helpers the format handlers share: a temporary folder that cleans up
// after itself, an atomic rename that rides out a short lock on Windows, and
// word tests for logins and distinctive surnames.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// A temporary folder that exists while its holder keeps it and is removed with
// everything in it afterwards. `remove()` raises a removal error (outside
// Windows); the destructor removes what it can and never throws.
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

// A temporary folder with the given name prefix, suffix and parent folder
// (the system's temporary folder when none).
inline TempDir tempdir(std::string_view prefix = "tw-", std::string_view suffix = "",
                       const std::filesystem::path& parent = {}) {
  return TempDir(prefix, suffix, parent);
}

// Renames src to dst in one step, replacing dst. On Windows a permission error
// (a scanner or indexer holding the file) is retried after 0.1, 0.2, 0.3, 0.5
// and 0.5 seconds; the last error reaches the caller. This is a file operation,
// unrelated to making stand-ins.
void replace(const std::filesystem::path& src, const std::filesystem::path& dst);

// True when the value has the shape of a login or account name.
bool looks_like_login(std::u32string_view value);
// True when a surname taken from a full name is unusual enough that its later
// lone occurrences are replaced too.
bool distinctive_surname(std::u32string_view word);

// The text without the white space at its end.
std::u32string_view rstrip(std::u32string_view s);

}  // namespace tw
