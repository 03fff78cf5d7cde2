// Value cores of labelled cells and the form and organisation-number label tests.
#include "formats/cells.h"

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"

namespace tw {
namespace {

// Lower-case letters are outside both classes, so ordinary words fall away before any grouping:
// "ref 1234" gives the single token "1234".
const Regex& id_token_rx() {
  static const Regex rx(U"[A-Z\u0410-\u042F\u0401\u0406\u0407\u04040-9][A-Z\u0410-\u042F\u0401\u0406\u0407\u04040-9\\-./]*");
  return rx;
}

// The guards on both sides stop a date being cut out of a longer number: "112.03.2021" gives no
// match. Day and month are checked for their digit count and not for range; the year must begin
// with 19 or 20.
const Regex& date_rx() {
  static const Regex rx(
      U"(?<![\\p{L}\\d_.])(?:"
      U"\\d{1,2}[./-]\\d{1,2}[./-](?:19|20)\\d{2}"
      U"|(?:19|20)\\d{2}[./-]\\d{1,2}[./-]\\d{1,2}"
      U"|\\d{1,2} +[A-Za-z\u0410-\u042F\u0430-\u044F\u0451]{3,10}\\.? +(?:19|20)\\d{2}"
      U"|[A-Za-z]{3,9}\\.? +\\d{1,2},? +(?:19|20)\\d{2}"
      U")(?![\\p{L}\\d_])");
  return rx;
}

bool wholly_date(std::u32string_view s) {
  Match m;
  return date_rx().full_match(s, &m);
}

const std::u32string_view ID_LABELS[] = {
    U"ssn", U"sin",  U"tin",  U"itin", U"ein",  U"vat",   U"iban",  U"id",   U"no",
    U"nr",  U"num",  U"inn",  U"инн",  U"снилс", U"кпп",  U"огрн",  U"бик",  U"рнокпп",
    U"ипн", U"nif",  U"nie",  U"dni",  U"pesel", U"bsn",  U"acct",  U"acc",  U"dl"};

// Full stops are stripped at the ends alone, so "No." is found as "no" while "s.s.n" is not found.
// A token of nothing but full stops is no label.
bool id_label(std::u32string_view tok) {
  std::u32string l = to_lower(tok);
  size_t a = l.find_first_not_of(U'.');
  if (a == std::u32string::npos) return false;
  size_t b = l.find_last_not_of(U'.');
  std::u32string_view core = std::u32string_view(l).substr(a, b - a + 1);
  return std::find(std::begin(ID_LABELS), std::end(ID_LABELS), core) != std::end(ID_LABELS);
}

size_t digits_in(std::u32string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char32_t c) { return is_decimal(c); }));
}

// (start, end) of the stripped value.
SpanRange stripped(std::u32string_view v) {
  size_t a = 0, b = v.size();
  while (a < b && is_space(v[a])) ++a;
  while (b > a && is_space(v[b - 1])) --b;
  return {a, b};
}

}  // namespace

// Three to ten characters with a digit somewhere, such as "SW1A 1AA". The pattern has no anchors,
// so it must be used with a full match.
const Regex& detail::POSTCODE() {
  static const Regex rx(U"(?i)(?=[^\\d]*\\d)[A-Za-z0-9][A-Za-z0-9 \\-]{2,9}");
  return rx;
}

std::vector<SpanRange> date_runs(std::u32string_view value) {
  std::vector<SpanRange> out;
  for (const Match& m : date_rx().find_all(value)) out.emplace_back(m.start(), m.end());
  return out;
}

// Tokens are joined into groups, leading label words are cut off, and the rest is kept when it has
// enough digits. "SSN 123 45 6789" is one group of four tokens; "SSN" is skipped and the run is
// (4, 15) with nine digits.
std::vector<SpanRange> id_runs(std::u32string_view value, size_t min_digits) {
  std::vector<SpanRange> out;
  std::vector<Match> toks = id_token_rx().find_all(value);
  for (size_t i = 0; i < toks.size();) {
    // Exactly one space may stand between joined tokens; two spaces or another character start a
    // new group.
    size_t j = i + 1;
    while (j < toks.size() && toks[j].start() == toks[j - 1].end() + 1 && value[toks[j - 1].end()] == ' ') ++j;
    size_t k = i;
    // The last token is never skipped, so a group cannot become empty. A short letter token that
    // is no label, as in "AB 123456", stays as part of the number.
    while (k + 1 < j) {
      auto t = toks[k].str(value);
      if (digits_in(t) == 0 && (t.size() > 4 || id_label(t)))
        ++k;
      else
        break;
    }
    size_t s = toks[k].start(), e = toks[j - 1].end();
    while (e > s && (value[e - 1] == '-' || value[e - 1] == '.' || value[e - 1] == '/')) --e;
    auto text = value.substr(s, e - s);
    // A date has digits enough to pass as a number, so a run that is a date from end to end is
    // refused.
    if (digits_in(text) >= min_digits && !wholly_date(text)) out.emplace_back(s, e);
    i = j;
  }
  return out;
}

// Returns the range without outer blanks and without a closing bracketed note. It judges shape
// alone: length, a digit, and words of letters.
std::optional<SpanRange> address_core(std::u32string_view value) {
  static const Regex note_rx(U"\\s*\\([^()]{1,30}\\)\\z");
  size_t end = value.size();
  while (end > 0 && is_space(value[end - 1])) --end;
  Match m;
  // A cell that is nothing but a note matches from 0 and is kept whole, so the cut cannot leave an
  // empty range.
  if (note_rx.search(value.substr(0, end), m) && m.start() > 0) end = m.start();
  size_t start = 0;
  while (start < value.size() && is_space(value[start])) ++start;
  if (start >= end) return std::nullopt;
  auto core = value.substr(start, end - start);
  if (core.size() < 8 || core.size() > 200 || digits_in(core) == 0 || core.find(U'@') != std::u32string_view::npos)
    return std::nullopt;
  bool only_numberish = std::all_of(core.begin(), core.end(), [](char32_t c) {
    return is_decimal(c) || is_space(c) || std::u32string_view(U"()+-./").find(c) != std::u32string_view::npos;
  });
  // Digits and phone punctuation without a letter are a number, not an address.
  if (only_numberish) return std::nullopt;
  size_t runs = 0;
  for (size_t i = 0; i < core.size();) {
    if (!is_letter(core[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < core.size() && is_letter(core[j])) ++j;
    // Single letters do not count, so the "B" of "12B" is no word.
    runs += j - i >= 2;
    i = j;
  }
  if (runs == 0) return std::nullopt;
  bool comma_or_break = core.find_first_of(U",\n\r") != std::u32string_view::npos;
  // "12 High Street" passes with two words. "Room 1204" has one word and no comma or line break,
  // and is refused.
  if (comma_or_break || runs >= 2) return SpanRange{start, end};
  return std::nullopt;
}

// The digit count leaves the extension out while the returned range keeps it: "555-123-4567 x89"
// counts ten digits and returns all sixteen characters.
std::optional<SpanRange> phone_core(std::u32string_view value) {
  static const Regex cell_rx(U"(?i)\\+?\\(?\\d[\\d ().\\-/]{5,22}\\d(?:\\s*(?:x|ext\\.?|#)\\s*\\d{1,6})?");
  static const Regex ext_rx(U"(?i)\\s*(?:x|ext\\.?|#)\\s*\\d{1,6}\\z");
  auto [a, b] = stripped(value);
  auto s = value.substr(a, b - a);
  if (!cell_rx.full_match(s)) return std::nullopt;
  auto main = s;
  Match m;
  if (ext_rx.search(s, m)) main = s.substr(0, m.start());
  size_t d = digits_in(main);
  if (d < 7 || d > 15 || wholly_date(main)) return std::nullopt;
  return SpanRange{a, b};
}

// A Latin letter first, then 2 to 40 more characters without a blank, so 3 to 41 in total.
// Placeholder words of that shape are refused after lower-casing.
std::optional<SpanRange> login_core(std::u32string_view value) {
  static const Regex rx(U"[A-Za-z][\\p{L}\\d_.\\-]{2,40}");
  auto [a, b] = stripped(value);
  auto s = value.substr(a, b - a);
  if (!rx.full_match(s)) return std::nullopt;
  std::u32string l = to_lower(s);
  for (std::u32string_view w : {U"none", U"n/a", U"tbd", U"pending", U"same", U"yes", U"no"})
    if (l == w) return std::nullopt;
  return SpanRange{a, b};
}

std::set<std::string> form_label(std::u32string_view line, const LabelKindsFn& label_kinds) {
  static const std::set<std::string> FORM_KINDS = {"id",     "dob",     "email",   "phone",
                                                   "person", "account", "address", "username"};
  auto [a, b] = stripped(line);
  auto s = line.substr(a, b - a);
  // A digit or "@" means the line already holds a value, so it cannot be a bare label.
  if (s.empty() || s.size() > 60 || s.find(U'@') != std::u32string_view::npos || digits_in(s) > 0) return {};
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ':') --e;
  auto label = s.substr(0, e);
  // Closing colons are gone by now; one that is left stands between a label and its value, as in
  // "Name: Ann".
  if (label.find(U':') != std::u32string_view::npos) return {};
  auto [la, lb] = stripped(label);
  if (!label_kinds) return {};
  std::set<std::string> out;
  for (const std::string& k : label_kinds(label.substr(la, lb - la)))
    if (FORM_KINDS.count(k)) out.insert(k);
  return out;
}

bool org_number_label(std::u32string_view label, const LabelTestFn& org_number) {
  static const Regex reg_words(
      U"(?i)(?<!\\p{L})(?:tax|reg|registration|vat|ust|ein|tin|inn|инн|кпп|огрн|steuer\\p{L}*|company no|company number|"
      U"license|licence|account|acct|iban|bank)(?!\\p{L})");
  if (label.empty() || label.size() > 60) return false;
  // An empty `org_number` is allowed: the word list then decides alone.
  return (org_number && org_number(label)) || reg_words.contains(label);
}

}  // namespace tw
