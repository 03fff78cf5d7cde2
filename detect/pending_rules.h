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
std::vector<Range> _chat_party_names(std::u32string_view text);
PersonFinds _rare_surname_pairs(ChunkState& st, std::vector<Range>& orgs_exact);
PersonFinds _csv_person_cells(ChunkState& st);
PersonFinds _layout_persons(ChunkState& st);
PersonFinds _label_above_persons(ChunkState& st);
bool _cell_name(std::u32string_view cell, bool in_model_person);
// Identifier cells under identifier headers (typed) and cells of business
// columns (empty type) in a text laid out as a table.
struct TypedCell {
  size_t start = 0;
  size_t end = 0;
  std::string etype;
};
std::vector<TypedCell> _header_typed_cells(std::u32string_view text);




}  // namespace tw::detail
