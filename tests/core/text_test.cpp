// UTF-8 edges and the Unicode classes and case mappings over ICU.
#include "core/text.h"
#include "core/text_lower.h"
#include "core/line_feeds.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tw {
namespace {

TEST(Utf8, RoundTripsAstralTextAndKeepsLoneSurrogates) {
  std::u32string s = U"Zoë 😀 \U00010348";
  EXPECT_EQ(from_utf8(to_utf8(s)), s);
  std::u32string lone = {U'a', 0xD800, U'b'};
  EXPECT_EQ(to_utf8(lone), "a\xED\xA0\x80"
                           "b");
  EXPECT_EQ(from_utf8(to_utf8(lone)), lone);
  EXPECT_THROW(to_utf8_strict(lone), std::invalid_argument);
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(from_utf8("a\xFF" "b\xC0\xAF"), std::u32string(U"a\uFFFDb\uFFFD\uFFFD"));
  EXPECT_EQ(from_utf8("\xE2\x82"), std::u32string(U"\uFFFD\uFFFD"));  // truncated sequence
}

TEST(Unicode, ClassesFollowTheirOwnMeaningOfDigit) {
  EXPECT_TRUE(is_decimal(U'٣'));
  EXPECT_FALSE(is_decimal(U'²'));
  EXPECT_TRUE(is_digit(U'²'));
  EXPECT_FALSE(is_digit(U'½'));
  EXPECT_TRUE(is_numeric(U'½'));
  EXPECT_TRUE(is_space(0x1F));
  EXPECT_TRUE(is_space(0x3000));
  EXPECT_FALSE(is_space(0x200B));
  EXPECT_TRUE(is_word_char(U'_'));
}

// ASCII is answered without ICU: every class must answer as ICU does for
// each of the 128 characters (and the extra separators count as space).
TEST(Unicode, AsciiClassesAnswerAsIcuDoes) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const UChar32 u = static_cast<UChar32>(c);
    const int nt = u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE);
    EXPECT_EQ(is_letter(c), bool(u_isalpha(u))) << int(c);
    EXPECT_EQ(is_upper(c), bool(u_hasBinaryProperty(u, UCHAR_UPPERCASE))) << int(c);
    EXPECT_EQ(is_lower(c), bool(u_hasBinaryProperty(u, UCHAR_LOWERCASE))) << int(c);
    EXPECT_EQ(is_decimal(c), u_charType(u) == U_DECIMAL_DIGIT_NUMBER) << int(c);
    EXPECT_EQ(is_digit(c), nt == U_NT_DECIMAL || nt == U_NT_DIGIT) << int(c);
    EXPECT_EQ(is_numeric(c), nt != U_NT_NONE) << int(c);
    EXPECT_EQ(is_word_char(c), c == U'_' || u_isalpha(u) || nt != U_NT_NONE) << int(c);
    EXPECT_EQ(is_space(c), (c >= 0x1C && c <= 0x1F) || u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) << int(c);
  }
}

TEST(Unicode, FullCaseMappingsChangeLengths) {
  EXPECT_EQ(to_upper(U"straße"), U"STRASSE");
  EXPECT_EQ(casefold(U"Straße"), U"strasse");
  EXPECT_EQ(to_lower(U"İ").size(), 2u);
  // Plain ASCII takes a short road; it must lower exactly as ICU does, and a
  // single non-ASCII letter sends the whole word the long road.
  EXPECT_EQ(to_lower(U"HELLO World-42_@[`{"), U"hello world-42_@[`{");
  EXPECT_EQ(to_lower(U""), U"");
  EXPECT_EQ(to_lower(U"ÉCOLE Normale"), U"école normale");
  EXPECT_EQ(to_lower(U"IZMIR İ"), U"izmir i\u0307");
  // The same short road for capitals: every ASCII character maps as ICU maps it.
  std::u32string ascii;
  for (char32_t c = 0; c < 0x80; ++c) ascii += c;
  icu::UnicodeString upper = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(ascii.data()), 128);
  upper.toUpper(icu::Locale::getRoot());
  std::u32string expected(128, U'\0');
  UErrorCode err = U_ZERO_ERROR;
  upper.toUTF32(reinterpret_cast<UChar32*>(expected.data()), 128, err);
  EXPECT_EQ(to_upper(ascii), expected);
  EXPECT_EQ(to_upper(U"ann-lee_42"), U"ANN-LEE_42");
  EXPECT_EQ(to_upper(U"straße ann"), U"STRASSE ANN");
  EXPECT_EQ(collapse_spaces(U"  a \t\n b  "), U"a b");
}

// Below U+0530 classes and case mappings are read from tables made from ICU:
// each character alone, in a word and beside the capital sigma (whose small
// form depends on what follows it) must come out as ICU makes it.
std::u32string icu_mapped(std::u32string_view s, int how) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()), int32_t(s.size()));
  if (how == 0) u.toLower(icu::Locale::getRoot());
  else if (how == 1) u.toUpper(icu::Locale::getRoot());
  else u.foldCase(U_FOLD_CASE_DEFAULT);
  std::u32string out(u.countChar32(), U'\0');
  UErrorCode err = U_ZERO_ERROR;
  u.toUTF32(reinterpret_cast<UChar32*>(out.data()), int32_t(out.size()), err);
  return out;
}

TEST(Unicode, LatinGreekAndCyrillicMapAndClassifyAsIcuDoes) {
  for (char32_t c = 0x80; c < 0x800; ++c) {
    const UChar32 u = static_cast<UChar32>(c);
    EXPECT_EQ(is_letter(c), bool(u_isalpha(u))) << int(c);
    EXPECT_EQ(is_upper(c), bool(u_hasBinaryProperty(u, UCHAR_UPPERCASE))) << int(c);
    EXPECT_EQ(is_lower(c), bool(u_hasBinaryProperty(u, UCHAR_LOWERCASE))) << int(c);
    EXPECT_EQ(is_decimal(c), u_charType(u) == U_DECIMAL_DIGIT_NUMBER) << int(c);
    EXPECT_EQ(is_space(c), bool(u_hasBinaryProperty(u, UCHAR_WHITE_SPACE))) << int(c);
    const std::u32string alone(1, c);
    const std::u32string word = U"Ab" + alone + U"\u0416\u03A3" + alone + U"\u03A3 \u03A3" + alone;
    for (const std::u32string& s : {alone, word}) {
      EXPECT_EQ(to_lower(s), icu_mapped(s, 0)) << int(c);
      EXPECT_EQ(to_upper(s), icu_mapped(s, 1)) << int(c);
      EXPECT_EQ(casefold(s), icu_mapped(s, 2)) << int(c);
    }
  }
  EXPECT_EQ(to_lower(U"\u041E\u0414\u0418\u041D \u039F\u0394\u039F\u03A3"), U"\u043E\u0434\u0438\u043D \u03BF\u03B4\u03BF\u03C2");
  EXPECT_EQ(to_upper(U"\u0432\u0435\u0442\u0440\u043E\u0432 \u0149"), U"\u0412\u0415\u0422\u0420\u041E\u0412 \u02BCN");
}

// Lowering into a caller's buffer answers only where each character lowers
// alone, and then exactly as ICU lowers the whole word; a word whose mapping
// needs ICU (a longer result, a sigma read by its neighbours) is refused.
TEST(Unicode, LowerIntoBufferMatchesIcuOrRefuses) {
  for (char32_t c = 0; c < 0x800; ++c) {
    const std::u32string word = U"Ab" + std::u32string(1, c) + U"\u0416\u00C9";
    char32_t out[8];
    if (lower_into(word, out)) EXPECT_EQ(std::u32string(out, word.size()), icu_mapped(word, 0)) << int(c);
  }
  struct Case {
    std::u32string word, lower;  // lower empty: refused
  };
  const Case cases[] = {{U"", U""},
                        {U"ANN-Lee", U"ann-lee"},
                        {U"\u00C9MILE", U"\u00E9mile"},
                        {U"\u0412\u0415\u0422\u0420\u041E\u0412", U"\u0432\u0435\u0442\u0440\u043E\u0432"},
                        {U"\u0130zmir", U""},
                        {U"\u039F\u0394\u039F\u03A3", U""},
                        {U"\u4E2D", U""}};
  for (const Case& k : cases) {
    std::u32string out(k.word.size(), U'\0');
    const bool done = lower_into(k.word, out.data());
    EXPECT_EQ(done, !k.lower.empty() || k.word.empty()) << to_utf8(k.word);
    if (done) EXPECT_EQ(out, k.lower) << to_utf8(k.word);
  }
}

TEST(Unicode, AsciiFoldsAsIcuDoes) {
  std::u32string all;
  for (char32_t c = 0; c < 0x80; ++c) {
    const std::u32string alone(1, c);
    EXPECT_EQ(casefold(alone), icu_mapped(alone, 2)) << int(c);
    all += c;
  }
  EXPECT_EQ(casefold(all), icu_mapped(all, 2));
}

// Only the no-break, figure, thin and narrow no-break spaces become plain
// spaces, one for one; every other character (neighbours of theirs among
// them) stays as it was.
TEST(Unicode, NumberSpacesBecomePlainSpacesInPlace) {
  struct Case {
    std::u32string_view in, out;
  };
  const Case cases[] = {
      {U"", U""},
      {U"1\u00A0234", U"1 234"},
      {U"1\u2007234\u20095\u202F6", U"1 234 5 6"},
      {U"\u00A0\u00A0", U"  "},
      {U"\u009F\u00A1\u2008\u200A\u202E\u2030\u3000\u2002", U"\u009F\u00A1\u2008\u200A\u202E\u2030\u3000\u2002"},
      {U"Zo\u00EB\u00A0\U0001F600\t", U"Zo\u00EB \U0001F600\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_plain_spaces(c.in), c.out) << to_utf8(c.in);
  // Each of them, and a neighbour of each, at every place of a text long
  // enough to hold whole blocks and a rest.
  for (char32_t c : {0xA0, 0x2007, 0x2009, 0x202F, 0x9F, 0xA1, 0x2008, 0x202E}) {
    const bool plain = c == 0xA0 || c == 0x2007 || c == 0x2009 || c == 0x202F;
    for (size_t at = 0; at < 41; ++at) {
      std::u32string in(41, U'x'), want(41, U'x');
      in[at] = c;
      want[at] = plain ? U' ' : c;
      ASSERT_EQ(with_plain_spaces(in), want) << static_cast<unsigned>(c) << " at " << at;
    }
  }
  for (char32_t c = 0; c < 0x3000; ++c) {
    const bool plain = c == 0xA0 || c == 0x2007 || c == 0x2009 || c == 0x202F;
    ASSERT_EQ(with_plain_spaces(std::u32string(1, c)), std::u32string(1, plain ? U' ' : c)) << static_cast<unsigned>(c);
  }
}

// The line around a position, found through the line feeds read once, is
// the line a search back and forward from that position finds, at every
// position, blank lines and text edges included.
TEST(LineFeeds, TheLineAroundAPositionIsTheOneASearchFinds) {
  for (std::u32string_view text : {U"", U"\n", U"one", U"one\ntwo", U"\n\na\n\nbb\nccc\n", U"a\nb\r\nc\u2028d\n"}) {
    LineFeeds feeds(text);
    for (size_t pos = 0; pos <= text.size(); ++pos) {
      size_t nl = pos == 0 ? std::u32string_view::npos : text.rfind(U'\n', pos - 1);
      EXPECT_EQ(feeds.line_start(pos), nl == std::u32string_view::npos ? 0 : nl + 1) << pos;
      EXPECT_EQ(feeds.line_end(pos), std::min(text.find(U'\n', pos), text.size())) << pos;
    }
  }
}

}  // namespace
}  // namespace tw
