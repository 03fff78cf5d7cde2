// Towns and cities: a US city becomes another city of its state, a UK town a
// town of the postcode area its own area maps to (so town and postcode of one
// address still agree), London stays, and any other place gets an invented
// composite name in the manner of English town names. A state or country after
// a comma stays. Also the rewriter of an address line's end (town, state and
// ZIP, or town and postcode) that street addresses use.
#include <algorithm>
#include <set>

#include "core/case_style.h"
#include "core/census_pools.h"
#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

// Entries are lower case and without dots, because _t_city() compares them with a casefolded tail
// whose dots have been dropped.
constexpr std::u32string_view UK_COUNTRY_WORDS[] = {U"britain",  U"england", U"great britain", U"northern ireland",
                                                    U"scotland", U"uk",      U"united kingdom", U"wales"};
constexpr std::u32string_view US_COUNTRY_WORDS[] = {U"america", U"united states", U"united states of america", U"us",
                                                    U"usa"};
// _city() picks from this list and the two below by hash modulo a literal 20, 16 and 10, which are
// their present lengths. Adding, removing or reordering entries changes the names produced, and a
// shorter list would be read past its end unless its modulus changes too.
constexpr std::u32string_view CITY_SUFFIXES[] = {U"ton",   U"ville", U"field", U"ford",  U"wood",    U"dale",  U"port",
                                                 U"bury",  U"ham",   U"ley",   U"worth", U"bridge",  U"brook", U"mouth",
                                                 U"chester", U"stead", U"haven", U"view", U"burgh", U"borough"};
constexpr std::u32string_view CITY_WORDS[] = {U"Springs", U"Falls",    U"Heights",  U"Park",  U"Valley",  U"Hills",
                                              U"Grove",   U"Creek",    U"Ridge",    U"Harbor", U"Junction", U"Crossing",
                                              U"Point",   U"Landing",  U"Beach",    U"Center"};
constexpr std::u32string_view CITY_PREFIXES[] = {U"North", U"South", U"East", U"West", U"New",
                                                 U"Lake",  U"Port",  U"Mount", U"Fort", U"Glen"};

template <size_t N>
bool one_of(const std::u32string_view (&list)[N], std::u32string_view w) {
  return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

bool all_alpha(std::u32string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c); });
}

// Lowers everything after the first letter, so spellings that differ only in case become one
// string and a set can drop the repeats.
std::u32string capitalised(std::u32string_view s) {
  std::u32string low = to_lower(s);
  return low.empty() ? low : to_upper(low.substr(0, 1)) + low.substr(1);
}

bool has_digit(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_decimal(c); });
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

// Group 1 is lazy, so the tail starts at the earliest comma whose remainder still fits the
// pattern. Group 2 includes the comma and its spaces, which lets _t_city() put the tail back
// exactly as written.
const Regex& city_tail() {
  static const Regex rx(U"(?s)(.+?)(,\\s*(?:[A-Z]{2}|[A-Za-z .]+)(?:\\s+\\S+)?)");
  return rx;
}
const Regex& ziplike() {
  static const Regex rx(U"\\d{5}(?:-\\d{4})?|[A-Za-z]{1,2}\\d[A-Za-z\\d]?\\s*\\d[A-Za-z]{2}");
  return rx;
}
// The town is optional, so "TX 78701" matches with group 1 unset. The separator before the state
// may be empty, so "Boston 02108" also matches, with "on" as group 3; the state lookup in
// _place_tail() has to refuse it before town_zip() gets its turn.
const Regex& us_tail() {
  static const Regex rx(U"(?s)(?:(.*?\\S)(,?\\s*))?([A-Za-z]{2})(\\.?,?\\s+)(\\d{5}(?:-\\d{4})?)");
  return rx;
}
const Regex& uk_tail() {
  static const Regex rx(U"(?s)(.*?\\S)(,?\\s*)([A-Za-z]{1,2}\\d[A-Za-z\\d]?\\s*\\d[A-Za-z]{2})");
  return rx;
}
const Regex& town_zip() {
  static const Regex rx(U"(?s)(.*?\\p{L}\\.?)(,?\\s*)(\\d{5}(?:-\\d{4})?)");
  return rx;
}
const Regex& us_city_st() {
  static const Regex rx(U"(?s)(.*?\\S)(,?\\s*)([A-Z]{2})");
  return rx;
}

}  // namespace

// Key-independent, so built once per process and shared by every maker.
const std::vector<std::u32string>& Pseudonymizer::_city_roots() {
  // The order must stay the same from run to run, because _city() picks a root by hash modulo the
  // size. The lexicon's own roots come first, then the extra names in the sorted order of the set;
  // any change to the list alters the composite names.
  static const std::vector<std::u32string> roots = [] {
    const auto& lex = detail::_lex();
    std::vector<std::u32string> out(lex.city_roots.begin(), lex.city_roots.end());
    std::set<std::u32string> seen;
    for (const auto& r : out) seen.insert(casefold(r));
    std::set<std::u32string> more;
    // Takes only all-letter names of 4 to 8 characters that are not already roots. Names in "Mc"
    // are left out; capitalised() would flatten "McLean" to "Mclean".
    auto offer = [&](std::u32string_view name) {
      if (!all_alpha(name) || name.size() < 4 || name.size() > 8) return;
      const std::u32string f = casefold(name);
      if (seen.count(f) || f.starts_with(U"mc")) return;
      more.insert(capitalised(name));
    };
    for (const char* cid : {"us:FM", "us:FF"})
      if (const auto* m = lex.members(cid))
        for (const auto& name : *m) offer(name);
    if (const auto* gen = detail::_census().pool("gen"))
      for (const auto& [initial, names] : *gen) {
        // Takes a thirtieth of the list from its front, but at least 10 names and never more than
        // there are: 600 names give 20, 90 give 10, and 6 give 6.
        const size_t take = std::min(names.size(), std::max<size_t>(10, names.size() / 30));
        for (size_t i = 0; i < take; ++i) offer(names[i]);
      }
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }();
  return roots;
}

// An empty region or state means that nothing is known about it. The name is looked up in the US
// and UK tables, and whatever finds no replacement there falls through to the composite name at
// the end.
std::u32string Pseudonymizer::_city(std::u32string_view place, std::string region, std::string state) {
  const auto& lex = detail::_lex();
  const std::u32string key = collapse_spaces(casefold(place));
  const std::string style = detail::_style(place);
  if (key == U"london") return std::u32string(place);
  auto us = lex.us_city.find(key);
  auto uk = lex.uk_town.find(key);
  bool has_us = us != lex.us_city.end(), has_uk = uk != lex.uk_town.end();
  // A hint that contradicts the tables discards both matches, so a city listed under another state
  // than the one written gets a composite name, not a neighbour from the wrong state.
  if ((region == "us" && !has_us) || (!state.empty() && has_us && us->second.first != state) ||
      (region == "uk" && !has_uk))
    has_us = has_uk = false;
  if (has_us && has_uk) {
    if (region != "us" && region != "uk") region = lex.uk_pref.count(key) ? "uk" : "us";
  } else {
    region = has_us ? "us" : has_uk ? "uk" : "";
  }
  if (region == "us") {
    const std::string& st = us->second.first;
    // A state with a single listed city is skipped, since that city could only become itself; it
    // gets a composite name.
    for (const auto& [code, cities] : lex.us_state_cities)
      if (code == st && cities.size() >= 2) {
        const std::string tweak = std::string(tags::US_CITY) + "|" + st;
        return detail::_apply(cities[static_cast<size_t>(_cycle(cities.size(), us->second.second, tweak))], style);
      }
  } else if (region == "uk") {
    const std::u32string area = _uk_area(ascii32(uk->second.first));
    const std::string new_area = to_utf8(area);
    for (const auto& [code, towns] : lex.uk_area_towns)
      if (code == new_area && !towns.empty()) {
        const size_t pos = uk->second.second;
        // The first town of an area maps to the first town of the new area, and the others wrap
        // around the rest. Position 5 in an area of 4 towns gives 1 + 4 % 3 = 2. An area without
        // listed towns falls through to the composite name.
        if (pos == 0 || towns.size() == 1) return detail::_apply(towns[0], style);
        return detail::_apply(towns[1 + (pos - 1) % (towns.size() - 1)], style);
      }
  }
  // A composite name that shares no word of 3 or more letters with the place.
  std::vector<std::u32string> toks, runs;
  auto az_runs = [](std::u32string_view s) {
    std::vector<std::u32string> out;
    std::u32string cur;
    for (char32_t c : s) {
      if (c >= U'a' && c <= U'z') cur += c;
      else if (!cur.empty()) {
        out.push_back(cur);
        cur.clear();
      }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
  };
  for (auto& t : az_runs(key))
    if (t.size() >= 3) toks.push_back(t);
  const auto& roots = _city_roots();
  std::u32string name;
  // The attempt number is part of the hash input, so each retry draws afresh yet the same place
  // ends at the same name. If all 20 attempts clash, the last one is used.
  for (int j = 0; j < 20; ++j) {
    const u128 h = _h({tags::COMPOSITE_PLACE, key, j});
    std::u32string root = roots[static_cast<size_t>(h % roots.size())];
    const unsigned p = static_cast<unsigned>((h >> 16) % 100);
    auto joined = [&]() {
      const std::u32string_view suffix = CITY_SUFFIXES[static_cast<size_t>((h >> 24) % 20)];
      std::u32string r = root;
      // Drops a letter that would double at the seam: "Grant" and "ton" give "Granton".
      if (!r.empty() && casefold(r.substr(r.size() - 1))[0] == suffix[0]) r.pop_back();
      return r + std::u32string(suffix);
    };
    // Of 100 values, 45 give root and suffix, 30 root and separate word, 25 prefix, root and
    // suffix. Suffix and prefix can meet in one name, so they read different hash bits.
    if (p < 45) name = joined();
    else if (p < 75) name = root + U" " + std::u32string(CITY_WORDS[static_cast<size_t>((h >> 24) % 16)]);
    else name = std::u32string(CITY_PREFIXES[static_cast<size_t>((h >> 32) % 10)]) + U" " + joined();
    const std::u32string folded = casefold(name);
    bool clash = folded == key;
    // Whole words are compared, so "Lake Placid" rules out any name with the separate word "Lake".
    for (const auto& r : az_runs(folded))
      clash = clash || std::find(toks.begin(), toks.end(), r) != toks.end();
    if (!clash) break;
  }
  return detail::_apply(name, style);
}

std::u32string Pseudonymizer::_t_city(const std::u32string& value) {
  const std::u32string_view v = trim(value);
  // The subtraction is valid only while trim() returns a view into value itself, not into a copy.
  const size_t lead = static_cast<size_t>(v.data() - value.data());
  const std::u32string head = value.substr(0, lead), tail_ws = value.substr(lead + v.size());
  const auto& lex = detail::_lex();
  std::u32string place(v), tail;
  std::string region, state;
  Match m;
  if (city_tail().full_match(v, &m)) {
    std::u32string_view raw = m.str(v, 2);
    size_t a = 0;
    while (a < raw.size() && (raw[a] == U',' || is_space(raw[a]))) ++a;
    const std::u32string t(raw.substr(a));
    const std::u32string first = t.substr(0, std::min(t.size(), t.find_first_of(U" \t\r\n")));
    const std::u32string ft = casefold(t);
    std::u32string nodots;
    for (char32_t c : ft)
      if (c != U'.') nodots += c;
    // A state code counts as the first word of the tail, a spelled-out state only as the whole
    // tail. Just the code sets state, so after "Oregon" the city is looked up with the region
    // alone.
    if (lex.us_states.count(to_utf8(first)) || lex.state_names.count(ft)) {
      region = "us";
      if (lex.us_states.count(to_utf8(first))) state = to_utf8(first);
      place = m.str(v, 1);
      tail = raw;
    } else if (lex.countries.count(ft)) {
      // For a country outside both lists the region stays empty, and the tables alone decide. If
      // the tail is neither state nor country, place remains the whole value, comma included.
      region = one_of(UK_COUNTRY_WORDS, nodots) ? "uk" : one_of(US_COUNTRY_WORDS, nodots) ? "us" : "";
      place = m.str(v, 1);
      tail = raw;
    }
  }
  return head + _city(place, region, state) + tail + tail_ws;
}

// Tries the most specific form first and returns nullopt when none fits, which the caller must
// handle. A digit in the town part rejects a form, because a house number there means that street
// text is still attached.
std::optional<std::u32string> Pseudonymizer::_place_tail(std::u32string_view text) {
  const auto& lex = detail::_lex();
  Match m;
  if (ziplike().full_match(text)) return _t_zip(std::u32string(text));
  if (us_tail().full_match(text, &m) && lex.us_states.count(to_utf8(to_upper(m.str(text, 3)))) &&
      !has_digit(m.str(text, 1))) {
    std::u32string out;
    // The state is upper-cased for the lookups only; the output repeats it as written.
    if (m.matched(1)) out = _city(m.str(text, 1), "us", to_utf8(to_upper(m.str(text, 3)))) + std::u32string(m.str(text, 2));
    return out + std::u32string(m.str(text, 3)) + std::u32string(m.str(text, 4)) + _t_zip(std::u32string(m.str(text, 5)));
  }
  if (uk_tail().full_match(text, &m) && !has_digit(m.str(text, 1)))
    return _city(m.str(text, 1), "uk", "") + std::u32string(m.str(text, 2)) + _t_zip(std::u32string(m.str(text, 3)));
  // Without a state or postcode to confirm the town, at most three words are accepted, so longer
  // text is not taken for a town name.
  if (town_zip().full_match(text, &m) && !has_digit(m.str(text, 1)) && word_count(m.str(text, 1)) <= 3)
    return _city(m.str(text, 1), "us", "") + std::u32string(m.str(text, 2)) + _t_zip(std::u32string(m.str(text, 3)));
  if (us_city_st().full_match(text, &m) && lex.us_states.count(to_utf8(m.str(text, 3))) &&
      !has_digit(m.str(text, 1)) && word_count(m.str(text, 1)) <= 3)
    return _city(m.str(text, 1), "us", to_utf8(m.str(text, 3))) + std::u32string(m.str(text, 2)) +
           std::u32string(m.str(text, 3));
  return std::nullopt;
}

}  // namespace tw
