// Shrinking a font program we add to a file down to the glyphs its
// stand-ins draw. Glyph numbers are kept (the text is written as glyph
// numbers, and the font's widths are listed by them), so only the outlines
// of unused glyphs go.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tw::pdf {

// The program holding only `glyphs` (and glyph 0) at their own numbers,
// its character map kept for `chars`; none when the program cannot be
// subset.
std::optional<std::string> subset_program(std::string_view program, const std::set<int>& glyphs,
                                          const std::set<char32_t>& chars);

}  // namespace tw::pdf
