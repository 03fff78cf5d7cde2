// Person names read out of the layout of a text rather than its sentences:
// the cells of delimited tables, the rows of column-aligned reports, form
// boxes with their label above or before the value, list items, role labels,
// payment-app lines and a name written before its own mail address. Also the
// identifier cells under identifier headers of such a layout. Each finder
// proposes (start, end, score) entries and decides nothing final.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_set.h"
#include "detect/chunk_pass.h"

namespace tw::detail {

using PersonFinds = std::vector<PersonEntry>;

// The person columns of the chunk's delimited tables (score 0.6).
PersonFinds _csv_person_cells(ChunkState& st);
// Gapped table rows, family-name-first payroll rows, names before their
// mail address, list items, role labels and payment-app lines (0.55 to 0.65).
PersonFinds _layout_persons(ChunkState& st);
// Form boxes: a name under or after its name label (0.7).
PersonFinds _label_above_persons(ChunkState& st);
// Whether a table value is a personal name; `model_hit` when the tagger's
// person span overlaps it, `person_column` when its header announces a name.
bool _cell_name(std::u32string_view value, bool model_hit, bool person_column = false);

// Identifier cells under identifier headers (typed) and cells of business
// columns (empty type) in a text laid out as a table.
struct TypedCell {
  size_t start = 0;
  size_t end = 0;
  std::string etype;
  bool operator==(const TypedCell&) const = default;
};
std::vector<TypedCell> _header_typed_cells(std::u32string_view text);

// ---- the pieces, for tests ----
// The cells of one line, cut at column gaps (a tab, two blanks, a bar), as
// offsets within the line.
std::vector<Range> _row_cells(std::u32string_view line);
// The entity type an identifier column header announces, if any.
std::optional<std::string> _header_id_type(std::u32string_view header);
// The length of the name that opens a cell "Name, affiliation", or 0.
size_t _name_then_affiliation(std::u32string_view value);
// The names in column-gapped rows and in family-name-first numeric rows.
PersonFinds _table_row_persons(std::u32string_view text, const std::vector<Range>& model_persons);
// The name at the head of a slot value [s, e), titles and a possessive cut off.
std::optional<Range> _slot_words_name(std::u32string_view text, size_t s, size_t e, bool need_two);
// Names written right before their own bracketed mail address (0.65).
PersonFinds _email_named(const WordIndex& words, std::u32string_view text);
// The word lower-cased and decomposed, with only its letters and digits kept.
std::u32string _key_fold(std::u32string_view word);
// The list items, role labels, payment-app lines, names before their mail
// address and surname-first rows that the person finders read,
// each tried only where a match can open; `_layout_scans` pairs each with
// its pattern for the tests.
std::vector<Match> _list_item_names(const WordIndex& words, std::u32string_view text);
std::vector<Match> _role_label_names(const WordIndex& words, std::u32string_view text);
std::vector<Match> _payment_app_names(const WordIndex& words, std::u32string_view text);
std::vector<Match> _names_before_mail(const WordIndex& words, std::u32string_view text);
std::vector<Match> _row_last_first_matches(std::u32string_view line);
std::vector<ScanCheck> _layout_scans();
// The label segment is made of name-label words only ("Last name", "1a. Surname").
bool _label_only(std::u32string_view segment);
// The whole personal name in a form value, as offsets within the value.
std::optional<Range> _name_value(std::u32string_view value, const FixedTextSet& given, const FixedTextSet& family,
                                 bool strong = false);

}  // namespace tw::detail
