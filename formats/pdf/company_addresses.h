// A company's own address stays as written: detection reads the street name
// of an office address ("48 Barrow Way") or its town as a person, and the
// page text pass would replace it. A person reading of a street or town is
// withdrawn when the address is complete (a state code with its ZIP, a UK or
// Canadian postcode) and a company word stands on its line or just above.
#pragma once

#include <string_view>
#include <vector>

#include "core/types.h"

namespace tw::pdf {

// True when `r` is a person reading of the street name of a company's
// address, judged against the other replacements of the text.
bool company_street(std::u32string_view text, const Replacement& r, const std::vector<Replacement>& reps);
// True when `r` is a person reading of the town of a company's address.
bool company_city(std::u32string_view text, const Replacement& r, const std::vector<Replacement>& reps);
// The replacements without those readings, each judged against the whole list.
void drop_company_addresses(std::u32string_view text, std::vector<Replacement>& reps);

}  // namespace tw::pdf
