// EMPTY FINDERS: bodies that find nothing until the later rule stretches land.
#include "detect/pending_rules.h"

namespace tw::detail {


std::vector<Range> _chat_party_names(std::u32string_view) { return {}; }
PersonFinds _rare_surname_pairs(ChunkState&, std::vector<Range>&) { return {}; }
PersonFinds _csv_person_cells(ChunkState&) { return {}; }
PersonFinds _layout_persons(ChunkState&) { return {}; }
std::vector<Range> _caps_line_persons(std::u32string_view) { return {}; }
std::vector<Range> _travel_record_persons(std::u32string_view) { return {}; }
PersonFinds _label_above_persons(ChunkState&) { return {}; }
PersonFinds _lower_list_persons(ChunkState&) { return {}; }
PersonFinds cyr_persons(ChunkState&) { return {}; }
PersonFinds latin_ee_persons(ChunkState&) { return {}; }
bool _cell_name(std::u32string_view, bool) { return false; }
PersonFinds _extend_names(ChunkState& st) { return st.persons; }
PersonFinds _coordinated_names(ChunkState&) { return {}; }
PersonFinds _initial_persons(ChunkState&) { return {}; }
std::pair<PersonFinds, std::vector<Range>> _chat_speakers(ChunkState&) { return {}; }
PersonFinds _inverted_slot_names(ChunkState&) { return {}; }
std::pair<PersonFinds, std::vector<Range>> _payment_party_persons(ChunkState&) { return {}; }
PersonFinds _lower_prose_persons(ChunkState&) { return {}; }
PersonFinds _paid_list_persons(ChunkState&) { return {}; }
std::vector<TypedCell> _header_typed_cells(std::u32string_view) { return {}; }
std::vector<Range> cyr_home_addresses(std::u32string_view) { return {}; }
bool is_legal(std::u32string_view) { return false; }

OrgWords org_words(std::u32string_view) { return {}; }
std::vector<Span> refine(std::u32string_view, std::vector<Span> spans) { return spans; }
std::vector<Span> drop_org_persons(std::u32string_view, std::vector<Span> spans, const OrgWords&) { return spans; }
std::pair<std::vector<Span>, std::vector<Span>> _stacked_grid_spans(std::u32string_view, const std::vector<Span>&) {
  return {};
}
std::vector<Span> keep_org_values(std::u32string_view, const std::vector<Span>&, std::vector<Span> grid) { return grid; }
std::pair<std::vector<Span>, std::vector<Span>> _markup_kv_spans(std::u32string_view, const std::vector<Span>&) {
  return {};
}
std::u32string _fold_latin(std::u32string_view text) { return std::u32string(text); }

std::vector<Range> trade_lines(std::u32string_view, size_t, std::u32string_view) { return {}; }
bool holder_between(std::u32string_view, size_t, size_t, const std::vector<Range>&, std::string_view, size_t) {
  return false;
}

bool strong_surname_latin(std::u32string_view) { return false; }
bool is_industry(std::u32string_view) { return false; }
const std::unordered_set<std::u32string>& INSTITUTION_WORDS() {
  static const std::unordered_set<std::u32string> none;
  return none;
}
bool coined_company(std::u32string_view, std::u32string_view) { return false; }
bool non_person_field(std::u32string_view) { return false; }

}  // namespace tw::detail
