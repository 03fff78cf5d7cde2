// The glyph-level interpreter: shows with their text state, glyph references
// in drawing order (forms included), runs, fills, and the reasons it stops.
#include "formats/pdf/content.h"

#include <gtest/gtest.h>

#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

using testing::Builder;

// A one-page document with Helvetica as /F1 and Courier as /F2, and forms.
struct Page {
  Builder b;
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  int cour = b.object("<</Type/Font/Subtype/Type1/BaseFont/Courier/Encoding/WinAnsiEncoding>>");
  std::string fonts = "/Font<</F1 " + std::to_string(helv) + " 0 R/F2 " + std::to_string(cour) + " 0 R>>";

  int form(const std::string& body, const std::string& extra = "") {
    return b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 100 100]" + extra + ">>", body);
  }
  Content content(const std::string& stream, const std::string& xobjects = "") {
    b.page("<<" + fonts + xobjects + ">>", stream);
    return Content(b.doc(), b.doc().page_count() - 1);
  }
  std::string reason(const std::string& stream, const std::string& xobjects = "") {
    try {
      content(stream, xobjects);
    } catch (const CSError& e) {
      return e.reason;
    }
    return "";
  }
};

TEST(Interpreter, ShowsCarryTheirTextState) {
  Page p;
  Content cs = p.content(
      "q 2 0 0 2 0 0 cm BT /F1 10 Tf 1 Tc 3 Tw 90 Tz 0.5 g 1 0 0 1 72 700 Tm [(Ab) -250 (c)] TJ ET Q\n"
      "BT /F2 12 Tf 0 0 1 rg (x) Tj 2 1 (y) \" ET");
  ASSERT_EQ(cs.shows.size(), 3u);
  const Show& a = cs.shows[0];
  EXPECT_EQ(a.font, "/F1");
  EXPECT_EQ(a.size, 10);
  EXPECT_EQ(a.tc, 1);
  EXPECT_EQ(a.tw, 3);
  EXPECT_EQ(a.tz, 90);
  EXPECT_EQ(a.kx, 2);
  ASSERT_EQ(a.elems.size(), 3u);
  EXPECT_EQ(a.elems[1].number, -250);
  EXPECT_EQ(a.fill.op, "g");
  EXPECT_EQ(cs.ops[a.op].op, "TJ");
  const Show& x = cs.shows[1];
  EXPECT_EQ(x.font, "/F2");
  EXPECT_EQ(x.kx, 1);  // the Q dropped the scaling
  EXPECT_EQ(x.fill.op, "rg");
  EXPECT_EQ(x.pre, "");
  const Show& b = cs.shows[2];
  EXPECT_EQ(b.tw, 2);
  EXPECT_EQ(b.tc, 1);
  EXPECT_EQ(b.pre, "2 Tw 1 Tc T*");
  // One glyph per code: A, b, c, y, then the quote's string.
  ASSERT_EQ(cs.glyphs.size(), 5u);
  EXPECT_EQ(cs.glyphs[2].elem, 2);
  EXPECT_EQ(cs.glyphs[2].s, 0u);
  EXPECT_EQ(cs.glyphs[1].s, 1u);
  EXPECT_EQ(cs.glyphs[4].show, 2);
}

TEST(Interpreter, SavedStateComesBackAndAnExtraRestoreIsHarmless) {
  Page p;
  Content cs = p.content("Q Q BT /F1 10 Tf q /F2 12 Tf Q (x) Tj ET");
  ASSERT_EQ(cs.shows.size(), 1u);
  EXPECT_EQ(cs.shows[0].font, "/F1");
  EXPECT_EQ(cs.shows[0].size, 10);
}

TEST(Interpreter, RunsStartAtPositioningOperators) {
  Page p;
  Content cs = p.content(
      "BT /F1 10 Tf 72 700 Td (ab) Tj 5 0 Td (c) Tj T* (d) ' ET\n"
      "q 0 1 -1 0 0 0 cm BT /F1 10 Tf 1 0 0 1 50 50 Tm (e) Tj ET Q\n"
      "BT /F1 10 Tf 2 0 0 2 50 50 Tm (f) Tj ET");
  std::vector<std::string> started;
  for (const RunMeta& r : cs.run_meta) started.push_back(r.op_name);
  EXPECT_EQ(started, (std::vector<std::string>{"BT", "Td", "Td", "T*", "'", "ET", "BT", "Tm", "ET", "BT", "Tm", "ET"}));
  EXPECT_EQ(cs.run_meta[1].tx, 72);
  EXPECT_EQ(cs.run_meta[1].ty, 700);
  EXPECT_EQ(cs.run_meta[3].ty, 1);   // T* moves one line
  EXPECT_EQ(cs.run_meta[7].kx, 0);   // turned: the run's start cannot be moved
  EXPECT_EQ(cs.run_meta[10].kx, 1);  // the CTM's scale, the text matrix aside
  EXPECT_EQ(cs.run_meta[6].text_objects, 2);
  // Glyphs of one run share its number; a new run, a new number.
  EXPECT_EQ(cs.glyphs[0].run, cs.glyphs[1].run);
  EXPECT_NE(cs.glyphs[1].run, cs.glyphs[2].run);
  EXPECT_NE(cs.glyphs[2].run, cs.glyphs[3].run);
}

TEST(Interpreter, FilledRectanglesOfThePageStream) {
  Page p;
  int form = p.form("0 0 5 5 re f");
  Content cs = p.content("1 0 0 1 10 10 cm 0 0 10 2 re f 0 0 50 50 re W n 0 0 1 1 re S /Fm0 Do 0 0 3 3 re\nf*",
                         "/XObject<</Fm0 " + std::to_string(form) + " 0 R>>");
  ASSERT_EQ(cs.fills.size(), 2u);
  EXPECT_EQ(cs.fills[0].w, 10);
  EXPECT_EQ(cs.fills[0].ctm[4], 10);
  EXPECT_EQ(cs.fills[1].w, 3);
}

TEST(Interpreter, FormTextIsCountedButNotEditable) {
  Page p;
  int form = p.form("BT /F1 9 Tf (form) Tj ET");
  Content cs = p.content("BT /F1 10 Tf (page) Tj ET /Fm0 Do /Fm0 Do",
                         "/XObject<</Fm0 " + std::to_string(form) + " 0 R>>");
  ASSERT_EQ(cs.glyphs.size(), 12u);  // painted twice, counted twice
  EXPECT_EQ(cs.shows.size(), 1u);
  for (size_t k = 4; k < 12; ++k) {
    EXPECT_EQ(cs.glyphs[k].show, -1);
    EXPECT_EQ(cs.glyphs[k].run, -1);
  }
  // A form with its own resources uses them; names the page does not know resolve there.
  int own = p.form("BT /Own 9 Tf (x) Tj ET", "/Resources<</Font<</Own " + std::to_string(p.cour) + " 0 R>>>>");
  Content cs2 = p.content("/Fm1 Do", "/XObject<</Fm1 " + std::to_string(own) + " 0 R>>");
  EXPECT_EQ(cs2.glyphs.size(), 1u);
}

TEST(Interpreter, CompositeFontCodesSpanTheirBytes) {
  Document doc = Document::open(std::string(TW_PDF_FIXTURES) + "/fonts.pdf");
  Content cs(doc, 0);
  ASSERT_EQ(cs.shows.size(), 4u);
  size_t composite = 0;
  for (const GRef& g : cs.glyphs)
    if (g.show == 3) {
      EXPECT_EQ(g.e - g.s, 2u);
      ++composite;
    }
  EXPECT_EQ(composite, 14u);
  // Glyph k of the interpretation is glyph k of MuPDF's trace.
  EXPECT_EQ(doc.trace(0).size(), cs.glyphs.size());
}

TEST(Interpreter, InterpretationCountMatchesMuPDFTraceOnFixtures) {
  Document doc = Document::open(std::string(TW_PDF_FIXTURES) + "/layout.pdf");
  for (int pno = 0; pno < doc.page_count(); ++pno) {
    Content cs(doc, pno);
    EXPECT_EQ(doc.trace(pno).size(), cs.glyphs.size()) << pno;
  }
}

TEST(Interpreter, GlyphCountMatchesTheTraceWhateverTheRenderMode) {
  // Filled and stroked, clipped or invisible, each glyph is traced once; a
  // form painted twice at the same place is traced twice, as interpreted.
  Page p;
  int form = p.form("BT /F1 9 Tf (form) Tj ET");
  std::string xobjects = "/XObject<</Fm0 " + std::to_string(form) + " 0 R>>";
  for (int mode = 0; mode <= 7; ++mode) {
    std::string stream = "BT /F1 10 Tf " + std::to_string(mode) + " Tr 72 700 Td (abc) Tj ET /Fm0 Do /Fm0 Do";
    Content cs = p.content(stream, xobjects);
    EXPECT_EQ(cs.glyphs.size(), 11u);
    EXPECT_EQ(p.b.doc().trace(p.b.doc().page_count() - 1).size(), cs.glyphs.size()) << "render mode " << mode;
  }
}

TEST(Interpreter, ReasonsToStop) {
  Page p;
  int self = p.b.stream("<<>>", "");
  // A form that paints itself goes only 13 deep.
  int loop = p.form("/Me Do", "/Resources<</XObject<</Me " + std::to_string(self + 1) + " 0 R>>>>");
  ASSERT_EQ(loop, self + 1);
  struct Case {
    std::string stream, reason;
  } cases[] = {
      {"BT (x) Tj ET", "unknown font"},
      {"BT /F9 10 Tf (x) Tj ET", "unknown font"},
      {"BT /F1 10 Tf 1 (x) \" ET", "bad \""},
      {"BT /F1 10 Tf Tj ET", "show without operand"},
      {"BT /F1 10 Tf (x) TJ ET", "TJ operand"},
      {"BT /F1 10 Tf [(x)] Tj ET", "Tj operand"},
      {"BT /F1 10 Tf 5 ' ET", "Tj operand"},
      {"/Loop Do", "forms nested too deep"},
      {"BT /F1 10 Tf (x) Tj ET (", "unterminated string"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.reason(c.stream, "/XObject<</Loop " + std::to_string(loop) + " 0 R>>"), c.reason) << c.stream;
}

TEST(Interpreter, PageWithoutContent) {
  Builder b;
  int page = b.object("<</Type/Page/MediaBox[0 0 10 10]>>");
  int pages = b.object("<</Type/Pages/Kids[" + std::to_string(page) + " 0 R]/Count 1>>");
  b.doc().put(b.doc().object(page), "Parent", pdf_new_indirect(b.doc().ctx(), b.doc().raw(), pages, 0));
  pdf_obj* root = pdf_dict_get(b.doc().ctx(), pdf_trailer(b.doc().ctx(), b.doc().raw()), PDF_NAME(Root));
  b.doc().put(pdf_resolve_indirect(b.doc().ctx(), root), "Pages",
              pdf_new_indirect(b.doc().ctx(), b.doc().raw(), pages, 0));
  try {
    Content cs(b.doc(), 0);
    FAIL() << "no error";
  } catch (const CSError& e) {
    EXPECT_EQ(e.reason, "no content");
  }
}

}  // namespace
}  // namespace tw::pdf
