// EMPTY FINDERS: bodies that find nothing until the later rule stretches land.
#include "detect/pending_rules.h"

namespace tw::detail {


std::vector<Range> _chat_party_names(std::u32string_view) { return {}; }
PersonFinds _rare_surname_pairs(ChunkState&, std::vector<Range>&) { return {}; }
PersonFinds _csv_person_cells(ChunkState&) { return {}; }
PersonFinds _layout_persons(ChunkState&) { return {}; }
PersonFinds _label_above_persons(ChunkState&) { return {}; }
bool _cell_name(std::u32string_view, bool) { return false; }
std::vector<TypedCell> _header_typed_cells(std::u32string_view) { return {}; }




}  // namespace tw::detail
