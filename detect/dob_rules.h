// The last stretch of the chunk pass: the date-of-birth decision for the
// dates the dates module left open (helped by every other detection of the
// chunk), dates after foreign birth labels and inside identity blocks,
// Cyrillic passport series and the issue dates of identity documents; then
// the closing filters of firm phrases, non-personal places and Cyrillic towns.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "detect/chunk_pass.h"

namespace tw::detail {

// Dates of birth decided from the chunk's other candidates, foreign labels,
// identity blocks, passport series and issue dates.
void dob_decision(ChunkState& st);
// Firm phrases, the personal-place decision and Cyrillic towns not read from a field.
void closing_filters(ChunkState& st);

// The parse makes the date at [s, e) the time at which some verb's action
// happened (not the object of a data verb such as "confirm").
bool _date_is_event_time(std::u32string_view text, const std::vector<lang_seam::Token>& tokens, size_t s, size_t e);

// The foreign birth-label test and its pattern, which it calls only where a label word stands (for tests).
std::pair<const Regex*, bool (*)(std::u32string_view)> _foreign_birth_label_check();
}  // namespace tw::detail
