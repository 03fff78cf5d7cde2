// How alike two short texts are, by matching blocks: the longest common
// block, then the same on the pieces left of it and right of it. Used to find
// a known name again where a recogniser misread a letter or two.
#pragma once

#include <string_view>

namespace tw {

// Twice the characters in matching blocks over the sum of both lengths, from
// 0 to 1; 1 for two empty texts. Ties for the longest block go to the one
// earliest in `a`, then earliest in `b`.
double similarity_ratio(std::u32string_view a, std::u32string_view b);
// An upper bound of similarity_ratio from the characters the two share,
// whatever their order; cheap enough to test first.
double similarity_bound(std::u32string_view a, std::u32string_view b);

}  // namespace tw
