// Whose address lines a picture shows: the lines stacked under a person's
// name, the rest of a street line, an address label's value and the town
// lines under a home line are a person's and get covered; the block under a
// company name, a letterhead's contact column beside one, the contact lines
// of a landlord or employer named on the form and office lines stay readable,
// and the covers other rules put on them are withdrawn. Also the address
// patterns and line tests the other cover rules share.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "ocr/layout.h"
#include "ocr/rows.h"

namespace tw::ocr {

const Regex& HOUSE();      // at the start: a house number followed by a street name
const Regex& STATE_ZIP();  // anywhere: ", ST 12345" or a UK postcode
const Regex& CITY_LINE();  // whole: a town with its state and ZIP or postcode
const Regex& UNIT_LINE();  // at the start: apartment, suite, PO box, c/o ...
const Regex& PHONE_LINE(); // whole
const Regex& EMAIL_LINE(); // whole
const Regex& WEB_LINE();   // whole
// Street-type words, folded.
const std::set<std::u32string>& STREETS();

bool addr_type(std::string_view reason);  // ZIP, CITY or STREET_ADDRESS

// Shares of a line's letters and digits that covers reach: of the given
// reasons (label values holding a digit not counted), or any cover from
// offset `start` on.
double cov_frac(const std::vector<Line>& lines, const std::vector<CoverEntry>& cover, size_t li,
                const std::set<std::string>& reasons);
double cov_frac_from(const std::vector<Line>& lines, const std::vector<CoverEntry>& cover, size_t li, size_t start);

bool addr_like(const std::vector<Line>& lines, const std::vector<CoverEntry>& cover, size_t li);
bool addr_seg_like(const std::vector<Line>& lines, const std::vector<CoverEntry>& cover, size_t li, std::u32string_view value);
bool city_like(std::u32string_view text);
bool org_name_line(std::u32string_view text);
// Where an address value starting at `start` ends: before a second label on
// the line, else at the line's end.
size_t addr_end(std::u32string_view text, size_t start);

void address_blocks(const Layout& layout, const Neighbours& nb, std::vector<CoverEntry>& cover, CoverInfo& info);
void letterhead_columns(const Layout& layout, const std::vector<CoverEntry>& cover, const std::set<size_t>& person_lines,
                        const std::set<size_t>& person_block, std::set<size_t>& org_block);

}  // namespace tw::ocr
