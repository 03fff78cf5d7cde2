// Cell value formats: dates shown and parsed back, serial day counts, digit
// masks, amount formats, and header and footer code strings.
#include "formats/office/value_formats.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::office {
namespace {

// Writes tokens as one readable string, literals in quotes and date codes in angle brackets:
// "dd/mm" becomes <dd>'/'<mm>.
std::u32string shown_tokens(const DateTokens& t) {
  std::u32string out;
  for (const DateToken& k : t) out += k.literal ? U"'" + k.text + U"'" : U"<" + k.text + U">";
  return out;
}

// Only a code showing day, month and year, with no time, gives tokens: "d-mmm" lacks the year,
// "mmm-yy" the day. Letters are lowered, the first section alone counts, and bracketed parts are
// skipped. "_" and "*" are dropped along with the character after them, so "d_)mmm*-yyyy" leaves
// three codes and no literal. An "e" counts as a year.
TEST(DateFormats, TokensOfCodes) {
  struct Case {
    std::u32string code;
    std::optional<std::u32string> tokens;
  } cases[] = {
      {U"dd/mm/yyyy", U"<dd>'/'<mm>'/'<yyyy>"},
      {U"[$-409]mmmm d, yyyy;@", U"<mmmm>' '<d>','' '<yyyy>"},
      {U"DD.MM.YYYY", U"<dd>'.'<mm>'.'<yyyy>"},
      {U"d\"th of \"mmm yy", U"<d>'th of '<mmm>' '<yy>"},
      {U"dddd, d mmm e", U"<dddd>','' '<d>' '<mmm>' '<e>"},
      {U"d_)mmm*-yyyy", U"<d><mmm><yyyy>"},
      {U"[Red]mm/dd/yy;[Blue]0", U"<mm>'/'<dd>'/'<yy>"},
      {U"h:mm", std::nullopt},
      {U"0.00", std::nullopt},
      {U"mmm-yy", std::nullopt},
      {U"mm/dd/yyyy hh:mm", std::nullopt},
      {U"d-mmm", std::nullopt},
      {U"", std::nullopt},
      {U"y-m-d", std::nullopt},  // a lone "y" is a literal, so no year
  };
  for (const Case& c : cases) {
    auto t = date_tokens(c.code);
    // Stops here on a mismatch, so the expected tokens are read only when they exist.
    ASSERT_EQ(t.has_value(), c.tokens.has_value()) << to_utf8(c.code);
    if (t) {
      EXPECT_EQ(shown_tokens(*t), *c.tokens) << to_utf8(c.code);
    }
  }
}

TEST(DateFormats, BuiltInCodes) {
  EXPECT_EQ(builtin_date_code(14), U"mm/dd/yyyy");
  EXPECT_EQ(builtin_date_code(57), U"yyyy/mm/dd");
  EXPECT_FALSE(builtin_date_code(22));
  EXPECT_FALSE(builtin_date_code(0));
  // Id 16 has a code, but one that does not show a full date, so date_tokens refuses it.
  EXPECT_FALSE(date_tokens(*builtin_date_code(16)));
}

// Parsing must use up the whole text, apart from outer blanks, and give a real calendar day.
// Two-digit years up to 30 fall in the 2000s and from 31 in the 1900s. A month may be shortened,
// in either case, and the first match wins: "Ma" is March, not May. The weekday is not checked, so
// "Blursday" passes.
TEST(DateFormats, RenderAndParse) {
  struct Case {
    std::u32string code, text;
    std::optional<CalendarDate> date;
  } cases[] = {
      {U"mm/dd/yyyy", U"05/25/1979", CalendarDate{1979, 5, 25}},
      {U"mm/dd/yyyy", U"13/25/1979", std::nullopt},
      {U"mm/dd/yyyy", U"02/30/1979", std::nullopt},
      {U"mm/dd/yyyy", U" 5/7/1979 ", CalendarDate{1979, 5, 7}},
      {U"mm/dd/yyyy", U"05/25/1979x", std::nullopt},
      {U"d-mmm-yy", U"25-Mar-81", CalendarDate{1981, 3, 25}},
      {U"d-mmm-yy", U"25-Mar-30", CalendarDate{2030, 3, 25}},
      {U"d-mmm-yy", U"25-mar-31", CalendarDate{1931, 3, 25}},
      {U"d-mmm-yy", U"25-Foo-81", std::nullopt},
      {U"mmmm d, yyyy", U"Sept 4, 2001", CalendarDate{2001, 9, 4}},
      {U"mmmm d, yyyy", U"Ma 4, 2001", CalendarDate{2001, 3, 4}},
      {U"dddd, d mmmm yyyy", U"Blursday, 1 June 1990", CalendarDate{1990, 6, 1}},
      {U"ddmmyyyy", U"01021990", CalendarDate{1990, 2, 1}},
      {U"yyyy-mm-dd", U"0000-01-01", std::nullopt},
  };
  for (const Case& c : cases) {
    auto tokens = date_tokens(c.code);
    ASSERT_TRUE(tokens) << to_utf8(c.code);
    EXPECT_EQ(parse_date(*tokens, c.text), c.date) << to_utf8(c.text);
  }
  auto long_form = *date_tokens(U"dddd, mmmm d, yyyy");
  EXPECT_EQ(render_date(long_form, {1979, 5, 25}), U"Friday, May 25, 1979");
  auto short_form = *date_tokens(U"ddd d-mmm-yy");
  EXPECT_EQ(render_date(short_form, {2005, 1, 2}), U"Sun 2-Jan-05");
  // A four-digit year code pads with zeros, so the year 812 is shown as 0812.
  EXPECT_EQ(render_date(*date_tokens(U"mm/dd/yyyy"), {812, 3, 4}), U"03/04/0812");
}

TEST(DateFormats, LongRunsOfDigitTokensDoNotBacktrackForever) {
  // 120 adjacent one-or-two digit tokens against digits that almost fit:
  // every place is tried once, so this answers at once.
  std::u32string code;
  // The tokens take 120 to 240 digits in all, so 200 ones can be shared out among them in a vast
  // number of ways. The final "x" makes every one of them fail.
  for (int k = 0; k < 60; ++k) code += U"dm";
  auto tokens = date_tokens(code + U"yyyy");
  ASSERT_TRUE(tokens);
  EXPECT_FALSE(parse_date(*tokens, std::u32string(200, U'1') + U"1979x"));
  // 124 digits less four for the year leave 120 for 120 tokens, so each takes exactly one.
  EXPECT_EQ(parse_date(*tokens, std::u32string(120, U'1') + U"1979"), (CalendarDate{1979, 1, 1}));
}

// Serial 60 is the 29 February 1900 that spreadsheets count but the calendar lacks, so it gives no
// date and 61 is 1 March. Fractions are cut toward zero: -1.5 from the 1904 base is one day back,
// 31 December 1903. "nan" is refused, and so is 3000000, which would fall after the year 9999.
TEST(DateFormats, SerialDays) {
  struct Case {
    std::u32string value;
    CalendarDate base;
    std::optional<CalendarDate> date;
  } cases[] = {
      {U"60", BASE_1900, std::nullopt},
      {U"61", BASE_1900, CalendarDate{1900, 3, 1}},
      {U"366", BASE_1900, CalendarDate{1900, 12, 31}},
      {U"29000.75", BASE_1900, CalendarDate{1979, 5, 25}},
      {U"2.9e4", BASE_1900, CalendarDate{1979, 5, 25}},
      {U"0", BASE_1904, CalendarDate{1904, 1, 1}},
      {U"-1.5", BASE_1904, CalendarDate{1903, 12, 31}},
      {U"abc", BASE_1900, std::nullopt},
      {U"nan", BASE_1900, std::nullopt},
      {U"3000000", BASE_1900, std::nullopt},
      {U"1e300", BASE_1900, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(serial_to_date(c.value, c.base), c.date) << to_utf8(c.value);
}

TEST(DateFormats, WriteBackKeepsTimeOfDayAndAlwaysGivesADate) {
  auto tokens = *date_tokens(U"mm/dd/yyyy");
  EXPECT_EQ(date_cell_value(tokens, BASE_1900, U"29000.75", U"05/25/1979"), U"29000.75");
  EXPECT_EQ(date_cell_value(tokens, BASE_1900, U"29000", U"05/26/1979"), U"29001");
  // A fraction of zeros carries no time and is not written back.
  EXPECT_EQ(date_cell_value(tokens, BASE_1900, U"29000.000", U"05/26/1979"), U"29001");
  EXPECT_EQ(date_cell_value(tokens, BASE_1904, U"0", U"01/02/1904"), U"1");
  // A stand-in of another shape still gives a date, the same every time,
  // between 1940-01-01 and 2004-12-14.
  std::u32string derived = date_cell_value(tokens, BASE_1900, U"29000", U"25 May 1979");
  EXPECT_EQ(derived, date_cell_value(tokens, BASE_1900, U"1", U"25 May 1979"));
  auto d = serial_to_date(derived, BASE_1900);
  ASSERT_TRUE(d);
  // Tuples compare year first, then month, then day, which is date order.
  EXPECT_GE(std::tuple(d->year, d->month, d->day), std::tuple(1940, 1, 1));
  EXPECT_LE(std::tuple(d->year, d->month, d->day), std::tuple(2004, 12, 14));
  EXPECT_NE(derived, date_cell_value(tokens, BASE_1900, U"29000", U"26 May 1979"));
}

// A mask needs at least five digit places, so "0000" is none. A grouping comma or a decimal point
// rules a code out, but an escaped point is a literal and does not. Empty sections are not
// counted: "00000;;" has one.
TEST(DigitFormats, WhichCodesAreDigitMasks) {
  struct Case {
    std::u32string code;
    size_t sections;  // 0: no digit format
  } cases[] = {
      {U"000-00-0000", 1},   {U"(###) ###-####", 1}, {U"00000", 1},          {U"00000;[Red]-00000", 2},
      {U"#,##0", 0},         {U"0.00", 0},           {U"0000", 0},           {U"\"ID \"00000", 1},
      {U"[<=9999999]###-####;(###) ###-####", 2},   {U"00000;;", 1},        {U"General", 0},
      {U"000\\.00000", 1},   {U"_(00000_)", 1},
  };
  for (const Case& c : cases) {
    auto f = digit_format(c.code);
    EXPECT_EQ(f ? f->size() : 0, c.sections) << to_utf8(c.code);
  }
  // The condition is read with a blank after its operator, a minus sign and a decimal part.
  auto cond = *digit_format(U"[<= -12.5]00000;00000");
  ASSERT_TRUE(cond[0].condition);
  EXPECT_EQ(cond[0].condition->op, U"<=");
  EXPECT_EQ(cond[0].condition->number, -12.5);
}

// Digits fill the places from the right. A missing one shows as zero for "0", nothing for "#" and
// a blank for "?", while literals stay: seven digits in "(###) ###-####" give "() 555-1234".
// Surplus digits are all shown, after any leading literal. A true fraction or a negative number
// under a single section gives no result. Conditions choose the section: 2125551234 exceeds
// 9999999 and takes the second.
TEST(DigitFormats, Render) {
  struct Case {
    std::u32string code, raw;
    std::optional<std::u32string> shown;
  } cases[] = {
      {U"000-00-0000", U"78051120", U"078-05-1120"},
      {U"000-00-0000", U"1234", U"000-00-1234"},
      {U"000-00-0000", U"78051120.000", U"078-05-1120"},
      {U"000-00-0000", U"78051120.5", std::nullopt},
      {U"000-00-0000", U"-5", std::nullopt},
      {U"00000", U"1234567890123", U"1234567890123"},
      {U"\"ID \"00000", U"1234567890123", U"ID 1234567890123"},
      {U"(###) ###-####", U"5551234", U"() 555-1234"},
      {U"??????", U"123", U"   123"},
      {U"[<=9999999]###-####;(###) ###-####", U"2125551234", U"(212) 555-1234"},
      {U"[<=9999999]###-####;(###) ###-####", U"5551234", U"555-1234"},
      {U"[>100]00000;000", U"5", std::nullopt},  // the taken section has three placeholders
      {U"000-00-0000", U"0", U"000-00-0000"},
  };
  for (const Case& c : cases) {
    auto f = digit_format(c.code);
    ASSERT_TRUE(f) << to_utf8(c.code);
    EXPECT_EQ(render_digits(*f, c.raw), c.shown) << to_utf8(c.code) << " " << to_utf8(c.raw);
  }
}

// A number cell holds no leading zeros, so "012-34-5678" is stored as 12345678 and the cell's mask
// shows the zero again. All zeros leave a single "0"; a text without digits gives no value.
TEST(DigitFormats, WriteBackKeepsDigitsOnly) {
  EXPECT_EQ(number_cell_value(U"123-45-6789"), U"123456789");
  EXPECT_EQ(number_cell_value(U"012-34-5678"), U"12345678");
  EXPECT_EQ(number_cell_value(U"000-00-0000"), U"0");
  EXPECT_FALSE(number_cell_value(U"no digits"));
}

// A bracketed label counts anywhere in the text, but it has to be closed, not empty and in
// capitals. A run of block characters counts too.
TEST(ValueFormats, StyledStandIns) {
  for (std::u32string_view v : {U"\u2588\u2588\u2588", U"[SSN]", U"x [PERSON_2] y", U"[DATE_OF_BIRTH]"})
    EXPECT_TRUE(styled_standin(v)) << to_utf8(v);
  for (std::u32string_view v : {U"123-45-6789", U"[]", U"[ssn]", U"[SSN", U"05/25/1979"})
    EXPECT_FALSE(styled_standin(v)) << to_utf8(v);
}

// Built-in ids come without a code; the custom id 164 is judged by its code. Grouping, decimals,
// percent, exponent or a currency sign make an amount. A five-digit mask is none even behind a
// quoted or escaped "$", and neither is "0\\.0", whose point is a literal.
TEST(AmountFormats, BuiltInAndCustom) {
  struct Case {
    long id;
    std::optional<std::u32string> code;
    bool amount;
  } cases[] = {
      {3, std::nullopt, true},       {44, std::nullopt, true},        {48, std::nullopt, true},
      {1, std::nullopt, false},      {14, std::nullopt, false},       {164, U"#,##0", true},
      {164, U"0.00", true},          {164, U"0%", true},              {164, U"0.0E+00", true},
      {164, U"[$€-407]0", true},     {164, U"£0", true},              {164, U"000-00-0000", false},
      {164, U"\"$\"00000", false},   {164, U"\\$00000", false},       {164, U"0\\.0", false},
  };
  for (const Case& c : cases) {
    // Holds a view of the case's own string, which lives as long as the table.
    std::optional<std::u32string_view> code;
    if (c.code) code = *c.code;
    EXPECT_EQ(amount_format(c.id, code), c.amount) << c.id << " " << (c.code ? to_utf8(*c.code) : "");
  }
}

// A piece either names a token, whose unescaped text is read from `hf`, or carries fixed text of
// its own.
std::u32string unit_text(const HfText& hf, const std::vector<HfPiece>& unit) {
  std::u32string out;
  for (const HfPiece& p : unit) out += p.token ? hf.get(*p.token) : p.fixed;
  return out;
}

// The flag is true for a code and false for literal text, where "&&" stays as written. A font size
// takes at most three digits, so "&12345" leaves "45" as text. A colour is six hex digits or the
// form 01+033, which is why the "b" after it is literal though it is a hex digit. An unclosed font
// name runs to the end.
TEST(HeaderFooter, TokensCoverTheTextExactly) {
  struct Case {
    std::u32string text;
    std::vector<HfToken> tokens;
  } cases[] = {
      {U"&LDana &BWhit&R&P", {{true, U"&L"}, {false, U"Dana "}, {true, U"&B"}, {false, U"Whit"}, {true, U"&R"},
                              {true, U"&P"}}},
      {U"R&&D &\"Arial,Bold\"x", {{false, U"R&&D "}, {true, U"&\"Arial,Bold\""}, {false, U"x"}}},
      {U"&KFF0000red&K01+033b", {{true, U"&KFF0000"}, {false, U"red"}, {true, U"&K01+033"}, {false, U"b"}}},
      {U"&12345", {{true, U"&123"}, {false, U"45"}}},
      {U"&P+12 of &N", {{true, U"&P+12"}, {false, U" of "}, {true, U"&N"}}},
      {U"&Kzz", {{true, U"&K"}, {false, U"zz"}}},
      {U"a&\"unclosed", {{false, U"a"}, {true, U"&\"unclosed"}}},
      {U"end&", {{false, U"end"}, {true, U"&"}}},
      {U"a&\nb", {{false, U"a"}, {true, U"&\n"}, {false, U"b"}}},
  };
  for (const Case& c : cases) {
    auto tokens = hf_tokens(c.text);
    EXPECT_EQ(tokens, c.tokens) << to_utf8(c.text);
    // Joining the tokens must give back the same text, or an unedited header would change when
    // written.
    EXPECT_EQ(HfText(c.text).text(), c.text);
  }
}

// A formatting code such as &B does not end a unit, so a name set partly in bold is read whole; a
// new section does.
TEST(HeaderFooter, UnitsReadLiteralsAcrossFormattingCodes) {
  HfText hf(U"&L<Given> &B<Surname>&R&P");
  auto units = hf_units(hf.tokens());
  ASSERT_EQ(units.size(), 1u);  // the right section holds only the page field
  EXPECT_EQ(unit_text(hf, units[0]), U"<Given> <Surname>");

  HfText fields(U"&CPrepared by Dana&D&F for Lee");
  auto f_units = hf_units(fields.tokens());
  ASSERT_EQ(f_units.size(), 1u);
  // &D and &F each read as one blank, which with the blank before "for" makes three.
  EXPECT_EQ(unit_text(fields, f_units[0]), U"Prepared by Dana   for Lee");
}

TEST(HeaderFooter, WritesEscapeAmpersandsAndKeepFontSizes) {
  // The tokens are &L, "R&&D", &12 and "Dana", so 1 and 3 are the literals.
  HfText hf(U"&LR&&D&12Dana");
  EXPECT_EQ(hf.get(1), U"R&D");
  // The ampersand has to be doubled on writing, or "&L" would be read as the code for the left
  // section.
  hf.set(1, U"P&L");
  // After &12 a text starting with a digit needs a blank in front, or the size would be read as
  // 122. "Lee" below needs none and gets none.
  hf.set(3, U"2024 plan");
  EXPECT_EQ(hf.text(), U"&LP&&L&12 2024 plan");
  hf.set(3, U"Lee");
  EXPECT_EQ(hf.text(), U"&LP&&L&12Lee");
}

}  // namespace
}  // namespace tw::office
