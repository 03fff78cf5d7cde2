// Small helpers the format handlers share: an atomic rename that rides out a
// short lock on Windows, and word tests for logins and distinctive surnames. Temporary folders and whole-file reads are the
// contract's (formats/contract/files.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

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
