// Tests that tell a personal name from a word that only looks like one: the
// ordinary-word test with its word lists, the document-type cut applied to
// person and town items, and the login-handle tests of the file-name rules.
// The vector-based word tools of detection are not available in this build,
// so every test that needs them gives its fall-back answer.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "core/types.h"

namespace tw {

bool in_generic_name_words(std::u32string_view lower_word);
bool in_doc_words(std::u32string_view lower_word);
bool in_doc_type_words(std::u32string_view lower_word);

// An ordinary word that is no personal name.
bool generic_word(std::u32string_view word);
// A person field's value that names no person: a placeholder ("Unassigned",
// "None"), a tracker or its automation ("Jira", "Automation", "System"), or
// a team ("Ops", "Service Desk", "servicedesk"); every word of it must be
// one of those.
bool names_no_person(std::u32string_view value);
// The words of text[a:b]: runs of letters, each with at most one
// apostrophe-joined continuation ("O'Neil"); digits and underscores break them.
std::vector<std::pair<size_t, size_t>> letter_words(std::u32string_view text, size_t a, size_t b);
// One of the legal forms that close organisation names ("ltd", "gmbh", "ооо").
bool legal_form_word(std::u32string_view lower_word);
// text[a:b] is made only of the run's organisation words (and legal forms, not
// only legal forms), each without a final "'s"; the last word, when it is not
// the first, may be the start of an organisation word when nothing but white
// space follows b (a name cut short at the end of a cell). False for an empty
// word set.
bool org_only(std::u32string_view text, size_t a, size_t b, const std::set<std::u32string>& words);
// text[start:end] names no person: its words (lower case, a possessive "'s"
// dropped) are organisation words only (org_only); or each is an organisation
// word, a brand word, a legal form or an ordinary word of two letters or more,
// with at least one organisation word or with ordinary words only. False for
// a stretch without words.
bool org_phrase(std::u32string_view text, size_t start, size_t end, const std::set<std::u32string>& org_words,
                const std::set<std::u32string>& brand_words);
// A label naming a person's own number (employee, member, patient, tenant ...
// followed by an ID word), any case, with the value in the group "v": 1 to 20
// capitals, digits, hyphens or slashes holding a digit.
const Regex& PERSON_ID_LABEL();
// A document-type noun, edge punctuation stripped, compared case-folded.
bool doc_type_word(std::u32string_view word);
// text[a:b] without document-type nouns at its edges: the new (start, end),
// (a, a) when nothing is left, none when neither edge word is one.
std::optional<std::pair<size_t, size_t>> doc_type_cut(std::u32string_view text, size_t a, size_t b);
// The items with PERSON and CITY items cut free of document-type nouns at
// their edges: `narrow(item, a, b)` makes the item anew over text[a:b]; an
// item left empty is dropped. The one home of the cut for spans and plans.
template <class Item, class Narrow>
std::vector<Item> drop_doc_types(std::u32string_view text, const std::vector<Item>& items, Narrow narrow) {
  std::vector<Item> out;
  for (const auto& item : items) {
    bool named = item.etype() == PERSON || item.etype() == CITY;
    auto cut = named ? doc_type_cut(text, item.start(), item.end()) : std::nullopt;
    if (!cut) out.push_back(item);
    else if (cut->first != cut->second) out.push_back(narrow(item, cut->first, cut->second));
  }
  return out;
}
// Whole values that are never a name: a character set, file type with a
// number, code page or standard ("utf-8", "cp1252", "rfc822"), and a
// generic file name ("image001", "IMG_0042", "clip_image002"); any case.
bool technical_token(std::u32string_view value);
bool generic_file_token(std::u32string_view value);
// A user-name-shaped token made only of ordinary words and digits.
bool generic_handle(std::u32string_view token);
// A login-style handle (an initial and a family name, or a given name and an initial).
bool name_handle(std::u32string_view token);

}  // namespace tw
