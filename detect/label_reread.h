// Values whose label no rule can see in front of them: stacked label grids
// (a block of label lines followed by as many value lines, as text taken out
// of forms and scans prints them) and markup whose element name or key is the
// label ("firstName"). Each value is re-read with its label in front in a
// small probe text, and what the plain pass finds there is mapped back.
// Also the accent fold of the second pass and the non-person field labels.
#pragma once

#include <string>

#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "core/types.h"

namespace tw::detail {

// (new spans, spans to drop) of the values of stacked label grids.
std::pair<std::vector<Span>, std::vector<Span>> _stacked_grid_spans(std::u32string_view text,
                                                                    const std::vector<Span>& spans);
// (new spans, spans to drop): person names in markup elements and quoted key/value pairs.
std::pair<std::vector<Span>, std::vector<Span>> _markup_kv_spans(std::u32string_view text,
                                                                 const std::vector<Span>& spans);
// The line is a grid label (`next_line` empty when there is none).
bool _grid_label(std::u32string_view line, std::u32string_view next_line = {});
// Whether the text's first line holds a digit and two letters side by side.
bool _digit_and_letters(std::u32string_view t);
// "date", "id", "addr", "words" or "other".
std::string _cell_shape(std::u32string_view cell);
// A markup key as lower-case words ("customer.firstName" -> "first name").
std::u32string _key_words(std::u32string_view key);
// The text with each accented Latin letter replaced by its base letter; same length.
std::u32string _fold_latin(std::u32string_view text);
// The text before a value ends in the label of a value that is no person ("Company:", "Job title -").
bool non_person_field(std::u32string_view prefix);
// Its pattern, read at every place (for tests).
const Regex& NON_PERSON_FIELD_RX();

}  // namespace tw::detail
