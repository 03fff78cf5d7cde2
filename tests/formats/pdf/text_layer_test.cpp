// Text layer reading: visual lines of the fixture pages, letter spacing,
// hyphen rules, paragraph wraps and the character tests of the glyph matcher.
#include "formats/pdf/text_layer.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/text.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

const std::string LAYOUT = std::string(TW_PDF_FIXTURES) + "/layout.pdf";
const std::string FONTS = std::string(TW_PDF_FIXTURES) + "/fonts.pdf";

std::vector<std::string> lines_of(const std::u32string& text) {
  std::vector<std::string> out;
  std::string all = to_utf8(text), line;
  for (char c : all) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  out.push_back(line);
  return out;
}

TEST(TextLayer, FixturePagesReadAsVisualLines) {
  Document doc = Document::open(LAYOUT);
  auto page = [&](int pno) { return lines_of(build_text(page_segments(doc, pno)).text); };
  // Lines set apart by more than a line's height read with a blank line
  // between them.
  EXPECT_EQ(page(0), (std::vector<std::string>{
                         "Invoice for John Smith",
                         "",
                         "JOHN SMITH",  // set with character spacing: letter gaps left out, the word gap kept
                         "",
                         "SMITH",  // typed with blanks between the letters
                         "",
                         "A B C and 1 2 3",
                         "",
                         "Left part",  // far apart on one baseline: separate lines
                         "Right part",
                         "",
                         "This paragraph is set justified with a word",
                         "spacing and continues with an exam-",
                         "ple of a broken word.",
                         "",
                         "Jane Doe",
                         "Director",
                         "",
                         "Hidden Outside",  // drawn off the page, read all the same
                     }));
  EXPECT_EQ(page(1), (std::vector<std::string>{"Left column one", "Right column one", "Left column two",
                                               "Right column two"}));
  // Text inside a form painted twice is read twice.
  EXPECT_EQ(page(3), (std::vector<std::string>{"Page text", "", "Form text", "", "Form text"}));
  Document fonts = Document::open(FONTS);
  EXPECT_EQ(lines_of(build_text(page_segments(fonts, 0)).text),
            (std::vector<std::string>{"Base fourteen", "", "Embedded TrueType", "", "abba", "", "Composite font"}));
}

// A paragraph gap reads as a blank line and pieces of a table row set
// apart read with a tab between them, so the rules that walk a block of lines
// stop at the gap and a number never runs on into the next cell.
TEST(TextLayer, ParagraphGapsAndTableCellsKeepTheirDistance) {
  testing::Builder b;
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>",
         "BT /F1 12 Tf 72 720 Td (We work with Acme Ltd on this.) Tj ET "
         "BT /F1 12 Tf 72 706 Td (Next line of the paragraph.) Tj ET "
         "BT /F1 12 Tf 72 676 Td (Rent: payable to the account 45128866.) Tj ET "
         "BT /F1 12 Tf 72 640 Td (07700 900 111) Tj ET BT /F1 12 Tf 166 640 Td (2019) Tj ET "
         "BT /F1 12 Tf 72 620 Td (Dear) Tj ET BT /F1 12 Tf 101 620 Td (Ann) Tj ET");
  EXPECT_EQ(lines_of(build_text(page_segments(b.doc(), 0)).text),
            (std::vector<std::string>{"We work with Acme Ltd on this.", "Next line of the paragraph.", "",
                                      "Rent: payable to the account 45128866.", "", "07700 900 111\t2019",
                                      "Dear Ann"}));
}

TEST(TextLayer, MapPointsEveryWrittenCharacterBackToItsSegment) {
  Document doc = Document::open(LAYOUT);
  auto segs = page_segments(doc, 0);
  PageText pt = build_text(segs);
  ASSERT_EQ(pt.text.size(), pt.map.size());
  size_t separators = 0;
  for (size_t k = 0; k < pt.text.size(); ++k) {
    if (pt.map[k].seg < 0) {
      ++separators;
      continue;
    }
    char32_t c = segs[pt.map[k].seg].chars[pt.map[k].ch].c;
    EXPECT_EQ(is_hspace(c) ? U' ' : c, pt.text[k]) << k;
  }
  EXPECT_EQ(separators, 18u);  // the line breaks between twelve lines, and seven blank lines
}

TEST(TextLayer, LetterSpacedRunsAreMarked) {
  Document doc = Document::open(LAYOUT);
  auto segs = page_segments(doc, 0);
  auto find = [&](std::u32string_view start) -> const Seg& {
    for (const Seg& s : segs)
      if (s.text.rfind(start, 0) == 0) return s;
    throw std::runtime_error("segment not found");
  };
  const Seg& spaced = find(U"S M");
  EXPECT_EQ(spaced.spaced.size(), 9u);  // S to H, blanks included
  EXPECT_EQ(spaced.skip.size(), 4u);
  const Seg& tracked = find(U"J");
  EXPECT_TRUE(tracked.spaced.empty());
  EXPECT_FALSE(tracked.skip.empty());
  const Seg& abc = find(U"A B C");
  EXPECT_TRUE(abc.skip.empty());
  EXPECT_TRUE(abc.spaced.empty());
}

TEST(TextLayer, TurnedPageReadsInUnrotatedSpaceAndKeepsItsRotation) {
  Document doc = Document::open(LAYOUT);
  ASSERT_EQ(doc.rotation(2), 90);
  auto segs = page_segments(doc, 2);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_TRUE(is_horizontal(segs[0]));
  EXPECT_NEAR(segs[0].chars[0].origin[0], 72, 0.01);
  EXPECT_NEAR(segs[0].chars[0].origin[1], 792 - 720, 0.01);
  EXPECT_EQ(doc.rotation(2), 90);
}

TEST(TextLayer, InheritedRotationStaysInherited) {
  testing::Builder b;
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>", "BT /F1 12 Tf 72 720 Td (Turned) Tj ET");
  Document& doc = b.doc();
  pdf_obj* page = doc.page_obj(0);
  doc.remove(page, "Rotate");
  pdf_obj* tree = doc.resolve(doc.get(page, "Parent"));
  pdf_dict_put_int(doc.ctx(), tree, PDF_NAME(Rotate), 270);
  ASSERT_EQ(doc.rotation(0), 270);
  auto segs = page_segments(doc, 0);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_NEAR(segs[0].chars[0].origin[0], 72, 0.01);
  EXPECT_EQ(doc.rotation(0), 270);
  EXPECT_EQ(doc.get(page, "Rotate"), nullptr);
}

TEST(TextLayer, DocumentsReadOnSeveralThreadsAtOnce) {
  const std::string expected = to_utf8(build_text(page_segments(Document::open(LAYOUT), 0)).text);
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        Document doc = Document::open(round % 2 ? FONTS : LAYOUT);
        got[t] = to_utf8(build_text(page_segments(doc, 0)).text);
      }
    });
  for (auto& th : threads) th.join();
  for (const std::string& text : got) EXPECT_EQ(text, expected);
}

// A segment laid out by hand: one character every `step` points; characters
// whose index is in `synthetic` are inferred blanks.
Seg hand_seg(std::u32string_view text, std::set<size_t> synthetic = {}, double step = 6, double size = 10) {
  Seg seg;
  auto span = std::make_shared<Span>();
  span->size = size;
  double x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    Char c;
    c.c = text[i];
    c.bbox = {x, 0, x + step, size};
    c.origin = {x, size};
    c.span = span;
    c.synthetic = synthetic.count(i) > 0;
    seg.chars.push_back(c);
    seg.text += text[i];
    x += step;
  }
  letterspacing(seg);
  return seg;
}

std::string reading(const Seg& seg) { return to_utf8(build_text({seg}).text); }

TEST(TextLayer, LetterSpacingCases) {
  struct Case {
    std::u32string text;
    std::set<size_t> synthetic;
    std::string read;
  } cases[] = {
      // Character spacing: inferred blanks between letters, a real blank between the words.
      {U"A n n a B e r g", {1, 3, 5, 9, 11, 13}, "Anna Berg"},
      // Three capitals or three digits typed with single blanks stay.
      {U"A B C", {}, "A B C"},
      {U"1 2 3", {}, "1 2 3"},
      // Five single letters typed with single blanks read as one word.
      {U"S M I T H", {}, "SMITH"},
      {U"S M I T H  J O N E S", {}, "SMITH JONES"},
      // Four typed letters are too few.
      {U"A B C D", {}, "A B C D"},
      // Ordinary words with inferred blanks are left alone.
      {U"Invoice for John", {7, 11}, "Invoice for John"},
  };
  for (const auto& c : cases) EXPECT_EQ(reading(hand_seg(c.text, c.synthetic)), c.read) << to_utf8(c.text);
  Seg typed = hand_seg(U"S M I T H");
  EXPECT_EQ(typed.spaced, (std::set<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(TextLayer, WideInferredGapsAreNotLetterSpacing) {
  // Letter gaps wider than 1.2 sizes are word gaps of a table, not spacing.
  Seg seg = hand_seg(U"A B C D", {1, 3, 5}, 15, 10);
  EXPECT_EQ(reading(seg), "A B C D");
}

TEST(TextLayer, HyphenRules) {
  struct Break {
    std::u32string text;
    int n;
  } breaks[] = {
      {U"exam-", 1},   {U"exam-  ", 1},       {U"exam--", 2},   {U"exam---", 0},     {U"--", 0},
      {U"12-", 0},     {U"exam\u00AD", 1},    {U"a \u00AD", 0}, {U"x@y.\u2010", 1},  {U"exam\u2013", 1},
      {U"exam", 0},    {U"", 0},
  };
  for (const auto& b : breaks) EXPECT_EQ(break_hyphen(b.text), b.n) << to_utf8(b.text);
  struct Join {
    std::u32string left, right;
    int n;
  } joins[] = {
      {U"exam-", U"ple continues", 1},      {U"Smith-", U"Jones", 0},      {U"page-", U"12", 0},
      {U"exam\u00AD", U"Ple", 1},           {U"mail\u2010", U"42", 1},     {U"see-", U"a/b", 0},
      {U"x-", U"user@example.org", 0},      {U"exam-", U"  (ple)", 0},     {U"exam", U"ple", 0},
  };
  for (const auto& j : joins) EXPECT_EQ(dehyphen(j.left, j.right), j.n) << to_utf8(j.left) << to_utf8(j.right);
}

TEST(TextLayer, ParagraphWrapsAndShortLines) {
  Document doc = Document::open(LAYOUT);
  auto segs = page_segments(doc, 0);
  auto wraps = soft_wraps(segs);
  auto index_of = [&](std::u32string_view start) {
    for (size_t i = 0; i < segs.size(); ++i)
      if (segs[i].text.rfind(start, 0) == 0) return i;
    return segs.size();
  };
  auto wraps_at = [&](size_t i) { return std::find(wraps.begin(), wraps.end(), i) != wraps.end(); };
  size_t para = index_of(U"This paragraph");
  ASSERT_LT(para + 2, segs.size());
  EXPECT_TRUE(wraps_at(para));      // a full justified line goes on
  EXPECT_TRUE(wraps_at(para + 1));  // a line ending in a hyphen always wraps
  size_t name = index_of(U"Jane Doe");
  ASSERT_LT(name + 1, segs.size());
  EXPECT_EQ(segs[name + 1].text, U"Director");
  EXPECT_FALSE(wraps_at(name));  // a signature name over its title
}

TEST(TextLayer, CourtesyTitles) {
  struct Case {
    std::u32string text;
    std::string etype;
    bool titled;
  } cases[] = {
      {U"Dear Dr. Smith", "PERSON", true},  {U"Dear dr Smith", "PERSON", true},
      {U"Frau\nSmith", "PERSON", true},     {U"Dear Dr. Smith", "ORG", false},
      {U"Address Smith", "PERSON", false},  {U"Mrs.  Smith", "PERSON", true},
      {U"Mr. Jones and Smith", "PERSON", false},
  };
  for (const auto& c : cases) {
    size_t start = c.text.rfind(U"Smith");
    EXPECT_EQ(titled(c.text, start, c.etype), c.titled) << to_utf8(c.text);
  }
}

TEST(TextLayer, GlyphMatcherCharacterTests) {
  EXPECT_TRUE(same_case(U'a', U'A'));
  EXPECT_FALSE(same_case(U'a', U'a'));
  EXPECT_FALSE(same_case(U'a', U'b'));
  EXPECT_TRUE(same_class(SOFT_HYPHEN, U'-'));
  EXPECT_TRUE(same_class(SOFT_HYPHEN, U' '));
  EXPECT_TRUE(same_class(U'-', 0x2013));
  EXPECT_FALSE(same_class(U'-', U' '));
  EXPECT_TRUE(same_class(0x00A0, U' '));
  EXPECT_FALSE(same_class(U'a', U'a'));
}

TEST(TextLayer, DamagedFileIsAClearError) {
  EXPECT_THROW(Document::open_memory("%PDF-1.4\nthis is not a pdf at all"), PdfError);
  EXPECT_THROW(Document::open_memory("hello"), PdfError);
}

TEST(TextLayer, ContentEncodedWithAPictureFilterIsDamagedNotDecoded) {
  // A content stream behind an image-only filter is a decompression bomb or
  // garbage; it is refused before MuPDF decodes it.
  testing::Builder b;
  b.page("<<>>", "q Q");
  int bomb = b.stream("<</Filter/JBIG2Decode>>", std::string(64, '\xff'));
  Document& doc = b.doc();
  doc.put(doc.page_obj(0), "Contents", pdf_new_indirect(doc.ctx(), doc.raw(), bomb, 0));
  EXPECT_THROW(page_segments(doc, 0), PdfError);
  EXPECT_THROW(doc.trace(0), PdfError);
}

}  // namespace
}  // namespace tw::pdf
