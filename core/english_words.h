// The one test for "an ordinary English word or a regular form of one" that
// the format rules ask (a column of trade names, a header word that is no
// name, a surname too ordinary to spread). It reads the embedded word table,
// so it holds the same answer from the first call on in every program and
// test; a table that failed to load stops the caller with an error.
#pragma once

#include <string_view>

namespace tw {

// True when the word, case-folded, is a listed English word, or a listed word
// with a regular plural, past or -ing ending (stem of three letters or more).
bool english_word(std::u32string_view word);

}  // namespace tw
