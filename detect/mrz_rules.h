// The machine-readable zone of a passport, identity card or visa written out
// as text (a scan's searchable layer, a pasted copy): its name, document
// number, date of birth and personal number are read as the person's.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace tw::detail {

// One personal field of a machine-readable zone: its offsets in the text and
// its entity type (PERSON for each name word, PASSPORT or ID_NUMBER for the
// document number, DATE_OF_BIRTH, ID_NUMBER for a personal number).
struct MrzField {
  size_t start = 0;
  size_t end = 0;
  std::string etype;
  bool operator==(const MrzField&) const = default;
};

// The personal fields of every machine-readable zone in `text`: two lines of
// 44 (passports) or 36 characters, or three of 30 (identity cards), each
// line alone on its own line of the text apart from blanks, made of capitals,
// digits and "<" only, whose document-number and birth-date check digits
// hold (the name line may have lost closing fillers). Fields in text order.
// When `zone_lines` is given, the (start, end) of every zone line is added
// to it: the other characters of a zone (check digits, expiry, nationality)
// are read by no other rule.
std::vector<MrzField> _mrz_fields(std::u32string_view text,
                                  std::vector<std::pair<size_t, size_t>>* zone_lines = nullptr);

}  // namespace tw::detail
