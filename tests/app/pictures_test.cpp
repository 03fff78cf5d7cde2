// The program's picture seam turning thumbnails white: same size, same
// format, every sample white; a plain picture is left alone, and pictures
// that cannot be read (damaged, or declaring a huge size) or written (HEIF)
// fail. Handlers installed with a reader of their own read every picture
// with it.
#include "app/pictures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "app/format_handlers.h"
#include "core/errors.h"
#include "ocr/codecs.h"
#include "ocr/dib.h"
#include "ocr/tiff_pages.h"
#include "run/registry.h"
#include "tests/ocr/placed_reader.h"
#include "tests/ocr/scripted.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

std::string as_string(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }
std::span<const uint8_t> as_span(const std::string& b) { return {reinterpret_cast<const uint8_t*>(b.data()), b.size()}; }

ocr::Picture page(ocr::Mode mode) {
  ocr::Picture p(mode, 40, 30);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(i * 37 % 251);
  if (mode == ocr::Mode::palette)
    for (int i = 0; i < 251; ++i) p.palette.push_back({uint8_t(i), uint8_t(255 - i), 9, 255});
  return p;
}

// A one-page TIFF with an artist tag: deflated, or a fax page of one bit.
std::string tiff_of(const ocr::Picture& picture, bool fax = false) {
  ocr::TiffPage p;
  p.picture = picture;
  p.compression = fax ? 4 : 8;
  p.bilevel = fax;
  p.min_is_white = fax;
  if (fax)
    for (uint8_t& v : p.picture.pixels) v = v < 128 ? 0 : 255;
  p.text = {{315, "Ada Quill"}};
  ocr::TiffWriter writer;
  writer.add(p);
  return writer.finish();
}

TEST(ProgramPictures, ThumbnailsTurnWhiteInTheirOwnFormat) {
  ocr::Bitmap bitmap;
  bitmap.picture = page(ocr::Mode::rgb);
  struct Case {
    const char* format;
    std::string bytes;
  } cases[] = {
      {"png", as_string(ocr::encode_png(page(ocr::Mode::grey)))},
      {"jpeg", as_string(ocr::encode_jpeg(page(ocr::Mode::rgb)))},
      {"gif", as_string(ocr::encode_gif(page(ocr::Mode::palette)))},
      {"webp", as_string(ocr::encode_webp(page(ocr::Mode::rgba), true))},
      {"bmp", ocr::encode_bmp(bitmap)},
      {"tiff", tiff_of(page(ocr::Mode::rgb))},
      {"tiff", tiff_of(page(ocr::Mode::grey), true)},
  };
  for (const Case& c : cases) {
    std::optional<std::string> white = program_pictures().blank(c.bytes);
    ASSERT_TRUE(white) << c.format;
    ocr::Picture back;
    if (std::string(c.format) == "bmp") {
      EXPECT_EQ(white->substr(0, 2), "BM");
      back = ocr::decode_bmp(as_span(*white)).picture;
    } else {
      ocr::Decoded d = ocr::decode_picture(as_span(*white));
      EXPECT_EQ(d.format, c.format);
      back = d.picture;
    }
    EXPECT_EQ(back.width, 40) << c.format;
    EXPECT_EQ(back.height, 30) << c.format;
    const ocr::Picture rgb = back.to_rgb();
    EXPECT_TRUE(std::all_of(rgb.pixels.begin(), rgb.pixels.end(), [](uint8_t v) { return v >= 250; })) << c.format;
    EXPECT_EQ(white->find("Ada Quill"), std::string::npos) << c.format;
    // Already plain: nothing to do.
    EXPECT_FALSE(program_pictures().blank(*white)) << c.format;
  }
}

TEST(ProgramPictures, UnreadableThumbnailsFail) {
  // A PNG header declaring 30,000 × 30,000 pixels, and a cut JPEG.
  std::string huge = as_string(ocr::encode_png(page(ocr::Mode::grey)));
  huge.replace(16, 8, std::string("\x00\x00\x75\x30\x00\x00\x75\x30", 8));
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i) & 0xFF);
  const std::string jpeg = as_string(ocr::encode_jpeg(page(ocr::Mode::rgb)));
  // A HEIF picture is read but never written: no HEIF encoder is used here.
  const std::string heif = test::read_file(std::string(TW_OCR_TEST_DATA) + "/tiny.heic");
  ASSERT_FALSE(heif.empty());
  for (const std::string& bytes : {huge, jpeg.substr(0, 20), std::string("not a picture"), heif})
    EXPECT_THROW(program_pictures().blank(bytes), Error);
}

TEST(ProgramPictures, HandlersInstalledWithAReaderReadEveryPictureWithIt) {
  // White with the reader's upright mark, and a name the reader alone "sees".
  ocr::Picture white(ocr::Mode::rgb, 240, 120);
  std::fill(white.pixels.begin(), white.pixels.end(), uint8_t{255});
  for (int y = 0; y < 4; ++y) std::fill_n(white.row(y), 12, uint8_t{0});
  const std::string png = as_string(ocr::encode_png(white));
  ocr::testing::PlacedReader reader;
  reader.lines = {{ocr::testing::box(20, 45, 140, 30), U"Dear Ada Quill"}};
  ocr::testing::TableEngine engine;
  engine.table = {{U"Ada Quill", "PERSON"}};

  // A picture a document holds, through the seam.
  std::unique_ptr<Pictures> pictures = pictures_read_by(reader);
  const PictureRedaction held = pictures->redact(png, ".png", engine);
  ASSERT_EQ(held.status, PictureStatus::redacted) << held.reason;
  EXPECT_EQ(held.stats.boxes, 1);

  // A picture file, through the registry's handler of its type.
  Registry registry;
  install_format_handlers(registry, *pictures, reader);
  registry.load();
  test::Scratch dir;
  test::write_file(dir / "scan.png", png);
  FormatHandler* handler = registry.handler_for(".png");
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(registry.process(*handler, dir / "scan.png", dir / "out.png", engine).boxes, 1);
}

}  // namespace
}  // namespace tw
