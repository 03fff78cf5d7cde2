// EMPTY FINDERS. The later stretches of detection (person rules, organisation
// ranges and pass, user names and secrets, streets and towns, numbers, the
// date-of-birth decision, Cyrillic names, the second look, the person
// post-passes, the re-reading of grids and markup, the accent fold), each at
// its place in the order of the passes. Each one finds nothing (or keeps its
// input unchanged) until its rules land; nothing else calls them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"
#include "detect/chunk_pass.h"

namespace tw::detail {

// Chunk pass, after steps A to H, in this order.
void person_rules_part_one(ChunkState& st);  // model persons, pairs, titles, labels, sign-offs, Cyrillic names
void person_rules_part_two(ChunkState& st);  // organisation ranges, further person rules, PERSON candidates
void secret_rules(ChunkState& st);           // user names, passwords, secret-shaped tokens
void address_rules(ChunkState& st);          // streets, Cyrillic home addresses, postcodes, towns
void number_rules(ChunkState& st);           // numbers and identifiers on the masked chunk
void dob_decision(ChunkState& st);           // undecided dates, identity blocks, issue dates
void closing_filters(ChunkState& st);        // firm phrases, non-personal places, Cyrillic towns

// Plain pass and re-reading steps.
struct OrgWords {};
OrgWords org_words(std::u32string_view text);
std::vector<Span> refine(std::u32string_view text, std::vector<Span> spans);
std::vector<Span> _drop_doc_type_lead(std::u32string_view text, std::vector<Span> spans);
std::vector<Span> _keep_signed_names(std::u32string_view text, std::vector<Span> spans);
std::vector<Span> _field_label_persons(std::u32string_view text, std::vector<Span> spans);
std::vector<Span> _slot_record_persons(std::u32string_view text, std::vector<Span> spans);
std::vector<Span> _lone_given_persons(std::u32string_view text, std::vector<Span> spans);
std::vector<Span> _propagate_known_names(std::u32string_view text, std::vector<Span> spans);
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
bool _vocative_word(std::u32string_view word);

}  // namespace tw::detail
