// Stand-ins written into the page's own content stream: small pages built
// here are edited, read back through our text layer and compared with where
// their words stood; pages that cannot be edited exactly keep their content.
#include "formats/pdf/inline.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "formats/pdf/actual_text.h"
#include "formats/pdf/content_syntax.h"
#include "formats/pdf/letter_style.h"
#include "formats/pdf/rewrite_show.h"
#include "formats/pdf/value_pieces.h"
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
  int squeezed = 0;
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
  o.squeezed = ed.squeezed();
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
    const char* start;        // the line's first positioning, kept as it was
  };
  // A line drawn through a turned transformation, each text matrix turning
  // the text back upright: "Dear John" at (72, 700) on the page and
  // ", welcome" where its advances end; moving it takes both of the
  // matrix's translation operands.
  auto turned = [](const std::string& transform, const std::string& back, const std::string& at,
                   const std::string& rest) {
    return "q " + transform + " cm BT /F1 10 Tf " + back + " " + at + " Tm (Dear John) Tj " + back + " " + rest +
           " Tm (, welcome) Tj ET Q";
  };
  const std::vector<Case> cases = {
      {"narrower pulls the line left", "BT /F1 10 Tf 72 700 Td (Dear Bartholomew Smith, welcome) Tj ET",
       {{U"Bartholomew Smith", U"Jane Doe"}}, U", welcome", "72 700 Td"},
      {"wider pushes it right", "BT /F1 10 Tf 72 700 Td (Dear Al Li, welcome) Tj ET",
       {{U"Al Li", U"Christopher Marlowe"}}, U", welcome", "72 700 Td"},
      {"inside a TJ with kerning", "BT /F1 10 Tf 72 700 Td [(Dear J) 20 (ohn, w) -30 (elcome)] TJ ET",
       {{U"John", U"Margaret"}}, U", w", "72 700 Td"},
      {"quote operator keeps its line move",
       "BT /F1 10 Tf 14 TL 72 714 Td (Top line) Tj (Dear John, welcome) ' ET", {{U"John", U"Margaret"}}, U", welcome",
       "72 714 Td"},
      {"two values on one line", "BT /F1 10 Tf 72 700 Td (John and Mary, welcome) Tj ET",
       {{U"John", U"Bartholomew"}, {U"Mary", U"Jo"}}, U", welcome", "72 700 Td"},
      {"text matrices under a transformation turned by 90 degrees",
       turned("0 1 -1 0 612 0", "0 -1 1 0", "700 540", "700 493.87"), {{U"John", U"Margaret"}}, U", welcome",
       "0 -1 1 0 700 540 Tm"},
      {"text matrices under a transformation turned by 12 degrees",
       turned("0.97815 0.20791 -0.20791 0.97815 0 0", "0.97815 -0.20791 0.20791 0.97815", "215.964 669.735",
              "261.086 660.145"),
       {{U"John", U"Margaret"}}, U", welcome", "215.964 669.735 Tm"},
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
    // Only the show operators and what follows them changed.
    EXPECT_TRUE(has(o.content_after, c.start)) << o.content_after;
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

TEST(InlineEdit, TextDrawnOverItselfIsEditedInEveryCopy) {
  // Bold faked by drawing a line again over itself: each character of the
  // text layer finds a copy of its own, the first unused one at its point.
  for (int copies : {2, 3, 40}) {
    Page p;
    std::string content;
    for (int i = 0; i < copies; ++i) content += "BT /F1 10 Tf 72 700 Td (Dear John Smith, hello) Tj ET\n";
    int pno = p.add(content);
    Document& doc = p.b.doc();
    std::vector<Seg> before = page_segments(doc, pno);
    std::vector<EditJob> jobs;
    for (size_t i = 0; i < before.size(); ++i)
      for (size_t at = before[i].text.find(U"John Smith"); at != std::u32string::npos;
           at = before[i].text.find(U"John Smith", at + 1))
        jobs.push_back({static_cast<int>(i), at, at + 9, U"Jane Doe"});
    EXPECT_EQ(jobs.size(), static_cast<size_t>(copies)) << text_of(before);
    Fonts fonts(doc);
    InlineEditor ed(doc, fonts);
    std::string reason;
    ASSERT_TRUE(ed.edit(pno, before, jobs, &reason)) << copies << ": " << reason;
    EXPECT_FALSE(has(doc.page_content(pno), "John")) << copies;
    std::string after = text_of(page_segments(doc, pno));
    EXPECT_FALSE(has(after, "John")) << copies << ": " << after;
    EXPECT_TRUE(has(after, "Dear Jane Doe, hello")) << copies << ": " << after;
  }
}

TEST(InlineEdit, ValueDrawnByMoreThanOneShowIsEditedInPlace) {
  // The value's glyphs come from several string elements, shows or text
  // objects; the stand-in is written where the value started and the rest
  // of the line follows by the change of width, the moves between the
  // value's parts going with it.
  Page p;
  Document& doc = p.b.doc();
  const std::string jo = num(72 + helv_width(doc, U"Dear Jo") + 0.4);
  const std::string dear = num(helv_width(doc, U"Dear ")), john = num(helv_width(doc, U"John "));
  struct Case {
    const char* name;
    std::string stream;
    Swap swap;
    std::u32string follower;
    std::vector<std::string> kept, gone;  // in the new content
  };
  const std::vector<Case> cases = {
      {"kerning inside the value dropped, before the kept word kept",
       "BT /F1 10 Tf 72 700 Td [(Dear J) 20 (ohn) -250 (Smith, welcome)] TJ ET", {U"John", U"Margaret"}, U"Smith",
       {"-250"}, {" 20 "}},
      {"a move between its letters", "BT /F1 10 Tf 72 700 Td (Dear Jo) Tj " + num(helv_width(doc, U"Dear Jo") + 0.4) +
                                         " 0 Td (hn, welcome) Tj ET",
       {U"John", U"Margaret"}, U", welcome", {}, {}},
      {"a text object per part",
       "BT /F1 10 Tf 72 700 Td (Dear Jo) Tj ET BT /F1 10 Tf " + jo + " 700 Td (hn, welcome) Tj ET",
       {U"John", U"Margaret"}, U", welcome", {}, {}},
      {"a show per word", "BT /F1 10 Tf 72 700 Td (Dear) Tj " + dear + " 0 Td (John) Tj " + john +
                              " 0 Td (Smith, welcome) Tj ET",
       {U"John Smith", U"Bartholomew"}, U", welcome", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pno = p.add(c.stream);
    Outcome o = edit(doc, pno, {c.swap});
    ASSERT_TRUE(o.edited) << o.reason;
    std::string text = text_of(o.after);
    EXPECT_FALSE(has(text, to_utf8(c.swap.old))) << text;
    EXPECT_TRUE(has(text, "Dear " + to_utf8(c.swap.now))) << text;
    Spot old_first = spot(o.before, c.swap.old), new_first = spot(o.after, c.swap.now);
    EXPECT_NEAR(new_first.x, old_first.x, 0.01);
    EXPECT_NEAR(new_first.y, old_first.y, 0.01);
    double change = helv_width(doc, c.swap.now) - (old_first.right - old_first.x);
    Spot was = spot(o.before, c.follower), now = spot(o.after, c.follower);
    EXPECT_NEAR(now.x - was.x, change, 0.3);
    for (const std::string& k : c.kept) EXPECT_TRUE(has(o.content_after, k)) << o.content_after;
    for (const std::string& g : c.gone) EXPECT_FALSE(has(o.content_after, g)) << o.content_after;
  }
}

TEST(InlineEdit, CommaInRegularTypeAfterABoldNameIsLeftAsDrawn) {
  Page p;
  Document& doc = p.b.doc();
  int pno = p.add("BT /F1 10 Tf 72 700 Td (Dear ) Tj /F2 10 Tf (Smith) Tj /F1 10 Tf (, hello) Tj ET");
  // The edit is widened to the whole word with its comma, and so is its
  // stand-in.
  Outcome o = edit(doc, pno, {{U"Smith,", U"Doe,"}});
  ASSERT_TRUE(o.edited) << o.reason;
  EXPECT_TRUE(has(text_of(o.after), "Dear Doe, hello")) << text_of(o.after);
  for (const Seg& s : o.after)
    for (const Char& c : s.chars) {
      if (c.c == U'D' && c.origin[0] > 90) {
        EXPECT_TRUE(has(c.span->font, "Bold")) << c.span->font;
      }
      if (c.c == U',') {
        EXPECT_FALSE(has(c.span->font, "Bold")) << c.span->font;
      }
    }
  // The regular show keeps its bytes; only the bold one was written anew.
  EXPECT_TRUE(has(o.content_after, "(, hello) Tj")) << o.content_after;
}

TEST(InlineEdit, ValueOverSeveralLinePiecesSharesItsStandIn) {
  // "John" and "Smith" are one line of the text layer but two line pieces
  // (a cell border between them): each piece keeps its place and takes its
  // share.
  struct Case {
    std::u32string now;
    std::u32string first, second;  // the shares, "" when a piece only loses its glyphs
  };
  for (const Case& c : {Case{U"Jane Doe", U"Jane", U"Doe"}, Case{U"Madonna", U"Madonna", U""}}) {
    SCOPED_TRACE(to_utf8(c.now));
    Page p;
    Document& doc = p.b.doc();
    double end = 72 + helv_width(doc, U"Dear John");
    std::string s = "BT /F1 10 Tf 72 700 Td (Dear John) Tj ET BT /F1 10 Tf " + num(end + 5) +
                    " 700 Td (Smith here) Tj ET\n0.5 w " +
                    num(end + 2.5) + " 690 m " + num(end + 2.5) + " 715 l S";
    int pno = p.add(s);
    Outcome o = edit(doc, pno, {{U"John Smith", c.now}});
    ASSERT_TRUE(o.edited) << o.reason;
    std::string text = text_of(o.after);
    EXPECT_FALSE(has(text, "John") || has(text, "Smith")) << text;
    EXPECT_NEAR(spot(o.after, c.first).x, spot(o.before, U"John").x, 0.01);
    Spot was = spot(o.before, U"Smith");
    if (!c.second.empty()) {
      EXPECT_NEAR(spot(o.after, c.second).x, was.x, 0.01);
    }
    // The second piece's line moves only by its own change.
    double change = (c.second.empty() ? 0 : helv_width(doc, c.second)) - (was.right - was.x);
    EXPECT_NEAR(spot(o.after, U"here").x - spot(o.before, U"here").x, change, 0.3);
  }
}

TEST(InlineEdit, LigatureGlyphReadAsItsLettersIsReplacedWhole) {
  // Code 128 draws the "fi" glyph: the trace reads it as U+FB01, the text
  // layer as "f" and "i". A value holding both letters takes the glyph; one
  // that ends between them cannot, and the page keeps its content.
  struct Case {
    std::u32string old, now;
    bool edited;
  };
  const std::vector<Case> cases = {
      {U"Definitionen", U"Erklaerungen", true},
      {U"Def", U"Abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.old));
    Page p;
    int font = p.b.object("<</Type/Font/Subtype/Type1/BaseFont/Times-Roman/Encoding<</Type/Encoding"
                          "/BaseEncoding/WinAnsiEncoding/Differences[128/fi]>>>>");
    p.b.page("<</Font<</F1 " + std::to_string(font) + " 0 R>>>>", "BT /F1 10 Tf 72 700 Td (Die De\\200nitionen sind) Tj ET");
    Document& doc = p.b.doc();
    int pno = doc.page_count() - 1;
    ASSERT_TRUE(has(text_of(page_segments(doc, pno)), "Die Definitionen sind"));
    Outcome o = edit(doc, pno, {{c.old, c.now}});
    EXPECT_EQ(o.edited, c.edited) << o.reason;
    std::string text = text_of(o.after);
    if (c.edited) {
      EXPECT_TRUE(has(text, "Die " + to_utf8(c.now) + " sind")) << text;
    } else {
      EXPECT_EQ(o.content_after, o.content_before);
    }
  }
}

TEST(InlineEdit, TurnedTextOnOneBaselineIsOneLine) {
  // Glyphs turned by 90 degrees going up the page, size 10; a glyph 2.5
  // off the line (over 0.2 size) or a horizontal one breaks it.
  auto at = [](float x, float y, bool horizontal = false) {
    TracedGlyph g;
    g.ox = x, g.oy = y, g.size = 10, g.horizontal = horizontal;
    return g;
  };
  struct Case {
    const char* name;
    std::vector<TracedGlyph> glyphs;
    bool one;
  };
  const std::vector<Case> cases = {
      {"on one line", {at(100, 500), at(100.5, 490), at(101, 480)}, true},
      {"one glyph off the line", {at(100, 500), at(102.5, 490), at(100, 480)}, false},
      {"a horizontal glyph", {at(100, 500), at(100, 490, true)}, false},
      {"a single glyph", {at(100, 500)}, false},
      {"all at one point", {at(100, 500), at(100, 500)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> all;
    for (size_t k = 0; k < c.glyphs.size(); ++k) all.push_back(k);
    EXPECT_EQ(one_turned_line(c.glyphs, all), c.one);
  }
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
    // A stand-in set narrower than 0.9 of its width is counted.
    EXPECT_EQ(o.squeezed, scale < 0.89 ? 1 : 0) << scale;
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

namespace tw::pdf {
namespace {

// The ink extent of the line of the page's text that holds `part`.
struct Extent {
  double x0 = NAN, x1 = NAN;
};
Extent line_of(const std::vector<Seg>& segs, std::u32string_view part) {
  for (const Seg& s : segs) {
    if (s.text.find(part) == std::u32string::npos) continue;
    Extent e{INFINITY, -INFINITY};
    for (const Char& c : s.chars)
      if (!is_space(c.c)) {
        e.x0 = std::min<double>(e.x0, c.bbox[0]);
        e.x1 = std::max<double>(e.x1, c.bbox[2]);
      }
    return e;
  }
  return {};
}

TEST(InlineEdit, AlignedLinesKeepTheirRightEdgeOrCentre) {
  enum Anchor { left, right, centre };
  struct Case {
    const char* name;
    std::string (*stream)(Document&);
    Swap swap;
    std::u32string line;  // a part of the edited line that stays
    Anchor anchor;
  };
  // Right-aligned address lines in one text object: the edited line starts
  // earlier, the next line's move takes that back.
  static auto address = [](Document& d) {
    double a = helv_width(d, U"Flat 2"), b = helv_width(d, U"John Smith"), c = helv_width(d, U"Leeds");
    return "BT /F1 10 Tf " + num(540 - a) + " 700 Td (Flat 2) Tj " + num(a - b) + " -12 Td (John Smith) Tj " +
           num(b - c) + " -12 Td (Leeds) Tj ET BT /F1 10 Tf 72 500 Td (Body text of the letter) Tj ET";
  };
  // A title centred on the page, far from the body text.
  static auto title = [](Document& d) {
    double w = helv_width(d, U"Report for John Smith");
    return "BT /F1 10 Tf 1 0 0 1 " + num(306 - w / 2) +
           " 700 Tm (Report for John Smith) Tj ET BT /F1 10 Tf 72 500 Td (Body text of the letter) Tj ET";
  };
  // A lone line in a table cell, `gl` from the left border and `gr` from
  // the right one.
  static auto cell = [](Document& d, double gl, double gr) {
    double w = helv_width(d, U"Bartholomew Smith");
    double x = 200, l = x - gl, r = x + w + gr;
    return "BT /F1 10 Tf " + num(x) + " 700 Td (Bartholomew Smith) Tj ET BT /F1 10 Tf 72 500 Td (Body text) Tj ET\n" +
           "0.5 w " + num(l) + " 690 m " + num(l) + " 715 l S " + num(r) + " 690 m " + num(r) + " 715 l S";
  };
  const std::vector<Case> cases = {
      {"right-aligned address line, wider", address, {U"John", U"Margaret"}, U"Smith", right},
      {"right-aligned address line, narrower", address, {U"John", U"Jo"}, U"Smith", right},
      {"title centred on the page", title, {U"John", U"Margaret"}, U"Report", centre},
      {"lone line between borders 10 / 10.5", [](Document& d) { return cell(d, 10, 10.5); },
       {U"Bartholomew", U"Jo"}, U"Smith", centre},
      {"lone line between borders 10 / 12", [](Document& d) { return cell(d, 10, 12); },
       {U"Bartholomew", U"Jo"}, U"Smith", left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    Document& doc = p.b.doc();
    int pno = p.add(c.stream(doc));
    Outcome o = edit(doc, pno, {c.swap});
    ASSERT_TRUE(o.edited) << o.reason;
    Extent was = line_of(o.before, c.line), now = line_of(o.after, c.line);
    double change = helv_width(doc, c.swap.now) - helv_width(doc, c.swap.old);
    EXPECT_NEAR((now.x1 - now.x0) - (was.x1 - was.x0), change, 0.3);
    if (c.anchor == left) EXPECT_NEAR(now.x0, was.x0, 0.05);
    if (c.anchor == right) EXPECT_NEAR(now.x1, was.x1, 0.3);
    if (c.anchor == centre) EXPECT_NEAR(now.x0 + now.x1, was.x0 + was.x1, 0.3);
    // The lines around it stay where they were.
    for (std::u32string other : {U"Flat 2", U"Leeds", U"Body"}) {
      Extent a = line_of(o.before, other), b = line_of(o.after, other);
      if (!std::isnan(a.x0)) EXPECT_NEAR(b.x0, a.x0, 0.01) << to_utf8(other);
    }
  }
}

}  // namespace
}  // namespace tw::pdf

namespace tw::pdf {
namespace {

TEST(InlineEdit, LineOverItsColumnTightensItsGapsThenSqueezes) {
  // A paragraph whose other line ends 2 points right of the edited one;
  // "Johnny" is about 10.6 points wider than "John": the five gaps take 5
  // (0.1 size each), the stand-in is compressed by the rest. A paragraph's
  // last line is never tightened: it just grows.
  const std::string edited = "(aa bb John cc dd ee) Tj";
  const std::string longer = "[(aa bb Jonh cc dd e) -200 (e)] TJ";
  struct Case {
    const char* name;
    std::string lines;
    bool tightened;
  };
  const std::vector<Case> cases = {
      {"first line of a paragraph", edited + " 0 -12 Td " + longer + " 0 -12 Td (ff) Tj", true},
      {"last line of a paragraph", longer + " 0 -12 Td " + edited, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    Document& doc = p.b.doc();
    int pno = p.add("BT /F1 10 Tf 72 700 Td " + c.lines + " ET");
    Outcome o = edit(doc, pno, {{U"John", U"Johnny"}});
    ASSERT_TRUE(o.edited) << o.reason;
    Extent was = line_of(o.before, U"John"), now = line_of(o.after, U"Johnny");
    double change = helv_width(doc, U"Johnny") - helv_width(doc, U"John");
    if (c.tightened) {
      EXPECT_TRUE(has(o.content_after, "\n-1 Tw\n")) << o.content_after;
      EXPECT_TRUE(has(o.content_after, "\n0 Tw\n")) << o.content_after;
      EXPECT_NEAR(now.x1, was.x1 + 2, 0.3);
      Spot s = spot(o.after, U"Johnny");
      EXPECT_NEAR((s.right - s.x) / helv_width(doc, U"Johnny"), 1 - (change - 7) / helv_width(doc, U"Johnny"), 0.01);
    } else {
      EXPECT_FALSE(has(o.content_after, " Tw\n")) << o.content_after;
      EXPECT_NEAR(now.x1, was.x1 + change, 0.3);
    }
    EXPECT_NEAR(now.x0, was.x0, 0.01);
  }
}

TEST(InlineEdit, WordPlacedJustifiedLineSpreadsTheChangeOverItsGaps) {
  // Two justified lines whose words are placed by one "Td" each (no blanks,
  // no word spacing): the edited one keeps both its edges, its words moving
  // by an equal share of the change at every boundary.
  const std::vector<std::u32string> words = {U"Alpha", U"Bravo", U"John", U"Delta", U"Echo",
                                             U"Foxtrot", U"Golf", U"Hotel", U"India"};
  Page p;
  Document& doc = p.b.doc();
  double natural = 0;
  for (const auto& w : words) natural += helv_width(doc, w);
  double right = 72 + natural + 8 * 9;  // gaps of 9 points
  auto line = [&](const std::vector<std::u32string>& ws, double y) {
    double sum = 0;
    for (const auto& w : ws) sum += helv_width(doc, w);
    double gap = (right - 72 - sum) / static_cast<double>(ws.size() - 1);
    std::string s = "BT /F1 10 Tf 72 " + num(y) + " Td";
    for (size_t i = 0; i < ws.size(); ++i) {
      if (i) s += " " + num(helv_width(doc, ws[i - 1]) + gap) + " 0 Td";
      s += " (" + to_utf8(ws[i]) + ") Tj";
    }
    return s + " ET ";
  };
  std::vector<std::u32string> other = words;
  other[2] = U"Kilo";
  int pno = p.add(line(words, 700) + line(other, 688));
  Outcome o = edit(doc, pno, {{U"John", U"Jo"}});
  ASSERT_TRUE(o.edited) << o.reason;
  double e = -(helv_width(doc, U"Jo") - helv_width(doc, U"John")) / 8;
  EXPECT_NEAR(spot(o.after, U"Alpha").x, 72, 0.01);
  EXPECT_NEAR(spot(o.after, U"Bravo").x - spot(o.before, U"Bravo").x, e, 0.05);
  EXPECT_NEAR(spot(o.after, U"Jo").x - spot(o.before, U"John").x, 2 * e, 0.05);
  EXPECT_NEAR(spot(o.after, U"India").right, spot(o.before, U"India").right, 0.05);
  // The other line stays.
  EXPECT_NEAR(spot(o.after, U"Kilo").x, spot(o.before, U"Kilo").x, 0.01);
}

}  // namespace
}  // namespace tw::pdf

namespace tw::pdf {
namespace {

TEST(InlineEdit, SmallCapitalsAreJudgedFromTheSizesOfTheDrawnCapitals) {
  // "John" drawn as "J" and three more glyphs; the text reads them as
  // `read` (our MuPDF reads ActualText nowhere, so the reading is given).
  struct Case {
    const char* name;
    std::string drawn;
    std::u32string read;
    std::optional<SmallCaps> want;
  };
  const std::vector<Case> cases = {
      {"capitals at 10, small capitals at 7", "/F1 7 Tf (OHN) Tj", U"John", SmallCaps{10, 7}},
      {"one of three lower-case letters drawn as a capital", "/F1 7 Tf (Ohn) Tj", U"John", std::nullopt},
      {"small capitals at 9.6 next to capitals at 10", "/F1 9.6 Tf (OHN) Tj", U"John", std::nullopt},
      {"capitals read as capitals", "/F1 7 Tf (OHN) Tj", U"JOHN", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    int pno = p.add("BT /F1 10 Tf 72 700 Td (J) Tj " + c.drawn + " ET");
    Content cs(p.b.doc(), pno);
    std::vector<TracedGlyph> G = p.b.doc().trace(pno);
    ASSERT_EQ(G.size(), 4u);
    std::vector<Char> chars(4);
    std::map<size_t, const Char*> chars_of;
    std::vector<size_t> gis;
    for (size_t k = 0; k < 4; ++k) {
      chars[k].c = c.read[k];
      chars_of[k] = &chars[k];
      gis.push_back(k);
    }
    std::optional<SmallCaps> got = small_caps(cs, G, gis, chars_of);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->big, c.want->big);
      EXPECT_EQ(got->small, c.want->small);
    }
  }
}

TEST(InlineEdit, SmallCapitalsAreWrittenAtTheirSizesAndReadAsThemselves) {
  Page p;
  int pno = p.add("BT /F1 10 Tf 72 700 Td (Dear John) Tj ET");
  Content cs(p.b.doc(), pno);
  std::vector<size_t> glyphs;
  for (size_t k = 0; k < cs.glyphs.size(); ++k) glyphs.push_back(k);
  Ins ins;
  ins.gi = 5;
  ins.show = 0;
  ins.text = U"Jo";
  ins.codes = {"J", "O"};
  ins.sizes = {10, 7};
  std::map<size_t, std::vector<const Ins*>> inserts{{5, {&ins}}};
  std::string out = rewrite_show(cs, 0, glyphs, {5, 6, 7, 8}, inserts);
  EXPECT_EQ(out, "[<4465617220>] TJ\n/F1 10 Tf\n[<4a>] TJ\n/F1 7 Tf\n/Span <</ActualText <feff006f>>> BDC\n[<4f>] TJ\nEMC\n"
                 "/F1 10 Tf\n")
      << out;
}

TEST(InlineEdit, LetterSpacedValueKeepsItsSpacing) {
  // "Johnathan" alone on its line, its 8 letter gaps kerned by 1.2 points
  // (120 at size 10) or not at all: tracking when at least 60 % agree.
  struct Case {
    int spaced;  // gaps of 1.2 among the 8
    bool tracked;
  };
  for (Case c : {Case{8, true}, Case{5, true}, Case{4, false}}) {
    SCOPED_TRACE(c.spaced);
    Page p;
    Document& doc = p.b.doc();
    std::string tj = "[";
    const std::string word = "Johnathan";
    for (size_t i = 0; i < word.size(); ++i) {
      if (i) tj += static_cast<int>(i) <= c.spaced ? " -120 " : " ";
      tj += "(" + word.substr(i, 1) + ")";
    }
    int pno = p.add("BT /F1 10 Tf 72 700 Td " + tj + "] TJ ET BT /F1 10 Tf 72 650 Td (Body) Tj ET");
    Outcome o = edit(doc, pno, {{U"Johnathan", U"Margaret"}});
    ASSERT_TRUE(o.edited) << o.reason;
    EXPECT_EQ(has(o.content_after, "\n1.2 Tc\n"), c.tracked) << o.content_after;
    Spot s = spot(o.after, U"Margaret");
    EXPECT_NEAR(s.right - s.x, helv_width(doc, U"Margaret") + (c.tracked ? 7 * 1.2 : 0), 0.1);
  }
}

// The x and width of the first "re" of a content stream with height `h`.
std::pair<double, double> rect_of(const std::string& content, double h) {
  std::vector<COp> ops = cs_parse(content);
  for (const COp& o : ops)
    if (o.op == "re" && o.args.size() == 4 && std::fabs(o.args[3].number - h) < 1e-6)
      return {o.args[0].number, o.args[2].number};
  return {NAN, NAN};
}

TEST(InlineEdit, UnderlineFollowsTheValueATableRuleStays) {
  struct Case {
    double height;
    bool follows;
  };
  for (Case c : {Case{0.8, true}, Case{3, false}}) {
    SCOPED_TRACE(c.height);
    Page p;
    Document& doc = p.b.doc();
    double x = 72 + helv_width(doc, U"Dear "), w = helv_width(doc, U"John");
    int pno = p.add("BT /F1 10 Tf 72 700 Td (Dear John, welcome) Tj ET\n" + num(x) + " " + num(698.8 - c.height) + " " +
                    num(w) + " " + num(c.height) + " re f");
    Outcome o = edit(doc, pno, {{U"John", U"Margaret"}});
    ASSERT_TRUE(o.edited) << o.reason;
    auto [nx, nw] = rect_of(o.content_after, c.height);
    EXPECT_NEAR(nx, x, 0.01);
    double change = helv_width(doc, U"Margaret") - w;
    EXPECT_NEAR(nw, c.follows ? w + change : w, 0.3) << o.content_after;
  }
}

TEST(InlineEdit, ActualTextLeavesOnlyTheMarksAroundTouchedShows) {
  Page p;
  int pno = p.add(
      "/Span <</Lang (en-GB) /ActualText (Dear John)>> BDC BT /F1 10 Tf 72 700 Td (Dear John) Tj ET EMC "
      "/Span <</ActualText (Other line)>> BDC BT /F1 10 Tf 72 680 Td (Other line) Tj ET EMC");
  Outcome o = edit(p.b.doc(), pno, {{U"John", U"Margaret"}});
  ASSERT_TRUE(o.edited) << o.reason;
  EXPECT_FALSE(has(o.content_after, "(Dear John)")) << o.content_after;
  EXPECT_TRUE(has(o.content_after, "/Span <</Lang (en-GB) >> BDC")) << o.content_after;
  EXPECT_TRUE(has(o.content_after, "/Span <</ActualText (Other line)>> BDC")) << o.content_after;
  EXPECT_TRUE(has(text_of(o.after), "Dear Margaret")) << text_of(o.after);
}

TEST(InlineEdit, ActualTextEntryIsStrippedFromItsOperation) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/Span <</ActualText (a (b) c) /Lang (en)>> BDC", "/Span << /Lang (en)>> BDC"},
      {"/Span <</ActualText <feff0041>>> BDC", "/Span <<>> BDC"},
      {"/Span <</ActualText /Name>> BDC", "/Span <</ActualText /Name>> BDC"},
      {"/Span <</ActualText (unterminated>> BDC", "/Span <</ActualText (unterminated>> BDC"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_actualtext(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tw::pdf
