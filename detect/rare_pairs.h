// A given name followed by a rare family name the language model has no
// vector for ("Ingrid Halvik"), accepted only when the given name is known or
// a cue says a person is meant; and the parties named on both sides of "<>"
// in the headings of chat exports.
#pragma once

#include <string_view>
#include <vector>

#include "detect/chunk_pass.h"

namespace tw::detail {

using PersonFinds = std::vector<PersonEntry>;

// The accepted pairs of the chunk, in text order (score 0.55). The model's
// organisation spans that are only such a name are appended to `orgs_exact`,
// so the caller stops treating them as organisations.
PersonFinds _rare_surname_pairs(ChunkState& st, std::vector<Range>& orgs_exact);
// The names on both sides of "<>" ("Ingrid Halvik <> Tomasz Nowak").
std::vector<Range> _chat_party_names(std::u32string_view text);

// The word at `pos` follows a person of `taken` in a list (after a comma, "and" or "&").
bool _after_listed_person(std::u32string_view text, size_t pos, const std::vector<Range>& taken);
// The lower-case word is the beginning (six letters or more) of a longer
// English word: a word cut by a statement's fixed width ("supermark").
bool _english_prefix(std::u32string_view lower_word);

}  // namespace tw::detail
