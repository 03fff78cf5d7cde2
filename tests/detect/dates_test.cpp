// Dates in text and the date-of-birth rules, counted from a fixed year (2026).
#include <gtest/gtest.h>

#include "core/text.h"
#include "detect/dates.h"
#include "detect/start_scan.h"

namespace tw::detail {
namespace {

// Checks how dates are found in text and how each is judged: a birth date with a score, a
// candidate for later, or a date that is merely blocked. Ages count from this fixed year, so the
// tables do not shift with the clock. The upper tests run whole texts through the finder and the
// rules; the lower ones take single helpers, and several compare a faster check with the full
// pattern it stands in for, which then serves as the reference.
constexpr int YEAR = 2026;

std::u32string u(const char* s) { return from_utf8(s); }

// What the rules made of the date that `date` names inside `text`:
// "dob 0.9" / "dob 0.7" / "dob 0.5", "old", "strong", "weak", "blocked" (a
// date that is nothing else) or "none" (not a date).
std::string verdict(const char* text_utf8, const char* date_utf8) {
  std::u32string text = u(text_utf8), date = u(date_utf8);
  size_t s = text.find(date);
  // EXPECT and not ASSERT, because a GoogleTest ASSERT can only be used in a function that returns
  // void.
  EXPECT_NE(s, std::u32string::npos) << text_utf8;
  size_t e = s + date.size();
  DobResult r = dob_dates(text, YEAR);
  // The lists are asked from the strongest result to the weakest, and the first hit decides. A
  // date in all_dates is therefore reported as blocked only if it is neither a birth nor a
  // candidate. Both ends must match, so a mention read one character longer or shorter than the
  // row says does not count.
  for (const auto& b : r.births)
    if (b.start == s && b.end == e) return b.score == 0.9 ? "dob 0.9" : b.score == 0.7 ? "dob 0.7" : "dob 0.5";
  for (const auto& c : r.candidates)
    if (c.start == s && c.end == e) return c.tier;
  for (const auto& d : r.all_dates)
    if (d.first == s && d.second == e) return "blocked";
  return "none";
}

// Rows come in groups that change one thing. 07/08/2010 after a request is strong, and with your
// before it becomes a birth date at 0.7. Without a cue, 2023-03-04 is three years back and
// blocked, 2021-03-04 is weak and 14/02/1990 is old. A birth cue outweighs the age: even
// 2027-01-01 after birthday gets 0.9. One text appears twice to show that its cue reaches the
// first date but not the one after payment due.
TEST(DobDates, DecidesByCueAgeAndContext) {
  struct Case {
    const char* text;
    // Must be the whole mention as the finder reads it, such as April 2023 and not just 2023,
    // since both ends are compared.
    const char* date;
    const char* expect;
  } cases[] = {
      {"DOB: 03/04/1990", "03/04/1990", "dob 0.9"},
      {"She was born on 5 March", "5 March", "dob 0.9"},
      {"birthday: 2027-01-01", "2027-01-01", "dob 0.9"},
      {"Born 12 May 1961; payment due 01/02/2020", "12 May 1961", "dob 0.9"},
      {"Born 12 May 1961; payment due 01/02/2020", "01/02/2020", "blocked"},
      {"your 1985-03-12", "1985-03-12", "dob 0.7"},
      {"Priya's 04/11/1979", "04/11/1979", "dob 0.7"},
      {"your March 5", "March 5", "dob 0.7"},
      {"12/03/1960", "12/03/1960", "dob 0.5"},
      {"acquired 12/03/1960", "12/03/1960", "blocked"},
      {"05.12.1965", "05.12.1965", "blocked"},
      {"Release 2012-05-01", "2012-05-01", "blocked"},
      {"Invoice date: 14/02/1990", "14/02/1990", "blocked"},
      {"14/02/1990", "14/02/1990", "old"},
      {"Sent: 12/03/2003", "12/03/2003", "weak"},
      {"Could you check 07/08/2010", "07/08/2010", "strong"},
      {"Could you check your 07/08/2010", "07/08/2010", "dob 0.7"},
      {"Name: Ola Berg\n07/08/2010", "07/08/2010", "strong"},
      {"13/13/2001", "13/13/2001", "none"},
      {"2023-03-04", "2023-03-04", "blocked"},
      {"born 2023-03-04", "2023-03-04", "dob 0.9"},
      {"2021-03-04", "2021-03-04", "weak"},  // old enough to be read, too young for "old"
      {"Mar/85", "Mar/85", "old"},
      {"April 2023", "April 2023", "blocked"},
      {"born April 2023", "April 2023", "dob 0.9"},
      {"my April 1990", "April 1990", "dob 0.7"},
      {"1899-05-01", "1899-05-01", "blocked"},
      // A label's colon or the label itself run into the date.
      {"DOB:02/14/1986", "02/14/1986", "dob 0.9"},
      {"Date of birth:02/14/1986", "02/14/1986", "dob 0.9"},
      {"D.O.B.:14/02/1986", "14/02/1986", "dob 0.9"},
      {"Born:03.04.1969", "03.04.1969", "dob 0.9"},
      {"3 DOB02/14/1986", "02/14/1986", "dob 0.9"},
      {"D.O.B.14/02/1986", "14/02/1986", "dob 0.9"},
      {"DOB1986-02-14", "1986-02-14", "dob 0.9"},
      {"Invoice date:14/02/1990", "14/02/1990", "blocked"},
      {"born on the 4th day of May 1972", "4th day of May 1972", "dob 0.9"},
      {"born on the 4th day of May", "4th day of May", "dob 0.9"},
      {"her date of birth as the fourteenth of March 1988", "fourteenth of March 1988", "dob 0.9"},
      {"born on the twenty-first of June", "twenty-first of June", "dob 0.9"},
      {"born 3rd March '84", "3rd March '84", "dob 0.9"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.text, c.date), c.expect) << c.text;
}

// 31/12/2001 and 12/31/2001 are both full dates, because either order of day and month is
// accepted; 13/13/2001 has no possible month and is none. Version numbers, phone numbers and
// digits glued to a word such as JACOB must not open a date.
TEST(FindDates, ShapesAndPlausibility) {
  struct Case {
    const char* text;
    const char* kinds;  // kinds of the mentions found, in order
  } cases[] = {
      {"31/12/2001 and 12/31/2001", "full full"},
      {"13/13/2001", ""},
      {"on March 5, 2020 and 5th of June 2019", "full full"},
      {"signed this 4th day of May 1972", "full"},
      {"on Mar 3, ’84 and 5 May '99", "full full"},
      {"the Fourteenth of March 1988, the second of May and the second day", "full partial"},
      {"Mar/85", "my"},
      {"12-Jan-99", "full"},
      {"April 2023", "partial"},
      {"3rd May", "partial"},
      {"2020-01-02T10:30:00Z", "full"},
      {"v1.2.3", ""},
      {"call 020-7946-0000", ""},
      {"Sent:12/03/2003 at 10:12/03", "full"},
      {"JACOB02/14/1986, REF12/03/2020, 1:12/03/2020", ""},
  };
  for (const auto& c : cases) {
    std::string kinds;
    const std::u32string text = u(c.text);
    // Kinds are joined with single spaces and no space in front, so a text without dates gives the
    // empty string used in the table.
    for (const auto& d : find_dates(text)) kinds += (kinds.empty() ? "" : " ") + d.kind;
    EXPECT_EQ(kinds, c.kinds) << c.text;
    // The chunk's word index, when handed over, gives the starts a scan of the text gives.
    EXPECT_EQ(find_dates(text, WordIndex(text)), find_dates(text)) << c.text;
  }
}

TEST(FindDates, TryingOnlyWhereADateCanStartFindsWhatAWholeSearchFinds) {
  // Every date shape, in capitals, with a long s or the Kelvin sign, after a
  // hyphen, a slash or a bracket, and beside digits that open no date.
  const char* texts[] = {
      "Due 2024-03-12, 2024-3-1T10:30:00Z, pre-2020-01-01, x-2021-02-03, 2024/03/12, 123/4/5 and 1999/12/31.",
      "On 12/03/2024, 1.2.99, 12-3-2024, 3/4/19, 31.12.2024, :12/03/2024, 999/1/2 and (04/05/06).",
      "MARCH 12, 2024; mar. 3rd 2024; Sept 1, 1999; \u017fept 2, 2000; DEC 25th, 2023 and [jan 1 2020]",
      "12 March 2024, 3rd of Dec. 2019, 1ST JANUARY 1990, 7 \u017fEPTEMBER 2001 and 123 May 2020.",
      "Mar./24, DEC/99, 12-Mar-2024, 1-jan-99, 31-DEC.-1999, May 2024, JUNE, 2023 and Jul 1999.",
      "the 4th of July, 12 march, 31 Dec, 32 May, 9 \u017fep, on May 5th and June 12, then Aug 3, 2020.",
      "the 4th day of May 1972, 1ST DAY OF JUNE, 2 day of \u017fept 1999 and 3 days of May.",
      "the fourteenth of March 1988, \u017fECOND DAY OF JUNE, Twenty first of May, x-ninth of July, nine of May.",
      "Mar 3, '84, 5 May \u201999, the first of June '01, June 12 84 and 7 July 84.",
      "Versions 1.2.3, 10:30, 4111 1111, 2024 alone, Mayor Smith, Decimal 12, \u212Aelvin 3 and mar5 2020.",
      "2\u00a0March 2020, 1\u017ft May 2020, 3\tMay 2021, 4\nJune 2022, 5th\u2003of July 2023, 6TH  AUG 2019, 12,May 2020",
      "DOB:02/14/1986, 3 DOB02/14/1986, dob1986-02-14, DoB1986/02/14, D.O.B.14/02/1986, D.O.B.:1.2.86, xdob12/03/2020, 1:2/3/2020",
  };
  // Counts the matches of each pattern over all the texts, for the check at the end of the test.
  std::vector<size_t> matched(_date_pattern_count(), 0);
  // Reduces matches to their start and end, so that the results of the two searches can be
  // compared as plain lists.
  auto spans = [](const std::vector<Match>& ms) {
    std::vector<std::pair<size_t, size_t>> out;
    for (const Match& m : ms) out.emplace_back(m.start(), m.end());
    return out;
  };
  for (const char* t : texts) {
    const std::u32string text = from_utf8(t);
    // Worked out once for each text and shared by all the patterns, which are tried at these
    // starts only.
    const std::vector<size_t> words = word_starts(text);
    for (size_t p = 0; p < _date_pattern_count(); ++p) {
      // The search over the whole text is the reference; the anchored one must give the same
      // ranges in the same order.
      const auto every = spans(_date_pattern_search(p, text));
      EXPECT_EQ(spans(_date_pattern_matches(p, text, words)), every) << "pattern " << p << " in: " << t;
      matched[p] += every.size();
    }
  }
  // Two empty results also agree, so a pattern that matches no sample would pass untested. A new
  // pattern needs a sample text of its own here.
  for (size_t p = 0; p < matched.size(); ++p) EXPECT_GT(matched[p], 0u) << "no text matches pattern " << p;
}

TEST(YearOf, FourDigitsOrTwoDigitYearAroundTheCentury) {
  EXPECT_EQ(_year_of(U"12/03/1960", YEAR), 1960);
  // The function takes the last number it can read as a year, so the 5 of a day becomes 2005;
  // callers must expect this for dates without a year.
  EXPECT_EQ(_year_of(U"March 5", YEAR), 2005);
  // 85 goes to 1985 because 2085 lies after the reference year, while 26 in the next line equals
  // its last two digits and stays in 2026.
  EXPECT_EQ(_year_of(U"Mar/85", YEAR), 1985);
  EXPECT_EQ(_year_of(U"Mar/26", YEAR), 2026);
  EXPECT_EQ(_year_of(U"March", YEAR), std::nullopt);
}

TEST(BirthReaches, StopsAtBusinessWordsSentencesAndOtherFields) {
  EXPECT_TRUE(_birth_reaches(U"Date of birth: "));
  // True means that nothing cuts a cue off from the date, not that there is a cue. Whether one
  // exists has to be asked separately.
  EXPECT_TRUE(_birth_reaches(U"no cue here "));
  // Each of these three has a different stop: a business word, the end of a sentence, and the
  // label of another field.
  EXPECT_FALSE(_birth_reaches(U"born 1961; payment due "));
  EXPECT_FALSE(_birth_reaches(U"DOB 1.1.1970. Then "));
  EXPECT_FALSE(_birth_reaches(U"DOB: x, Start date: "));
  // A message sent with the birth date in it was sent on a day of its own.
  EXPECT_FALSE(_birth_reaches(U"(DOB: 11.07.1979) and her address were in an email sent to all staff on "));
  EXPECT_FALSE(_birth_reaches(U"Her DOB and address were emailed on "));
  // Mentioning another document between the cue and the date does not break the link, unlike the
  // emailed in the line above.
  EXPECT_TRUE(_birth_reaches(U"Her date of birth, as on her passport, is "));
}

TEST(LinePrefixDates, CutsAtTheLastBlockBreakAndBlanksInlineTags) {
  // Each row gives the text before a date and the part of it that may still influence that date. A
  // line break, a tab, a bar or a block tag cuts off what stands before it, while an inline tag
  // turns into one space, which is why Jane ends up with two spaces on either side. A lone
  // less-than sign is no tag and stays.
  struct Case {
    const char* text;  // the date opens right after it
    const char* expect;
  } cases[] = {
      {"Hello world ", "Hello world "},
      {"Line one\nBorn on ", "Born on "},
      {"a | b | c ", " c "},
      {"name\tBorn ", "Born "},
      {"x <br/>Born ", "Born "},
      // The bar inside a block tag is part of the tag's match: the cut is after the tag.
      {"<p class=\"a|b\">Born ", "Born "},
      {"x <b>Jane</b> ", "x  Jane  "},
      {"<div>Mr <i>Jo</i> ", "Mr  Jo  "},
      {"a < b and c ", "a < b and c "},
  };
  for (const auto& c : cases) {
    // The date is appended so that the offset handed over, the length of the prefix in code
    // points, is exactly where it starts.
    const std::u32string text = u(c.text) + U"12/03/1990";
    EXPECT_EQ(to_utf8(_line_prefix_dates(text, u(c.text).size())), c.expect) << c.text;
  }
  // Only the last 110 characters before the date are kept.
  const std::u32string long_text = std::u32string(200, U'a') + U" 12/03/1990";
  // The prefix has 201 characters, 200 letters and a space; the last 110 of them are 109 letters
  // and the space.
  EXPECT_EQ(_line_prefix_dates(long_text, 201), std::u32string(109, U'a') + U" ");
}

TEST(BirthCueNear, AsBothEndsOfTheLinePrefixAreSearched) {
  // Line prefixes as the rules cut them before a date; `near` is the last 45
  // characters, the sentence what follows the last sentence end.
  const char* prefixes[] = {
      "Her date of birth is ",
      "The invoice was paid. Her date of birth is ",
      "Born. The parts arrived at our warehouse in Leeds on ",
      "She was born in Leeds and moved to London in the spring of the year ",
      "Invoice paid on time; birthday party. The meeting was held on ",
      "age. Meeting on ",
      "Page 3. Meeting on ",
      "The employee, aged 40, joined the company in spring and then on ",
      "DOB! Next visit due ",
      "years old.\u00a0Renewed on ",
      "mileage. Renewed on ",
      "Geburtsdatum:  ",
      "B\u2029Day: ",
      "A long line without any cue at all that runs past forty-five characters ",
      "",
      "D.O.B ", "do.b ", "d.ob: ", "BDAY ", "b-Day ", "AGED ", "Ages ", "page ", "10 YEARS OLD ", "year old ",
      "Nac. ", "nacimiento ", "GEBURT ", "Naissance ", "stubborn ", "rebirth ", "sabbath ", "\u212Aaged ",
      "a\u017fes ", "b\u0130rth ", "naiss\u017fance ", "Geburtsdatum ",
  };
  // Static, so the pattern is compiled once and shared by the table and the random part below.
  static const Regex sentence_end(UR"([.!?]\s)");
  for (const char* p : prefixes) {
    const std::u32string prefix = u(p);
    // The size is tested before subtracting, because it is unsigned and a prefix shorter than 45
    // would wrap round to a huge offset.
    const std::u32string_view near = std::u32string_view(prefix).substr(prefix.size() > 45 ? prefix.size() - 45 : 0);
    size_t from = 0;
    // Each match overwrites the last, so the final sentence end wins; without any, the sentence is
    // the whole prefix.
    for (const Match& m : sentence_end.find_all(prefix)) from = m.end();
    const std::u32string_view sentence = std::u32string_view(prefix).substr(from);
    // A cue counts in either view. In the text about moving to London, born lies more than 45
    // characters back and only the sentence holds it; in the one opening with age and a full stop,
    // only the near view does. The quick check has to agree with the full pattern on both.
    EXPECT_EQ(_birth_cue_near(near, sentence), BIRTH_CTX().contains(near) || BIRTH_CTX().contains(sentence)) << p;
  }
  // Seeded random prefixes of cue pieces, parts of them and separators.
  const char* pieces[] = {"born", "b", "irth", "rth", "age", "ag", "d.o.b", "DOB", "do", ".", "years", " old", "nac",
                          "Geburt", "naiss", "ance", "day", "B-", " ", ". ", "x", "\u212A", "\u017f", "\u00e9", "ob"};
  // A fixed seed gives the same 2000 prefixes on every run, so a failure can be repeated.
  uint32_t seed = 99;
  for (int n = 0; n < 2000; ++n) {
    std::string p;
    for (int k = 0; k < 12; ++k) {
      // Unsigned arithmetic wraps modulo 2^32 by definition, which this generator relies on.
      seed = seed * 1103515245u + 12345u;
      // The upper bits are used because the low bits of such a generator repeat after a short
      // cycle.
      p += pieces[(seed >> 16) % std::size(pieces)];
    }
    const std::u32string prefix = u(p.c_str());
    const std::u32string_view near = std::u32string_view(prefix).substr(prefix.size() > 45 ? prefix.size() - 45 : 0);
    size_t from = 0;
    for (const Match& m : sentence_end.find_all(prefix)) from = m.end();
    const std::u32string_view sentence = std::u32string_view(prefix).substr(from);
    // Cues often arise here only where two pieces meet, such as b followed by irth, which a fixed
    // table would hardly cover.
    EXPECT_EQ(_birth_cue_near(near, sentence), BIRTH_CTX().contains(near) || BIRTH_CTX().contains(sentence)) << p;
  }
}

// No expected value is written down: the full pattern decides, and the shortcut must agree for
// real cues, for words that merely end like one, and for letters such as the long s that fold to
// plain ones. A shortcut that skips too much would lose a cue and let a version number pass as a
// date.
TEST(VersionCue, SkipsThePatternOnlyWhereNoCueCanEnd) {
  const char* befores[] = {"Version ", "ver. ", "Ver.", "v", "v ", "V:", "rel.  -", "rev#", "SDK ", "api-",
                           "Sec. ", "release ", "Released: ", "releases ", "build", "firmware # ", "patch ",
                           "Patched:", "revision ", "Section ", "clause ", "chapter ", "article ", "appendix ",
                           "\u00a7 ", "\u00a7", "see \u00a7\u00a7", "letter of ", "born on ", "dated ", "",
                           " ", "av ", "overv ", "pre-release ", "secs ", "rele\u212Ase ", "relea\u017fe ",
                           "sec.\u00a0", "ver.\n", "Builds ", "in version\t:\t", "rebuild ", "the v2 "};
  for (const char* b : befores) {
    const std::u32string before = u(b);
    EXPECT_EQ(_version_cue_before(before), VERSION_CTX().contains(before)) << b;
  }
}

TEST(DobDates, CandidateSentenceRange) {
  std::u32string text = u("Hello there. Record 14/02/1990 for Ann. Next");
  DobResult r = dob_dates(text, YEAR);
  // Ends the test if the date is not the single candidate, since the next lines read the first
  // element.
  ASSERT_EQ(r.candidates.size(), 1u);
  // The sentence starts at offset 13, on the R and past the space that follows the first full
  // stop.
  EXPECT_EQ(r.candidates[0].sentence_start, text.find(U"Record"));
  // The end is the offset of the closing full stop, 38, so the stop itself lies outside the range.
  EXPECT_EQ(r.candidates[0].sentence_end, text.find(U". Next"));
}

}  // namespace
}  // namespace tw::detail
