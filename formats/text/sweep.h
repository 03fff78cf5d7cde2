// One file, one reading: a full name, e-mail address, phone number or social
// security number replaced in one place of a file is replaced everywhere else
// in it with the same stand-in, also where detection missed it and where the
// file writes it another way (surname first, in capitals, joined by "_", ".",
// "-" or "%20", without accents, as initial and surname, run together).
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interned.h"
#include "formats/text/field_engine.h"
#include "formats/text/value.h"
#include "formats/contract/file_stats.h"

namespace tw {

class JoinedNames;

struct KnownValue {
  std::optional<std::u32string> stand_in;
  std::string etype;
};
using KnownValues = std::unordered_map<std::u32string, KnownValue>;

// Values of one file and their types, packed: a big table's blocks hand the
// sweep the values each of them replaced, three or four a row of distinct
// people, and a map of strings took some 250 bytes a value. A value added
// again keeps its first type; values are met again in order of addition.
class KnownTypes {
 public:
  void add(const std::u32string& value, const std::string& etype) {
    const size_t before = values_.size();
    values_.id(value);
    if (values_.size() == before) return;
    auto t = std::find(etypes_.begin(), etypes_.end(), etype);
    if (t == etypes_.end()) t = etypes_.insert(etypes_.end(), etype);
    types_.push_back(static_cast<uint8_t>(t - etypes_.begin()));
  }
  // The type of `value`; none when it was not added.
  const std::string* type_of(std::u32string_view value) const {
    auto n = values_.find(value);
    return n ? &etypes_[types_[*n]] : nullptr;
  }
  bool empty() const { return types_.empty(); }
  // Calls `f(value, etype)` for every value in order of addition.
  template <class F>
  void for_each(F f) const {
    for (uint32_t n = 0; n < types_.size(); ++n) f(values_.at(n), etypes_[types_[n]]);
  }

 private:
  Interned<std::u32string> values_;
  std::vector<uint8_t> types_;       // by value, its type's place in etypes_
  std::vector<std::string> etypes_;  // the few types met
};

// Another way of writing a known full name.
struct Spelling {
  std::u32string text;
  bool surname_first = false;
  std::string kase;  // "same", "upper", "lower", "title" or "initial"
  std::u32string sep;
  std::string fold;  // "", "ascii" or "de"
};
std::vector<Spelling> _name_spellings(std::u32string_view name);

struct NameSpelling {
  std::u32string name;
  Spelling how;
};

// The other spellings of a file's known full names, found by their text. A
// name has some fifty spellings and a table of people may know hundreds of
// thousands of names, so a name is kept under a few keys that its spellings
// share (a sum over their characters that leaves out order, ASCII case and
// the separators), and its spellings are made again when a key is met: a
// spelling is found as the first name under its key that has it. Where two
// names share a spelling, the first added keeps it.
class Spellings {
 public:
  // Adds the spellings of `name` that `skip` does not reject; calls `added`
  // with the text of each one added.
  template <class Skip, class Added>
  void add(std::u32string_view name, Skip skip, Added added) {
    std::vector<Spelling> all = _name_spellings(name);
    const auto at = static_cast<uint32_t>(names_.size());
    size_t first = entries_.size();
    bool any = false;
    for (size_t i = 0; i < all.size(); ++i) {
      if (skip(all[i].text)) {
        skipped_.push_back({at, static_cast<uint32_t>(i)});
        continue;
      }
      const uint64_t k = key(all[i].text);
      if (std::none_of(entries_.begin() + static_cast<std::ptrdiff_t>(first), entries_.end(),
                       [&](const Entry& e) { return e.key == k; })) {
        entries_.push_back({k, at});
        sorted_ = false;
      }
      any = true;
      note_ends(all[i].text);
      added(all[i].text);
    }
    if (any) names_.emplace_back(name);
    else skipped_.erase(std::remove_if(skipped_.begin(), skipped_.end(), [&](const auto& s) { return s.first == at; }),
                        skipped_.end());
  }
  // Adds every spelling of `name` and calls `index(word, length)` for each
  // (first word, length) of its spellings, the first word as the sweep's
  // index takes it (a run of letters and digits), in any case. A name of
  // plain ASCII letters is kept and indexed from its words, its spellings
  // not made: some pairs and keys may stand for no spelling of it, which
  // costs only a look that finds nothing.
  void add_indexed(std::u32string_view name, const std::function<void(std::u32string_view, size_t)>& index);
  // The spelling written `text` with its name; none when no name has it.
  std::optional<NameSpelling> find(std::u32string_view text) {
    return find(text, [](const std::u32string&) { return true; });
  }
  // The same among the names `accept` takes (the first added of those keeps
  // a shared spelling).
  template <class Accept>
  std::optional<NameSpelling> find(std::u32string_view text, Accept accept) {
    if (!may_be_spelling(text)) return std::nullopt;
    const uint64_t k = key(text);
    for (auto at = first_of(k); at != entries_.end() && at->key == k; ++at) {
      const std::u32string& name = names_[at->name];
      if (!accept(name)) continue;
      std::vector<Spelling> all = _name_spellings(name);
      for (size_t i = 0; i < all.size(); ++i)
        if (all[i].text == text && !std::binary_search(skipped_.begin(), skipped_.end(),
                                                       std::pair{at->name, static_cast<uint32_t>(i)}))
          return NameSpelling{name, std::move(all[i])};
    }
    return std::nullopt;
  }
  // Calls `f(name, spelling)` for every name, in order of addition, that has
  // a spelling written `text`, until `f` returns false.
  template <class F>
  void each_with(std::u32string_view text, F f) {
    const uint64_t k = key(text);
    for (auto at = first_of(k); at != entries_.end() && at->key == k; ++at) {
      const std::u32string& name = names_[at->name];
      std::vector<Spelling> all = _name_spellings(name);
      for (size_t i = 0; i < all.size(); ++i)
        if (all[i].text == text && !std::binary_search(skipped_.begin(), skipped_.end(),
                                                       std::pair{at->name, static_cast<uint32_t>(i)})) {
          if (!f(name, all[i])) return;
          break;
        }
    }
  }
  bool empty() const { return entries_.empty(); }
  // The key a spelling is kept under.
  static uint64_t key(std::u32string_view text);

 private:
  struct Entry {
    uint64_t key;
    uint32_t name;
  };
  // The first entry of a key, the entries sorted by key first.
  std::vector<Entry>::iterator first_of(uint64_t k);
  std::vector<std::u32string> names_;
  std::vector<Entry> entries_;  // in order of addition until the first find()
  bool sorted_ = true;
  // (name, spelling) pairs `skip` rejected, in order: names are added in order.
  std::vector<std::pair<uint32_t, uint32_t>> skipped_;
  // The ASCII characters some spelling begins with and ends with. A text
  // that begins or ends with another one is no spelling and is not looked
  // for: "Anna Berg " and "Anna Berg," share a key with "Berg, Anna", and
  // each look-up under a key makes its names' spellings again.
  std::bitset<128> firsts_, lasts_;
  bool other_firsts_ = false, other_lasts_ = false;  // a spelling begins, or ends, past ASCII
  void note_ends(std::u32string_view text) {
    if (text.empty()) return;
    if (text.front() < 128)
      firsts_.set(text.front());
    else
      other_firsts_ = true;
    if (text.back() < 128)
      lasts_.set(text.back());
    else
      other_lasts_ = true;
  }
  bool may_be_spelling(std::u32string_view text) const {
    if (text.empty()) return true;
    bool first = text.front() < 128 ? firsts_.test(text.front()) : other_firsts_;
    bool last = text.back() < 128 ? lasts_.test(text.back()) : other_lasts_;
    return first && last;
  }
};

// Values known in other parts of one file (the blocks of a big table read one
// after another), with what the sweep looks them up by made once for all of
// its blocks: their index by first word, the other spellings of their full
// names and the finder of their joined forms. Made again for every block,
// these cost in proportion to the whole file each time, and a table of
// distinct people took time growing with the square of its rows.
class KnownElsewhere {
 public:
  // `values` must outlive this and stay unchanged.
  explicit KnownElsewhere(const KnownTypes& values);
  ~KnownElsewhere();
  const KnownTypes& values() const { return values_; }
  struct Prepared;
  Prepared& prepared() const { return *prepared_; }

 private:
  const KnownTypes& values_;
  std::unique_ptr<Prepared> prepared_;
};

// The sweep over all fields of one file; the last step of the field pipeline.
// `extra` adds values known from other parts of the same file.
void _sweep_known(std::vector<Field>& fields, FileStats* stats, const FieldEngine& engine,
                  const KnownElsewhere* extra = nullptr);

// The values of a file the sweep looks for: its own replaced values, names
// the run's file names revealed and names its personal mailboxes spell.
KnownValues _known_names(const std::vector<Field>& fields, const FieldEngine& engine);
std::vector<std::u32string> _names_from_mailboxes(const std::vector<Field>& fields, const KnownValues& known);
std::optional<std::u32string> _variant_fake(const FieldEngine& engine, std::u32string_view name,
                                            std::u32string_view stand_in, const Spelling& how);
std::u32string _apply_case(std::u32string_view text, std::string_view kase);
std::string _case_of(std::u32string_view word);
std::u32string _fold_name(std::u32string_view text, std::string_view fold);
// `names_elsewhere`: the finder of the joined forms of `extra`'s full names,
// when it finds exactly the names this sweep would have gathered.
void _sweep_joined(std::vector<Field>& fields, FileStats* stats, const FieldEngine& engine, KnownValues& known,
                   const KnownTypes* extra = nullptr, const JoinedNames* names_elsewhere = nullptr);

}  // namespace tw
