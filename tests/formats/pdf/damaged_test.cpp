// Damaged input: every cut of a stream or a file either reads or fails with
// our own error kinds, never anything else and never a crash.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "formats/pdf/content.h"
#include "formats/pdf/flatten.h"
#include "formats/pdf/text_layer.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(DamagedInput, EveryCutOfAContentStreamParsesOrRaisesCSError) {
  const std::string data =
      "q 1 0 0 1 72 700 cm BT /F1 12 Tf [(Hel\\(lo) -250 <48656c6c6f>] TJ (a\\101) ' 1 2 (b) \" ET "
      "/Span <</ActualText (x)>> BDC EMC BI /W 1 /H 1 /CS /G ID \x7f EI Q % done";
  size_t parsed = 0;
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    try {
      cs_parse(std::string_view(data).substr(0, cut));
      ++parsed;
    } catch (const CSError&) {
    }
  }
  EXPECT_GT(parsed, 10u);
}

TEST(DamagedInput, EveryCutOfAFileReadsOrRaisesOurErrors) {
  const std::string whole = file_bytes(std::string(TW_PDF_FIXTURES) + "/layout.pdf");
  size_t opened = 0;
  for (size_t step = 1; step <= 24; ++step) {
    std::string cut = whole.substr(0, whole.size() * step / 25);
    try {
      Document doc = Document::open_memory(cut);
      ++opened;
      for (int pno = 0; pno < doc.page_count(); ++pno) {
        try {
          build_text(page_segments(doc, pno));
          Content cs(doc, pno);
          Flatten(doc, pno).page_bytes();
        } catch (const PdfError&) {
        } catch (const CSError&) {
        }
      }
    } catch (const PdfError&) {
    }
  }
  EXPECT_GT(opened, 0u);  // MuPDF repairs what it can
}

TEST(DamagedInput, GarbageBytesAreAClearError) {
  for (const std::string& bytes : {std::string(), std::string("%PDF-"), std::string(4096, '\0')}) {
    try {
      Document::open_memory(bytes);
      ADD_FAILURE() << "opened " << bytes.size() << " bytes of garbage";
    } catch (const PdfError& e) {
      EXPECT_EQ(e.tw_reason, "the file is not a readable PDF") << bytes.size();
    }
  }
  // A catalog whose page tree is missing is repaired to a document without pages.
  Document doc =
      Document::open_memory("%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\ntrailer << /Root 1 0 R >>");
  EXPECT_EQ(doc.page_count(), 0);
}

TEST(DamagedInput, APageDrawingTooManyGlyphsStopsAtTheLimit) {
  // A small form painted thousands of times: a few kilobytes that would draw
  // millions of glyphs.
  testing::Builder b;
  int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  int form = b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 10 10]/Resources<</Font<</F1 " + std::to_string(helv) +
                          " 0 R>>>>>>",
                      "BT /F1 1 Tf (" + std::string(2000, 'x') + ") Tj ET");
  std::string paint;
  for (size_t k = 0; k <= MAX_PAGE_GLYPHS / 2000; ++k) paint += "/Fm0 Do\n";
  b.page("<</XObject<</Fm0 " + std::to_string(form) + " 0 R>>>>", paint);
  EXPECT_THROW(page_segments(b.doc(), 0), PdfLimitError);
  try {
    Content cs(b.doc(), 0);
    FAIL() << "no error";
  } catch (const CSError& e) {
    EXPECT_EQ(e.reason, "too many glyphs");
  }
}

}  // namespace
}  // namespace tw::pdf
