// Parts of speech, lemmas and the few dependency relations of the language
// layer, by word lists and suffix rules (see syntax.cpp for what it decides).
#pragma once

#include "detect/language.h"

namespace tw::lang {

// Fills pos, lemma, head and dep of every token of `doc`.
void tag_syntax(Doc& doc);

}  // namespace tw::lang
