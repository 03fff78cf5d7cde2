// Street addresses, house and unit numbers and postcodes of one chunk: named
// streets with their numbers, units and towns, capital street lines, streets
// in prose, Continental street forms, US address lines, and UK, Canadian and
// US postcodes by shape and context. The street ranges found here tell the
// town rules where an address stands.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "detect/chunk_pass.h"
#include "detect/start_scan.h"

namespace tw::detail {

// Street addresses and postcodes of the chunk, appended to its candidates;
// the streets found are recorded in `st.street_ranges`.
void street_rules(ChunkState& st);

// The text from s to e is the street-name part of a line that starts with a
// house number (so it is no company name).
bool _house_street(std::u32string_view text, size_t s, size_t e);

// The words from s to e stand where a street's name stands: a house number
// before them, an address cue ("lives", "at", "on", "address") earlier on the
// line, or a unit, postcode, state or known town after them.
bool _street_context(std::u32string_view text, size_t s, size_t e);

// The street rules' scans that a word gate skips or that are tried only where
// a match can open, each with its pattern (for tests).
std::vector<ScanCheck> _street_scans();
// The finders of the places of the lines on which the line-gated street
// patterns run, by name (for tests): each line holding a place holds a part
// that every match of its pattern holds.
std::vector<std::pair<const char*, std::vector<size_t> (*)(std::u32string_view)>> _street_line_gates();

// The word, as written, is the name of an Irish county ("Cork", "Tyrone").
bool _irish_county(std::u32string_view word);

// The postcode-label test and its pattern, which it calls only where a label word stands (for tests).
std::pair<const Regex*, bool (*)(std::u32string_view)> _zip_label_check();
}  // namespace tw::detail
