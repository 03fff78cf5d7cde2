// The text model of a package: a unit is the joined text of one visible text
// container (a paragraph, a comment, a property, an attribute), made of
// segments (one element's text, one attribute's value or a fixed separator).
// Detection sees the whole unit, so a name split over runs is found whole;
// its replacement is cut back over the same segments, so every run keeps its
// formatting. The planner asks the engine once per distinct (prefix, text).
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/office/column_shapes.h"
#include "formats/office/engine.h"

namespace tw::office {

// A person find of a story paragraph's context reading that its bare reading
// did not make, none of whose words can be part of a name: the context alone
// made it, and it is withdrawn.
bool context_only_word(const OfficeEngine& engine, const Rep& r, const std::vector<Rep>& bare);
// Whether the text has a letter run of two letters or more and whether one
// such run can be part of a name (any can without the engine's word test).
struct NameRuns {
  bool any = false, name = false;
};
NameRuns name_runs(const OfficeEngine& engine, std::u32string_view text);

struct Seg {
  xmlNode* el = nullptr;
  const xmlAttr* attr = nullptr;         // the value of this attribute, else the element's text
  std::optional<std::u32string> fixed;   // a separator's text; never written
  // A computed segment (a number cell shown as its format shows it): read as
  // `rendered`, written through `write`, which stores the cell's own value.
  std::optional<std::u32string> rendered;
  std::function<void(const std::u32string&)> write;
  // A string a drawing draws: read and written as it is, like an element's
  // text without any space-preserving rule.
  std::u32string* held = nullptr;
  size_t start = 0, end = 0;
  std::string part;
  std::set<std::string>* dirty = nullptr;

  bool writable() const { return !fixed; }
  std::u32string get() const;
  // Stores the value and marks the part changed; a Word or sheet `t` element
  // whose value starts or ends with white space gets xml:space="preserve".
  void set(const std::u32string& value);
};

struct Unit {
  std::vector<Seg> segs;
  std::u32string prefix;
  std::optional<std::u32string> fallback;
  // The row's label cells at the front of a table cell's prefix: their length.
  uint16_t labels_len = 0;
  // The table column a cell read with its context belongs to.
  std::optional<ColumnId> col;
  bool person = false;
  std::function<void(const std::u32string&, const std::u32string&)> hook;
  std::string kind;  // "field", "sheet" or empty
  std::u32string text;
  // Ranges of the text a company's own block or address keeps: with a type,
  // exactly that change stays out; without, names and places stay out.
  struct Kept {
    size_t start, end;
    std::string only;
  };
  std::vector<Kept> keep;

  Unit& finalize();
  // A computed cell (a date or an identifier number shown through its format).
  bool rendered() const;
};

inline constexpr char32_t STORY = U'\u001E';

// A text is worth planning when it holds a letter or a digit.
bool worth(std::u32string_view text);
bool prose_name_word(std::u32string_view value, std::string_view etype);
std::u32string splice(std::u32string_view text, const std::vector<Rep>& reps);
// Cuts a replacement into as many pieces as the replaced text was cut into.
std::vector<std::u32string> split_rep(std::u32string_view orig, const std::vector<size_t>& piece_lens,
                                      std::u32string_view rep);
// Writes a plan into the unit's segments; counts each written change by type.
bool apply_unit(Unit& unit, const std::vector<Rep>& reps, std::map<std::string, long long>& stats);

// Plans texts in joined batches of short one-line texts (about 1,500
// characters each); texts with a line feed and batch members a find runs out
// of are planned alone.
std::vector<std::vector<Rep>> plan_batched(const OfficeEngine& engine, const std::vector<std::u32string>& texts);

class Planner {
 public:
  explicit Planner(const OfficeEngine& engine) : engine_(engine) {}
  // Asks for a text under a prefix; a table cell's column (the first one
  // given for the key counts) lets a long column be read from samples.
  void want(const std::u32string& text, const std::u32string& prefix = U"", std::optional<ColumnId> col = std::nullopt);
  void run();
  bool hit(const std::u32string& text, const std::u32string& prefix) const;
  std::vector<Rep> reps(const std::u32string& text, const std::u32string& prefix = U"") const;

  using Key = std::pair<std::u32string, std::u32string>;  // (prefix, text)
  // The reading kept for a key: null when it was never planned, an empty
  // optional when the context reading gave way to the bare one.
  const std::optional<std::vector<Rep>>* entry(const Key& key) const;
  // Replaces a key's reading, which is then no longer pending.
  void store(const Key& key, std::vector<Rep> reps);
  // Forgets a key's reading, so that asking again plans it anew.
  void forget(const Key& key);
  // Takes a key off the pending list without planning it.
  void withdraw(const Key& key);
  size_t pending() const { return pending_set_.size(); }
  bool is_pending(const Key& key) const { return pending_set_.count(key) > 0; }
  // Plans the given pending keys (and the bare keys their story keys bring)
  // before all others, which stay pending in their order.
  void run_first(const std::vector<Key>& keys);

 private:
  // Keys are looked up by views too, so that asking about a unit's text
  // copies nothing; a large sheet asks about each of its cells several times.
  using KeyView = std::pair<std::u32string_view, std::u32string_view>;
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(const KeyView& k) const;
    size_t operator()(const Key& k) const { return (*this)(KeyView(k.first, k.second)); }
  };
  struct KeyEq {
    using is_transparent = void;
    bool operator()(const KeyView& a, const KeyView& b) const { return a == b; }
  };
  template <typename V>
  using KeyMap = std::unordered_map<Key, V, KeyHash, KeyEq>;
  using KeySet = std::unordered_set<Key, KeyHash, KeyEq>;
  void run_pending();
  std::vector<Key> take_pending();
  // Decides the keys of long columns from samples (shape reading) and marks
  // long generated groups clean (shape sampling); they leave `keys`.
  void decide_by_shape(std::vector<Key>& keys);
  // The address-line rules on one reading, its finds in the text's own
  // offsets; `full` is the reading's whole text, the text at its end.
  void refine(const Key& key, std::u32string_view full, std::vector<Rep>& reps);
  void merge_story(const Key& key, std::vector<Rep>& story);
  // The bare reading's phone `f` stands where the story reading `story` of
  // `key` judged a firm's letterhead, so that reading left it alone.
  bool letterhead_phone(const Key& key, const Rep& f, const std::vector<Rep>& story) const;
  const OfficeEngine& engine_;
  KeyMap<std::optional<std::vector<Rep>>> cache_;
  std::vector<Key> pending_;
  KeySet pending_set_, prefix_hit_;
  std::set<Key> story_;
  // The column of each pending key that has one.
  KeyMap<ColumnId> col_of_;
  // Ranges of a company's street written on one line, per reading: kept as
  // written, so the other reading adds nothing there.
  KeyMap<std::vector<std::pair<size_t, size_t>>> kept_;
  // The person finds a story reading made in its context lines, in the
  // reading's whole text: who may hold a phone under a firm's name.
  KeyMap<std::vector<std::pair<size_t, size_t>>> context_persons_;
};

}  // namespace tw::office
