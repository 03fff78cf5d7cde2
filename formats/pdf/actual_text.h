// A marked-content sequence whose "ActualText" entry covers an edited show
// would still give a reader the replaced value: the entry is taken out of
// the "BDC" operators that enclose the shows the edit touched, and only
// those.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/pdf/content.h"

namespace tw::pdf {

// The indices of the "BDC" operators with an "ActualText" entry that
// enclose any of the operators `shows`.
std::vector<size_t> actualtext_ops(const Content& cs, const std::vector<size_t>& shows);

// One "BDC" operation's bytes without its "ActualText" entry; unchanged
// when the entry's value is not a string that can be read.
std::string strip_actualtext(std::string_view bytes);

}  // namespace tw::pdf
