// Street and town readings inside a company's address. Every pattern here
// is matched on one line or on the text right after a value, so the cost
// stays linear in the length of what a page plans.
#include "formats/pdf/company_addresses.h"

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"

namespace tw::pdf {

namespace {

constexpr std::u32string_view STATES =
    U"AL|AK|AZ|AR|CA|CO|CT|DE|DC|FL|GA|HI|ID|IL|IN|IA|KS|KY|LA|ME|MD|MA|MI|MN|MS|MO|MT|NE|NV|NH|NJ|NM|NY|NC|ND|"
    U"OH|OK|OR|PA|RI|SC|SD|TN|TX|UT|VT|VA|WA|WV|WI|WY|PR";

// The end of an address: a state code with its ZIP, a UK or Canadian
// postcode, or a state code closing its line; always in its own letter case.
std::u32string core() {
  std::u32string s(STATES);
  return U"(?-i:\\b(?:(?:" + s + U")\\.?,?\\s+\\d{5}(?:-\\d{4})?|[A-Z]{1,2}\\d[A-Z\\d]?\\s*\\d[A-Z]{2}|"
         U"[A-Z]\\d[A-Z] ?\\d[A-Z]\\d|(?:" + s + U")(?=[ \\t]*(?:\\n|\\z))))";
}

constexpr std::u32string_view TOWN = U"\\p{L}[^\\n,;]{1,40}?";

// A house number closing the text before a street name.
const Regex& house_before() {
  static const Regex rx(U"(?:^|[\\s,;:])(\\d{1,6}[A-Za-z]?(?:[-/]\\d+)?,?[ \\t]+)\\z");
  return rx;
}

// The rest of a street address after its name: street type, unit, then the
// town and address core on the same line or on the next.
const Regex& street_tail() {
  static const Regex rx(U"(?i)(?:[ \\t]+[a-z]{2,12}\\.?)?"
                        U"(?:,?[ \\t]+(?:suite|ste\\.?|apt\\.?|unit|floor|fl\\.?|room|#)[ \\t]*[a-z0-9_\\-]{1,6})?"
                        U"(?:[ \\t]*,[ \\t]*" + std::u32string(TOWN) + U",?[ \\t]+" + core() +
                        U"(?=[\\s.,;)]|\\z)"
                        U"|[ \\t.,]*\\n[ \\t]*" + std::u32string(TOWN) + U",?[ \\t]+" + core() +
                        U"[ \\t.]*(?=\\n|\\z))");
  return rx;
}

// After a town: the address core closing the same address.
const Regex& city_then_state() {
  static const Regex rx(U",?[ \\t]+" + core() + U"[ \\t.]*(?=[\\n,;)]|\\z)");
  return rx;
}

// The rest of a town's line: nothing but the address core.
const Regex& city_rest() {
  static const Regex rx(U",?[ \\t]+" + core() + U"[ \\t.]*");
  return rx;
}

// A street line's text before the town: house number, text, a comma.
const Regex& street_then_comma() {
  static const Regex rx(U"(?:^|[\\s,;:])(\\d{1,6}[A-Za-z]?(?:[-/]\\d+)?,?)[ \\t]+.*,[ \\t]*\\z");
  return rx;
}

// A line opening with a house number and a word.
const Regex& street_opening() {
  static const Regex rx(U"[ \\t]*(\\d{1,6}[A-Za-z]?(?:[-/]\\d+)?,?)[ \\t]+\\p{L}");
  return rx;
}

const Regex& company_word() {
  static const Regex rx(U"(?i)\\b(?:llc|llp|inc|ltd|plc|corp|corporation|company|co|gmbh|ag|sa|bv|group|holdings|"
                        U"partners|associates|software|media|services|solutions|bank|university|department|dept|"
                        U"team|office|advisors|consulting|limited|foundation|council|agency)\\b");
  return rx;
}

const Regex& month_word() {
  static const Regex rx(U"(?i)\\b(?:jan|january|feb|february|mar|march|apr|april|may|jun|june|jul|july|aug|august|"
                        U"sep|sept|september|oct|october|nov|november|dec|december)\\b");
  return rx;
}

size_t line_start(std::u32string_view text, size_t pos) {
  size_t nl = pos ? text.rfind(U'\n', pos - 1) : std::u32string_view::npos;
  return nl == std::u32string_view::npos ? 0 : nl + 1;
}

size_t line_end(std::u32string_view text, size_t pos) {
  size_t nl = text.find(U'\n', pos);
  return nl == std::u32string_view::npos ? text.size() : nl;
}

bool company_in_tail(std::u32string_view s) {
  return company_word().contains(s.size() > 80 ? s.substr(s.size() - 80) : s);
}

// A company name on the address line before the house number, or on one of
// the two lines above (a blank line ends the block).
bool company_block_before(std::u32string_view text, size_t lo, size_t house) {
  if (company_in_tail(text.substr(lo, house - lo))) return true;
  size_t at = lo;
  for (int up = 0; up < 2; ++up) {
    if (at == 0) return false;
    size_t b = at - 1, a = line_start(text, b);
    std::u32string_view line = text.substr(a, b - a);
    if (trim(line).empty()) return false;
    if (company_in_tail(line)) return true;
    at = a;
  }
  return false;
}

bool overlaps(const Replacement& r, size_t a, size_t b) { return r.start() < b && a < r.end(); }

bool has_break(std::u32string_view s) { return s.find(U'\n') != std::u32string_view::npos; }

}  // namespace

bool company_street(std::u32string_view text, const Replacement& r, const std::vector<Replacement>& reps) {
  if (r.etype() != PERSON || r.end() > text.size() || has_break(text.substr(r.start(), r.end() - r.start())))
    return false;
  size_t lo = line_start(text, r.start());
  Match house;
  if (!house_before().search(text.substr(lo, r.start() - lo), house)) return false;
  size_t from = lo + house.start(1);
  Match tail;
  if (!street_tail().match_at(text, r.end(), &tail)) return false;
  size_t to = tail.end();
  if (month_word().contains(text.substr(from, to - from))) return false;
  if (!company_block_before(text, lo, from)) return false;
  for (const Replacement& q : reps) {
    if (q == r || !overlaps(q, from, to)) continue;
    bool town = q.etype() == PERSON && q.start() > r.start() && city_then_state().match_at(text, q.end()) &&
                std::count(text.begin() + static_cast<long>(r.end()), text.begin() + static_cast<long>(q.start()),
                           U'\n') <= 1;
    if (!town) return false;
  }
  return true;
}

bool company_city(std::u32string_view text, const Replacement& r, const std::vector<Replacement>& reps) {
  if (r.etype() != PERSON || r.end() > text.size() || has_break(text.substr(r.start(), r.end() - r.start())))
    return false;
  size_t lo = line_start(text, r.start()), hi = line_end(text, r.end());
  if (!city_rest().full_match(text.substr(r.end(), hi - r.end()))) return false;
  size_t house = 0, street_lo = 0, street_hi = 0, house_line = lo;
  Match m;
  if (street_then_comma().search(text.substr(lo, r.start() - lo), m)) {
    house = lo + m.start(1);
    street_lo = lo;
    street_hi = r.start();
  } else {
    if (!trim(text.substr(lo, r.start() - lo)).empty() || lo == 0) return false;
    size_t above = line_start(text, lo - 1);
    if (!street_opening().match_at(text.substr(above, lo - 1 - above), 0, &m)) return false;
    house = above + m.start(1);
    street_lo = above;
    street_hi = lo - 1;
    house_line = above;
  }
  if (month_word().contains(text.substr(house, hi - house))) return false;
  if (!company_block_before(text, house_line, house)) return false;
  std::vector<Replacement> others;
  for (const Replacement& q : reps)
    if (!(q == r)) others.push_back(q);
  for (const Replacement& q : others) {
    if (!overlaps(q, house, hi)) continue;
    bool street = q.etype() == PERSON && q.start() >= street_lo && q.end() <= street_hi && company_street(text, q, others);
    if (!street) return false;
  }
  return true;
}

void drop_company_addresses(std::u32string_view text, std::vector<Replacement>& reps) {
  if (reps.empty()) return;
  if (std::none_of(reps.begin(), reps.end(), [](const Replacement& r) { return r.etype() == PERSON; })) return;
  if (std::none_of(text.begin(), text.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) return;
  std::vector<Replacement> kept;
  for (const Replacement& r : reps)
    if (!company_street(text, r, reps) && !company_city(text, r, reps)) kept.push_back(r);
  reps = std::move(kept);
}

}  // namespace tw::pdf
