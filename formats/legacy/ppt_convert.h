// The converter of PowerPoint 97-2003 presentations (.ppt, .pps, .pot) into
// presentation packages that the Office handler then redacts: slides with
// their backgrounds, master objects, footers, shapes, pictures and text,
// notes and comments in the notes pages; and, when the file's structure
// cannot be followed, the slide text alone with a warning saying so.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::legacy::ppt {

// Writes the unredacted .pptx of `src` at `out` and adds the conversion's
// one warning. Date fields show today's date. Raises tw::Error with the
// file's reason when nothing can be carried; nothing is left at `out` then.
void convert_ppt(const std::filesystem::path& src, const std::filesystem::path& out,
                 std::vector<std::string>& warnings);

// The package bytes of a presentation file's bytes; `today` (MM/DD/YYYY) is
// what date fields show, so a test can fix the day.
std::string pptx_bytes(std::string_view file, const std::string& today, std::vector<std::string>& warnings);

}  // namespace tw::legacy::ppt
