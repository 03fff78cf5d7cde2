// Conventions of documents about labels and rows that detection, reading one
// text at a time, gets wrong: a name written right before a field label
// ("Maria Heskeland SSN: ...") is read again with the label on a line of its
// own; a person item that swallowed a trailing label is cut before it; the
// value after a person-ID label ("Employee No.", "Badge", "табельный номер")
// is an identifier; and a register of lines that each begin with a name is
// judged as a column of names. Pure functions of the text and the items,
// which they build and reshape only through the caller's makers.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"

namespace tw {

using Extent = std::pair<size_t, size_t>;

// text[a:b] without the field label at its end ("Maria Heskeland TEL" ->
// "Maria Heskeland", "Maria J. DOB" -> "Maria J."): (a, new end), or none
// when nothing is cut or no letter would remain.
std::optional<Extent> label_cut(std::u32string_view text, size_t a, size_t b);

// The lines of a text that hold a name right before a line-splitting label,
// with the blank before each such label turned into a line break.
struct LabelLines {
  std::u32string view;
  // For each line: its start in the text, its start in the view, its length.
  struct Line {
    size_t text_start, view_start, size;
  };
  std::vector<Line> lines;
  // The text extent of view[a:b], or none when it leaves its line.
  std::optional<Extent> to_text(size_t a, size_t b) const;
};
// None when no line holds such a name.
std::optional<LabelLines> label_lines(std::u32string_view text);

// The name-shaped field that begins a register line: its extent in the line
// and its layout key (the gap after it, and the first words that follow).
struct RegisterHead {
  size_t start = 0, end = 0;
  std::u32string key;
};
std::optional<RegisterHead> register_head(std::u32string_view line);
// The extents of a register's names that the name-column rule completes:
// lines of one layout, at least three of them, judged as one column;
// `persons` are the person items' extents.
std::vector<Extent> register_name_extents(std::u32string_view text, const std::vector<Extent>& persons);

// The values of person-ID labels in a text, and of bare "ID" labels that
// stand right after a person item (whose ends are `person_ends`, sorted).
std::vector<Extent> person_id_values(std::u32string_view text, const std::vector<size_t>& person_ends);
// True when the text holds a person-ID label at all.
bool holds_person_id_label(std::u32string_view text);

namespace detail {
template <class Item>
void sort_items(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) {
    return x.start() != y.start() ? x.start() < y.start() : x.end() < y.end();
  });
}
}  // namespace detail

// The items plus the persons that `detect` (plain detection, no checks) finds
// on the lines of a name before a label once the label stands on a line of
// its own; a person is left out when it overlaps one of the three items that
// start last before its end. `make(a, b)` gives an optional new item.
template <class Item, class Detect, class Make>
std::vector<Item> label_split(std::u32string_view text, std::vector<Item> items, Detect detect, Make make) {
  const std::optional<LabelLines> lines = label_lines(text);
  if (!lines) return items;
  std::vector<Item> sorted = items;
  detail::sort_items(sorted);
  std::vector<Item> added;
  for (const auto& span : detect(std::u32string_view(lines->view))) {
    if (span.etype() != PERSON) continue;
    const auto at = lines->to_text(span.start(), span.end());
    if (!at) continue;
    const auto [a, b] = *at;
    auto last = std::partition_point(sorted.begin(), sorted.end(), [&](const Item& it) { return it.start() < b; });
    bool overlaps = false;
    for (int k = 0; k < 3 && last != sorted.begin(); ++k) {
      --last;
      overlaps = overlaps || (last->start() < b && a < last->end());
    }
    if (overlaps) continue;
    if (auto made = make(a, b)) added.push_back(std::move(*made));
  }
  if (added.empty()) return items;
  for (auto& it : added) items.push_back(std::move(it));
  detail::sort_items(items);
  return items;
}

// The items with a register's names as whole person items (`make`); items
// inside a name so made are dropped.
template <class Item, class Make>
std::vector<Item> register_names(std::u32string_view text, std::vector<Item> items, Make make) {
  std::vector<Extent> persons;
  for (const Item& it : items)
    if (it.etype() == PERSON) persons.emplace_back(it.start(), it.end());
  std::vector<Item> made;
  std::vector<Extent> extents;
  for (const auto& [a, b] : register_name_extents(text, persons))
    if (auto item = make(a, b)) {
      made.push_back(std::move(*item));
      extents.emplace_back(a, b);
    }
  if (made.empty()) return items;
  std::erase_if(items, [&](const Item& it) {
    return std::any_of(extents.begin(), extents.end(),
                       [&](const Extent& e) { return e.first <= it.start() && it.end() <= e.second; });
  });
  for (auto& it : made) items.push_back(std::move(it));
  detail::sort_items(items);
  return items;
}

// Types whose items an ID label never overrides.
bool identifier_type(std::string_view etype);

// Person items cut before a trailing field label (`narrow`, none dropping
// the item) and joined again (`merge`) to a person item they then touch
// across one blank; the values of person-ID labels, and of bare "ID" labels
// after a person, become `make(a, b)` identifier items in place of what lay
// inside them, unless a person or identifier item or one reaching outside
// the value overlaps it. The result is sorted by start and end.
template <class Item, class Narrow, class Merge, class Make>
std::vector<Item> labelled_fields(std::u32string_view text, std::vector<Item> items, Narrow narrow, Merge merge,
                                  Make make) {
  if (items.empty() && !holds_person_id_label(text)) return items;
  detail::sort_items(items);
  std::vector<Item> cut_items;
  std::vector<bool> was_cut;
  for (Item& it : items) {
    const auto cut = it.etype() == PERSON ? label_cut(text, it.start(), it.end()) : std::nullopt;
    if (!cut) {
      cut_items.push_back(std::move(it));
      was_cut.push_back(false);
      continue;
    }
    if (auto narrowed = narrow(it, cut->first, cut->second)) {
      cut_items.push_back(std::move(*narrowed));
      was_cut.push_back(true);
    }
  }
  items.clear();
  // A name split by a label that was cut off is one name again.
  std::vector<bool> joined_cut;
  for (size_t i = 0; i < cut_items.size(); ++i) {
    Item& it = cut_items[i];
    if (!items.empty() && it.etype() == PERSON && items.back().etype() == PERSON &&
        (joined_cut.back() || was_cut[i]) && items.back().end() + 1 == it.start() && text[items.back().end()] == U' ') {
      items.back() = merge(items.back(), it);
      joined_cut.back() = true;
      continue;
    }
    items.push_back(std::move(it));
    joined_cut.push_back(was_cut[i]);
  }
  std::vector<size_t> person_ends;
  for (const Item& it : items)
    if (it.etype() == PERSON) person_ends.push_back(it.end());
  std::sort(person_ends.begin(), person_ends.end());
  bool added = false;
  for (const auto& [a, b] : person_id_values(text, person_ends)) {
    bool blocked = false, any = false;
    for (const Item& it : items) {
      if (!(it.start() < b && a < it.end())) continue;
      any = true;
      blocked = blocked || it.etype() == PERSON || identifier_type(it.etype()) || it.start() < a || b < it.end();
    }
    if (blocked) continue;
    auto made = make(a, b);
    if (!made) continue;
    if (any) std::erase_if(items, [&](const Item& it) { return it.start() < b && a < it.end(); });
    items.push_back(std::move(*made));
    added = true;
  }
  if (added) detail::sort_items(items);
  return items;
}

}  // namespace tw
