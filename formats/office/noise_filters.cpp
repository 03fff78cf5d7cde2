// Package-wide noise filters over the units' plans.
#include "formats/office/noise_filters.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "core/tables/lexicons.h"
#include "core/text.h"
#include "formats/office/address_lines.h"
#include "formats/office/name_propagation.h"

namespace tw::office {
namespace {

// Two passes over a package's plans take person finds back out, judging each find against similar
// texts in the whole package rather than by its own text. Both rely on plans[i] belonging to
// units[i], skip rendered units and edit the plans in place. Each first gathers evidence, by text
// shape or by word, and removes finds only once every unit has been read. Lexicon lookups go
// through one helper that turns the lower-case word into UTF-8; a lexicon that fails to load just
// switches its check off.
template <typename Set>
bool holds(const Set& set, std::u32string_view lower) {
  return set.count(to_utf8(lower)) > 0;
}

}  // namespace

void drop_shape_noise(const std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans) {
  const lexicons::NameLexicon* lex = nullptr;
  try {
    lex = &lexicons::name_lexicon();
  } catch (const std::exception&) {
    lex = nullptr;  // no name is spared for being known
  }
  std::map<std::u32string, std::vector<size_t>> groups;
  for (size_t i = 0; i < units.size() && i < plans.size(); ++i) {
    if (units[i].rendered()) continue;
    std::u32string_view t = trim(units[i].text);
    // A text without a digit never joins a group, so repeated plain words or names are not judged
    // by shape.
    if (t.empty() || t.size() > 80 || std::none_of(t.begin(), t.end(), [](char32_t c) { return is_decimal(c); })) continue;
    // The separator keeps the context apart from the text, so two different splits of the same
    // characters do not share a key.
    std::u32string key = units[i].prefix + U'\u001F';
    for (size_t k = 0; k < t.size(); ++k) {
      if (!is_decimal(t[k])) {
        key += t[k];
        continue;
      }
      // A run of digits of any length gives one mark: "Bay 7" and "Bay 12" both become "Bay #",
      // while "Bay 1.2" becomes "Bay #.#".
      key += U'#';
      while (k + 1 < t.size() && is_decimal(t[k + 1])) ++k;
    }
    groups[key].push_back(i);
  }
  auto person = [](const Rep& r) { return r.etype == "PERSON"; };
  for (const auto& [key, members] : groups) {
    if (members.size() < 10) continue;
    std::vector<size_t> flagged;
    for (size_t i : members)
      if (std::any_of(plans[i].begin(), plans[i].end(), person)) flagged.push_back(i);
    // With 10 members, one flagged unit passes (10 > 10 is false) and two do not (20 > 10).
    if (flagged.empty() || flagged.size() * 10 > members.size()) continue;
    for (size_t i : flagged)
      std::erase_if(plans[i], [&](const Rep& r) {
        if (!person(r) || std::any_of(r.original.begin(), r.original.end(), [](char32_t c) { return is_decimal(c); }))
          return false;
        bool letters = false;
        for (auto [a, b] : name_tokens(r.original)) {
          letters = true;
          std::u32string low = to_lower(std::u32string_view(r.original).substr(a, b - a));
          // One known given or family name among the words keeps the whole find.
          if (lex && (holds(lex->given, low) || holds(lex->family, low))) return false;
        }
        // A find without any name token stays, as there was no word to judge.
        return letters;
      });
  }
}

void drop_lone_word_noise(const std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans) {
  const WordSet* en = nullptr;
  try {
    en = &lexicons::en_first_names();
  } catch (const std::exception&) {
    en = nullptr;  // no word is spared for being a given name
  }
  std::set<std::u32string> in_full;
  std::map<std::u32string, std::vector<std::pair<size_t, size_t>>> candidates;
  for (size_t i = 0; i < units.size() && i < plans.size(); ++i) {
    if (units[i].rendered()) continue;
    const std::u32string& text = units[i].text;
    for (size_t k = 0; k < plans[i].size(); ++k) {
      const Rep& r = plans[i][k];
      if (r.etype != "PERSON" || r.end > text.size()) continue;
      auto toks = name_tokens(r.original);
      if (toks.size() >= 2) {
        for (auto [a, b] : toks) {
          std::u32string tok = r.original.substr(a, b - a);
          // Titles are left out, so a title beside a name does not shield that same word
          // elsewhere.
          if (!title_token(to_lower(tok))) in_full.insert(casefold(tok));
        }
        continue;
      }
      if (toks.size() != 1) continue;
      std::u32string tok = r.original.substr(toks[0].first, toks[0].second - toks[0].first);
      if (tok != trim(r.original) || !is_upper(tok[0])) continue;
      if (en && holds(*en, to_lower(tok))) continue;
      size_t from = r.start >= 12 ? r.start - 12 : 0;
      if (!dict_word(tok) || title_before(std::u32string_view(text).substr(from, r.start - from))) continue;
      // The pair indexes into the plans as they stand, so no plan may change until the drop step.
      candidates[tok].push_back({i, k});
    }
  }
  // The whole-word occurrences of each candidate. One made of word
  // characters alone is a whole run of them wherever it stands as a word, so
  // all such candidates are counted in one pass over the units, whatever
  // their number; one with an apostrophe or a hyphen is searched for alone.
  const size_t read = std::min(units.size(), plans.size());
  std::vector<bool> shown(read);
  for (size_t i = 0; i < read; ++i) shown[i] = !units[i].rendered();
  auto free_standing = [](std::u32string_view t, size_t p, size_t len) {
    // The text's ends count as blanks. A full stop bars a word only when it stands before it,
    // since one after it may just end the sentence.
    char32_t before = p ? t[p - 1] : U' ', after = p + len < t.size() ? t[p + len] : U' ';
    return !(is_word_char(before) || before == U'@' || before == U'.' || is_word_char(after) || after == U'@');
  };
  std::map<std::u32string, size_t, std::less<>> runs;
  for (const auto& [tok, at] : candidates)
    if (std::all_of(tok.begin(), tok.end(), [](char32_t c) { return is_word_char(c); })) runs.emplace(tok, 0);
  if (!runs.empty()) {
    for (size_t i = 0; i < read; ++i) {
      if (!shown[i]) continue;
      std::u32string_view t = units[i].text;
      for (size_t a = 0; a < t.size();) {
        if (!is_word_char(t[a])) {
          ++a;
          continue;
        }
        size_t b = a;
        while (b < t.size() && is_word_char(t[b])) ++b;
        if (free_standing(t, a, b - a))
          if (auto it = runs.find(t.substr(a, b - a)); it != runs.end()) ++it->second;
        a = b;
      }
    }
  }
  std::map<size_t, std::set<size_t>> drop;
  for (const auto& [tok, at] : candidates) {
    // Case folding lets a full name in capitals protect the same word written "Baker".
    if (in_full.count(casefold(tok))) continue;
    size_t count = 0;
    if (auto it = runs.find(tok); it != runs.end()) {
      count = it->second;
    } else {
      for (size_t i = 0; i < read; ++i) {
        if (!shown[i]) continue;
        const std::u32string& t = units[i].text;
        for (size_t p = t.find(tok); p != std::u32string::npos; p = t.find(tok, p + 1))
          if (free_standing(t, p, tok.size())) ++count;
      }
    }
    // One find in three occurrences is dropped (2 < 3); two in four stay (4 >= 4).
    if (count < 3 || at.size() * 2 >= count) continue;
    for (auto [i, k] : at) drop[i].insert(k);
  }
  // Each plan is rebuilt in one go, because erasing finds singly would shift the remaining
  // indexes.
  for (const auto& [i, ks] : drop) {
    std::vector<Rep> kept;
    for (size_t k = 0; k < plans[i].size(); ++k)
      if (!ks.count(k)) kept.push_back(plans[i][k]);
    plans[i] = std::move(kept);
  }
}

}  // namespace tw::office
