// Pictures inside PDFs: every image a page can paint is read once through
// the picture seam (a scripted recogniser here that boxes red ink, or a
// place it is told), boxes are burned into the image object's own pixels in
// its own kind, soft masks and stencil masks stay opaque under boxes, and
// damaged, huge or unread pictures are covered whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "formats/pdf/handler.h"
#include "formats/pdf/image_groups.h"
#include "formats/pdf/images.h"
#include "formats/pdf/resources.h"
#include "formats/pdf/scan_pages.h"
#include "formats/pdf/scripted_engine.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace tw::pdf {
namespace {

namespace fs = std::filesystem;
using testing::Builder;

// Boxes the bounding box of red ink black, or the place it is told (as
// fractions of the picture); counts its calls.
class ScriptedPictures : public Pictures {
 public:
  int calls = 0;
  bool available = true;
  struct Place {
    double x0, y0, x1, y1;
  };
  std::optional<Place> told;
  // Red ink fewer rows high than this is not found (half a name cut by a
  // seam reads as nothing).
  int min_height = 0;

  PictureRedaction redact(std::string_view, const std::string&, HandlerEngine&) override { return {}; }
  std::optional<std::string> blank(std::string_view) override { return std::nullopt; }
  PixelRedaction redact_pixels(const Pixels& p, HandlerEngine&) override {
    ++calls;
    PixelRedaction r;
    if (!available) return r;
    r.status = PictureStatus::redacted;
    r.pixels = p;
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    if (told) {
      x0 = static_cast<int>(told->x0 * p.width), y0 = static_cast<int>(told->y0 * p.height);
      x1 = static_cast<int>(told->x1 * p.width) - 1, y1 = static_cast<int>(told->y1 * p.height) - 1;
    } else {
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          const size_t i = (static_cast<size_t>(y) * p.width + x) * 3;
          if (static_cast<unsigned char>(p.rgb[i]) > 200 && static_cast<unsigned char>(p.rgb[i + 1]) < 60 &&
              static_cast<unsigned char>(p.rgb[i + 2]) < 60) {
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
          }
        }
    }
    if (x1 < x0 || y1 - y0 + 1 < min_height) return r;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        for (int c = 0; c < 3; ++c) r.pixels.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c] = 0;
    r.stats.count("PERSON");
    r.stats.boxes = 1;
    r.stats.ocr = true;
    return r;
  }
};

struct Scratch {
  fs::path dir;
  Scratch() {
    static int n = 0;
    dir = fs::temp_directory_path() / ("tw-pdf-images-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// White RGB pixels with a red patch at [x0, x1) x [y0, y1).
std::string rgb_with_red(int w, int h, int x0, int y0, int x1, int y1) {
  std::string px(static_cast<size_t>(w) * h * 3, static_cast<char>(255));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = (static_cast<size_t>(y) * w + x) * 3;
      px[i + 1] = px[i + 2] = 0;
    }
  return px;
}

std::string image_dict(int w, int h, const std::string& more = "/ColorSpace/DeviceRGB/BitsPerComponent 8") {
  return "<</Type/XObject/Subtype/Image/Width " + std::to_string(w) + "/Height " + std::to_string(h) + more + ">>";
}

// A page that paints the image `/Im1` = object `x`.
void image_page(Builder& b, int x) {
  b.page("<</XObject<</Im1 " + std::to_string(x) + " 0 R>>>>", "q 200 0 0 100 50 50 cm /Im1 Do Q\n");
}

struct Outcome {
  FileStats stats;
  Document out;
};

Outcome redact(Builder& b, Pictures* pictures) {
  Scratch s;
  b.save((s.dir / "in.pdf").string());
  ScriptedEngine e;
  FileStats st = process_pdf(s.dir / "in.pdf", s.dir / "out.pdf", e, nullptr, pictures);
  return {st, Document::open((s.dir / "out.pdf").string())};
}

// The object number of `/Im1` on page `pno` of a saved copy.
int image_on(const Document& doc, int pno, const std::string& name = "/Im1") {
  return res_entries(doc, res_holder(doc, doc.page_obj(pno)), "Resources/XObject").at(name);
}

std::string filter_of(const Document& doc, int x) { return doc.name(doc.get(doc.object(x), "Filter")); }

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

TEST(PdfImages, SharedImageReadOnceAndBoxedInItsOwnPixels) {
  Builder b;
  const int x = b.stream(image_dict(40, 20), rgb_with_red(40, 20, 5, 5, 15, 10));
  for (int i = 0; i < 10; ++i) image_page(b, x);
  ScriptedPictures pics;
  Outcome r = redact(b, &pics);
  EXPECT_EQ(pics.calls, 1);
  EXPECT_EQ(r.stats.extra["images_checked"], 1);
  EXPECT_EQ(r.stats.extra["images_redacted"], 1);
  EXPECT_EQ(r.stats.boxes.value_or(0), 1);
  EXPECT_EQ(r.stats.by_type_of("PERSON"), 1);
  EXPECT_TRUE(r.stats.ocr);
  const Raster got = xref_to_picture(r.out, image_on(r.out, 9));
  ASSERT_EQ(got.w, 40);
  ASSERT_EQ(got.h, 20);
  // Boxed pixels are black, every other pixel as it was (written losslessly).
  for (int y = 0; y < 20; ++y)
    for (int xx = 0; xx < 40; ++xx) {
      const bool boxed = xx >= 5 && xx < 15 && y >= 5 && y < 10;
      EXPECT_EQ(got.at(xx, y, 0), boxed ? 0 : 255) << xx << "," << y;
      EXPECT_EQ(got.at(xx, y, 1), boxed ? 0 : 255) << xx << "," << y;
    }
}

TEST(PdfImages, PagesWrittenAlikeStayDistinctPagesInTheCopy) {
  // Three pages showing one picture through one content stream: merging
  // duplicate objects on save must not make them one page listed thrice.
  Builder b;
  const int x = b.stream(image_dict(40, 20), rgb_with_red(40, 20, 5, 5, 15, 10));
  for (int i = 0; i < 3; ++i) image_page(b, x);
  fz_context* ctx = b.doc().ctx();
  guarded(ctx, "test", [&] {
    pdf_obj* first = pdf_lookup_page_obj(ctx, b.doc().raw(), 0);
    for (int i = 1; i < 3; ++i) {
      pdf_obj* page = pdf_lookup_page_obj(ctx, b.doc().raw(), i);
      pdf_dict_put(ctx, page, PDF_NAME(Contents), pdf_dict_get(ctx, first, PDF_NAME(Contents)));
      pdf_dict_put(ctx, page, PDF_NAME(Resources), pdf_dict_get(ctx, first, PDF_NAME(Resources)));
    }
  });
  Scratch s;
  b.doc().save((s.dir / "in.pdf").string(), false);
  ScriptedEngine e;
  ScriptedPictures pics;
  process_pdf(s.dir / "in.pdf", s.dir / "out.pdf", e, nullptr, &pics);
  EXPECT_EQ(pics.calls, 1);
  const Document out = Document::open((s.dir / "out.pdf").string());
  ASSERT_EQ(out.page_count(), 3);
  std::set<int> pages;
  for (int i = 0; i < 3; ++i) pages.insert(out.page_xref(i));
  EXPECT_EQ(pages.size(), 3u);
}

TEST(PdfImages, SmallSidesUnderSixteenAreNotRead) {
  struct Case {
    int w, h, calls;
  } cases[] = {{15, 2000, 0}, {2000, 15, 0}, {16, 16, 1}};
  for (const Case& c : cases) {
    Builder b;
    image_page(b, b.stream(image_dict(c.w, c.h, "/ColorSpace/DeviceGray/BitsPerComponent 8"),
                           std::string(static_cast<size_t>(c.w) * c.h, static_cast<char>(200))));
    ScriptedPictures pics;
    redact(b, &pics);
    EXPECT_EQ(pics.calls, c.calls) << c.w << "x" << c.h;
  }
}

TEST(PdfImages, ImagesThroughFormsPatternsAndType3FontsAreRead) {
  Builder b;
  const int im = b.stream(image_dict(20, 20), rgb_with_red(20, 20, 0, 0, 20, 20));
  const std::string res = "/Resources<</XObject<</Im1 " + std::to_string(im) + " 0 R>>>>";
  const int form = b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 1 1]" + res + ">>", "/Im1 Do");
  b.page("<</XObject<</Fm1 " + std::to_string(form) + " 0 R>>>>", "/Fm1 Do");
  const int im2 = b.stream(image_dict(20, 20), rgb_with_red(20, 20, 0, 0, 20, 20));
  const int pat = b.stream("<</Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 1 1]/XStep 1/YStep 1"
                           "/Resources<</XObject<</Im2 " + std::to_string(im2) + " 0 R>>>>>>",
                           "/Im2 Do");
  b.page("<</Pattern<</P1 " + std::to_string(pat) + " 0 R>>>>", "/Pattern cs /P1 scn 0 0 100 100 re f");
  // Listed only, never drawn: it still holds its pixels in the file.
  const int im3 = b.stream(image_dict(20, 20), rgb_with_red(20, 20, 0, 0, 20, 20));
  b.page("<</XObject<</Unused " + std::to_string(im3) + " 0 R>>>>", "");
  // Reached by no page's drawing or resources (a stray entry): read as well.
  const int im4 = b.stream(image_dict(20, 20), rgb_with_red(20, 20, 0, 0, 20, 20));
  b.doc().put(b.doc().page_obj(0), "Stray", pdf_new_indirect(b.doc().ctx(), b.doc().raw(), im4, 0));
  ScriptedPictures pics;
  Outcome r = redact(b, &pics);
  EXPECT_EQ(pics.calls, 4);
  EXPECT_EQ(r.stats.extra["images_redacted"], 4);
}

TEST(PdfImages, SoftMaskedSignatureBoxedOpaqueMaskKeepsItsStoredSize) {
  Builder b;
  // Red ink, clear everywhere but the ink; the mask is stored at half size.
  std::string mask(20 * 10, '\0');
  for (int y = 2; y < 4; ++y)
    for (int x = 2; x < 8; ++x) mask[static_cast<size_t>(y) * 20 + x] = static_cast<char>(255);
  const int m = b.stream(image_dict(20, 10, "/ColorSpace/DeviceGray/BitsPerComponent 8"), mask);
  std::string red(40 * 20 * 3, '\0');
  for (size_t i = 0; i < red.size(); i += 3) red[i] = static_cast<char>(255);
  const int x = b.stream(image_dict(40, 20, "/ColorSpace/DeviceRGB/BitsPerComponent 8/SMask " + std::to_string(m) + " 0 R"), red);
  image_page(b, x);
  ScriptedPictures pics;
  Outcome r = redact(b, &pics);
  ASSERT_EQ(pics.calls, 1);
  const int out = image_on(r.out, 0);
  const Raster colour = xref_to_picture(r.out, out);
  const int mx = r.out.xref_of(r.out.get(r.out.object(out), "SMask"));
  ASSERT_GT(mx, 0);
  const Raster alpha = xref_to_picture(r.out, mx);
  EXPECT_EQ(alpha.w, 20);
  EXPECT_EQ(alpha.h, 10);
  // The ink (40x20 pixels 4..15, 4..7) is black and opaque.
  EXPECT_EQ(colour.at(6, 5, 0), 0);
  EXPECT_EQ(alpha.at(3, 2, 0), 255);
  // Clear parts stay clear.
  EXPECT_EQ(alpha.at(15, 8, 0), 0);
}

// The sampling factors of every component of a JPEG's frame header.
std::string sampling(const std::string& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size();) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    const size_t len = (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      std::string out;
      const int n = static_cast<unsigned char>(jpeg[i + 9]);
      for (int c = 0; c < n; ++c) out += std::to_string(static_cast<unsigned char>(jpeg[i + 11 + c * 3]) >> 4) + "x" +
                                         std::to_string(static_cast<unsigned char>(jpeg[i + 11 + c * 3]) & 15) + " ";
      return out;
    }
    i += 2 + len;
  }
  return "none";
}

// An image object's stored bytes, its filters not applied.
std::string raw_stream(const Document& doc, int x) {
  fz_context* ctx = doc.ctx();
  fz_buffer* buf = nullptr;
  guarded(ctx, "raw", [&] { buf = pdf_load_raw_stream_number(ctx, doc.raw(), x); });
  unsigned char* data = nullptr;
  const size_t len = fz_buffer_storage(ctx, buf, &data);
  std::string raw(reinterpret_cast<char*>(data), len);
  fz_drop_buffer(ctx, buf);
  return raw;
}

TEST(PdfImages, KindsWrittenBackAlike) {
  // A JPEG image boxed stays JPEG (full-resolution chroma); a 1-bit image
  // without boxes keeps its bytes; a stencil mask with boxes stays a mask
  // whose box is painted.
  Builder b;
  const Raster src{40, 40, 3, 255};
  Raster red = src;
  red.px = rgb_with_red(40, 40, 8, 8, 24, 16);
  const int jpg = b.stream(image_dict(40, 40, "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode"),
                           encode_jpeg(red, 95));
  const std::string bits(5 * 32, static_cast<char>(0xF0));
  const int one = b.stream(image_dict(40, 32, "/ColorSpace/DeviceGray/BitsPerComponent 1"), bits);
  b.page("<</XObject<</Im1 " + std::to_string(jpg) + " 0 R/Im2 " + std::to_string(one) + " 0 R>>>>",
         "q 100 0 0 100 0 0 cm /Im1 Do Q q 100 0 0 100 0 200 cm /Im2 Do Q");
  ScriptedPictures pics;
  Outcome r = redact(b, &pics);
  const int out_jpg = image_on(r.out, 0, "/Im1");
  EXPECT_EQ(filter_of(r.out, out_jpg), "DCTDecode");
  EXPECT_EQ(sampling(raw_stream(r.out, out_jpg)), "1x1 1x1 1x1 ");
  EXPECT_LT(xref_to_picture(r.out, out_jpg).at(15, 12, 0), 40);
  const int out_one = image_on(r.out, 0, "/Im2");
  EXPECT_EQ(r.out.stream(out_one), bits);
  EXPECT_EQ(r.out.number(r.out.get(r.out.object(out_one), "BitsPerComponent")), 1);
  EXPECT_EQ(pics.calls, 2);

  Builder m;
  m.page("<</XObject<</Im1 " + std::to_string(m.stream(image_dict(32, 32, "/ImageMask true/BitsPerComponent 1"),
                                                       std::string(4 * 32, '\xff'))) +
             " 0 R>>>>",
         "q 100 0 0 100 0 0 cm /Im1 Do Q");
  ScriptedPictures told;
  told.told = ScriptedPictures::Place{0.25, 0.25, 0.5, 0.5};
  Outcome rm = redact(m, &told);
  const int out_mask = image_on(rm.out, 0);
  EXPECT_TRUE(rm.out.get(rm.out.object(out_mask), "ImageMask"));
  const Raster painted = xref_to_picture(rm.out, out_mask);
  EXPECT_EQ(painted.at(10, 10, 0), 0);    // boxed: painted
  EXPECT_EQ(painted.at(2, 2, 0), 255);    // untouched: not painted
  EXPECT_EQ(painted.at(20, 20, 0), 255);
}

TEST(PdfImages, UndecodableAndHugeImagesCoveredBlackAtTheirStoredSize) {
  struct Case {
    std::string dict, bytes;
    long long w, h;
  } cases[] = {
      {image_dict(64, 48, "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode"), "not a jpeg at all", 64, 48},
      {image_dict(100000, 100000, "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode"), "x", 100000, 100000},
      {},  // a JPEG cut in half, below
  };
  Raster grey(64, 48, 3, 128);
  const std::string whole = encode_jpeg(grey, 90);
  cases[2] = {image_dict(64, 48, "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode"),
              whole.substr(0, whole.size() / 2), 64, 48};
  for (const Case& c : cases) {
    Builder b;
    image_page(b, b.stream(c.dict, c.bytes));
    ScriptedPictures pics;
    Outcome r = redact(b, &pics);
    EXPECT_EQ(pics.calls, 0);
    const int x = image_on(r.out, 0);
    EXPECT_EQ(int_key(r.out, x, "Width"), c.w);
    EXPECT_EQ(int_key(r.out, x, "Height"), c.h);
    ASSERT_TRUE(r.stats.message);
    EXPECT_TRUE(has(*r.stats.message, "cannot decode")) << *r.stats.message;
    EXPECT_TRUE(has(*r.stats.message, "; covered")) << *r.stats.message;
    if (c.w * c.h <= MAX_IMAGE_PIXELS) {
      const Raster got = xref_to_picture(r.out, x);
      EXPECT_EQ(got.px, std::string(got.px.size(), '\0'));
    }
  }
}

TEST(PdfImages, WithoutRecogniserOneWarningAndEverythingCovered) {
  for (bool seam : {false, true}) {
    Builder b;
    const int a = b.stream(image_dict(20, 20), rgb_with_red(20, 20, 0, 0, 0, 0));
    const int c = b.stream(image_dict(30, 30, "/ColorSpace/DeviceGray/BitsPerComponent 8"),
                           std::string(900, static_cast<char>(255)));
    b.page("<</XObject<</Im1 " + std::to_string(a) + " 0 R/Im2 " + std::to_string(c) + " 0 R>>>>", "");
    ScriptedPictures pics;
    pics.available = false;
    Outcome r = redact(b, seam ? &pics : nullptr);
    for (const char* name : {"/Im1", "/Im2"}) {
      const Raster got = xref_to_picture(r.out, image_on(r.out, 0, name));
      EXPECT_EQ(got.px, std::string(got.px.size(), '\0')) << name;
    }
    int n = 0;
    for (const auto& w : r.stats.extra["warnings"])
      n += w.get<std::string>() == "text recognition unavailable: images were covered completely";
    EXPECT_EQ(n, 1);
    EXPECT_EQ(r.stats.extra["images_redacted"], 2);
    EXPECT_FALSE(r.stats.ocr);
  }
}

TEST(PdfImages, NothingFoundLeavesTheImageBytesAlone) {
  Builder b;
  const std::string px = rgb_with_red(30, 30, 0, 0, 0, 0);
  image_page(b, b.stream(image_dict(30, 30), px));
  ScriptedPictures pics;
  Outcome r = redact(b, &pics);
  EXPECT_EQ(pics.calls, 1);
  EXPECT_EQ(r.out.stream(image_on(r.out, 0)), px);
  EXPECT_EQ(r.stats.extra["images_redacted"], 0);
  EXPECT_FALSE(r.stats.boxes);
}

// A photo placed as its JPEG file keeps what the camera and the editor
// wrote beside the picture unless it is taken out: the copy keeps the
// picture's bytes and loses the comment and the XMP packet.
TEST(PdfImages, AJpegKeptAsItWasLosesItsFilesHiddenDetails) {
  Builder b;
  const std::string jpeg = encode_jpeg(Raster{30, 30, 3, 255}, 90);
  auto segment = [](char marker, const std::string& body) {
    const size_t len = body.size() + 2;
    return std::string{'\xFF', marker, static_cast<char>(len >> 8), static_cast<char>(len & 0xFF)} + body;
  };
  const std::string planted = jpeg.substr(0, 2) + segment('\xFE', "photo of Ada Quill") +
                              segment('\xE1', std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                                                   "<x:xmpmeta><dc:creator>Ada Quill</dc:creator></x:xmpmeta>") +
                              jpeg.substr(2);
  image_page(b, b.stream(image_dict(30, 30, "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode"), planted));
  ScriptedPictures pics;
  Outcome r = redact(b, &pics);
  EXPECT_EQ(raw_stream(r.out, image_on(r.out, 0)), jpeg);
  EXPECT_EQ(filter_of(r.out, image_on(r.out, 0)), "DCTDecode");
  EXPECT_TRUE(has(r.stats.message.value_or(""), "hidden picture details")) << r.stats.message.value_or("");
}

TEST(PdfImages, HiddenLayerPictureReadAndTheLayerStaysHidden) {
  Builder b;
  const int layer = b.hidden_layer("Signatures");
  const int im = b.stream(image_dict(40, 20), rgb_with_red(40, 20, 5, 5, 15, 10));
  b.page("<</XObject<</Im1 " + std::to_string(im) + " 0 R>>/Properties<</L1 " + std::to_string(layer) + " 0 R>>>>",
         "/OC /L1 BDC q 200 0 0 100 50 50 cm /Im1 Do Q EMC");
  ScriptedPictures pics;
  Outcome r = redact(b, &pics);
  EXPECT_EQ(pics.calls, 1);
  EXPECT_EQ(r.stats.extra["images_redacted"], 1);
  int hidden = 0;
  guarded(r.out.ctx(), "test", [&] {
    hidden = pdf_array_len(r.out.ctx(), pdf_dict_getp(r.out.ctx(), pdf_trailer(r.out.ctx(), r.out.raw()),
                                                      "Root/OCProperties/D/OFF"));
  });
  EXPECT_EQ(hidden, 1);
}

TEST(PdfImages, InlineImageFinder) {
  struct Case {
    const char* bytes;
    bool found;
  } cases[] = {{"q BI /W 2 /H 2 ID xxxx EI Q", true}, {"BI\n/W 2", true}, {"(x)BI /W", true},
               {"/OBI 1 0 R", false},                  {"BIG /W", false},  {"ABI /W", false}};
  for (const Case& c : cases) EXPECT_EQ(maybe_inline_image(c.bytes), c.found) << c.bytes;
}

const std::string HELV = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>";

std::string hex_of(const std::string& bytes) {
  static constexpr char D[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += std::string{D[b >> 4], D[b & 15]};
  return out + ">";
}

// The inline image's place on a 612 x 792 page: 100..300 x 600..700.
std::string inline_page(const std::string& bi) {
  return "q 200 0 0 100 100 600 cm\n" + bi + "\nQ\nBT /F1 12 Tf 110 650 Td (Hello over the picture) Tj ET\n";
}

TEST(PdfInlineImages, BoxedInPlaceTextOverThemAndOtherBytesKept) {
  struct Case {
    const char* name;
    std::string bi;
    int calls;
    bool changed;
    const char* warning;
  } cases[] = {
      {"red patch", "BI /W 40 /H 20 /CS /RGB /BPC 8 /F /AHx ID\n" + hex_of(rgb_with_red(40, 20, 0, 0, 20, 10)) + "\nEI",
       1, true, ""},
      {"nothing found", "BI /W 40 /H 20 /CS /RGB /BPC 8 /F /AHx ID\n" + hex_of(rgb_with_red(40, 20, 0, 0, 0, 0)) + "\nEI",
       1, false, ""},
      {"15 pixels high", "BI /W 40 /H 15 /CS /G /BPC 8 /F /AHx ID\n" + hex_of(std::string(600, '\x10')) + "\nEI", 0,
       false, ""},
      {"damaged", "BI /W 40 /H 20 /CS /RGB /BPC 8 /F /DCT ID\nnot a jpeg\nEI", 0, true,
       "an inline image cannot be decoded"},
  };
  for (const Case& c : cases) {
    Builder b;
    const int helv = b.object(HELV);
    SCOPED_TRACE(c.name);
    const std::string content = inline_page(c.bi);
    b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>", content);
    ScriptedPictures pics;
    Outcome r = redact(b, &pics);
    EXPECT_EQ(pics.calls, c.calls) << c.name;
    const std::string out = r.out.page_content(0);
    EXPECT_EQ(out != content, c.changed) << c.name;
    // Only the image's own bytes changed; the text over it stays.
    EXPECT_EQ(out.substr(0, out.find("BI")), content.substr(0, content.find("BI"))) << c.name;
    EXPECT_EQ(out.substr(out.find("EI")), content.substr(content.find("EI"))) << c.name;
    EXPECT_TRUE(has(testing::mupdf_text(r.out, 0), "Hello over the picture")) << c.name;
    EXPECT_EQ(has(r.stats.extra["warnings"].dump(), c.warning), true) << c.name << r.stats.extra["warnings"].dump();
    EXPECT_FALSE(has(r.stats.extra["warnings"].dump(), "pictures not checked")) << c.name;
    if (c.calls && c.changed) {
      const Raster shown = render_page(r.out, 0);
      const double k = shown.w / 612.0;
      // Red in the top-left quarter of the picture: 100..200 x 650..700.
      EXPECT_LT(shown.at(static_cast<int>(105 * k), static_cast<int>((792 - 695) * k), 0), 30) << c.name;
      EXPECT_EQ(shown.at(static_cast<int>(290 * k), static_cast<int>((792 - 610) * k), 0), 255) << c.name;
    }
  }
}

TEST(PdfInlineImages, StampWithAnInlineSignatureBecomesOnePictureWithOpaqueBoxes) {
  // The stamp's box is 80 x 40; its signature fills the lower 30 units, the
  // top 10 are transparent. The recogniser boxes the red ink, or (told) a
  // place in the transparent top.
  struct Case {
    const char* name;
    bool available;
    std::optional<ScriptedPictures::Place> told;
  } cases[] = {
      {"red ink boxed", true, std::nullopt},
      {"box over the transparent part", true, ScriptedPictures::Place{0.5, 0.0, 0.9, 0.2}},
      {"without recogniser", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    const std::string sig = "q 80 0 0 30 0 0 cm BI /W 40 /H 20 /CS /RGB /BPC 8 /F /AHx ID\n" +
                            hex_of(rgb_with_red(40, 20, 10, 5, 30, 15)) + "\nEI Q";
    const int ap = b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 80 40]>>", sig);
    b.page("<<>>", "");
    const int annot =
        b.object("<</Type/Annot/Subtype/Stamp/Rect[100 100 180 140]/AP<</N " + std::to_string(ap) + " 0 R>>>>");
    fz_context* ctx = b.doc().ctx();
    guarded(ctx, "test", [&] {
      pdf_obj* arr = pdf_dict_put_array(ctx, pdf_lookup_page_obj(ctx, b.doc().raw(), 0), PDF_NAME(Annots), 1);
      pdf_array_push_drop(ctx, arr, pdf_new_indirect(ctx, b.doc().raw(), annot, 0));
    });
    ScriptedPictures pics;
    pics.available = c.available;
    pics.told = c.told;
    Outcome r = redact(b, &pics);
    EXPECT_EQ(pics.calls, 1);
    EXPECT_EQ(r.stats.extra["images_redacted"], 1);
    EXPECT_EQ(r.out.page_count(), 1);
    const int form = r.out.xref_of(r.out.get(r.out.object(r.out.xref_of(r.out.item(
                                       r.out.resolve(r.out.get(r.out.page_obj(0), "Annots")), 0))),
                                   "AP/N"));
    EXPECT_EQ(r.out.stream(form), "q 80 0 0 40 0 0 cm /TWIm Do Q\n");
    const ResMap xobjs = res_entries(r.out, r.out.object(form), "Resources/XObject");
    ASSERT_EQ(xobjs.size(), 1u);
    const int im = xobjs.at("/TWIm");
    const Raster got = xref_to_picture(r.out, im);
    const Raster alpha = xref_to_picture(r.out, r.out.xref_of(r.out.get(r.out.object(im), "SMask")));
    ASSERT_EQ(got.w, 240);
    ASSERT_EQ(got.h, 120);
    ASSERT_EQ(alpha.w, 240);
    // Pixel (x, y) of the picture: 3 pixels a unit, rows from the top.
    auto dark = [&](int x, int y) { return got.at(x, y, 0) < 60 && got.at(x, y, 1) < 60; };
    auto opaque = [&](int x, int y) { return alpha.at(x, y, 0) == 255; };
    if (!c.available) {
      EXPECT_TRUE(dark(5, 5) && opaque(5, 5) && dark(200, 100) && opaque(200, 100));
      continue;
    }
    // The signature's red ink (pixels 60..180 x 52..97), or the told box
    // in the transparent top (120..216 x 0..24): black and opaque.
    EXPECT_EQ(dark(120, 90), !c.told.has_value());
    EXPECT_EQ(dark(150, 10), c.told.has_value());
    EXPECT_EQ(opaque(150, 10), c.told.has_value());
    // Outside every box: the transparent top stays transparent, white
    // signature paper stays white.
    EXPECT_FALSE(opaque(10, 15));
    EXPECT_FALSE(dark(10, 100));
    EXPECT_TRUE(opaque(10, 100));
  }
}

TEST(PdfInlineImages, HugeInlineImageFailsTheFileClearly) {
  // MuPDF cannot run a page that holds it, so its text cannot be read.
  Builder b;
  b.page("<<>>", inline_page("BI /W 100000 /H 100000 /CS /G /BPC 8 /F /Fl ID\nxx\nEI"));
  ScriptedPictures pics;
  try {
    redact(b, &pics);
    ADD_FAILURE() << "no error";
  } catch (const PdfError& e) {
    EXPECT_EQ(e.tw_reason, "the page's text cannot be read");
  }
}

TEST(PdfInlineImages, StampAppearancePictureBoxedAndUnparsableStreamsReported) {
  Builder b;
  const std::string sig = "q 80 0 0 40 0 0 cm BI /W 40 /H 20 /CS /RGB /BPC 8 /F /AHx ID\n" +
                          hex_of(rgb_with_red(40, 20, 10, 5, 30, 15)) + "\nEI Q";
  const int ap = b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 80 40]>>", sig);
  b.page("<<>>", "");
  const int annot = b.object("<</Type/Annot/Subtype/Stamp/Rect[100 100 180 140]/AP<</N " + std::to_string(ap) + " 0 R>>>>");
  b.doc().put(b.doc().page_obj(0), "Annots", nullptr);
  fz_context* ctx = b.doc().ctx();
  guarded(ctx, "test", [&] {
    pdf_obj* arr = pdf_dict_put_array(ctx, pdf_lookup_page_obj(ctx, b.doc().raw(), 0), PDF_NAME(Annots), 1);
    pdf_array_push_drop(ctx, arr, pdf_new_indirect(ctx, b.doc().raw(), annot, 0));
  });
  // A second page whose stream cannot be parsed but may hold an image.
  b.page("<<>>", "q BI /W 40 /H 40 /CS /G /BPC 8 ID\n(");
  ScriptedPictures pics;
  Outcome r = redact(b, &pics);
  EXPECT_EQ(pics.calls, 1);
  EXPECT_EQ(r.stats.extra["images_redacted"], 1);
  EXPECT_TRUE(has(r.stats.extra["warnings"].dump(), "pictures not checked"));
}

TEST(PdfScanPages, UnreadablePagesReadAsScansAndFlattenedWhenCovered) {
  struct Case {
    const char* name;
    int shapes;       // small filled shapes (glyphs drawn as outlines)
    int garbage;      // control characters in the text layer
    bool red;         // the page shows red ink the recogniser boxes
    bool read, flat;  // read as a scan; flattened
  } cases[] = {
      {"40 outlines", 40, 0, true, true, true},   {"39 outlines", 39, 0, true, false, false},
      {"garbage layer", 0, 20, true, true, true}, {"19 garbage characters", 0, 19, true, false, false},
      {"nothing found", 40, 0, false, true, false},
  };
  for (const Case& c : cases) {
    Builder b;
    const int helv = b.object(HELV);
    std::string content = "BT /F1 12 Tf 72 760 Td (";
    for (int i = 0; i < c.garbage; ++i) content += "\\001";
    content += c.garbage ? ") Tj ET\n" : "Ada) Tj ET\n";
    for (int i = 0; i < c.shapes; ++i)
      content += std::to_string(72 + (i % 15) * 12) + " " + std::to_string(700 - (i / 15) * 14) + " 8 10 re f\n";
    if (c.red) content += "1 0 0 rg 300 300 100 40 re f\n";
    b.page("<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>", content, 90);
    ScriptedPictures pics;
    Outcome r = redact(b, &pics);
    EXPECT_EQ(pics.calls, c.read ? 1 : 0) << c.name;
    EXPECT_EQ(r.out.rotation(0), 90) << c.name;
    const std::string text = testing::mupdf_text(r.out, 0);
    const std::string warnings = r.stats.extra["warnings"].dump();
    EXPECT_EQ(has(warnings, "flattened to an image"), c.flat) << c.name << warnings;
    EXPECT_EQ(has(warnings, "read by text recognition"), c.read) << c.name << warnings;
    if (c.flat) {
      EXPECT_EQ(text.find_first_not_of(" \n"), std::string::npos) << c.name << ": " << text;
      // The red ink is black in the page's own picture, where it was drawn.
      const Raster shown = render_page(r.out, 0);
      const double k = shown.w / 612.0;
      EXPECT_EQ(shown.at(static_cast<int>(350 * k), static_cast<int>((792 - 320) * k), 0), 0) << c.name;
      EXPECT_EQ(shown.at(static_cast<int>(500 * k), static_cast<int>((792 - 100) * k), 0), 255) << c.name;
    } else if (!c.garbage) {
      EXPECT_TRUE(has(text, "Ada")) << c.name;
    }
  }
}

TEST(PdfScanPages, ThumbnailsDropped) {
  Builder b;
  const int thumb = b.stream(image_dict(20, 20), rgb_with_red(20, 20, 0, 0, 20, 20));
  b.page("<<>>", "");
  b.page("<<>>", "");
  b.doc().put(b.doc().page_obj(0), "Thumb", pdf_new_indirect(b.doc().ctx(), b.doc().raw(), thumb, 0));
  ScriptedPictures pics;
  Outcome r = redact(b, &pics);
  EXPECT_EQ(r.stats.extra["thumbnails_removed"], 1);
  EXPECT_FALSE(r.out.get(r.out.page_obj(0), "Thumb"));
  EXPECT_EQ(pics.calls, 0);
}

// A 400 x 500 scan, white with a red name across the seam of its second and
// third 100-row strips, stored as JPEG strips of `rows` rows on page 1 (the
// third strip bottom row first, placed flipped), `gap` page units apart.
struct Strips {
  std::vector<int> xrefs;
  std::vector<bool> flipped;
};
Strips scan_strips(Builder& b, int rows, double gap, bool one_image = false) {
  const std::string scan = rgb_with_red(400, 500, 150, 170, 250, 230);
  Strips s;
  std::string res = "<</XObject<<", content;
  double top = 750;
  for (int i = 0; i * rows < 500; ++i) {
    const bool flip = !one_image && i * rows >= 200 && i * rows < 300;
    Raster strip(400, rows, 3);
    for (int y = 0; y < rows; ++y) {
      const int from = i * rows + (flip ? rows - 1 - y : y);
      strip.px.replace(static_cast<size_t>(y) * 1200, 1200, scan, static_cast<size_t>(from) * 1200, 1200);
    }
    if (!one_image || s.xrefs.empty())
      s.xrefs.push_back(b.stream(image_dict(400, rows, "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode"),
                                 encode_jpeg(strip, 95)));
    s.flipped.push_back(flip);
    const std::string name = "/S" + std::to_string(i);
    res += name + " " + std::to_string(s.xrefs.back()) + " 0 R";
    content += "q 400 0 0 " + std::string(flip ? "-" : "") + std::to_string(rows) + " 100 " +
               num(flip ? top : top - rows) + " cm " + name + " Do Q\n";
    top -= rows + gap;
    if (one_image) break;
  }
  if (one_image) content += "q 400 0 0 " + std::to_string(rows) + " 100 " + num(top - rows) + " cm /S0 Do Q\n";
  b.page(res + ">>>>", content);
  return s;
}

// Whether the pixels of rows [y0, y1) x columns [x0, x1) are all dark (or
// all light).
bool all_dark(const Raster& r, int x0, int y0, int x1, int y1, bool dark = true) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if ((r.at(x, y, 0) < 80) != dark) return false;
  return true;
}

TEST(PdfImageGroups, ScanCutIntoStripsReadOnceAndANameAcrossASeamCoveredInBoth) {
  // Strips of 100 rows, and thin ones under the 16-pixel side that would
  // not be read on their own.
  for (int rows : {100, 10}) {
    Builder b;
    const Strips s = scan_strips(b, rows, 0);
    ScriptedPictures pics;
    pics.min_height = 50;
    Outcome r = redact(b, &pics);
    EXPECT_EQ(pics.calls, 1) << rows;
    EXPECT_EQ(r.stats.extra["images_checked"], 1) << rows;
    const int touched = rows == 100 ? 2 : 6;
    EXPECT_EQ(r.stats.extra["joined_images"], touched) << rows;
    EXPECT_EQ(r.stats.extra["images_redacted"], touched) << rows;
    for (size_t i = 0; i < s.xrefs.size(); ++i) {
      const Raster got = xref_to_picture(r.out, image_on(r.out, 0, "/S" + std::to_string(i)));
      const int first = static_cast<int>(i) * rows;
      // The scan's rows 170..229 are the name: covered in every strip that
      // holds part of it, in its stored row order; rows clear of the name
      // and its margin stay as they were.
      for (int y = 0; y < rows; ++y) {
        const int scan_row = first + (s.flipped[i] ? rows - 1 - y : y);
        if (scan_row >= 170 && scan_row < 230) {
          EXPECT_TRUE(all_dark(got, 160, y, 240, y + 1)) << rows << " strip " << i << " row " << y;
        } else if (scan_row < 167 || scan_row >= 233) {
          EXPECT_TRUE(all_dark(got, 160, y, 240, y + 1, false)) << rows << " strip " << i << " row " << y;
        }
      }
      EXPECT_TRUE(all_dark(got, 0, 0, 100, rows, false)) << rows << " strip " << i;
    }
  }
}

TEST(PdfImageGroups, WhatMakesAGroup) {
  struct Case {
    const char* name;
    double gap;
    bool one_image;
    int calls, joined;
  } cases[] = {
      {"touching", 0, false, 1, 2},
      {"1.5 apart", 1.5, false, 1, 2},
      {"2 apart", 2, false, 5, 0},
      {"one image placed twice", 0, true, 1, 0},
  };
  for (const Case& c : cases) {
    Builder b;
    scan_strips(b, 100, c.gap, c.one_image);
    ScriptedPictures pics;
    Outcome r = redact(b, &pics);
    EXPECT_EQ(pics.calls, c.calls) << c.name;
    EXPECT_EQ(r.stats.extra["joined_images"], c.joined) << c.name;
  }
}

TEST(PdfImageGroups, BestAffineChoosesTheMappingThatShowsThePicture) {
  // A picture whose rows differ top to bottom; the render holds it at twice
  // its size, as stored, flipped, or with a blot over part of it.
  Raster picture(40, 30, 1);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) picture.px[static_cast<size_t>(y) * 40 + x] = static_cast<char>(y < 10 ? 0 : 8 * y);
  auto render_of = [&](bool flip, bool blot) {
    Raster r(80, 60, 1);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        const int sy = flip ? 29 - y / 2 : y / 2;
        const bool hidden = blot && x >= 20 && x < 40 && y >= 20 && y < 40;
        r.px[static_cast<size_t>(y) * 80 + x] = hidden ? static_cast<char>(255) : picture.px[static_cast<size_t>(sy) * 40 + x / 2];
      }
    return r;
  };
  const Affine placed{2, 0, 0, 2, 0, 0}, flipped{2, 0, 0, -2, 0, 60};
  struct Case {
    const char* name;
    bool flip, blot;
    bool chose_flipped, whole;
  } cases[] = {
      {"as placed", false, false, false, true},
      {"stored bottom row first", true, false, true, true},
      {"partly hidden", false, true, false, false},
  };
  for (const Case& c : cases) {
    const AffineChoice got = best_affine(picture, render_of(c.flip, c.blot), placed, flipped);
    EXPECT_EQ(got.m.d < 0, c.chose_flipped) << c.name;
    EXPECT_EQ(got.whole, c.whole) << c.name;
  }
  // A picture that reads the same both ways goes to the mapping as placed.
  const Raster plain(40, 30, 1, 128);
  EXPECT_GT(best_affine(plain, Raster(80, 60, 1, 128), placed, flipped).m.d, 0);
}

// Big-endian 32-bit number.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 255), static_cast<char>(v >> 8 & 255),
          static_cast<char>(v & 255)};
}

// A JBIG2 stream (PDF embedded form) whose page declares `w` x `h` pixels
// and then ends: a decoder that believes the page allocates it whole.
std::string jbig2_page(uint32_t w, uint32_t h) {
  const std::string info = be32(w) + be32(h) + be32(300) + be32(300) + std::string(3, '\0');
  return be32(0) + '\x30' + '\0' + '\x01' + be32(static_cast<uint32_t>(info.size())) + info +  // page information
         be32(1) + '\x31' + '\0' + '\x01' + be32(0);                                            // end of page
}

// Zlib data that inflates to `mb` megabytes of zeros.
std::string zero_bomb(int mb) {
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  const std::string zeros(size_t{1} << 20, '\0');
  std::string out;
  char chunk[1 << 16];
  for (int i = 0; i < mb; ++i) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    const int flush = i + 1 == mb ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      deflate(&z, flush);
      out.append(chunk, sizeof chunk - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// `n` strips of 1000 x `rows` RGB pixels cut from one white scan with a red
// name across strips [n/2, n/2 + 10), stacked without gaps over `height`
// page units of a `page` x `page` page.
void stacked_strips(Builder& b, int n, int rows, double page, double height) {
  std::string res = "<</XObject<<", content;
  const double step = height / n;
  for (int i = 0; i < n; ++i) {
    const bool name = i >= n / 2 && i < n / 2 + 10;
    const int s = b.stream(image_dict(1000, rows, "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/FlateDecode"),
                           deflate_bytes(rgb_with_red(1000, rows, 300, 0, name ? 700 : 300, rows)));
    res += "/S" + std::to_string(i) + " " + std::to_string(s) + " 0 R";
    content += "q " + num(page * 0.8) + " 0 0 " + num(step) + " " + num(page * 0.1) + " " +
               num(page * 0.9 - (i + 1) * step) + " cm /S" + std::to_string(i) + " Do Q\n";
  }
  b.page(res + ">>>>", content, 0, static_cast<float>(page), static_cast<float>(page));
}

TEST(PdfImages, HostileImagesAndPagesWarnClearlyAndStayBounded) {
  // Memory is measured by hand on the same inputs (peak resident size); here
  // each must give its warning, keep the image's stored size and write a copy.
  Raster grey(64, 48, 1, 128);
  std::string garbled = encode_jpeg(grey, 90);
  // The frame header claims 30000 x 30000 pixels.
  const size_t sof = garbled.find("\xFF\xC0");
  garbled.replace(sof + 5, 4, std::string("\x75\x30\x75\x30", 4));
  struct Case {
    const char* name;
    std::string dict, bytes;
    long long w, h;
    const char* warning;  // nullptr: read normally
  } cases[] = {
      {"100,000 x 100,000 pixels declared", image_dict(100000, 100000, "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode"),
       deflate_bytes("x"), 100000, 100000, "cannot decode (picture too large"},
      {"JBIG2 page of 100,000 x 100,000", image_dict(1000, 1000, "/ColorSpace/DeviceGray/BitsPerComponent 1/Filter/JBIG2Decode"),
       jbig2_page(100000, 100000), 1000, 1000, "cannot decode"},
      {"Flate data inflating to 256 MB", image_dict(1000, 1000, "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode"),
       zero_bomb(256), 1000, 1000, nullptr},
      {"JPEG whose header claims 30,000 x 30,000", image_dict(64, 48, "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/DCTDecode"),
       garbled, 64, 48, "cannot decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    image_page(b, b.stream(c.dict, c.bytes));
    ScriptedPictures pics;
    Outcome r = redact(b, &pics);
    const int x = image_on(r.out, 0);
    EXPECT_EQ(int_key(r.out, x, "Width"), c.w);
    EXPECT_EQ(int_key(r.out, x, "Height"), c.h);
    const std::string warnings = r.stats.extra["warnings"].dump();
    if (c.warning) {
      EXPECT_EQ(pics.calls, 0);
      EXPECT_TRUE(has(warnings, c.warning)) << warnings;
      EXPECT_TRUE(has(warnings, "; covered")) << warnings;
    } else {
      EXPECT_EQ(pics.calls, 1);
      EXPECT_EQ(xref_to_picture(r.out, x).px, std::string(1000 * 1000, '\0'));
    }
  }
}

TEST(PdfImageGroups, HugePagesAndManyStripsReadOnceWithinTheRenderBudget) {
  struct Case {
    const char* name;
    int strips, rows;
    double page, height;
  } cases[] = {
      // 200 inches square: the joined render is made coarser to fit.
      {"200-inch page", 24, 50, 14400, 12000},
      {"500 strips of 4 rows", 500, 4, 612, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    stacked_strips(b, c.strips, c.rows, c.page, c.height);
    ScriptedPictures pics;
    Outcome r = redact(b, &pics);
    EXPECT_EQ(pics.calls, 1);
    // The ten strips of the name, and a neighbour on each side may take the
    // box's margin.
    const int joined = r.stats.extra["joined_images"];
    EXPECT_GE(joined, 10);
    EXPECT_LE(joined, 12);
    EXPECT_FALSE(r.stats.error);
    for (int i = c.strips / 2 - 1; i <= c.strips / 2 + 10; ++i) {
      const Raster got = xref_to_picture(r.out, image_on(r.out, 0, "/S" + std::to_string(i)));
      const bool name = i >= c.strips / 2 && i < c.strips / 2 + 10;
      EXPECT_EQ(all_dark(got, 310, 0, 690, c.rows), name) << i;
      EXPECT_TRUE(all_dark(got, 0, 0, 250, c.rows, false)) << i;
    }
  }
}

}  // namespace
}  // namespace tw::pdf
