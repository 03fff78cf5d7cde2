// Stand-ins written into the page's own content stream: small pages built
// here are edited, read back through our text layer and compared with where
// their words stood; pages that cannot be edited exactly keep their content.
#include "formats/pdf/inline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/text.h"
#include "formats/pdf/content_syntax.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

using testing::Builder;

const std::string HELV = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>";
const std::string HEBO = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica-Bold/Encoding/WinAnsiEncoding>>";

// One page with Helvetica as /F1, Helvetica-Bold as /F2 and a font without
// widths as /F3.
struct Page {
  Builder b;
  int helv = b.object(HELV);
  int bold = b.object(HEBO);
  int odd = b.object("<</Type/Font/Subtype/Type1/BaseFont/Oddity/Encoding/WinAnsiEncoding>>");  // no widths
  std::string fonts() const {
    return "/Font<</F1 " + std::to_string(helv) + " 0 R/F2 " + std::to_string(bold) + " 0 R/F3 " +
           std::to_string(odd) + " 0 R>>";
  }
  int add(const std::string& content, const std::string& more = "") {
    b.page("<<" + fonts() + more + ">>", content);
    return b.doc().page_count() - 1;
  }
};

struct Swap {
  std::u32string old, now;
};

// The job that replaces the first `old` of the page's text by `now`.
EditJob job_for(const std::vector<Seg>& segs, const Swap& s) {
  for (size_t i = 0; i < segs.size(); ++i) {
    size_t at = segs[i].text.find(s.old);
    if (at != std::u32string::npos) return {static_cast<int>(i), at, at + s.old.size() - 1, s.now};
  }
  ADD_FAILURE() << "not on the page: " << to_utf8(s.old);
  return {};
}

struct Outcome {
  bool edited = false;
  std::string reason;
  std::vector<Seg> before, after;
  std::string content_before, content_after;
  std::vector<int> xrefs_before, xrefs_after;
};

Outcome edit(Document& doc, int pno, const std::vector<Swap>& swaps) {
  Outcome o;
  o.before = page_segments(doc, pno);
  o.content_before = doc.page_content(pno);
  o.xrefs_before = doc.content_xrefs(pno);
  std::vector<EditJob> jobs;
  for (const Swap& s : swaps) jobs.push_back(job_for(o.before, s));
  Fonts fonts(doc);
  InlineEditor ed(doc, fonts);
  o.edited = ed.edit(pno, o.before, jobs, &o.reason);
  o.after = page_segments(doc, pno);
  o.content_after = doc.page_content(pno);
  o.xrefs_after = doc.content_xrefs(pno);
  return o;
}

// The first character of `word` on the page: its left edge and baseline.
struct Spot {
  double x = NAN, y = NAN, right = NAN;
};
Spot spot(const std::vector<Seg>& segs, std::u32string_view word) {
  for (const Seg& s : segs) {
    size_t at = s.text.find(word);
    if (at == std::u32string::npos) continue;
    const Char& last = s.chars[at + word.size() - 1];
    return {s.chars[at].origin[0], s.chars[at].origin[1], last.bbox[2]};
  }
  return {};
}

std::string text_of(const std::vector<Seg>& segs) { return to_utf8(build_text(segs).text); }
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The width of a text in Helvetica at size 10.
double helv_width(Document& doc, std::u32string_view t) {
  auto p = doc.base14_program("Helvetica");
  return p->text_length(t) * 10;
}

TEST(InlineEdit, PlainLineTakesTheStandInAndTheRestFollows) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<Swap> swaps;
    std::u32string follower;  // a word after the value on its line
  };
  const std::vector<Case> cases = {
      {"narrower pulls the line left", "BT /F1 10 Tf 72 700 Td (Dear Bartholomew Smith, welcome) Tj ET",
       {{U"Bartholomew Smith", U"Jane Doe"}}, U", welcome"},
      {"wider pushes it right", "BT /F1 10 Tf 72 700 Td (Dear Al Li, welcome) Tj ET",
       {{U"Al Li", U"Christopher Marlowe"}}, U", welcome"},
      {"inside a TJ with kerning", "BT /F1 10 Tf 72 700 Td [(Dear J) 20 (ohn, w) -30 (elcome)] TJ ET",
       {{U"John", U"Margaret"}}, U", w"},
      {"quote operator keeps its line move",
       "BT /F1 10 Tf 14 TL 72 714 Td (Top line) Tj (Dear John, welcome) ' ET", {{U"John", U"Margaret"}}, U", welcome"},
      {"two values on one line", "BT /F1 10 Tf 72 700 Td (John and Mary, welcome) Tj ET",
       {{U"John", U"Bartholomew"}, {U"Mary", U"Jo"}}, U", welcome"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    int pno = p.add(c.stream);
    Outcome o = edit(p.b.doc(), pno, c.swaps);
    ASSERT_TRUE(o.edited) << o.reason;
    std::string text = text_of(o.after);
    for (const Swap& s : c.swaps) {
      EXPECT_FALSE(has(text, to_utf8(s.old))) << text;
      EXPECT_TRUE(has(text, to_utf8(s.now))) << text;
    }
    // The stand-in starts where the value started, on its baseline; the
    // word after it moved by exactly the change of width.
    Spot old_first = spot(o.before, c.swaps[0].old), new_first = spot(o.after, c.swaps[0].now);
    EXPECT_NEAR(new_first.x, old_first.x, 0.01);
    EXPECT_NEAR(new_first.y, old_first.y, 0.01);
    double change = 0;
    for (const Swap& s : c.swaps)
      change += helv_width(p.b.doc(), s.now) - (spot(o.before, s.old).right - spot(o.before, s.old).x);
    Spot was = spot(o.before, c.follower), now = spot(o.after, c.follower);
    EXPECT_NEAR(now.x - was.x, change, 0.3);
    EXPECT_NEAR(now.y, was.y, 0.01);
    // Only the show operators changed: every other byte stays.
    EXPECT_TRUE(has(o.content_after, "72 700 Td") || has(o.content_after, "72 714 Td"));
  }
}

TEST(InlineEdit, WordsPlacedOneByOneChainWhenClose) {
  // "Dear", "John", "here" placed by one Td each; the gap after "John" is
  // 1.4 sizes (chained: "here" moves) or 2 sizes (its own line piece:
  // "here" stays and the stand-in is compressed before it).
  struct Case {
    double gap;  // in sizes
    bool moves;
  };
  for (Case c : {Case{1.4, true}, Case{2.0, false}}) {
    SCOPED_TRACE(c.gap);
    Page p;
    Document& doc = p.b.doc();
    double john = helv_width(doc, U"John");
    double dear = helv_width(doc, U"Dear ");
    std::string s = "BT /F1 10 Tf 72 700 Td (Dear) Tj " + num(dear) + " 0 Td (John) Tj " + num(john + c.gap * 10) +
                    " 0 Td (here) Tj -" + num(dear + john + c.gap * 10) + " -14 Td (Next line) Tj ET";
    int pno = p.add(s);
    Outcome o = edit(doc, pno, {{U"John", U"Johnathan"}});
    ASSERT_TRUE(o.edited) << o.reason;
    double change = helv_width(doc, U"Johnathan") - john;
    Spot was = spot(o.before, U"here"), now = spot(o.after, U"here");
    EXPECT_NEAR(now.x - was.x, c.moves ? change : 0, 0.3);
    // The next line starts where it did.
    EXPECT_NEAR(spot(o.after, U"Next").x, 72, 0.01);
    if (!c.moves) EXPECT_LE(spot(o.after, U"Johnathan").right, was.x);
  }
}

TEST(InlineEdit, BoldWordInItsOwnTextObjectChainsUnlessABorderLiesBetween) {
  for (bool border : {false, true}) {
    SCOPED_TRACE(border);
    Page p;
    Document& doc = p.b.doc();
    double x = 72 + helv_width(doc, U"Dear Mr") + 3;
    std::string s = "BT /F1 10 Tf 72 700 Td (Dear Mr) Tj ET BT /F2 10 Tf " + num(x) + " 700 Td (Smith, hello) Tj ET";
    if (border) s += "\n0.5 w " + num(x - 1.5) + " 690 m " + num(x - 1.5) + " 715 l S";
    int pno = p.add(s);
    Outcome o = edit(doc, pno, {{U"Mr", U"Mrs"}});
    ASSERT_TRUE(o.edited) << o.reason;
    double moved = spot(o.after, U"Smith").x - spot(o.before, U"Smith").x;
    if (border)
      EXPECT_NEAR(moved, 0, 0.01);
    else
      EXPECT_GT(moved, 1);
  }
}

TEST(InlineEdit, BoldSurnameKeepsItsFaceAndTheSpace) {
  Page p;
  int pno = p.add("BT /F1 10 Tf 72 700 Td (Dear John ) Tj /F2 10 Tf (Smith) Tj /F1 10 Tf (, hello) Tj ET");
  Outcome o = edit(p.b.doc(), pno, {{U"John Smith", U"Jane Doe"}});
  ASSERT_TRUE(o.edited) << o.reason;
  for (const Seg& s : o.after)
    for (const Char& c : s.chars) {
      if (c.c == U'D' && c.origin[0] > 100) EXPECT_TRUE(has(c.span->font, "Bold")) << c.span->font;
      if (c.c == U'J') EXPECT_FALSE(has(c.span->font, "Bold")) << c.span->font;
    }
  // The original space (a code of the regular show) is still drawn.
  EXPECT_TRUE(has(o.content_after, "4a616e6520>")) << o.content_after;
  EXPECT_TRUE(has(text_of(o.after), "Dear Jane Doe, hello")) << text_of(o.after);
}

TEST(InlineEdit, WiderValueBeforeABorderIsCompressedDownToSixTenths) {
  struct Case {
    std::u32string now;
    double min_scale, max_scale;
  };
  const std::vector<Case> cases = {
      {U"Jon", 1, 1},                              // narrower: full width, never stretched
      {U"Johnny", 0.6, 0.999},                     // wider: compressed into the room
      {U"Christopher Bartholomew Smith", 0.6, 0.6}  // far wider: no less than 0.6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.now));
    Page p;
    Document& doc = p.b.doc();
    double end = 72 + helv_width(doc, U"Name: John");
    int pno = p.add("BT /F1 10 Tf 72 700 Td (Name: John) Tj ET\n0.5 w " + num(end + 2) + " 690 m " + num(end + 2) +
                    " 715 l S");
    Outcome o = edit(doc, pno, {{U"John", c.now}});
    ASSERT_TRUE(o.edited) << o.reason;
    double natural = helv_width(doc, c.now);
    Spot s = spot(o.after, c.now);
    double scale = (s.right - s.x) / natural;
    EXPECT_GE(scale, c.min_scale - 0.01);
    EXPECT_LE(scale, c.max_scale + 0.01);
  }
}

TEST(InlineEdit, PagesThatCannotBeEditedExactlyKeepTheirContent) {
  struct Case {
    const char* name;
    std::string stream;
    Swap swap;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a move with no scale along the baseline",
       "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Dear John) Tj 0 0 0 1 72 700 Tm 0 -14 Td (next) Tj ET",
       {U"John", U"Margaret"}, "rotated text object"},
      {"rotated text matrix", "BT /F1 10 Tf 0 1 -1 0 300 300 Tm (Dear John) Tj ET", {U"John", U"Margaret"}, ""},
      {"arrays 65 deep", "BT /F1 10 Tf 72 700 Td (Dear John) Tj ET " + std::string(65, '[') + std::string(65, ']') + " pop",
       {U"John", U"Margaret"}, ""},
      {"a font without widths", "BT /F3 10 Tf 72 700 Td (Dear John) Tj ET", {U"John", U"Margaret"},
       "font without widths"},
      {"unbalanced q/Q", "q q BT /F1 10 Tf 72 700 Td (Dear John) Tj ET Q Q Q Q", {U"John", U"Margaret"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    int pno = p.add(c.stream);
    Outcome o = edit(p.b.doc(), pno, {c.swap});
    if (!o.edited) {
      EXPECT_EQ(o.xrefs_after, o.xrefs_before);
      EXPECT_EQ(o.content_after, o.content_before);
      if (*c.reason) EXPECT_EQ(o.reason, c.reason);
      continue;
    }
    // Where the editor does take the page, it must read back exactly.
    EXPECT_TRUE(has(text_of(o.after), to_utf8(c.swap.now))) << c.name;
  }
}

TEST(InlineEdit, ReadBackCountsEveryCharacter) {
  Page p;
  int pno = p.add("BT /F1 10 Tf 72 700 Td (Dear John, welcome) Tj ET");
  std::vector<Seg> segs = page_segments(p.b.doc(), pno);
  Document& doc = p.b.doc();
  struct Case {
    std::u32string now;
    bool ok;
  };
  // The page still shows "John": only a job that changes nothing reads back.
  for (Case c : {Case{U"John", true}, Case{U"Jon", false}, Case{U"Johnn", false}, Case{U"J ohn", true}}) {
    SCOPED_TRACE(to_utf8(c.now));
    EXPECT_EQ(read_back_ok(doc, pno, segs, {job_for(segs, {U"John", c.now})}), c.ok);
  }
  // The new text must read as one piece: "Dear" and "John" swapped reads
  // the same characters but not the stand-ins in place.
  EXPECT_FALSE(read_back_ok(doc, pno, segs, {job_for(segs, {U"Dear", U"hnJo"})}));
}

TEST(InlineEdit, NumbersThatAreNotFiniteAreRefused) {
  EXPECT_THROW(num(NAN), CSError);
  EXPECT_THROW(num(INFINITY), CSError);
  EXPECT_EQ(num(1.5), "1.5");
}

}  // namespace
}  // namespace tw::pdf

namespace tw::pdf {
namespace {

// A page that paints its text through a form XObject; `font` is the form's
// /F1.
int form_page(Page& p, const std::string& font) {
  int f = p.b.object(font);
  int form = p.b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 400 50]/Resources<</Font<</F1 " +
                            std::to_string(f) + " 0 R>>>>>>",
                        "BT /F1 10 Tf 0 10 Td (Dear John, welcome) Tj ET");
  return p.add("q 1 0 0 1 72 690 cm /Fm1 Do Q", "/XObject<</Fm1 " + std::to_string(form) + " 0 R>>");
}

TEST(InlineEdit, ValueInsideAFormIsEditedAfterFlattening) {
  Page p;
  int pno = form_page(p, HELV);
  Outcome o = edit(p.b.doc(), pno, {{U"John", U"Margaret"}});
  ASSERT_TRUE(o.edited) << o.reason;
  EXPECT_TRUE(has(text_of(o.after), "Dear Margaret, welcome")) << text_of(o.after);
  EXPECT_FALSE(has(o.content_after, "/Fm1 Do"));
  EXPECT_NEAR(spot(o.after, U"Margaret").x, spot(o.before, U"John").x, 0.01);
}

TEST(InlineEdit, FlattenedPageThatFailsItsCheckIsRestored) {
  // The font reads the code of "M" as "X": the stand-in would read back
  // wrong, so the page keeps its form and its content.
  Page p;
  int cmap = p.b.stream("<<>>",
                        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
                        "1 begincodespacerange <00> <FF> endcodespacerange "
                        "1 beginbfchar <4d> <0058> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end");
  int pno = form_page(p, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding/ToUnicode " +
                             std::to_string(cmap) + " 0 R>>");
  Outcome o = edit(p.b.doc(), pno, {{U"John", U"Margaret"}});
  EXPECT_FALSE(o.edited);
  EXPECT_EQ(o.reason, "read-back check");
  EXPECT_EQ(o.xrefs_after, o.xrefs_before);
  EXPECT_EQ(o.content_after, o.content_before);
  EXPECT_TRUE(has(text_of(o.after), "Dear John, welcome"));
}

}  // namespace
}  // namespace tw::pdf

namespace tw::pdf {
namespace {

TEST(InlineEdit, JustifiedLineTakesTheChangeInItsWordSpacing) {
  struct Case {
    std::u32string now;
    bool respaced;  // else the line moves as a ragged one would
  };
  // Six gaps at word spacing 2, size 10: the spacing may go down to -1.2.
  for (Case c : {Case{U"Johnny", true}, Case{U"Jo", true}, Case{U"Bartholomew-Featherstonehaugh", false}}) {
    SCOPED_TRACE(to_utf8(c.now));
    Page p;
    Document& doc = p.b.doc();
    int pno = p.add("BT /F1 10 Tf 2 Tw 72 700 Td (aa bb John cc dd ee ff) Tj ET");
    Outcome o = edit(doc, pno, {{U"John", c.now}});
    ASSERT_TRUE(o.edited) << o.reason;
    double delta = helv_width(doc, c.now) - helv_width(doc, U"John");
    Spot was = spot(o.before, U"ff"), now = spot(o.after, U"ff");
    if (c.respaced) {
      EXPECT_TRUE(has(o.content_after, num(2 - delta / 6) + " Tw\n")) << o.content_after;
      EXPECT_TRUE(has(o.content_after, "\n2 Tw")) << o.content_after;  // put back after the line
      EXPECT_NEAR(now.right, was.right, 0.05);
    } else {
      EXPECT_FALSE(has(o.content_after, " Tw\n"));
      EXPECT_GT(now.right, was.right + 1);
    }
    EXPECT_NEAR(spot(o.after, U"aa").x, 72, 0.01);
  }
}

}  // namespace
}  // namespace tw::pdf

namespace tw::pdf {
namespace {

TEST(InlineEdit, StandInTheFontCannotWriteGoesInAFontAddedToThePage) {
  // /F1 is the font of the line; /F4 and /F5 are more fonts of the page.
  const std::string mac = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/MacRomanEncoding>>";
  struct Case {
    const char* name;
    std::string f1, f4, f5;
    std::u32string now;
    const char* switched_to;
  };
  const std::vector<Case> cases = {
      {"codes the editor cannot write: the standard font of its kind", mac, HELV, HELV, U"Margaret", "/helv"},
      {"a letter outside the code page: the standard font's program", HELV, HELV, HELV, U"\u0141ukasz", "/TWF0"},
      {"names TWF0 and TWF1 taken", HELV, HELV, HELV, U"\u0141ukasz", "/TWF2"},
      {"the short name given to another font", mac, HEBO, HELV, U"Margaret", "/TWF0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    int f1 = b.object(c.f1), f4 = b.object(c.f4), f5 = b.object(c.f5);
    bool taken = std::string(c.switched_to) == "/TWF2";
    bool clash = std::string(c.name).find("another") != std::string::npos;
    std::string fonts = "/F1 " + std::to_string(f1) + " 0 R/" + (taken ? "TWF0 " : clash ? "helv " : "F4 ") +
                        std::to_string(f4) + " 0 R/" + (taken ? "TWF1 " : "F5 ") + std::to_string(f5) + " 0 R";
    b.page("<</Font<<" + fonts + ">>>>", "BT /F1 10 Tf 72 700 Td (Dear John, welcome) Tj ET");
    Document& doc = b.doc();
    Outcome o = edit(doc, 0, {{U"John", c.now}});
    ASSERT_TRUE(o.edited) << o.reason;
    std::string text = text_of(o.after);
    EXPECT_TRUE(has(text, "Dear " + to_utf8(c.now) + ", welcome")) << text;
    // The stand-in is drawn in the added font, and the line's own font
    // comes back for the rest of the line.
    size_t at = o.content_after.find(std::string(c.switched_to) + " 10 Tf\n");
    ASSERT_NE(at, std::string::npos) << o.content_after;
    EXPECT_NE(o.content_after.find("/F1 10 Tf\n", at), std::string::npos) << o.content_after;
    EXPECT_NEAR(spot(o.after, c.now).x, spot(o.before, U"John").x, 0.01);
    EXPECT_NEAR(spot(o.after, U", welcome").y, spot(o.before, U", welcome").y, 0.01);
    EXPECT_GT(spot(o.after, U", welcome").x, spot(o.after, c.now).right - 0.5);
  }
}

TEST(InlineEdit, LookAlikeFontTakesTheOriginalsWidthWithinLimits) {
  // A Helvetica whose own widths differ from the standard ones: the
  // stand-in in standard Helvetica takes the original's measure, within
  // 0.85 and 1.1.
  struct Case {
    double widths, min_scale, max_scale;
  };
  for (Case c : {Case{1.08, 1.04, 1.08}, Case{0.8, 0.85, 0.85}}) {
    SCOPED_TRACE(c.widths);
    Builder b;
    Document& doc = b.doc();
    auto helv = doc.base14_program("Helvetica");
    std::string widths;
    for (int code = 32; code <= 126; ++code)
      widths += num(std::round(helv->advance(helv->glyph(static_cast<char32_t>(code))) * 1000 * c.widths)) + " ";
    int f1 = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/MacRomanEncoding/FirstChar 32"
                      "/LastChar 126/Widths[" + widths + "]>>");
    b.page("<</Font<</F1 " + std::to_string(f1) + " 0 R>>>>", "BT /F1 10 Tf 72 700 Td (Dear John, welcome) Tj ET");
    Outcome o = edit(doc, 0, {{U"John", U"Margaret"}});
    ASSERT_TRUE(o.edited) << o.reason;
    Spot s = spot(o.after, U"Margaret");
    double scale = (s.right - s.x) / (helv->text_length(U"Margaret") * 10);
    EXPECT_GE(scale, c.min_scale - 0.005);
    EXPECT_LE(scale, c.max_scale + 0.005);
  }
}

}  // namespace
}  // namespace tw::pdf

namespace tw::pdf {
namespace {

TEST(InlineEdit, LinePushedPastTheMarginIsSqueezedOrLeftToTheOverlay) {
  // On a 612-point page whose text starts at 72 the text may run to 561.6;
  // a line is never pushed off the page.
  struct Case {
    double line_end;
    std::u32string now;
    bool edited;
    double scale;
  };
  const std::vector<Case> cases = {
      {400, U"Margaret", true, 1},
      {555, U"Margaret", true, 0.8},
      {600, U"Christopher Bartholomew", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_end);
    Page p;
    Document& doc = p.b.doc();
    double x = c.line_end - helv_width(doc, U"Dear John");
    int pno = p.add("BT /F1 10 Tf 72 720 Td (Heading) Tj ET BT /F1 10 Tf " + num(x) + " 700 Td (Dear John) Tj ET");
    Outcome o = edit(doc, pno, {{U"John", c.now}});
    ASSERT_EQ(o.edited, c.edited) << o.reason;
    if (!c.edited) {
      EXPECT_EQ(o.reason, "line runs off the page");
      EXPECT_EQ(o.content_after, o.content_before);
      continue;
    }
    Spot s = spot(o.after, c.now);
    EXPECT_NEAR((s.right - s.x) / helv_width(doc, c.now), c.scale, 0.01);
  }
}

}  // namespace
}  // namespace tw::pdf
