// Letterhead company lines and the holder test of candidate resolution.
#include "detect/org/letterheads.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/regex.h"
#include "core/text.h"
#include "detect/match_starts.h"
#include "detect/start_scan.h"
#include "detect/name_words.h"
#include "detect/org/org_contact.h"
#include "detect/org/org_names.h"
#include "detect/org/org_pass.h"
#include "detect/org/org_vocabulary.h"
#include "detect/org/role_mailboxes.h"
#include "detect/word_index.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

bool in(const OrgWordSet& set, SV w) { return set.contains(w); }
bool in(const FixedTextSet& set, SV w) { return set.contains(w); }

const Regex& HOUSE_NUMBER_AFTER() {
  static const Regex rx(UR"([ \t]*\d{1,6}[A-Za-z]?[ \t]+[A-Z])");
  return rx;
}

const Regex& ATTN_LINE() {
  static const Regex rx(
      UR"((?i)[ \t>*|-]*(?:attn|attention|z\.[ \t]*hd?)(?!\w)\.?[ \t]*(?:of[ \t]+)?[:\-–]?)");
  return rx;
}

const Regex& PARTY_JOIN() {
  static const Regex rx(
      UR"((?i)[\s,;:]*(?:to|and|for|with|&|c/o|care[ \t]+of|vs\.?|v\.)[ \t:,]+)"
      UR"((?:(?:Mr|Mrs|Ms|Miss|Mx|Dr|Prof)\.?[ \t]*)?)");
  return rx;
}

// A party's own address written after its name on one line: "JOHN SMITH of 14 Elm Road".
const Regex& PARTY_OF() {
  static const Regex rx(
      UR"((?i)[ \t]*,?[ \t]+(?:of(?:[ \t]+and[ \t]+residing[ \t]+at)?|residing[ \t]+at|living[ \t]+at)[ \t]+\d)");
  return rx;
}

// A witness line of a deed's signature block: "Witness: Jane Doe, 11 Mill Lane, Swansea".
const Regex& WITNESS_LINE() {
  static const Regex rx(UR"((?i)[ \t>*|-]*witness(?:['’]s)?(?:[ \t]+(?:name|address|details))?[ \t]*:[ \t]*)");
  return rx;
}

const Regex& STREET_AFTER() {
  static const Regex rx(
      UR"((?i)[ \t]+(?:street|st|road|rd|avenue|ave|boulevard|blvd|drive|dr|lane|ln|way|court|ct|place|pl|parkway|)"
      UR"(pkwy|terrace|highway|hwy|square|sq|plaza|row|close|crescent)(?!\w))");
  return rx;
}

const OrgWordSet& BUILDING_NOUNS() {
  static const OrgWordSet s{U"house", U"building", U"tower", U"towers", U"centre", U"center", U"hall",
                            U"chambers", U"wharf", U"suite", U"floor", U"block", U"wing", U"campus",
                            U"works", U"yard", U"depot", U"warehouse", U"branch", U"office"};
  return s;
}

const OrgWordSet& UNIT_NOUNS() {
  static const OrgWordSet s{U"plant", U"site", U"hub", U"facility", U"store", U"showroom",
                            U"desk", U"line", U"counter", U"department", U"dept", U"division"};
  return s;
}

SV slice(SV text, size_t a, size_t b) { return a < b ? text.substr(a, b - a) : SV(); }

bool place_word(SV w, bool unit = false) {
  S lw = lower_word(w);
  while (!lw.empty() && lw.back() == U'.') lw.pop_back();
  return in(GEO_WORDS(), lw) || in(STREET_TYPES(), lw) || in(STREET_NOUNS(), lw) || in(BUILDING_NOUNS(), lw) ||
         (unit && in(UNIT_NOUNS(), lw));
}

const Regex& LETTER_WORD() {
  static const Regex rx(UR"([^\W\d_][\w'’-]*)");
  return rx;
}

bool address_name(SV text, size_t a, size_t b) {
  static const Regex number_before(UR"(\d[\w/-]*[ \t]+\z)");
  if (number_before.contains(slice(text, a >= 12 ? a - 12 : 0, a))) return true;
  SV name = slice(text, a, b);
  auto words = LETTER_WORD().find_all(name);
  if (!words.empty() && place_word(words.back().str(name), words.size() >= 2)) return true;
  static const Regex caps_after(UR"((?:[ \t]+([A-Z][\w'’-]*\.?)){1,3})");
  SV after = text.substr(b, 48);
  Match m;
  if (caps_after.match_at(after, 0, &m)) {
    SV run = m.str(after);
    auto cws = LETTER_WORD().find_all(run);
    if (!cws.empty()) {
      if (place_word(cws.front().str(run))) return true;
      SV rest = after.substr(m.end());
      size_t k = 0;
      while (k < rest.size() && (rest[k] == U' ' || rest[k] == U'\t')) ++k;
      bool letter_follows = k < rest.size() && is_letter(rest[k]);
      if (place_word(cws.back().str(run), true) && !letter_follows) return true;
    }
  }
  return false;
}

bool person_pair(SV first, SV second) {
  S f = lower_word(first), s = lower_word(second);
  if (!_given_any().count(f) || place_word(first, true) || place_word(second, true)) return false;
  return family_word(s) || given_word(s);
}

bool join_word(SV w) {
  S lw = lower_word(w);
  return w == U"@" || in(ORG_PASS_LEAD(), lw) || in(ROLE_TITLES(), lw) || function_word(lw);
}

// Runs of words in scripts without letter case, read as a name.
bool uncased_person_in(SV between) {
  std::vector<S> run;
  auto flush = [&]() {
    bool hit = false;
    if (!run.empty()) {
      S joined;
      for (const S& w : run) joined += (joined.empty() ? U"" : U" ") + w;
      hit = _uncased_name(joined);
    }
    run.clear();
    return hit;
  };
  for (const S& w : words_of(between)) {
    bool uncased = !w.empty() && std::all_of(w.begin(), w.end(), [](char32_t c) {
      return c >= 0x370 && is_letter(c) && !is_upper(c) && !is_lower(c);
    });
    if (uncased) {
      run.push_back(w);
      continue;
    }
    if (flush()) return true;
  }
  return flush();
}

bool phone_owner_person(SV text, size_t org_start, size_t org_end, size_t pos, const std::vector<Range>& persons,
                        size_t value_ls) {
  for (const Range& p : persons)
    if (p.first >= std::max(org_end, value_ls) && p.second <= pos && !address_name(text, p.first, p.second) &&
        !ORG_LINE_LABEL().contains(slice(text, p.second, pos)))
      return true;
  SV between = slice(text, org_end, pos);
  if (ORG_LINE_LABEL().contains(between)) return false;
  static const Regex pair_rx(UR"((?<![\w'’-])([A-Z]\p{L}+)[ \t]+([A-Z]\p{L}[\w'’-]*))");
  for (const Match& m : pair_rx.find_all(between)) {
    SV first = m.str(between, 1), second = m.str(between, 2);
    if (in(ORG_PASS_LEAD(), LowerWord(first))) continue;
    size_t a = org_end + m.start(), b = org_end + m.end();
    if (person_pair(first, second) && !address_name(text, a, b)) return true;
  }
  if (uncased_person_in(between)) return true;
  if (org_start == static_cast<size_t>(-1)) return false;

  // The company's start on the value's line, moved back over the words of its name.
  size_t start = std::max(org_start, value_ls);
  static const Regex name_word_before(UR"((?:[A-Z][\w'’.-]*|&|and|of|the)[ \t]+\z)");
  for (;;) {
    Match m;
    SV before = slice(text, value_ls, start);
    if (!name_word_before.search(before, m)) break;
    start = value_ls + m.start();
  }
  while (start < pos && !is_upper(text[start])) ++start;
  static const Regex sentence_end(UR"([.!?][ \t]+[A-Z])");
  static const Regex word_or_at(UR"([^\W\d_][\w'’-]*|@)");
  for (const Range& p : persons) {
    if (p.first < value_ls || p.second > start) continue;
    SV gap = slice(text, p.second, start);
    if (gap.find(U'\n') != SV::npos || sentence_end.contains(gap) || gap.size() > 60) continue;
    auto ws = word_or_at.find_all(gap);
    if (ws.size() <= 5 && std::all_of(ws.begin(), ws.end(), [&](const Match& w) { return join_word(w.str(gap)); }))
      return true;
  }
  return false;
}

}  // namespace

std::vector<Match> _trade_line_matches(SV text) {
  // A match is a whole line of the pattern's characters: word characters,
  // quotes, dots, hyphens and commas, blanks, ">", "&", the asterisks of
  // bold type, and a carriage return before the line's end. Only the lines
  // made of nothing else are tried.
  auto readable = [](SV t, size_t p) {
    for (; p < t.size() && t[p] != U'\n'; ++p) {
      const char32_t c = t[p];
      if (!pattern_word_char(c) && SV(U" \t>&,\r'\u2019.-*").find(c) == SV::npos) return false;
    }
    return true;
  };
  return find_all_at(TRADE_LINE_RX(), text, starts_where(text, line_starts(text), readable));
}

const Regex& LINE_END_NAME_RX() {
  static const Regex rx(UR"((?m)((?:[A-Z][\w'’.-]*[ \t]+|&[ \t]+){0,5}[A-Z][\w'’.-]*)(?:[ \t]*\r?$|[ \t]*,))");
  return rx;
}

std::vector<Match> _line_end_names(SV text) {
  // The pattern read by hand: a match is a chain of up to six tokens, each a
  // capital and the word characters, quotes, dots and hyphens after it, or an
  // "&" (never the last), with blanks between them; its last word ends the
  // line or stands before a comma, after blanks. A word runs as far as it can
  // and so do the blanks (a shorter run leaves a character that nothing after
  // it can take), so from each capital or "&" the chain can only be read one
  // way, and at most one of its words ends a line or stands before a comma.
  // As find_all does, each match is the first from the end of the one before.
  std::vector<Match> out;
  const size_t n = text.size();
  auto word_char = [](char32_t c) {
    return pattern_word_char(c) || c == U'\'' || c == U'\u2019' || c == U'.' || c == U'-';
  };
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  auto capital = [](char32_t c) { return c >= U'A' && c <= U'Z'; };
  for (size_t p = 0; p < n; ++p) {
    if (!capital(text[p]) && text[p] != U'&') continue;
    size_t t = p;
    for (int units = 0;; ++units) {
      const bool word = capital(text[t]);
      size_t e = t + 1;
      if (word)
        while (e < n && word_char(text[e])) ++e;
      size_t r = e;
      while (r < n && blank(text[r])) ++r;
      if (word) {
        // The last word: a comma, or an optional carriage return and the line's end.
        const size_t q = r < n && text[r] == U'\r' ? r + 1 : r;
        const bool comma = r < n && text[r] == U',';
        if (comma || q == n || text[q] == U'\n') {
          const size_t end = comma ? r + 1 : q;
          Match m;
          m.groups.assign(2, {p, end});
          m.groups[1] = {p, e};
          out.push_back(m);
          p = end - 1;  // the next search starts at this match's end
          break;
        }
      }
      // Otherwise a unit: blanks, then a capital or an "&" opening the next token.
      if (units == 5 || r == e || r == n || (!capital(text[r]) && text[r] != U'&')) break;
      t = r;
    }
  }
  return out;
}

std::vector<Range> trade_lines(SV text, size_t base, SV pre) {
  std::vector<Range> hits;
  const bool window_starts_line = base == 0 || text[base - 1] == U'\n';
  static const Regex digit(UR"(\d)");
  for (const Match& m : _trade_line_matches(pre)) {
    if (m.start() == 0 && !window_starts_line) continue;
    SV name = m.str(pre, 1);
    if (!is_industry(m.str(pre, 2)) || digit.contains(name)) continue;
    size_t ls = base + m.start();
    if (_recipient_block(text, ls, name)) continue;
    hits.emplace_back(base + m.start(1), base + m.end(2));
  }
  // Company names right before an address.
  // The person words cover the whole text: worked out only once a name gets that far.
  std::optional<OrgWordSet> persons;
  for (const Match& m : _line_end_names(pre)) {
    const bool inline_name = m.str(pre).find(U',') != SV::npos;
    if (inline_name && !HOUSE_NUMBER_AFTER().match_at(text, base + m.end())) continue;
    size_t s = m.start(1);
    if (s == 0) {
      if (!(base == 0 || text[base - 1] == U' ' || text[base - 1] == U'\t' || text[base - 1] == U'\n')) continue;
    } else if (SV(U" \t\n(>|").find(pre[s - 1]) == SV::npos) {
      continue;
    }
    // Words of the name, with their offsets.
    std::vector<std::pair<size_t, S>> words;
    SV name = m.str(pre, 1);
    size_t i = 0;
    while (i < name.size()) {
      while (i < name.size() && (name[i] == U' ' || name[i] == U'\t')) ++i;
      size_t a = i;
      while (i < name.size() && name[i] != U' ' && name[i] != U'\t') ++i;
      if (i > a) words.emplace_back(s + a, S(name.substr(a, i - a)));
    }
    size_t lead = 0;
    while (lead + 1 < words.size() &&
           (run_lead(words[lead].second) || in(CONNECT(), LowerWord(words[lead].second)) ||
            words[lead].second.back() == U':'))
      ++lead;
    words.erase(words.begin(), words.begin() + lead);
    size_t core_end = words.size();
    while (core_end > 0 && (is_legal(words[core_end - 1].second) || is_industry(words[core_end - 1].second))) --core_end;
    std::vector<S> core, anchors;
    bool digits = false;
    for (size_t k = 0; k < words.size(); ++k) {
      if (has_digit(words[k].second)) digits = true;
      if (k < core_end) {
        if (words[k].second != U"&") core.push_back(org_plain(words[k].second));
      } else {
        anchors.push_back(org_plain(words[k].second));
      }
    }
    if (core.empty() || anchors.empty() || digits) continue;
    if (!inline_name && !anchors_have_legal(anchors)) continue;
    const S& last_anchor = words.back().second;
    static const OrgWordSet state_like{U"as", U"co", U"nl", U"pa", U"sa", U"se"};
    if (is_all_caps(last_anchor) && in(state_like, org_plain(last_anchor))) continue;
    size_t line_start = base + s;
    while (line_start > 0 && text[line_start - 1] != U'\n') --line_start;
    if (RECIPIENT_LABEL().contains(slice(text, line_start, base + words.front().first))) continue;
    if (_recipient_block(text, line_start, name)) continue;
    bool given = std::any_of(core.begin(), core.end(), [](const S& w) { return given_word(w); });
    bool family = std::any_of(core.begin(), core.end(), [](const S& w) { return family_word(w); });
    if (!persons) persons = person_position_words(text);
    if (person_named(core, anchors, *persons) || (core.size() <= 2 && given && family)) continue;
    hits.emplace_back(base + words.front().first, base + m.end(1));
  }
  return hits;
}

std::vector<Range> holder_persons(SV text, const std::vector<Range>& persons_in) {
  // Persons whose words are all trade nouns (or who have no words) are no holders.
  std::vector<Range> persons;
  for (const Range& p : persons_in) {
    SV body = slice(text, p.first, p.second);
    auto ws = LETTER_WORD().find_all(body);
    if (ws.empty() || std::all_of(ws.begin(), ws.end(), [&](const Match& w) { return is_industry(w.str(body)); }))
      continue;
    persons.push_back(p);
  }
  return persons;
}

bool holder_between(SV text, size_t org_end, size_t pos, const std::vector<Range>& persons_in, std::string_view etype,
                    size_t org_start) {
  return holder_between_sifted(text, org_end, pos, holder_persons(text, persons_in), etype, org_start);
}

bool holder_between_sifted(SV text, size_t org_end, size_t pos, const std::vector<Range>& persons, std::string_view etype,
                           size_t org_start, std::unordered_map<size_t, bool>* sole_traders) {
  const Range value_line = line_bounds(text, pos);
  // A party joined to the company ("to", "and", "c/o"): the data after the party is the party's.
  for (const Range& p : persons) {
    if (p.first < value_line.first || p.first < org_end || p.second > pos) continue;
    if (PARTY_JOIN().full_match(slice(text, org_end, p.first)) && !STREET_AFTER().match_at(text.substr(p.second, 16), 0))
      return true;
  }
  // A party of a deed with its own address after its name on the value's line.
  for (const Range& p : persons) {
    if (p.first < value_line.first || p.first < org_end || p.second > pos) continue;
    Match m;
    if (PARTY_OF().match_at(slice(text, p.second, value_line.second), 0, &m) && p.second + m.end() <= pos + 1)
      return true;
    Match w;
    static const Regex comma_number(UR"([ \t]*,[ \t]*\d)");
    if (WITNESS_LINE().match_at(text, value_line.first, &w) && w.end() == p.first &&
        comma_number.match_at(text, p.second))
      return true;
  }
  // A sole trader's letterhead: the owner's whole name, then the trade.
  auto sole_trader = [&] {
    Range org_line_r = line_bounds(text, org_end == 0 ? 0 : org_end - 1);
    size_t end = std::min(text.size(), org_end + 1);
    SV line = slice(text, org_line_r.first, end);
    std::vector<OwnerRecord> owners;
    org_ranges(line, nullptr, &owners);
    for (const OwnerRecord& o : owners)
      if (o.kind == "strong" && org_line_r.first + o.name_end >= org_end) return true;
    return false;
  };
  if (sole_traders) {
    // The answer depends on the company line alone, shared by every value below it.
    auto [it, fresh] = sole_traders->try_emplace(org_end, false);
    if (fresh) it->second = sole_trader();
    if (it->second) return true;
  } else if (sole_trader()) {
    return true;
  }
  if (etype == PHONE) return phone_owner_person(text, org_start, org_end, pos, persons, value_line.first);
  // A holder, tenant or recipient named below the company (not its attention line).
  for (const Range& p : persons) {
    if (p.first < org_end || p.second > value_line.first) continue;
    Range pl = line_bounds(text, p.first);
    if (!ATTN_LINE().match_at(text, pl.first)) return true;
  }
  // An owner named in a labelled field above the company line.
  Range company_line = line_bounds(text, org_end == 0 ? 0 : org_end - 1);
  size_t block_start = 0;
  {
    size_t k = slice(text, 0, company_line.first).rfind(U"\n\n");
    if (k != SV::npos) block_start = k + 2;
  }
  static const Regex run3(UR"(\p{L}{3,})");
  // The company line's words, read only once a person above it needs them.
  std::optional<OrgWordSet> company_words;
  auto company_word = [&](SV w) {
    if (!company_words) {
      company_words.emplace();
      SV company_text = slice(text, company_line.first, org_end);
      for (const Match& m : run3.find_all(company_text)) company_words->insert(lower_word(m.str(company_text)));
    }
    return in(*company_words, LowerWord(w));
  };
  static const Regex field_label(UR"([ \t]*\p{L}[\w \t.'’/-]{0,30}:[ \t]*)");
  for (const Range& p : persons) {
    if (p.first < block_start || p.second > company_line.first) continue;
    SV body = slice(text, p.first, p.second);
    auto runs = run3.find_all(body);
    if (runs.size() < 2 || !company_word(runs.back().str(body))) continue;
    Range pl = line_bounds(text, p.first);
    if (field_label.full_match(slice(text, pl.first, p.first))) return true;
  }
  return false;
}

}  // namespace tw::detail
