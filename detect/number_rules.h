// Numbers and identifiers of one chunk: phone, social security, national
// insurance, tax, card, account, identity and licence numbers and document
// series, typed by their shape and by the label in front of them. The rules
// read a masked copy of the chunk in which everything already typed or
// blocked is blanked out, so no value is read twice.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "detect/chunk_pass.h"
#include "detect/start_scan.h"

namespace tw::detail {

// Numbers and identifiers of the chunk, appended to its candidates.
void number_rules(ChunkState& st);

// The text with every character inside one of `ranges` replaced by U+0000
// (offsets unchanged; ranges reaching past the end are cut at it).
std::u32string _mask(std::u32string_view text, const std::vector<Range>& ranges);
// The candidate for the digit run `raw` at [s, e), if any.
std::optional<Cand> _classify_number(std::u32string_view text, size_t s, size_t e, std::u32string_view raw);
// The code at [start, end) is capital groups joined by hyphens, letters and
// digits mixed, right after the label of a person's own identifier or
// reference ("client #", "member no.", "ref:"), and opens with no document
// kind ("INV-", "PO-"): that person's identifier.
bool personal_reference_code(std::u32string_view text, size_t start, size_t end);
// The candidate for the letter-and-digit code at [s, e), if any.
std::optional<Cand> _classify_alnum(std::u32string_view text, size_t s, size_t e);
// The short field label on the line above `start` (a position with only
// blanks before it on its line), or the empty text.
std::u32string _label_line_above(std::u32string_view text, size_t start);
// The value's line, or the line above it, names one person with a professional credential.
bool _sole_practitioner_above(std::u32string_view text, size_t start);
// The label text ends with a customer, order or invoice reference label naming no personal identifier.
bool _customer_ref(std::u32string_view near);
// Two or more amounts with cents in a row ("12.50 3.99"), which no identifier is; its pattern.
bool _amount_row(std::u32string_view raw);
const Regex& AMOUNT_ROW_RX();
// Whether a blank-separated run may hold a letter-and-digit code that `_classify_alnum` takes.
bool _alnum_code_run(std::u32string_view run);
// The letter-and-digit codes the pattern finds (for tests: the plain scan of `_alnum_code_run`'s runs).
const Regex& ALNUM_ID_RX();
// The number rules' label scans that a word gate skips, each with its pattern (for tests).
std::vector<ScanCheck> _number_scans();
// Whether the chunk's word index may gate the scans of its copy with `hidden`
// masked: not when a hidden range starts or ends inside a word.
bool _masked_copy_gated(std::u32string_view text, const std::vector<Range>& hidden);

}  // namespace tw::detail
