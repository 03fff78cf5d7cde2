// The cheap readable text of one file, read once per run before any file is
// redacted so the run can learn what the folder calls its organisations (and
// read again to know which full names a file writes). It never fails: a file
// it does not read, or cannot, gives the empty text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tw {

class InnerFiles;

namespace scan {

// Bytes of a text file, or inflated bytes of an Office package's text parts,
// and pages of a PDF, that the scan reads at most. A PDF's text stops at the
// same number of bytes.
inline constexpr size_t SCAN_BYTES = 4'000'000;
inline constexpr int SCAN_PAGES = 60;

// The text of a text file (its first SCAN_BYTES bytes as UTF-8, bad
// sequences as U+FFFD), of an Office package's text parts as lines, or of a
// PDF's first SCAN_PAGES pages (none for a PDF that needs a password). A file
// of a type no handler of `types` claims is read as the type its content
// shows; without `types` only its extension counts.
std::u32string scan_text(const std::filesystem::path& path, InnerFiles* types = nullptr);

}  // namespace scan
}  // namespace tw
