// Whole person names in Latin script: the value is cut into tokens, each token
// read as a title, suffix, particle, connective, initial or name word, and only
// the initials and name words change. No stand-in depends on a word's place or
// on its neighbours, so "John Smith", "Smith, John" and "J. Smith" agree.
// Names in Cyrillic or another script, run-together names, company names and
// places typed as people are sent to their own rules first.
#include <stdexcept>

#include "core/english_words.h"
#include "core/name_split.h"
#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tables/name_context.h"
#include "core/tables/ru_morph.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

namespace nc = name_context;

constexpr std::u32string_view PLACE_PREFIXES[] = {U"fort", U"glen", U"lake", U"mount", U"new", U"port", U"saint", U"st"};
constexpr std::u32string_view TOWN_ENDINGS[] = {U"view", U"furt",  U"stad", U"haven",   U"mouth",
                                                U"side", U"shire", U"burgh", U"borough", U"town"};

bool in_set(const WordSet& set, std::u32string_view folded) { return set.count(to_utf8(folded)) > 0; }

// "St John-Mildmay", "St Clair": a family name that opens with "St" or
// "Saint" reads like a town, but when the rest is a name word (or a
// double-barrelled name with one) it is a person, and keeping it as written
// would leak the family name that the full "Oliver St John-Mildmay" replaced.
bool saint_family_name(std::u32string_view prefix, std::u32string_view rest) {
  if (prefix != U"st" && prefix != U"saint") return false;
  const auto& lex = detail::_lex();
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find(U'-', i);
    if (j == std::u32string_view::npos) j = rest.size();
    if (j > i && lex.known(rest.substr(i, j - i))) return true;
    i = j + 1;
  }
  return false;
}

std::u32string strip_dots(std::u32string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == U'.') --n;
  return std::u32string(s.substr(0, n));
}

bool is_az_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }

bool all_az_upper(std::u32string_view s) {
  for (char32_t c : s)
    if (!is_az_upper(c)) return false;
  return true;
}

bool has_ascii_letter(std::u32string_view s) {
  for (char32_t c : s)
    if ((c >= U'a' && c <= U'z') || is_az_upper(c)) return true;
  return false;
}

// Two or more letter-and-dot pairs (J.R.).
bool letter_dot_pairs(std::u32string_view s) {
  if (s.size() < 4 || s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2)
    if (!is_letter(s[i]) || s[i + 1] != U'.') return false;
  return true;
}

const Regex& name_core() {
  static const Regex rx(U"\\p{L}+(?:['\\x{2019}-]\\p{L}+)*(?:['\\x{2019}]s)?");
  return rx;
}
const Regex& mc_unit() {
  static const Regex rx(U"Ma?c[A-Z]|O['\\x{2019}][A-Z]");
  return rx;
}
const Regex& mc_initials() {
  static const Regex rx(U"(?:Ma?c[A-Z]|O['\\x{2019}][A-Z]|[A-Z]){2,4}");
  return rx;
}
const Regex& initial_units() {
  static const Regex rx(U"Ma?c[A-Z]|O['\\x{2019}][A-Z]|\\p{L}");
  return rx;
}
// Letters of the scripts that have their own name lists and no Latin form.
const Regex& script_letter() {
  static const Regex rx(
      U"[\\p{Hangul}\\p{Hiragana}\\p{Katakana}\\p{Han}\\p{Thai}\\p{Hebrew}\\p{Arabic}\\p{Devanagari}\\p{Bengali}"
      U"\\p{Gurmukhi}\\p{Gujarati}\\p{Oriya}\\p{Tamil}\\p{Telugu}\\p{Kannada}\\p{Malayalam}\\p{Sinhala}"
      U"\\p{Georgian}\\p{Greek}\\p{Armenian}]");
  return rx;
}

bool is_bracket_pre(char32_t c) {
  return c == U'(' || c == U'[' || c == U'"' || c == U'\'' || c == U'\u201C' || c == U'\u2018' || c == U'\u00AB';
}
bool is_bracket_post(char32_t c) {
  return c == U')' || c == U']' || c == U'"' || c == U'\'' || c == U'\u201D' || c == U'\u2019' || c == U'\u00BB' ||
         c == U',' || c == U';' || c == U':' || c == U'!' || c == U'?';
}

bool strip_char(char32_t c) {
  return c == U'.' || c == U',' || c == U';' || c == U':' || c == U'(' || c == U')' || c == U'&' || c == U'\'' ||
         c == U'\u2019';
}

}  // namespace

std::string Pseudonymizer::_classify(std::u32string_view core, size_t pos, size_t total, bool all_lower,
                                     std::u32string_view nxt) {
  const auto& lex = detail::_lex();
  const std::u32string bare = casefold(strip_dots(core));
  const bool last = pos + 1 == total;
  if (bare.empty()) return "other";
  const bool known = lex.known(bare);
  const bool hon = in_set(*nc::HONORIFICS, bare);
  if (total == 1 && (core.size() == 2 || core.size() == 3) && all_az_upper(core) && hon && bare != U"mr" &&
      bare != U"mrs")
    return "cinitials";
  if (hon) {
    bool titled_name = known && core.size() > 1 && is_upper(core[0]) && to_lower(core.substr(1)) == core.substr(1);
    if (core.back() == U'.' || !last || (total == 1 && !titled_name)) return "hon";
  }
  if (in_set(*nc::SALUTATIONS, bare) && pos == 0 && total > 1) return "hon";
  if (in_set(*nc::NAME_SUFFIXES, bare) && pos > 0) return "suffix";
  if (in_set(*nc::CONNECTIVES, bare) && pos > 0 && !last) return "conn";
  if (letter_dot_pairs(core)) return "initials";
  // The Irish "Ó" is a one-letter particle ("Ó Briain"), not an initial.
  if ((core == U"Ó" || core == U"ó") && !last) return "particle";
  if ((core.size() == 1 && is_letter(core[0])) || (core.size() == 2 && is_letter(core[0]) && core[1] == U'.'))
    return "initial";
  if ((core.size() == 2 || core.size() == 3) && all_az_upper(core) && !known) {
    bool vowel = core.find_first_of(U"AEIOUY") != std::u32string_view::npos;
    if (total == 1 || !vowel) return "cinitials";
  }
  if (mc_initials().full_match(core) && mc_unit().contains(core) && !known) return "cinitials";
  if (in_set(*nc::PARTICLES, bare) && !last) {
    if (to_lower(core) == core && !all_lower) return "particle";
    if (in_set(*nc::PARTICLES, casefold(nxt)) || !known) return "particle";
  }
  if (name_core().full_match(strip_dots(core))) return "name";
  return "other";
}

std::u32string Pseudonymizer::_t_person(const std::u32string& value) {
  const std::u32string_view v = trim(value);
  if (v.empty()) throw std::runtime_error("blank name");
  if (ru_morph::has_cyrillic(v)) return _t_person_cyr(value);
  if (script_letter().contains(v) && !has_ascii_letter(v)) return _t_person_script(value);
  const auto& lex = detail::_lex();
  const size_t lead = static_cast<size_t>(v.data() - value.data());

  bool one_lower_word = true;
  for (char32_t c : v)
    if (!is_letter(c) || !is_lower(c)) one_lower_word = false;
  if (one_lower_word && !lex.known(casefold(v)) && detail::_segment(casefold(v)))
    return value.substr(0, lead) + _local(std::u32string(v)) + value.substr(lead + v.size());

  // Whole-value tests: a company, a street or a town typed as a person.
  struct Word {
    std::u32string folded;
    bool capital;
  };
  std::vector<Word> words;
  for (size_t i = 0; i < v.size();) {
    while (i < v.size() && is_space(v[i])) ++i;
    size_t j = i;
    while (j < v.size() && !is_space(v[j])) ++j;
    size_t a = i, b = j;
    while (a < b && strip_char(v[a])) ++a;
    while (b > a && strip_char(v[b - 1])) --b;
    if (b > a) words.push_back({casefold(v.substr(a, b - a)), is_upper(v[a])});
    i = j;
  }
  if (words.size() >= 2) {
    for (size_t k = 1; k < words.size(); ++k)
      if (in_set(*nc::LEGAL_WORDS, words[k].folded)) return _t_org(value);
    const Word& w = words.back();
    size_t letters = 0;
    for (char32_t c : w.folded) letters += is_letter(c);
    // A street typed as a person stays as written, but not when it opens with
    // a name: "Anna Strand" and "Margaret Court" are people, and so is "Li
    // Strand", whose first word is a family name that no street is named
    // after; keeping them would leak the name while the run counts it
    // replaced. A family name that is also an ordinary word ("Baker",
    // "Silver") still reads as a street.
    auto names_a_person = [&](const std::u32string& k) {
      auto f = lex.kind.find(k);
      if (f != lex.kind.end() && f->second == 'F') return true;
      auto r = lex.r_kind.find(k);
      if (r != lex.r_kind.end() && r->second[0] == 'F') return true;
      return lex.known(k) && !english_words().contains(k);
    };
    if (in_set(*nc::STREET_SUFFIXES, w.folded) && letters >= 4 && w.capital &&
        (!lex.known(w.folded) || in_set(*nc::PLACE_WORDS, w.folded)) && !names_a_person(words.front().folded))
      return value;
    if (words.size() == 2 && is_upper(v[0]) && !lex.known(words[0].folded) &&
        !saint_family_name(words[0].folded, words[1].folded)) {
      for (auto p : PLACE_PREFIXES)
        if (words[0].folded == p) return value;
    }
  } else if (words.size() == 1 && words[0].capital && !lex.known(words[0].folded)) {
    const std::u32string& f = words[0].folded;
    bool az = true;
    for (char32_t c : f) az = az && c >= U'a' && c <= U'z';
    size_t best = 0;
    for (auto e : TOWN_ENDINGS)
      if (az && f.size() >= e.size() + 3 && f.compare(f.size() - e.size(), e.size(), e) == 0 &&
          (best == 0 || e.size() < best))
        best = e.size();
    if (best) {
      auto k = lex.kind.find(f.substr(0, f.size() - best));
      if (k != lex.kind.end() && k->second == 'F') return value;
    }
  }

  // Tokens: pieces between runs of white space, each cut into its brackets and core.
  struct Token {
    size_t piece;
    std::u32string pre, core, post, kind;
  };
  std::vector<std::u32string> pieces;
  std::vector<Token> toks;
  for (size_t i = 0; i < value.size();) {
    size_t j = i;
    const bool space = is_space(value[i]);
    while (j < value.size() && is_space(value[j]) == space) ++j;
    std::u32string piece = value.substr(i, j - i);
    if (!space) {
      size_t a = 0, b = piece.size();
      while (a < b && is_bracket_pre(piece[a])) ++a;
      while (b > a && is_bracket_post(piece[b - 1])) --b;
      Token t{pieces.size(), piece.substr(0, a), piece.substr(a, b - a), piece.substr(b), U""};
      if (t.core.size() > 2 && t.core.back() == U'.' && !letter_dot_pairs(t.core) &&
          !in_set(*nc::HONORIFICS, casefold(strip_dots(t.core)))) {
        std::u32string bare = strip_dots(t.core);
        t.post = t.core.substr(bare.size()) + t.post;
        t.core = bare;
      }
      toks.push_back(std::move(t));
    }
    pieces.push_back(std::move(piece));
    i = j;
  }
  const bool all_lower = to_lower(value) == value;
  for (size_t k = 0; k < toks.size(); ++k) {
    std::u32string nxt = k + 1 < toks.size() ? strip_dots(toks[k + 1].core) : U"";
    std::string kind = _classify(toks[k].core, k, toks.size(), all_lower, nxt);
    if (k == 0 && toks.size() >= 2 && toks[k].post.find(U':') != std::u32string::npos) kind = "hon";
    if (kind == "name" && k > 0 && k + 1 < toks.size() && toks[k - 1].kind == U"particle" &&
        in_set(*nc::PARTICLES, casefold(toks[k].core)))
      kind = "particle";
    toks[k].kind = ascii32(kind);
  }

  for (Token& t : toks) {
    std::u32string out;
    if (t.kind == U"name") {
      out = _name_word(t.core, "p");
    } else if (t.kind == U"initial" || t.kind == U"initials" || t.kind == U"cinitials") {
      for (const Match& m : initial_units().find_all(t.core)) {
        out += _sig_char(std::u32string_view(t.core).substr(m.start(), 1));
        if (t.kind == U"initials") out += U'.';
      }
      if (t.kind == U"initial" && t.core.back() == U'.') out += U'.';
    } else if (t.kind == U"other") {
      bool scramble = false;
      for (char32_t c : t.core) scramble = scramble || is_letter(c) || is_numeric(c);
      out = scramble ? _shape(t.core, tags::PERSON_PIECE) : t.core;
    } else {
      out = t.core;
    }
    pieces[t.piece] = t.pre + out + t.post;
  }
  std::u32string result;
  for (const auto& p : pieces) result += p;
  return result;
}

}  // namespace tw
