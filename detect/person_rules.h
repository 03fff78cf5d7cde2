// The person rules of the chunk pass: names from the model, pairs, titles,
// greetings, labels, sign-offs, vocatives, particles and family-name-first
// orders (part one), then the organisation ranges with the owners' names in
// them, the spreading of names to their other mentions and lists, and the
// final PERSON candidates (part two).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "detect/chunk_pass.h"

namespace tw::detail {

void person_rules_part_one(ChunkState& st);
void person_rules_part_two(ChunkState& st);

// A development aid: the working person list of a chunk just before it turns
// into candidates, each entry with the step that first added its range
// ("?" when a later step reshaped it), its score and whether it came from a slot.
struct PersonTraceEntry {
  size_t start = 0;
  size_t end = 0;
  double score = 0;
  bool slot = false;
  std::string rule;
};
using PersonTrace = std::function<void(std::u32string_view chunk, const std::vector<PersonTraceEntry>& persons)>;
// Installs the trace (an empty function removes it). Set it before detection
// runs, from one thread: tools only.
void set_person_trace(PersonTrace trace);

}  // namespace tw::detail
