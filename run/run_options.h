// What the user chose for a run: phrase rules (always replace, never touch,
// always hide), the groups of personal data left alone, the stand-in style,
// the audit report and the record of stand-ins. A RunOptions value never
// changes once built; `apply` is where the options act on a text's detected
// items, and the stand-in maker (run/standin_styles.h) where they act on each
// stand-in. A run without options behaves like a run with RunOptions().
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/types.h"

namespace tw {

inline constexpr std::array<std::string_view, 3> RULE_KINDS = {"replace", "keep", "hide"};
inline constexpr std::array<std::string_view, 3> STYLES = {"realistic", "labels", "blocks"};
inline constexpr char32_t BLOCK = U'\u2588';  // full block

// The five groups a user can switch off, each with its entity types; types
// in no group are always redacted.
struct CategoryGroup {
  std::string_view name;
  std::vector<std::string_view> types;
};
const std::vector<CategoryGroup>& GROUPS();
// The group of an entity type, or nothing.
std::optional<std::string_view> group_of(std::string_view etype);

// A stored rule or option that cannot be read as one lacks a member it needs.
class MissingKey : public std::out_of_range {
 public:
  explicit MissingKey(const std::string& key) : std::out_of_range("missing key '" + key + "'"), key(key) {}
  std::string key;
};

// One phrase rule. Invalid values fail with std::invalid_argument.
class Rule {
 public:
  Rule(std::string kind, std::u32string text, std::u32string to = {}, std::string etype = std::string(PERSON));
  const std::string& kind() const { return kind_; }
  const std::u32string& text() const { return text_; }
  const std::u32string& to() const { return to_; }
  const std::string& etype() const { return etype_; }
  bool operator==(const Rule&) const = default;

  nlohmann::ordered_json to_dict() const;
  // "kind" and "text" are required (MissingKey), "to" defaults to empty and
  // "etype" to PERSON.
  static Rule from_dict(const nlohmann::ordered_json& map);

 private:
  std::string kind_;
  std::u32string text_, to_;
  std::string etype_;
};

// One occurrence of a rule's phrase in a text.
struct RuleSpan {
  size_t start, end;
  const Rule* rule;
};

// A pattern for the phrase's words taken literally, joined by any run of
// blanks (line breaks included). It sets no word boundaries of its own.
std::u32string phrase_words_pattern(std::u32string_view phrase);

class RunOptions {
 public:
  struct Fields {
    std::optional<std::string> project;  // none: the default project
    std::vector<Rule> rules;
    std::set<std::string> categories;  // switched-off groups
    std::string style = "realistic";
    bool report = false;
    bool record = true;
  };

  RunOptions();
  // Validates: unknown categories, an unknown style (std::invalid_argument);
  // an empty or "default" project is stored as none.
  explicit RunOptions(Fields fields);

  const std::optional<std::string>& project() const { return f_.project; }
  const std::vector<Rule>& rules() const { return f_.rules; }
  const std::set<std::string>& categories() const { return f_.categories; }
  const std::string& style() const { return f_.style; }
  bool report() const { return f_.report; }
  bool record() const { return f_.record; }
  // A copy of the fields, to build a changed copy: RunOptions(changed).
  const Fields& fields() const { return f_; }

  // Compared by the six fields; the compiled patterns take no part.
  bool operator==(const RunOptions& other) const;

  nlohmann::ordered_json to_dict() const;
  // Missing members take the defaults; null or an empty map gives RunOptions().
  static RunOptions from_dict(const nlohmann::ordered_json& map);
  std::string to_json() const;
  static RunOptions from_json(std::string_view text);

  // No rules, no switched-off group, realistic style: such options change no
  // span and no stand-in.
  bool neutral() const;
  bool enabled(std::string_view etype) const;
  bool group_on(std::string_view group) const;
  bool has_keep_rules() const;
  bool has_rules() const { return !f_.rules.empty(); }
  bool has_replace_or_hide_rules() const;

  // Sorted, distinct ranges of every keep phrase's occurrences.
  std::vector<std::pair<size_t, size_t>> keep_spans(std::u32string_view text) const;
  // The replace and hide occurrences used, sorted by start: longer phrases
  // first, none overlapping a keep occurrence or one already taken.
  std::vector<RuleSpan> rule_spans(std::u32string_view text) const;
  // True when a keep phrase occurs inside the value, or the value occurs as
  // whole words inside a keep phrase (a surname of a kept full name).
  bool kept(std::u32string_view value) const;

  // The items of a text after the options have acted. `make(start, end,
  // etype)` returns a fresh item or nothing; `narrow(item, start, end)`
  // returns the item cut to a new range or nothing (without it, `make` is
  // called with the item's own type).
  template <class Item>
  std::vector<Item> apply(std::u32string_view text, const std::vector<Item>& items,
                          const std::function<std::optional<Item>(size_t, size_t, const std::string&)>& make,
                          const std::function<std::optional<Item>(const Item&, size_t, size_t)>& narrow = {}) const;

 private:
  struct Matchers;
  // What apply decided, item by item, in terms of positions and types only.
  struct Step {
    enum Kind { KEEP, NARROW, MAKE } kind;
    size_t item;  // KEEP, NARROW: the index of the item
    size_t start, end;
    std::string etype;  // MAKE
  };
  struct ItemView {
    size_t start, end;
    std::string etype;
  };
  std::vector<Step> decide(std::u32string_view text, const std::vector<ItemView>& items) const;
  bool joins(std::u32string_view text, const ItemView& prev, const ItemView& next) const;

  Fields f_;
  std::shared_ptr<const Matchers> matchers_;
};

// The range left once characters other than letters and digits are taken
// off both ends; nothing when the range holds no letter or digit.
std::optional<std::pair<size_t, size_t>> trim_to_core(std::u32string_view text, size_t start, size_t end);

template <class Item>
std::vector<Item> RunOptions::apply(
    std::u32string_view text, const std::vector<Item>& items,
    const std::function<std::optional<Item>(size_t, size_t, const std::string&)>& make,
    const std::function<std::optional<Item>(const Item&, size_t, size_t)>& narrow) const {
  if (neutral()) return items;
  std::vector<ItemView> views;
  views.reserve(items.size());
  for (const auto& it : items) views.push_back({it.start(), it.end(), std::string(it.etype())});
  std::vector<Item> out;
  for (const Step& s : decide(text, views)) {
    std::optional<Item> made;
    if (s.kind == Step::KEEP) made = items[s.item];
    else if (s.kind == Step::NARROW) made = narrow ? narrow(items[s.item], s.start, s.end) : make(s.start, s.end, views[s.item].etype);
    else made = make(s.start, s.end, s.etype);
    if (made) out.push_back(std::move(*made));
  }
  std::stable_sort(out.begin(), out.end(), [](const Item& a, const Item& b) {
    return a.start() != b.start() ? a.start() < b.start() : a.end() < b.end();
  });
  if (f_.style == "realistic" || out.size() < 2) return out;
  // Labels and blocks join neighbours of one type parted only by blanks or
  // tabs, so that a house number and its street get one label.
  std::vector<Item> joined;
  for (auto& item : out) {
    if (!joined.empty()) {
      const Item& prev = joined.back();
      ItemView a{prev.start(), prev.end(), std::string(prev.etype())};
      ItemView b{item.start(), item.end(), std::string(item.etype())};
      if (joins(text, a, b)) {
        if (auto merged = make(a.start, b.end, b.etype)) {
          joined.back() = std::move(*merged);
          continue;
        }
      }
    }
    joined.push_back(std::move(item));
  }
  return joined;
}

}  // namespace tw
