// Address-line rules of the office handler: the street line of a person's
// address that detection missed (a house number and street above a line with
// a town or postcode) is replaced whole, and the organisation words that keep
// a value from reading as a person's name.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "formats/office/text_model.h"

namespace tw::office {

// Lines split at LF: (start, end) per line, the LF excluded.
std::vector<std::pair<size_t, size_t>> text_lines(std::u32string_view text);

// New STREET_ADDRESS records for whole street lines above a line where a
// town or postcode was found, and the finds they replace. `reps` are
// relative to `text`.
std::pair<std::vector<Rep>, std::vector<Rep>> personal_street_lines(const OfficeEngine& engine,
                                                                    std::u32string_view text,
                                                                    const std::vector<Rep>& reps);

// The text holds one of the organisation words as a whole word.
bool has_org_word(std::u32string_view text);

}  // namespace tw::office
