// The value model: splicing stand-ins into values whose source differs from
// what detection reads (markup, escapes, hidden characters, encoded words).
#include <gtest/gtest.h>

#include "formats/text/value.h"

#include "core/text.h"

namespace tw {
namespace {

U plain(std::u32string t) { return U(PLAIN, t, t); }

Escape upper_escape() {
  return [](std::u32string_view s) {
    std::u32string o(s);
    for (auto& c : o)
      if (c >= 'a' && c <= 'z') c -= 32;
    return o;
  };
}

TEST(Rebuild, NoEditsGivesTheSourceBackAndEditsKeepEverythingElse) {
  Field f({plain(U"Dear "), U(ATOM, U"&amp;", U"&"), plain(U" John Smith, hi")});
  EXPECT_EQ(f.dec(), U"Dear & John Smith, hi");
  EXPECT_EQ(f.render(), U"Dear &amp; John Smith, hi");
  f.result = {{7, 17, U"Anna Berg", "PERSON"}};
  EXPECT_EQ(f.render(), U"Dear &amp; Anna Berg, hi");
}

TEST(Rebuild, StandInsAreEscapedByTheUnitElseByTheField) {
  auto enc = std::make_shared<const Encoder>(Encoder{[](std::u32string_view s) { return U"<" + std::u32string(s) + U">"; }, false});
  Field f({plain(U"a "), U(PLAIN, U"bob", U"bob", enc), plain(U" c")}, std::nullopt, upper_escape());
  f.result = {{2, 5, U"eve", "PERSON"}};
  EXPECT_EQ(f.render(), U"a <eve> c");
  f.result = {{0, 1, U"z", "PERSON"}};
  EXPECT_EQ(f.render(), U"Z bob c");
}

TEST(Rebuild, EditsOverMarkupAreSpreadWordByWord) {
  // <b>John</b> <i>Smith</i>: the stand-in's words land in the same tags.
  Field f({U(FIXED, U"<b>", U""), plain(U"John"), U(FIXED, U"</b> <i>", U" "), plain(U"Smith"), U(FIXED, U"</i>", U"")});
  EXPECT_EQ(f.dec(), U"John Smith");
  f.result = {{0, 10, U"Peter Jones", "PERSON"}};
  EXPECT_EQ(f.render(), U"<b>Peter</b> <i>Jones</i>");
  // A stand-in with more words: the extra words stay with the last word.
  f.result = {{0, 10, U"Anna Maria Berg", "PERSON"}};
  EXPECT_EQ(f.render(), U"<b>Anna</b> <i>Maria Berg</i>");
  // Fewer words: cut proportionally.
  f.result = {{0, 10, U"Xavierino", "PERSON"}};
  EXPECT_EQ(f.render(), U"<b>Xavi</b> <i>erino</i>");
}

TEST(Rebuild, EncodedWordsJoinedByAStandInLeaveNoStrayBlank) {
  auto enc = std::make_shared<const Encoder>(Encoder{[](std::u32string_view s) {
    return s.empty() ? std::u32string() : U"=?utf-8?q?" + std::u32string(s) + U"?=";
  }, false});
  Field f({U(BOX, U"=?utf-8?q?John?=", U"John", enc), U(FIXED, U" ", U""), U(BOX, U"=?utf-8?q?Smith?=", U"Smith", enc)});
  EXPECT_EQ(f.dec(), U"JohnSmith");
  f.result = {{0, 9, U"Eve", "PERSON"}};
  EXPECT_EQ(f.render(), U"=?utf-8?q?Eve?=");
}

TEST(SpreadMap, WordsMapOntoWords) {
  auto m = detail::_spread_map(U"Jo Smith", U"Peter Jones");
  EXPECT_EQ(m[0], 0u);
  EXPECT_EQ(m[2], 5u);   // end of the first word
  EXPECT_EQ(m[3], 6u);   // start of the second word
  EXPECT_EQ(m[8], 11u);
}

TEST(HideInvisible, NameWithSoftHyphenIsReadWholeAndKeepsIt) {
  Field f({plain(U"Dear Jo\u00ADhanna Berg")});
  f.links = std::vector<LinkRange>{{15, 19, "link"}};
  detail::_hide_invisible(f);
  EXPECT_EQ(f.dec(), U"Dear Johanna Berg");
  EXPECT_EQ(f.links->at(0).start, 14u);
  f.result = {{5, 12, U"Marlena", "PERSON"}};
  EXPECT_EQ(f.render(), U"Dear Ma\u00ADrlena Berg");
}

TEST(HideControls, ColourCodesAndWideBlanks) {
  Field f({plain(U"user \x1B[1;31mJohn Smith\x1B[0m logged in")});
  detail::_hide_controls(f);
  EXPECT_EQ(f.dec(), U"user John Smith logged in");
  f.result = {{5, 15, U"Anna Berg", "PERSON"}};
  EXPECT_EQ(f.render(), U"user \x1B[1;31mAnna Berg\x1B[0m logged in");

  Field g({plain(U"John   Smith wrote")});
  detail::_hide_controls(g);
  EXPECT_EQ(g.dec(), U"John Smith wrote");
  g.result = {{0, 10, U"Anna Berg", "PERSON"}};
  EXPECT_EQ(g.render(), U"Anna   Berg wrote");

  Field h({plain(U"John   smith")});  // before a lower-case word: left alone
  detail::_hide_controls(h);
  EXPECT_EQ(h.dec(), U"John   smith");
}

// A column gap before the next field's label stays a gap, so the label is
// never read as the end of the name before it.
TEST(HideControls, ColumnGapsBeforeALabelStay) {
  struct Case {
    std::u32string text, want;
  } cases[] = {
      {U"Head of Year: Mrs Ann Lee      Headteacher: Dr Tom Bell", U"Head of Year: Mrs Ann Lee      Headteacher: Dr Tom Bell"},
      {U"Tenant: Ann Lee\tLandlord: Tom Bell", U"Tenant: Ann Lee\tLandlord: Tom Bell"},
      {U"Pupil: Ann Lee     Form Tutor : Mr Bell", U"Pupil: Ann Lee     Form Tutor : Mr Bell"},
      {U"Anna  Berg: see you", U"Anna Berg: see you"},  // a doubled blank inside a name
      {U"Ann Lee   Date of birth: 1 May 1990", U"Ann Lee   Date of birth: 1 May 1990"},
      {U"Ann Lee\u00A0Berg: here", U"Ann Lee Berg: here"},  // one odd blank is no column gap
      {U"Ann Lee      Headteacher", U"Ann Lee Headteacher"},
  };
  for (const auto& c : cases) {
    Field f({plain(c.text)});
    detail::_hide_controls(f);
    EXPECT_EQ(f.dec(), c.want) << to_utf8(c.text);
  }
}

TEST(DecodeEscapes, JsonStringWithUnicodeEscapes) {
  std::u32string src = U"{\"msg\": \"user Old\\u0159ich Nov\\u00e1k logged in\"}";
  Field f({plain(src)});
  detail::_decode_escapes(f);
  EXPECT_EQ(f.dec(), U"{\"msg\": \"user Oldřich Novák logged in\"}");
  EXPECT_EQ(f.source(), src);
  size_t at = f.dec().find(U"Oldřich");
  f.result = {{at, at + 13, U"Jiří Dvořák", "PERSON"}};
  EXPECT_EQ(f.render(), U"{\"msg\": \"user Ji\\u0159\\u00ed Dvo\\u0159\\u00e1k logged in\"}");
}

TEST(DecodeEscapes, RawLettersOnTheLineKeepPlainStandInsRaw) {
  std::u32string src = U"\"Jiří Nov\\u00E1k\"";
  Field f({U(PLAIN, src, src)});
  detail::_decode_escapes(f);
  EXPECT_EQ(f.dec(), U"\"Jiří Novák\"");
  f.result = {{1, 5, U"Zdeněk", "PERSON"}, {6, 11, U"Dvořák", "PERSON"}};
  // The first stand-in covers no escape and is written as itself; the second
  // covers one and takes its style, upper-case hex included.
  EXPECT_EQ(f.render(), U"\"Zdeněk Dvo\\u0159\\u00E1k\"");
}

TEST(DecodeEscapes, SurrogatePairsAndLatin1Bytes) {
  Field f({U(PLAIN, U"a \\ud83d\\ude00 b \\xe9t\\xe9", U"a \\ud83d\\ude00 b \\xe9t\\xe9")});
  detail::_decode_escapes(f);
  EXPECT_EQ(f.dec(), U"a 😀 b été");
  size_t at = f.dec().find(U"été");
  f.result = {{at, at + 3, U"ça", "PERSON"}};
  EXPECT_EQ(f.render(), U"a \\ud83d\\ude00 b \\xe7a");
}

TEST(DecodeEscapes, ByteEscapesAreReadAsUtf8AndWrittenBackAlike) {
  std::u32string src = U"b'Ren\\xc3\\xa9 Dupont'";
  Field f({plain(src)});
  detail::_decode_escapes(f);
  EXPECT_EQ(f.dec(), U"b'René Dupont'");
  f.result = {{2, 13, U"Zoé Martin", "PERSON"}};
  EXPECT_EQ(f.render(), U"b'Zo\\xc3\\xa9 Martin'");
}

TEST(DecodeEscapes, LinesWithoutNonAsciiEscapesAreLeftAlone) {
  Field f({plain(U"line one\\nline two\\tend")});
  detail::_decode_escapes(f);
  EXPECT_EQ(f.dec(), U"line one\\nline two\\tend");
}

TEST(UnitsIn, CutsPlainUnitsToTheRange) {
  std::vector<U> units{plain(U"abc"), U(ATOM, U"&amp;", U"&"), plain(U"def")};
  auto starts = detail::unit_starts(units);
  auto got = detail::_units_in(units, starts, 1, 5);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].raw_text(), U"bc");
  EXPECT_EQ(got[1].raw_text(), U"&amp;");
  EXPECT_EQ(got[2].raw_text(), U"d");
}

}  // namespace
}  // namespace tw
