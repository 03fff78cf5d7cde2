// Damaged input: every cut of a stream or a file either reads or fails with
// our own error kinds, never anything else and never a crash.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/pdf/content.h"
#include "formats/pdf/flatten.h"
#include "formats/pdf/page_edit.h"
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

// Rows of one width with the Up predictor: each row becomes its difference
// from the row above, which for rows of counting numbers is nearly all zero.
std::string up_predicted_flate(const std::string& rows, size_t width) {
  std::string diff;
  std::string above(width, '\0');
  for (size_t at = 0; at < rows.size(); at += width) {
    diff += '\2';
    for (size_t i = 0; i < width; ++i) diff += static_cast<char>(rows[at + i] - above[i]);
    above = rows.substr(at, width);
  }
  uLongf size = compressBound(static_cast<uLong>(diff.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(diff.data()),
            static_cast<uLong>(diff.size()), 9);
  out.resize(size);
  return out;
}

std::string padded(std::string text, size_t width) {
  text.resize(width - 1, ' ');
  return text + '\n';
}

std::string big_endian(unsigned long v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

// A one-page PDF whose catalog leads through /Next along a chain of `n`
// objects (4 to n + 3) packed in object streams, so a chain of hundreds of
// thousands of objects takes a few kilobytes. With `loop` the last refers
// back to the first.
std::string chain_pdf(int n, bool loop = false) {
  constexpr size_t W = 24;
  constexpr int FIRST = 4;
  constexpr int PER_STREAM = 100'000;  // MuPDF reads no larger object stream
  const int streams = (n + PER_STREAM - 1) / PER_STREAM;
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;  // of objects 1 to 3, then of the object streams
  const std::string plain[] = {"<</Type/Catalog/Pages 2 0 R/Next " + std::to_string(FIRST) + " 0 R>>",
                               "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                               "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>"};
  for (size_t k = 0; k < 3; ++k) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(k + 1) + " 0 obj\n" + plain[k] + "\nendobj\n";
  }
  char line[W + 8];
  for (int s = 0; s < streams; ++s) {
    std::string head, body;
    const int from = s * PER_STREAM, to = std::min(n, from + PER_STREAM);
    for (int i = from; i < to; ++i) {
      std::snprintf(line, sizeof line, "%07d %07zu", FIRST + i, static_cast<size_t>(i - from) * W);
      head += padded(line, W);
      if (i + 1 < n || loop)
        std::snprintf(line, sizeof line, "<</Next %07d 0 R>>", i + 1 < n ? FIRST + i + 1 : FIRST);
      else
        std::snprintf(line, sizeof line, "<<>>");
      body += padded(line, W);
    }
    const std::string packed = up_predicted_flate(head + body, W);
    offsets.push_back(pdf.size());
    pdf += std::to_string(FIRST + n + s) + " 0 obj\n<</Type/ObjStm/N " + std::to_string(to - from) + "/First " +
           std::to_string(head.size()) + "/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns " +
           std::to_string(W) + ">>/Length " + std::to_string(packed.size()) + ">>\nstream\n" + packed +
           "\nendstream\nendobj\n";
  }
  const int size = FIRST + n + streams + 1;  // the cross-reference stream is the last object
  std::string entries = std::string(1, '\0') + big_endian(0, 4) + big_endian(65535, 3);
  for (size_t k = 0; k < 3; ++k) entries += "\1" + big_endian(offsets[k], 4) + big_endian(0, 3);
  for (int i = 0; i < n; ++i)
    entries += "\2" + big_endian(static_cast<unsigned long>(FIRST + n + i / PER_STREAM), 4) +
               big_endian(static_cast<unsigned long>(i % PER_STREAM), 3);
  for (int s = 0; s < streams; ++s) entries += "\1" + big_endian(offsets[3 + static_cast<size_t>(s)], 4) + big_endian(0, 3);
  const size_t xref_at = pdf.size();
  entries += "\1" + big_endian(xref_at, 4) + big_endian(0, 3);
  const std::string xref = up_predicted_flate(entries, 8);
  pdf += std::to_string(size - 1) + " 0 obj\n<</Type/XRef/Size " + std::to_string(size) +
         "/W[1 4 3]/Root 1 0 R/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 8>>/Length " +
         std::to_string(xref.size()) + ">>\nstream\n" + xref + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(xref_at) + "\n%%EOF\n";
  return pdf;
}

// A file without a table of objects, so MuPDF repairs it, whose one object
// stream names `n` objects in its table and then, at the table's last entry,
// a word where a number belongs. An empty object numbered past them all
// makes the repaired table long enough to hold them.
std::string object_stream_broken_at_its_end(int n) {
  constexpr size_t W = 24;
  std::string pdf = "%PDF-1.7\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                    "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
                    "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>\nendobj\n";
  std::string head, body;
  char line[W + 8];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, "%07d %07zu", 5 + i, static_cast<size_t>(i) * W);
    head += padded(i + 1 < n ? line : "broken", W);
    body += padded("<<>>", W);
  }
  const std::string packed = up_predicted_flate(head + body, W);
  pdf += "4 0 obj\n<</Type/ObjStm/N " + std::to_string(n) + "/First " + std::to_string(head.size()) +
         "/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns " + std::to_string(W) + ">>/Length " +
         std::to_string(packed.size()) + ">>\nstream\n" + packed + "\nendstream\nendobj\n";
  pdf += std::to_string(5 + n) + " 0 obj\n<<>>\nendobj\n";
  return pdf + "trailer\n<</Root 1 0 R>>\n%%EOF\n";
}

// How many objects the catalog's /Next chain passes through, without
// counting one twice.
int chain_length(const Document& doc) {
  std::vector<bool> seen(static_cast<size_t>(pdf_xref_len(doc.ctx(), doc.raw())));
  int count = 0;
  pdf_obj* at = doc.get(pdf_trailer(doc.ctx(), doc.raw()), "Root/Next");
  while (int num = doc.xref_of(at)) {
    if (seen[static_cast<size_t>(num)]) break;
    seen[static_cast<size_t>(num)] = true;
    ++count;
    at = doc.get(doc.object(num), "Next");
  }
  return count;
}

std::filesystem::path scratch_path(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("tw-damaged-" + std::to_string(::getpid()) + "-" + name);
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

TEST(DamagedInput, AnObjectStreamBrokenAtItsEndIsRefusedInsteadOfReparsedForEveryObject) {
  // MuPDF's repair reparsed the whole table once per object it names, up to
  // the bad entry: hours for 100,000 objects. A short table still repairs.
  const auto path = scratch_path("broken-object-stream.pdf");
  for (int n : {10, 100'000}) {
    std::ofstream(path, std::ios::binary) << object_stream_broken_at_its_end(n);
    try {
      Document doc = Document::open(path.string());
      EXPECT_EQ(n, 10);
      EXPECT_EQ(doc.page_count(), 1);
    } catch (const PdfError& e) {
      EXPECT_EQ(n, 100'000) << e.tw_reason;
    }
  }
  std::filesystem::remove(path);
}

TEST(ReferenceChains, TheMarkingDepthGrowsOneLevelPerObjectOfAChain) {
  // The save's marking goes one call deeper per object of a chain; a loop
  // back to the first object ends the walk instead of going round.
  struct Case {
    int n;
    bool loop;
  } cases[] = {{1'000, false}, {2'000, false}, {1'000, true}, {2'000, true}};
  std::vector<size_t> depth;
  for (const Case& c : cases) {
    Document doc = Document::open_memory(chain_pdf(c.n, c.loop));
    ASSERT_EQ(chain_length(doc), c.n);
    depth.push_back(doc.marking_depth());
  }
  EXPECT_EQ(depth[1] - depth[0], 1'000u);
  EXPECT_EQ(depth[3] - depth[2], 1'000u);
  EXPECT_EQ(depth[2], depth[0] + 1);  // the loop's last reference, already marked, is read and left
}

TEST(ReferenceChains, ALongChainIsWrittenWholeBeyondAThreadsOwnStack) {
  // 150,000 objects referring each to the next: MuPDF's marking recursed
  // once per object and overflowed the stack of the thread saving the file.
  for (bool loop : {false, true}) {
    Document doc = Document::open_memory(chain_pdf(150'000, loop));
    const auto path = scratch_path("chain.pdf");
    save_rewrite(doc, path.string(), std::nullopt);
    Document copy = Document::open(path.string());
    EXPECT_EQ(chain_length(copy), 150'000) << loop;
    EXPECT_EQ(copy.page_count(), 1);
    std::filesystem::remove(path);
  }
}

TEST(ReferenceChains, AChainPastTheLimitIsRefusedAsDamagedWithoutWriting) {
  Document doc = Document::open_memory(chain_pdf(static_cast<int>(MAX_MARKING_DEPTH) + 10));
  const auto path = scratch_path("too-long.pdf");
  try {
    save_rewrite(doc, path.string(), std::nullopt);
    ADD_FAILURE() << "written";
  } catch (const PdfError& e) {
    EXPECT_EQ(e.tw_reason, "the PDF is damaged: its objects refer to each other too deeply");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(doc.save_memory(), PdfError);
}

}  // namespace
}  // namespace tw::pdf
