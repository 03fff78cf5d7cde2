// Lower-casing into a caller's buffer, for the look-ups that detection makes
// per word: a word lowered this way costs no allocation.
#pragma once

#include <string_view>

namespace tw {

// to_lower written into `out` (room for s.size() characters) without
// allocating, when every character of `s` lowers to one character on its
// own; false, with `out` unspecified, when to_lower must see the whole word.
bool lower_into(std::u32string_view s, char32_t* out);

}  // namespace tw
