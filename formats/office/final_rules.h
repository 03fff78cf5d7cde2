// The final rules of one planned text, run after the planner and before the
// file-wide passes: detector noise withdrawn (an ISO week, a company's own tax
// or register number) and a lead word cut off a name ("Thanks Dana ..."), and
// a found surname widened to the given name written before it. Text and
// changes in, changes out: any handler that plans paragraph by paragraph can
// use them. A name written as the argument of an author field is replaced whole. Also the tests of whether a text holds or ends with a company name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/office/engine.h"

namespace tw::office {

// The stand-in of a text as a person, empty when there is none.
using PersonFake = std::function<std::u32string(std::u32string_view)>;

// Each rule answers a list equal to the one it was given when it changes nothing.
std::vector<Rep> detector_noise(std::u32string_view text, const std::vector<Rep>& reps, const PersonFake& fake);
std::vector<Rep> with_first_name(std::u32string_view text, const std::vector<Rep>& reps, const PersonFake& fake);
// A Word field instruction AUTHOR or USERNAME "name": the quoted name is
// replaced whole, its switches kept, when it reads as a person's name that the
// changes do not already cover.
std::vector<Rep> field_person_args(std::u32string_view text, const std::vector<Rep>& reps, const PersonFake& fake);

// Lower-case words never taken as a given name before a surname.
bool not_given_word(std::u32string_view lower);
// Lower-case lead words cut off the front of a person find.
bool lead_not_name(std::u32string_view lower);

// The text ends with a company name (a legal form or an organisation word),
// trailing separators aside.
bool org_ends(std::u32string_view text);

}  // namespace tw::office
