// Street lines of personal addresses and organisation words.
#include "formats/office/address_lines.h"

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"

namespace tw::office {
namespace {

// A house number: one to six digits, a letter, "-" or "/" and digits; a year
// from 1900 to 2099 standing alone is none.
#define TW_HOUSE U"(?!(?:19|20)\\d\\d\\b)\\d{1,6}[A-Za-z]?(?:[-/]\\d+)?"
#define TW_US U"(?:AL|AK|AZ|AR|CA|CO|CT|DE|DC|FL|GA|HI|ID|IL|IN|IA|KS|KY|LA|ME|MD|MA|MI|MN|MS|MO|MT|NE|NV|NH|NJ|NM|NY|NC|ND|OH|OK|OR|PA|RI|SC|SD|TN|TX|UT|VT|VA|WA|WV|WI|WY|PR)"
#define TW_CORE \
  U"\\b(?:" TW_US U"\\.?,?\\s+\\d{5}(?:-\\d{4})?|[A-Z]{1,2}\\d[A-Z\\d]?\\s*\\d[A-Z]{2}|[A-Z]\\d[A-Z]\\s?\\d[A-Z]\\d)"
#define TW_NOT_YEAR U"(?!(?:19|20)\\d\\d\\b)"

const Regex& street_line() {
  static const Regex rx(U"\\s*" TW_HOUSE U",?\\s+\\p{L}[^\\n:@]{2,60}\\s*");
  return rx;
}
const Regex& strong() {
  static const Regex rx(TW_CORE U"\\s*$");
  return rx;
}
const Regex& weak() {
  static const Regex rx(U"^\\s*(?:[A-Z]{1,2}-)?" TW_NOT_YEAR U"\\d{4,5}\\s+\\p{L}|^\\s*" TW_HOUSE
                        U",?\\s+\\p{L}|\\p{L}{3,}\\.?\\s+" TW_NOT_YEAR U"\\d{1,5}[A-Za-z]?(?:[-/]\\d+)?\\s*$");
  return rx;
}
const Regex& month() {
  static const Regex rx(
      U"(?i)\\b(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sept?(?:ember)?|"
      U"oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\\b");
  return rx;
}
const Regex& org_word() {
  static const Regex rx(
      U"(?i)\\b(?:llc|llp|inc|ltd|plc|corp|corporation|company|co|gmbh|ag|sa|bv|group|holdings|partners|associates|"
      U"software|media|services|solutions|bank|university|department|dept|team|office|advisors|consulting|limited|"
      U"foundation|council|agency)\\b");
  return rx;
}

size_t words(std::u32string_view s) {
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

}  // namespace

std::vector<std::pair<size_t, size_t>> text_lines(std::u32string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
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

std::pair<std::vector<Rep>, std::vector<Rep>> personal_street_lines(const OfficeEngine& engine,
                                                                    std::u32string_view text,
                                                                    const std::vector<Rep>& reps) {
  std::vector<Rep> add, drop;
  bool place = std::any_of(reps.begin(), reps.end(), [](const Rep& r) { return r.etype == "CITY" || r.etype == "ZIP"; });
  if (text.find(U'\n') == std::u32string_view::npos || !place || !engine.replace_value) return {add, drop};
  auto lines = text_lines(text);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    auto [ls, le] = lines[i];
    std::u32string_view line = text.substr(ls, le - ls);
    Match m;
    if (!street_line().full_match(line) || words(line) > 8 || month().search(line, m)) continue;
    std::vector<Rep> on;
    bool skip = false;
    for (const Rep& r : reps) {
      if (!(r.start < le && r.end > ls)) continue;
      if (r.replacement != r.original || r.etype != "PERSON" || r.original.find(U'\n') != std::u32string::npos) skip = true;
      on.push_back(r);
    }
    if (skip) continue;
    auto [ns, ne] = lines[i + 1];
    std::u32string_view next = text.substr(ns, ne - ns);
    bool town_below = std::any_of(reps.begin(), reps.end(), [&](const Rep& r) {
      return (r.etype == "CITY" || r.etype == "ZIP") && r.start >= ns && r.start <= ne;
    });
    if (!town_below || !(strong().search(next, m) || weak().search(next, m))) continue;
    size_t vs = ls, ve = le;
    while (vs < ve && is_space(text[vs])) ++vs;
    while (ve > vs && is_space(text[ve - 1])) --ve;
    std::u32string value(text.substr(vs, ve - vs));
    std::u32string fake;
    try {
      fake = engine.replace_value(value, "STREET_ADDRESS");
    } catch (const std::exception&) {
      continue;
    }
    if (fake.empty() || fake == value) continue;
    add.push_back({vs, ve, value, fake, "STREET_ADDRESS"});
    drop.insert(drop.end(), on.begin(), on.end());
  }
  return {add, drop};
}

bool has_org_word(std::u32string_view text) {
  Match m;
  return org_word().search(text, m);
}

}  // namespace tw::office
