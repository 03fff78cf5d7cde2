// A company's own address kept across a package, and the phone beside a
// firm's name in a header that also names a person. Detection reads the words of
// an office address as a person and a town ("229 Conway Hollow Road") and
// cannot tell whose address it is; this pass finds address-shaped stretches,
// keeps those that follow a company's name (or stand in the letterhead of a
// document whose headers name a company) with the phone written after them,
// and keeps the same street wherever the package repeats it, unless personal
// data stands right before it. The kept ranges go on the units, so names
// learned later are kept out of them too.
#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/office/text_model.h"

namespace tw::office {

// An address-shaped stretch: from a column of one line to a column of the
// same or the next line (end exclusive).
struct AddressSegment {
  size_t line = 0, start = 0, end_line = 0, end = 0;
  bool operator==(const AddressSegment&) const = default;
};
// The address-shaped stretches of a text's lines: a house number (or a unit,
// or a post-office box) up to a postcode on the same line, or on the next
// line when that line ends with it, or a street on its own after a company's
// name. A month word next to the number makes it a date ("12 May Street").
std::vector<AddressSegment> address_segments(const std::vector<std::u32string_view>& lines);

// The line from `start` is a street on its own: at most 8 words, no month,
// "@" or ":", and (unit designators at its end aside) its last word a street
// suffix.
bool street_on_line(std::u32string_view line, size_t start);

// The street of a kept address as written ("229 Conway Hollow Road"), or none
// when the text does not open with an address or the street is too short.
std::optional<std::u32string> street_key(std::u32string_view text);

// The street suffixes in lower case: the built-in words and those of the
// street-type word list.
const std::set<std::u32string>& street_suffixes();

// The pass over a package's units and their plans (parallel lists): changes
// inside a kept address (persons, places, postcodes) are withdrawn, a phone
// kept after it stays, and the ranges are added to the units' kept ranges.
// `letterhead_org`: a Word header or footer of the document names a company.
// Answers the ranges this pass kept, per unit.
std::vector<std::vector<Unit::Kept>> company_places(std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans,
                                                    bool letterhead_org);

// In a Word header or footer that also names a person, a phone beside the
// firm's name may be that person's: such phones are planned alone and
// replaced when detection reads them as phones. False when that planning
// failed (such a phone then stays).
bool letterhead_phones(const std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans, const OfficeEngine& engine);

// A Word header or footer part ("word/header2.xml").
bool header_or_footer_part(std::string_view part);

}  // namespace tw::office
