// The checks the run's engine makes on every text's detection results with
// what the folder taught it: person and user-name items that are only the
// folder's organisation words are dropped, a person item that runs into a
// company name written in another script keeps its name part, persons and
// towns inside a learned company phrase go, and a user-name guess made of
// document words ("quote2023") is no user name. All are pure functions of the
// text and a vocabulary fixed before any file is read.
#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "core/text.h"
#include "core/types.h"
#include "detect/word_tests.h"

namespace tw {

// The person part of a span whose words run from one script into an
// organisation name in another ('Поставки Halvard Freight' -> 'Поставки'), or none.
std::optional<std::pair<size_t, size_t>> org_trim(std::u32string_view text, size_t a, size_t b,
                                                  const std::set<std::u32string>& words);
// Two ASCII lower-case letters right before three capitals ("myCORP"), not a
// "Mc"/"Mac" name.
bool acronym_name(std::u32string_view word);
bool holds_acronym_name(std::u32string_view text, size_t a, size_t b);
// A user-name guess whose letters are all document words ("quote2023",
// "invoice_2024") with no user-name label before it on its line.
bool document_word_handle(std::u32string_view text, size_t a, size_t b);
template <class Item>
bool document_word_handle(std::u32string_view text, const Item& item) {
  return item.etype() == USERNAME && document_word_handle(text, item.start(), item.end());
}

namespace detail {
inline bool blank_gap(std::u32string_view text, size_t a, size_t b) {
  if (a > b) return false;
  for (size_t i = a; i < b; ++i)
    if (text[i] != U' ' && text[i] != U'\t') return false;
  return true;
}
}  // namespace detail

// Person items that name an organisation by the run's words are dropped,
// unless another person item stands right before or after them on the line
// (two pieces of one name); a person item running into an organisation name
// in another script is narrowed with `narrow(item, a, b)` (an optional item,
// none dropping it). The result is sorted by start, then end.
template <class Item, class Narrow>
std::vector<Item> drop_org_persons(std::u32string_view text, std::vector<Item> items,
                                   const std::set<std::u32string>& words, const std::set<std::u32string>& brands,
                                   Narrow narrow) {
  std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) {
    return x.start() != y.start() ? x.start() < y.start() : x.end() < y.end();
  });
  std::vector<Item> out;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    const bool person = it.etype() == PERSON;
    if (person && holds_acronym_name(text, it.start(), it.end())) continue;
    const bool org = person ? org_phrase(text, it.start(), it.end(), words, brands)
                            : it.etype() == USERNAME && org_only(text, it.start(), it.end(), words);
    if (org) {
      const bool glued = (i > 0 && items[i - 1].etype() == PERSON && detail::blank_gap(text, items[i - 1].end(), it.start())) ||
                         (i + 1 < items.size() && items[i + 1].etype() == PERSON &&
                          detail::blank_gap(text, it.end(), items[i + 1].start()));
      if (glued) out.push_back(it);
      continue;
    }
    if (person) {
      if (auto cut = org_trim(text, it.start(), it.end(), words)) {
        if (auto narrowed = narrow(it, cut->first, cut->second)) out.push_back(std::move(*narrowed));
        continue;
      }
    }
    out.push_back(it);
  }
  return out;
}

// Person, town and street items inside an occurrence of a learned phrase
// go, as do those that hold one and otherwise only ordinary words ("Contacting
// Halvard Glass" read as one town). The first occurrence that holds the item or
// that it holds decides; the order of the kept items is unchanged.
template <class Item>
std::vector<Item> drop_in_org_phrases(std::u32string_view text, const std::vector<Item>& items, const Regex* pattern) {
  if (!pattern || items.empty()) return items;
  const std::vector<Match> found = pattern->find_all(text);
  if (found.empty()) return items;
  std::vector<Item> out;
  // A street right after a house number ("42 Willow Bank") is a home's street
  // even when the folder also names a firm so ("Willow Bank" learned from a
  // line with a bank in it): dropping it left the street in the copy.
  auto after_house_number = [&](size_t start) {
    size_t k = start;
    while (k > 0 && (text[k - 1] == U' ' || text[k - 1] == U'\t')) --k;
    if (k == start) return false;
    if (k > 0 && text[k - 1] >= U'a' && text[k - 1] <= U'z') --k;  // "12a"
    size_t digits = 0;
    while (k > 0 && text[k - 1] >= U'0' && text[k - 1] <= U'9') --k, ++digits;
    return digits > 0 && digits <= 5 && (k == 0 || !is_letter(text[k - 1]));
  };
  for (const Item& it : items) {
    const bool named = it.etype() == PERSON || it.etype() == CITY ||
                       (it.etype() == STREET_ADDRESS && !after_house_number(it.start()));
    bool drop = false;
    // Occurrences do not overlap, so their ends ascend: only those ending
    // after the item's start can hold it or lie in it.
    auto from = std::partition_point(found.begin(), found.end(), [&](const Match& m) { return m.end() <= it.start(); });
    for (auto at = from; named && at != found.end() && at->start() <= it.end(); ++at) {
      const Match& m = *at;
      if (m.start() <= it.start() && it.end() <= m.end()) {
        drop = true;
        break;
      }
      if (it.start() <= m.start() && m.end() <= it.end()) {
        size_t outside = 0, ordinary = 0;
        for (auto [s, e] : letter_words(text, it.start(), it.end())) {
          if (s < m.end() && m.start() < e) continue;
          ++outside;
          ordinary += generic_word(text.substr(s, e - s));
        }
        drop = outside > 0 && outside == ordinary;
        break;
      }
    }
    if (!drop) out.push_back(it);
  }
  return out;
}

}  // namespace tw
