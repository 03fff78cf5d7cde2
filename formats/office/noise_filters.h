// Person finds that detection makes on a few of many look-alike values of a
// package: a numbered label read as a name in a few of thousands of cells,
// an ordinary word read as a name in a few of its occurrences. Both are
// withdrawn; a word found as a person everywhere, or in a full name, stays.
#pragma once

#include <deque>
#include <vector>

#include "formats/office/text_model.h"

namespace tw::office {

// Units of one shape (their context and their text with every run of digits
// as one mark), at least 10: when at most a tenth of them hold a person find,
// such finds of plain words that are no known name are withdrawn.
void drop_shape_noise(const std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans);

// A one-word person find that is an ordinary word and no English given name,
// found as a person in fewer than half of its three or more occurrences in
// the package, is withdrawn.
void drop_lone_word_noise(const std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans);

}  // namespace tw::office
