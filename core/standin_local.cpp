// Handle-like text rewritten word by word: e-mail local parts, user names,
// profile handles and run-together names. A surname inside "jsmith" gets the
// stand-in the surname gets in running text and the initial the initial's,
// so an address agrees with its owner's name; separators stay in place.
#include "core/case_style.h"
#include "core/name_fold.h"
#include "core/name_split.h"
#include "core/pseudonymizer.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Letters here are word characters other than decimal digits and "_".
bool run_letter(char32_t c) { return is_word_char(c) && !is_decimal(c) && c != U'_'; }

struct Run {
  enum Kind { letters, digits, other } kind;
  std::u32string text;
};

// Every character lands in exactly one run, in input order, so joining the texts gives the input
// back.
std::vector<Run> cut_runs(std::u32string_view s) {
  std::vector<Run> runs;
  for (size_t i = 0; i < s.size();) {
    size_t j = i + 1;
    Run::Kind k = run_letter(s[i]) ? Run::letters : is_decimal(s[i]) ? Run::digits : Run::other;
    if (k == Run::letters) {
      // An apostrophe joins the run only when a letter follows it, so "o'neil" is one run, while
      // the mark ending "james'" starts the next run.
      while (j < s.size() && (run_letter(s[j]) || (is_apostrophe(s[j]) && j + 1 < s.size() && run_letter(s[j + 1]))))
        ++j;
    } else {
      while (j < s.size() && (k == Run::digits ? is_decimal(s[j]) : !run_letter(s[j]) && !is_decimal(s[j]))) ++j;
    }
    runs.push_back({k, std::u32string(s.substr(i, j - i))});
    i = j;
  }
  return runs;
}

bool is_ascii(std::u32string_view s) {
  for (char32_t c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::u32string Pseudonymizer::_local(const std::u32string& text) {
  const auto& lex = detail::_lex();
  std::vector<Run> runs = cut_runs(text);
  size_t alphabetic = 0;
  for (const Run& r : runs) alphabetic += r.kind == Run::letters && is_letter(r.text[0]);
  std::u32string out;
  size_t seen = 0;
  for (const Run& r : runs) {
    if (r.kind == Run::digits) {
      // Four ASCII digits from 1900 up to the year before _today go through _year. When that
      // returns the same year, the digits fall through to _digits below, as any other number does.
      if (r.text.size() == 4 && is_ascii(r.text)) {
        int y = std::stoi(to_utf8(r.text));
        if (y >= 1900 && y < _today.year) {
          int y2 = _year(y);
          if (y2 != y) {
            out += ascii32(std::to_string(y2));
            continue;
          }
        }
      }
      out += _digits(r.text, std::string(tags::LOCAL_DIGITS) + "|" + std::to_string(r.text.size()), false);
      continue;
    }
    if (r.kind == Run::other || !is_letter(r.text[0])) {
      out += r.text;
      continue;
    }
    // The first alphabetic run is segmented leniently and the later ones strictly: in "john.smith"
    // strict is false for "john" and true for "smith". The count rises for single letters too.
    const bool strict = seen++ > 0 && alphabetic >= 2;
    if (r.text.size() == 1) {
      out += _sig_char(r.text);
      continue;
    }
    const std::u32string key = casefold(r.text);
    const bool known = lex.known(key);
    // An unknown pair such as "jk", or three or four letters without a vowel, is read as a row of
    // initials and replaced letter by letter. Here "y" counts as a vowel.
    if (is_ascii(r.text) && !known &&
        (r.text.size() == 2 || (r.text.size() <= 4 && key.find_first_of(U"aeiouy") == std::u32string::npos))) {
      for (char32_t c : r.text) out += _sig_char(std::u32string(1, c));
      continue;
    }
    // A known word is looked up whole and never segmented; an unknown one is split into initials
    // and names if possible, else looked up whole too.
    std::u32string made;
    if (known) {
      made = _name_key(key, "p");
    } else if (auto pieces = detail::_segment(key, strict)) {
      for (const detail::NamePiece& p : *pieces)
        made += p.kind == detail::NamePiece::initial ? to_lower(_sig_char(p.text)) : detail::_ascii_word(_name_key(p.text, "p"));
    } else {
      made = _name_key(key, "p");
    }
    made = detail::_ascii_word(made);
    // An empty result would drop the run and let the separators around it meet.
    if (made.empty()) made = U"x";
    // The pieces are built without regard to the run's case, so it is put back here: all upper,
    // all lower, or first letter raised for any other style.
    const std::string style = detail::_style(r.text);
    if (style == "U") made = to_upper(made);
    else if (style == "l") made = to_lower(made);
    else made = to_upper(made.substr(0, 1)) + made.substr(1);
    out += made;
  }
  return out;
}

}  // namespace tw
