// The file-name detection plan and the rules that make a stand-in safe for a name.
#include "run/name_plan.h"

#include <algorithm>
#include <mutex>

#include "core/regex.h"
#include "core/text.h"
#include "detect/joined_names.h"
#include "run/text_views.h"
#include "detect/word_tests.h"

namespace tw {
namespace {

const std::u32string_view NUMERIC_NAME_TYPES[] = {U"SSN", U"ZIP", U"PHONE", U"PASSWORD", U"ID_NUMBER", U"ACCOUNT_NUMBER"};
const std::u32string_view NAME_TITLES[] = {U"dr", U"mr", U"ms", U"mx", U"mrs", U"sir", U"dear", U"frau", U"herr", U"miss", U"prof", U"madam"};
const std::u32string_view DATE_ABBR[] = {U"jan", U"feb", U"mar", U"apr", U"may", U"jun", U"jul", U"aug", U"sep",
                                         U"sept", U"oct", U"nov", U"dec", U"ytd", U"mtd", U"qtd", U"eoy", U"eom",
                                         U"eod", U"fy", U"fye", U"qtr", U"bom", U"nobom", U"crlf", U"lf"};

template <size_t N>
bool listed(const std::u32string_view (&list)[N], std::u32string_view w) {
  // The comparison is exact, so a word must be lowered before it is looked up in the lower-case
  // list.
  return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

bool numeric_type(const std::string& etype) { return listed(NUMERIC_NAME_TYPES, from_utf8(etype)); }

bool bad_name_char(char32_t c) {
  return c < 0x20 || c == U'\\' || c == U'/' || c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' ||
         c == U'>' || c == U'|';
}

bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Expects digits only and checks nothing; group_is_date passes at most four, so the value cannot
// overflow.
int num(std::u32string_view s) {
  int v = 0;
  for (char32_t c : s) v = v * 10 + static_cast<int>(c - U'0');
  return v;
}

// The day is checked against 31 whatever the month, and the year only if it has four digits, since
// any two digits can be a year.
bool part_ok(int y, int m, int d, bool four_digit_year) {
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  return !four_digit_year || (y >= 1950 && y <= 2099);
}

// Six digits are tried as DDMMYY, MMDDYY and YYMMDD, eight as YYYYMMDD, DDMMYYYY and MMDDYYYY.
// "311299" passes as 31 December 99, while "991399" fails in all three orders. Any other length is
// no date, so a lone "2024" is not one either.
bool group_is_date(std::u32string_view g) {
  if (g.size() == 6) {
    int a = num(g.substr(0, 2)), b = num(g.substr(2, 2)), c = num(g.substr(4, 2));
    return part_ok(c, b, a, false) || part_ok(c, a, b, false) || part_ok(a, b, c, false);
  }
  if (g.size() == 8) {
    int y1 = num(g.substr(0, 4)), m1 = num(g.substr(4, 2)), d1 = num(g.substr(6, 2));
    int a = num(g.substr(0, 2)), b = num(g.substr(2, 2)), y2 = num(g.substr(4, 4));
    return part_ok(y1, m1, d1, true) || part_ok(y2, b, a, true) || part_ok(y2, a, b, true);
  }
  return false;
}

// Punctuation at the edges is ignored and case is lowered, so "(Invoice)," is looked up as
// "invoice".
bool generic_piece(std::u32string_view piece) {
  static const std::u32string strip = U".,;:()[]-_";
  size_t a = 0, b = piece.size();
  while (a < b && strip.find(piece[a]) != std::u32string::npos) ++a;
  while (b > a && strip.find(piece[b - 1]) != std::u32string::npos) --b;
  std::u32string w = to_lower(piece.substr(a, b - a));
  return in_doc_words(w) || in_generic_name_words(w) || in_doc_type_words(w);
}

// Digits with no letter beside them: in a name these are counters, dates,
// versions and sequence numbers far more often than anything personal.
bool digits_only(std::u32string_view value) {
  bool digit = false;
  for (char32_t c : value) {
    if (is_letter(c)) return false;
    digit = digit || is_decimal(c);
  }
  return digit;
}

// A phone reading that holds for a name: enough digits for a full number and
// no date stamp in front ("IMG_20240312_0001" is a camera's counter).
bool name_phone(std::u32string_view value) {
  size_t digits = 0, first_end = value.size();
  for (size_t i = 0; i < value.size(); ++i) {
    if (!ascii_digit(value[i])) {
      // Marks the end of the first digit run; a run that reaches the end of the value leaves
      // first_end at its size.
      if (digits > 0 && first_end == value.size()) first_end = i;
      continue;
    }
    ++digits;
  }
  size_t first_start = 0;
  while (first_start < value.size() && !ascii_digit(value[first_start])) ++first_start;
  // "20240312_0001" has 12 digits but opens with a date and is refused. "212 555 0100" opens with
  // "212", has 10 digits and passes.
  if (first_start < first_end && group_is_date(value.substr(first_start, first_end - first_start))) return false;
  return digits >= 9;
}

// Digits alone are replaced in a name only for a reason that holds there: the
// run replaced that value already, or detection read a shape it gives only
// with a label or a check (a national number, a card or account, a labelled
// identifier, a full phone number). A bare handle, postcode or password
// reading of digits is no such reason.
bool number_kept(std::u32string_view value, const std::string& etype, SharedEngine& engine) {
  if (!digits_only(value)) return false;
  {
    // The braces hold the lock for the lookup alone.
    std::lock_guard g(engine.lock());
    if (engine.seen.find(nfc(value))) return false;
  }
  if (etype == PHONE) return !name_phone(value);
  // A bare "12345" read as a postcode is kept, unless the run has met that value before. Types not
  // named here are replaced.
  return etype == USERNAME || etype == ZIP || etype == PASSWORD;
}

void add_debug_lines(std::u32string_view view, const std::vector<NamePlanEntry>& plan, SharedEngine& engine) {
  if (engine.debug_path().empty() || plan.empty()) return;
  std::vector<std::tuple<std::u32string, std::u32string, std::string>> rows;
  for (const auto& e : plan) rows.emplace_back(nfc(view.substr(e.start, e.end - e.start)), nfc(e.stand_in), e.etype);
  append_debug_mapping(engine.debug_path(), rows);
}

// Ranges are half-open, so two that merely touch do not overlap.
bool overlaps(const std::vector<NamePlanEntry>& taken, size_t a, size_t b) {
  return std::any_of(taken.begin(), taken.end(), [&](const auto& e) { return a < e.end && e.start < b; });
}

// Names run together in CamelCase ('MariaHeskelandW2', 'scanForMariaHeskeland')
// are read with a blank at every case change, and replaced joined the same way.
void camel_plan(std::u32string_view view, std::vector<NamePlanEntry>& plan, SharedEngine& engine) {
  std::u32string spaced;
  // An inserted blank has no position in the view. For "MariaHeskeland" cut at 5, index 5 of
  // `spaced` is such a blank and index 6, the "H", maps back to 5.
  std::vector<std::optional<size_t>> origin;  // view position of each character of `spaced`
  bool any = false;
  for (size_t i = 0; i < view.size();) {
    if (!is_letter(view[i])) {
      spaced.push_back(view[i]);
      origin.emplace_back(i++);
      continue;
    }
    size_t j = i;
    while (j < view.size() && is_letter(view[j])) ++j;
    auto cuts = camel_boundaries(view.substr(i, j - i));
    size_t next = 0;
    for (size_t k = i; k < j; ++k) {
      // Cuts are offsets within the letter run, hence k - i, and a single forward index is enough
      // because they are met in rising order.
      if (next < cuts.size() && k - i == cuts[next]) {
        spaced.push_back(U' ');
        origin.emplace_back(std::nullopt);
        ++next;
        any = true;
      }
      spaced.push_back(view[k]);
      origin.emplace_back(k);
    }
    i = j;
  }
  // Without an inserted blank the text equals the view, which name_plan has already examined.
  if (!any) return;
  std::vector<Span> spans;
  try {
    spans = engine.spans(spaced);
  } catch (const std::exception&) {
    // A failure here costs only the CamelCase entries; the plan made so far stands.
    return;
  }
  std::vector<NamePlanEntry> added;
  for (const auto& s : spans) {
    if (s.etype() != PERSON || s.score() < NAME_MIN_SCORE) continue;
    auto [a, b] = trim_person(spaced, s.start(), s.end());
    // Ordinary words at the edges are no part of the name while two remain.
    auto words_in = [&](size_t x, size_t y) {
      std::vector<std::pair<size_t, size_t>> w;
      for (size_t i = x; i < y;) {
        if (spaced[i] == U' ') {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < y && spaced[j] != U' ') ++j;
        w.emplace_back(i, j);
        i = j;
      }
      return w;
    };
    auto words = words_in(a, b);
    auto ordinary = [&](std::pair<size_t, size_t> w) { return generic_word(std::u32string_view(spaced).substr(w.first, w.second - w.first)); };
    while (words.size() > 2 && ordinary(words.back())) words.pop_back();
    while (words.size() > 2 && ordinary(words.front())) words.erase(words.begin());
    if (words.empty()) continue;
    a = words.front().first;
    b = words.back().second;
    while (a < b && !origin[a]) ++a;
    while (b > a && !origin[b - 1]) --b;
    if (a >= b) continue;
    // A span without an inserted blank reads the same in the view, so it was up to the first pass
    // and is not taken here.
    bool spans_change = false;
    for (size_t i = a; i < b; ++i) spans_change = spans_change || !origin[i];
    if (!spans_change) continue;
    // Both ends were moved off inserted blanks just above, so the two origins exist. The last
    // character's position plus one gives the exclusive end.
    size_t va = *origin[a], vb = *origin[b - 1] + 1;
    // The value must begin and end where a word can. In "scanForMariaHeskeland" the start holds
    // because a small "r" stands before a capital "M"; the end holds at the end of the view,
    // before a non-letter or before a capital.
    bool start_ok = va == 0 || !is_letter(view[va - 1]) || (is_lower(view[va - 1]) && is_upper(view[va]));
    bool end_ok = vb == view.size() || !is_letter(view[vb]) || is_upper(view[vb]);
    if (!start_ok || !end_ok || overlaps(plan, va, vb) || overlaps(added, va, vb)) continue;
    std::u32string value = spaced.substr(a, b - a);
    std::vector<size_t> lengths;
    bool letters = true, all_ordinary = true;
    for (const auto& [x, y] : words_in(a, b)) {
      lengths.push_back(y - x);
      std::u32string_view w = std::u32string_view(spaced).substr(x, y - x);
      letters = letters && std::all_of(w.begin(), w.end(), [](char32_t c) { return is_letter(c); });
      all_ordinary = all_ordinary && generic_word(w);
    }
    // A joined name needs two or more words made of letters alone, at least one of which is not an
    // ordinary word.
    if (lengths.size() < 2 || !letters || all_ordinary) continue;
    auto style = joined_style(view.substr(va, vb - va), lengths);
    if (!style) continue;
    std::u32string fake = engine.replace_value(value, PERSON);
    if (fake.empty() || fake == value) continue;
    engine.remember(nfc(value), std::string(PERSON));
    added.push_back({va, vb, join_fake(fake, *style), std::string(PERSON)});
  }
  // These entries go to the end whatever their position, so the plan is not in name order;
  // assemble_name sorts it.
  plan.insert(plan.end(), added.begin(), added.end());
}

}  // namespace

// True only if there is at least one digit run, every run is a date and no letter occurs.
// "2024-03-12" fails because its runs are too short, which is why name_plan also asks
// year_month_stamped.
bool all_date_groups(std::u32string_view value) {
  bool any = false;
  for (size_t i = 0; i < value.size();) {
    if (is_letter(value[i])) return false;
    if (!ascii_digit(value[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < value.size() && ascii_digit(value[j])) ++j;
    if (!group_is_date(value.substr(i, j - i))) return false;
    any = true;
    i = j;
  }
  return any;
}

bool year_month_stamped(std::u32string_view value) {
  // Needs a year from 1950 to 2099, a separator and a month, then another separator or the end:
  // "2024-03" and "2024-03-12" match, "2024-031" does not.
  static const Regex rx(U"(?:19[5-9][0-9]|20[0-9][0-9])[-_. ](?:0[1-9]|1[0-2])(?:[-_. ]|\\z)");
  return rx.match_at(trim(value), 0);
}

// True for a token of letters and digits whose letter runs are too short to suggest a name, as in
// "ab12cd", or are date and file abbreviations, as in "sept2024". A token with any other character
// or without a letter is never weak.
bool weak_file_handle(std::u32string_view token) {
  bool letter = false;
  for (char32_t c : token) {
    if (!(is_letter(c) || is_decimal(c))) return false;
    letter = letter || is_letter(c);
  }
  if (!letter) return false;
  std::vector<std::u32string> runs;
  for (size_t i = 0; i < token.size();) {
    if (!is_letter(token[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < token.size() && is_letter(token[j])) ++j;
    runs.emplace_back(to_lower(token.substr(i, j - i)));
    i = j;
  }
  size_t main = 0;
  for (const auto& r : runs) main = std::max(main, r.size());
  if (main <= 3) return true;
  bool all_small = std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r.size() <= 3 || listed(DATE_ABBR, r); });
  if (all_small) return true;
  // The remaining rules weigh the word's name score, which needs detection's
  // word vectors: without them a handle is taken as a possible user name.
  return false;
}

// Drops generic words from the end, then from the front, but always leaves one piece, even a
// generic one; name_plan checks that remainder itself. A range of blanks gives the empty range {a,
// a}.
std::pair<size_t, size_t> trim_person(std::u32string_view view, size_t a, size_t b) {
  std::vector<std::pair<size_t, size_t>> pieces;
  for (size_t i = a; i < b;) {
    if (is_space(view[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < b && !is_space(view[j])) ++j;
    pieces.emplace_back(i, j);
    i = j;
  }
  if (pieces.empty()) return {a, a};
  size_t lo = 0, hi = pieces.size();
  auto generic = [&](size_t k) { return generic_piece(view.substr(pieces[k].first, pieces[k].second - pieces[k].first)); };
  while (hi - lo > 1 && generic(hi - 1)) --hi;
  while (hi - lo > 1 && generic(lo)) ++lo;
  return {pieces[lo].first, pieces[hi - 1].second};
}

std::u32string fit_style(std::u32string_view replaced, std::u32string_view stand_in) {
  std::u32string out(stand_in);
  if (replaced.find(U' ') != std::u32string_view::npos) return out;
  if (replaced.find(U'_') != std::u32string_view::npos)
    std::replace(out.begin(), out.end(), U' ', U'_');
  else if (replaced.find(U'-') != std::u32string_view::npos)
    std::replace(out.begin(), out.end(), U' ', U'-');
  return out;
}

// Each forbidden character becomes a hyphen, so "A/B" turns into "A-B"; a tab survives only if the
// replaced text had one. The result is never empty, so a replaced value always leaves a visible
// mark.
std::u32string clean_fake(std::u32string_view stand_in, std::u32string_view replaced) {
  bool keep_tabs = replaced.find(U'\t') != std::u32string_view::npos;
  std::u32string out;
  for (char32_t c : stand_in) out.push_back(bad_name_char(c) && !(keep_tabs && c == U'\t') ? U'-' : c);
  out = std::u32string(trim(out));
  return out.empty() ? U"x" : out;
}

std::vector<NamePlanEntry> name_plan(std::u32string_view view, SharedEngine& engine) {
  std::vector<NamePlanEntry> plan;
  // Without the word tools the window of detection is the whole view.
  std::vector<Span> spans;
  try {
    spans = engine.spans(view);
  } catch (const std::exception&) {
    // If the spans cannot be had, the engine's own plan is taken over as it is, without the
    // filters below.
    for (const auto& r : engine.plan(view)) plan.push_back({r.start(), r.end(), r.replacement(), r.etype()});
    add_debug_lines(view, plan, engine);
    return plan;
  }
  for (const auto& s : spans) {
    if (s.score() < NAME_MIN_SCORE) continue;
    size_t a = s.start(), b = s.end();
    // Narrowing a and b here also narrows what is replaced, so generic words around a person stay
    // in the name.
    if (s.etype() == PERSON) std::tie(a, b) = trim_person(view, a, b);
    std::u32string value(view.substr(a, b - a));
    if (is_blank(value)) continue;
    std::u32string trimmed(trim(value));
    std::u32string low = to_lower(trimmed);
    if (s.etype() == PERSON && (in_generic_name_words(low) || in_doc_words(low) || in_doc_type_words(low))) continue;
    if (technical_token(trimmed) || generic_file_token(trimmed)) continue;
    if (s.etype() == PERSON) {
      // Two small letters followed by three capitals, as in "myPDFs", suggest a technical label
      // rather than a person.
      static const Regex shouty(U"[a-z]{2}[A-Z]{3}");
      if (shouty.contains(value)) continue;
    }
    if (numeric_type(s.etype()) && (all_date_groups(value) || year_month_stamped(value))) continue;
    if (number_kept(trimmed, s.etype(), engine)) continue;
    // A generic handle is dropped at any score, a weak one only below 0.9.
    if (s.etype() == USERNAME && (generic_handle(trimmed) || (s.score() < 0.9 && weak_file_handle(trimmed)))) continue;
    std::u32string fake = engine.replace_value(value, s.etype());
    if (fake.empty()) continue;
    engine.remember(nfc(value), s.etype());
    plan.push_back({a, b, fake, s.etype()});
  }
  // Login-style handles need detection's word tools (see name_handle), which
  // this build lacks; CamelCase names need only detection.
  camel_plan(view, plan, engine);
  add_debug_lines(view, plan, engine);
  return plan;
}

}  // namespace tw
