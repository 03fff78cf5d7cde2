// The per-file context of a legacy document: readings of a text after its
// context, values of the file found again everywhere, stand-ins of exact
// values, identifiers, initials, counts and warnings.
#include "formats/legacy/context.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <deque>

#include "core/line_feeds.h"
#include "core/regex.h"
#include "core/text.h"
#include "formats/office/address_lines.h"
#include "formats/columns.h"
#include "formats/labels.h"
#include "formats/office/column_shapes.h"
#include "formats/office/company_places.h"
#include "formats/office/final_rules.h"
#include "formats/office/name_propagation.h"
#include "formats/office/text_model.h"
#include "formats/references.h"

namespace tw::legacy {
namespace {

constexpr size_t LEARNED_MAX = 50000;

// The entries are in lower case, so callers lower a value before asking.
const std::set<std::u32string>& not_a_person() {
  static const std::set<std::u32string> words = {U"n/a",   U"windows user", U"microsoft office user", U"",
                                                 U"none",  U"user",         U"admin",  U"guest", U"owner",
                                                 U"author", U"default",     U"unknown", U"administrator"};
  return words;
}

const std::set<std::u32string>& generic_users() {
  static const std::set<std::u32string> words = {
      U"all users", U"default user", U"root",    U"user",    U"admin",    U"guest",    U"owner",     U"public",
      U"shared",    U"appdata",      U"default", U"desktop", U"library",  U"onedrive", U"documents", U"administrator"};
  return words;
}

// remember() keeps a value of these types only when it has at least six decimal digits.
const std::set<std::string>& propagate_ids() {
  static const std::set<std::string> types = {"SSN",      "IBAN",        "PHONE",          "TAX_ID",        "PASSPORT",
                                              "ID_NUMBER", "CREDIT_CARD", "ACCOUNT_NUMBER", "DRIVER_LICENSE"};
  return types;
}

// with_story() takes finds of these types only from the reading with the lines above, never from
// the reading of the paragraph alone.
const std::set<std::string>& place_types() {
  static const std::set<std::string> types = {"ORG", "ZIP", "CITY", "LOCATION", "STREET_ADDRESS"};
  return types;
}

// Matches "=SUM(", "=$A$1", "='Sheet 1'!" and "=Sheet1!", but not a text that merely starts with
// an equals sign, such as "= hello".
const Regex& formula_like() {
  static const Regex rx(U"^=\\s*(?:[A-Z][A-Z0-9.]*\\(|\\$?[A-Z]{1,3}\\$?[0-9]|'[^'\\n]+'!|[^\\s'!(]+!)");
  return rx;
}

// Group 1 is the folder after the home directory. Blanks belong to it only when a separator
// follows: "/home/anna lind/x" gives "anna lind", while "/home/anna went" gives just "anna". The
// possessive quantifiers keep the match from backing off to half a name.
const Regex& home_path() {
  static const Regex rx(
      U"(?i)(?:^|[/\\\\])(?:users|home|documents(?: |%20)and(?: |%20)settings)[/\\\\]+"
      U"((?:[^\\\\/\\s\"'<>|:*?;,]++(?:(?: |%20)[^\\\\/\\s\"'<>|:*?;,]++){0,8}+(?=[/\\\\]))|[^\\\\/\\s\"'<>|:*?;,]++)");
  return rx;
}

const Regex& nameish() {
  static const Regex rx(U"^(?:,?[\\p{L}][\\p{L}\\p{N}_'\u2019.\\-]*+)(?:\\s++,?[\\p{L}][\\p{L}\\p{N}_'\u2019.\\-]*+){0,4}$");
  return rx;
}

bool has_alnum(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c) || is_digit(c); });
}
bool has_letter(std::u32string_view s) { return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c); }); }

// One-to-one lower case, so offsets hold.
std::u32string lower_1to1(std::u32string_view s) {
  std::u32string out(s);
  for (auto& c : out) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return out;
}

std::u32string strip(std::u32string_view s) { return std::u32string(trim(s)); }

std::u32string concat(std::u32string_view a, std::u32string_view b) {
  std::u32string out;
  out.reserve(a.size() + b.size());
  out.append(a).append(b);
  return out;
}

// Spans are half-open, so two that only touch, such as 0 to 4 and 4 to 9, do not overlap.
bool overlaps(const Item& a, size_t s, size_t e) { return a.start < e && s < a.end; }
bool overlaps_any(const Plan& items, size_t s, size_t e) {
  return std::any_of(items.begin(), items.end(), [&](const Item& i) { return overlaps(i, s, e); });
}

// Whether a span overlaps a plan's items or a span taken after them, in
// logarithmic time however many there are: the items by start with the
// furthest end reached so far (they may overlap one another), the spans
// taken later by start (they never overlap anything).
class Taken {
 public:
  explicit Taken(const Plan& items) {
    for (const Item& i : items) reach_.emplace_back(i.start, i.end);
    std::sort(reach_.begin(), reach_.end());
    // Each entry now holds the furthest end of itself and all before it. With items 0-10 and 2-4
    // the second entry ends at 10, so a question about 5-6 finds the overlap by looking at that
    // one entry.
    for (size_t k = 1; k < reach_.size(); ++k) reach_[k].second = std::max(reach_[k].second, reach_[k - 1].second);
  }
  bool overlaps(size_t s, size_t e) const {
    // The pair (e, 0) sorts before items that start at e, so the entry before `past` is the last
    // item that starts before the span ends.
    auto past = std::lower_bound(reach_.begin(), reach_.end(), std::pair<size_t, size_t>(e, 0));
    if (past != reach_.begin() && std::prev(past)->second > s) return true;
    // Taken spans never overlap one another, so of those that start before e the nearest one also
    // reaches furthest, and a single look is enough.
    auto later = taken_.lower_bound(e);
    return later != taken_.begin() && std::prev(later)->second > s;
  }
  // The caller must have asked overlaps() first; the lookup above relies on taken spans staying
  // apart.
  void take(size_t s, size_t e) { taken_.emplace(s, e); }

 private:
  std::vector<std::pair<size_t, size_t>> reach_;
  std::map<size_t, size_t> taken_;
};

// The sort is stable, so of two finds on the same span the one added earlier stays first, and
// plan() then keeps that one.
void sort_plan(Plan& p) {
  std::stable_sort(p.begin(), p.end(), [](const Item& a, const Item& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
}

// The plan must be sorted by start. An item that begins inside one already applied is passed over:
// with 0-5 and 3-8 only the first is replaced, and the text goes on unchanged from 5.
std::u32string applied(std::u32string_view text, const Plan& plan) {
  std::u32string out;
  size_t at = 0;
  for (const Item& i : plan) {
    if (i.start < at) continue;
    out.append(text.substr(at, i.start - at));
    out += i.replacement;
    at = i.end;
  }
  out.append(text.substr(at));
  return out;
}

// The original is cut out by offset, so the item must belong to this very text and not to the text
// joined with its prefix.
office::Rep rep_of(std::u32string_view text, const Item& i) {
  return {i.start, i.end, std::u32string(text.substr(i.start, i.end - i.start)), i.replacement, i.etype};
}
std::vector<office::Rep> reps_of(std::u32string_view text, const Plan& p) {
  std::vector<office::Rep> out;
  for (const Item& i : p) out.push_back(rep_of(text, i));
  return out;
}

// The initials of a name: the first letter of each word, in capitals.
std::u32string initials_of(std::u32string_view name) {
  std::u32string out;
  bool at_start = true;
  for (char32_t c : name) {
    bool sep = is_space(c) || c == U',';
    if (sep) {
      at_start = true;
      continue;
    }
    // Only the first character of a word is looked at: "Jean-Luc Picard" gives JP, since a hyphen
    // starts no new word, and a word that begins with a digit or a bracket gives nothing.
    if (at_start && is_letter(c)) out += to_upper(std::u32string(1, c));
    at_start = false;
  }
  return out;
}

// A name's readings: as written, and for "last, first" first the reading
// order, then as written.
std::vector<std::u32string> readings(std::u32string_view name) {
  size_t comma = name.find(U',');
  if (comma == std::u32string_view::npos) return {initials_of(name)};
  std::u32string turned = std::u32string(name.substr(comma + 1)) + U" " + std::u32string(name.substr(0, comma));
  return {initials_of(turned), initials_of(name)};
}

// The text as detection reads it: the other line separators made line feeds.
std::u32string line_fed(std::u32string_view text) {
  // One character is exchanged for one, so offsets found in the copy hold in the original text.
  std::u32string lf(text);
  for (auto& c : lf)
    if (c == U'\u2028' || c == U'\u2029' || c == U'\u000B' || c == U'\u0085') c = U'\n';
  return lf;
}

// The finds of a text worth a change: no figure of a business, no word of
// prose read as a name.
Plan kept_finds(std::u32string_view text, const std::vector<office::Rep>& found) {
  Plan out;
  for (const office::Rep& r : found) {
    if (r.end <= r.start || r.replacement == r.original) continue;
    if (business_figure(text, r.start, r.end, r.etype)) continue;
    if (office::prose_name_word(r.original, r.etype)) continue;
    out.push_back({r.start, r.end, r.replacement, r.etype});
  }
  return out;
}

Plan plan_of(const std::vector<office::Rep>& reps) {
  Plan out;
  out.reserve(reps.size());
  for (const office::Rep& r : reps) out.push_back({r.start, r.end, r.replacement, r.etype});
  return out;
}

}  // namespace

// The learn and propagate functions share one Names object through a shared pointer, so it lives
// as long as either of them, even when the hooks are copied. Each call to office_hooks() makes its
// own, so sets of hooks from separate calls share no names.
Hooks office_hooks() {
  Hooks h;
  h.clean_up = [](std::u32string_view text, const Plan& items, const PersonFake& fake) {
    std::vector<office::Rep> reps = office::detector_noise(text, reps_of(text, items), fake);
    return plan_of(office::with_first_name(text, reps, fake));
  };
  // The propagator is made when the real pass begins and serves that pass.
  struct Names {
    std::unique_ptr<office::NamePropagator> prop;
    PersonFake fake;
  };
  auto names = std::make_shared<Names>();
  h.learn = [names](const std::vector<std::pair<std::u32string, Plan>>& learned, const PersonFake& fake) {
    // The propagator is stored only once it has learned and compiled everything; an exception on
    // the way leaves no half-trained one behind.
    auto prop = std::make_unique<office::NamePropagator>(fake);
    for (const auto& [text, persons] : learned) prop->learn(text, reps_of(text, persons));
    prop->compile();
    names->prop = std::move(prop);
    names->fake = fake;
  };
  h.propagate = [names](std::u32string_view text, const Plan& items) {
    if (!names->prop) return items;
    std::vector<office::Rep> reps = reps_of(text, items);
    std::vector<office::Rep> spread = names->prop->extend(text, reps);
    // When nothing new was found the items go back untouched, and the search for given names is
    // skipped.
    if (spread == reps) return items;
    // As in the Office handler, a surname found again takes the given name
    // written before it ("Anna" of "Anna Lindqvist" when "Lindqvist" was
    // learned from another name).
    return plan_of(office::with_first_name(text, spread, names->fake));
  };
  return h;
}

PersonFake Context::person_fake() {
  return [this](std::u32string_view value) {
    std::u32string stand_in = fake(value, "PERSON");
    return stand_in == value ? std::u32string() : stand_in;
  };
}

Context::Context(HandlerEngine& engine, InnerRunner inner, Hooks hooks)
    : engine_(engine), inner_(std::move(inner)), hooks_(std::move(hooks)) {}

// Counts and warnings start anew, so those of the dry pass are not reported twice. Known values,
// learned texts, name pairs and cached readings stay, since the real pass builds on them.
void Context::begin_real_pass() {
  dry_ = false;
  counts_.clear();
  warnings_.clear();
  unchecked_.clear();
  // Without names learned there is nothing to propagate.
  if (learned_.empty()) hooks_.propagate = nullptr;
  if (hooks_.learn && !learned_.empty()) {
    try {
      hooks_.learn(learned_, person_fake());
    } catch (const std::exception&) {
      hooks_.propagate = nullptr;
    }
  }
}

// The cache is keyed by the text alone, so anything that should influence a reading has to be part
// of the text, as a joined prefix or story. The result is a reference, to a cached plan or, while
// texts are only being gathered, to a shared empty one; callers that change items copy them first.
const Plan& Context::detect(std::u32string_view text) {
  TextCache<Plan>::Key key(text);
  if (const Plan* hit = cache_.find(key)) return *hit;
  if (waiting_) {
    // Only gathering: nothing found yet leads a reading to no further text,
    // so every text gathered is one its real reading needs.
    waiting_->emplace_back(text);
    static const Plan none;
    return none;
  }
  std::vector<office::Rep> found;
  // Most texts hold none of these separators and go to the engine without a copy.
  bool separated = std::any_of(text.begin(), text.end(), [](char32_t c) {
    return c == U'\u2028' || c == U'\u2029' || c == U'\u000B' || c == U'\u0085';
  });
  for (const Replacement& r : separated ? engine_.plan(line_fed(text)) : engine_.plan(text))
    found.push_back({r.start(), r.end(), r.original(), r.replacement(), r.etype()});
  return cache_.emplace(key, kept_finds(text, found));
}

// Reads all texts not cached yet in one batch, each distinct text once. The set and the list of
// pointers refer into `texts`, so it must not change while this runs.
void Context::detect_all(const std::vector<std::u32string>& texts) {
  std::unordered_set<std::u32string_view> seen;
  std::vector<const std::u32string*> fresh;
  for (const std::u32string& t : texts)
    if (!cache_.contains(t) && seen.insert(t).second) fresh.push_back(&t);
  if (fresh.empty()) return;
  std::vector<std::u32string> fed;
  fed.reserve(fresh.size());
  for (const std::u32string* t : fresh) fed.push_back(line_fed(*t));
  office::OfficeEngine engine;
  engine.plan = [this](std::u32string_view t) { return engine_.plan(t); };
  std::vector<std::vector<office::Rep>> found = office::plan_batched(engine, fed);
  // The engine saw the text with line feeds, but the reading is stored under the text as it was
  // given, because detect() looks it up that way.
  for (size_t k = 0; k < fresh.size(); ++k) cache_.emplace(*fresh[k], kept_finds(*fresh[k], found[k]));
}

// Lets cells be read by the shape of their column instead of one by one. A settled reading is put
// into the cache under prefix and text joined, where with_prefix() later finds it without a call
// to the engine.
void Context::settle_columns(const std::vector<Ask>& asks) {
  // Each cell read behind its prefix and not read yet, once: the workbook
  // reads each distinct cell once, and so its columns have these members.
  std::unordered_set<std::u32string> met;
  std::vector<std::u32string> joined;
  std::vector<office::ShapeKey> keys;
  for (const Ask& a : asks) {
    if (a.prefix.empty() || !has_alnum(a.text)) continue;
    // read() never looks up a formula behind its prefix, so a reading settled for one would go
    // unused.
    if (a.text.find(U'\n') == std::u32string::npos && formula_like().contains(a.text)) continue;
    std::u32string j = a.prefix + a.text;
    if (cache_.contains(j) || !met.insert(j).second) continue;
    joined.push_back(std::move(j));
    keys.push_back({a.prefix, a.text, a.column, 0});
  }
  // With fewer cells than one group needs, no group can form, and the samples would be read for
  // nothing.
  if (keys.size() < office::SHAPE_GROUP_MIN) return;
  // Samples are read as every text is, and their readings kept.
  office::PlanTexts sample = [this](const std::vector<std::u32string>& texts) {
    detect_all(texts);
    std::vector<std::vector<office::Rep>> out;
    out.reserve(texts.size());
    // The lookup is dereferenced without a test because detect_all has just stored a reading for
    // each of these texts.
    for (const std::u32string& t : texts) out.push_back(reps_of(t, *cache_.find(t)));
    return out;
  };
  office::OfficeEngine engine;
  engine.replace_value = [this](std::u32string_view v, std::string_view t) { return engine_.replace_value(v, t); };
  engine.remember = [this](const std::u32string& v, const std::string& t) { engine_.remember(v, t); };
  std::vector<std::optional<std::vector<office::Rep>>> settled = office::settle_by_shape(engine, keys, sample);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!settled[i]) continue;
    // The finds are offsets within the cell, the cache entry is for prefix and cell: behind the
    // six characters of "Name: " a find at 0-4 becomes 6-10.
    size_t n = keys[i].prefix.size();
    for (office::Rep& r : *settled[i]) {
      r.start += n;
      r.end += n;
    }
    // A sample too takes its column's reading, as in a workbook.
    cache_.assign(joined[i], kept_finds(joined[i], *settled[i]));
  }
}

// Runs the readings without an engine to learn which texts they need, detects those in a batch,
// and repeats for the readings that had to wait. Only the cache is meant to gain from it: the
// plans themselves are thrown away, and plan() makes them again from cached readings.
void Context::plan_ahead(const std::vector<Ask>& asks) {
  // Below this many texts the plan calls detect one by one, as a workbook's
  // planner does.
  constexpr size_t BATCH_MIN = 1500;
  // The destructor clears waiting_ even when a reading throws; otherwise detect() would go on
  // answering every new text with an empty plan.
  struct Gathering {
    std::vector<std::u32string>*& slot;
    ~Gathering() { slot = nullptr; }
  };
  // Columns come first, so that cells settled by shape are already cached and are not gathered
  // below.
  settle_columns(asks);
  std::vector<const Ask*> left;
  left.reserve(asks.size());
  for (const Ask& a : asks)
    if (has_alnum(a.text)) left.push_back(&a);
  // Each round detects what the readings wait for; the next finds what
  // those finds lead to (a fallback after a marked prefix, a text alone
  // after a find across its prefix), asking again only readings that waited.
  while (!left.empty()) {
    std::vector<std::u32string> texts;
    std::vector<const Ask*> waited;
    {
      Gathering gathering{waiting_};
      waiting_ = &texts;
      for (const Ask* a : left) {
        size_t before = texts.size();
        read(a->text, a->prefix, a->fallback, a->story);
        // A reading that added no text found everything it needed in the cache and is finished;
        // the others are tried again after the batch.
        if (texts.size() > before) waited.push_back(a);
      }
    }
    std::unordered_set<std::u32string_view> distinct(texts.begin(), texts.end());
    // This is also the way out when nothing waits any more, since zero texts are below the
    // minimum. What is left over is detected singly when it is asked for.
    if (distinct.size() < BATCH_MIN) return;
    detect_all(texts);
    left = std::move(waited);
  }
}

// Gives the reading alone, without the later steps of plan(): nothing is cleaned up, searched for
// known values, learned or counted.
Plan Context::reading(const Ask& ask) {
  if (!has_alnum(ask.text)) return {};
  Plan items = read(ask.text, ask.prefix, ask.fallback, ask.story);
  sort_plan(items);
  return items;
}

// `joined` is the context followed by the text, n is the length of the context, and the items are
// offsets in the text alone. Persons that turn out to be a company's street are taken out of the
// items; their spans are returned and also kept in company_spans_, so that name propagation leaves
// them alone later.
std::vector<std::pair<size_t, size_t>> Context::address_fix(std::u32string_view joined, size_t n, Plan& items) {
  std::vector<std::pair<size_t, size_t>> kept;
  if (items.empty()) return kept;
  std::u32string_view text = joined.substr(n);
  // A company's street on one line, judged with what stands before the text.
  std::vector<office::Rep> shifted = reps_of(text, items);
  // `shifted` matches `items` index by index, with offsets moved into `joined`, because the
  // judgement needs the words before the text.
  for (office::Rep& r : shifted) {
    r.start += n;
    r.end += n;
  }
  try {
    // The results are built aside and moved in only after the whole loop, so an exception leaves
    // the items as they were.
    Plan left;
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t k = 0; k < items.size(); ++k) {
      if (items[k].etype == "PERSON" && office::company_street_inline(joined, shifted[k], shifted))
        found.emplace_back(items[k].start, items[k].end);
      else
        left.push_back(items[k]);
    }
    items = std::move(left);
    kept = std::move(found);
  } catch (const std::exception&) {
  }
  company_spans_.insert(company_spans_.end(), kept.begin(), kept.end());
  // A personal address block takes more than one line, so a single-line text is finished here.
  if (text.find(U'\n') == std::u32string_view::npos || items.empty()) return kept;
  office::OfficeEngine stand_ins;
  stand_ins.replace_value = [this](std::u32string_view v, std::string_view t) { return engine_.replace_value(v, t); };
  std::pair<std::vector<office::Rep>, std::vector<office::Rep>> lines;
  try {
    lines = office::personal_street_lines(stand_ins, text, reps_of(text, items));
  } catch (const std::exception&) {
    return kept;
  }
  auto& [add, drop] = lines;
  if (add.empty()) return kept;
  // An item is dropped only when start, end and type all agree, so another find on the same span
  // stays.
  std::erase_if(items, [&](const Item& i) {
    return std::any_of(drop.begin(), drop.end(),
                       [&](const office::Rep& d) { return d.start == i.start && d.end == i.end && d.etype == i.etype; });
  });
  for (const office::Rep& a : add) {
    std::u32string stand_in = fake(a.original, a.etype);
    if (stand_in != a.original) items.push_back({a.start, a.end, stand_in, a.etype});
  }
  sort_plan(items);
  return kept;
}

Plan Context::bare(std::u32string_view text) {
  // This is a copy: address_fix changes the items, and the cached reading has to stay as it was
  // detected.
  Plan items = detect(text);
  address_fix(text, 0, items);
  return items;
}

// The second value says whether something was found wholly inside the prefix, which means that the
// prefix itself looks like a value; read() then tries the fallback.
std::pair<Plan, bool> Context::with_prefix(std::u32string_view text, std::u32string_view prefix) {
  if (prefix.empty()) return {bare(text), false};
  std::u32string joined = concat(prefix, text);
  size_t n = prefix.size();
  bool marked = false;
  Plan out;
  for (const Item& i : detect(joined)) {
    if (i.end <= n) {
      marked = true;
      continue;
    }
    // A find that runs from the prefix into the text has taken the prefix for part of the value.
    // With the prefix "Anna " and the text "Lindqvist" a find at 0-14 starts before 5, so the text
    // is read alone instead.
    if (i.start < n) return {bare(text), marked};
    out.push_back({i.start - n, i.end - n, i.replacement, i.etype});
  }
  address_fix(joined, n, out);
  return {out, marked};
}

// Reads a paragraph twice, behind the lines above it and alone, and merges both. The reading with
// the lines decides first; the other adds only what it missed and what no rule about companies
// keeps.
Plan Context::with_story(std::u32string_view text, std::u32string_view story) {
  std::u32string joined = concat(story, text);
  size_t n = story.size();
  Plan got;
  std::vector<std::pair<size_t, size_t>> persons;  // in `joined`, the lines above included
  std::vector<TypedRange> joined_spans;
  for (const Item& i : detect(joined)) {
    if (i.etype == "PERSON") persons.emplace_back(i.start, i.end);
    // Spans within the lines above are collected too, since a firm's block is judged over the
    // whole joined text, where its name often stands above this paragraph.
    joined_spans.push_back({i.start, i.end, i.etype});
    if (i.end <= n) continue;
    // A find across the border cannot be split between the two, so the reading of the paragraph
    // alone takes over entirely.
    if (i.start < n) return bare(text);
    got.push_back({i.start - n, i.end - n, i.replacement, i.etype});
  }
  std::vector<std::pair<size_t, size_t>> kept = address_fix(joined, n, got);
  Plan bare_items = bare(text);
  std::vector<office::Rep> got_reps = reps_of(text, got), bare_reps = reps_of(text, bare_items);
  // A firm's block that runs on into this paragraph ("Kestrel Widgets Ltd"
  // above, its street and town here) keeps its own details, as a text or a
  // Word file keeps them; read only when the paragraph has a find.
  std::optional<std::vector<KeptRange>> got_firm;
  auto in_firm_block = [&](const Item& g) {
    if (owner_number(text.substr(g.start, g.end - g.start))) return false;
    if (!got_firm) got_firm = company_block_keeps(joined, joined_spans);
    return std::any_of(got_firm->begin(), got_firm->end(), [&](const KeptRange& k) {
      return k.start <= g.start + n && g.end + n <= k.end && k.types.count(g.etype);
    });
  };
  Plan out;
  for (size_t k = 0; k < got.size(); ++k) {
    const office::Rep& r = got_reps[k];
    // A find that belongs to a company stays as it is in the text, and its span is noted so that
    // propagation does not replace it after all.
    if (office::company_street_person(text, r, got_reps) || office::company_city_person(text, r, got_reps) ||
        in_firm_block(got[k])) {
      company_spans_.emplace_back(r.start, r.end);
      continue;
    }
    out.push_back(got[k]);
  }
  auto in_kept = [&](const Item& b) {
    return std::any_of(kept.begin(), kept.end(), [&](const auto& s) { return s.first < b.end && b.start < s.second; });
  };
  // A firm's block (its name line and the lines under it) that runs on into
  // this paragraph keeps its own details: a phone or number the reading with
  // the lines above left alone is not taken back from the bare reading.
  // The firm's blocks are read only when a bare item gets this far: most
  // paragraphs have none. A phone the reading with the lines above judged the
  // firm's own, under its letterhead ("Riverside Medical Practice" / ... /
  // "Tel:"), stays too, as the Word reading keeps it.
  std::optional<std::vector<KeptRange>> firm;
  auto firms = [&](const Item& b) {
    if (b.etype == "PHONE" &&
        office::firm_letterhead_phone(joined, office::Rep{b.start + n, b.end + n, {}, {}, b.etype}, persons))
      return true;
    if (owner_number(text.substr(b.start, b.end - b.start))) return false;
    if (!firm) {
      std::vector<TypedRange> spans;
      for (const Item& i : bare_items) spans.push_back({i.start + n, i.end + n, i.etype});
      firm = company_block_keeps(joined, spans);
    }
    return std::any_of(firm->begin(), firm->end(), [&](const KeptRange& k) {
      return k.start <= b.start + n && b.end + n <= k.end && k.types.count(b.etype);
    });
  };
  for (size_t k = 0; k < bare_items.size(); ++k) {
    const Item& b = bare_items[k];
    // Places are trusted only with the lines above. A find that touches one from that reading, or
    // a span kept as a company's street, gives way too.
    if (place_types().count(b.etype) || overlaps_any(got, b.start, b.end) || in_kept(b) || firms(b)) continue;
    if (office::company_place_person(text, bare_reps[k], got_reps, bare_reps)) {
      company_spans_.emplace_back(b.start, b.end);
      continue;
    }
    out.push_back(b);
  }
  sort_plan(out);
  return out;
}

void Context::given_on_name_line(std::u32string_view text, Plan& items) {
  static const Regex given_word(U"[ \t]*([A-Z\u00C0-\u00D6\u00D8-\u00DE][a-z\u00DF-\u00F6\u00F8-\u00FF]+)[ \t]+");
  auto is_given = [this](std::u32string_view lower) {
    if (hooks_.given_name) return hooks_.given_name(lower);
    const FixedTextSet* given = name_word_tools().given;
    return given && given->contains(lower);
  };
  std::optional<LineFeeds> feeds;
  for (size_t k = 0; k < items.size(); ++k) {
    Item& person = items[k];
    if (person.etype != "PERSON") continue;
    if (person.start == 0) continue;
    // The index of line ends is built on the first person that needs it; most texts never do.
    if (!feeds) feeds.emplace(text);
    size_t line = feeds->line_start(person.start);
    if (line >= person.start) continue;
    size_t line_end = feeds->line_end(person.end);
    std::u32string_view after = text.substr(person.end, line_end - person.end);
    // Anything after the name other than blanks and light punctuation makes the line a sentence,
    // where the capitalised first word may be no name.
    if (after.find_first_not_of(U" \t.,;:") != std::u32string_view::npos) continue;
    Match m;
    // The full match demands exactly one capitalised word between the start of the line and the
    // surname; two words or a digit leave the item alone.
    if (!given_word.full_match(text.substr(line, person.start - line), &m)) continue;
    std::u32string lower = to_lower(std::u32string_view(text).substr(line + m.start(1), m.end(1) - m.start(1)));
    if (office::title_token(lower) || office::not_given_word(lower) || office::lead_not_name(lower)) continue;
    bool blocked = false;
    for (size_t j = 0; j < items.size() && !blocked; ++j)
      blocked = j != k && items[j].start < person.start && items[j].end > line;
    if (blocked) continue;
    try {
      if (!is_given(lower)) continue;
    } catch (const std::exception&) {
      // When the list of given names cannot be asked, the search ends; items widened before that
      // stay widened.
      return;
    }
    size_t start = line + m.start(1);
    std::u32string span(text.substr(start, person.end - start));
    std::u32string stand_in = fake(span, "PERSON");
    if (stand_in == span) continue;
    person.start = start;
    person.replacement = stand_in;
  }
}

Plan Context::read(std::u32string_view text, std::u32string_view prefix, const std::optional<std::u32string>& fallback,
                   std::u32string_view story) {
  // The spans belong to one reading only. plan() moves them out right after its call, before
  // another reading clears them.
  company_spans_.clear();
  if (text.find(U'\n') == std::u32string_view::npos && formula_like().contains(text)) {
    // A formula is read only inside its quoted literals: a cell reference
    // is never a value.
    Plan out;
    for (size_t at = text.find(U'"'); at != std::u32string_view::npos;) {
      // In =IF(A1,"Anna") the opening quote is at 7, so a find at 0-4 of the literal becomes 8-12
      // of the formula. A quote that is never closed ends the search.
      size_t close = text.find(U'"', at + 1);
      if (close == std::u32string_view::npos) break;
      for (const Item& i : detect(text.substr(at + 1, close - at - 1)))
        out.push_back({i.start + at + 1, i.end + at + 1, i.replacement, i.etype});
      at = text.find(U'"', close + 1);
    }
    return out;
  }
  // The lines above count only for a text without a prefix; a prefix is the closer context.
  if (!story.empty() && prefix.empty()) return with_story(text, story);
  auto [items, marked] = with_prefix(text, prefix);
  // The prefix was itself read as a value, so its finds may have coloured the reading; the
  // fallback is tried in its place and its result stands, whatever it marks.
  if (marked && fallback) items = with_prefix(text, *fallback).first;
  return items;
}

// Returns the text with a company's spans blanked out for name propagation. One U+FFFC replaces
// each character, so the length stays the same and finds in the copy fit the text.
std::u32string Context::company_hidden(std::u32string_view text, std::u32string_view story, const Plan& items,
                                      std::vector<std::pair<size_t, size_t>> company) {
  // An address after a company's name, as the Office handler keeps it, read
  // with the lines before the text.
  if (std::any_of(text.begin(), text.end(), [](char32_t c) { return is_decimal(c); })) {
    std::deque<office::Unit> units(1);
    units[0].text = std::u32string(text);
    if (!story.empty()) units[0].prefix = office::STORY + std::u32string(story);
    std::vector<std::vector<office::Rep>> plans = {reps_of(text, items)};
    try {
      std::vector<std::vector<office::Unit::Kept>> kept = office::company_places(units, plans, false);
      for (const office::Unit::Kept& k : kept.front()) company.emplace_back(k.start, k.end);
    } catch (const std::exception&) {
      // Names are then spread as if no address were there.
    }
  }
  std::u32string out(text);
  for (auto [s, e] : company)
    for (size_t i = s; i < e && i < out.size(); ++i) out[i] = U'\uFFFC';
  return out;
}

// Adds a key as a path of characters, where keys with the same beginning share nodes. A node's
// number is its index in `value`, and a step is looked up by node in the high 32 bits and
// character in the low ones. The tree points into known_, so whoever erases or replaces entries
// there must set index_stale_.
void Context::KeyTree::add(const KnownEntry& entry) {
  std::uint32_t node = 0;
  for (char32_t c : entry.first) {
    auto [step, fresh] = next.try_emplace(std::uint64_t{node} << 32 | c, static_cast<std::uint32_t>(value.size()));
    if (fresh) value.push_back(nullptr);
    node = step->second;
  }
  value[node] = &entry;
}

void Context::add_known(std::u32string_view text, Plan& items) {
  if (known_.empty()) return;
  // The key tree is kept beside the values and rebuilt only after values
  // were taken back. A text is followed once from each word start, as far as
  // a key matches: never scanned once per value, nor cut once per key length.
  if (index_stale_) {
    index_ = KeyTree();
    for (const auto& entry : known_) index_.add(entry);
    index_stale_ = false;
  }
  std::u32string low = lower_1to1(text);
  // A value has to stand alone: "ann" is not taken out of "joann", nor out of the middle of an
  // address. A full stop may follow it, since a sentence can end there, but may not stand before
  // it.
  auto bad_before = [](char32_t c) { return is_word_char(c) || c == U'@' || c == U'.'; };
  auto bad_after = [](char32_t c) { return is_word_char(c) || c == U'@'; };
  struct Hit {
    size_t at, end;
    const KnownEntry* entry;
  };
  std::vector<Hit> hits;
  for (size_t at = 0; at < text.size(); ++at) {
    if (at > 0 && bad_before(text[at - 1])) continue;
    std::uint32_t node = 0;
    // The walk goes on after a match, since a longer value may begin with a shorter one; every end
    // that fits becomes a hit.
    for (size_t end = at; end < low.size();) {
      auto step = index_.next.find(std::uint64_t{node} << 32 | low[end]);
      if (step == index_.next.end()) break;
      node = step->second;
      ++end;
      // A value must end where a word does.
      const KnownEntry* entry = index_.value[node];
      if (entry && (end == text.size() || !bad_after(text[end]))) hits.push_back({at, end, entry});
    }
  }
  // Longest values first, then by value, then by place: the order in which
  // overlapping finds give way.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    // "Anna Lindqvist Berg" with 19 characters comes before "Anna Lindqvist" with 14, so the
    // shorter value cannot take a part of the longer one.
    if (a.end - a.at != b.end - b.at) return a.end - a.at > b.end - b.at;
    if (a.entry->first != b.entry->first) return a.entry->first < b.entry->first;
    return a.at < b.at;
  });
  Plan added;
  Taken taken(items);
  for (const Hit& h : hits) {
    // The items already in the plan are part of `taken`, so a known value never displaces what the
    // reading found.
    if (taken.overlaps(h.at, h.end)) continue;
    std::u32string occurrence(text.substr(h.at, h.end - h.at));
    const std::string& etype = h.entry->second.second;
    std::u32string stand_in = fake(occurrence, etype);
    if (stand_in.empty() || stand_in == occurrence) continue;
    added.push_back({h.at, h.end, stand_in, etype});
    taken.take(h.at, h.end);
  }
  items.insert(items.end(), added.begin(), added.end());
  sort_plan(items);
}

// Finds account names in paths to home folders. These have no form of their own that detection
// could go by; only the folder before them gives them away.
void Context::add_home_paths(std::u32string_view text, Plan& items) {
  if (std::none_of(text.begin(), text.end(), [](char32_t c) { return c == U'/' || c == U'\\'; })) return;
  Plan added;
  for (const Match& m : home_path().find_all(text)) {
    size_t s = m.start(1), e = m.end(1);
    std::u32string account(text.substr(s, e - s));
    std::u32string spaced = account;
    bool escaped = false;
    for (size_t at; (at = spaced.find(U"%20")) != std::u32string::npos; escaped = true) spaced.replace(at, 3, U" ");
    if (generic_users().count(to_lower(spaced)) || account.size() < 2) continue;
    if (overlaps_any(items, s, e) || overlaps_any(added, s, e)) continue;
    size_t t = s;
    while (t > 0 && std::u32string_view(U" \t\n\"'<(").find(text[t - 1]) == std::u32string_view::npos) --t;
    std::u32string token = to_lower(text.substr(t, std::min<size_t>(8, text.size() - t)));
    if (token.rfind(U"http://", 0) == 0 || token.rfind(U"https://", 0) == 0) continue;
    std::u32string stand_in = fake(spaced, "USERNAME");
    if (escaped)
      for (size_t at; (at = stand_in.find(U' ')) != std::u32string::npos;) stand_in.replace(at, 1, U"%20");
    if (stand_in.empty() || stand_in == account) continue;
    added.push_back({s, e, stand_in, "USERNAME"});
  }
  items.insert(items.end(), added.begin(), added.end());
  sort_plan(items);
}

// The order of the steps matters: values are remembered before known ones are searched, so a value
// found once here is also found at its other places in the same text, and propagation comes last
// to see all finds.
Plan Context::plan(std::u32string_view text, std::u32string_view prefix, const std::optional<std::u32string>& fallback,
                   std::u32string_view story) {
  if (!has_alnum(text)) return {};
  Plan items = read(text, prefix, fallback, story);
  std::vector<std::pair<size_t, size_t>> company = std::move(company_spans_);
  sort_plan(items);
  if (hooks_.clean_up) {
    // A failing clean-up leaves the items as read, because the assignment happens only after the
    // hook has returned.
    try {
      items = hooks_.clean_up(text, items, person_fake());
    } catch (const std::exception&) {
    }
  }
  given_on_name_line(text, items);
  for (const Item& i : items) remember(text.substr(i.start, i.end - i.start), i.etype);
  // Only the dry pass learns, and at most LEARNED_MAX texts are held, which bounds the memory a
  // large file takes; persons found later are still replaced, just not learned from.
  if (dry_ && learned_.size() < LEARNED_MAX) {
    Plan persons;
    for (const Item& i : items)
      if (i.etype == "PERSON") persons.push_back(i);
    if (!persons.empty()) learned_.emplace_back(std::u32string(text), std::move(persons));
  }
  add_known(text, items);
  add_home_paths(text, items);
  if (!dry_ && hooks_.propagate) {
    try {
      // The hook searches the copy with the company's spans hidden, whose offsets are those of the
      // text. As in read(), the story counts only when there is no prefix.
      items = hooks_.propagate(company_hidden(text, prefix.empty() ? story : U"", items, company), items);
    } catch (const std::exception&) {
    }
  }
  sort_plan(items);
  Plan kept;
  size_t last_end = 0;
  // Of overlapping items the one that starts first stays, and of those that start together the
  // shortest, as sort_plan orders them. The result has no overlaps, which applied() and
  // plan_runs() can build on.
  for (const Item& i : items) {
    if (!kept.empty() && i.start < last_end) continue;
    kept.push_back(i);
    last_end = i.end;
  }
  for (const Item& i : kept) {
    if (i.etype != "PERSON") continue;
    std::u32string orig = strip(text.substr(i.start, i.end - i.start));
    // Single words are left out, because initials() needs the first letters of a full name.
    if (orig.find(U' ') == std::u32string::npos) continue;
    if (person_names_.insert(orig).second) persons_.emplace_back(orig, strip(i.replacement));
  }
  if (!dry_)
    for (const Item& i : kept) count(i.etype);
  return kept;
}

std::u32string Context::redact(std::u32string_view text) { return applied(text, plan(text)); }

// Decides which values are distinctive enough to be replaced wherever they appear again. "Anna
// Lind" qualifies, while "Lind" alone does not: a short or single word would hit ordinary text.
void Context::remember(std::u32string_view raw, std::string_view etype) {
  std::u32string value = strip(raw);
  auto digits = std::count_if(value.begin(), value.end(), [](char32_t c) { return is_decimal(c); });
  bool ok = false;
  if (etype == "PERSON")
    ok = value.find(U' ') != std::u32string::npos && value.size() >= 5 && is_upper(value[0]) &&
         !office::has_org_word(value);
  else if (etype == "EMAIL")
    ok = value.find(U'@') != std::u32string::npos && value.size() >= 6;
  else if (etype == "USERNAME")
    ok = value.size() >= 5 && !not_a_person().count(to_lower(value));
  else if (propagate_ids().count(std::string(etype)))
    ok = digits >= 6;
  if (!ok) return;
  std::u32string key = lower_1to1(value);
  // A value kept as an organisation's stays out, however often a reading finds it.
  if (org_kept_.count(key)) return;
  // The first type and spelling seen for a key stay.
  if (known_.count(key)) return;
  auto it = known_.emplace(key, std::make_pair(value, std::string(etype))).first;
  // A tree that is up to date takes the new entry directly; a stale one is rebuilt from known_
  // before its next use anyway.
  if (!index_stale_) index_.add(*it);
}

std::u32string Context::fake(std::u32string_view value, std::string_view etype) {
  std::u32string stand_in = engine_.replace_value(value, etype);
  if (stand_in.empty()) stand_in = engine_.pseudo_replace(value, etype);
  if (stand_in.empty()) return std::u32string(value);
  std::u32string stripped = strip(value);
  if (etype == "PERSON" && stand_in != value && stripped.find(U' ') != std::u32string::npos) {
    if (person_names_.insert(stripped).second) persons_.emplace_back(stripped, strip(stand_in));
  }
  // In the dry pass the engine is not told of the value, since nothing has been replaced yet.
  if (dry_ || stand_in == value) return stand_in;
  engine_.remember(std::u32string(value), std::string(etype));
  return stand_in;
}

// Replaces a whole field without detection, for a place where the kind of content is already
// known. Placeholder words and values without a letter come back unchanged.
std::u32string Context::force(std::u32string_view value, std::string_view etype) {
  std::u32string core = strip(value);
  if (not_a_person().count(to_lower(core)) || !has_letter(core)) return std::u32string(value);
  std::u32string stand_in = fake(core, etype);
  if (stand_in == core) return std::u32string(value);
  remember(core, etype);
  if (!dry_) count(std::string(etype));
  std::u32string out(value);
  // Only the core is exchanged, so blanks around the value survive. The core is a stretch of the
  // value, so the search finds it.
  size_t at = out.find(core);
  out.replace(at, core.size(), stand_in);
  return out;
}

namespace {
// Asks for up to 60 characters, one to five words that each begin with a letter, at least one
// capital and no word of an organisation.
bool looks_like_person(std::u32string_view raw) {
  std::u32string v = strip(raw);
  if (v.empty() || v.size() > 60 || not_a_person().count(to_lower(v)) || office::has_org_word(v)) return false;
  if (!nameish().full_match(v)) return false;
  return std::any_of(v.begin(), v.end(), [](char32_t c) { return is_upper(c); });
}

bool login_shaped(std::u32string_view v) {
  if (v.size() < 2 || v.size() > 40 || !has_letter(v)) return false;
  return std::all_of(v.begin(), v.end(), [](char32_t c) {
    return is_letter(c) || is_digit(c) || c == U'_' || c == U'.' || c == U'-';
  });
}
}  // namespace

// An author field holds a name, a login or free text. "Anna" goes as a person, "anna.lind" without
// a capital as a user name, and the rest is read like any text.
std::u32string Context::author(std::u32string_view value) {
  std::u32string v = strip(value);
  if (looks_like_person(v)) return force(value, "PERSON");
  if (!v.empty() && v.find(U'@') == std::u32string::npos && !not_a_person().count(to_lower(v)) && login_shaped(v))
    return force(value, "USERNAME");
  return redact(value);
}

std::u32string Context::initials(std::u32string_view value, std::optional<std::u32string_view> owner) {
  std::u32string v(value);
  size_t letters = std::count_if(v.begin(), v.end(), [](char32_t c) { return is_letter(c); });
  // More than five letters are a word and not initials, and without letters there is nothing to
  // replace.
  if (letters == 0 || letters > 5) return v;
  std::u32string wanted;
  for (char32_t c : v)
    if (is_letter(c)) wanted += c;
  wanted = to_upper(wanted);
  std::vector<std::pair<std::u32string, std::u32string>> pairs;
  std::u32string own = owner ? strip(*owner) : U"";
  if (!own.empty()) {
    for (const auto& p : persons_)
      if (p.second == own || p.first == own) pairs.push_back(p);
    if (pairs.empty() && looks_like_person(own)) {
      std::u32string s = fake(own, "PERSON");
      if (s != own) pairs.emplace_back(own, s);
    }
  } else {
    pairs = persons_;
  }
  std::u32string fresh;
  // All names are tried for an exact match before any is tried loosely, so a loose match cannot
  // win over an exact one further on. The loose round compares first and last letters only: AL
  // then fits "Anna Maria Lind", which reads AML.
  for (bool loose : {false, true}) {
    for (const auto& [name, stand_in] : pairs) {
      auto old_r = readings(name), new_r = readings(stand_in);
      for (size_t k = 0; k < old_r.size() && fresh.empty(); ++k) {
        const std::u32string& r = old_r[k];
        bool hit = loose ? r.size() >= 2 && wanted.size() >= 2 && r.front() == wanted.front() && r.back() == wanted.back()
                         : r == wanted;
        if (!hit) continue;
        fresh = (old_r.size() == new_r.size() && k < new_r.size()) ? new_r[k] : new_r[0];
      }
      if (!fresh.empty()) break;
    }
    if (!fresh.empty()) break;
  }
  if (fresh.empty() || fresh == wanted) return v;
  // With as many letters as before, each is exchanged in place and keeps its case and the dots
  // around it: "a.l." with BK becomes "b.k.".
  if (fresh.size() == letters) {
    size_t k = 0;
    for (auto& c : v)
      if (is_letter(c)) {
        char32_t n = fresh[k++];
        c = is_lower(c) ? lower_1to1(std::u32string(1, n))[0] : n;
      }
    return v;
  }
  size_t first = v.size(), last = 0;
  for (size_t i = 0; i < v.size(); ++i)
    if (is_letter(v[i])) {
      first = std::min(first, i);
      last = i;
    }
  std::u32string stretch = v.substr(first, last - first + 1);
  // With another number of letters the stretch from the first to the last letter is rebuilt. For
  // "A.L." and BCK the stretch is "A.L", the new one "B.C.K", and the final dot comes from the
  // rest of the value.
  bool dots = stretch.find(U'.') != std::u32string::npos || (last + 1 < v.size() && v[last + 1] == U'.');
  std::u32string repl;
  for (size_t k = 0; k < fresh.size(); ++k) {
    repl += fresh[k];
    if (dots && (k + 1 < fresh.size() || !(last + 1 < v.size() && v[last + 1] == U'.'))) repl += U'.';
  }
  return v.substr(0, first) + repl + v.substr(last + 1);
}

// Plans an identifier such as a file or style name by reading it as words. A view with blanks for
// separators goes through plan(), so its finds are remembered and counted as usual, and they are
// then mapped back to the identifier.
Plan Context::plan_slug(std::u32string_view text) {
  auto is_sep = [](char32_t c) { return c == U'-' || c == U'_' || c == U'.'; };
  auto low = [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFF); };
  auto cap = [](char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE); };
  bool camel = false;
  // Capitals and digits divide words only where no separator does: "annaLind42" is viewed as "anna
  // Lind 42", while "anna_Lind42" is split at the underscore alone.
  if (text.find_first_of(U" -_.") == std::u32string_view::npos)
    for (size_t i = 1; i < text.size(); ++i) {
      char32_t a = text[i - 1], b = text[i];
      if ((low(a) && cap(b)) || (is_letter(a) && is_decimal(b)) || (is_decimal(a) && is_letter(b))) camel = true;
    }
  std::u32string view;
  std::vector<size_t> map;  // view index -> identifier index, npos for inserted blanks
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (camel && i > 0) {
      char32_t a = text[i - 1];
      if ((low(a) && cap(c)) || (is_decimal(a) != is_decimal(c))) {
        view += U' ';
        map.push_back(std::u32string::npos);
      }
    }
    view += is_sep(c) ? U' ' : c;
    map.push_back(i);
  }
  Plan out;
  for (const Item& item : plan(view)) {
    size_t s = std::u32string::npos, e = 0;
    // Inserted blanks have no place in the identifier and are skipped; a find made of nothing else
    // is dropped.
    for (size_t k = item.start; k < item.end; ++k)
      if (map[k] != std::u32string::npos) {
        s = std::min(s, map[k]);
        e = map[k] + 1;
      }
    if (s == std::u32string::npos) continue;
    std::u32string span(text.substr(s, e - s));
    char32_t sep = 0;
    for (char32_t c : span)
      if (is_sep(c)) {
        sep = c;
        break;
      }
    if (!sep)
      for (char32_t c : text)
        if (c == U'-' || c == U'_') {
          sep = c;
          break;
        }
    std::u32string rep;
    bool in_space = false;
    for (char32_t c : item.replacement) {
      if (is_space(c)) {
        in_space = true;
        continue;
      }
      if (in_space && !rep.empty() && !camel) rep += sep ? sep : (text.find(U' ') == std::u32string_view::npos ? U'_' : U' ');
      in_space = false;
      rep += c;
    }
    bool has_low = std::any_of(span.begin(), span.end(), [](char32_t c) { return is_lower(c); });
    bool has_up = std::any_of(span.begin(), span.end(), [](char32_t c) { return is_upper(c); });
    if (has_low && !has_up) rep = to_lower(rep);
    else if (has_up && !has_low) rep = to_upper(rep);
    out.push_back({s, e, rep, item.etype});
  }
  return out;
}

std::u32string Context::redact_slug(std::u32string_view text) { return applied(text, plan_slug(text)); }

// Ordinary reading goes first; the reading as an identifier is tried only when that changed
// nothing and the text is one word with a separator or a capital after a small letter.
std::u32string Context::redact_word(std::u32string_view text) {
  std::u32string out = redact(text);
  if (out != text || is_blank(text)) return out;
  if (std::any_of(text.begin(), text.end(), [](char32_t c) { return is_space(c); })) return out;
  bool shaped = text.find_first_of(U"-_.") != std::u32string_view::npos;
  for (size_t i = 1; i < text.size() && !shaped; ++i) shaped = is_lower(text[i - 1]) && is_upper(text[i]);
  return shaped ? redact_slug(text) : out;
}

void Context::keep_as_org(std::u32string_view value) {
  std::u32string key = lower_1to1(strip(value));
  if (key.empty()) return;
  org_kept_.insert(key);
  known_.erase(key);
  // The tree still points to the erased entry, so it must be rebuilt before it is searched again.
  index_stale_ = true;
}

std::vector<std::pair<std::u32string, std::string>> Context::known_values() const {
  std::vector<std::pair<std::u32string, std::string>> out;
  // The entry holds the value as first spelled; the key is only its lower-case form.
  for (const auto& [key, entry] : known_) out.push_back(entry);
  return out;
}

// Only the size of learned_ is kept, since plan() does nothing but append to it and restore() can
// cut it back.
Context::Snapshot Context::snapshot() const { return {known_, persons_, learned_.size(), counts_}; }

void Context::restore(Snapshot saved) {
  known_ = std::move(saved.known);
  // The tree points into the map that was just replaced.
  index_stale_ = true;
  persons_ = std::move(saved.persons);
  // person_names_ guards persons_ against doubles, so it has to be rebuilt from the restored list;
  // a name left over would never be recorded again.
  person_names_.clear();
  for (const auto& p : persons_) person_names_.insert(p.first);
  if (learned_.size() > saved.learned) learned_.resize(saved.learned);
  counts_ = std::move(saved.counts);
}

bool Context::has_pii(const std::vector<std::u32string>& texts) {
  std::u32string joined;
  for (const auto& t : texts) {
    if (!has_letter(t)) continue;
    if (!joined.empty()) joined += U'\n';
    // Line breaks inside a text become blanks, so each text is one line of the probe.
    for (char32_t c : t) joined += (c == U'\n' ? U' ' : c);
    // Too much text to probe counts as a yes, so the caller never takes unread text for empty of
    // finds.
    if (joined.size() > PROBE_LIMIT) return true;
  }
  if (joined.empty()) return false;
  std::u32string low = lower_1to1(joined);
  // Known values are searched first because that needs no detection. Word borders are not checked,
  // so the answer leans towards yes.
  for (const auto& [key, entry] : known_)
    if (!key.empty() && low.find(key) != std::u32string::npos) return true;
  for (size_t at = 0; at < joined.size(); at += 20000)
    if (!detect(std::u32string_view(joined).substr(at, 20000)).empty()) return true;
  return false;
}

void Context::warn(const std::string& warning) {
  if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end()) warnings_.push_back(warning);
}

// Besides the warning, anything noted here makes stats() report the file as unsupported.
void Context::unchecked(const std::string& what) {
  warn(what);
  if (std::find(unchecked_.begin(), unchecked_.end(), what) == unchecked_.end()) unchecked_.push_back(what);
}

// A list and not a map, so the types keep the order in which they were first counted.
void Context::count(const std::string& etype, long long n) {
  for (auto& [t, c] : counts_)
    if (t == etype) {
      c += n;
      return;
    }
  counts_.emplace_back(etype, n);
}

void Context::pictures_read(long long boxes) {
  ocr_ = true;
  boxes_ += boxes;
}

// Takes over the results of a file held within this one, so that the outer file reports both as
// one.
void Context::merge_inner(const FileStats& inner, const std::string& message_prefix) {
  for (const auto& [t, c] : inner.by_type) count(t, c);
  if (inner.ocr) pictures_read(inner.boxes.value_or(0));
  if (inner.message && !inner.message->empty()) warn(message_prefix + *inner.message);
  notes_.insert(notes_.end(), inner.notes.begin(), inner.notes.end());
  // What the inner handler left unchecked stays unchecked in the outer file.
  for (auto it = inner.extra.begin(); it != inner.extra.end(); ++it) {
    // An unknown key is copied and two arrays are joined; for any other clash the value already
    // held stays.
    if (!carried_.contains(it.key())) carried_[it.key()] = it.value();
    else if (carried_[it.key()].is_array() && it.value().is_array())
      for (const auto& v : it.value()) carried_[it.key()].push_back(v);
  }
  if (inner.status == FileStatus::unsupported) inner_unsupported_ = true;
}

FileStats Context::stats() const {
  FileStats s;
  for (const auto& [t, c] : counts_) s.count(t, c);
  if (!warnings_.empty()) {
    std::string msg;
    for (const auto& w : warnings_) msg += (msg.empty() ? "" : "; ") + w;
    s.message = msg;
  }
  s.notes = notes_;
  for (const auto& u : unchecked_) s.notes.push_back(u);
  s.extra = carried_;
  if (ocr_) {
    s.ocr = true;
    s.boxes = boxes_;
  }
  // One unchecked part, here or in an inner file, is enough for this status, whatever else was
  // replaced.
  if (inner_unsupported_ || !unchecked_.empty()) s.status = FileStatus::unsupported;
  return s;
}

// Spreads each replacement over the formatted runs its original covers. The first result gives new
// text by character index, the second the indexes to be removed. run_of and fixed need an entry
// for each character an item covers; a fixed character can be removed but usually cannot take new
// text.
std::pair<std::map<size_t, std::u32string>, std::set<size_t>> plan_runs(std::u32string_view text,
                                                                       const std::vector<size_t>& run_of,
                                                                       const std::vector<bool>& fixed,
                                                                       const Plan& plan) {
  std::map<size_t, std::u32string> fresh;
  std::set<size_t> drop;
  for (const Item& item : plan) {
    std::vector<std::pair<size_t, size_t>> pieces;  // (start, end)
    for (size_t i = item.start; i < item.end; ++i) {
      // A piece ends where the run or the fixed flag changes. The first character always opens a
      // piece, because `pieces` is still empty then, so i - 1 is never read before the item.
      if (!pieces.empty() && run_of[i] == run_of[i - 1] && fixed[i] == fixed[i - 1] && i > item.start)
        pieces.back().second = i + 1;
      else
        pieces.emplace_back(i, i + 1);
    }
    std::vector<size_t> lens;
    for (auto [s, e] : pieces) lens.push_back(e - s);
    std::u32string orig(text.substr(item.start, item.end - item.start));
    std::vector<std::u32string> parts = office::split_rep(orig, lens, item.replacement);
    std::u32string carry;
    std::optional<size_t> last_edited;
    for (size_t k = 0; k < pieces.size(); ++k) {
      auto [s, e] = pieces[k];
      const std::u32string& part = parts[k];
      if (fixed[s]) {
        if (part == text.substr(s, e - s)) continue;
        for (size_t i = s; i < e; ++i) drop.insert(i);
        // The share of a fixed piece moves to the editable piece before it, or waits in `carry`
        // for the next one, so no part of the replacement is lost.
        if (last_edited) fresh[*last_edited] += part;
        else carry += part;
        continue;
      }
      fresh[s] = carry + part;
      // The first character takes the whole new text and the others become empty, so "Anna"
      // replaced by "Berta" is "Berta" at the first index and nothing at the next three.
      for (size_t i = s + 1; i < e; ++i) fresh[i] = U"";
      carry.clear();
      last_edited = s;
    }
    // Something is left only when no piece was editable; then the first character takes it all and
    // must not be dropped.
    if (!carry.empty()) {
      fresh[item.start] = carry;
      drop.erase(item.start);
    }
  }
  return {fresh, drop};
}

// Keeps the last three lines in a ring: until it is full, lines are appended; after that the
// oldest is overwritten and `first` moves on to the next oldest.
void Story::Lines::push(std::u32string_view line) {
  if (count < 3) {
    slot[(first + count++) % 3].assign(line);
    return;
  }
  slot[first].assign(line);
  first = (first + 1) % 3;
}

// Returns the lines held for this key as context and then takes in the lines of the text, so a
// text never appears in its own context. Each key has its own lines.
std::u32string Story::next(std::uint64_t key, std::u32string_view text) {
  Lines& held = lines_[key];
  size_t taken = 0, chars = 0;
  for (; taken < held.count && taken < 3; ++taken) {
    size_t size = held.back(taken).size();
    // Lines are counted from the newest back, each with its line feed: 150, 140 and 50 characters
    // make 151 and 292, and the third would pass 300, so two are given. A long newest line leaves
    // no context at all.
    if (chars + size + 1 > 300) break;
    chars += size + 1;
  }
  std::u32string out;
  out.reserve(chars);
  // Counting down puts the oldest line first, in reading order.
  for (size_t k = taken; k-- > 0;) {
    out += held.back(k);
    out += U'\n';
  }
  // The buffer is a member so that its memory is reused; `rest` is a view into it, so it must not
  // change until the loop below is done.
  fed_.assign(text);
  for (auto& c : fed_)
    if (c == U'\u2028' || c == U'\u2029' || c == U'\u000B' || c == U'\u0085') c = U'\n';
  std::u32string_view rest = trim(fed_);
  // An empty paragraph is the gap that ends a block (a letterhead, an
  // address): it stays as a blank line, as in the same letter typed as text.
  if (rest.empty() && held.count > 0 && !held.back(0).empty()) held.push({});
  while (!rest.empty()) {
    size_t nl = rest.find(U'\n');
    std::u32string_view line = trim(rest.substr(0, nl));
    if (!line.empty()) held.push(line);
    if (nl == std::u32string_view::npos) break;
    rest = rest.substr(nl + 1);
  }
  return out;
}

}  // namespace tw::legacy
