// The one home of "an ordinary English word, or a regular form of one": the
// embedded word table as a set, and each rule for regular endings that the
// detection, format and stand-in rules ask. The rules differ on purpose (a
// mailbox part, a trade noun and a column word are read differently), so each
// is a function of its own here instead of a copy beside its caller. The set
// holds the same answer from the first call on in every program and test; a
// table that failed to load stops the caller with an error.
#pragma once

#include <string_view>

#include "core/text_set.h"

namespace tw {

// The table's words, lower case, in a set built once.
const FixedTextSet& english_words();

// Column and header words of any case: a listed word, or one with a regular
// plural, past or -ing ending on a stem of three letters or more, so that an
// ending on a one- or two-letter stem does not make a short name a word.
bool english_word(std::u32string_view word);

// Lower-case parts of a mailbox's local part: a listed word of three letters
// or more, or one with an -s, -es or -ing ending; -ing may drop a final e on a
// two-letter stem ("acing"), as mailbox words are short.
bool english_mailbox_form(std::u32string_view lower);

// Lower-case trade nouns of a company name ("Supplies", "Florals"): a listed
// word or its regular plural, with no length limit, as trades are nouns.
bool english_plural_form(std::u32string_view lower);

// Case-folded words of a company name the stand-in keeps: listed words and
// brand names, their plurals, past forms and -ing forms (with a doubled final
// consonant, "chatting"), as a brand is kept like an ordinary word.
bool english_or_brand_form(std::u32string_view key);

}  // namespace tw
