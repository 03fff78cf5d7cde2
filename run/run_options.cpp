// Run options: validation, the JSON form, the phrase patterns and how the
// options reshape a text's detected items.
#include "run/run_options.h"

#include <mutex>

#include "core/regex.h"
#include "core/text.h"

namespace tw {
namespace {

using OJson = nlohmann::ordered_json;

// Here the user's options are checked, stored as JSON and applied to the items detected in a text.
// Constructing RunOptions validates the categories and the style and compiles the rules into
// patterns, which copies then share; from_dict and from_json end in the same constructor, so
// stored options pass the same checks. For a text, keep_spans and rule_spans find the rule
// phrases, and decide weighs the detected items against them and returns the steps to take.
constexpr uint32_t CASELESS = 0x00000008u;  // PCRE2_CASELESS

// The names a, b and c come out as ('a', 'b', 'c').
std::string tuple_text(const std::array<std::string_view, 3>& names) {
  std::string out = "(";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", '" : "'") + std::string(names[i]) + "'";
  return out + ")";
}

bool is_alnum(char32_t c) { return is_letter(c) || is_numeric(c); }

// The phrase's words taken literally, joined by any run of blanks (line
// breaks included), not inside a longer word; letter case is ignored.
std::u32string phrase_pattern(std::u32string_view phrase) {
  // Lookarounds are used instead of \b because a phrase may begin or end with a sign: "C++" is
  // found in "use C++ now", where \b after the last plus would fail, but not in "C++11".
  return U"(?<!\\w)" + phrase_words_pattern(phrase) + U"(?!\\w)";
}

// Ranges are half-open, so 0-3 and 3-5 touch without overlapping.
bool overlaps(size_t a, size_t b, size_t c, size_t d) { return a < d && c < b; }

bool any_overlap(const std::vector<std::pair<size_t, size_t>>& ranges, size_t start, size_t end) {
  for (const auto& [a, b] : ranges)
    if (overlaps(start, end, a, b)) return true;
  return false;
}

}  // namespace

const std::vector<CategoryGroup>& GROUPS() {
  static const std::vector<CategoryGroup> groups = {
      {"names", {PERSON, ORG}},
      {"contacts", {EMAIL, PHONE, URL, USERNAME, IP_ADDRESS}},
      {"addresses", {STREET_ADDRESS, CITY, ZIP}},
      {"ids", {SSN, TAX_ID, PASSPORT, DRIVER_LICENSE, ID_NUMBER, DATE_OF_BIRTH, PASSWORD}},
      {"finance", {CREDIT_CARD, IBAN, ACCOUNT_NUMBER}},
  };
  return groups;
}

// A type outside the groups gives no name, and enabled() then treats it as switched on.
std::optional<std::string_view> group_of(std::string_view etype) {
  for (const auto& g : GROUPS())
    for (auto t : g.types)
      if (t == etype) return g.name;
  return std::nullopt;
}

// The checks read the members because the kind and etype parameters have already been moved from.
// The phrase is stored without outer blanks, while the replacement keeps them.
Rule::Rule(std::string kind, std::u32string text, std::u32string to, std::string etype)
    : kind_(std::move(kind)), to_(std::move(to)), etype_(std::move(etype)) {
  if (std::find(RULE_KINDS.begin(), RULE_KINDS.end(), kind_) == RULE_KINDS.end())
    throw std::invalid_argument("rule kind must be one of " + tuple_text(RULE_KINDS));
  if (is_blank(text)) throw std::invalid_argument("rule text must not be empty");
  if (!is_entity_type(etype_)) throw std::invalid_argument("unknown entity type '" + etype_ + "'");
  text_ = std::u32string(trim(text));
}

OJson Rule::to_dict() const {
  OJson j;
  j["kind"] = kind_;
  j["text"] = to_utf8(text_);
  j["to"] = to_utf8(to_);
  j["etype"] = etype_;
  return j;
}

// A missing kind or text raises MissingKey, while a value of the wrong type raises
// invalid_argument. An absent or null "to" becomes empty, and an absent or null "etype" becomes
// PERSON. The constructor does the remaining checks.
Rule Rule::from_dict(const OJson& map) {
  if (!map.is_object()) throw std::invalid_argument("a rule must be a map");
  for (const char* key : {"kind", "text"})
    if (!map.contains(key)) throw MissingKey(key);
  auto text_of = [&](const char* key, const std::string& fallback) -> std::string {
    if (!map.contains(key) || map[key].is_null()) return fallback;
    if (!map[key].is_string()) throw std::invalid_argument(std::string("rule ") + key + " must be text");
    return map[key].get<std::string>();
  };
  std::string kind = text_of("kind", "");
  if (!map["text"].is_string()) throw std::invalid_argument("rule text must not be empty");
  return Rule(kind, from_utf8(map["text"].get<std::string>()), from_utf8(text_of("to", "")),
              text_of("etype", std::string(PERSON)));
}

// The patterns point into rules, so that vector must not grow or shrink once they are made.
struct RunOptions::Matchers {
  std::vector<Rule> rules;  // the patterns' own copy, so copies of the options share it
  std::vector<std::pair<const Rule*, Regex>> keep;      // rule order
  std::vector<std::pair<const Rule*, Regex>> replacing;  // replace and hide, longest phrase first
};

// Going through the other constructor gives default options their matchers_ too, which the queries
// use without a null check.
RunOptions::RunOptions() : RunOptions(Fields{}) {}

RunOptions::RunOptions(Fields fields) : f_(std::move(fields)) {
  std::vector<std::string> bad;
  // Unknown names are gathered first so that the message can list them all.
  for (const auto& c : f_.categories) {
    bool known = std::any_of(GROUPS().begin(), GROUPS().end(), [&](const CategoryGroup& g) { return g.name == c; });
    if (!known) bad.push_back(c);
  }
  if (!bad.empty()) {
    std::string list = "[";
    for (size_t i = 0; i < bad.size(); ++i) list += (i ? ", '" : "'") + bad[i] + "'";
    throw std::invalid_argument("unknown categories: " + list + "]");
  }
  if (std::find(STYLES.begin(), STYLES.end(), f_.style) == STYLES.end())
    throw std::invalid_argument("style must be one of " + tuple_text(STYLES));
  // An empty project and "default" both mean no project, so the three forms compare equal and are
  // stored alike.
  if (f_.project && (f_.project->empty() || *f_.project == "default")) f_.project.reset();

  // The patterns are made once per value and shared by its copies; the rules
  // they point at live in the same shared block.
  auto m = std::make_shared<Matchers>();
  m->rules = f_.rules;
  std::vector<const Rule*> replacing;
  for (const auto& r : m->rules) {
    if (r.kind() == "keep") m->keep.emplace_back(&r, Regex(phrase_pattern(r.text()), CASELESS));
    else replacing.push_back(&r);
  }
  // Longer phrases are tried first so that "Ann Lee" claims its place before "Ann" can. The stable
  // sort leaves phrases of equal length in rule order.
  std::stable_sort(replacing.begin(), replacing.end(),
                   [](const Rule* a, const Rule* b) { return a->text().size() > b->text().size(); });
  for (const Rule* r : replacing) m->replacing.emplace_back(r, Regex(phrase_pattern(r->text()), CASELESS));
  matchers_ = std::move(m);
}

// matchers_ is left out: it follows from the rules, and equal options built separately hold
// different pointers.
bool RunOptions::operator==(const RunOptions& o) const {
  return f_.project == o.f_.project && f_.rules == o.f_.rules && f_.categories == o.f_.categories &&
         f_.style == o.f_.style && f_.report == o.f_.report && f_.record == o.f_.record;
}

OJson RunOptions::to_dict() const {
  OJson j;
  j["project"] = f_.project ? OJson(*f_.project) : OJson(nullptr);
  j["rules"] = OJson::array();
  for (const auto& r : f_.rules) j["rules"].push_back(r.to_dict());
  j["categories"] = OJson::array();
  for (const auto& c : f_.categories) j["categories"].push_back(c);  // a std::set iterates sorted
  j["style"] = f_.style;
  j["report"] = f_.report;
  j["record"] = f_.record;
  return j;
}

// Null or an empty map gives the defaults, as does a null or absent key for its own field. Unknown
// keys are ignored; wrong types throw, except for the two flags.
RunOptions RunOptions::from_dict(const OJson& map) {
  if (map.is_null() || (map.is_object() && map.empty())) return RunOptions();
  if (!map.is_object()) throw std::invalid_argument("run options must be a map");
  Fields f;
  if (map.contains("project") && !map["project"].is_null()) {
    if (!map["project"].is_string()) throw std::invalid_argument("project must be text");
    f.project = map["project"].get<std::string>();
  }
  if (map.contains("rules") && !map["rules"].is_null()) {
    if (!map["rules"].is_array()) throw std::invalid_argument("rules must be a list");
    for (const auto& r : map["rules"]) f.rules.push_back(Rule::from_dict(r));
  }
  if (map.contains("categories") && !map["categories"].is_null()) {
    if (!map["categories"].is_array()) throw std::invalid_argument("categories must be a list");
    for (const auto& c : map["categories"]) {
      if (!c.is_string()) throw std::invalid_argument("categories must be names");
      f.categories.insert(c.get<std::string>());
    }
  }
  if (map.contains("style") && !map["style"].is_null()) {
    if (!map["style"].is_string()) throw std::invalid_argument("style must be one of " + tuple_text(STYLES));
    f.style = map["style"].get<std::string>();
  }
  // Read as booleans: a stored number or text counts by its truth.
  auto flag = [&](const char* key, bool fallback) {
    if (!map.contains(key) || map[key].is_null()) return fallback;
    const auto& v = map[key];
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    // Text is true unless empty, so even "false" switches a flag on.
    if (v.is_string()) return !v.get<std::string>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return fallback;
  };
  f.report = flag("report", false);
  f.record = flag("record", true);
  return RunOptions(std::move(f));
}

std::string RunOptions::to_json() const {
  // Bytes that are not valid UTF-8 are written as replacement characters; the library's default
  // would throw.
  return to_dict().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

RunOptions RunOptions::from_json(std::string_view text) { return from_dict(OJson::parse(text)); }

// Only the settings that change the text count here; project, report and record do not.
bool RunOptions::neutral() const { return f_.rules.empty() && f_.categories.empty() && f_.style == "realistic"; }

// The set holds the groups switched off, so an empty set leaves every group on.
bool RunOptions::group_on(std::string_view group) const { return !f_.categories.count(std::string(group)); }

bool RunOptions::enabled(std::string_view etype) const {
  auto g = group_of(etype);
  return !g || group_on(*g);
}

bool RunOptions::has_keep_rules() const { return !matchers_->keep.empty(); }

bool RunOptions::has_replace_or_hide_rules() const { return !matchers_->replacing.empty(); }

// The set sorts the spans and merges equal ones from different rules, but spans that partly
// overlap both stay.
std::vector<std::pair<size_t, size_t>> RunOptions::keep_spans(std::u32string_view text) const {
  std::set<std::pair<size_t, size_t>> found;
  for (const auto& [rule, rx] : matchers_->keep)
    for (const auto& m : rx.find_all(text)) found.emplace(m.start(), m.end());
  return {found.begin(), found.end()};
}

// Keep phrases block the others, and among those the longer one wins. With rules for "Ann" and
// "Ann Lee", the text "Ann Lee met Ann" gives 0-7 and 12-15; the "Ann" at 0-3 is blocked. The
// result is sorted by start and free of overlaps.
std::vector<RuleSpan> RunOptions::rule_spans(std::u32string_view text) const {
  if (matchers_->replacing.empty()) return {};
  auto keeps = keep_spans(text);
  std::vector<RuleSpan> taken;
  for (const auto& [rule, rx] : matchers_->replacing)
    for (const auto& m : rx.find_all(text)) {
      bool blocked = any_overlap(keeps, m.start(), m.end());
      for (const auto& t : taken) blocked = blocked || overlaps(m.start(), m.end(), t.start, t.end);
      // The rule pointer leads into the shared matchers, so a span must not outlive the last copy
      // of these options.
      if (!blocked) taken.push_back({m.start(), m.end(), rule});
    }
  std::stable_sort(taken.begin(), taken.end(), [](const RuleSpan& a, const RuleSpan& b) { return a.start < b.start; });
  return taken;
}

bool RunOptions::kept(std::u32string_view value) const {
  // A blank value has no words to compare and would make a pattern without any.
  if (matchers_->keep.empty() || is_blank(value)) return false;
  for (const auto& [rule, rx] : matchers_->keep)
    if (rx.contains(value)) return true;
  // The value as whole words of a keep phrase: a surname written alone is
  // kept when a keep rule names the whole person.
  Regex inside(phrase_pattern(trim(value)), CASELESS);
  for (const auto& [rule, rx] : matchers_->keep)
    if (inside.contains(rule->text())) return true;
  return false;
}

// Cuts signs and blanks from both ends until a letter or numeral stands there: "(Lee)," at 0-6
// becomes 1-4. A range without either gives nothing, and an end beyond the text is pulled back.
std::optional<std::pair<size_t, size_t>> trim_to_core(std::u32string_view text, size_t start, size_t end) {
  end = std::min(end, text.size());
  while (start < end && !is_alnum(text[start])) ++start;
  while (end > start && !is_alnum(text[end - 1])) --end;
  if (start >= end) return std::nullopt;
  return std::make_pair(start, end);
}

// KEEP retains an item, NARROW retains a part of it and MAKE adds a phrase as a new item. An item
// that gets no step is dropped. Item steps come first in item order and MAKE steps last, so the
// result is not sorted by position.
std::vector<RunOptions::Step> RunOptions::decide(std::u32string_view text, const std::vector<ItemView>& items) const {
  std::vector<std::pair<size_t, size_t>> keeps;
  if (has_keep_rules()) keeps = keep_spans(text);
  std::vector<RuleSpan> occ = rule_spans(text);
  // Marks phrases covered by a detected item that stays whole, so that they do not get a MAKE step
  // as well.
  std::vector<bool> used(occ.size(), false);
  std::vector<Step> steps;
  for (size_t i = 0; i < items.size(); ++i) {
    const ItemView& it = items[i];
    // Where a kept phrase stands in the text, items on it and items made of
    // its words elsewhere in the same text go.
    if (!keeps.empty() && (any_overlap(keeps, it.start, it.end) ||
                           (it.start < it.end && it.end <= text.size() && kept(text.substr(it.start, it.end - it.start)))))
      continue;
    // The hits come in text order because occ is sorted by start, and the cutting below relies on
    // that.
    std::vector<size_t> hits;
    for (size_t k = 0; k < occ.size(); ++k)
      if (overlaps(it.start, it.end, occ[k].start, occ[k].end)) hits.push_back(k);
    bool on = enabled(it.etype);
    if (hits.empty()) {
      if (on) steps.push_back({Step::KEEP, i, it.start, it.end, {}});
      continue;
    }
    if (it.etype != PERSON && it.etype != ORG) {
      // A detected value of its own type wins over the phrases inside it.
      if (on) {
        steps.push_back({Step::KEEP, i, it.start, it.end, {}});
        for (size_t k : hits) used[k] = true;
      }
      // With its group off the item goes, but its phrases stay unmarked and still get their MAKE
      // steps.
      continue;
    }
    // An organisation touched by a phrase is dropped whole, with no pieces kept; the phrase is
    // made in its place.
    if (it.etype == ORG || !on) continue;
    // A person item is cut around the phrases it holds.
    size_t pos = it.start;
    auto piece = [&](size_t a, size_t b) {
      // A phrase that starts at or before the item leaves nothing in front of it, which shows as
      // an empty or reversed range.
      if (a >= b) return;
      if (auto core = trim_to_core(text, a, b)) steps.push_back({Step::NARROW, i, core->first, core->second, {}});
    };
    for (size_t k : hits) {
      piece(pos, occ[k].start);
      pos = std::max(pos, occ[k].end);
    }
    piece(pos, it.end);
  }
  // Phrases that no item touched are made here too. The index 0 does not refer to an item in these
  // steps.
  for (size_t k = 0; k < occ.size(); ++k)
    if (!used[k]) steps.push_back({Step::MAKE, 0, occ[k].start, occ[k].end, occ[k].rule->etype()});
  return steps;
}

// Only spaces and tabs may lie between the two: "Ann  Lee" with items at 0-3 and 5-8 joins, but a
// line break keeps them apart. Items that touch or overlap do not join.
bool RunOptions::joins(std::u32string_view text, const ItemView& prev, const ItemView& next) const {
  if (prev.etype != next.etype || next.start <= prev.end || next.start > text.size()) return false;
  for (size_t i = prev.end; i < next.start; ++i)
    if (text[i] != U' ' && text[i] != U'\t') return false;
  return true;
}

// Each word is escaped so that its signs are matched literally, and any run of blanks may separate
// the words: "a.b c" becomes a\.b\s+c. A blank phrase gives an empty pattern.
std::u32string phrase_words_pattern(std::u32string_view phrase) {
  std::u32string out;
  for (std::u32string_view word : blank_words(phrase)) {
    if (!out.empty()) out += U"\\s+";
    out += Regex::escape(word);
  }
  return out;
}

}  // namespace tw
