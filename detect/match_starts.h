// Matching a pattern only at the places where its matches can open. Many
// patterns open at few places that a plain loop over the text finds (after a
// line break, before an "@", at a run of host characters), yet the engine
// tries every character of the text; trying the pattern anchored at those
// places alone gives the same matches for a small part of the cost.
#pragma once

#include <string_view>
#include <vector>

#include "core/regex.h"

namespace tw::detail {

// The matches `rx.find_all(text)` gives, found by trying `rx` anchored at
// `starts` only, left to right. `starts` must hold every place where a match
// of `rx` can open (more do no harm), sorted, without repeats.
std::vector<Match> find_all_at(const Regex& rx, std::u32string_view text, const std::vector<size_t>& starts);

}  // namespace tw::detail
