// Organisation names in a text. The line scan reads each line once: it cuts
// the line into tokens, gathers runs of capitalised tokens, cuts a run at its
// commas and reads each piece as name words followed by anchors (legal forms
// and trade nouns). The vocabulary decides whether the name words are the
// firm's own (a range is added) or a person's (they stay redactable).
#include "detect/org/org_names.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/regex.h"
#include "core/tables/ru_morph.h"
#include "core/text.h"
#include "detect/match_starts.h"
#include "detect/name_words.h"
#include "detect/org/role_mailboxes.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"
#include "detect/word_index.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

bool in(const OrgWordSet& set, SV w) { return set.contains(w); }
bool in(const FixedTextSet& set, SV w) { return set.contains(w); }

bool connector_word(SV tok) { return in(CONNECT(), LowerWord(tok)); }

bool cyrillic_letter(char32_t c) {
  return (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё' || c == U'Ї' || c == U'ї' || c == U'І' || c == U'і' ||
         c == U'Є' || c == U'є' || c == U'Ґ' || c == U'ґ';
}

// ---- patterns ----

// The roles themselves: every provider label holds one, at a word's start
// (after the line's start, a bar, a tab, a bullet or a blank).
const SV PROVIDER_ROLES =
    UR"(counsel|law[ \t]firm|solicitors?|attorneys|auditors?|audit[ \t]firm|accountants|accounting[ \t]firm|)"
    UR"(tax[ \t]advis[eo]rs?|underwriters?|placement[ \t]agent|registered[ \t]agent|transfer[ \t]agent|)"
    UR"(escrow[ \t]agent|paying[ \t]agent|custodian|fund[ \t]administrator|administrator|prime[ \t]broker|)"
    UR"(investment[ \t]bank(?:er)?s?|financial[ \t]advis[eo]rs?)";

}  // namespace

const Regex& PROVIDER_LABEL() {
  static const Regex rx(
      UR"((?im)(?:^|(?<=[|\t])|^[ \t]*[-*•])[ \t]*)"
      UR"((?:(?:company|issuer|investor|lender|borrower|buyer|seller|deal|outside|external|local|fund|lead|special|tax|corporate)[ \t])?)"
      UR"((?:legal[ \t])?)"
      UR"((?:)" + S(PROVIDER_ROLES) + UR"())"
      UR"([ \t]*(?::|\||\t|—|–|[ \t]-)[ \t]*)"
      UR"(([A-Za-z][\w'’-]+(?:(?:[ \t]*,[ \t]*|[ \t]+(?:&|and)[ \t]+|[ \t]+)[A-Za-z][\w'’-]+){1,3}))"
      UR"((?=[ \t]*(?:$|[,;(|\t]|[ \t]-)))");
  return rx;
}

std::vector<Match> _provider_labels(SV text) {
  // A label opens a line or follows a bar or a tab.
  return find_all_at(PROVIDER_LABEL(), text, line_starts(text, U"|\t"));
}

const PhraseGate& PROVIDER_LABEL_GATE() {
  // A role ends before blanks and its separator, none of them word characters.
  static const PhraseGate gate(PROVIDER_ROLES, true);
  return gate;
}

const Regex& HOST_RX() {
  static const Regex rx(
      UR"((?i)(?:https?://|(?<![\w.@-])www\.|(?<![\w.+-])([\w.+-]++)@))"
      // Labels are bounded as a host's are, so a long dotted run costs no
      // stack per label.
      UR"(((?:[^\W_](?:[^\W_]|-){0,61}(?<!-)\.){1,126}[a-z]{2,24})\b)");
  return rx;
}

namespace {

char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

// An ASCII character that may stand in an address's local part ([\w.+-]).
bool ascii_local(char32_t c) {
  return c < 0x80 && (c == U'_' || c == U'.' || c == U'+' || c == U'-' || (c >= U'0' && c <= U'9') ||
                      (ascii_lower(c) >= U'a' && ascii_lower(c) <= U'z'));
}

// Whether `word` (lower case ASCII) stands at `i`, compared without case.
bool ascii_at(SV text, size_t i, SV word) {
  if (i + word.size() > text.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (ascii_lower(text[i + k]) != word[k]) return false;
  return true;
}

}  // namespace

std::vector<Match> _host_matches(SV text) {
  // A match opens with "http://" or "https://" (the "s" also as a long s,
  // which matches it without case), with "www." or with the local part of an
  // address, which runs back from an "@" to the first character that cannot
  // be in it. Only those places are tried, each anchored, left to right:
  // the matches of a scan of the whole text, which costs several times more.
  std::vector<size_t> starts;
  for (size_t i : char_places(text, U"@hHwW")) {
    const char32_t c = ascii_lower(text[i]);
    if (c == U'@') {
      // Every place back to the last ASCII character outside the local part's
      // set may open the part; one after such a character is sure to.
      size_t from = i;
      while (from > 0 && !(text[from - 1] < 0x80 && !ascii_local(text[from - 1]))) --from;
      for (size_t x = from; x < i; ++x)
        if (x == 0 || !ascii_local(text[x - 1])) starts.push_back(x);
    } else if (c == U'h' && ascii_at(text, i + 1, U"ttp")) {
      size_t k = i + 4;
      if (k < text.size() && (ascii_lower(text[k]) == U's' || text[k] == U'\u017F')) ++k;
      if (ascii_at(text, k, U"://")) starts.push_back(i);
    } else if (c == U'w' && ascii_at(text, i + 1, U"ww.")) {
      starts.push_back(i);
    }
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return find_all_at(HOST_RX(), text, starts);
}

const Regex& BARE_HOST_RX() {
  static const Regex rx(
      UR"((?<![\w.@/-])(?:[A-Za-z0-9-]{1,30}\.){0,2}([A-Za-z0-9][A-Za-z0-9-]{2,62}))"
      UR"(\.(?:com|io|ai|app|co|net|org|dev|tech|so)(?![\w@-])(?!\.\p{L}))");
  return rx;
}

std::vector<Match> _bare_host_matches(SV text) {
  // A match is made of ASCII letters, digits, hyphens and dots, and no such
  // character may stand before it: it opens a maximal run of them, one that
  // holds a dot with something after it. Only those runs are tried.
  auto host_char = [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'.';
  };
  // Such a run is found from its dots: the run around a dot with a host
  // character after it opens where the host characters before the dot begin.
  // Each run is read once, from its first such dot.
  std::vector<size_t> starts;
  size_t read_to = 0;
  for (size_t dot = find_char(text, U'.'); dot != SV::npos; dot = find_char(text, U'.', dot + 1)) {
    if (dot < read_to || dot + 1 >= text.size() || !host_char(text[dot + 1])) continue;
    size_t i = dot;
    while (i > 0 && host_char(text[i - 1])) --i;
    starts.push_back(i);
    for (read_to = dot + 1; read_to < text.size() && host_char(text[read_to]);) ++read_to;
  }
  return find_all_at(BARE_HOST_RX(), text, starts);
}

namespace {

const OrgWordSet& SECOND_LEVEL() {
  static const OrgWordSet s{U"ac",  U"co",  U"go",  U"me",  U"ne",  U"or", U"com",
                            U"edu", U"gov", U"ltd", U"net", U"org", U"plc"};
  return s;
}

const OrgWordSet& HOST_TAGS() {
  static const OrgWordSet s{U"co",     U"inc", U"llc",    U"ltd", U"hq",   U"usa",  U"us",    U"uk",
                            U"group",  U"online", U"app", U"shop", U"store", U"intl", U"global"};
  return s;
}

const Regex& CYR_ORG_RX() {
  static const Regex rx(
      UR"((?:(?<!\w)(?:ООО|ОАО|ЗАО|ПАО|АО|НАО|ТОО|ТОВ|ПрАТ|ПАТ|АТ|ГУП|МУП|НКО|АНО|ОДО|ЧУП|УП)(?!\w))"
      UR"(|[Оо]бществ\w*[ ]с[ ]ограниченной[ ]ответственностью)"
      UR"(|[Аа]кционерн\w*[ \t][Оо]бществ\w*)"
      UR"(|[Тт]овариств\w*[ ]з[ ]обмеженою[ ]відповідальністю))"
      UR"([ \t]*[«"“„]([^»"”“\n]{2,60})[»"”“])");
  return rx;
}

const SV TITLES_BEFORE = U"Mr|Mrs|Ms|Miss|Mx|Dr|Prof|Herr|Frau|Mme|Mlle|Sr|Sra|Sir|Dame";

const Regex& TITLE_BEFORE() {
  static const Regex rx(U"(?<!\\w)(?:" + S(TITLES_BEFORE) + UR"()\.?[ \t]+([^\W\d_][\w'’-]+))");
  return rx;
}

// A title ends before its optional full stop and blanks.
const PhraseGate& TITLE_BEFORE_GATE() {
  static const PhraseGate gate(TITLES_BEFORE, true);
  return gate;
}

}  // namespace

const Regex& CAP_PAIR() {
  static const Regex rx(UR"((?<![\w'’-])([^\W\d_][\w'’]*)[ \t]+(?:[A-Z]\.[ \t]*)?([^\W\d_][\w'’-]+))");
  return rx;
}

namespace {
bool blank(char32_t c) { return c == U' ' || c == U'\t'; }
// What [^\W\d_] matches: a word character that is no decimal digit nor the underscore.
bool letterlike(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return pattern_word_char(c) && !is_decimal(c);
}
bool quote(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Calls fn(start, first_end, second_start, end) for each match of CAP_PAIR,
// as find_all gives them, without making them.
template <class Fn>
void each_cap_pair(SV text, Fn&& fn) {
  // The pattern read by hand. Its first word runs over every word character
  // and quote (a blank must follow, so no shorter run could do), the blanks
  // after it all go (a blank cannot open what follows), and the second word
  // runs as far as it can; an initial and a full stop come before the second
  // word when a word of two or more characters follows them. Each match
  // starts at the first place from the end of the one before where all of
  // that holds, as find_all would have it: no place is tried twice.
  const size_t n = text.size();
  auto run_end = [&](size_t i, bool hyphen) {
    while (i < n && (pattern_word_char(text[i]) || quote(text[i]) || (hyphen && text[i] == U'-'))) ++i;
    return i;
  };
  for (size_t p = 0; p < n; ++p) {
    if (!letterlike(text[p])) continue;
    if (p > 0 && (pattern_word_char(text[p - 1]) || quote(text[p - 1]) || text[p - 1] == U'-')) continue;
    const size_t q = run_end(p + 1, false);
    size_t r = q;
    while (r < n && blank(text[r])) ++r;
    if (r == q || r == n) continue;
    size_t second = n, end = n;
    if (text[r] >= U'A' && text[r] <= U'Z' && r + 1 < n && text[r + 1] == U'.') {
      size_t s = r + 2;
      while (s < n && blank(text[s])) ++s;
      if (s < n && letterlike(text[s]) && run_end(s + 1, true) > s + 1) second = s, end = run_end(s + 1, true);
    }
    if (second == n && letterlike(text[r]) && run_end(r + 1, true) > r + 1) second = r, end = run_end(r + 1, true);
    if (second == n) continue;
    fn(p, q, second, end);
    p = end - 1;  // the next search starts at this match's end
  }
}
}  // namespace

// Asked between every two tokens of a capitalised line, so read by hand
// rather than by pattern calls on a few characters each.
bool _name_gap(SV gap) {
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  if (gap.empty() || gap.size() > 3) return false;
  if (gap.size() <= 2 && std::all_of(gap.begin(), gap.end(), blank)) return true;
  // A hyphen or en dash, with at most one blank on each side (a blank can
  // never be the dash, so a leading one is always the optional blank).
  size_t i = blank(gap[0]) ? 1 : 0;
  if (i >= gap.size() || (gap[i] != U'-' && gap[i] != U'\u2013')) return false;
  ++i;
  if (i < gap.size() && blank(gap[i])) ++i;
  return i == gap.size();
}

bool _name_comma_gap(SV gap) {
  return (gap.size() == 2 || gap.size() == 3) && gap[0] == U',' &&
         std::all_of(gap.begin() + 1, gap.end(), [](char32_t c) { return c == U' ' || c == U'\t'; });
}

std::vector<Match> _cap_pairs(SV text) {
  std::vector<Match> out;
  each_cap_pair(text, [&](size_t p, size_t q, size_t second, size_t end) {
    Match m;
    m.groups.assign(3, {p, end});
    m.groups[1] = {p, q};
    m.groups[2] = {second, end};
    out.push_back(m);
  });
  return out;
}

const Regex& BRAND_CANDIDATE_RX() {
  static const Regex rx(UR"((?<![\w'’@./-])(?:[A-Z][a-z]{3,}|[A-Z]{4,})(?![\w@'’-])(?!\.\p{L}))");
  return rx;
}

std::vector<Match> _brand_candidates(SV text) {
  // The pattern read by hand: a capital that no word character, quote, "@",
  // dot, slash or hyphen comes before, then three or more small ASCII
  // letters or three or more capitals, all of them (a shorter run would leave
  // a letter, which the end forbids), then no word character, "@", quote or
  // hyphen, and no full stop before a letter.
  auto lower = [](char32_t c) { return c >= U'a' && c <= U'z'; };
  auto upper = [](char32_t c) { return c >= U'A' && c <= U'Z'; };
  auto glued = [](char32_t c, SV also) { return pattern_word_char(c) || quote(c) || also.find(c) != SV::npos; };
  std::vector<Match> out;
  const size_t n = text.size();
  for (size_t p = 0; p < n; ++p) {
    if (!upper(text[p]) || (p > 0 && glued(text[p - 1], U"@./-"))) continue;
    size_t e = p + 1;
    while (e < n && lower(text[e])) ++e;
    if (e - p < 4) {
      e = p + 1;
      while (e < n && upper(text[e])) ++e;
      if (e - p < 4) continue;
    }
    if (e < n && (glued(text[e], U"@-") || (text[e] == U'.' && e + 1 < n && is_letter(text[e + 1])))) continue;
    Match m;
    m.groups.assign(1, {p, e});
    out.push_back(m);
    p = e - 1;
  }
  return out;
}

const Regex& CAPITAL_RUN_RX() {
  static const Regex rx(
      UR"((?<![\w'’@.-])(?>[A-Z][\w'’-]*(?:[ \t]+(?:(?:&|and|AND)[ \t]+)?[A-Z][\w'’-]*){1,3})(?![\w@.-]))");
  return rx;
}

std::vector<Match> _capital_runs(SV text) {
  // The pattern read by hand. Its words (a capital and every word character,
  // quote and hyphen after it) and blanks run as far as they can, and it
  // takes as many words as it can, each after blanks and an optional "&",
  // "and" or "AND" and blanks; then the run is fixed, and stands when no word
  // character, "@", dot or hyphen follows it.
  const size_t n = text.size();
  auto upper = [](char32_t c) { return c >= U'A' && c <= U'Z'; };
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  auto word_end = [&](size_t i) {
    while (i < n && (pattern_word_char(text[i]) || quote(text[i]) || text[i] == U'-')) ++i;
    return i;
  };
  std::vector<Match> out;
  for (size_t p = 0; p < n; ++p) {
    if (!upper(text[p])) continue;
    if (p > 0 && (pattern_word_char(text[p - 1]) || quote(text[p - 1]) || SV(U"@.-").find(text[p - 1]) != SV::npos))
      continue;
    size_t e = word_end(p + 1);
    int words = 0;
    for (; words < 3; ++words) {
      size_t b = e;
      while (b < n && blank(text[b])) ++b;
      if (b == e || b == n) break;
      size_t c = 0;
      if (text[b] == U'&') c = b + 1;
      else if (text.substr(b, 3) == U"and" || text.substr(b, 3) == U"AND") c = b + 3;
      if (c) {
        size_t d = c;
        while (d < n && blank(text[d])) ++d;
        if (d > c && d < n && upper(text[d])) {
          e = word_end(d + 1);
          continue;
        }
      }
      if (!upper(text[b])) break;
      e = word_end(b + 1);
    }
    if (words == 0) continue;
    if (e < n && (pattern_word_char(text[e]) || SV(U"@.-").find(text[e]) != SV::npos)) continue;
    Match m;
    m.groups.assign(1, {p, e});
    out.push_back(m);
    p = e - 1;
  }
  return out;
}

const Regex& SURNAME_COMMA() {
  static const Regex rx(UR"((?<![\w'’-])([^\W\d_][\w'’-]+),[ \t]+([^\W\d_][\w'’]*))");
  return rx;
}

std::vector<Match> _surname_commas(SV text) {
  // The word before the comma runs back from it over word characters,
  // apostrophes and hyphens; it opens after the last ASCII character outside
  // them, or after any other character (one that may end a word or not).
  auto ascii_member = [](char32_t c) {
    return c < 0x80 && (c == U'_' || c == U'\'' || c == U'-' || (c >= U'0' && c <= U'9') ||
                        (ascii_lower(c) >= U'a' && ascii_lower(c) <= U'z'));
  };
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != U',') continue;
    size_t from = i;
    while (from > 0 && !(text[from - 1] < 0x80 && !ascii_member(text[from - 1]))) --from;
    for (size_t x = from; x < i; ++x)
      if (x == 0 || !ascii_member(text[x - 1])) starts.push_back(x);
  }
  return find_all_at(SURNAME_COMMA(), text, starts);
}

namespace {

const Regex& JOINED_BEFORE() {
  static const Regex rx(UR"((?:&|(?<!\w)(?:and|und|et|y))[ \t]+\z)");
  return rx;
}

const Regex& LETTER_WORD_RX() {
  static const Regex rx(UR"([^\W\d_][\w'’-]*)");
  return rx;
}

bool starts_upper(SV w) { return !w.empty() && is_upper(w[0]); }

// The word in plain form and each non-empty part of it between hyphens.
void add_with_parts(OrgWordSet& out, SV word) {
  S p = org_plain(word);
  if (p.empty()) return;
  out.insert(p);
  size_t a = 0;
  while (a <= p.size()) {
    size_t b = p.find(U'-', a);
    if (b == S::npos) b = p.size();
    if (b > a && b - a < p.size()) out.insert(p.substr(a, b - a));
    a = b + 1;
  }
}

// ---- web hosts ----

bool trade_tail(SV rest) {
  if (rest.empty()) return true;
  for (size_t n = rest.size(); n >= 2; --n) {
    S head(rest.substr(0, n));
    if ((in(INDUSTRY(), head) || in(LEGAL_FORMS(), head) || in(HOST_TAGS(), head)) && trade_tail(rest.substr(n)))
      return true;
  }
  return false;
}

// Whether a label opens with the leading ASCII letters and digits of `run`, lowered.
bool any_label_opens_with(const OrgWordSet& labels, SV run) {
  size_t n = 0;
  auto alnum = [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  };
  while (n < run.size() && alnum(run[n])) ++n;
  for (const S& label : labels) {
    if (label.size() < n) continue;
    size_t k = 0;
    while (k < n && label[k] == ascii_lower(run[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

// A brand alone or followed by trade nouns, legal forms or short tags, run together as host labels are.
bool labelled(SV w, const OrgWordSet& labels) {
  if (w.empty()) return false;
  for (const S& label : labels)
    if (SV(label).starts_with(w) && trade_tail(SV(label).substr(w.size()))) return true;
  return false;
}

S without_hyphens(SV w) {
  S out;
  for (char32_t c : w)
    if (c != U'-') out += c;
  return out;
}

// Hosts written without a scheme ("northwind.com"), free-mail hosts left out.
void add_bare_hosts(SV text, OrgWordSet& out) {
  for (const Match& m : _bare_host_matches(text))
    if (!FREEMAIL().match_at(U"@" + lower_word(m.str(text)), 0)) out.insert(without_hyphens(lower_word(m.str(text, 1))));
}

// ---- the name finder ----

// A token of a line: its place and a view of its characters in the text
// being scanned, which outlives every token cut from it.
struct Token {
  size_t start;
  size_t end;
  SV text;
};

class NameFinder {
 public:
  NameFinder(SV text, const std::vector<Span>* spans, const OrgWordSet* person_words, const WordIndex* words)
      : text_(text), spans_(spans), given_persons_(person_words), words_(words) {}

  OrgNames run() {
    provider_firms();
    domain_names();
    return scan_lines();
  }

  // The line scan and the Cyrillic names alone: the only steps that give
  // phrases and owners (the firms after a role label and the names that
  // spell a host only add ranges, and nothing later reads those).
  OrgNames scan_lines() {
    persons_of_text();
    size_t a = 0;
    while (a <= text_.size()) {
      size_t b = find_char(text_, U'\n', a);
      if (b == SV::npos) b = text_.size();
      scan_line(a, b);
      a = b + 1;
    }
    // Every legal form the pattern knows opens with a Cyrillic letter.
    if (!ru_morph::has_cyrillic(text_)) return std::move(out_);
    for (const Match& m : CYR_ORG_RX().find_all(text_)) {
      S name(trim(m.str(text_, 1)));
      if (cyr_person(name)) continue;
      out_.ranges.emplace_back(m.start(1), m.end(1));
      out_.phrases.insert(to_lower(name));
    }
    return std::move(out_);
  }

 private:
  SV text_;
  const std::vector<Span>* spans_;
  const OrgWordSet* given_persons_;
  const WordIndex* words_;
  OrgWordSet persons_;
  bool persons_ready_ = false;
  OrgNames out_;

  SV at(size_t s, size_t e) const { return text_.substr(s, e - s); }

  // Two or more family names after a professional-role label are the firm, not its partners.
  void provider_firms() {
    if (words_ && !PROVIDER_LABEL_GATE().open(*words_, text_)) return;
    for (const Match& m : _provider_labels(text_)) {
      SV name = m.str(text_, 1);
      std::vector<S> words;
      for (const Match& w : LETTER_WORD_RX().find_all(name)) {
        SV word = w.str(name);
        if (LowerWord(word).view() != U"and") words.push_back(org_plain(word));
      }
      if (words.size() < 2) continue;
      bool firm = std::all_of(words.begin(), words.end(), [](const S& w) {
        return !in(FAMILY_WORDS(), w) && !given_word(w) && !tables_seam::TITLES().count(w) &&
               (family_word(w) || unknown_word(w));
      });
      if (firm) out_.ranges.emplace_back(m.start(1), m.end(1));
    }
  }

  bool person_pair_in(const std::vector<S>& side) const {
    for (size_t i = 0; i + 1 < side.size(); ++i)
      if (given_word(side[i]) && family_word(side[i + 1]) && !given_word(side[i + 1])) return true;
    return false;
  }

  // Capitalised names whose run-together form is the text's own web host ("Northwind Logistics", northwindlogistics.co.uk).
  void domain_names() {
    // The hosts are read once: the bare ones only add to the linked and mailed ones.
    OrgWordSet hosts = host_labels(text_);
    OrgWordSet labels;
    for (const S& l : hosts)
      if (l.size() >= 6) labels.insert(l);
    if (!labels.empty()) {
      // The run is taken whole: a run that ends in a full stop is no candidate, and
      // no shorter run inside it is either ("Okafor & Daughters Ltd." never
      // becomes "Okafor & Daughters", which would hide the owner's name).
      static const Regex word_rx(UR"(&|[^\s&]+)");
      for (const Match& m : _capital_runs(text_)) {
        SV c = m.str(text_);
        // Every spelling of a run opens with its first word's leading ASCII
        // letters and digits, lowered (a run opens with a capital, which no
        // stripping, possessive or hyphen removal touches), and a label it
        // matches opens with that spelling: a run whose opening no label
        // shares is no candidate, and is not read word by word.
        if (!any_label_opens_with(labels, c)) continue;
        std::vector<S> words;
        for (const Match& w : word_rx.find_all(c)) {
          SV word = w.str(c);
          words.push_back(word == U"&" ? S(U"&") : org_plain(word));
        }
        S forms[3];
        for (const S& w : words) {
          if (w == U"&") {
            forms[0] += U"and";
            forms[1] += U"n";
            continue;
          }
          S bare = without_hyphens(w);
          for (S& f : forms) f += bare;
        }
        bool spelled = std::any_of(std::begin(forms), std::end(forms),
                                   [&](const S& f) { return f.size() >= 6 && labelled(f, labels); });
        if (!spelled) continue;
        std::vector<std::vector<S>> sides(1);
        for (const S& w : words) {
          if (w == U"&" || w == U"and") {
            sides.emplace_back();
            continue;
          }
          sides.back().push_back(w);
        }
        bool person;
        if (sides.size() >= 2) {
          person = std::any_of(sides.begin(), sides.end(), [&](const std::vector<S>& s) { return person_pair_in(s); });
        } else {
          bool given = std::any_of(words.begin(), words.end(), [](const S& w) { return given_word(w); });
          bool family = std::any_of(words.begin(), words.end(),
                                    [](const S& w) { return family_word(w) && !given_word(w); });
          person = person_named(words, {}) || (given && family);
        }
        if (!person) out_.ranges.emplace_back(m.start(), m.end());
      }
    }
    add_bare_hosts(text_, hosts);
    one_word_brands(hosts);
  }

  // A single capitalised word that spells the host ("Zentrovix" at zentrovix.com).
  void one_word_brands(const OrgWordSet& labels) {
    if (labels.empty()) return;
    OrgWordSet named;
    if (spans_) {
      // What a person's name adds depends on its text alone: each text is read once.
      std::unordered_set<SV> seen;
      for (const Span& sp : *spans_) {
        if (sp.etype() != "PERSON") continue;
        SV person = at(sp.start(), sp.end());
        if (!seen.insert(person).second) continue;
        OrgWordSet words;
        for (const Match& w : LETTER_WORD_RX().find_all(person)) {
          SV word = w.str(person);
          static const Regex caps(UR"([A-Z]{2,6})");
          if (caps.full_match(word) && !labelled(lower_word(word), labels)) continue;
          if (is_industry(word) || is_legal(word)) continue;
          words.insert(org_plain(word));
        }
        if (words.size() >= 2) named.insert(words.begin(), words.end());
      }
    }
    OrgWordSet brands;
    for (const Match& m : _brand_candidates(text_)) {
      const LowerWord lower(m.str(text_));
      const SV lw = lower.view();
      if (!labelled(lw, labels) || !unknown_word(lw) || _surname_like(lw) || in(named, lw) || in(persons_of_text(), lw))
        continue;
      out_.ranges.emplace_back(m.start(), m.end());
      brands.insert(S(lw));
    }
    if (brands.empty()) return;
    for (const Match& m : _bare_host_matches(text_))
      if (in(brands, LowerWord(m.str(text_, 1)))) out_.ranges.emplace_back(m.start(1), m.end(1));
  }

  // The person words, computed once (the one-word brand rule may ask before the line scan).
  const OrgWordSet& persons_of_text() {
    if (given_persons_) return *given_persons_;
    if (!persons_ready_) {
      persons_ = person_position_words(text_);
      persons_ready_ = true;
    }
    return persons_;
  }

  // ---- line scan ----

  static bool cap_token(SV t) {
    if (t.empty()) return false;
    if (is_upper(t[0]) || t == U"&") return true;
    if (t.size() <= 4 && is_decimal(t[0])) return true;
    return t == U"e.V." || t == U"eV" || t == U"mbB";
  }
  static bool cyr_token(SV t) { return std::any_of(t.begin(), t.end(), cyrillic_letter); }

  bool joins(const Token& last, const Token& t) const {
    SV gap = at(last.end, t.start);
    bool gap_ok = _name_gap(gap) || (_name_comma_gap(gap) && cap_token(t.text) && t.text != U"&");
    if (!gap_ok) return false;
    bool letters = is_letter(last.text[0]) && is_letter(t.text[0]);
    if (letters && cyr_token(last.text) != cyr_token(t.text)) return false;
    return cap_token(t.text) || connector_word(t.text);
  }

  // The tokens of a line: a letter and any word characters, apostrophes, dots
  // and hyphens ("Inc.", "S.A.", "e.V."); a lone "&"; a digit and any word
  // characters and hyphens.
  static std::vector<Token> line_tokens(size_t base, SV line) {
    std::vector<Token> toks;
    size_t i = 0;
    while (i < line.size()) {
      char32_t c = line[i];
      size_t s = i;
      if (c == U'&') {
        ++i;
      } else if (is_letter(c) || (is_numeric(c) && !is_decimal(c))) {
        ++i;
        while (i < line.size() && (word_char(line[i]) || line[i] == U'\'' || line[i] == U'\u2019' || line[i] == U'.' ||
                                   line[i] == U'-'))
          ++i;
      } else if (is_decimal(c)) {
        ++i;
        while (i < line.size() && (word_char(line[i]) || line[i] == U'-')) ++i;
      } else {
        ++i;
        continue;
      }
      toks.push_back({base + s, base + i, line.substr(s, i - s)});
    }
    return toks;
  }

  void scan_line(size_t a, size_t b) {
    std::vector<Token> run;
    SV line = at(a, b);
    // A run opens with a capitalised token, and only a capital letter can start
    // a name with an anchor after it: a line without one names no company.
    if (std::none_of(line.begin(), line.end(), [](char32_t c) { return is_upper(c); })) return;
    std::vector<Token> toks = line_tokens(a, line);
    for (const Token& t : toks) {
      if (!run.empty() && joins(run.back(), t)) {
        run.push_back(t);
        // A run-in sentence end closes the run ("Inc." and "St." do not).
        if (t.text.back() == U'.' && !is_legal(t.text) && t.text.size() > 3) {
          take(run);
          run.clear();
        }
        continue;
      }
      take(run);
      run.clear();
      if (cap_token(t.text)) run.push_back(t);
    }
    take(run);
  }

  void take(const std::vector<Token>& run) {
    if (run.empty()) return;
    // Whether a partner word stands at or after each token, read once from the
    // end on the first comma, so a long comma-separated run costs one pass.
    std::vector<char> partners_from;
    auto partners_follow = [&](size_t i) {
      if (partners_from.empty()) {
        partners_from.assign(run.size() + 1, 0);
        for (size_t k = run.size(); k-- > 0;) {
          const LowerWord lower(run[k].text);
          const SV l = lower.view();
          partners_from[k] = partners_from[k + 1] || l == U"&" || l == U"and" || l == U"und" || l == U"et";
        }
      }
      return partners_from[i] != 0;
    };
    std::vector<Token> piece;
    piece.reserve(run.size());
    for (size_t i = 0; i < run.size(); ++i) {
      if (i > 0 && at(run[i - 1].end, run[i].start).find(U',') != SV::npos && !is_legal(run[i].text)) {
        if (!partners_follow(i)) {
          take_run(piece);
          piece.clear();
        }
      }
      piece.push_back(run[i]);
    }
    take_run(piece);
  }

  static bool street_type_next(const std::vector<Token>& run, size_t i) {
    return i + 1 < run.size() && in(STREET_TYPES(), LowerWord(org_bare(run[i + 1].text)));
  }
  bool anchor(const std::vector<Token>& run, size_t i) const {
    return (is_legal(run[i].text) || is_industry(run[i].text)) && !street_type_next(run, i) &&
           !rank_before_name(text_, run[i].start);
  }
  static bool filler(SV t) {
    static const Regex numeral(UR"([IVX]{1,4}|\d{1,2})");
    return connector_word(t) || numeral.full_match(t);
  }

  void take_run(const std::vector<Token>& run) {
    const size_t n = run.size();
    if (n == 0) return;
    if (n == 1) {
      if (de_institution(LowerWord(org_bare(run[0].text)))) out_.ranges.emplace_back(run[0].start, run[0].end);
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      if (!de_institution(LowerWord(org_bare(run[i].text)))) continue;
      // The institution and the place after it ("Sparkasse Hannover").
      size_t last = i;
      if (i + 1 < n) {
        SV nx = run[i + 1].text;
        if (nx.size() >= 2 && is_upper(nx[0]) && is_lower(nx[1]) && !given_word(LowerWord(org_bare(nx)))) last = i + 1;
      }
      out_.ranges.emplace_back(run[i].start, run[last].end);
      break;
    }
    size_t start = 0;
    for (size_t i = 1; i < n;) {
      if (i <= start || !anchor(run, i)) {
        ++i;
        continue;
      }
      size_t group_end = i, j = i + 1;
      while (j < n) {
        if (anchor(run, j)) {
          group_end = j++;
        } else if (j + 1 < n && filler(run[j].text) && anchor(run, j + 1)) {
          group_end = j + 1;
          j += 2;
        } else {
          break;
        }
      }
      take_name(std::vector<Token>(run.begin() + start, run.begin() + group_end + 1));
      start = group_end + 1;
      while (start < n && connector_word(run[start].text)) ++start;
      i = start + 1;
    }
  }

  static bool possessive(SV t) {
    return t.size() >= 2 && (t.back() == U's' || t.back() == U'S') &&
           (t[t.size() - 2] == U'\'' || t[t.size() - 2] == U'\u2019');
  }

  void take_name(std::vector<Token> seg) {
    if (seg.size() < 2) return;
    size_t lead = 0;
    while (lead + 1 < seg.size() && (run_lead(seg[lead].text) || connector_word(seg[lead].text))) ++lead;
    seg.erase(seg.begin(), seg.begin() + lead);
    if (seg.size() < 2) return;

    // Name words, then the anchors that end the name.
    size_t core_end = seg.size();
    while (core_end > 0 && (is_legal(seg[core_end - 1].text) || is_industry(seg[core_end - 1].text) ||
                            filler(seg[core_end - 1].text)))
      --core_end;
    if (core_end == 0) return;
    std::vector<S> anchors;
    for (size_t i = core_end; i < seg.size(); ++i) anchors.push_back(plain(seg[i].text));

    // A house number or reference before the name is not part of it.
    size_t core_start = 0;
    for (size_t i = 0; i < core_end; ++i)
      if (has_digit(seg[i].text)) core_start = i + 1;
    if (core_start > 0) {
      while (core_start < core_end &&
             (in(ORG_LEAD(), plain(seg[core_start].text)) || connector_word(seg[core_start].text)))
        ++core_start;
      if (core_start >= core_end) return;
      seg.erase(seg.begin(), seg.begin() + core_start);
      core_end -= core_start;
    }
    std::vector<S> core;
    for (size_t i = 0; i < core_end; ++i) core.push_back(plain(seg[i].text));

    const bool legal_only = std::all_of(seg.begin() + core_end, seg.end(), [](const Token& t) { return is_legal(t.text); });
    if (possessive(seg[core_end - 1].text) && legal_only) return;
    if (core.size() == 1 && given_word(core[0]) && !possessive(seg[0].text) && !anchors.empty() &&
        family_word_any(anchors[0]))
      return;
    for (size_t i = 0; i < core_end; ++i)
      if (possessive(seg[i].text) && !given_word(core[i])) return;  // a business named after a family name

    if (person_named(core, anchors, persons_of_text())) {
      sole_trader_name(seg, core, "");
      return;
    }
    sole_trader_name(seg, core, "weak");
    if (core.size() == 1 && given_word(core[0]) && !anchors_have_legal(anchors) && !possessive(seg[0].text) &&
        std::none_of(anchors.begin(), anchors.end(), [](const S& a) { return in(INSTITUTION(), a); }))
      return;  // a given name before a trade noun is not enough for an organisation

    out_.ranges.emplace_back(seg.front().start, seg.back().end);
    std::vector<S> phrase_words;
    for (const Token& t : seg)
      if (!is_legal(t.text)) phrase_words.push_back(plain(t.text));
    if (phrase_words.size() >= 2) out_.phrases.insert(join(phrase_words));
    if (core.size() >= 2 && !in(STREET_NOUNS(), core.back()) && !in(STREET_TYPES(), core.back()))
      out_.phrases.insert(join(core));
  }

  static S plain(SV t) { return t == U"&" ? S(t) : org_plain(t); }
  static S join(const std::vector<S>& words) {
    S out;
    for (const S& w : words) {
      if (!out.empty()) out += U' ';
      out += w;
    }
    return out;
  }

  void sole_trader_name(const std::vector<Token>& tokens, const std::vector<S>& core, std::string_view kind) {
    std::string head = sole_trader_head(core);
    if (head.empty() || (!kind.empty() && head != kind)) return;
    if (tokens.size() < 2) return;
    SV first = tokens[0].text;
    bool plain_cap = is_upper(first[0]) &&
                     std::all_of(first.begin() + 1, first.end(), [](char32_t c) { return !is_letter(c) || is_lower(c); });
    if (!plain_cap || !starts_upper(tokens[1].text) || tokens[1].start != tokens[0].end + 1) return;
    out_.owners.push_back({tokens[0].start, tokens[1].end, head, tokens.back().end});
  }

  static bool cyr_person(const S& name) {
    std::vector<S> words = words_of(name);
    return words.empty() || std::any_of(words.begin(), words.end(), [](const S& w) { return cyr_family(w); });
  }
};

std::vector<Range> merge(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<Range> out;
  for (const Range& r : ranges) {
    if (!out.empty() && r.first <= out.back().second) {
      out.back().second = std::max(out.back().second, r.second);
      continue;
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace

OrgWordSet host_labels(SV text, bool bare) {
  OrgWordSet out;
  if (find_char(text, U'.') == SV::npos) return out;
  // What a match adds depends on its mailbox and host alone: an address or
  // site written again (a table's column of one firm's mailboxes) is read once.
  std::set<std::tuple<bool, SV, SV>> read;
  for (const Match& m : _host_matches(text)) {
    if (!read.emplace(m.matched(1), m.str(text, 1), m.str(text, 2)).second) continue;
    S host = lower_word(m.str(text, 2));
    if (FREEMAIL().match_at(U"@" + host, 0)) continue;
    // A personal mailbox names no business host.
    if (m.matched(1) && !role_mailbox(m.str(text, 1), host)) continue;
    std::vector<S> parts;
    size_t a = 0;
    while (a <= host.size()) {
      size_t b = host.find(U'.', a);
      if (b == S::npos) b = host.size();
      parts.push_back(host.substr(a, b - a));
      a = b + 1;
    }
    if (parts.size() < 2) continue;
    const S& label = parts.size() >= 3 && in(SECOND_LEVEL(), parts[parts.size() - 2]) ? parts[parts.size() - 3]
                                                                                       : parts[parts.size() - 2];
    out.insert(without_hyphens(label));
  }
  if (bare) add_bare_hosts(text, out);
  return out;
}

OrgWordSet person_position_words(SV text, const WordIndex* words) {
  OrgWordSet out;
  if (!words || TITLE_BEFORE_GATE().open(*words, text))
    for (const Match& m : TITLE_BEFORE().find_all(text)) add_with_parts(out, m.str(text, 1));
  static const Regex capital_after(UR"([ \t]+\p{Lu})");
  static const Regex house_number_before(UR"(\d[A-Za-z]?[ \t]+\z)");
  // The pairs are read as they are found: most open with a small letter and are passed over at once.
  each_cap_pair(text, [&](size_t start, size_t first_end, size_t second_start, size_t end) {
    SV first = text.substr(start, first_end - start), second = text.substr(second_start, end - second_start);
    if (!starts_upper(first) || !starts_upper(second) || !given_word(LowerWord(org_bare(first)))) return;
    SV before6 = text.substr(start >= 6 ? start - 6 : 0, std::min<size_t>(6, start));
    if (JOINED_BEFORE().contains(before6)) return;  // a second partner after "&" or "and"
    if (is_legal(second) || is_industry(second)) return;
    if (in(STREET_NOUNS(), LowerWord(org_bare(second)))) {
      SV after3 = text.substr(end, 3);
      SV before8 = text.substr(start >= 8 ? start - 8 : 0, std::min<size_t>(8, start));
      if (capital_after.match_at(after3, 0) || house_number_before.contains(before8)) return;  // a street
    }
    add_with_parts(out, second);
  });
  for (const Match& m : _surname_commas(text)) {
    SV first = m.str(text, 1), second = m.str(text, 2);
    if (starts_upper(first) && starts_upper(second) && given_word(LowerWord(org_bare(second)))) add_with_parts(out, first);
  }
  return out;
}

const Regex& TRADE_LINE_RX() {
  static const Regex rx(
      UR"((?m)^[ \t>]*\*{0,2}((?:[A-ZÄÖÜÀ-ÞА-ЯЁ][\w'’.-]*,?[ \t]+|&[ \t]+){1,4})([A-ZÄÖÜÀ-ÞА-ЯЁ][\w'’.-]*)\*{0,2}[ \t]*\r?$)");
  return rx;
}

const Regex& RECIPIENT_LABEL() {
  static const Regex rx(
      UR"((?i)(?<!\w)(?:(?:bill|billed|ship|shipped|sold|deliver|delivery|delivered)[ \t]+to|customer|client|recipient|)"
      UR"(payee|tenant|insured|policyholder|employee|contractor|vendor[ \t]+name|name)(?!\w))");
  return rx;
}

bool trade_line(SV line) {
  static const Regex digit(UR"(\d)");
  Match m;
  return TRADE_LINE_RX().full_match(line, &m) && is_industry(m.str(line, 2)) && !digit.contains(m.str(line, 1));
}

bool _recipient_block(SV text, size_t line_start, SV line) {
  static const Regex letters(UR"(\p{L}{3,})");
  static const Regex cap_word(UR"([A-Z][a-z][\w'’-]+)");
  OrgWordSet words;
  for (const Match& m : letters.find_all(line)) words.insert(lower_word(m.str(line)));
  size_t pos = line_start;
  for (int k = 0; k < 4 && pos > 0; ++k) {
    size_t le = pos - 1;  // the newline ending the line above
    size_t ls = text.rfind(U'\n', le == 0 ? SV::npos : le - 1);
    ls = ls == SV::npos ? 0 : ls + 1;
    SV above = text.substr(ls, le - ls);
    if (std::all_of(above.begin(), above.end(), [](char32_t c) { return c == U' ' || c == U'\t' || c == U'>' || c == U'\r'; }))
      return false;
    if (RECIPIENT_LABEL().contains(above)) return true;
    auto caps = cap_word.find_all(above);
    if (caps.size() >= 2) {
      S last = lower_word(caps.back().str(above));
      if (in(words, last) && !is_industry(caps.back().str(above))) return true;
    }
    pos = ls;
  }
  return false;
}

OrgNames _names(SV text, const std::vector<Span>* spans, const OrgWordSet* person_words, const WordIndex* words) {
  return NameFinder(text, spans, person_words, words).run();
}

std::set<S> _name_phrases(SV text) { return NameFinder(text, nullptr, nullptr, nullptr).scan_lines().phrases; }

// The pattern of every later mention of a name phrase, compiled once per
// phrase on each thread: a text names few firms, and letterhead tests ask
// for the same lines' firms again and again. The cache starts afresh past
// its bound.
namespace {
const Regex& mention_rx(const S& pattern) {
  thread_local std::unordered_map<S, Regex> compiled;
  if (compiled.size() >= 256 && !compiled.count(pattern)) compiled.clear();
  return compiled.try_emplace(pattern, pattern).first->second;
}
}  // namespace

std::vector<Range> org_ranges(SV text, const std::vector<Span>* spans, std::vector<OwnerRecord>* people,
                              const OrgWordSet* person_words, const WordIndex* words) {
  if (text.empty()) return {};
  OrgNames names = _names(text, spans, person_words, words);
  if (people) people->insert(people->end(), names.owners.begin(), names.owners.end());
  std::vector<Range> ranges = std::move(names.ranges);
  // Every later mention of a phrase, in any letter case and spacing.
  for (const S& phrase : names.phrases) {
    std::vector<S> words = words_of(phrase);
    if (words.empty()) continue;
    S pattern = U"(?i)(?<!\\w)";
    for (size_t i = 0; i < words.size(); ++i) pattern += (i ? U"[ \\t]+" : U"") + Regex::escape(words[i]);
    pattern += U"(?!\\w)";
    for (const Match& m : mention_rx(pattern).find_all(text)) ranges.emplace_back(m.start(), m.end());
  }
  return merge(std::move(ranges));
}

}  // namespace tw::detail
