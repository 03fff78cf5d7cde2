// The words of person names found elsewhere in a table, met again in one of
// its cells written in lower case ("RTW done by rashid" beside "Rashid
// Hussain"): readers that detect each cell alone ask here, so that their
// cells get the spreading a text's own found names get in it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"

namespace tw {

// The PERSON spans in `text`, sorted, of the mentions of the words of
// `names` that the spreading of found names accepts (a whole word, not a
// firm's or a street's, in a person's place when it is also an English
// word), none overlapping a range of `found` (the text's own finds).
std::vector<Span> name_word_mentions(std::u32string_view text, const std::vector<std::u32string>& names,
                                     const std::vector<std::pair<size_t, size_t>>& found);

}  // namespace tw
