// Font descriptions and resources: modes, codes, widths, writing new text in
// the same font, codespace ranges, and resource lookups and additions.
#include "formats/pdf/font_info.h"

#include <gtest/gtest.h>

#include "formats/pdf/resources.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

using testing::Builder;

const std::string FONTS = std::string(TW_PDF_FIXTURES) + "/fonts.pdf";

// Returns the reason a font is refused with, or "" when it can be read. Exceptions other than
// CSError pass through and fail the test.
std::string reason_of(const Document& doc, int xref) {
  try {
    FInfo::read(doc, xref);
  } catch (const CSError& e) {
    return e.reason;
  }
  return "";
}

// Each test gets a fresh fixture and so its own document. fonts is read from doc and must be
// declared after it; its keys keep the leading slash, as in "/F1".
struct FixtureFonts : ::testing::Test {
  Document doc = Document::open(FONTS);
  ResMap fonts = res_entries(doc, res_holder(doc, doc.page_obj(0)), "Resources/Font");
  FInfo info(const char* name) { return FInfo::read(doc, fonts.at(name)); }
};

TEST_F(FixtureFonts, KindsOfFont) {
  FInfo helv = info("/F1");
  EXPECT_EQ(helv.mode, FontMode::winansi);
  EXPECT_EQ(helv.base14, "helv");
  EXPECT_FALSE(helv.embedded);
  EXPECT_FALSE(helv.ranges);

  FInfo tt = info("/F2");
  EXPECT_EQ(tt.name, "DejaVuSans");
  EXPECT_TRUE(tt.embedded);
  EXPECT_EQ(tt.mode, FontMode::winansi);
  EXPECT_EQ(tt.widths.at('A'), 684);
  EXPECT_EQ(tt.base14, "");

  FInfo t3 = info("/F3");
  // Mode none does not mean that nothing was read: the widths are there, but encode_same turns
  // this font down.
  EXPECT_EQ(t3.mode, FontMode::none);
  EXPECT_EQ(t3.widths.at('a'), 500);

  FInfo cid = info("/F4");
  EXPECT_TRUE(cid.type0);
  EXPECT_EQ(cid.name, "DejaVu Sans Book");
  EXPECT_EQ(cid.mode, FontMode::identity);
  ASSERT_TRUE(cid.ranges);
  ASSERT_EQ(cid.ranges->size(), 1u);
  EXPECT_EQ((*cid.ranges)[0].len, 2);
  EXPECT_FALSE(cid.widths.empty());
  // Codes come back as start and end byte offsets, here two codes of two bytes. The length 4 is
  // spelled out because the literal begins with a NUL, where a plain conversion would stop.
  EXPECT_EQ(cid.codes(std::string("\x00\x24\x00\x25", 4)), (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 4}}));
  // A single byte cannot fill a two-byte code, so it throws instead of yielding a partial one.
  EXPECT_THROW(cid.codes(std::string("\x00", 1)), CSError);
}

TEST_F(FixtureFonts, WritingInTheSameFont) {
  StandardFonts standard(doc);
  FInfo helv = info("/F1");
  auto hello = helv.encode_same(U"Hello \u20ac", nullptr, standard);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->codes.back(), "\x80");  // the euro sign in Windows-1252
  // Advances are in units of the font size: Helvetica's H is 722 thousandths wide, hence 0.722.
  EXPECT_NEAR(hello->advances[0], 0.722, 0.001);
  EXPECT_FALSE(helv.encode_same(U"\u041f\u0451\u0442\u0440", nullptr, standard));  // not in Windows-1252

  FInfo tt = info("/F2");
  auto program = doc.font_program(tt.xref);
  ASSERT_TRUE(program);
  EXPECT_TRUE(tt.encode_same(U"Anna", program.get(), standard));
  EXPECT_FALSE(tt.encode_same(U"Anna", nullptr, standard));           // embedded, program needed
  EXPECT_FALSE(tt.encode_same(U"Ann\u00e9", program.get(), standard));  // no glyph in the cut-down font

  FInfo cid = info("/F4");
  auto cid_program = doc.font_program(cid.xref);
  ASSERT_TRUE(cid_program);
  auto enc = cid.encode_same(U"Ab", cid_program.get(), standard);
  ASSERT_TRUE(enc);
  ASSERT_EQ(enc->codes.size(), 2u);
  int gid = cid_program->glyph(U'A');
  // With identity encoding the code is the glyph number itself, high byte first: glyph 0x0024
  // would be written as the bytes 00 24.
  EXPECT_EQ(enc->codes[0], std::string({static_cast<char>(gid >> 8), static_cast<char>(gid & 0xFF)}));
  EXPECT_FALSE(cid.encode_same(U"Ab", nullptr, standard));
  EXPECT_FALSE(info("/F3").encode_same(U"ab", nullptr, standard));
}

TEST(FontInfo, WinAnsiFontWithZeroWidthForANeededCode) {
  Builder b;
  // The widths start at code 65, so A is 600, B is 0, C is 600 and D lies past the end. The
  // six-letter prefix is dropped from the name.
  int font = b.object("<</Type/Font/Subtype/TrueType/BaseFont/ABCDEF+Body/Encoding/WinAnsiEncoding"
                      "/FirstChar 65/Widths[600 0 600]>>");
  StandardFonts standard(b.doc());
  FInfo f = FInfo::read(b.doc(), font);
  EXPECT_EQ(f.name, "Body");
  EXPECT_EQ(f.mode, FontMode::winansi);
  EXPECT_TRUE(f.encode_same(U"ACA", nullptr, standard));
  EXPECT_FALSE(f.encode_same(U"AB", nullptr, standard));  // B has width 0
  EXPECT_FALSE(f.encode_same(U"AD", nullptr, standard));  // D has no entry
}

TEST(FontInfo, AFirstCodeOutsideAnyByteGivesNoWidths) {
  Builder b;
  // The middle number fits an int but is far beyond code 255; the other two fit no int at all. The
  // encoding does not depend on the widths, so the mode stays winansi.
  for (const char* first : {"1000000000000000000000000000000.0", "2147483600", "-99999999999999999999.0"}) {
    int font = b.object(std::string("<</Type/Font/Subtype/TrueType/BaseFont/Body/Encoding/WinAnsiEncoding/FirstChar ") +
                        first + "/Widths[600 600 600]>>");
    FInfo f = FInfo::read(b.doc(), font);
    EXPECT_TRUE(f.widths.empty()) << first;
    EXPECT_EQ(f.mode, FontMode::winansi) << first;
  }
}

TEST(FontInfo, CompositeEncodings) {
  Builder b;
  int cmap_ok = b.stream("<<>>", "1 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange");
  // Neither pair is usable: the first has an odd number of hex digits, the second has ends of
  // different lengths. No range is left, which is the refusal expected below.
  int cmap_bad = b.stream("<<>>", "1 begincodespacerange <000> <FFF> <00> <FFFF> endcodespacerange");
  int gidmap = b.stream("<<>>", std::string(4, '\0'));
  // The embedded program cannot be parsed, yet identity mode is still expected below: reading the
  // description must not depend on opening the program.
  int file = b.stream("<<>>", "not a font");
  int desc = b.object("<</Type/FontDescriptor/FontFile2 " + std::to_string(file) + " 0 R>>");
  auto cid = [&](const std::string& extra) {
    return b.object("<</Type/Font/Subtype/CIDFontType2/FontDescriptor " + std::to_string(desc) + " 0 R" + extra + ">>");
  };
  auto type0 = [&](const std::string& enc, int descendant) {
    return b.object("<</Type/Font/Subtype/Type0/BaseFont/X/Encoding " + enc + "/DescendantFonts[" +
                    std::to_string(descendant) + " 0 R]>>");
  };
  int plain = cid("");
  int mapped = cid("/CIDToGIDMap " + std::to_string(gidmap) + " 0 R");
  Document& doc = b.doc();
  EXPECT_EQ(FInfo::read(doc, type0("/Identity-H", plain)).mode, FontMode::identity);
  // A CIDToGIDMap stream: the same font is never used for new text.
  EXPECT_EQ(FInfo::read(doc, type0("/Identity-H", mapped)).mode, FontMode::none);
  // Vertical fonts are read, but mode none keeps them from being used for new text.
  EXPECT_TRUE(FInfo::read(doc, type0("/Identity-V", plain)).vertical);
  EXPECT_EQ(FInfo::read(doc, type0("/Identity-V", plain)).mode, FontMode::none);
  EXPECT_EQ(reason_of(doc, type0("/UniJIS-UCS2-H", plain)), "");
  // This encoding mixes one-byte and two-byte codes, so without its CMap a string could not be
  // split; the UCS2 one above has two bytes throughout.
  EXPECT_EQ(reason_of(doc, type0("/90ms-RKSJ-H", plain)), "predefined CMap");
  EXPECT_EQ(reason_of(doc, type0("[1 2]", plain)), "CMap");
  EXPECT_EQ(reason_of(doc, type0(std::to_string(cmap_bad) + " 0 R", plain)), "CMap without codespace");
  FInfo mixed = FInfo::read(doc, type0(std::to_string(cmap_ok) + " 0 R", plain));
  // A and Z fall in 00 to 80 and take one byte. 81 lies outside it, so it joins 40 to make 8140,
  // the lowest two-byte code.
  EXPECT_EQ(mixed.codes("A\x81\x40Z"), (std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 3}, {3, 4}}));
  EXPECT_EQ(mixed.mode, FontMode::none);
}

TEST(FontInfo, CodespaceRanges) {
  auto ranges = codespace(
      "2 begincodespacerange\n<8140><9FFC> <00> <80>\n<0> <1> <000> <0FF>\nendcodespacerange\n"
      "1 begincodespacerange <A0><DF> endcodespacerange");
  // Both blocks are read and the counts before them are not relied on. The two pairs with odd
  // digits are dropped, and the rest come shortest first, then by low end: 00, A0, 8140.
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].len, 1);
  EXPECT_EQ(ranges[0].low, std::string(1, '\0'));
  EXPECT_EQ(ranges[1].low, "\xA0");
  EXPECT_EQ(ranges[2].len, 2);
  EXPECT_TRUE(codespace("no ranges here").empty());
}

TEST(FontInfo, CompositeWidths) {
  // Two shapes are read: a first CID with a list of widths, and a first and last CID sharing one
  // width. The outer brackets may be missing, as in the next call.
  auto w = parse_w({"[", "1", "[", "500", "600", "]", "10", "12", "700", "]"});
  EXPECT_EQ(w, (std::map<int, double>{{1, 500}, {2, 600}, {10, 700}, {11, 700}, {12, 700}}));
  auto big = parse_w({"0", "100000", "250"});
  // The cap counts from the range's first CID, so 0 to 100000 ends at 70,000, and the range from 1
  // further down ends at 70,001.
  EXPECT_EQ(big.size(), 70'001u);
  EXPECT_EQ(big.rbegin()->first, 70'000);
  // A bracket where a number is due ends the reading; what was read stays.
  EXPECT_EQ(parse_w({"1", "[", "500", "]", "[", "2"}), (std::map<int, double>{{1, 500}}));
  // So does a CID no glyph can have (negative, past any int, not a number);
  // a range ending past any int is capped, one ending before it starts or
  // not at a number holds nothing.
  for (const char* cid : {"-3", "6.6e60", "-6.6e60", "nan", "1e400"})
    EXPECT_EQ(parse_w({"1", "[", "500", "]", cid, "[", "600", "]", "4", "5", "700"}), (std::map<int, double>{{1, 500}})) << cid;
  auto huge = parse_w({"1", "6.6e60", "700"});
  EXPECT_EQ(huge.size(), 70'001u);
  EXPECT_EQ(huge.rbegin()->first, 70'001);
  EXPECT_EQ(parse_w({"9", "2", "800", "1", "nan", "5", "3", "[", "700", "]"}), (std::map<int, double>{{3, 700}}));
  // Wide ranges, overlapping or not, fill 140,000 widths in all; the lists
  // after them are still read. (A 20 KB array of one range written 2,000
  // times filled the same widths 140 million times.)
  auto many = parse_w({"0", "69999", "1", "0", "69999", "2", "0", "9", "3", "100000", "100009", "4", "7", "[", "5", "]"});
  // The first two ranges use up the 140,000, so the third cannot set CID 0 to 3 and the fourth
  // adds nothing. The list still replaces the width of CID 7 with 5.
  EXPECT_EQ(many.size(), 70'000u);
  EXPECT_EQ(many.at(0), 2);
  EXPECT_EQ(many.at(7), 5);
  EXPECT_EQ(many.count(100'000), 0u);
}

TEST(FontInfo, StandardFontNames) {
  EXPECT_EQ(base14_from_basefont("Arial-BoldMT"), "hebo");
  EXPECT_EQ(base14_from_basefont("Times-Roman"), "tiro");
  EXPECT_EQ(base14_from_basefont("Calibri"), "");
  EXPECT_EQ(base14_basefont("cobi"), "Courier-BoldOblique");
  EXPECT_EQ(strip_subset("ABCDEF+Calibri"), "Calibri");
  // Only a full six-letter tag counts as a subset prefix, so a shorter one stays part of the name.
  EXPECT_EQ(strip_subset("AB+Calibri"), "AB+Calibri");
}

TEST(Resources, HolderEntriesAndAdditions) {
  Builder b;
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  int page = b.page("<</Font<</helv " + std::to_string(helv) + " 0 R/Direct<</Type/Font>>>>>>", "q Q");
  Document& doc = b.doc();
  pdf_obj* obj = doc.object(page);
  EXPECT_EQ(res_holder(doc, obj), obj);
  // Only entries that are references have an object number to map to, so Direct is missing here
  // while res_names lists it.
  EXPECT_EQ(res_entries(doc, obj, "Resources/Font"), (ResMap{{"/helv", helv}}));
  auto names = res_names(doc, obj, "Font");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].value, std::to_string(helv) + " 0 R");
  EXPECT_EQ(names[1].kind, Document::Kind::dict);
  EXPECT_TRUE(page_level_font(doc, 0, "helv"));
  EXPECT_TRUE(base14_name_free(doc, 0, "helv"));  // bound to the very standard font
  // A name is free when nothing is bound to it or when it already means that same standard font;
  // Direct is bound to something else.
  EXPECT_FALSE(base14_name_free(doc, 0, "Direct"));
  EXPECT_TRUE(base14_name_free(doc, 0, "tiro"));

  // A page without resources inherits them from the page tree.
  int root = b.object("<</Type/Pages/Resources<</Font<<>>>>>>");
  int mid = b.object("<</Type/Pages/Parent " + std::to_string(root) + " 0 R>>");
  int leaf = b.object("<</Type/Page/Parent " + std::to_string(mid) + " 0 R>>");
  // The search climbs two levels, past a node without resources. An empty Font dictionary is
  // enough to make the root the holder.
  EXPECT_EQ(res_holder(doc, doc.object(leaf)), doc.object(root));
  // Adding an entry to a holder without resources creates the dictionary and category.
  pdf_obj* bare = doc.object(b.object("<</Type/Page>>"));
  // The name is passed without a slash, unlike the keys that res_entries returns.
  put_res(doc, bare, "XObject", "Fm9", doc.object(helv));
  EXPECT_EQ(res_entries(doc, bare, "Resources/XObject").size(), 0u);  // direct copy, not a reference
  EXPECT_EQ(res_names(doc, bare, "XObject").size(), 1u);
  pdf_obj* bad = doc.object(b.object("<</Resources<</Font 5>>>>"));
  // A category that is not a dictionary cannot take an entry, so put_res throws.
  EXPECT_THROW(put_res(doc, bad, "Font", "F1", doc.object(helv)), CSError);
}

TEST(Resources, NamesInStreamsAreDecoded) {
  EXPECT_EQ(decode_name("/F#31"), "/F1");
  EXPECT_EQ(decode_name("/A#20B"), "/A B");
  // An escape needs two hex digits after "#"; with only one, the text stays as written.
  EXPECT_EQ(decode_name("/A#2"), "/A#2");
}

}  // namespace
}  // namespace tw::pdf
