// Person rows of tables: label cells first, rows moved to their header-only
// reading, context-only person finds withdrawn, held-back address cells.
#include "formats/office/person_rows.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "core/text.h"
#include "formats/cells.h"
#include "formats/columns.h"
#include "formats/labels.h"
#include "formats/office/address_lines.h"
#include "formats/office/table_context.h"

namespace tw::office {
namespace {

using Key = Planner::Key;

constexpr size_t LABEL_MAX = 60;
constexpr size_t CANDIDATE_WORDS_MAX = 6;

bool is_person(const Rep& r) { return r.etype == "PERSON"; }

bool has_person(const std::vector<Rep>& reps) { return std::any_of(reps.begin(), reps.end(), is_person); }

size_t word_count(std::u32string_view text) {
  size_t n = 0;
  bool in_word = false;
  for (char32_t c : text) {
    if (is_space(c)) in_word = false;
    else if (!in_word) in_word = true, ++n;
  }
  return n;
}

bool unit_name_like(const Ctx& ctx, std::u32string_view text) {
  return ctx.engine.name_word ? name_like(text, ctx.engine.name_word) : name_like(text);
}

// A person find one of whose letter runs of two or more letters can be part
// of a name.
bool namey(const Ctx& ctx, const Rep& r) { return name_runs(ctx.engine, r.original).name; }

// The reading of a key as it is kept: none when not planned or given way to
// the bare reading.
const std::vector<Rep>* kept_reading(const Planner& planner, const Key& key) {
  const std::optional<std::vector<Rep>>* e = planner.entry(key);
  return e && *e ? &**e : nullptr;
}

// Moves a unit to its header-only reading.
void to_fallback(Unit& unit) {
  unit.prefix = *unit.fallback;
  unit.fallback.reset();
  unit.labels_len = 0;
}

// Calls fn with every text a unit's row labels may be: its label part read
// as cells joined by ", " (a label may hold ", " itself, so every run of
// consecutive pieces counts) until fn answers true.
template <typename Fn>
bool any_row_label(const Unit& unit, Fn&& fn) {
  std::u32string_view labels = std::u32string_view(unit.prefix).substr(0, unit.labels_len);
  if (labels.empty()) return false;
  std::vector<size_t> starts = {0}, ends;
  for (size_t at = labels.find(U", "); at != std::u32string_view::npos; at = labels.find(U", ", at + 2)) {
    ends.push_back(at);
    starts.push_back(at + 2);
  }
  ends.push_back(labels.size());
  for (size_t a = 0; a < starts.size(); ++a)
    for (size_t b = a; b < ends.size(); ++b)
      if (ends[b] >= starts[a] && fn(labels.substr(starts[a], ends[b] - starts[a]))) return true;
  return false;
}

// A set of texts looked up by views: hashed first, compared in full.
class TextSet {
 public:
  explicit TextSet(std::set<std::u32string> texts) : texts_(std::move(texts)) {
    for (const std::u32string& t : texts_) hashes_.insert(std::hash<std::u32string_view>{}(t));
  }
  bool empty() const { return texts_.empty(); }
  bool has(std::u32string_view t) const {
    return hashes_.count(std::hash<std::u32string_view>{}(t)) && texts_.count(std::u32string(t));
  }

 private:
  std::set<std::u32string> texts_;
  std::unordered_set<size_t> hashes_;
};

bool row_has_label(const Unit& unit, const TextSet& labels) {
  return !labels.empty() && any_row_label(unit, [&](std::u32string_view l) { return labels.has(l); });
}

}  // namespace

bool person_label(std::u32string_view text, size_t person_chars) {
  std::u32string_view t = trim(text);
  return !t.empty() && t.size() <= LABEL_MAX && person_chars > 0 && 5 * person_chars >= 4 * t.size();
}

std::set<std::u32string> person_label_cells(const Ctx& ctx, const std::vector<size_t>& units) {
  std::set<std::u32string> out;
  for (size_t i : units) {
    const Unit& unit = ctx.units[i];
    std::u32string_view t = trim(unit.text);
    if (t.empty() || t.size() > LABEL_MAX) continue;
    // The reading as the planner gives it (the bare one where the context
    // reading gave way), looked at in place.
    const std::optional<std::vector<Rep>>* e = ctx.planner.entry({unit.prefix, unit.text});
    if (e && !*e) e = ctx.planner.entry({U"", unit.text});
    if (!e || !*e) continue;
    size_t covered = 0;
    for (const Rep& r : **e)
      if (is_person(r)) covered += r.end - r.start;
    if (person_label(t, covered)) out.insert(label_text(unit.text));
  }
  return out;
}

bool whole_address_cell(std::u32string_view text, const std::optional<std::u32string>& head, const LabelKinds& kinds) {
  if (!head || !kinds || !kinds(*head).count("address")) return false;
  auto core = address_core(text);
  if (!core) return false;
  std::u32string_view v = text.substr(core->first, core->second - core->first);
  return v.find_first_of(U",\n") != std::u32string_view::npos || personal_label(*head) || street_line(v) ||
         street_head(*head);
}

void early_person_rows(Ctx& ctx, const UnitHeads& heads) {
  ctx.whole_addr.clear();
  if (ctx.planner.pending() < PERSON_ROWS_MIN) return;
  if (std::none_of(ctx.units.begin(), ctx.units.end(), [](const Unit& u) { return u.labels_len > 0; })) return;

  // The cells that serve as row labels: read without labels themselves, and
  // their text is a label cell of some row.
  std::vector<size_t> candidates;
  std::vector<size_t> hashes;
  std::unordered_set<size_t> wanted, met;
  for (size_t i = 0; i < ctx.units.size(); ++i) {
    const Unit& unit = ctx.units[i];
    if (unit.fallback || unit.labels_len > 0 || unit.rendered()) continue;
    candidates.push_back(i);
    hashes.push_back(std::hash<std::u32string_view>{}(label_text(unit.text)));
    wanted.insert(hashes.back());
  }
  for (const Unit& unit : ctx.units)
    any_row_label(unit, [&](std::u32string_view l) {
      size_t h = std::hash<std::u32string_view>{}(l);
      if (wanted.count(h)) met.insert(h);
      return false;
    });
  std::vector<size_t> first;
  std::vector<Key> keys;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (!met.count(hashes[k])) continue;
    const Unit& unit = ctx.units[candidates[k]];
    first.push_back(candidates[k]);
    Key key{unit.prefix, unit.text};
    if (ctx.planner.is_pending(key)) keys.push_back(std::move(key));
  }
  if (first.empty()) return;
  ctx.planner.run_first(keys);

  std::set<std::u32string> names;
  std::set<std::u32string> read_as_persons = person_label_cells(ctx, first);
  for (const std::u32string& label : read_as_persons)
    if (unit_name_like(ctx, label)) names.insert(label);
  TextSet persons(std::move(names));
  if (persons.empty()) return;

  std::vector<bool> moved(ctx.units.size(), false);
  for (size_t i = 0; i < ctx.units.size(); ++i) {
    Unit& unit = ctx.units[i];
    if (!unit.fallback || !row_has_label(unit, persons)) continue;
    // The old reading is not wanted any more unless another cell reads the
    // same text under the same labels (checked below).
    ctx.planner.withdraw({unit.prefix, unit.text});
    to_fallback(unit);
    moved[i] = true;
    std::optional<std::u32string> head;
    if (auto h = heads.find(i); h != heads.end()) head = h->second;
    if (!unit.rendered() && whole_address_cell(unit.text, head, ctx.engine.label_kinds)) {
      // Never sent to detection: the table reading replaces a person's
      // address whole, and what it leaves is read late.
      ctx.whole_addr.push_back(i);
      ctx.planner.store({unit.prefix, unit.text}, {});
    } else {
      ctx.planner.want(unit.text, unit.prefix, unit.col);
    }
  }
  // A cell of one label and no header has no other reading: it keeps its own.
  for (size_t i = 0; i < ctx.units.size(); ++i)
    if (!moved[i] && row_has_label(ctx.units[i], persons)) ctx.planner.want(ctx.units[i].text, ctx.units[i].prefix, ctx.units[i].col);
}

bool move_person_rows(Ctx& ctx) {
  std::vector<size_t> all(ctx.units.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  TextSet persons(person_label_cells(ctx, all));
  bool moved = false;
  for (Unit& unit : ctx.units) {
    if (!unit.fallback) continue;
    if (!ctx.planner.hit(unit.text, unit.prefix) && !row_has_label(unit, persons)) continue;
    to_fallback(unit);
    ctx.planner.want(unit.text, unit.prefix, unit.col);
    moved = true;
  }
  return moved;
}

void filter_context_persons(Ctx& ctx, const UnitColumns& columns) {
  Planner& planner = ctx.planner;
  auto readable = [&](const Unit& unit) { return !unit.prefix.empty() && !unit.rendered() && !is_blank(unit.text); };
  // A short cell whose context reading holds a person find.
  auto candidate = [&](const Unit& unit) -> const std::vector<Rep>* {
    if (!readable(unit)) return nullptr;
    std::u32string_view t = trim(unit.text);
    if (t.size() > LABEL_MAX || word_count(t) > CANDIDATE_WORDS_MAX) return nullptr;
    const std::vector<Rep>* reading = kept_reading(planner, {unit.prefix, unit.text});
    return reading && has_person(*reading) ? reading : nullptr;
  };

  // Columns of people (only those with candidates are looked at): at least
  // half of their distinct texts name-like or read as a person on their own.
  std::vector<std::optional<bool>> people(columns.size());
  auto people_column = [&](size_t c) {
    if (people[c]) return *people[c];
    std::unordered_set<size_t> seen;
    size_t names = 0;
    for (size_t i : columns[c]) {
      if (i >= ctx.units.size() || !readable(ctx.units[i])) continue;
      std::u32string_view t = trim(ctx.units[i].text);
      if (!seen.insert(std::hash<std::u32string_view>{}(t)).second) continue;
      if (unit_name_like(ctx, t)) {
        ++names;
        continue;
      }
      const std::vector<Rep>* bare = kept_reading(planner, {U"", std::u32string(t)});
      if (bare && has_person(*bare)) ++names;
    }
    people[c] = !seen.empty() && 2 * names >= seen.size();
    return *people[c];
  };

  // Keys to check: a candidate that is no name in a column of no names. A
  // key that any other candidate is not to check is left alone.
  std::set<Key> check;
  std::vector<std::pair<size_t, size_t>> left_alone;  // (column, unit)
  for (size_t c = 0; c < columns.size(); ++c)
    for (size_t i : columns[c]) {
      if (i >= ctx.units.size() || !candidate(ctx.units[i])) continue;
      const Unit& unit = ctx.units[i];
      if (people_column(c) || unit_name_like(ctx, trim(unit.text))) left_alone.emplace_back(c, i);
      else check.insert({unit.prefix, unit.text});
    }
  if (check.empty()) return;
  for (auto [c, i] : left_alone) check.erase({ctx.units[i].prefix, ctx.units[i].text});
  if (check.empty()) return;

  auto namey_person = [&](const std::vector<Rep>& reps) {
    return std::any_of(reps.begin(), reps.end(), [&](const Rep& r) { return is_person(r) && namey(ctx, r); });
  };
  for (const Key& k : check)
    if (namey_person(*kept_reading(planner, k))) planner.want(k.second);
  if (planner.pending()) planner.run();

  for (const Key& k : check) {
    const std::vector<Rep>& reading = *kept_reading(planner, k);
    std::vector<Rep> bare_persons;
    if (namey_person(reading))
      if (const std::vector<Rep>* bare = kept_reading(planner, {U"", k.second}))
        for (const Rep& b : *bare)
          if (is_person(b)) bare_persons.push_back(b);
    std::vector<Rep> kept;
    for (const Rep& r : reading) {
      bool overlaps = std::any_of(bare_persons.begin(), bare_persons.end(),
                                  [&](const Rep& b) { return b.start < r.end && r.start < b.end; });
      if (!is_person(r) || (overlaps && namey(ctx, r))) kept.push_back(r);
    }
    if (kept.size() != reading.size()) planner.store(k, std::move(kept));
  }
}

void late_whole_addresses(Ctx& ctx, std::vector<std::vector<Rep>>& plans) {
  if (ctx.whole_addr.empty()) return;
  // The readings the shortcut left empty. Another cell may read the same
  // text under the same header without being held back (a row that names
  // nobody): it got the empty reading too and is read now as well.
  std::set<Key> held;
  std::unordered_set<size_t> digests;
  auto digest = [](const Unit& u) {
    std::hash<std::u32string_view> h;
    return h(u.prefix) * 31 + h(u.text);
  };
  for (size_t i : ctx.whole_addr) {
    held.insert({ctx.units[i].prefix, ctx.units[i].text});
    digests.insert(digest(ctx.units[i]));
  }
  std::vector<size_t> again;
  std::map<Key, std::optional<ColumnId>> keys;
  for (size_t i = 0; i < ctx.units.size() && i < plans.size(); ++i) {
    const Unit& unit = ctx.units[i];
    // A cell the table reading replaced keeps that.
    if (!plans[i].empty() || unit.rendered() || !digests.count(digest(unit))) continue;
    Key key{unit.prefix, unit.text};
    if (!held.count(key)) continue;
    again.push_back(i);
    keys.emplace(std::move(key), unit.col);
  }
  if (again.empty()) return;
  for (const auto& [k, col] : keys) {
    ctx.planner.forget(k);
    ctx.planner.want(k.second, k.first, col);
  }
  ctx.planner.run();
  for (size_t i : again) plans[i] = ctx.planner.reps(ctx.units[i].text, ctx.units[i].prefix);
}

}  // namespace tw::office
