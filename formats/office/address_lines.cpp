// Address-line rules (company streets and towns kept, personal street lines
// replaced whole) and the name-word tests with their process-wide caches.
#include "formats/office/address_lines.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <set>
#include <unordered_map>

#include "core/regex.h"
#include "core/text.h"
#include "detect/language_seam.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"
#include "formats/office/address_patterns.h"

namespace tw::office {
namespace {

const Regex& street_line() {
  static const Regex rx(U"\\s*" TW_HOUSE U",?\\s+\\p{L}[^\\n:@]{2,60}\\s*");
  return rx;
}
// A postcode with nothing after it on the line: an address's last line.
const Regex& strong() {
  static const Regex rx(TW_CORE U"\\s*$");
  return rx;
}
// An address shape: a continental postcode before its town, a house number
// before its street, a street name before its number.
const Regex& weak() {
  static const Regex rx(U"^\\s*(?:[A-Z]{1,2}-)?" TW_NOT_YEAR U"\\d{4,5}\\s+\\p{L}|^\\s*" TW_HOUSE
                        U",?\\s+\\p{L}|\\p{L}{3,}\\.?\\s+" TW_NOT_YEAR U"\\d{1,5}[A-Za-z]?(?:[-/]\\d+)?\\s*$");
  return rx;
}
// A month word makes a line a date line, never an address.
const Regex& month() {
  static const Regex rx(TW_MONTH);
  return rx;
}
const Regex& org_word() {
  static const Regex rx(
      U"(?i)\\b(?:llc|llp|inc|ltd|plc|corp|corporation|company|co|gmbh|ag|sa|bv|group|holdings|partners|associates|"
      U"software|media|services|solutions|bank|university|department|dept|team|office|advisors|consulting|limited|"
      U"foundation|council|agency)\\b\\.?");
  return rx;
}
// A house number at a line's start.
const Regex& house_no() {
  static const Regex rx(U"\\s*" TW_HOUSE U",?\\s+");
  return rx;
}
// A house number ending where a find starts, at a line's start or after a
// separator (which the match then holds as its first character).
const Regex& house_before() {
  static const Regex rx(U"(?:^|[\\s,;:])" TW_HOUSE U",?\\s+\\z");
  return rx;
}
// What follows a company's street name on one line: a street type, a suite,
// a town and a postcode.
const Regex& street_tail() {
  static const Regex rx(U"(?i)(?:\\s*[A-Za-z]{2,12}\\.?)?"
                        U"(?:,?\\s+(?:suite|ste\\.?|apt\\.?|unit|floor|fl\\.?|room|#)\\s*[\\w-]{1,6})?"
                        U"\\s*,\\s*\\p{L}[^\\n,;]{1,40}?,?\\s+" TW_CORE U"(?=[\\s.,;)]|\\z)");
  return rx;
}
// The town before a postcode on an address's last line.
const Regex& town_before_code() {
  static const Regex rx(U"\\s*(\\p{L}[^\\d,\\n]*?)[\\s,]*");
  return rx;
}

size_t word_count(std::u32string_view s) {
  size_t n = 0;
  bool in = false;
  for (char32_t c : s) {
    if (is_space(c)) in = false;
    else if (!in) {
      in = true;
      ++n;
    }
  }
  return n;
}

bool overlaps(const Rep& r, size_t start, size_t end) { return r.start < end && start < r.end; }

// The first line whose start <= pos <= end.
size_t line_of(const Lines& lines, size_t pos) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].first <= pos && pos <= lines[i].second) return i;
  return lines.size() - 1;
}

std::u32string_view line_text(std::u32string_view text, const Lines& lines, size_t i) {
  return text.substr(lines[i].first, lines[i].second - lines[i].first);
}

bool person_in_line(std::u32string_view text, const Rep& r) {
  if (r.etype != "PERSON" || r.end > text.size() || r.start > r.end) return false;
  return text.substr(r.start, r.end - r.start).find(U'\n') == std::u32string_view::npos;
}

bool strong_line(std::u32string_view line) {
  Match m;
  return strong().search(line, m);
}
bool has_month(std::u32string_view line) {
  Match m;
  return month().search(line, m);
}

// The end (in text offsets) of the house number that opens line i, if any.
std::optional<size_t> house_end(std::u32string_view text, const Lines& lines, size_t i) {
  Match m;
  if (!house_no().match_at(line_text(text, lines, i), 0, &m)) return std::nullopt;
  return lines[i].first + m.end();
}

// Nothing but blanks, "," and "." from pos to the end of the line.
bool only_punct_after(std::u32string_view text, size_t pos, size_t line_end) {
  for (size_t k = pos; k < line_end; ++k)
    if (text[k] != U' ' && text[k] != U',' && text[k] != U'.') return false;
  return true;
}

// The rules below first look only around a find, never along its whole
// line, and read the line only for the few finds that pass: a paragraph
// written as one line of thousands of names is read once, not once a name.

// What may stand between a house number and the name after it: neither a
// letter nor a digit, nor a line feed (a superset of the pattern's blanks
// and comma).
bool between_house_and_name(char32_t c) { return c != U'\n' && !is_letter(c) && !is_numeric(c); }
// What a house number is made of (a superset of the pattern's characters).
bool in_house(char32_t c) { return is_letter(c) || is_numeric(c) || c == U'-' || c == U'/'; }

// `pos` moved back over the characters `keep` accepts, never past a line feed.
template <typename Keep>
size_t back_over(std::u32string_view text, size_t pos, Keep keep) {
  while (pos > 0 && text[pos - 1] != U'\n' && keep(text[pos - 1])) --pos;
  return pos;
}

bool at_line_start(std::u32string_view text, size_t pos) { return pos == 0 || text[pos - 1] == U'\n'; }

// The last `most` characters of the line before `end`, or all of them when
// the line is shorter.
std::u32string_view line_tail(std::u32string_view text, size_t end, size_t most) {
  size_t from = end;
  while (from > 0 && end - from < most && text[from - 1] != U'\n') --from;
  return text.substr(from, end - from);
}

// Whether the line holding `pos` has more than `most` words (as word_count
// counts them), reading only until that many are seen.
bool more_words_than(std::u32string_view text, size_t pos, size_t most) {
  pos = std::min(pos, text.size());
  auto starts_word = [&](size_t k) { return !is_space(text[k]) && (k == 0 || is_space(text[k - 1])); };
  size_t n = 0;
  for (size_t k = pos; k > 0 && text[k - 1] != U'\n' && n <= most; --k)
    if (starts_word(k - 1)) ++n;
  for (size_t k = pos; k < text.size() && text[k] != U'\n' && n <= most; ++k)
    if (starts_word(k)) ++n;
  return n > most;
}

bool address_evidence(const std::string& t) {
  return t == "ZIP" || t == "CITY" || t == "LOCATION" || t == "STREET_ADDRESS";
}

// The letter runs of a text longer than one character.
std::vector<std::u32string_view> letter_runs(std::u32string_view t) {
  std::vector<std::u32string_view> out;
  for (size_t i = 0; i < t.size();) {
    if (!is_letter(t[i])) {
      ++i;
      continue;
    }
    size_t st = i;
    while (i < t.size() && is_letter(t[i])) ++i;
    if (i - st > 1) out.push_back(t.substr(st, i - st));
  }
  return out;
}

// A small least-recently-used map shared by the file threads.
template <typename V>
class Lru {
 public:
  explicit Lru(size_t cap) : cap_(cap) {}
  std::optional<V> get(const std::u32string& k) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = map_.find(k);
    if (it == map_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  void put(const std::u32string& k, V v) {
    std::lock_guard<std::mutex> lock(mu_);
    if (map_.count(k)) return;
    order_.emplace_front(k, std::move(v));
    map_[k] = order_.begin();
    if (map_.size() > cap_) {
      map_.erase(order_.back().first);
      order_.pop_back();
    }
  }

 private:
  size_t cap_;
  std::mutex mu_;
  std::list<std::pair<std::u32string, V>> order_;
  std::unordered_map<std::u32string, typename std::list<std::pair<std::u32string, V>>::iterator> map_;
};

}  // namespace

Lines text_lines(std::u32string_view text) {
  Lines out;
  size_t start = 0;
  for (;;) {
    size_t lf = text.find(U'\n', start);
    if (lf == std::u32string_view::npos) {
      out.emplace_back(start, text.size());
      return out;
    }
    out.emplace_back(start, lf);
    start = lf + 1;
  }
}

namespace {
thread_local size_t line_characters = 0;
}

size_t line_characters_read() { return line_characters; }

// The rules below read a few lines around one find: a paragraph of
// thousands of lines is not split again for each of its names.
Lines lines_near(std::u32string_view text, size_t pos, size_t before, size_t after) {
  constexpr size_t npos = std::u32string_view::npos;
  pos = std::min(pos, text.size());
  size_t from = pos == 0 ? npos : text.rfind(U'\n', pos - 1);
  from = from == npos ? 0 : from + 1;
  for (size_t k = 0; k < before && from > 0; ++k) {
    size_t lf = from - 1;  // ends the line above
    size_t up = lf == 0 ? npos : text.rfind(U'\n', lf - 1);
    from = up == npos ? 0 : up + 1;
  }
  Lines out;
  bool found = false;
  size_t below = 0;
  for (size_t start = from;;) {
    size_t lf = text.find(U'\n', start);
    size_t end = lf == npos ? text.size() : lf;
    out.emplace_back(start, end);
    if (found)
      ++below;
    else
      found = pos <= end;
    if (lf == npos || (found && below == after)) {
      line_characters += end - from;
      return out;
    }
    start = lf + 1;
  }
}

bool company_place_person(std::u32string_view text, const Rep& b, const std::vector<Rep>& got,
                          const std::vector<Rep>& bare) {
  if (!person_in_line(text, b)) return false;
  if (more_words_than(text, b.start, 8)) return false;
  Lines lines = lines_near(text, b.start, 1, 1);
  size_t i = line_of(lines, b.start);
  auto [ls, le] = lines[i];
  std::u32string_view line = line_text(text, lines, i);
  if (std::any_of(got.begin(), got.end(), [&](const Rep& g) { return overlaps(g, ls, le); })) return false;
  if (word_count(line) > 8) return false;
  if (strong_line(line)) return true;
  Match m;
  if (!weak().search(line, m) || has_month(line)) return false;
  if (std::any_of(bare.begin(), bare.end(), [](const Rep& f) { return address_evidence(f.etype); })) return true;
  for (size_t k = i == 0 ? 0 : i - 1; k <= i + 1 && k < lines.size(); ++k)
    if (strong_line(line_text(text, lines, k))) return true;
  return false;
}

bool company_street_person(std::u32string_view text, const Rep& r, const std::vector<Rep>& got) {
  if (!person_in_line(text, r)) return false;
  // The name must follow a house number that opens its line.
  size_t house_from = back_over(text, back_over(text, r.start, between_house_and_name), in_house);
  if (!at_line_start(text, back_over(text, house_from, between_house_and_name))) return false;
  Lines lines = lines_near(text, r.start, 1, 1);
  size_t i = line_of(lines, r.start);
  if (i + 1 >= lines.size()) return false;
  auto house = house_end(text, lines, i);
  if (!house || *house != r.start) return false;
  if (r.end > lines[i].second || !only_punct_after(text, r.end, lines[i].second)) return false;
  if (has_month(line_text(text, lines, i))) return false;
  if (!strong_line(line_text(text, lines, i + 1))) return false;
  auto town = company_city_span(text, lines, i + 1);
  size_t from = lines[i].first, to = lines[i + 1].second;
  for (const Rep& g : got) {
    if (&g == &r || !overlaps(g, from, to)) continue;
    if (town && g.start == town->first && g.end == town->second) continue;
    return false;
  }
  return true;
}

std::optional<std::pair<size_t, size_t>> company_city_span(std::u32string_view text, const Lines& lines, size_t j) {
  if (j < 2 || j >= lines.size()) return std::nullopt;
  std::u32string_view line = line_text(text, lines, j);
  Match code;
  if (!strong().search(line, code)) return std::nullopt;
  if (!house_end(text, lines, j - 1)) return std::nullopt;
  Match m;
  if (!org_word().search(line_text(text, lines, j - 2), m)) return std::nullopt;
  if (!town_before_code().full_match(line.substr(0, code.start()), &m)) return std::nullopt;
  return std::pair{lines[j].first + m.start(1), lines[j].first + m.end(1)};
}

bool company_city_person(std::u32string_view text, const Rep& r, const std::vector<Rep>& got) {
  if (!person_in_line(text, r)) return false;
  // A town opens its line, under two lines.
  size_t town_from = back_over(text, r.start, between_house_and_name);
  if (town_from == 0 || text[town_from - 1] != U'\n') return false;
  Lines lines = lines_near(text, r.start, 2, 0);
  size_t j = line_of(lines, r.start);
  auto town = company_city_span(text, lines, j);
  if (!town || town->first != r.start || town->second != r.end) return false;
  auto [ss, se] = lines[j - 1];
  size_t house = *house_end(text, lines, j - 1);
  return std::all_of(got.begin(), got.end(), [&](const Rep& g) {
    if (!overlaps(g, ss, se)) return true;
    return g.etype == "PERSON" && g.start == house && g.end <= se && only_punct_after(text, g.end, se);
  });
}

bool firm_letterhead_phone(std::u32string_view text, const Rep& phone,
                           const std::vector<std::pair<size_t, size_t>>& persons) {
  if (phone.etype != "PHONE" || phone.end > text.size()) return false;
  if (std::any_of(persons.begin(), persons.end(), [&](const auto& p) { return p.first < phone.start; })) return false;
  detail::Cand cand;
  cand.start = phone.start;
  cand.end = phone.end;
  cand.etype = "PHONE";
  return detail::_org_protected(text, cand, persons);
}

bool company_street_inline(std::u32string_view text, const Rep& r, const std::vector<Rep>& reps) {
  if (!person_in_line(text, r)) return false;
  // The tail after the name comes first: most names have none.
  Match hit, tail;
  if (!street_tail().match_at(text, r.end, &tail)) return false;
  // A house number ends just before the name, after a comma and blanks. Back
  // over anything that can stand between the two (neither a letter nor a
  // digit), then over anything a house number is made of: no match of the
  // house pattern can start before the character ahead of that, and
  // where that character is no line feed, no match can use the line's start
  // either (a house number starts with a digit).
  size_t from = back_over(text, r.start, between_house_and_name);
  from = back_over(text, from, in_house);
  if (!at_line_start(text, from)) --from;
  std::u32string_view window = text.substr(from, r.start - from);
  if (!house_before().search(window, hit)) return false;
  size_t house = from + hit.start();
  if (hit.end() > hit.start() && !is_decimal(window[hit.start()])) ++house;
  // Before the house number: the company's name on the same line, or on the
  // line above when only separators stand before the number.
  size_t lo = back_over(text, house, [](char32_t c) { return std::u32string_view(U" ,;:\t").find(c) != std::u32string_view::npos; });
  std::u32string_view before;
  if (!at_line_start(text, lo)) {
    before = line_tail(text, house, 80);
  } else if (lo > 0) {  // the line above, with its line feed
    std::u32string_view above = line_tail(text, lo - 1, 79);
    before = text.substr(lo - 1 - above.size(), above.size() + 1);
  }
  Match m;
  if (!org_word().search(before, m)) return false;
  size_t to = tail.end();
  return std::none_of(reps.begin(), reps.end(), [&](const Rep& g) {
    return !(g.start == r.start && g.end == r.end) && overlaps(g, house, to);
  });
}

std::optional<std::u32string> fake_value(const OfficeEngine& engine, std::u32string_view value,
                                         std::string_view etype) {
  if (!engine.replace_value) return std::nullopt;
  return engine.replace_value(value, etype);
}

std::pair<std::vector<Rep>, std::vector<Rep>> personal_street_lines(const OfficeEngine& engine,
                                                                    std::u32string_view text,
                                                                    const std::vector<Rep>& reps) {
  std::vector<Rep> add, drop;
  bool place = std::any_of(reps.begin(), reps.end(), [](const Rep& r) { return r.etype == "CITY" || r.etype == "ZIP"; });
  if (text.find(U'\n') == std::u32string_view::npos || !place) return {add, drop};
  auto lines = text_lines(text);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    auto [ls, le] = lines[i];
    std::u32string_view line = text.substr(ls, le - ls);
    if (!street_line().full_match(line) || word_count(line) > 8 || has_month(line)) continue;
    std::vector<Rep> on;
    bool skip = false;
    for (const Rep& r : reps) {
      if (!overlaps(r, ls, le)) continue;
      if (r.replacement != r.original || r.etype != "PERSON" || r.original.find(U'\n') != std::u32string::npos) skip = true;
      on.push_back(r);
    }
    if (skip) continue;
    auto [ns, ne] = lines[i + 1];
    std::u32string_view next = text.substr(ns, ne - ns);
    bool town_below = std::any_of(reps.begin(), reps.end(), [&](const Rep& r) {
      return (r.etype == "CITY" || r.etype == "ZIP") && r.start >= ns && r.start <= ne;
    });
    Match m;
    if (!town_below || !(strong_line(next) || weak().search(next, m))) continue;
    size_t vs = ls, ve = le;
    while (vs < ve && is_space(text[vs])) ++vs;
    while (ve > vs && is_space(text[ve - 1])) --ve;
    std::u32string value(text.substr(vs, ve - vs));
    std::optional<std::u32string> fake;
    try {
      fake = fake_value(engine, value, "STREET_ADDRESS");
    } catch (const std::exception&) {
      continue;
    }
    if (!fake || fake->empty() || *fake == value) continue;
    add.push_back({vs, ve, value, *fake, "STREET_ADDRESS"});
    drop.insert(drop.end(), on.begin(), on.end());
  }
  return {add, drop};
}

bool has_org_word(std::u32string_view text) {
  Match m;
  return org_word().search(text, m);
}

std::optional<size_t> last_org_word_end(std::u32string_view text) {
  std::optional<size_t> end;
  for (const Match& m : org_word().find_all(text)) end = m.end();
  return end;
}

bool title_token(std::u32string_view lower_word) {
  static const std::set<std::u32string_view> TOKENS = {U"dr",  U"ii",  U"iv",  U"jr",  U"md",   U"mr",   U"ms",
                                                       U"mx",  U"sr",  U"esq", U"iii", U"mrs",  U"phd",  U"rev",
                                                       U"sir", U"dame", U"lady", U"lord", U"miss", U"prof"};
  return TOKENS.count(lower_word) > 0;
}

bool name_particle(std::u32string_view lower_word) {
  static const std::set<std::u32string_view> PARTICLES = {U"e",   U"y",   U"al",  U"da",  U"de",   U"di",   U"du",
                                                          U"el",  U"la",  U"le",  U"and", U"bin",  U"del",  U"den",
                                                          U"der", U"ibn", U"van", U"von", U"binti", U"della"};
  return PARTICLES.count(lower_word) > 0;
}

bool sheet_word_noise(std::u32string_view value, const NameWordTools& tools) {
  auto runs = letter_runs(value);
  if (runs.size() != 1 || !tools.score) return false;
  try {
    std::optional<double> s = tools.score(runs[0]);
    return s && *s <= 0.0;
  } catch (const std::exception&) {
    return false;
  }
}

bool sheet_word_noise(std::u32string_view value) {
  static Lru<bool> cache(4096);
  std::u32string key(value);
  if (auto hit = cache.get(key)) return *hit;
  bool answer = sheet_word_noise(value, name_word_tools());
  cache.put(key, answer);
  return answer;
}

bool name_like(std::u32string_view text, const NameWordFn& is_name_word) {
  if (trim(text).empty() || std::any_of(text.begin(), text.end(), is_numeric)) return false;
  bool any = false;
  for (std::u32string_view w : letter_runs(text)) {
    std::u32string lower = to_lower(w);
    if (name_particle(lower) || title_token(lower)) continue;
    any = true;
    if (!is_name_word(w)) return false;
  }
  return any;
}

bool name_like(std::u32string_view text) {
  return name_like(text, [](std::u32string_view w) { return name_word(w); });
}

}  // namespace tw::office
