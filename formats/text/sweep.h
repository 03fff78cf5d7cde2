// One file, one reading: a full name, e-mail address, phone number or social
// security number replaced in one place of a file is replaced everywhere else
// in it with the same stand-in, also where detection missed it and where the
// file writes it another way (surname first, in capitals, joined by "_", ".",
// "-" or "%20", without accents, as initial and surname, run together).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
// thousands of names, so each spelling is kept as a hash of its text and its
// place among its name's spellings (16 bytes); the spelling itself is made
// again when its hash is met. Where two names share a spelling, the first
// added keeps it.
class Spellings {
 public:
  // Adds the spellings of `name` that `skip` does not reject; calls `added`
  // with the text of each one added.
  template <class Skip, class Added>
  void add(std::u32string_view name, Skip skip, Added added) {
    std::vector<Spelling> all = _name_spellings(name);
    bool any = false;
    for (size_t i = 0; i < all.size(); ++i) {
      if (skip(all[i].text)) continue;
      entries_.push_back({hash(all[i].text), static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(i)});
      sorted_ = false;
      any = true;
      added(all[i].text);
    }
    if (any) names_.emplace_back(name);
  }
  // The spelling written `text` with its name; none when no name has it.
  std::optional<NameSpelling> find(std::u32string_view text) {
    return find(text, [](const std::u32string&) { return true; });
  }
  // The same among the names `accept` takes (the first added of those keeps
  // a shared spelling).
  template <class Accept>
  std::optional<NameSpelling> find(std::u32string_view text, Accept accept) {
    const uint64_t h = hash(text);
    for (auto at = first_of(h); at != entries_.end() && at->hash == h; ++at) {
      const std::u32string& name = names_[at->name];
      if (!accept(name)) continue;
      std::vector<Spelling> all = _name_spellings(name);
      if (at->which < all.size() && all[at->which].text == text) return NameSpelling{name, std::move(all[at->which])};
    }
    return std::nullopt;
  }
  bool empty() const { return entries_.empty(); }
  // Room for `spellings` more entries: a table of distinct people adds
  // millions, and a vector grown by doubling holds the old and the new
  // block at once, three times what the entries need.
  void reserve(size_t spellings) { entries_.reserve(entries_.size() + spellings); }

 private:
  struct Entry {
    uint64_t hash;
    uint32_t name, which;
  };
  static uint64_t hash(std::u32string_view text);
  // The first entry of a hash, the entries sorted by hash first.
  std::vector<Entry>::iterator first_of(uint64_t h);
  std::vector<std::u32string> names_;
  std::vector<Entry> entries_;  // in order of addition until the first find()
  bool sorted_ = true;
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
  explicit KnownElsewhere(const KnownValues& values);
  ~KnownElsewhere();
  const KnownValues& values() const { return values_; }
  struct Prepared;
  Prepared& prepared() const { return *prepared_; }

 private:
  const KnownValues& values_;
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
                   const KnownValues* extra = nullptr, const JoinedNames* names_elsewhere = nullptr);

}  // namespace tw
