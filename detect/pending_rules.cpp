// EMPTY FINDERS: bodies that find nothing until the later rule stretches land.
#include "detect/pending_rules.h"

namespace tw::detail {


std::vector<Range> _caps_line_persons(std::u32string_view) { return {}; }
std::vector<Range> _travel_record_persons(std::u32string_view) { return {}; }
PersonFinds _lower_list_persons(ChunkState&) { return {}; }
PersonFinds _extend_names(ChunkState& st) { return st.persons; }
PersonFinds _coordinated_names(ChunkState&) { return {}; }
PersonFinds _initial_persons(ChunkState&) { return {}; }
std::pair<PersonFinds, std::vector<Range>> _chat_speakers(ChunkState&) { return {}; }
PersonFinds _inverted_slot_names(ChunkState&) { return {}; }
std::pair<PersonFinds, std::vector<Range>> _payment_party_persons(ChunkState&) { return {}; }
PersonFinds _lower_prose_persons(ChunkState&) { return {}; }
PersonFinds _paid_list_persons(ChunkState&) { return {}; }

std::vector<Span> refine(std::u32string_view, std::vector<Span> spans) { return spans; }



}  // namespace tw::detail
