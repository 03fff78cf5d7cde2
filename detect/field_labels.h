// The field-label vocabulary: which kinds of value a column header or form
// label announces ("person", "phone", "dob", ...), the entity type of a
// labelled value, and the label word patterns that tables, forms and the
// number rules share, so that one header means the same thing everywhere.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "core/text.h"

namespace tw {

// The twelve kinds, in table order.
inline constexpr std::string_view LABEL_KINDS[] = {"person",   "contact", "org",   "id",    "account", "dob",
                                                  "address", "postcode", "phone", "email", "place",   "username"};

// The kinds a label announces (empty for no label, a sentence or nothing known).
std::set<std::string> label_kinds(std::u32string_view label);
// The kinds of the short label and colon that end `prefix`, the text of a
// line before a value ("Payer: ", "Location: "); empty where no such label
// ends it.
std::set<std::string> label_kinds_before(std::u32string_view prefix);
// The entity type of a value `run` under the label `head` whose kind the caller
// settled ("dob", "account" or "id").
std::string value_type(std::u32string_view head, std::string_view kind, std::u32string_view run);
// True when the text holds a date-of-birth label anywhere.
bool names_birth(std::u32string_view text);
// True when the label names a party of a contract or form (a person or a company).
bool party_label(std::u32string_view label);
// The pattern source of the contract role nouns (no boundaries, no case flag).
const std::u32string& role_alternation();

const TextSet& ROLE_NOUNS();
const TextSet& PARTY_NOUNS();

// Pattern source texts (alternations without groups or boundaries).
extern const std::u32string_view DOC_NUMBER_WORDS;
extern const std::u32string_view REFERENCE_LABELS;

// Compiled label patterns: any document-number word; any organisation- or
// transaction-number label word; the IBAN shape (used whole).
const Regex& DOC_NUMBER();
const Regex& ORG_NUMBER();
const Regex& IBAN_SHAPE();

namespace detail {

// Whether `text` may end with `word` (lower case) to a caseless pattern: a
// character beyond ASCII there may stand for one of its letters (a Kelvin
// sign for k, a long s for s), so it is taken as one. A cheap test before a
// label pattern anchored at the text's end: false only where it cannot match.
bool may_end_with_word(std::u32string_view text, std::u32string_view word);

// Label phrases by kind, in table order.
const std::vector<std::pair<std::string_view, std::vector<std::u32string>>>& KIND_WORDS();
// (padded phrase, kind), longest first.
const std::vector<std::pair<std::u32string, std::string_view>>& PHRASES();
// The label normaliser: lower case, separators to single blanks, one blank at each end.
std::u32string _norm(std::u32string_view label);

}  // namespace detail
}  // namespace tw
