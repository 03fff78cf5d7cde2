// EMPTY FINDERS. The later stretches of detection (organisation words and
// pass, user names and secrets, streets and towns, numbers, the
// date-of-birth decision, the person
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

// Person finders of the layouts, lists, chat, travel and payment records, each
// called at its place among the person rules.
using PersonFinds = std::vector<PersonEntry>;
std::vector<Range> _caps_line_persons(std::u32string_view text);
std::vector<Range> _travel_record_persons(std::u32string_view text);
PersonFinds _lower_list_persons(ChunkState& st);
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

// Plain pass and re-reading steps.
std::vector<Span> refine(std::u32string_view text, std::vector<Span> spans);



}  // namespace tw::detail
