// A company's own data in a package: references a file labels as business
// numbers, the blocks under a company's name (letterhead, bill-to, signature)
// and the phone beside a firm's name in a header that also names a person.
// Ranges these rules keep are remembered on the unit, so names found later
// elsewhere in the file are not written into them either.
#pragma once

#include <vector>

#include "formats/office/text_model.h"

namespace tw::office {

// The plan without the changes a unit's kept ranges hold: a typed range
// keeps exactly the change of its type and extent; an untyped one keeps the
// names and places inside it (and places it overlaps). The same plan comes
// back when nothing is withdrawn.
std::vector<Rep> outside_kept(const std::vector<Rep>& reps, const std::vector<Unit::Kept>& kept);

}  // namespace tw::office
