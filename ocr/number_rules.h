// The picture's cover rules for numbers and the documents where numbers
// matter most: an identifier after a person-ID label on its line, a column
// of identifiers under an ID header, the rest of a column or label whose
// values are mostly covered, the payee of a payment on a statement, the
// payer's account on a cheque's machine-readable line and the name and
// address fields of a licence or ID card. They also keep readable what is
// not about the person: numbers labelled as an invoice's or a bank's, the
// routing and cheque numbers, and the merchants of a statement's ledger rows.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "ocr/layout.h"
#include "ocr/rows.h"

namespace tw::ocr {

const Regex& PAYEE();       // a payment keyword and its direction; the payee follows
const Regex& MONEY_CELL();  // a whole token that is an amount

void inline_ids(const std::vector<Line>& lines, std::vector<CoverEntry>& cover, CoverInfo& info);
// Asks the detector's label vocabulary, unguarded: without it the plan fails.
bool id_column_header(std::u32string_view t);
std::optional<std::pair<size_t, size_t>> id_cell(std::u32string_view t);
void column_ids(const Layout& layout, std::vector<CoverEntry>& cover, CoverInfo& info);
std::u32string slot_shape(std::u32string_view v);
std::u32string slot_label(std::u32string_view t, size_t a);
void slot_consistency(const Layout& layout, std::vector<CoverEntry>& cover, CoverInfo& info);
void release_nonpersonal_numbers(const Layout& layout, const Neighbours& nb, std::vector<CoverEntry>& cover);
std::set<size_t> transaction_lines(const std::vector<Line>& lines, const Rows& rows);
bool money_row(const std::vector<Line>& lines, const Rows& rows, size_t j);
std::vector<std::pair<size_t, size_t>> payee_spans(std::u32string_view s);
bool merchant_number(std::u32string_view t, size_t a);
bool card_merchant(std::u32string_view t, size_t a, size_t b);
bool aba_ok(std::u32string_view d);
void micr_line(const Layout& layout, const Rows& rows, std::vector<CoverEntry>& cover, CoverInfo& info);
void id_card(const Layout& layout, std::vector<CoverEntry>& cover, CoverInfo& info);

}  // namespace tw::ocr
