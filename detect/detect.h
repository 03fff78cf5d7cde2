// The one entry through which every format finds personal data in a text.
#pragma once

#include <string_view>
#include <vector>

#include "core/types.h"

namespace tw {

// The spans of personal data in `text`: sorted by start, never overlapping,
// never of type ORG, a function of the text alone. Safe to call from several
// threads at once.
std::vector<Span> detect(std::u32string_view text);

}  // namespace tw
