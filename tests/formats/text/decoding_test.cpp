// Decoding and encoding: labels, byte-order marks, declared pages, mostly
// UTF-8 with stray bytes, misfit stand-ins and the per-call settings.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/text/codecs.h"
#include "formats/text/decoding.h"

namespace tw {
namespace {

// Makes encoded input from readable text. value() throws if a character has no place in the page,
// so a bad fixture fails its test instead of passing on an empty string.
std::string cp(std::u32string_view text, std::string_view page) { return encode_codec(text, page).value(); }

TEST(CodecOk, LabelsResolveToOneNamePerPage) {
  struct Row {
    const char* label;
    const char* codec;  // nullptr: none
  };
  const Row ROWS[] = {
      {"windows-1252", "cp1252"},    {" 'UTF-8' ", "utf-8"},      {"x-mac-roman", "mac-roman"},
      {"MacRoman", "mac-roman"},     {"ks_c_5601-1987", "cp949"}, {"euc-kr", "cp949"},
      {"gb2312", "gb18030"},         {"x-gbk", "gbk"},            {"x-cp1251", "cp1251"},
      {"iso-8859-8-i", "iso8859-8"}, {"latin1", "iso8859-1"},     {"ISO-8859-1", "iso8859-1"},
      {"Shift_JIS", "shift_jis"},    {"x-sjis", "shift_jis"},     {"koi8-r", "koi8-r"},
      {"cp-1250", "cp1250"},         {"windows-950", "cp950"},    {"ms950", "cp950"},
      {"unknown-8bit", nullptr},     {"", nullptr},
      {"binary", nullptr},           {"no-such-charset", nullptr},
  };
  for (const Row& r : ROWS) {
    auto c = detail::_codec_ok(r.label);
    // A null codec must be sorted out first, because building a std::string from nullptr is
    // undefined.
    if (r.codec)
      EXPECT_EQ(c, std::optional<std::string>(r.codec)) << r.label;
    else
      EXPECT_FALSE(c) << r.label << " -> " << c.value_or("");
  }
}

TEST(Codecs, PagesFollowTheirPublishedTables) {
  // cp1252's five undefined bytes fail; ICU alone would read them as C1 controls.
  for (char b : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) EXPECT_FALSE(decode_codec(std::string(1, b), "cp1252"));
  // The reverse direction must fail too: U+0081 is the control character that byte 0x81 would
  // become under a laxer table.
  EXPECT_FALSE(encode_codec(U"\u0081", "cp1252"));
  EXPECT_FALSE(decode_codec("\x98", "cp1251"));
  // Shift_JIS is JIS X 0208: the Windows extensions (circled digits) are cp932's.
  EXPECT_FALSE(decode_codec("\x87\x40", "shift_jis"));
  // The same two bytes that shift_jis refuses above, so the pair of checks keeps the two pages
  // from being merged.
  EXPECT_EQ(decode_codec("\x87\x40", "cp932"), std::u32string(U"\u2460"));
  EXPECT_EQ(decode_codec("\x93\x8C\x8B\x9E", "shift_jis"), std::u32string(U"東京"));
  // cp950 holds the euro sign and the extension ideographs beyond Big5's rows.
  EXPECT_EQ(decode_codec("\xA3\xE1\xF9\xD6", "cp950"), std::u32string(U"€碁"));
  EXPECT_EQ(encode_codec(U"€碁", "cp950"), std::string("\xA3\xE1\xF9\xD6"));
  // A page the converter library knows beyond our table still reads.
  auto ebcdic = known_codec("ibm-037");
  // ASSERT stops here because the next line dereferences the result.
  ASSERT_TRUE(ebcdic);
  EXPECT_EQ(decode_codec("\xC8\x89", *ebcdic), std::u32string(U"Hi"));
  // Mac Roman and latin-1 read every byte.
  std::string all;
  // The counter is an int, since a char could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const char* page : {"mac_roman", "latin-1"}) {
    auto t = decode_codec(all, page);
    ASSERT_TRUE(t) << page;
    // Getting all 256 bytes back proves that no two bytes share a character. The spellings used
    // here also show that the codec calls accept more than the resolved names.
    EXPECT_EQ(encode_codec(*t, page), all) << page;
  }
}

TEST(DecodeBytes, ByteOrderMarks) {
  // Explicit lengths keep the NUL bytes, which would otherwise end the strings. The mark FF FE 00
  // 00 begins with UTF-16's FF FE, so the longer mark has to win; otherwise the text would start
  // with a NUL.
  std::string u32le = std::string("\xFF\xFE\x00\x00", 4) + std::string("A\0\0\0", 4);
  auto [t1, e1] = decode_bytes(u32le);
  EXPECT_EQ(e1.codec, "utf-32-le");
  EXPECT_EQ(t1, U"A");
  // The text is only "A", yet all eight bytes return: the mark lives in the Enc, not in the text,
  // and encode_strict writes it back.
  EXPECT_EQ(encode_strict(t1, e1), u32le);
  // Without a mark, only the NUL after each ASCII letter tells that this is UTF-16. The empty bom
  // then keeps encoding from adding a mark the input never had.
  std::string u16 = std::string("H\0i\0", 4);
  auto [t2, e2] = decode_bytes(u16);
  EXPECT_EQ(e2.codec, "utf-16-le");
  EXPECT_TRUE(e2.bom.empty());
  EXPECT_EQ(encode_strict(t2, e2), u16);
}

TEST(DecodeBytes, DeclaredPages) {
  // Valid UTF-8 declared windows-1252 is read as declared and not doubted ...
  auto [t1, e1] = decode_bytes("Gr\xC3\xBC\xC3\x9F" "e", std::string_view("windows-1252"));
  EXPECT_EQ(e1.codec, "cp1252");
  EXPECT_FALSE(e1.alt);
  // ... unless a byte cp1252 leaves undefined sends it on to UTF-8.
  auto [t2, e2] = decode_bytes("\xC5\x81\xC3\xB3" "d\xC5\xBA", std::string_view("windows-1252"));
  // "Ł" is C5 81 in UTF-8, and 0x81 is one of the bytes that cp1252 leaves undefined.
  EXPECT_EQ(e2.codec, "utf-8");
  EXPECT_EQ(t2, U"Łódź");
  // iso-8859-1 over bytes 0x80..0x9F reads them as cp1252.
  auto [t3, e3] = decode_bytes("\x93quoted\x94 caf\xE9", std::string_view("iso-8859-1"));
  EXPECT_EQ(e3.codec, "cp1252");
  EXPECT_EQ(t3, U"“quoted” café");
  // A declaration inside markup is found when asked for.
  std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>" + cp(U"Привет", "cp1251") + "</a>";
  // The search for a declaration inside the content is requested by the third argument; nullopt
  // means that none came from outside.
  EXPECT_EQ(decode_bytes(xml, std::nullopt, true).second.codec, "cp1251");
  std::string html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"></head>" +
                     cp(U"Привет", "koi8-r");
  EXPECT_EQ(decode_bytes(html, std::nullopt, true).second.codec, "koi8-r");
}

TEST(DecodeBytes, LoneLeadByteAfterAsciiIsNoTail) {
  auto [text, enc] = decode_bytes("plain ascii text\xC3");
  // C3 could be the first half of a cut two-byte character, but pure ASCII before it gives no sign
  // of UTF-8. It is therefore read in another page, not set aside as a tail, and still has to come
  // back unchanged.
  EXPECT_TRUE(enc.tail.empty());
  EXPECT_NE(enc.codec, "utf-8");
  EXPECT_EQ(encode_strict(text, enc), "plain ascii text\xC3");
}

TEST(DecodeBytes, StrayBytesFarApartReadAsMarkedUtf8WithNotes) {
  std::string raw = "\xE9 Grüße aus Köln, schöne Grüße von Jürgen aus Zürich und Genève, à bientôt \x96";
  auto [text, enc] = decode_bytes(raw);
  EXPECT_EQ(enc.codec, "utf-8");
  // With marks set, each stray byte stands in the text as a private-use character, U+F700 plus the
  // byte: E9 becomes U+F7E9. That is what stray_count counts.
  EXPECT_TRUE(enc.marks);
  EXPECT_EQ(stray_count(text), 2u);
  FileStats stats;
  detail::_note_stray(detail::_stray_count(text, enc), enc, &stats);
  EXPECT_EQ(stats.extra["stray_bytes"], 2);
  ASSERT_EQ(stats.notes.size(), 1u);
  // rfind with position 0 matches only at the start, so this is a prefix check that leaves the
  // rest of the wording free.
  EXPECT_EQ(stats.notes[0].rfind("2 bytes are not valid UTF-8", 0), 0u);
  // Large enough to need the thousands separator expected in the note.
  std::u32string many(1500, U'\xF7E9');
  FileStats big;
  detail::_note_stray(detail::_stray_count(many, enc), enc, &big);
  EXPECT_EQ(big.notes[0].rfind("1,500 bytes are", 0), 0u);
}

TEST(DecodeBytes, MarkerLookalikesAreNeverReadAsMarkers) {
  // EF 9E 80 is valid UTF-8 for U+F780, the very character that would mark a stray byte 0x80.
  // Using markers here would make the two impossible to tell apart on writing, so marks must stay
  // off although E9 is a stray byte.
  std::string raw = "\xEF\x9E\x80 Grüße aus Köln, schöne Grüße \xE9";
  auto [text, enc] = decode_bytes(raw);
  EXPECT_FALSE(enc.marks);
  EXPECT_EQ(encode_strict(text, enc), raw);
}

TEST(EncodeText, MisfitsAreFoldedOrWrittenAsReferences) {
  Enc enc;
  enc.codec = "cp1252";
  // "ł" folds to a plain letter, while the Cyrillic letters have no Latin base and become one "?"
  // each.
  EXPECT_EQ(encode_text(U"Paweł Жуков", enc), "Pawel ?????");
  // The third argument asks for numeric references instead of folding: "ł" is U+0142, which is
  // 322.
  EXPECT_EQ(encode_text(U"Paweł", enc, true), "Pawe&#322;");
  Enc ascii;
  ascii.codec = "ascii";
  EXPECT_EQ(encode_text(U"Jürgen", ascii, true), "J&#252;rgen");
  // JavaScript escapes hold four hex digits, so U+1F600 needs a surrogate pair: 0xF600 splits into
  // 0x3D and 0x200, giving D83D and DE00.
  EXPECT_EQ(detail::_js_ascii(U"Jü😀"), U"J\\u00fc\\ud83d\\ude00");
  // The blank after "\fc" ends the CSS escape; without it a following hex digit would be read as
  // part of the number.
  EXPECT_EQ(detail::_css_ascii(U"Jü"), U"J\\fc ");
  // The strict form gives no result where encode_text would substitute.
  EXPECT_FALSE(encode_strict(U"Жуков", enc));
}

TEST(EncodeText, AsciiHtmlWithoutDeclarationIsWrittenAsAscii) {
  Enc utf8;
  utf8.codec = "utf-8";
  // The capitals in ".HTML" show that the extension is compared without regard to case.
  EXPECT_EQ(detail::_ascii_markup("<p>hi</p>", utf8, ".HTML").codec, "ascii");
  EXPECT_EQ(detail::_ascii_markup("<p>hi</p>", utf8, ".html", true).codec, "utf-8");
  EXPECT_EQ(detail::_ascii_markup("<meta charset=utf-8><p>hi</p>", utf8, ".html").codec, "utf-8");
  EXPECT_EQ(detail::_ascii_markup("<p>hi</p>", utf8, ".txt").codec, "utf-8");
}

TEST(FoldAscii, PlainLatinLetters) {
  // "ß" and "Œ" each become two letters, so folding can lengthen a text and offsets into the
  // original no longer fit.
  EXPECT_EQ(fold_ascii(U"Łódź Straße Ødegård Þór Œuvre ı"), U"Lodz Strasse Odegard Thor OEuvre i");
  EXPECT_EQ(fold_ascii(U"Жуков 山田"), U"Жуков 山田");
}

TEST(CharsetDecode, LabelledFragments) {
  auto a = charset_decode("hello", "utf-8");
  EXPECT_EQ(a.codec, "utf-8");
  EXPECT_FALSE(a.guessed);
  auto b = charset_decode(cp(U"Grüße", "cp1252"), "unknown-8bit");
  EXPECT_TRUE(b.guessed);
  // A guess is reported by the flag alone; codec stays empty, so callers must not read it without
  // checking.
  EXPECT_FALSE(b.codec);
  // Labelled shift_jis, neither UTF-8 nor Shift_JIS: guessed among single-byte pages.
  auto c = charset_decode("\xFF\xFE\xFD caf\xE9", "shift_jis");
  EXPECT_TRUE(c.guessed);
  EXPECT_EQ(c.text.find(U'\uFFFD'), std::u32string::npos);
  auto d = charset_decode(cp(U"Привет", "koi8-r"), "koi8-r");
  EXPECT_EQ(d.text, U"Привет");
  EXPECT_EQ(d.codec, "koi8-r");
}

TEST(Settings, RestoredAfterTheCallAlsoOnFailure) {
  EXPECT_EQ(tw_stray_codec(), "cp1252");
  try {
    StrayCodecScope s("cp1251");
    AsciiHtmlScope h(true);
    EXPECT_EQ(tw_stray_codec(), "cp1251");
    EXPECT_TRUE(tw_ascii_html());
    // Thrown while both scopes are alive, so unwinding runs their destructors before the checks
    // after the catch.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(tw_stray_codec(), "cp1252");
  EXPECT_FALSE(tw_ascii_html());
}

TEST(StrayAtoms, LettersJoinNamesButNeverNumbers) {
  // U+F7E9 marks byte E9, "é" in cp1252. It follows letters once and digits once; the last two
  // markers stand next to each other.
  std::u32string text = U"Ren\xF7E9 paid 12\xF7E9 and \xF7E2\xF782";
  Field f({U(PLAIN, text, text)});
  FileStats stats;
  detail::_stray_atoms(f, &stats);
  // After "Ren" the marker is read as its letter, after "12" it becomes U+FFFD, and the adjacent
  // pair collapses into a single U+FFFD.
  EXPECT_EQ(f.dec(), U"René paid 12\uFFFD and \uFFFD");
  EXPECT_EQ(f.source(), text);
  EXPECT_EQ(stats.extra["stray_guess"], true);
  EXPECT_EQ(stats.extra["encoding_uncertain"], nlohmann::ordered_json({"utf-8", "cp1252"}));
  // A stand-in over the name writes no marker back; the untouched ones stay.
  f.result = {{0, 4, U"Marc", "PERSON"}};
  // The edit covers 0 to 4 of the decoded text, "René", so its marker goes with the name, while
  // the markers outside the edit return in their original form.
  EXPECT_EQ(f.render(), U"Marc paid 12\xF7E9 and \xF7E2\xF782");
}

TEST(UnglueDigits, ShortLetterRunsAfterDigitsBecomeAtoms) {
  std::u32string text = U"12ä x 3Привет 5é.";
  Field f({U(PLAIN, text, text)});
  detail::_unglue_digits(f);
  // One letter after digits turns into U+FFFD, but the six of "Привет" are a word and stay. Only
  // the decoded view changes; the source does not.
  EXPECT_EQ(f.dec(), U"12\uFFFD x 3Привет 5\uFFFD.");
  EXPECT_EQ(f.source(), text);
}

}  // namespace
}  // namespace tw
