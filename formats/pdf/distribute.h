// A stand-in divided over the pieces a value was drawn in (a line wrap, a
// hyphenated word, a value split over table cells), so that every piece
// keeps about its length and a word broken at a line end is broken the
// same way in the stand-in.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tw::pdf {

// One text per old piece (`olds` in reading order): one piece takes the
// stand-in whole; pieces joined by line-break hyphens break the matching
// word of the stand-in; otherwise the stand-in's words are dealt out by each
// piece's word count, the last piece taking the rest, and a stand-in with
// fewer words than pieces is cut at blanks or hyphens nearest to the pieces'
// shares of the old length.
std::vector<std::u32string> distribute(std::u32string_view now, const std::vector<std::u32string>& olds);

// The same over pieces where `breaks[k]` says piece k ends in a line-break
// hyphen that piece k + 1 continues; none when the stand-in's words are not
// as many as the old words.
std::optional<std::vector<std::u32string>> distribute_hyphenated(std::u32string_view now,
                                                                 const std::vector<std::u32string>& olds,
                                                                 const std::vector<bool>& breaks);

}  // namespace tw::pdf
