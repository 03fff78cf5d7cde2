// The run-wide engine: composed-form views, the plan memo and the memory of
// replaced values. Its lock guards that shared state only: detection and
// stand-in making run outside it, so file threads detect in parallel.
#include "run/shared_engine.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "core/text.h"
#include "core/text_set.h"
#include "run/label_fields.h"
#include "run/org_checks.h"
#include "run/org_learners.h"
#include "run/standin_styles.h"
#include "run/text_views.h"
#include "detect/word_tests.h"

namespace tw {
namespace {

bool all_lower(std::u32string_view s) { return to_lower(s) == s; }

bool is_apos(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Two or more letters, then up to three more letter runs each after one blank,
// dot, hyphen or apostrophe.
bool name_shaped(std::u32string_view v) {
  size_t i = 0, runs = 0;
  while (i < v.size()) {
    size_t j = i;
    while (j < v.size() && is_letter(v[j])) ++j;
    if (j == i || (runs == 0 && j - i < 2)) return false;
    ++runs;
    if (j == v.size()) return runs <= 4;
    char32_t sep = v[j];
    if (!(sep == U' ' || sep == U'.' || sep == U'-' || is_apos(sep))) return false;
    i = j + 1;
    if (i == v.size()) return false;
  }
  return false;
}

std::u32string title_runs(std::u32string_view v) {
  std::u32string out;
  bool start = true;
  for (char32_t c : v) {
    if (is_letter(c)) {
      out += start ? to_upper(std::u32string(1, c)) : std::u32string(1, c);
      start = false;
    } else {
      out.push_back(c);
      start = true;
    }
  }
  return out;
}

// Two to four runs of at least two letters joined by single dots.
bool dotted_name(std::u32string_view v) {
  size_t parts = 0, i = 0;
  while (true) {
    size_t j = i;
    while (j < v.size() && is_letter(v[j])) ++j;
    if (j - i < 2) return false;
    ++parts;
    if (j == v.size()) break;
    if (v[j] != U'.') return false;
    i = j + 1;
  }
  return parts >= 2 && parts <= 4;
}

}  // namespace

namespace {

uint64_t bytes_hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

}  // namespace

std::string_view SeenMap::packed(size_t at) const {
  size_t from = at == 0 ? 0 : ends_[at - 1];
  return std::string_view(bytes_).substr(from, ends_[at] - from);
}

SeenMap::Item SeenMap::item(size_t at) const {
  Item out;
  unpack_code_points(packed(at), out.first);
  out.second = values_[types_[at]];
  return out;
}

std::optional<size_t> SeenMap::position(std::string_view bytes) const {
  if (slots_.empty()) return std::nullopt;
  // A removed entry keeps its slot, so the search goes on past it.
  for (size_t s = bytes_hash(bytes) & (slots_.size() - 1); slots_[s]; s = (s + 1) & (slots_.size() - 1)) {
    size_t at = slots_[s] - 1;
    if (types_[at] != GONE && packed(at) == bytes) return at;
  }
  return std::nullopt;
}

void SeenMap::grow() {
  // Only live entries are placed again: the slots of removed ones are freed.
  size_t size = 16;
  while (size < (live_ + 1) * 3) size *= 2;
  std::vector<uint32_t> slots(size, 0);
  used_ = 0;
  for (size_t at = 0; at < types_.size(); ++at) {
    if (types_[at] == GONE) continue;
    size_t s = bytes_hash(packed(at)) & (slots.size() - 1);
    while (slots[s]) s = (s + 1) & (slots.size() - 1);
    slots[s] = static_cast<uint32_t>(at + 1);
    ++used_;
  }
  slots_.swap(slots);
}

bool SeenMap::add(const std::u32string& key, const std::string& value) {
  std::string bytes;
  pack_code_points(key, bytes);
  if (position(bytes)) return false;
  if ((used_ + 1) * 2 > slots_.size()) grow();
  auto type = std::find(values_.begin(), values_.end(), value);
  if (type == values_.end()) {
    if (values_.size() >= GONE) throw std::length_error("too many kinds of values");
    values_.push_back(value);
    type = values_.end() - 1;
  }
  bytes_ += bytes;
  ends_.push_back(bytes_.size());
  types_.push_back(static_cast<uint16_t>(type - values_.begin()));
  size_t s = bytes_hash(bytes) & (slots_.size() - 1);
  while (slots_[s]) s = (s + 1) & (slots_.size() - 1);
  slots_[s] = static_cast<uint32_t>(types_.size());
  ++used_;
  ++live_;
  return true;
}

bool SeenMap::erase(const std::u32string& key) {
  std::string bytes;
  pack_code_points(key, bytes);
  std::optional<size_t> at = position(bytes);
  if (!at) return false;
  types_[*at] = GONE;
  --live_;
  return true;
}

const std::string* SeenMap::find(const std::u32string& key) const {
  std::string bytes;
  pack_code_points(key, bytes);
  std::optional<size_t> at = position(bytes);
  return at ? &values_[types_[*at]] : nullptr;
}

SharedEngine::SharedEngine(Engine& engine) : engine_(engine) {
  if (auto* maker = engine_.stand_ins())
    maker->set_listener([this](const std::u32string&, const std::u32string& standin, const std::string& etype) {
      on_standin(etype, standin);
    });
}

SharedEngine::~SharedEngine() {
  if (auto* maker = engine_.stand_ins()) maker->set_listener({});
}

bool SharedEngine::realistic() {
  return !engine_.options() || engine_.options()->style() == "realistic";
}

std::vector<Replacement> SharedEngine::settled_plan(std::u32string_view text) {
  std::vector<Replacement> planned;
  auto view = NfcView::of(text);
  if (!view) {
    planned = engine_.plan(text);
  } else {
    for (const auto& r : engine_.plan(view->text)) {
      auto [a, b] = view->span(r.start(), r.end());
      std::u32string piece = view->orig.substr(a, b - a);
      planned.emplace_back(a, b, piece, view->fit(piece, r.replacement()), r.etype());
    }
  }
  // A user-name guess made of document words is a reference, not a login.
  std::erase_if(planned, [&](const Replacement& r) { return document_word_handle(text, r); });
  auto made = [&](size_t a, size_t b, std::string_view etype) {
    std::u32string piece(text.substr(a, b - a));
    std::u32string stand_in = fresh_standin(piece, etype);
    return Replacement(a, b, std::move(piece), std::move(stand_in), std::string(etype));
  };
  return settle(
      text, std::move(planned), [&](const Replacement& r, size_t a, size_t b) { return made(a, b, r.etype()); },
      [&](size_t a, size_t b) { return std::optional<Replacement>(made(a, b, PERSON)); },
      [&](size_t a, size_t b) { return std::optional<Replacement>(made(a, b, ID_NUMBER)); },
      [&](const Replacement& x, const Replacement& y) { return made(x.start(), y.end(), PERSON); });
}

std::vector<Span> SharedEngine::plain_spans(std::u32string_view text) const {
  auto view = NfcView::of(text);
  if (!view) return engine_.spans(text);
  std::vector<Span> out;
  for (const auto& s : engine_.spans(view->text)) {
    auto [a, b] = view->span(s.start(), s.end());
    out.emplace_back(a, b, s.etype(), s.score());
  }
  return out;
}

template <class Item, class Narrow, class Person, class Ident, class Merge>
std::vector<Item> SharedEngine::settle(std::u32string_view text, std::vector<Item> items, Narrow narrow,
                                       Person person, Ident ident, Merge merge) const {
  auto optional_narrow = [&](const Item& it, size_t a, size_t b) { return std::optional<Item>(narrow(it, a, b)); };
  // A name right before a field label is read again with the label on a line of its own.
  items = label_split(text, std::move(items), [this](std::u32string_view view) { return plain_spans(view); }, person);
  items = register_names(text, std::move(items), person);
  items = drop_org_persons(text, std::move(items), vocabulary_.org_words, vocabulary_.brand_words, optional_narrow);
  // Words naming a kind of document are no part of a person's or a town's name.
  items = drop_doc_types(text, items, narrow);
  items = drop_in_org_phrases(text, items, org_phrase_rx_.get());
  return labelled_fields(text, std::move(items), optional_narrow, merge, ident);
}

void SharedEngine::set_vocabulary(OrgVocabulary vocabulary) {
  vocabulary_ = std::move(vocabulary);
  org_phrase_rx_ = tw::org_phrase_rx(vocabulary_.org_phrases);
  name_phrase_rx_ = vocabulary_.name_phrases ? tw::org_phrase_rx(*vocabulary_.name_phrases) : nullptr;
  firm_pair_rx_ = tw::org_phrase_rx(vocabulary_.firm_pairs);
}

std::u32string SharedEngine::fresh_standin(std::u32string_view value, std::string_view etype) {
  return nfc_replace([this](std::u32string_view v, std::string_view t) { return engine_.stand_in(v, t); }, value,
                     etype);
}

std::optional<std::vector<Replacement>> SharedEngine::memo_find(std::u32string_view text, const Digest& key) const {
  auto hit = memo_.find(key);
  if (hit == memo_.end()) return std::nullopt;
  std::vector<Replacement> reps;
  reps.reserve(hit->second.size());
  for (const MemoItem& m : hit->second)
    reps.emplace_back(m.start, m.end, std::u32string(text.substr(m.start, m.end - m.start)),
                      memo_stand_ins_.at(m.stand_in), memo_etypes_.at(m.etype));
  return reps;
}

bool SharedEngine::memo_keeps(std::u32string_view text, const std::vector<Replacement>& reps) {
  // Only a plan whose originals are the text's own pieces is kept.
  return std::all_of(reps.begin(), reps.end(), [&](const Replacement& r) {
    return r.end() <= text.size() && r.start() <= r.end() && text.substr(r.start(), r.end() - r.start()) == r.original();
  });
}

void SharedEngine::memo_store(std::u32string_view text, const Digest& key, const std::vector<Replacement>& reps) {
  // Another thread may have planned the same text meanwhile: its plan is the same.
  if (memo_.count(key)) return;
  if (memo_chars_ + text.size() > PLAN_MEMO_CHARS) {
    memo_.clear();
    memo_stand_ins_.clear();
    memo_etypes_.clear();
    memo_chars_ = 0;
  }
  std::vector<MemoItem> items;
  items.reserve(reps.size());
  for (const Replacement& r : reps)
    items.push_back({r.start(), r.end(), memo_stand_ins_.id(r.replacement()), memo_etypes_.id(r.etype())});
  memo_.emplace(key, std::move(items));
  memo_chars_ += text.size();
}

std::vector<Replacement> SharedEngine::plan(std::u32string_view text) {
  Digest key = digest({text});
  std::optional<std::vector<Replacement>> hit;
  {
    std::lock_guard guard(lock_);
    hit = memo_find(text, key);
  }
  // A text's settled plan depends on the text alone, so two threads that plan
  // the same text at once both get the plan one thread would.
  std::vector<Replacement> reps = hit ? std::move(*hit) : settled_plan(text);
  // A text met again makes no stand-ins, yet its file holds them all.
  if (hit && tally_standins)
    for (const auto& r : reps)
      if (r.replacement() != r.original()) on_standin(r.etype(), r.replacement());
  // The memo keeps the plan of the text alone: registry names depend on the
  // file that is read and are added anew on every call.
  std::vector<Replacement> memo_plan;
  if (!hit && text.size() >= 16 && registry_) memo_plan = reps;
  add_registry_items(text, reps, [&](size_t a, size_t b) {
    std::u32string piece(text.substr(a, b - a));
    std::u32string stand_in = fresh_standin(piece, PERSON);
    return Replacement(a, b, std::move(piece), std::move(stand_in), std::string(PERSON));
  });
  // Everything but the shared maps' own updates is done before the lock:
  // every file thread passes here for every text it reads.
  std::vector<Noted> noted;
  noted.reserve(reps.size());
  for (const auto& r : reps)
    if (!is_blank(r.original())) noted.push_back(note(nfc(r.original()), r.etype()));
  note_open(text, reps);
  const std::vector<Replacement>& to_memo = registry_ ? memo_plan : reps;
  bool store = !hit && text.size() >= 16 && memo_keeps(text, to_memo);
  std::lock_guard guard(lock_);
  if (store) memo_store(text, key, to_memo);
  for (const Noted& n : noted) record(n);
  return reps;
}

std::vector<Span> SharedEngine::spans(std::u32string_view text) {
  std::vector<Span> out = settle(
      text, plain_spans(text), [](const Span& s, size_t a, size_t b) { return Span(a, b, s.etype(), s.score()); },
      [](size_t a, size_t b) { return std::optional<Span>(Span(a, b, std::string(PERSON), 0.6)); },
      [](size_t a, size_t b) { return std::optional<Span>(Span(a, b, std::string(ID_NUMBER), 0.9)); },
      [](const Span& x, const Span& y) { return Span(x.start(), y.end(), std::string(PERSON), std::max(x.score(), y.score())); });
  add_registry_items(text, out, [](size_t a, size_t b) { return Span(a, b, std::string(PERSON), 0.6); });
  note_open(text, out);
  return out;
}

std::u32string SharedEngine::redact(std::u32string_view text) { return splice(text, plan(text)); }

std::u32string SharedEngine::pseudo_replace(std::u32string_view value, std::string_view etype) {
  return fresh_standin(value, etype);
}

std::u32string SharedEngine::replace_cased(std::u32string_view value, std::string_view etype) {
  auto make = [this](std::u32string_view v, std::string_view t) { return engine_.stand_in(v, t); };
  if (etype == PERSON && dotted_name(value)) {
    std::u32string spaced(value);
    std::replace(spaced.begin(), spaced.end(), U'.', U' ');
    std::u32string fake = nfc_replace(make, spaced, etype);
    size_t words = 1 + std::count(value.begin(), value.end(), U'.');
    size_t fake_words = fake.empty() ? 0 : 1 + std::count(fake.begin(), fake.end(), U' ');
    if (!fake.empty() && fake_words == words) {
      std::replace(fake.begin(), fake.end(), U' ', U'.');
      return fake;
    }
    if (!realistic()) return fake;  // a label or black bars have no dots to keep
  }
  return nfc_replace(make, value, etype);
}

std::u32string SharedEngine::replace_value(std::u32string_view value, std::string_view etype) {
  if (etype == PERSON && all_lower(value) && name_shaped(value)) {
    std::u32string folded = casefold(value);
    std::u32string form;
    {
      std::lock_guard guard(lock_);
      auto it = person_case_.find(folded);
      if (it != person_case_.end()) form = it->second;
    }
    if (form.empty()) form = title_runs(value);
    std::u32string fake = replace_cased(form, etype);
    // A realistic stand-in follows the value's case; a label or bars stay as made.
    return fake.empty() || !realistic() ? fake : to_lower(fake);
  }
  if (etype == PERSON && !all_lower(value)) {
    std::u32string folded = casefold(value);
    std::lock_guard guard(lock_);
    person_case_.emplace(std::move(folded), std::u32string(value));
  }
  return replace_cased(value, etype);
}

SharedEngine::Noted SharedEngine::note(std::u32string value, const std::string& etype) {
  Noted n{std::move(value), etype, {}};
  if (etype == PERSON && !all_lower(n.value)) n.folded = casefold(n.value);
  return n;
}

void SharedEngine::record(const Noted& n) {
  seen.add(n.value, n.etype);
  if (n.etype != PERSON) return;
  if (!n.folded.empty()) person_case_.emplace(n.folded, n.value);
  const std::string& rel = live_file();
  if (!rel.empty()) file_persons_[rel].insert(n.value);
}

void SharedEngine::remember(const std::u32string& value, const std::string& etype) {
  Noted n = note(value, etype);
  std::lock_guard guard(lock_);
  record(n);
}

std::vector<std::u32string> SharedEngine::file_name_persons() {
  std::vector<std::u32string> out;
  for (const auto& [value, etype] : name_values.items())
    if (etype == PERSON) out.push_back(value);
  return out;
}

std::vector<std::u32string> SharedEngine::run_person_names() {
  std::lock_guard guard(lock_);
  std::vector<std::u32string> out;
  for (const auto& [value, etype] : seen.items())
    if (etype == PERSON && value.find(U' ') != std::u32string::npos) out.push_back(value);
  for (const auto& [value, etype] : name_values.items())
    if (etype == PERSON) out.push_back(value);
  return out;
}

void SharedEngine::remember_person(const std::u32string& name) {
  Noted n = note(name, std::string(PERSON));
  std::lock_guard guard(lock_);
  if (!seen.find(name)) record(n);
}

std::vector<std::pair<std::u32string, std::string>> SharedEngine::values_seen() {
  std::lock_guard guard(lock_);
  auto all = seen.items();
  return {all.begin(), all.end()};
}

void SharedEngine::forget(const std::u32string& value) {
  std::lock_guard guard(lock_);
  seen.erase(value);
  auto file = file_persons_.find(live_file());
  if (file != file_persons_.end()) file->second.erase(value);
}

std::set<std::u32string> SharedEngine::file_persons() {
  std::lock_guard guard(lock_);
  auto it = file_persons_.find(live_file());
  return it == file_persons_.end() || live_file().empty() ? std::set<std::u32string>{} : it->second;
}

void SharedEngine::on_standin(const std::string& etype, const std::u32string& standin) {
  std::lock_guard guard(lock_);
  const std::string& rel = live_file();
  if (!tally_standins || rel.empty()) return;
  auto& tally = standins_[rel];
  for (auto& [t, s, n] : tally)
    if (t == etype && s == standin) {
      ++n;
      return;
    }
  tally.emplace_back(etype, standin, 1);
}

StandinTally SharedEngine::take_standins(const std::string& rel) {
  std::lock_guard guard(lock_);
  auto it = standins_.find(rel);
  if (it == standins_.end()) return {};
  StandinTally out = std::move(it->second);
  standins_.erase(it);
  return out;
}

template <class Item>
void SharedEngine::note_open(std::u32string_view text, const std::vector<Item>& items) {
  const std::string& rel = live_file();
  if (!record_open || rel.empty()) return;
  // The words are gathered outside the lock and added to the file's notes
  // under it: every plan of a reading passes here.
  OpenWords notes;
  for (const auto& item : items) {
    if (item.etype() != PERSON) continue;
    std::u32string_view piece = trim(text.substr(item.start(), item.end() - item.start()));
    if (piece.find(U' ') != std::u32string_view::npos) notes.wrote.insert(nfc(text.substr(item.start(), item.end() - item.start())));
  }
  // The items by start, each with the furthest end of those up to it: a
  // word is touched when an item starting before its end reaches past its
  // start, one search per word, so a line of thousands of names costs time
  // in its length, not in its square.
  std::vector<std::pair<size_t, size_t>> reach;
  reach.reserve(items.size());
  for (const auto& item : items) reach.emplace_back(item.start(), item.end());
  std::sort(reach.begin(), reach.end());
  for (size_t k = 1; k < reach.size(); ++k) reach[k].second = std::max(reach[k].second, reach[k - 1].second);
  auto touched = [&](size_t i, size_t j) {
    auto before = std::lower_bound(reach.begin(), reach.end(), j,
                                   [](const std::pair<size_t, size_t>& r, size_t at) { return r.first < at; });
    return before != reach.begin() && std::prev(before)->second > i;
  };
  // Capitalised words are noted as they stand; a word in lower case only
  // when a name's word could stand so, as most words of a text are in lower
  // case and name no one. Where it stands is judged only by a second
  // reading: judging every such word here made a first pass over rare words
  // half again as long.
  for (size_t i = 0; i < text.size();) {
    if (!is_letter(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && is_letter(text[j])) ++j;
    const size_t a = i;
    i = j;
    if (j - a < 3) continue;
    const std::u32string_view word = text.substr(a, j - a);
    // A word is copied only once it may be noted: most of a text's words
    // are short, lower case or replaced.
    if (is_upper(word.front())) {
      if (!touched(a, j)) notes.open.emplace(word);
      continue;
    }
    if (std::all_of(word.begin(), word.end(), [](char32_t c) { return is_lower(c); }) &&
        PersonRegistry::may_stand_in_lower_case(word) && !touched(a, j))
      notes.open.emplace(word);
  }
  std::lock_guard guard(lock_);
  OpenWords& file_notes = open_[rel];
  file_notes.open.merge(notes.open);
  file_notes.wrote.merge(notes.wrote);
}

void SharedEngine::set_registry(std::shared_ptr<const PersonRegistry> registry,
                                std::map<std::string, PersonRegistry::Keys> skip) {
  std::lock_guard guard(lock_);
  registry_ = std::move(registry);
  skip_ = std::move(skip);
}

template <class Item, class Make>
void SharedEngine::add_registry_items(std::u32string_view text, std::vector<Item>& items, Make make) {
  if (!registry_) return;
  static const PersonRegistry::Keys none;
  auto own = skip_.find(live_file());
  // The registry's answers depend on its names and the text alone, so they
  // are found outside the lock.
  auto hits = registry_->hits(text, own == skip_.end() ? none : own->second);
  if (hits.empty()) return;
  std::vector<Item> added;
  for (auto [a, b] : hits) {
    // The item that starts last before the hit's end decides whether it is
    // covered already.
    auto after = std::partition_point(items.begin(), items.end(), [&](const Item& it) { return it.start() < b; });
    if (after != items.begin() && std::prev(after)->end() > a) continue;
    added.push_back(make(a, b));
  }
  // A registered surname inside a learned company, brand or partner name is
  // the firm's, and one made only of organisation words too.
  for (const Regex* rx : {org_phrase_rx_.get(), firm_pair_rx_.get(), name_phrase_rx_.get()})
    added = drop_in_org_phrases(text, added, rx);
  std::erase_if(added, [&](const Item& it) { return org_only(text, it.start(), it.end(), vocabulary_.org_words); });
  if (added.empty()) return;
  items.insert(items.end(), added.begin(), added.end());
  std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.start() < y.start(); });
}

SharedEngine::OpenWords SharedEngine::take_open(const std::string& rel) {
  std::lock_guard guard(lock_);
  auto it = open_.find(rel);
  if (it == open_.end()) return {};
  OpenWords out = std::move(it->second);
  open_.erase(it);
  return out;
}

SharedEngine::OpenWords SharedEngine::open_of(const std::string& rel) {
  std::lock_guard guard(lock_);
  auto it = open_.find(rel);
  return it == open_.end() ? OpenWords{} : it->second;
}

void SharedEngine::put_open(const std::string& rel, OpenWords notes) {
  std::lock_guard guard(lock_);
  OpenWords& file_notes = open_[rel];
  file_notes.open.merge(notes.open);
  file_notes.wrote.merge(notes.wrote);
}

void SharedEngine::forget_file(const std::string& rel) {
  std::lock_guard guard(lock_);
  file_persons_.erase(rel);
}

void SharedEngine::note_mapping(std::u32string_view original, std::u32string_view replacement,
                                std::string_view etype) {
  if (engine_.debug_path().empty()) return;
  append_debug_mapping(engine_.debug_path(), {{std::u32string(original), std::u32string(replacement), std::string(etype)}});
}

const RunOptionsView* SharedEngine::options() const { return engine_.options() ? &options_view_ : nullptr; }

bool SharedEngine::OptionsView::neutral() const { return !engine_.options() || engine_.options()->neutral(); }
bool SharedEngine::OptionsView::has_rules() const { return engine_.options() && engine_.options()->has_rules(); }
bool SharedEngine::OptionsView::group_on(std::string_view group) const {
  return !engine_.options() || engine_.options()->group_on(group);
}
std::optional<std::string> SharedEngine::OptionsView::group_of(std::string_view etype) const {
  const auto g = tw::group_of(etype);
  return g ? std::optional<std::string>(*g) : std::nullopt;
}
std::vector<std::pair<size_t, size_t>> SharedEngine::OptionsView::keep_spans(std::u32string_view text) const {
  return engine_.options() ? engine_.options()->keep_spans(text) : std::vector<std::pair<size_t, size_t>>{};
}
bool SharedEngine::OptionsView::kept(std::u32string_view value) const {
  return engine_.options() && engine_.options()->kept(value);
}
std::vector<Span> SharedEngine::OptionsView::rule_spans(std::u32string_view text) const {
  std::vector<Span> out;
  if (engine_.options())
    for (const RuleSpan& r : engine_.options()->rule_spans(text)) out.emplace_back(r.start, r.end, r.rule->etype());
  return out;
}

std::unique_ptr<HandlerEngine> taught_engine(Engine& engine, OrgVocabulary vocabulary) {
  auto shared = std::make_unique<SharedEngine>(engine);
  shared->set_vocabulary(std::move(vocabulary));
  return shared;
}

}  // namespace tw
