// Word-shape tests that tell a brand, an invented company word or an everyday
// word from a person's name, by word lists and shapes alone. The organisation
// rules, the mailbox tests and the second look at person spans share them and
// the three word sets built here.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "core/text.h"
#include "core/text_set.h"

namespace tw::detail {

using WordSet32 = TextSet;

// Capitalised words glued into one brand, the first of them English ("PayStream").
bool camel_brand(std::u32string_view w);
// An invented product or company word ("Zentrosoft", a dictionary word glued to a compound tail).
bool coined_brand(std::u32string_view w);
// Everyday vocabulary that no name list holds: greetings and closings, German
// function words and nouns, English plurals.
bool ordinary_word(std::u32string_view w);

// The word without a final possessive, stripped of . , ; : at both ends, lower case.
std::u32string brand_plain(std::u32string_view w);

// Ordinary English words, lower case.
const FixedTextSet& _english();
// Given names of every source (with the Latin spellings of Cyrillic ones), lower case.
const WordSet32& _first_names();
// Family names of the name lists, lower case.
const WordSet32& _last_names();
// English words that end many dictionary compounds and few surnames.
const WordSet32& _compound_tails();

}  // namespace tw::detail
