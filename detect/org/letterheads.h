// Letterheads: the company lines under which contact data belongs to the
// company (lines naming a business by a trade noun, company names right
// before an address), and the holder test that gives a value after such a
// line to a person after all (a party named beside the company, a sole
// trader's letterhead, the phone's owner on its own line, a person between
// the company and the value, an owner named in a labelled field above).
#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/regex.h"
#include "detect/raw_table.h"

namespace tw::detail {

// Company lines in the window `pre` of `text` that starts at offset `base`,
// as (start, end) offsets in the text: trade-noun lines first, then company
// names before an address.
std::vector<Range> trade_lines(std::u32string_view text, size_t base, std::u32string_view pre);
// Every match of TRADE_LINE_RX in a text, tried only on the lines it can take whole.
std::vector<Match> _trade_line_matches(std::u32string_view text);
// Up to six capitalised words (or "&") ending a line or standing before a
// comma (group 1 the words), and every match of it in a text, found without the pattern.
const Regex& LINE_END_NAME_RX();
std::vector<Match> _line_end_names(std::u32string_view text);
// The value at `pos` (of type `etype`) after a company line ending at
// `org_end` (and starting at `org_start`, SIZE_MAX when unknown) belongs to a person.
bool holder_between(std::u32string_view text, size_t org_end, size_t pos, const std::vector<Range>& persons,
                    std::string_view etype = {}, size_t org_start = static_cast<size_t>(-1));
// The persons that can hold a value: those with a word that is not a trade noun.
std::vector<Range> holder_persons(std::u32string_view text, const std::vector<Range>& persons);
// holder_between with `holders` already sifted by holder_persons, for callers
// that test many values against the same persons; `sole_traders`, when given,
// keeps the sole-trader test of each company line end between calls.
bool holder_between_sifted(std::u32string_view text, size_t org_end, size_t pos, const std::vector<Range>& holders,
                           std::string_view etype = {}, size_t org_start = static_cast<size_t>(-1),
                           std::unordered_map<size_t, bool>* sole_traders = nullptr);

// What resolution keeps between the letterhead tests of one text's candidates.
struct LetterheadMemo {
  std::optional<std::vector<Range>> holders;
  std::unordered_map<size_t, bool> sole_traders;
  // The company line found in each window (its start, the candidate's start), if any.
  std::map<Range, std::optional<Range>> company_lines;
};

}  // namespace tw::detail
