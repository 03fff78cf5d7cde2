// EMPTY FINDERS: bodies that find nothing until the later rule stretches land.
#include "detect/pending_rules.h"

namespace tw::detail {

void person_rules_part_one(ChunkState&) {}
void person_rules_part_two(ChunkState&) {}
void secret_rules(ChunkState&) {}
void address_rules(ChunkState&) {}
void number_rules(ChunkState&) {}
void dob_decision(ChunkState&) {}
void closing_filters(ChunkState&) {}

OrgWords org_words(std::u32string_view) { return {}; }
std::vector<Span> refine(std::u32string_view, std::vector<Span> spans) { return spans; }
std::vector<Span> _drop_doc_type_lead(std::u32string_view, std::vector<Span> spans) { return spans; }
std::vector<Span> _keep_signed_names(std::u32string_view, std::vector<Span> spans) { return spans; }
std::vector<Span> _field_label_persons(std::u32string_view, std::vector<Span> spans) { return spans; }
std::vector<Span> _slot_record_persons(std::u32string_view, std::vector<Span> spans) { return spans; }
std::vector<Span> _lone_given_persons(std::u32string_view, std::vector<Span> spans) { return spans; }
std::vector<Span> _propagate_known_names(std::u32string_view, std::vector<Span> spans) { return spans; }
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
bool _vocative_word(std::u32string_view) { return false; }

}  // namespace tw::detail
