// Text drawn outside the pages' own content: a tiling pattern's cell and a
// stamp's appearance are edited once each on a scratch page, the pages
// themselves left alone, and the document keeps its pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/text.h"
#include "formats/pdf/handler.h"
#include "formats/pdf/resources.h"
#include "formats/pdf/scripted_engine.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

namespace fs = std::filesystem;
using testing::Builder;
using testing::mupdf_text;

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// A directory of its own for each instance: the process id keeps parallel runs apart, the counter
// instances within one run. Declare it before the documents opened from it, so that they are
// destroyed before the directory goes.
struct Scratch {
  fs::path dir;
  Scratch() {
    static int n = 0;
    dir = fs::temp_directory_path() / ("tw-pdf-substreams-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
  }
  ~Scratch() {
    // The overload with an error code does not throw when removal fails, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Three pages filled with a pattern whose cell writes `cell`; the first
// also holds a stamp that writes `stamp` in a box of `stamp_box`.
void pattern_and_stamp(Builder& b, const std::string& cell, const std::string& stamp, const std::string& stamp_box) {
  // Pasted into both the pattern's and the stamp's dictionary, so each has its own resources over
  // one shared font object. The pages name no font, so all their text comes from the pattern or
  // the stamp.
  const std::string font =
      "/Resources<</Font<</F1 " +
      std::to_string(b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>")) +
      " 0 R>>>>";
  const int pattern = b.stream("<</Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 300 40]/XStep 300"
                               "/YStep 40" + font + ">>",
                               "BT /F1 12 Tf 10 15 Td (" + cell + ") Tj ET");
  // The three pages refer to the same pattern object, so a single edit of its cell has to show on
  // all of them.
  for (int i = 0; i < 3; ++i)
    b.page("<</Pattern<</P1 " + std::to_string(pattern) + " 0 R>>>>", "/Pattern cs /P1 scn 50 500 300 40 re f\n");
  const int ap = b.stream("<</Type/XObject/Subtype/Form/BBox" + stamp_box + font + ">>",
                          "BT /F1 12 Tf 10 15 Td (" + stamp + ") Tj ET");
  // The rectangle is 200 by 40 units, so a stamp box of [0 0 200 40] is drawn at its own size,
  // while one 0.5 wide is stretched 400 times across.
  const int annot = b.object("<</Type/Annot/Subtype/Stamp/Rect[100 100 300 140]/AP<</N " + std::to_string(ap) +
                             " 0 R>>>>");
  b.doc().put(b.doc().page_obj(0), "Annots",
              pdf_new_indirect(b.doc().ctx(), b.doc().raw(), b.object("[" + std::to_string(annot) + " 0 R]"), 0));
}

// Finds the object number of the stamp's appearance by walking from the first page, in whichever
// document is given, so the test does not depend on numbers surviving the save.
int stamp_stream(const Document& doc) {
  pdf_obj* annots = doc.resolve(doc.get(doc.page_obj(0), "Annots"));
  return doc.xref_of(doc.get(doc.resolve(doc.item(annots, 0)), "AP/N"));
}

// Each case runs the same three pages through process_pdf and varies only the stamp's text and
// box.
TEST(PdfSubstreams, PatternAndStampTextEditedOnceEachPagesLeftAlone) {
  struct Case {
    const char* name;
    std::string stamp, box;
    // Replacements counted for the whole file. The pattern counts once though three pages show it,
    // and an edited stamp adds one, hence 2; a stamp that is kept or blanked adds none.
    long long persons;
    enum { edited, kept, blanked } stamp_ends;
    bool no_box;
  } cases[] = {
      {"a name in both", "Jane Roe", "[0 0 200 40]", 2, Case::edited, false},
      {"a stamp with nothing to replace", "Approved", "[0 0 200 40]", 1, Case::kept, false},
      // Not edited; the appearance pass then blanks what still shows a name.
      {"a stamp narrower than one unit", "Jane Roe", "[0 0 0.5 40]", 1, Case::blanked, true},
  };
  for (const Case& c : cases) {
    Builder b;
    pattern_and_stamp(b, "Jane Roe", c.stamp, c.box);
    Scratch s;
    b.save((s.dir / "in.pdf").string());
    const Document in = Document::open((s.dir / "in.pdf").string());
    // The third page has no stamp, so a name found there can only come from the pattern.
    ASSERT_TRUE(has(mupdf_text(in, 2), "Jane Roe")) << c.name;  // the pattern's text reads as the page's
    ScriptedEngine e;
    e.finds = {{U"Jane Roe", "PERSON"}};
    const std::string stand_in = to_utf8(e.replace_value(U"Jane Roe", "PERSON"));
    FileStats st = process_pdf(s.dir / "in.pdf", s.dir / "out.pdf", e);
    const Document out = Document::open((s.dir / "out.pdf").string());
    ASSERT_EQ(out.page_count(), 3) << c.name;
    for (int p = 0; p < 3; ++p) {
      const std::string text = mupdf_text(out, p);
      EXPECT_FALSE(has(text, "Jane") || has(text, "Roe")) << c.name << " page " << p;
      EXPECT_TRUE(has(text, stand_in)) << c.name << " page " << p;
      // The name is gone from the page's text while its content stream is unchanged, so the edit
      // must have been made in the pattern.
      EXPECT_EQ(out.page_content(p), in.page_content(p)) << c.name << " page " << p;
    }
    EXPECT_EQ(st.by_type_of("PERSON"), c.persons) << c.name;
    EXPECT_EQ(st.extra["pdf_inline_pages"], 0) << c.name;
    EXPECT_EQ(st.extra["pdf_overlay_pages"], 0) << c.name;
    const std::string stamp = out.stream(stamp_stream(out));
    switch (c.stamp_ends) {
      case Case::kept: EXPECT_EQ(stamp, in.stream(stamp_stream(in))) << c.name; break;
      // Also asks for some content, because a blanked appearance would pass the check for the name
      // as well.
      case Case::edited: EXPECT_TRUE(!stamp.empty() && !has(stamp, "Jane")) << c.name; break;
      case Case::blanked: EXPECT_EQ(stamp, "") << c.name; break;
    }
    const std::string warnings = st.extra["warnings"].dump();
    EXPECT_FALSE(has(warnings, "patterns and stamps not checked")) << c.name;
    // Compared with the flag, not just looked for, so the warning must be absent in the first two
    // cases and present in the third.
    EXPECT_EQ(has(warnings, "text inside a pattern or stamp not edited (no box)"), c.no_box) << c.name;
  }
}

// The pattern is in the file, but the only page has empty resources and content, so no walk from
// the pages leads to it. Its text must then be reported as unchecked, not passed over in silence.
TEST(PdfSubstreams, PatternNoPageReachesIsReported) {
  Builder b;
  b.page("<<>>", "");
  b.stream("<</Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 300 40]/XStep 300/YStep 40>>",
           "BT /F1 12 Tf 10 15 Td (Jane Roe) Tj ET");
  Scratch s;
  // The unreferenced pattern has to be in the saved file for this test to mean anything.
  // Builder::save offers no way to set the second argument, so the document is saved directly.
  b.doc().save((s.dir / "in.pdf").string(), false);
  ScriptedEngine e;
  FileStats st = process_pdf(s.dir / "in.pdf", s.dir / "out.pdf", e);
  EXPECT_TRUE(has(st.extra["warnings"].dump(), "patterns and stamps not checked"));
}

}  // namespace
}  // namespace tw::pdf
