// Company addresses kept across a package: address-shaped stretches after a
// company's name (or in a company's letterhead), the phone written after
// them, and the same street wherever the package repeats it.
#include "formats/office/company_places.h"

#include <algorithm>

#include "core/regex.h"
#include "core/tables/name_context.h"
#include "core/text.h"
#include "formats/labels.h"
#include "formats/office/address_lines.h"
#include "formats/office/address_patterns.h"
#include "formats/office/company_keeps.h"
#include "formats/office/final_rules.h"
#include "formats/office/legal_forms.h"

namespace tw::office {
namespace {

#define TW_UNIT_WORD U"(?:flat|unit|suite|ste|apt|apartment|floor|fl|room|rm|building|bldg)"

// Where an address starts: a unit ("Flat 16,"), a post-office box or a house
// number that is not a year, followed by two letters.
const Regex& addr_start() {
  static const Regex rx(U"(?i)(?<![\\w#/.\\-])(?:" TW_UNIT_WORD U"\\.?\\s*#?\\d{1,5}[a-z]?,?\\s+(?:\\d{1,6}[a-z]?,?\\s+)?"
                        U"|p\\.?\\s?o\\.?\\s*box\\s+\\d{1,6},?\\s*|" TW_HOUSE U",?\\s+)(?=\\p{L}{2})");
  return rx;
}
// Where an address ends: a postcode in its own letter case, then a separator
// or the end.
const Regex& addr_end() {
  static const Regex rx(TW_CORE U"(?=[\\s.,;)|\u00B7\u2022]|\\z)");
  return rx;
}
// A postcode with nothing after it on the line.
const Regex& strong() {
  static const Regex rx(TW_CORE U"\\s*\\z");
  return rx;
}
const Regex& month() {
  static const Regex rx(TW_MONTH);
  return rx;
}
// Unit designators at the end of a street line ("Unit 7B", ", #4").
const Regex& unit_tail() {
  static const Regex rx(U"(?i)(?:,?\\s+(?:" TW_UNIT_WORD U"|#)\\.?\\s*#?[\\w-]{1,6}\\s*)+\\z");
  return rx;
}
// What may stand between a kept address and the company's phone after it.
const Regex& phone_gap() {
  static const Regex rx(U"(?i)[\\s,;:|\u00B7\u2022()\\-\u2013\u2014/]*"
                        U"(?:(?:tel|phone|ph|t|main|office|switchboard|fax|f)\\.?[\\s:]*)?");
  return rx;
}
// A word that makes what follows someone's own ("Home", "Mr", "Tenant").
const Regex& personal_label() {
  static const Regex rx(
      U"(?i)\\b(?:home|residence|resident|employee|tenant|mobile|cell|private|personal|mr|mrs|ms|miss|dr|mx)\\b");
  return rx;
}

// The number of words of a text, counted up to `most` + 1 (enough to tell
// that it has more), so a long line is never counted whole for every address
// start on it.
size_t words(std::u32string_view s, size_t most = static_cast<size_t>(-2)) {
  size_t n = 0;
  bool in = false;
  for (char32_t c : s) {
    if (is_space(c)) in = false;
    else if (!in) {
      in = true;
      if (++n > most) break;
    }
  }
  return n;
}

// The text with the separators around a company's name and its address
// taken off both ends.
std::u32string_view strip_separators(std::u32string_view s) {
  static const std::u32string_view JUNK = U" ,;:|\u00B7\u2022-\u2013\u2014\t";
  while (!s.empty() && JUNK.find(s.front()) != std::u32string_view::npos) s.remove_prefix(1);
  while (!s.empty() && JUNK.find(s.back()) != std::u32string_view::npos) s.remove_suffix(1);
  return s;
}

// A month word starts in the line between `from` and `until`. Only the
// words reaching into that stretch are read.
bool month_between(std::u32string_view line, size_t from, size_t until) {
  size_t end = std::min(line.size(), until + 10);
  while (end < line.size() && is_word_char(line[end])) ++end;
  Match m;
  return month().search(line.substr(0, end), from, m) && m.start() < until;
}

// The first postcode ending an address that starts at `from`, when it starts
// within 100 characters of `start`. A postcode is short, so the search reads
// only a little past that.
std::optional<Match> address_end(std::u32string_view line, size_t start, size_t from) {
  size_t end = std::min(line.size(), start + 140);
  Match m;
  if (!addr_end().search(line.substr(0, end), from, m)) return std::nullopt;
  // A postcode running to the cut (blanks inside it) is read again whole.
  if (m.end() == end && end < line.size() && !addr_end().search(line, from, m)) return std::nullopt;
  if (m.start() > start + 100) return std::nullopt;
  return m;
}

bool has_digit(std::u32string_view s) { return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_decimal(c); }); }

// A unit's text read with the story lines before it: the prefix without its
// marker (other prefixes are labels, not lines above), then the text.
struct FullText {
  std::u32string owned;
  std::u32string_view text;
  size_t n = 0;  // where the unit's own text starts
  std::vector<size_t> starts;  // line starts
  std::vector<size_t> ends;    // line ends, the LF excluded

  FullText(const FullText&) = delete;
  FullText& operator=(const FullText&) = delete;
  explicit FullText(const Unit& u) {
    if (!u.prefix.empty() && u.prefix[0] == STORY) {
      owned = u.prefix.substr(1) + u.text;
      n = u.prefix.size() - 1;
      text = owned;
    } else {
      text = u.text;
    }
    size_t a = 0;
    while (true) {
      size_t b = text.find(U'\n', a);
      starts.push_back(a);
      ends.push_back(b == std::u32string_view::npos ? text.size() : b);
      if (b == std::u32string_view::npos) break;
      a = b + 1;
    }
  }
  std::vector<std::u32string_view> lines() const {
    std::vector<std::u32string_view> out;
    for (size_t i = 0; i < starts.size(); ++i) out.push_back(text.substr(starts[i], ends[i] - starts[i]));
    return out;
  }
  size_t line_of(size_t pos) const {
    size_t i = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin());
    return i == 0 ? 0 : i - 1;
  }
};

bool inside_any(const std::vector<Unit::Kept>& kept, size_t shift, size_t pos) {
  return std::any_of(kept.begin(), kept.end(), [&](const Unit::Kept& k) { return k.start + shift <= pos && pos < k.end + shift; });
}

// The ranges an address segment keeps in one unit (in the unit's own
// offsets), and its street when it is anchored to a company.
void keep_segment(const FullText& f, const AddressSegment& seg, const std::vector<Rep>& reps, bool hf,
                  bool letterhead_org, std::vector<Unit::Kept>& kept, std::vector<std::u32string>& streets) {
  size_t n = f.n;
  size_t lo = f.starts[seg.line] + seg.start, hi = f.starts[seg.end_line] + seg.end;
  if (hi <= n) return;
  size_t first = f.starts[seg.line], last = f.ends[seg.end_line];
  std::u32string_view line = f.text.substr(first, f.ends[seg.line] - first);
  std::u32string_view before = strip_separators(line.substr(0, seg.start));
  bool anchored = false;
  if (!before.empty()) anchored = org_ends(before);
  else if (seg.line > 0) anchored = org_ends(f.text.substr(f.starts[seg.line - 1], f.ends[seg.line - 1] - f.starts[seg.line - 1]));
  // A person on the address's own lines makes it a person's address.
  auto outside = [&](const Rep& r) { return !(lo <= r.start + n && r.end + n <= hi); };
  bool person_on_lines = std::any_of(reps.begin(), reps.end(), [&](const Rep& r) {
    return r.etype == "PERSON" && r.start + n < last && first < r.end + n && outside(r);
  });
  if (!anchored && hf && letterhead_org && !person_on_lines && !personal_label().contains(line.substr(0, seg.start)))
    anchored = true;
  if (!anchored) return;
  bool person_starts = std::any_of(reps.begin(), reps.end(), [&](const Rep& r) {
    return r.etype == "PERSON" && first <= r.start + n && r.start + n < last && outside(r);
  });
  for (const Rep& r : reps) {
    size_t s = r.start + n;
    if (r.etype != "PHONE" || s < hi || s >= last || person_starts) continue;
    if (phone_gap().full_match(f.text.substr(hi, s - hi))) kept.push_back({r.start, r.end, "PHONE"});
  }
  kept.push_back({std::max(lo, n) - n, hi - n, ""});
  if (auto key = street_key(f.text.substr(lo, hi - lo))) streets.push_back(std::move(*key));
}

// One pattern for every remembered street, longest first.
std::unique_ptr<Regex> streets_pattern(std::vector<std::u32string> streets) {
  std::sort(streets.begin(), streets.end(), [](const auto& a, const auto& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  streets.erase(std::unique(streets.begin(), streets.end()), streets.end());
  std::u32string p = U"(?<![\\w-])(?:";
  for (size_t i = 0; i < streets.size(); ++i) p += (i ? U"|" : U"") + Regex::escape(streets[i]);
  return std::make_unique<Regex>(p + U")(?![\\w-])");
}

// The repeats of a kept street in one unit, unless personal data stands
// right before them: a person on the line or the line above, any change
// earlier on the line, or a personal label ("Home address:").
void keep_repeats(const FullText& f, const Regex& rx, const std::vector<Rep>& reps, const std::vector<Unit::Kept>& held,
                  std::vector<Unit::Kept>& kept) {
  size_t n = f.n;
  Match m;
  for (size_t pos = n; pos <= f.text.size() && rx.search(f.text, pos, m); pos = std::max(m.end(), m.start() + 1)) {
    size_t s = m.start(), e = m.end();
    if (inside_any(kept, n, s) && inside_any(kept, n, e - 1)) continue;
    size_t li = f.line_of(s);
    size_t lo = f.starts[li], plo = li > 0 ? f.starts[li - 1] : lo;
    bool person = std::any_of(reps.begin(), reps.end(), [&](const Rep& r) {
      size_t at = r.start + n;
      return r.etype == "PERSON" && plo <= at && at < s && !inside_any(kept, n, at) && !inside_any(held, n, at);
    });
    bool change = std::any_of(reps.begin(), reps.end(), [&](const Rep& r) { return lo <= r.start + n && r.start + n < s; });
    if (person || change || personal_label().contains(f.text.substr(plo, s - plo))) continue;
    kept.push_back({s - n, e - n, ""});
  }
}

}  // namespace

const std::set<std::u32string>& street_suffixes() {
  static const std::set<std::u32string> words = [] {
    std::set<std::u32string> out;
    for (const char32_t* w : {U"ct",     U"dr",      U"ln",      U"pl",      U"rd",       U"sq",      U"st",
                              U"ave",    U"hwy",     U"row",     U"way",     U"blvd",     U"hill",    U"lane",
                              U"park",   U"pike",    U"road",    U"walk",    U"close",    U"court",   U"drive",
                              U"green",  U"hills",   U"place",   U"plaza",   U"avenue",   U"square",  U"street",
                              U"gardens", U"highway", U"parkway", U"terrace", U"crescent", U"boulevard"})
      out.insert(w);
    try {
      for (const auto& w : *name_context::STREET_SUFFIXES) out.insert(to_lower(from_utf8(w)));
    } catch (const std::exception&) {
      // The built-in words alone decide.
    }
    return out;
  }();
  return words;
}

bool street_on_line(std::u32string_view line, size_t start) {
  std::u32string_view t = trim(line.substr(std::min(start, line.size())));
  if (t.empty() || words(t, 8) > 8 || month().contains(t)) return false;
  if (t.find_first_of(U"@:") != std::u32string_view::npos) return false;
  Match m;
  if (unit_tail().search(t, m)) t = t.substr(0, m.start());
  size_t end = t.size();
  while (end > 0 && !is_letter(t[end - 1])) --end;
  if (end == 0) return false;
  size_t begin = end;
  while (begin > 0 && is_letter(t[begin - 1])) --begin;
  return street_suffixes().count(to_lower(t.substr(begin, end - begin))) > 0;
}

std::vector<AddressSegment> address_segments(const std::vector<std::u32string_view>& lines) {
  std::vector<AddressSegment> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::u32string_view line = lines[i];
    // The postcode that ends the next line, when it is an address's last line.
    std::optional<std::optional<size_t>> next_code;
    auto next_line_code = [&]() -> std::optional<size_t> {
      if (!next_code) {
        Match code;
        next_code.emplace();
        if (i + 1 < lines.size() && strong().contains(lines[i + 1]) && addr_end().search(lines[i + 1], code))
          *next_code = code.end();
      }
      return *next_code;
    };
    // Segments of one line are found left to right without overlaps, so a
    // start inside one is inside the last found on this line.
    std::optional<AddressSegment> last;
    for (const Match& m : addr_start().find_all(line)) {
      size_t ms = m.start(), me = m.end();
      if (last && last->start <= ms && ms < last->end) continue;
      if (month_between(line, ms, me + 12)) continue;
      if (auto end = address_end(line, ms, me)) {
        std::u32string_view stretch = line.substr(ms, end->start() - ms);
        if (stretch.find(U'@') == std::u32string_view::npos && words(stretch, 12) <= 12) {
          out.push_back({i, ms, i, end->end()});
          last = out.back();
          continue;
        }
      }
      std::u32string_view before = strip_separators(line.substr(0, ms));
      if (!before.empty() && !org_ends(before)) continue;
      std::u32string_view rest = line.substr(ms);
      if (words(rest, 8) <= 8 && !month().contains(rest)) {
        if (auto code = next_line_code()) {
          out.push_back({i, ms, i + 1, *code});
          continue;
        }
      }
      if (street_on_line(line, ms)) {
        size_t e = line.size();
        while (e > ms && is_space(line[e - 1])) --e;
        out.push_back({i, ms, i, e});
        last = out.back();
      }
    }
  }
  return out;
}

std::optional<std::u32string> street_key(std::u32string_view text) {
  std::u32string_view line = trim(text.substr(0, text.find(U'\n')));
  Match m;
  if (!addr_start().match_at(line, 0, &m)) return std::nullopt;
  std::u32string_view street = line.substr(0, line.find(U',', m.end()));
  while (!street.empty() && (street.front() == U',' || street.front() == U'.' || is_space(street.front())))
    street.remove_prefix(1);
  while (!street.empty() && (street.back() == U',' || street.back() == U'.' || is_space(street.back())))
    street.remove_suffix(1);
  bool letters = false;
  for (size_t k = 1; k < street.size() && !letters; ++k) letters = is_letter(street[k - 1]) && is_letter(street[k]);
  if (!letters || street.size() < 6) return std::nullopt;
  return std::u32string(street);
}

bool header_or_footer_part(std::string_view part) {
  for (std::string_view head : {"word/header", "word/footer"}) {
    if (!part.starts_with(head) || !part.ends_with(".xml")) continue;
    std::string_view mid = part.substr(head.size(), part.size() - head.size() - 4);
    if (std::all_of(mid.begin(), mid.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  }
  return false;
}

std::vector<std::vector<Unit::Kept>> company_places(std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans,
                                                    bool letterhead_org) {
  size_t count = std::min(units.size(), plans.size());
  std::vector<std::vector<Unit::Kept>> kept(units.size());
  std::vector<std::u32string> streets;
  for (size_t i = 0; i < count; ++i) {
    const Unit& u = units[i];
    if (u.rendered() || !has_digit(u.text)) continue;
    FullText f(u);
    bool hf = !u.segs.empty() && header_or_footer_part(u.segs.front().part);
    for (const AddressSegment& seg : address_segments(f.lines()))
      keep_segment(f, seg, plans[i], hf, letterhead_org, kept[i], streets);
  }
  if (!streets.empty()) {
    std::unique_ptr<Regex> rx = streets_pattern(std::move(streets));
    for (size_t i = 0; i < count; ++i) {
      if (units[i].rendered()) continue;
      keep_repeats(FullText(units[i]), *rx, plans[i], units[i].keep, kept[i]);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (kept[i].empty()) continue;
    units[i].keep.insert(units[i].keep.end(), kept[i].begin(), kept[i].end());
    plans[i] = outside_kept(plans[i], kept[i]);
  }
  return kept;
}

bool letterhead_phones(const std::deque<Unit>& units, std::vector<std::vector<Rep>>& plans, const OfficeEngine& engine) {
  static const Regex phone(
      U"(?<![\\w+])(?:\\+\\d{1,3}[ .\\-]?)?\\(?\\d{2,5}\\)?[ .\\-]?\\d{3,4}[ .\\-]?\\d{3,4}(?!\\w)");
  std::vector<size_t> heads;
  for (size_t i = 0; i < units.size() && i < plans.size(); ++i)
    if (!units[i].segs.empty() && !units[i].rendered() && header_or_footer_part(units[i].segs.front().part)) heads.push_back(i);
  bool person = std::any_of(heads.begin(), heads.end(), [&](size_t i) {
    return std::any_of(plans[i].begin(), plans[i].end(), [](const Rep& r) { return r.etype == "PERSON"; });
  });
  if (!person) return true;
  struct Candidate {
    size_t unit, start, end;
  };
  std::vector<Candidate> found;
  std::vector<std::u32string> texts;
  for (size_t i : heads) {
    const std::u32string& text = units[i].text;
    for (auto [a, b] : text_lines(text)) {
      std::u32string_view line = std::u32string_view(text).substr(a, b - a);
      if (!is_org(line) || street_line(line) || !address_segments({line}).empty()) continue;
      for (const Match& m : phone.find_all(line)) {
        size_t s = a + m.start(), e = a + m.end();
        size_t digits = std::count_if(text.begin() + static_cast<long>(s), text.begin() + static_cast<long>(e),
                                      [](char32_t c) { return c >= U'0' && c <= U'9'; });
        if (digits < 9) continue;
        auto overlaps = [&](size_t x, size_t y) { return x < e && s < y; };
        if (std::any_of(plans[i].begin(), plans[i].end(), [&](const Rep& r) { return overlaps(r.start, r.end); })) continue;
        if (std::any_of(units[i].keep.begin(), units[i].keep.end(), [&](const Unit::Kept& k) { return overlaps(k.start, k.end); }))
          continue;
        found.push_back({i, s, e});
        texts.push_back(text.substr(s, e - s));
      }
    }
  }
  if (found.empty()) return true;
  std::vector<std::vector<Rep>> planned;
  try {
    planned = plan_batched(engine, texts);
  } catch (const std::exception&) {
    return false;
  }
  for (size_t k = 0; k < found.size() && k < planned.size(); ++k) {
    for (const Rep& r : planned[k]) {
      if (r.etype != "PHONE" || r.start != 0 || r.end != texts[k].size() || r.replacement == texts[k]) continue;
      auto& plan = plans[found[k].unit];
      plan.push_back(Rep{found[k].start, found[k].end, texts[k], r.replacement, "PHONE"});
      std::stable_sort(plan.begin(), plan.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
    }
  }
  return true;
}

}  // namespace tw::office
