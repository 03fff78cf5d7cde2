// Stand-ins of dates of birth. The date is read in whatever common form it is
// written, its month, day and year are replaced by keyed stand-ins, and it is
// written back in the same form. A year from 1900 on moves within a keyed
// window that never reaches past last year, so a stand-in is never in the
// future; a date whose day and month are both 12 or below gives the same
// text whichever order a reader assumes.
#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/case_style.h"
#include "core/digit_text.h"
#include "core/pseudonymizer.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

// Cuts a written date into runs of digits, letters and other characters, decides which runs hold
// year, month and day, and writes new values over just those runs. Text that does not give a valid
// date goes to _dob_fallback. For a full date _year picks the new year and _md the new month and
// day, both from the original year, and _fix_leap then fits the two together. The pools work by
// position: a value is looked up in its pool, and what _cycle returns is used as an index into
// that same pool, under a tag that names the case.
constexpr int YEAR_WINDOW = 10;
// May forms a class of its own in _md: it stays May and no other month turns into it. A written
// "May" is both full name and abbreviation, so its form could not guide another name.
constexpr int MAY = 5;
using detail::_ordinal;

constexpr std::u32string_view MONTHS_FULL[] = {U"January", U"February", U"March",     U"April",   U"May",      U"June",
                                               U"July",    U"August",   U"September", U"October", U"November", U"December"};
constexpr std::u32string_view WEEKDAYS_FULL[] = {U"Monday", U"Tuesday",  U"Wednesday", U"Thursday",
                                                 U"Friday", U"Saturday", U"Sunday"};

// MONTH_KEYS: the case-folded month names, their three-letter abbreviations
// and "sept", to the month number (24 keys). WEEKDAY_KEYS: the case-folded
// weekday names and abbreviations to the weekday, Monday 0 (14 keys).
const std::map<std::u32string, int>& MONTH_KEYS() {
  static const std::map<std::u32string, int> keys = [] {
    std::map<std::u32string, int> k{{U"sept", 9}};
    for (int m = 0; m < 12; ++m) {
      std::u32string name = casefold(MONTHS_FULL[m]);
      k.emplace(name, m + 1);
      // For May this equals the full name and emplace adds nothing, so 12 names, 11 abbreviations
      // and "sept" make the 24 keys.
      k.emplace(name.substr(0, 3), m + 1);
    }
    return k;
  }();
  return keys;
}
const std::map<std::u32string, int>& WEEKDAY_KEYS() {
  static const std::map<std::u32string, int> keys = [] {
    std::map<std::u32string, int> k;
    for (int w = 0; w < 7; ++w) {
      std::u32string name = casefold(WEEKDAYS_FULL[w]);
      k.emplace(name, w);
      k.emplace(name.substr(0, 3), w);
    }
    return k;
  }();
  return keys;
}
int month_key(const std::u32string& folded) {
  auto it = MONTH_KEYS().find(folded);
  return it == MONTH_KEYS().end() ? 0 : it->second;
}
bool is_weekday(const std::u32string& folded) { return WEEKDAY_KEYS().count(folded) > 0; }

bool _is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in(int y, int m) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && _is_leap(y) ? 29 : DAYS[m - 1];
}
// The order of the tests matters: year and month are bounded before the casts and before days_in
// uses the month as an index.
bool _valid(long y, long m, long d) { return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days_in(static_cast<int>(y), static_cast<int>(m)); }

// 29 February becomes 28 February in a year that has none.
std::pair<int, int> _fix_leap(int y2, int m2, int d2) {
  return (m2 == 2 && d2 == 29 && !_is_leap(y2)) ? std::make_pair(2, 28) : std::make_pair(m2, d2);
}


// Monday 0 .. Sunday 6, proleptic Gregorian.
int weekday_of(int y, int m, int d) {
  // The year is counted from March, so January and February belong to the year before and the leap
  // day comes last. 1 January 2000 becomes day 306 of 1999 and gives 10957 days.
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long days = era * 146097 + doe - 719468;  // days since 1970-01-01, a Thursday
  // The remainder is negative before 1970, hence the 7; the 3 is Thursday's number. 10957 leaves
  // 2, and (2 + 7 + 3) % 7 = 5, a Saturday.
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

// The numbers 1 to 12 without 5, and their unordered pairs.
const std::vector<int>& DIAG() {
  static const std::vector<int> v = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12};
  return v;
}
const std::vector<std::pair<int, int>>& PAIRS() {
  static const std::vector<std::pair<int, int>> v = [] {
    std::vector<std::pair<int, int>> out;
    // The smaller number comes first, which makes 11 * 10 / 2 = 55 pairs; a lookup has to sort its
    // two numbers the same way.
    for (size_t i = 0; i < DIAG().size(); ++i)
      for (size_t j = i + 1; j < DIAG().size(); ++j) out.emplace_back(DIAG()[i], DIAG()[j]);
    return out;
  }();
  return v;
}
// The numbers beside a 5: those of DIAG, and 5 followed by 13 to 31.
const std::vector<int>& MAY_A() { return DIAG(); }
const std::vector<int>& MAY_B() {
  static const std::vector<int> v = [] {
    std::vector<int> out = {MAY};
    for (int d = 13; d <= 31; ++d) out.push_back(d);
    return out;
  }();
  return v;
}
// Every (month, day) with a day from 13 on, May left out, in calendar order.
const std::vector<std::pair<int, int>>& _late_dates(bool leap) {
  static const auto build = [](int year) {
    std::vector<std::pair<int, int>> out;
    for (int m = 1; m <= 12; ++m)
      for (int d = 13; d <= days_in(year, m); ++d)
        if (m != MAY) out.emplace_back(m, d);
    return out;
  };
  static const std::vector<std::pair<int, int>> leap_list = build(2000), common_list = build(2001);
  return leap ? leap_list : common_list;
}

template <class V, class T>
size_t index_of(const V& v, const T& x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it == v.end()) throw std::logic_error("value outside its date pool");
  return static_cast<size_t>(it - v.begin());
}

std::string with_fields(std::string_view tag, std::initializer_list<long> fields) {
  std::string t(tag);
  for (long f : fields) t += "|" + std::to_string(f);
  return t;
}

enum class RunKind { Digits, Letters, Other };
struct Run {
  RunKind kind;
  size_t begin, end;
};

// The runs cover the text without gaps and neighbours differ in kind, so run r + 1 directly
// follows run r: "3rd" gives a digit run and a letter run.
std::vector<Run> cut_runs(std::u32string_view s) {
  std::vector<Run> runs;
  auto kind_of = [](char32_t c) {
    if (is_decimal(c)) return RunKind::Digits;
    if (is_letter(c)) return RunKind::Letters;
    return RunKind::Other;
  };
  for (size_t i = 0; i < s.size();) {
    RunKind k = kind_of(s[i]);
    size_t j = i + 1;
    while (j < s.size() && kind_of(s[j]) == k) ++j;
    runs.push_back({k, i, j});
    i = j;
  }
  return runs;
}

// A month name in the written token's form: full, three letters or "Sept",
// in its letter case.
std::u32string month_as_written(int m2, std::u32string_view token) {
  std::u32string folded = casefold(token);
  std::u32string name(MONTHS_FULL[m2 - 1]);
  if (folded == U"sept") name = m2 == 9 ? U"Sept" : name.substr(0, 3);
  else if (token.size() == 3 && folded != U"may") name = name.substr(0, 3);
  return detail::_apply(name, detail::_style(token));
}

}  // namespace

// Tries the current year first, then a 5 in either place, then two numbers up to 12, and last the
// days from 13 on. The date must be valid, because index_of throws for one that is not in its
// pool.
std::pair<int, int> Pseudonymizer::_md(int y, int m, int d) {
  // _year leaves the current year as it is, so a comparison with today made here still holds for
  // the date that is written.
  if (y == _today.year) {
    // The current year: a past date stays past and a later one stays later.
    auto after_today = [&](int mm, int dd) { return std::make_pair(mm, dd) > std::make_pair(_today.month, _today.day); };
    bool later = after_today(m, d);
    std::vector<std::pair<int, int>> pool, loose;
    for (int mm = 1; mm <= 12; ++mm)
      for (int dd = 1; dd <= days_in(y, mm); ++dd) {
        // Candidates lie on the same side of today, which itself counts as not later, and keep May
        // apart; pool also keeps days up to 12 apart from higher ones. If today is 10 June, 3
        // March has 4 * 12 + 10 = 58 candidates and position 26.
        if (after_today(mm, dd) != later || (mm == MAY) != (m == MAY)) continue;
        loose.emplace_back(mm, dd);
        if ((dd <= 12) == (d <= 12)) pool.emplace_back(mm, dd);
      }
    // Near either end of the year one side of today holds few dates, so the rule on the day's size
    // is dropped first. With fewer than two dates left there is nothing to exchange.
    if (pool.size() < 2) pool = loose;
    if (pool.size() < 2) return {m, d};
    size_t i = static_cast<size_t>(_cycle(pool.size(), index_of(pool, std::make_pair(m, d)),
                                          with_fields(tags::DOB_CURRENT, {y, static_cast<long>(pool.size())})));
    return pool[i];
  }
  if (m == MAY || d == MAY) {
    // The 5 stays where it was; the other number moves within its group.
    int other = m == MAY ? d : m;
    // For 14 May the other number is 14, at position 2 of the 20 in MAY_B. For 5 March it is 3, in
    // MAY_A; a month beside day 5 is always found there, so the result is a real month.
    const std::vector<int>& group = std::count(MAY_A().begin(), MAY_A().end(), other) ? MAY_A() : MAY_B();
    int g = group[static_cast<size_t>(_cycle(group.size(), index_of(group, other),
                                             with_fields(tags::DOB_MAY, {y, static_cast<long>(group.size())})))];
    return m == MAY ? std::make_pair(MAY, g) : std::make_pair(g, MAY);
  }
  if (m <= 12 && d <= 12) {
    // Symmetric in month and day, so either reading gives the same digits.
    if (m == d) {
      int k = DIAG()[static_cast<size_t>(_cycle(DIAG().size(), index_of(DIAG(), m), with_fields(tags::DOB_DIAG, {y})))];
      return {k, k};
    }
    int a = std::min(m, d), b = std::max(m, d);
    auto [p, q] = PAIRS()[static_cast<size_t>(
        _cycle(PAIRS().size(), index_of(PAIRS(), std::make_pair(a, b)), with_fields(tags::DOB_PAIR, {y})))];
    // The keyed bit comes from the sorted pair, so both readings share it. If 3 and 4 map to 2 and
    // 9 and the bit is set, (3, 4) gives (2, 9) and (4, 3) gives (9, 2): the results mirror each
    // other.
    bool keep_order = (_h({tags::DOB_ORIENT, y, a, b}) & 1) == 1;
    std::pair<int, int> fa = keep_order ? std::make_pair(p, q) : std::make_pair(q, p);
    return m == a ? fa : std::make_pair(fa.second, fa.first);
  }
  const auto& late = _late_dates(_is_leap(y));
  return late[static_cast<size_t>(_cycle(late.size(), index_of(late, std::make_pair(m, d)), with_fields(tags::DOB_LATE, {y})))];
}

std::u32string Pseudonymizer::_dob_fallback(std::u32string_view value) { return _shape(value, tags::DOB_SHAPE); }

// Divides the years into windows of ten that begin at a keyed offset and moves y inside its own.
// Years below 1000, the current year and later ones come back unchanged.
int Pseudonymizer::_year(int y) {
  const int last = _today.year - 1;
  if (y > last || y < 1000) return y;
  const int off = static_cast<int>(_h({tags::YEAR_OFFSET}) % YEAR_WINDOW);
  // Start of the window that holds z. With offset 3, 1987 lies 4 past its start, so the window is
  // 1983 to 1992.
  auto start = [&](int z) { return z - (((z - off) % YEAR_WINDOW) + YEAR_WINDOW) % YEAR_WINDOW; };
  int w0 = start(y), w1 = w0 + YEAR_WINDOW, lo = 0, hi = 1899;
  if (y >= 1900) {
    lo = 1900;
    hi = last;
    // A window cut to fewer than three years joins its neighbour.
    int top = start(last);
    // With offset 3 and last 2024, the top window would hold only 2023 and 2024, so it becomes
    // 2013 to 2024. The neighbour's years must take this branch too, or the two ranges would
    // overlap under different tags.
    if (last - top + 1 < 3 && (w0 == top || w0 == top - YEAR_WINDOW)) {
      w0 = top - YEAR_WINDOW;
      w1 = last + 1;
    }
    int bot = start(1900);
    // The same at the lower end: with offset 2 only 1900 and 1901 remain of 1892 to 1901, so the
    // window becomes 1900 to 1911.
    if (bot + YEAR_WINDOW - 1900 < 3 && (start(y) == bot || start(y) == bot + YEAR_WINDOW)) {
      w0 = bot;
      w1 = bot + 2 * YEAR_WINDOW;
    }
  }
  int from = std::max(w0, lo), to = std::min(w1 - 1, hi);
  int size = to - from + 1;
  // Windows before 1900 are not joined, so one cut off at 1899 can hold just one or two years, and
  // these stay.
  if (size < 3) return y;
  return from + static_cast<int>(_cycle(static_cast<u128>(size), static_cast<u128>(y - from),
                                        with_fields(tags::YEAR, {w0, size})));
}

std::u32string Pseudonymizer::_t_date_of_birth(const std::u32string& value) {
  auto fallback = [&] { return _dob_fallback(value); };
  const std::u32string_view text = value;
  std::vector<Run> runs = cut_runs(text);
  std::vector<size_t> numbers, months, weekdays;  // indices into runs
  for (size_t r = 0; r < runs.size(); ++r) {
    std::u32string_view s = text.substr(runs[r].begin, runs[r].end - runs[r].begin);
    if (runs[r].kind == RunKind::Digits) numbers.push_back(r);
    if (runs[r].kind != RunKind::Letters) continue;
    std::u32string folded = casefold(s);
    if (month_key(folded)) months.push_back(r);
    else if (is_weekday(folded)) weekdays.push_back(r);
  }
  auto run_text = [&](size_t r) { return text.substr(runs[r].begin, runs[r].end - runs[r].begin); };
  auto width = [&](size_t r) { return runs[r].end - runs[r].begin; };
  auto number = [&](size_t r) { return detail::digits_value(run_text(r)); };
  const int pivot = _today.year % 100;
  auto as_year = [&](size_t r) -> long {
    uint64_t v = number(r);
    if (v > 99999) return -1;
    // If the current year is 2024, "24" is read as 2024 and "25" as 1925.
    if (width(r) == 2) return static_cast<long>(v) + (static_cast<long>(v) <= pivot ? 2000 : 1900);
    return static_cast<long>(v);
  };
  std::u32string out(value);
  auto put = [&](size_t r, const std::u32string& s) { out.replace(runs[r].begin, width(r), s); };

  // The compact and bare-year forms change only their one number.
  if (months.empty() && numbers.size() == 1) {
    size_t r = numbers[0];
    if (width(r) == 8) {
      std::u32string_view s = run_text(r);
      long y = static_cast<long>(detail::digits_value(s.substr(0, 4)));
      long m = static_cast<long>(detail::digits_value(s.substr(4, 2)));
      long d = static_cast<long>(detail::digits_value(s.substr(6, 2)));
      if (!_valid(y, m, d)) return fallback();
      int y2 = _year(static_cast<int>(y));
      auto [md_m, md_d] = _md(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
      // _md chose from the original year's calendar, so a 29 February can meet a new year that
      // lacks it; this must be settled before writing.
      auto [m2, d2] = _fix_leap(y2, md_m, md_d);
      put(r, detail::padded(static_cast<uint64_t>(y2), 4) + detail::padded(static_cast<uint64_t>(m2), 2) +
                 detail::padded(static_cast<uint64_t>(d2), 2));
      return out;
    }
    if (width(r) == 4) {
      int y = static_cast<int>(number(r));
      int y2 = _year(y);
      // _year hands back its input for a year outside its range or when _cycle returns the same
      // position; a bare year is then shifted by up to three years.
      if (y2 == y) {
        static constexpr int OFFSETS[] = {-3, -2, -1, 1, 2, 3};
        y2 = y + OFFSETS[static_cast<size_t>(_h({tags::BARE_YEAR, y}) % 6)];
        // A year that is not in the future must not become one. For the current year a positive
        // offset is cut back to y itself, so the next line steps down by one.
        if (y <= _today.year) y2 = std::min(y2, _today.year);
        if (y2 == y) y2 = y - 1;
        if (y2 < 0) y2 = -y2;  // year 0 moves forwards
      }
      put(r, detail::padded(static_cast<uint64_t>(y2), 4));
      return out;
    }
    return fallback();
  }

  // Named and numeric forms: find which run holds the day, the month, the year.
  std::optional<size_t> day_run, month_run, year_run, month_token;
  if (months.size() == 1 && numbers.size() == 2) {
    month_token = months[0];
    size_t first = numbers[0], second = numbers[1];
    // "1985 March 7" and "85 March 7" begin with the year, since 85 cannot be a day. A two-digit
    // number up to 31 in front is taken as the day.
    bool year_first = width(first) == 4 || number(first) > 31;
    year_run = year_first ? first : second;
    day_run = year_first ? second : first;
  } else if (months.empty() && numbers.size() == 3) {
    size_t a = numbers[0], b = numbers[1], c = numbers[2];
    if (width(a) == 4) {
      year_run = a;
      month_run = b;
      day_run = c;
      if (number(b) > 12 && number(c) <= 12) std::swap(month_run, day_run);
    } else if (width(c) == 2 || width(c) == 4) {
      year_run = c;
      uint64_t p = number(a), q = number(b);
      bool dot_or_hyphen = false;
      if (a + 1 < runs.size() && runs[a + 1].kind == RunKind::Other) {
        std::u32string_view sep = trim(run_text(a + 1));
        dot_or_hyphen = sep == U"." || sep == U"-";
      }
      // A single number above 12 settles the order; otherwise the first separator does.
      // "03.04.1985" is 3 April and "03/04/1985" is 4 March, while "03-25-1985" is 25 March in
      // spite of its hyphen.
      bool day_first = (p > 12 && q <= 12) || (dot_or_hyphen && !(q > 12 && p <= 12));
      day_run = day_first ? a : b;
      month_run = day_first ? b : a;
    } else {
      return fallback();
    }
  } else {
    return fallback();
  }

  long y = as_year(*year_run);
  long m = month_token ? month_key(casefold(run_text(*month_token))) : static_cast<long>(std::min<uint64_t>(number(*month_run), 99));
  long d = static_cast<long>(std::min<uint64_t>(number(*day_run), 99));
  if (y < 0 || !_valid(y, m, d)) return fallback();
  int y2 = _year(static_cast<int>(y));
  auto [md_m, md_d] = _md(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  auto [m2, d2] = _fix_leap(y2, md_m, md_d);

  // Write back, each run in its own form; replace from the right so earlier
  // offsets hold.
  std::vector<std::pair<size_t, std::u32string>> edits;
  edits.emplace_back(*year_run, width(*year_run) == 2 ? detail::padded(static_cast<uint64_t>(y2 % 100), 2)
                                                      : detail::padded(static_cast<uint64_t>(y2), width(*year_run)));
  // One single digit shows that the text does not pad, so both numbers go without a leading zero:
  // "3/4/1985" can become "9/2/1983", but "03/04/1985" gives "09/02/1983".
  bool unpadded = width(*day_run) == 1 || (month_run && width(*month_run) == 1);
  size_t pad = unpadded ? 1 : 2;
  edits.emplace_back(*day_run, detail::padded(static_cast<uint64_t>(d2), pad));
  if (month_run) edits.emplace_back(*month_run, detail::padded(static_cast<uint64_t>(m2), pad));
  if (month_token) edits.emplace_back(*month_token, month_as_written(m2, run_text(*month_token)));
  // Letters that touch the day need not be an ordinal ending: in "7Mar1985" they are the month. In
  // "3rd" moved to day 2 the ending has to follow the new number.
  if (*day_run + 1 < runs.size() && runs[*day_run + 1].kind == RunKind::Letters) {
    std::u32string_view suffix = run_text(*day_run + 1);
    std::u32string folded = casefold(suffix);
    if (folded == U"st" || folded == U"nd" || folded == U"rd" || folded == U"th")
      edits.emplace_back(*day_run + 1, detail::_apply(_ordinal(d2), detail::_style(suffix)));
  }
  // Computed from the final date, after the leap fix, so that a written weekday agrees with the
  // date beside it.
  int wd = weekday_of(y2, m2, d2);
  for (size_t r : weekdays) {
    std::u32string name(WEEKDAYS_FULL[wd]);
    if (width(r) == 3) name = name.substr(0, 3);
    edits.emplace_back(r, detail::_apply(name, detail::_style(run_text(r))));
  }
  std::sort(edits.begin(), edits.end(), [](const auto& x, const auto& z) { return x.first > z.first; });
  for (const auto& [r, s] : edits) put(r, s);
  return out;
}

}  // namespace tw
