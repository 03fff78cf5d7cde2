// The person rules of the chunk pass: names from the model, pairs, titles,
// greetings, labels, sign-offs, vocatives, particles and family-name-first
// orders (part one), then the organisation ranges with the owners' names in
// them, the spreading of names to their other mentions and lists, and the
// final PERSON candidates (part two).
#pragma once

#include "detect/chunk_pass.h"

namespace tw::detail {

void person_rules_part_one(ChunkState& st);
void person_rules_part_two(ChunkState& st);

}  // namespace tw::detail
