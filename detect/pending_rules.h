// EMPTY FINDERS. The later stretches of detection (organisation words and
// pass, user names and secrets, streets and towns, numbers, the
// date-of-birth decision, Cyrillic and East-European names, the person
// finders of tables, layouts, lists, chat and payments, the second look, the
// re-reading of grids and markup, the accent fold) and the few word tests of
// theirs that the person rules ask, each at its place in the order of the
// passes. Each one finds nothing (or keeps its input unchanged, or answers
// false) until its rules land.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/types.h"
#include "detect/chunk_pass.h"

namespace tw::detail {

// Person finders of the layouts, lists, chat, travel and payment records, and
// of Cyrillic and East-European names, each called at its place among the person rules.
using PersonFinds = std::vector<PersonEntry>;
std::vector<Range> _chat_party_names(std::u32string_view text);
PersonFinds _rare_surname_pairs(ChunkState& st, std::vector<Range>& orgs_exact);
PersonFinds _csv_person_cells(ChunkState& st);
PersonFinds _layout_persons(ChunkState& st);
std::vector<Range> _caps_line_persons(std::u32string_view text);
std::vector<Range> _travel_record_persons(std::u32string_view text);
PersonFinds _label_above_persons(ChunkState& st);
PersonFinds _lower_list_persons(ChunkState& st);
PersonFinds cyr_persons(ChunkState& st);
PersonFinds latin_ee_persons(ChunkState& st);
bool _cell_name(std::u32string_view cell, bool in_model_person);
PersonFinds _extend_names(ChunkState& st);  // the entries widened over a neighbouring name word
PersonFinds _coordinated_names(ChunkState& st);
PersonFinds _initial_persons(ChunkState& st);
// (chat persons, chat user names)
std::pair<PersonFinds, std::vector<Range>> _chat_speakers(ChunkState& st);
PersonFinds _inverted_slot_names(ChunkState& st);
// (payment persons, payee organisation ranges)
std::pair<PersonFinds, std::vector<Range>> _payment_party_persons(ChunkState& st);
PersonFinds _lower_prose_persons(ChunkState& st);
PersonFinds _paid_list_persons(ChunkState& st);
// Identifier cells under identifier headers (typed) and cells of business
// columns (empty type) in a text laid out as a table.
struct TypedCell {
  size_t start = 0;
  size_t end = 0;
  std::string etype;
};
std::vector<TypedCell> _header_typed_cells(std::u32string_view text);
// Home addresses written in Cyrillic.
std::vector<Range> cyr_home_addresses(std::u32string_view text);
// The word is a company's legal form (Ltd, GmbH, SARL ...).
bool is_legal(std::u32string_view word);

// Plain pass and re-reading steps.
struct OrgWords {};
OrgWords org_words(std::u32string_view text);
std::vector<Span> refine(std::u32string_view text, std::vector<Span> spans);
std::vector<Span> drop_org_persons(std::u32string_view text, std::vector<Span> spans, const OrgWords& org);
// (re-read grid values, spans they replace)
std::pair<std::vector<Span>, std::vector<Span>> _stacked_grid_spans(std::u32string_view text, const std::vector<Span>& spans);
std::vector<Span> keep_org_values(std::u32string_view text, const std::vector<Span>& spans, std::vector<Span> grid);
std::pair<std::vector<Span>, std::vector<Span>> _markup_kv_spans(std::u32string_view text, const std::vector<Span>& spans);
// The text with accented Latin letters folded, same length.
std::u32string _fold_latin(std::u32string_view text);

// Resolution helpers of the organisation rules.
std::vector<Range> trade_lines(std::u32string_view text, size_t window_start, std::u32string_view window);
bool holder_between(std::u32string_view text, size_t mark_end, size_t cand_start, const std::vector<Range>& persons,
                    std::string_view etype, size_t mark_start);

// Organisation vocabulary and East-European surname tests.
bool strong_surname_latin(std::u32string_view lower_word);  // an East-European surname ending
bool is_industry(std::u32string_view capitalised_word);      // a trade noun
const std::unordered_set<std::u32string>& INSTITUTION_WORDS();
bool coined_company(std::u32string_view range_text, std::u32string_view before);
bool non_person_field(std::u32string_view prefix);  // the text before a value ends in a label of a non-person value

}  // namespace tw::detail
