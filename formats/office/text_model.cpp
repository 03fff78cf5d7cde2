// Units, segments, planning through the engine and the write-back of plans.
#include "formats/office/text_model.h"

#include <algorithm>

#include "core/text.h"
#include "formats/office/address_lines.h"
#include "formats/office/xml.h"
#include "formats/contract/liveness.h"
#include "formats/contract/tasks.h"

namespace tw::office {
namespace {

// Turns joined unit texts into planned replacements and writes them back into the segments they
// came from. Callers queue (prefix, text) keys with want; run plans them through the engine and
// merges each story reading with its bare one; reps then hands out finds in the text's own
// offsets. apply_unit cuts each find over the segments it touches, relying on the offsets finalize
// set. The planning steps share a cache, a pending list and a pending set, and a listed key is
// planned only while the set holds it too.
size_t round_half_even(size_t p, size_t q) {
  size_t whole = p / q, rest = p % q;
  // An exact half goes to the even neighbour: 5/2 gives 2 and 7/2 gives 4. The divisor must not be
  // zero.
  if (2 * rest > q || (2 * rest == q && (whole & 1))) ++whole;
  return whole;
}

struct Word {
  size_t start, end;
};

// Gives half-open ranges of the runs between white space: "ab cd" gives 0-2 and 3-5, and a blank
// text gives an empty list.
std::vector<Word> words(std::u32string_view s) {
  std::vector<Word> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    if (i >= s.size()) break;
    size_t st = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    out.push_back({st, i});
  }
  return out;
}

// merge_story skips bare finds of these types, so places and organisations in a merged story text
// come from its context reading alone.
bool place_type(const std::string& t) {
  return t == "ORG" || t == "ZIP" || t == "CITY" || t == "LOCATION" || t == "STREET_ADDRESS";
}

std::vector<Rep> to_reps(const std::vector<Replacement>& plan) {
  std::vector<Rep> out;
  out.reserve(plan.size());
  for (const Replacement& r : plan) out.push_back({r.start(), r.end(), r.original(), r.replacement(), r.etype()});
  return out;
}

std::vector<std::vector<Rep>> plan_many(const OfficeEngine& engine, const std::vector<std::u32string>& texts) {
  std::vector<std::vector<Rep>> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(to_reps(engine.plan(t)));
  return out;
}

// The beat is only a sign of life, so whatever it throws is dropped and cannot fail the task whose
// plans are already made.
void safe_beat() {
  try {
    beat();
  } catch (...) {
  }
}

// Runs plan(0) … plan(count - 1) as tasks of the run's pool, a few at a time
// each, marking the file alive after each task.
void plan_in_tasks(size_t count, const std::function<void(size_t)>& plan) {
  constexpr size_t PER_TASK = 8;
  std::vector<Task> tasks;
  for (size_t from = 0; from < count; from += PER_TASK) {
    // The start is copied because the loop moves it on; plan is held by reference and must outlive
    // the tasks. The functions passed in write to a separate slot per index, so tasks share no
    // result. Twenty plans make tasks for 0-7, 8-15 and 16-19.
    tasks.push_back([from, count, &plan] {
      for (size_t k = from; k < std::min(count, from + PER_TASK); ++k) plan(k);
      safe_beat();
    });
  }
  run_tasks(std::move(tasks));
}

}  // namespace

std::u32string Seg::get() const {
  // The order of these tests is the priority when several sources are set. A missing attribute
  // reads as empty text.
  if (fixed) return *fixed;
  if (rendered) return *rendered;
  if (held) return *held;
  if (attr) return from_utf8(office::attr(el, attr).value_or(""));
  return from_utf8(element_text(el));
}

void Seg::set(const std::u32string& value) {
  if (dirty) dirty->insert(part);
  // A computed segment stores through its own function and stops here; going on would write the
  // shown text over the cell's own value.
  if (write) {
    write(value);
    return;
  }
  if (held) {
    *held = value;
    return;
  }
  std::string v = to_utf8(value);
  if (attr) {
    set_attr(el, attr, v);
    return;
  }
  set_element_text(el, v);
  Family f = family(el);
  // A replacement cut over runs can leave a space at the edge of one, and an office program may
  // drop it without the attribute, joining two words. The empty test comes first because front and
  // back need a character.
  if ((f == Family::W || f == Family::S) && local(el) == "t" && !value.empty() &&
      (is_space(value.front()) || is_space(value.back()))) {
    xmlNs* ns = xmlSearchNsByHref(el->doc, el, reinterpret_cast<const xmlChar*>("http://www.w3.org/XML/1998/namespace"));
    if (ns) xmlSetNsProp(el, ns, reinterpret_cast<const xmlChar*>("space"), reinterpret_cast<const xmlChar*>("preserve"));
  }
}

// Must run before apply_unit, and again once segments have changed, because finds are matched by
// these offsets. Segments of 3, 0 and 4 characters get 0-3, 3-3 and 3-7.
Unit& Unit::finalize() {
  size_t pos = 0;
  text.clear();
  for (Seg& s : segs) {
    std::u32string t = s.get();
    s.start = pos;
    s.end = pos + t.size();
    pos = s.end;
    text += t;
  }
  return *this;
}

bool Unit::rendered() const {
  return std::any_of(segs.begin(), segs.end(), [](const Seg& s) { return s.rendered.has_value(); });
}

bool worth(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(), [](char32_t c) { return is_letter(c) || is_numeric(c); });
}

bool prose_name_word(std::u32string_view value, std::string_view etype) {
  if (etype != "PERSON") return false;
  static const std::set<std::u32string> WORDS = {
      U"will", U"may", U"can", U"june", U"april", U"august", U"bill", U"mark", U"grant", U"rose", U"hope", U"faith",
      U"joy", U"dawn", U"summer", U"rich", U"frank", U"sue", U"pat", U"art", U"bob", U"jack", U"penny", U"ray",
      U"ruby", U"guy", U"gene", U"miles", U"lane", U"drew", U"chase", U"chance", U"hunter", U"amber", U"holly",
      U"ivy", U"iris", U"lily", U"violet", U"daisy", U"autumn", U"sky", U"river", U"stone", U"brook", U"rob",
      U"nick", U"wade", U"gay", U"don", U"norm", U"jean", U"carol", U"bud", U"grace", U"sandy", U"dean", U"earl",
      U"king", U"major", U"young", U"long", U"white", U"black", U"brown", U"green", U"gray", U"grey", U"rice",
      U"price", U"best", U"hall", U"wells", U"bell", U"page", U"park", U"case", U"mason", U"crystal", U"storm",
      U"winter", U"victory", U"jade", U"sunny", U"misty", U"heather", U"forest", U"glen", U"dale", U"cliff",
      U"rocky"};
  std::u32string v(trim(value));
  auto strip = [](char32_t c) { return std::u32string_view(U".,;:!?\"'()[]").find(c) != std::u32string_view::npos; };
  while (!v.empty() && strip(v.front())) v.erase(v.begin());
  while (!v.empty() && strip(v.back())) v.pop_back();
  // One upper-case letter is enough to keep the value as a name: "will," is trimmed to "will" and
  // counts as prose, while "Will" does not. The whole value must match, so "will smith" stays a
  // name too.
  if (v.empty() || std::any_of(v.begin(), v.end(), [](char32_t c) { return is_upper(c); })) return false;
  return WORDS.count(v) > 0;
}

bool context_only_word(const OfficeEngine& engine, const Rep& r, const std::vector<Rep>& bare) {
  if (r.etype != "PERSON") return false;
  for (const Rep& b : bare)
    if (b.etype == "PERSON" && b.start < r.end && r.start < b.end) return false;
  // Without the word test every run would count as a possible name, so there is no ground for
  // withdrawing the find.
  if (!engine.name_word) return false;
  NameRuns runs = name_runs(engine, r.original);
  return runs.any && !runs.name;
}

NameRuns name_runs(const OfficeEngine& engine, std::u32string_view t) {
  NameRuns out;
  for (size_t i = 0; i < t.size();) {
    if (!is_letter(t[i])) {
      ++i;
      continue;
    }
    size_t st = i;
    while (i < t.size() && is_letter(t[i])) ++i;
    // Single letters say nothing about a name: in "J. Doe" only "Doe" is tested.
    if (i - st < 2) continue;
    out.any = true;
    // Starting from true means that a missing word test, or one that throws, counts the run as a
    // possible name, so the find is kept rather than withdrawn.
    bool name = true;
    try {
      if (engine.name_word) name = engine.name_word(t.substr(st, i - st));
    } catch (const std::exception&) {
    }
    if (name) {
      out.name = true;
      return out;
    }
  }
  return out;
}

std::u32string splice(std::u32string_view text, const std::vector<Rep>& reps) {
  std::vector<Rep> sorted = reps;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
  std::u32string out;
  size_t pos = 0;
  for (const Rep& r : sorted) {
    // Of two overlapping finds the one that starts first wins: with 1-3 and 2-4 the second is
    // skipped, as the position is already 3. A find that runs past the text is skipped whole.
    if (r.start < pos || r.end > text.size()) continue;
    out += text.substr(pos, r.start - pos);
    out += r.replacement;
    pos = r.end;
  }
  out += text.substr(pos);
  return out;
}

// The lengths must add up to the replaced text. The pieces joined give the whole replacement
// again. When both texts have the same number of words, cuts follow the matching words; otherwise
// they follow the overall length.
std::vector<std::u32string> split_rep(std::u32string_view orig, const std::vector<size_t>& piece_lens,
                                      std::u32string_view rep) {
  if (piece_lens.size() <= 1) return {std::u32string(rep)};
  std::vector<Word> ow = words(orig), rw = words(rep);
  std::vector<size_t> cuts;
  size_t b = 0;
  for (size_t k = 0; k + 1 < piece_lens.size(); ++k) {
    b += piece_lens[k];
    size_t cut;
    if (ow.size() == rw.size() && !ow.empty()) {
      auto inside = std::find_if(ow.begin(), ow.end(), [&](const Word& w) { return w.start < b && b < w.end; });
      if (inside != ow.end()) {
        const Word& w = *inside;
        const Word& r = rw[static_cast<size_t>(inside - ow.begin())];
        size_t rl = r.end - r.start;
        // The border falls inside a word, so its matching word is cut in proportion: "Anna" split
        // 1 and 3 against "Robert" gives 1 * 6 / 4 = 1.5, rounded to 2, so "Ro" and "bert".
        cut = r.start + round_half_even((b - w.start) * rl, w.end - w.start);
        // Leaves at least one character on each side of the cut. A one-letter word has no such
        // place, and clamp would get a lower bound above its upper one.
        if (rl >= 2) cut = std::clamp(cut, r.start + 1, r.end - 1);
      } else {
        // The border lies between words, so the gap stays on the side it had. For "Anna Lee" and
        // "Maria Cole", a border at 4 cuts at 5, giving "Maria" and " Cole"; a border at 5 cuts at
        // 6, giving "Maria " and "Cole".
        size_t j = static_cast<size_t>(std::count_if(ow.begin(), ow.end(), [&](const Word& w) { return w.end <= b; }));
        if (j == 0) cut = rw[0].start;
        else if (!is_space(orig[b - 1])) cut = rw[j - 1].end;
        else if (b < orig.size() && !is_space(orig[b]) && j < rw.size()) cut = rw[j].start;
        else cut = rw[j - 1].end;
      }
    } else {
      // The words cannot be paired, so the cut is in proportion to length. The lower bound of 1
      // prevents a division by zero when the replaced text is empty.
      cut = round_half_even(b * rep.size(), std::max<size_t>(1, orig.size()));
    }
    cuts.push_back(cut);
  }
  std::vector<std::u32string> out;
  size_t prev = 0;
  for (size_t c : cuts) {
    // Cuts may not run backwards or past the end, so no character is lost or doubled; a piece may
    // come out empty.
    c = std::min(std::max(c, prev), rep.size());
    out.emplace_back(rep.substr(prev, c - prev));
    prev = c;
  }
  out.emplace_back(rep.substr(prev));
  return out;
}

bool apply_unit(Unit& unit, const std::vector<Rep>& reps, std::map<std::string, long long>& stats) {
  if (reps.empty()) return false;
  struct Edit {
    size_t from, to;
    std::u32string text;
  };
  // All edits are gathered against the unit's text as it stood before any write. That text and the
  // segment offsets are not updated here, so finalize must run before another plan is applied.
  std::map<size_t, std::vector<Edit>> edits;
  bool any = false;
  for (const Rep& rep : reps) {
    std::vector<std::pair<size_t, std::pair<size_t, size_t>>> pieces;  // seg index, overlap
    for (size_t i = 0; i < unit.segs.size(); ++i) {
      const Seg& s = unit.segs[i];
      if (!s.writable() || !(s.start < rep.end && s.end > rep.start)) continue;
      pieces.push_back({i, {std::max(s.start, rep.start), std::min(s.end, rep.end)}});
    }
    // A find that lies only on fixed separators has nowhere to be written and is not counted.
    if (pieces.empty()) continue;
    std::u32string old;
    std::vector<size_t> lens;
    for (const auto& [i, ov] : pieces) {
      // Separator text is left out here, so the lengths add up to this string as split_rep
      // requires.
      old += unit.text.substr(ov.first, ov.second - ov.first);
      lens.push_back(ov.second - ov.first);
    }
    std::vector<std::u32string> cut = split_rep(old, lens, rep.replacement);
    for (size_t k = 0; k < pieces.size(); ++k) {
      const auto& [i, ov] = pieces[k];
      // Turns unit offsets into segment offsets: a find at 4-9 over segments 0-6 and 6-12 becomes
      // 4-6 in the first and 0-3 in the second.
      size_t base = unit.segs[i].start;
      edits[i].push_back({ov.first - base, ov.second - base, cut[k]});
    }
    ++stats[rep.etype];
    any = true;
  }
  for (auto& [i, list] : edits) {
    Seg& s = unit.segs[i];
    std::u32string cur = unit.text.substr(s.start, s.end - s.start);
    // Edits go in from the back, because a replacement of another length would shift the offsets
    // of those after it.
    std::stable_sort(list.begin(), list.end(), [](const Edit& a, const Edit& b) { return a.from > b.from; });
    for (const Edit& e : list) cur.replace(e.from, e.to - e.from, e.text);
    s.set(cur);
  }
  return any;
}

std::vector<std::vector<Rep>> plan_batched(const OfficeEngine& engine, const std::vector<std::u32string>& texts) {
  constexpr size_t CHARS = 1500;
  const std::u32string SEP = U"\n\n";
  std::vector<std::vector<Rep>> plans(texts.size());
  // The batches are gathered first, so that they can be planned at once on
  // the run's idle file threads; a text's plan depends on its text alone.
  std::vector<std::vector<size_t>> batches;
  std::vector<size_t> alone;
  size_t running = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto& t = texts[i];
    // Line feeds part the members of a batch, so a text with its own would blur the borders.
    if (t.find(U'\n') != std::u32string::npos || t.size() > 400) {
      alone.push_back(i);
      continue;
    }
    // The 2 is the separator's length. Three texts of 400 bring the count to 1206; a fourth would
    // make 1608, so it opens a new batch.
    if (batches.empty() || running + t.size() + 2 > CHARS) {
      batches.emplace_back();
      running = 0;
    }
    batches.back().push_back(i);
    running += t.size() + 2;
  }
  // These offsets must match the way the batch is joined below: members of 3 and 5 characters
  // start at 0 and 5.
  auto starts_of = [&](const std::vector<size_t>& batch) {
    std::vector<size_t> starts;
    size_t at = 0;
    for (size_t i : batch) {
      starts.push_back(at);
      at += texts[i].size() + SEP.size();
    }
    return starts;
  };
  std::vector<std::vector<Rep>> finds(batches.size());
  plan_in_tasks(batches.size(), [&](size_t b) {
    std::u32string joined;
    for (size_t i : batches[b]) {
      if (!joined.empty()) joined += SEP;
      joined += texts[i];
    }
    finds[b] = to_reps(engine.plan(joined));
  });
  // Each find goes to the member it starts in; one that runs past its member
  // sends that member and the one it ends in to be planned alone.
  for (size_t b = 0; b < batches.size(); ++b) {
    const std::vector<size_t>& batch = batches[b];
    std::vector<size_t> starts = starts_of(batch);
    std::vector<bool> failed(batch.size(), false);
    std::vector<std::vector<Rep>> got(batch.size());
    for (Rep& f : finds[b]) {
      // The last start not after the find is its member: with starts 0, 5 and 12, a find at 7
      // belongs to member 1. The first start is 0, so the subtraction cannot go below zero.
      size_t m = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), f.start) - starts.begin()) - 1;
      size_t st = starts[m], len = texts[batch[m]].size();
      if (f.end <= st + len) {
        f.start -= st;
        f.end -= st;
        got[m].push_back(std::move(f));
      } else {
        failed[m] = true;
        // The end is exclusive, so the find's last character, one before it, tells the member it
        // ends in.
        size_t last = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), f.end - 1) - starts.begin()) - 1;
        failed[last] = true;
      }
    }
    std::vector<Rep>().swap(finds[b]);
    // A failed member's other finds are dropped as well, since planning it alone gives its full
    // reading.
    for (size_t k = 0; k < batch.size(); ++k) {
      if (failed[k]) alone.push_back(batch[k]);
      else plans[batch[k]] = std::move(got[k]);
    }
  }
  std::sort(alone.begin(), alone.end());
  plan_in_tasks(alone.size(), [&](size_t k) { plans[alone[k]] = to_reps(engine.plan(texts[alone[k]])); });
  return plans;
}

// Scaling the prefix's hash before the xor keeps (a, b) and (b, a) from colliding by symmetry.
// Stored keys hash through the same views, as lookup by view needs.
size_t Planner::KeyHash::operator()(const KeyView& k) const {
  std::hash<std::u32string_view> h;
  return h(k.first) * 0x9E3779B97F4A7C15ull ^ h(k.second);
}

void Planner::want(const std::u32string& text, const std::u32string& prefix, std::optional<ColumnId> col) {
  if (!worth(text)) return;
  auto add = [&](std::u32string_view p) {
    KeyView k(p, text);
    if (cache_.count(k) || pending_set_.count(k)) return;
    pending_set_.emplace(p, text);
    pending_.emplace_back(p, text);
  };
  add(prefix);
  // The column is noted only while the key waits to be planned; a key already read has no use for
  // it.
  if (col && pending_set_.count(KeyView(prefix, text)) && !col_of_.count(KeyView(prefix, text)))
    col_of_.emplace(Key(prefix, text), *col);
  // A story text needs its bare reading too, because run merges the two.
  if (!prefix.empty() && prefix[0] == STORY) {
    story_.emplace(prefix, text);
    add(U"");
  }
}

void Planner::run_pending() {
  // A crossing find can queue a bare key during a round, and the next pass plans it. A bare key
  // has no prefix to cross, so the loop comes to an end.
  while (!pending_.empty()) {
    std::vector<Key> keys = take_pending();
    if (keys.size() >= SHAPE_GROUP_MIN) decide_by_shape(keys);
    // Columns last for one round, even one too small for shape reading, so a key asked for again
    // can bring a new one.
    for (const Key& k : keys) col_of_.erase(k);
    std::vector<std::u32string> texts;
    std::vector<size_t> lens;
    texts.reserve(keys.size());
    lens.reserve(keys.size());
    for (const Key& k : keys) {
      // The engine never sees the leading STORY marks, so the prefix length used below must leave
      // them out as well.
      size_t s = 0;
      while (s < k.first.size() && k.first[s] == STORY) ++s;
      std::u32string& t = texts.emplace_back();
      t.reserve(k.first.size() - s + k.second.size());
      t.append(k.first, s).append(k.second);
      lens.push_back(k.first.size() - s);
    }
    // A smaller round asks the engine once per text, in order, on this thread.
    auto plans = texts.size() >= 1500 ? plan_batched(engine_, texts) : plan_many(engine_, texts);
    for (size_t i = 0; i < keys.size(); ++i) {
      const Key& key = keys[i];
      size_t n = lens[i];
      bool crossing = false;
      std::vector<Rep> reps;
      // Each reading is let go once it is in the cache, so that a large
      // package never holds its finds twice.
      std::vector<Rep> finds = std::move(plans[i]);
      for (Rep& f : finds) {
        // With a prefix length of 6, a find at 0-6 only marks a prefix hit, one at 4-8 crosses the
        // border, and one at 8-12 becomes 2-6 of the text.
        if (f.end <= n) {
          prefix_hit_.insert(key);
          if (f.etype == "PERSON" && story_.count(key)) context_persons_[key].emplace_back(f.start, f.end);
          continue;
        }
        if (f.start < n) {
          crossing = true;
          break;
        }
        if (prose_name_word(f.original, f.etype)) continue;
        f.start -= n;
        f.end -= n;
        reps.push_back(std::move(f));
      }
      // A crossing find cannot be shared out between prefix and text, so the whole reading is
      // given up. The empty optional makes reps fall back to the bare reading, which is queued
      // here if needed.
      if (crossing && !key.first.empty()) {
        cache_.insert_or_assign(key, std::nullopt);
        KeyView bare(U"", key.second);
        if (!cache_.count(bare) && pending_set_.emplace(bare.first, bare.second).second)
          pending_.emplace_back(bare.first, bare.second);
        continue;
      }
      refine(key, texts[i], reps);
      std::u32string().swap(texts[i]);
      std::stable_sort(reps.begin(), reps.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
      // The key used above refers to the element moved here, so nothing may read it after this
      // line.
      cache_.insert_or_assign(std::move(keys[i]), std::move(reps));
    }
  }
}

void Planner::decide_by_shape(std::vector<Key>& keys) {
  auto shape_key = [](const Key& k, std::optional<ColumnId> col) {
    size_t marks = 0;
    while (marks < k.first.size() && k.first[marks] == STORY) ++marks;
    return ShapeKey{std::u32string_view(k.first).substr(marks), k.second, col, marks};
  };
  // Samples are read as every text is: a lower-case prose word is no name.
  // A big sheet has hundreds of groups of samples, read one group after
  // another on the file's thread: each group's are read on the run's idle
  // file threads, each text alone as before.
  PlanTexts plan = [this](const std::vector<std::u32string>& texts) {
    std::vector<std::vector<Rep>> plans(texts.size());
    plan_in_tasks(texts.size(), [&](size_t k) { plans[k] = to_reps(engine_.plan(texts[k])); });
    for (std::vector<Rep>& p : plans)
      std::erase_if(p, [](const Rep& r) { return prose_name_word(r.original, r.etype); });
    return plans;
  };
  std::vector<ShapeKey> shaped;
  shaped.reserve(keys.size());
  for (const Key& k : keys) {
    auto c = col_of_.find(KeyView(k.first, k.second));
    if (c == col_of_.end()) {
      shaped.push_back(shape_key(k, std::nullopt));
      continue;
    }
    shaped.push_back(shape_key(k, c->second));
    col_of_.erase(c);
  }
  // The views into the keys stay valid until the keys move, after settling.
  std::vector<std::optional<std::vector<Rep>>> settled = settle_by_shape(engine_, shaped, plan);
  // Settled keys go straight to the cache, past refine and the prefix hits; the rest keep their
  // order for the normal round.
  std::vector<Key> left;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (settled[i]) cache_.insert_or_assign(std::move(keys[i]), std::move(*settled[i]));
    else left.push_back(std::move(keys[i]));
  }
  keys = std::move(left);
}

void Planner::refine(const Key& key, std::u32string_view full, std::vector<Rep>& reps) {
  // A company's street on one line, judged over the whole reading.
  size_t n = full.size() - key.second.size();
  // The street rule reads offsets in the whole text, so it gets copies moved past the prefix,
  // while the finds themselves stay in the text's own offsets.
  std::vector<Rep> shifted = reps;
  for (Rep& r : shifted) {
    r.start += n;
    r.end += n;
  }
  std::vector<Rep> left;
  for (size_t k = 0; k < reps.size(); ++k) {
    // The range is remembered so that merge_story does not bring the same place back from the bare
    // reading.
    if (company_street_inline(full, shifted[k], shifted)) kept_[key].emplace_back(reps[k].start, reps[k].end);
    else left.push_back(reps[k]);
  }
  reps = std::move(left);
  auto [add, drop] = personal_street_lines(engine_, key.second, reps);
  // Drops count only together with additions: with nothing to add, the finds stay as they are.
  if (add.empty()) return;
  std::erase_if(reps, [&](const Rep& r) { return std::find(drop.begin(), drop.end(), r) != drop.end(); });
  reps.insert(reps.end(), add.begin(), add.end());
}

void Planner::merge_story(const Key& key, std::vector<Rep>& story) {
  const std::u32string& text = key.second;
  std::vector<Rep> bare;
  auto b = cache_.find(KeyView(U"", text));
  if (b != cache_.end() && b->second) bare = *b->second;
  auto k = kept_.find(key);
  auto in_kept = [&](const Rep& f) {
    return k != kept_.end() && std::any_of(k->second.begin(), k->second.end(), [&](const auto& range) {
             return range.first < f.end && f.start < range.second;
           });
  };
  // Bare finds join where the context reading found nothing, unless they
  // read a company's place or a phone the context reading judged the firm's
  // own, under its letterhead; every rule sees both readings as planned.
  std::vector<Rep> extra;
  for (const Rep& f : bare) {
    if (place_type(f.etype) || in_kept(f)) continue;
    // Ranges are half-open, so finds that merely touch, such as 0-4 and 4-9, do not overlap and
    // both stay.
    bool overlaps = std::any_of(story.begin(), story.end(), [&](const Rep& s) { return s.start < f.end && f.start < s.end; });
    if (!overlaps && !company_place_person(text, f, story, bare) && !letterhead_phone(key, f, story)) extra.push_back(f);
  }
  std::vector<Rep> merged;
  for (const Rep& f : story)
    if (!company_street_person(text, f, story) && !company_city_person(text, f, story) &&
        !context_only_word(engine_, f, bare))
      merged.push_back(f);
  merged.insert(merged.end(), extra.begin(), extra.end());
  std::stable_sort(merged.begin(), merged.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
  story = std::move(merged);
}

bool Planner::letterhead_phone(const Key& key, const Rep& f, const std::vector<Rep>& story) const {
  if (f.etype != "PHONE") return false;
  size_t marks = 0;
  while (marks < key.first.size() && key.first[marks] == STORY) ++marks;
  std::u32string_view lines = std::u32string_view(key.first).substr(marks);
  const size_t n = lines.size();
  std::u32string full;
  full.reserve(n + key.second.size());
  full.append(lines).append(key.second);
  // Context persons are already in whole-text offsets, while the story's own finds and the phone
  // must first be moved by the prefix length.
  std::vector<std::pair<size_t, size_t>> persons;
  if (auto c = context_persons_.find(KeyView(key.first, key.second)); c != context_persons_.end()) persons = c->second;
  for (const Rep& s : story)
    if (s.etype == "PERSON") persons.emplace_back(s.start + n, s.end + n);
  Rep shifted = f;
  shifted.start += n;
  shifted.end += n;
  return firm_letterhead_phone(full, shifted, persons);
}

void Planner::run() {
  run_pending();
  // Merging waits until everything is planned, since a story key needs its bare partner. Only
  // story entries are rewritten, so a bare reading shared by several paragraphs stays as planned.
  for (const Key& key : story_) {
    auto it = cache_.find(key);
    if (it != cache_.end() && it->second) merge_story(key, *it->second);
  }
  story_.clear();
  context_persons_.clear();
}

// The pointer leads into the cache: it ends when the key is forgotten, and a later store or merge
// changes what it shows.
const std::optional<std::vector<Rep>>* Planner::entry(const Key& key) const {
  auto it = cache_.find(key);
  return it == cache_.end() ? nullptr : &it->second;
}

void Planner::store(const Key& key, std::vector<Rep> reps) {
  // Otherwise the next run would plan the key and overwrite the stored reading.
  withdraw(key);
  cache_[key] = std::move(reps);
}

// The kept ranges must go too, because refine appends to them and a new reading would add to the
// old ones.
void Planner::forget(const Key& key) {
  cache_.erase(key);
  prefix_hit_.erase(key);
  kept_.erase(key);
}

// A withdrawn key leaves the pending set only; the list drops it when it is
// next read, so withdrawing many keys costs no more than planning them.
void Planner::withdraw(const Key& key) { pending_set_.erase(key); }

std::vector<Planner::Key> Planner::take_pending() {
  std::vector<Key> keys;
  keys.swap(pending_);
  // The erase succeeds once per key, so a withdrawn key falls out, and one withdrawn and asked for
  // again, thus listed twice, stays once.
  std::erase_if(keys, [&](const Key& k) { return !pending_set_.erase(k); });
  pending_set_.clear();
  return keys;
}

void Planner::run_first(const std::vector<Key>& keys) {
  KeySet chosen;
  for (const Key& k : keys) {
    if (!pending_set_.count(k)) continue;
    chosen.insert(k);
    if (story_.count(k) && pending_set_.count({U"", k.second})) chosen.insert({U"", k.second});
  }
  std::vector<Key> now, aside;
  for (Key& k : take_pending()) (chosen.count(k) ? now : aside).push_back(std::move(k));
  pending_ = std::move(now);
  pending_set_ = chosen;
  // run clears the story set at its end, so the keys not chosen are held here and put back
  // afterwards.
  std::set<Key> story_aside;
  for (auto it = story_.begin(); it != story_.end();) {
    if (chosen.count(*it)) {
      ++it;
    } else {
      story_aside.insert(*it);
      it = story_.erase(it);
    }
  }
  run();
  story_.insert(story_aside.begin(), story_aside.end());
  // A bare key set aside may have been planned meanwhile because of a crossing find; it is then in
  // the cache and is not queued again.
  for (Key& k : aside)
    if (!cache_.count(k) && pending_set_.insert(k).second) pending_.push_back(std::move(k));
}

bool Planner::hit(const std::u32string& text, const std::u32string& prefix) const {
  return prefix_hit_.count(KeyView(prefix, text)) > 0;
}

std::vector<Rep> Planner::reps(const std::u32string& text, const std::u32string& prefix) const {
  if (!worth(text)) return {};
  auto it = cache_.find(KeyView(prefix, text));
  if (it == cache_.end()) return {};
  // The context reading gave way, so the bare one answers. A key not yet planned gives an empty
  // list, just like a text without finds, so run must come first.
  if (!it->second) {
    auto b = cache_.find(KeyView(U"", text));
    return b == cache_.end() || !b->second ? std::vector<Rep>{} : *b->second;
  }
  return *it->second;
}

}  // namespace tw::office
