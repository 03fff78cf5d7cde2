// Small file pieces every legacy route shares: reading a file whole, the
// whole-or-nothing write of a copy and the compound-file signature.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::legacy {

inline constexpr std::string_view CFB_MAGIC = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// The whole file; raises a filesystem_error when it cannot be opened.
std::string read_all(const std::filesystem::path& path);

// Writes the bytes whole or not at all: to the sibling named as `dst` plus
// ".tw-tmp", renamed over `dst`; the sibling never outlives the call.
void atomic_write(const std::filesystem::path& dst, std::string_view data);

}  // namespace tw::legacy
