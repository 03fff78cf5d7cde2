// Flattening text-bearing forms into the page stream: the page reads the
// same afterwards, resource names are mapped, and forms that cannot be drawn
// in safely stop it with a reason.
#include "formats/pdf/flatten.h"

#include <gtest/gtest.h>

#include "formats/pdf/content.h"
#include "formats/pdf/text_layer.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

using testing::Builder;
using testing::mupdf_text;

std::string r(int num) { return std::to_string(num) + " 0 R"; }

// Members initialise in declaration order, so b has to stay ahead of the fonts that are created in
// it.
struct Forms {
  Builder b;
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  int cour = b.object("<</Type/Font/Subtype/Type1/BaseFont/Courier/Encoding/WinAnsiEncoding>>");
  int times = b.object("<</Type/Font/Subtype/Type1/BaseFont/Times-Roman/Encoding/WinAnsiEncoding>>");
  // extra is pasted as it stands into the form's dictionary, so it must hold whole key and value
  // pairs such as /Matrix[2 0 0 2 5 5].
  int form(const std::string& body, const std::string& extra = "", const std::string& bbox = "[0 0 200 50]") {
    return b.stream("<</Type/XObject/Subtype/Form/BBox" + bbox + extra + ">>", body);
  }
  // Paints the form on a page of its own and returns the reason flattening stopped with, or ""
  // when nothing was thrown. The page binds F1 as well, so a form without resources can still find
  // its font.
  std::string reason(int form_xref) {
    b.page("<</XObject<</Fm0 " + r(form_xref) + ">>/Font<</F1 " + r(helv) + ">>>>", "/Fm0 Do");
    try {
      // Each call appends a page to the same document, so the page just built is the last one, at
      // page_count() - 1.
      Flatten(b.doc(), b.doc().page_count() - 1).page_bytes();
    } catch (const CSError& e) {
      return e.reason;
    }
    return "";
  }
};

TEST(Flatten, FixturePageReadsTheSameAfterwardsAndTextLeavesTheForm) {
  Document doc = Document::open(std::string(TW_PDF_FIXTURES) + "/layout.pdf");
  const int pno = 3;
  std::string before = mupdf_text(doc, pno);
  auto segs_before = page_segments(doc, pno);
  Flatten flat(doc, pno);
  EXPECT_TRUE(flat.has_text(res_entries(doc, res_holder(doc, doc.page_obj(pno)), "Resources/XObject").at("/Fm0")));
  auto bytes = flat.page_bytes();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(flat.count, 2);
  // A name is listed for each painting, so Fm0 stands here twice and count is 2.
  EXPECT_EQ(flat.top_names, (std::vector<std::string>{"Fm0", "Fm0"}));
  doc.set_page_content(pno, *bytes);
  EXPECT_EQ(mupdf_text(doc, pno), before);
  auto segs_after = page_segments(doc, pno);
  ASSERT_EQ(segs_after.size(), segs_before.size());
  // The size check above has to stop the test first, as this loop indexes both lists. Only the
  // baseline of each segment's first character is compared.
  for (size_t i = 0; i < segs_after.size(); ++i)
    EXPECT_NEAR(segs_after[i].chars[0].origin[1], segs_before[i].chars[0].origin[1], 0.01);
  Content cs(doc, pno);
  for (const GRef& g : cs.glyphs) EXPECT_GE(g.show, 0);  // every glyph now in the page stream
  // The names may go only once the new content is set: the old content still paints through /Fm0
  // and would lose its text.
  flat.drop_names();
  EXPECT_EQ(res_entries(doc, doc.page_obj(pno), "Resources/XObject").count("/Fm0"), 0u);
  EXPECT_EQ(mupdf_text(doc, pno), before);
}

// The form paints only a filled rectangle, so page_bytes returns no bytes and the page keeps its
// Do.
TEST(Flatten, NothingToDrawInGivesNone) {
  Forms f;
  int art = f.form("0 0 10 10 re f");
  f.b.page("<</XObject<</Fm0 " + r(art) + ">>>>", "/Fm0 Do");
  Flatten flat(f.b.doc(), 0);
  EXPECT_FALSE(flat.page_bytes());
  EXPECT_FALSE(flat.has_text(art));
}

TEST(Flatten, ResourceNamesAreMappedOntoThePage) {
  Forms f;
  // The form's F1 is Courier while the page's F1 is Helvetica; its F2 is the
  // page's Helvetica under another name; its F3 is new to the page.
  int form = f.form("BT /F1 10 Tf (a) Tj /F2 10 Tf (b) Tj /F3 10 Tf (c) Tj ET",
                    "/Resources<</Font<</F1 " + r(f.cour) + "/F2 " + r(f.helv) + "/F3 " + r(f.times) + ">>>>");
  // This F1 is Times, which the first form brings in as F3, so it reuses that name. The page ends
  // with F1, TWR0, TWR1 and F3.
  int clash = f.form("BT /F1 10 Tf (d) Tj ET /F9 gs",
                     "/Resources<</Font<</F1 " + r(f.times) + ">>/ExtGState<</F9<</CA 1>>>>>>");
  f.b.page("<</Font<</F1 " + r(f.helv) + "/TWR0 " + r(f.helv) + ">>/XObject<</Fm0 " + r(form) + "/Fm1 " + r(clash) +
               ">>>>",
           "/Fm0 Do /Fm0 Do /Fm1 Do");
  Document& doc = f.b.doc();
  std::string before = mupdf_text(doc, 0);
  Flatten flat(doc, 0);
  auto bytes = flat.page_bytes();
  ASSERT_TRUE(bytes);
  // Read before set_page_content: page_bytes itself has already added the fonts to the page.
  ResMap fonts = res_entries(doc, res_holder(doc, doc.page_obj(0)), "Resources/Font");
  EXPECT_EQ(fonts.at("/F1"), f.helv);
  EXPECT_EQ(fonts.at("/TWR1"), f.cour);  // TWR0 was taken on the page
  EXPECT_EQ(fonts.at("/F3"), f.times);
  EXPECT_EQ(fonts.size(), 4u);  // the form's F2 maps onto the page's F1; Times is added once
  EXPECT_NE(bytes->find("/TWR1 10 Tf"), std::string::npos);
  EXPECT_NE(bytes->find("\n/F1 10 Tf\n (b) Tj"), std::string::npos);  // the form's F2 is the page's F1
  // F9 is a direct dictionary, which res_entries would leave out, so res_names does the counting.
  EXPECT_EQ(res_names(doc, res_holder(doc, doc.page_obj(0)), "ExtGState").size(), 1u);
  doc.set_page_content(0, *bytes);
  EXPECT_EQ(mupdf_text(doc, 0), before);
}

TEST(Flatten, FormLeavingStatesOpenIsClosedAfterItsBody) {
  Forms f;
  int form = f.form("q q BT /F1 10 Tf (x) Tj ET", "/Matrix[2 0 0 2 5 5]", "[10 20 0 0]");
  f.b.page("<</Font<</F1 " + r(f.helv) + ">>/XObject<</Fm0 " + r(form) + ">>>>", "/Fm0 Do");
  Flatten flat(f.b.doc(), 0);
  auto bytes = flat.page_bytes();
  ASSERT_TRUE(bytes);
  // The body leaves two states open and the wrapper adds its own q, hence three Q. The matrix
  // comes before the clip because the box is in form space, and the corners [10 20 0 0] are put in
  // order as 0 0 10 20.
  EXPECT_EQ(*bytes, "\n\nq\n2 0 0 2 5 5 cm\n0 0 10 20 re W n\nq q BT /F1 10 Tf (x) Tj ET\nQ\nQ\nQ\n\n");
}

TEST(Flatten, FormsThatCannotBeDrawnIn) {
  Forms f;
  // The Resources dictionary is left open here, so each case can add a category and must close it
  // with its own ">>".
  std::string font = "/Resources<</Font<</F1 " + std::to_string(f.helv) + " 0 R>>";
  struct Case {
    int form;
    std::string reason;
  } cases[] = {
      {f.form("BT /F1 9 Tf (x) Tj ET", "/OC<</Type/OCG/Name(x)>>"), "form with optional content / reference"},
      {f.form("BT /F1 9 Tf (x) Tj ET", "/Group<</S/Transparency>>" + font + "/ExtGState<</G0<</CA 0.5>>>>>>"),
       "transparency group"},
      {f.form("BT /F1 9 Tf (x) Tj ET Q", font + ">>"), "unbalanced form"},
      {f.form("BT /F1 9 Tf (x) Tj ET", font + ">>", "[0 0 1]"), "form bbox"},
      {f.form("BT /F1 9 Tf (x) Tj ET BI /W 1 /H 1 /CS /Cs1 ID x EI", font + ">>"),
       "inline image with a named colour space"},
      {f.form("BT /F1 9 Tf (x) Tj ET /P0 gs", font + ">>"), "unknown resource in form"},
      // Device colour spaces and inline images in them need no resource.
      {f.form("BT /F1 9 Tf (x) Tj ET /DeviceRGB cs BI /W 1 /H 1 /CS /RGB ID x EI", font + ">>"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(f.reason(c.form), c.reason) << c.reason;
}

TEST(Flatten, FormsPaintingEachOtherEndAtTheDepthLimit) {
  Forms f;
  // An empty stream created only to learn the current object number: the next object gets first +
  // 1, which lets the form name itself as /Me before it exists.
  int first = f.b.stream("<<>>", "");
  int loop = f.form("BT /F1 9 Tf (x) Tj ET /Me Do",
                    "/Resources<</Font<</F1 " + r(f.helv) + ">>/XObject<</Me " + r(first + 1) + ">>>>");
  // If the numbering differed, /Me would point elsewhere and the form would not paint itself.
  ASSERT_EQ(loop, first + 1);
  EXPECT_EQ(f.reason(loop), "forms nested too deep");
}

TEST(Flatten, OtherPagesSharingTheResourcesStillPaintTheForm) {
  Forms f;
  int form = f.form("BT /F1 9 Tf 0 10 Td (Shared) Tj ET", "/Resources<</Font<</F1 " + r(f.helv) + ">>>>");
  // One indirect dictionary serves both pages, so removing Fm0 from it in place would break page
  // 1.
  int res = f.b.object("<</XObject<</Fm0 " + r(form) + ">>>>");
  f.b.page(r(res), "/Fm0 Do");
  f.b.page(r(res), "/Fm0 Do");
  Document& doc = f.b.doc();
  Flatten flat(doc, 0);
  auto bytes = flat.page_bytes();
  ASSERT_TRUE(bytes);
  doc.set_page_content(0, *bytes);
  flat.drop_names();
  EXPECT_EQ(res_entries(doc, doc.page_obj(0), "Resources/XObject").size(), 0u);
  EXPECT_EQ(res_entries(doc, res_holder(doc, doc.page_obj(1)), "Resources/XObject").size(), 1u);
  // Page 0 now shows the text from its own stream and page 1 still through the form, so equal text
  // proves both work.
  EXPECT_EQ(mupdf_text(doc, 0), mupdf_text(doc, 1));
}

}  // namespace
}  // namespace tw::pdf
