// Scanned letters inside PDFs through the program's own recogniser and the
// detection models: the copy, drawn by MuPDF and read again, shows none of
// the letter's personal details while the rest stays readable, and
// pictures stored without loss keep every pixel outside their boxes.
// Skipped when the recognition models are missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/pictures.h"
#include "core/text.h"
#include "detect/detect.h"
#include "formats/pdf/handler.h"
#include "formats/pdf/images.h"
#include "formats/pdf/resources.h"
#include "ocr/paddle_engine.h"
#include "ocr/reader.h"

namespace tw::pdf {
namespace {

namespace fs = std::filesystem;

// Detection as the only engine service, stand-ins naming the type.
class DetectOnly : public HandlerEngine {
 public:
  std::vector<Replacement> plan(std::u32string_view text) override {
    std::vector<Replacement> out;
    for (const auto& s : detect(text))
      out.emplace_back(s.start(), s.end(), std::u32string(text.substr(s.start(), s.end() - s.start())),
                       bracketed(s.etype()), s.etype());
    return out;
  }
  std::vector<Span> spans(std::u32string_view text) override { return detect(text); }
  std::u32string replace_value(std::u32string_view, std::string_view etype) override { return bracketed(etype); }
  std::u32string pseudo_replace(std::u32string_view, std::string_view etype) override { return bracketed(etype); }
  std::set<std::u32string> file_persons() override { return {}; }
  const Renames& file_renames() const override { return renames_; }

 private:
  static std::u32string bracketed(std::string_view etype) { return U"[" + ascii32(etype) + U"]"; }
  Renames renames_;
};

// Every page drawn by MuPDF at 300 dpi with its annotations, read by the
// recogniser; the lines' text without blanks (scans are often read without
// them).
std::u32string reading(const fs::path& file) {
  const Document doc = Document::open(file.string());
  std::u32string all;
  for (int pno = 0; pno < doc.page_count(); ++pno) {
    LoadedPage page(doc, pno);
    fz_context* ctx = doc.ctx();
    fz_pixmap* pix = nullptr;
    guarded(ctx, "the page cannot be drawn", [&] {
      pix = fz_new_pixmap_from_page(ctx, page.get(), fz_scale(300.0f / 72, 300.0f / 72), fz_device_rgb(ctx), 0);
    });
    const Raster r = pixmap_raster(ctx, pix, false);
    fz_drop_pixmap(ctx, pix);
    ocr::Picture picture(ocr::Mode::rgb, r.w, r.h);
    std::copy(r.px.begin(), r.px.end(), picture.pixels.begin());
    for (const ocr::Line& l : ocr::read_upright(picture).lines) all += l.text + U"\n";
  }
  std::erase(all, U' ');
  return all;
}

// The decoded images a page's resources name, by name (the copy may share
// one object between identical images).
std::map<std::string, Raster> page_images(const Document& doc) {
  std::map<std::string, Raster> out;
  for (const auto& [name, x] : res_entries(doc, res_holder(doc, doc.page_obj(0)), "Resources/XObject"))
    out[name] = to_grey(xref_to_picture(doc, x));
  return out;
}

TEST(RealScans, PlantedDetailsCannotBeReadFromTheCopy) {
  std::error_code ec;
  if (!fs::is_regular_file(ocr::default_models().recognition, ec)) GTEST_SKIP() << "recognition models missing";
  const fs::path dir = fs::path(TW_PDF_FIXTURES) / "scans";
  const fs::path scratch = fs::temp_directory_path() / ("tw-real-scans-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  const std::vector<std::u32string> planted = {U"Thornbury", U"07700900461", U"thornbury@example"};
  struct Case {
    const char* file;
    bool lossless;  // its pictures are stored without loss
    bool letter;    // it shows the whole letter (else the stamp on typed text)
  } cases[] = {
      {"scan-jpeg.pdf", false, true},   {"scan-1bit.pdf", true, true}, {"scan-strips.pdf", true, true},
      {"scan-inline.pdf", false, true}, {"scan-stamp.pdf", false, false}, {"outlines.pdf", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path in = dir / c.file, out = scratch / c.file;
    const std::u32string before = reading(in);
    ASSERT_NE(before.find(U"Thornbury"), std::u32string::npos) << "the fixture cannot be read: " << to_utf8(before);
    DetectOnly engine;
    const FileStats stats = process_pdf(in, out, engine, nullptr, &program_pictures());
    EXPECT_FALSE(stats.error) << stats.to_dict().dump();
    EXPECT_GT(stats.boxes.value_or(0), 0) << stats.to_dict().dump();
    const std::u32string after = reading(out);
    for (const auto& value : planted)
      EXPECT_EQ(after.find(value), std::u32string::npos) << to_utf8(value) << " in " << to_utf8(after);
    // Covered where the details are, not whole.
    const std::u32string kept = c.letter ? U"HalvernInstrumentsLtd" : U"Signed:";
    EXPECT_NE(after.find(kept), std::u32string::npos) << to_utf8(after);
    if (!c.lossless) continue;
    const auto was = page_images(Document::open(in.string())), now = page_images(Document::open(out.string()));
    ASSERT_EQ(was.size(), now.size());
    long long changed = 0;
    for (const auto& [name, picture] : was) {
      const Raster& got = now.at(name);
      ASSERT_EQ(got.w, picture.w);
      ASSERT_EQ(got.h, picture.h);
      for (size_t i = 0; i < got.px.size(); ++i) {
        if (got.px[i] == picture.px[i]) continue;
        ++changed;
        // A pixel that differs lies in a box: black.
        ASSERT_EQ(got.px[i], 0) << name << " pixel " << i;
      }
    }
    EXPECT_GT(changed, 0);
  }
  fs::remove_all(scratch, ec);
}

}  // namespace
}  // namespace tw::pdf
