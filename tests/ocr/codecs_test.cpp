// Tests of the picture codecs: round trips, kept JPEG tables, every format's
// first frame, and damaged or oversized files that must fail cleanly.
#include "ocr/codecs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <jpeglib.h>
#include <zlib.h>

#include "core/errors.h"
#include "ocr/tiff_pages.h"

namespace tw::ocr {
namespace {

std::vector<uint8_t> read_data(const std::string& name) {
  std::ifstream in(std::string(TW_OCR_TEST_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Picture gradient(Mode mode, int w, int h) {
  Picture p(mode, w, h);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>((i * 7) % 251);
  return p;
}

std::string reason_of(std::span<const uint8_t> bytes) {
  try {
    decode_picture(bytes);
  } catch (const Error& e) {
    return e.tw_reason;
  }
  return "";
}

TEST(Codecs, PngRoundTripsEveryMode) {
  for (Mode m : {Mode::grey, Mode::grey_alpha, Mode::rgb, Mode::rgba}) {
    const Picture p = gradient(m, 13, 5);
    const Decoded d = decode_picture(encode_png(p, 1));
    EXPECT_EQ(d.format, "png");
    EXPECT_EQ(d.picture.mode, m);
    EXPECT_EQ(d.picture.pixels, p.pixels);
  }
  Picture pal(Mode::palette, 3, 1);
  pal.palette = {{1, 2, 3, 255}, {4, 5, 6, 255}};
  pal.pixels = {0, 1, 1};
  const Decoded d = decode_picture(encode_png(pal));
  ASSERT_EQ(d.picture.mode, Mode::palette);
  EXPECT_EQ(d.picture.to_rgb().pixels, pal.to_rgb().pixels);
}

TEST(Codecs, JpegKeepsItsQuantisationTablesAndSubsampling) {
  const Picture p = gradient(Mode::rgb, 40, 24);
  const Decoded first = decode_picture(encode_jpeg(p, nullptr, 35));
  ASSERT_TRUE(first.jpeg);
  ASSERT_EQ(first.jpeg->quant.size(), 2u);
  EXPECT_EQ(first.jpeg->sampling[0], (std::pair{2, 2}));
  // Written again with the kept tables, the copy carries the same tables, not the default quality's.
  const Decoded again = decode_picture(encode_jpeg(first.picture, &*first.jpeg));
  EXPECT_EQ(again.jpeg->quant, first.jpeg->quant);
  EXPECT_EQ(again.jpeg->component_table, first.jpeg->component_table);
  EXPECT_EQ(again.jpeg->sampling, first.jpeg->sampling);
  const Decoded plain = decode_picture(encode_jpeg(first.picture, nullptr, 90));
  EXPECT_NE(plain.jpeg->quant, first.jpeg->quant);
  // Tables that do not fit the picture (three components on a grey picture) fall back to the quality.
  const Decoded grey = decode_picture(encode_jpeg(p.converted(Mode::grey), &*first.jpeg, 90));
  EXPECT_EQ(grey.picture.mode, Mode::grey);
  EXPECT_EQ(grey.jpeg->quant.size(), 1u);
}

TEST(Codecs, ReadsTheFirstFrameOfEachFormat) {
  struct Case {
    const char* file;
    const char* format;
    int width, height, frames;
  };
  const Case cases[] = {
      {"tiny.tif", "tiff", 12, 8, 1},
      {"tiny.webp", "webp", 12, 8, 1},
      {"tiny.heic", "heif", 12, 8, 1},
      {"frames500.gif", "gif", 8, 8, 500},
  };
  for (const auto& c : cases) {
    const Decoded d = decode_picture(read_data(c.file));
    EXPECT_EQ(d.format, c.format) << c.file;
    EXPECT_EQ(d.picture.width, c.width) << c.file;
    EXPECT_EQ(d.picture.height, c.height) << c.file;
    EXPECT_EQ(d.frames, c.frames) << c.file;
    EXPECT_FALSE(d.damaged) << c.file;
    // The gradient runs from red on top to blue at the bottom.
    if (c.format != std::string("gif")) {
      const Picture rgb = d.picture.to_rgb();
      EXPECT_GT(rgb.row(0)[0], rgb.row(0)[2]) << c.file;
      EXPECT_LT(rgb.row(7)[0], rgb.row(7)[2]) << c.file;
    }
  }
  // The GIF's first frame is white with one black dot at (1, 1).
  const Picture gif = decode_picture(read_data("frames500.gif")).picture.to_rgb();
  EXPECT_EQ(gif.row(1)[3], 0);
  EXPECT_EQ(gif.row(0)[0], 255);
}

TEST(Codecs, DamagedInputFailsCleanlyOrIsMarked) {
  // A truncated JPEG decodes to its full size with the rest filled, marked damaged.
  const auto jpeg = encode_jpeg(gradient(Mode::rgb, 64, 64), nullptr, 80);
  const std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  const Decoded d = decode_picture(half);
  EXPECT_TRUE(d.damaged);
  EXPECT_EQ(d.picture.width, 64);
  // Only the header left: no pixels to speak of.
  const std::vector<uint8_t> stub(jpeg.begin(), jpeg.begin() + 20);
  EXPECT_EQ(reason_of(stub), "picture could not be decoded");

  const auto png = encode_png(gradient(Mode::rgb, 64, 64));
  EXPECT_EQ(reason_of(std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2))),
            "picture could not be decoded");
  const auto gif = read_data("frames500.gif");
  EXPECT_EQ(reason_of(std::vector<uint8_t>(gif.begin(), gif.begin() + 12)), "picture could not be decoded");
  EXPECT_EQ(reason_of(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}), "not a picture");
  EXPECT_EQ(reason_of({}), "not a picture");
}

// A PNG that claims a size without carrying its pixels.
std::vector<uint8_t> png_header(uint32_t w, uint32_t h, uint8_t depth = 8) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  be32(w);
  be32(h);
  b.insert(b.end(), {depth, 2, 0, 0, 0});
  be32(static_cast<uint32_t>(crc32(0, b.data() + 12, 17)));
  // An empty first data chunk: the reader stops at it to report the size.
  const size_t at = b.size();
  b.insert(b.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
  be32(static_cast<uint32_t>(crc32(0, b.data() + at + 4, 4)));
  return b;
}

// The largest resident size this process has had since the last reset, in
// megabytes, or -1 where the system does not keep it.
long peak_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}
long resident_mb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

void put16(std::vector<uint8_t>& b, unsigned v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A grey TIFF of one strip holding `data` bytes, LZW unless told.
std::vector<uint8_t> tiff_strip(uint32_t w, uint32_t h, std::vector<uint8_t> data, uint32_t compression = 5) {
  const uint32_t entries[][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 8},   {259, 3, compression}, {262, 3, 1},
                                 {273, 4, 0}, {277, 3, 1}, {278, 4, h}, {279, 4, static_cast<uint32_t>(data.size())}};
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  put16(b, 9);
  for (const auto& [tag, type, value] : entries) {
    put16(b, tag);
    put16(b, type);
    put32(b, 1);
    put32(b, tag == 273 ? 8 + 2 + 9 * 12 + 4 : value);
  }
  put32(b, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A JPEG of a few pixels whose frame header is made to declare 10,000 ×
// 12,000 (and arithmetic coding when asked), cut after its (first) scan's
// header.
std::vector<uint8_t> jpeg_declaring_huge(bool progressive, bool arithmetic = false) {
  std::vector<uint8_t> j = encode_jpeg(gradient(Mode::rgb, 8, 8), nullptr, 90, progressive);
  for (size_t k = 0; k + 8 < j.size(); ++k)
    if (j[k] == 0xFF && (j[k + 1] == 0xC0 || j[k + 1] == 0xC2)) {
      if (arithmetic) j[k + 1] = progressive ? 0xCA : 0xC9;
      j[k + 5] = 12000 >> 8, j[k + 6] = 12000 & 0xFF, j[k + 7] = 10000 >> 8, j[k + 8] = 10000 & 0xFF;
      break;
    }
  for (size_t k = 0; k + 4 < j.size(); ++k)
    if (j[k] == 0xFF && j[k + 1] == 0xDA) {
      j.resize(k + 2 + (j[k + 2] << 8 | j[k + 3]));
      break;
    }
  return j;
}

std::vector<uint8_t> riff_webp(const char* chunk, std::vector<uint8_t> body) {
  std::vector<uint8_t> b = {'W', 'E', 'B', 'P'};
  b.insert(b.end(), chunk, chunk + 4);
  put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  std::vector<uint8_t> riff = {'R', 'I', 'F', 'F'};
  put32(riff, static_cast<uint32_t>(b.size()));
  riff.insert(riff.end(), b.begin(), b.end());
  return riff;
}

TEST(Codecs, TinyFilesDeclaringHugePicturesFailWithoutTakingTheirSize) {
  std::vector<uint8_t> noise(300);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 151 + 7);
  // Lossless: signature, 14-bit width and height less one (16,384 × 7,000).
  std::vector<uint8_t> vp8l = {0x2F};
  put32(vp8l, (16384 - 1) | (7000 - 1) << 14);
  vp8l.insert(vp8l.end(), noise.begin(), noise.end());
  // Lossy key frame of 10,000 × 12,000 with a first partition of 300 bytes.
  std::vector<uint8_t> vp8 = {0x10, 0x25, 0x00, 0x9D, 0x01, 0x2A};
  put16(vp8, 10000);
  put16(vp8, 12000);
  vp8.insert(vp8.end(), noise.begin(), noise.end());
  // A 10,000 × 12,000 screen and frame with a few bits of picture data.
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  put16(gif, 10000);
  put16(gif, 12000);
  gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ','});
  for (unsigned v : {0u, 0u, 10000u, 12000u}) put16(gif, v);
  gif.insert(gif.end(), {0, 2, 2, 0x4C, 0x01, 0, ';'});
  // A small PNG whose text chunk declares 1.9 GB and holds a few bytes.
  std::vector<uint8_t> png_text = encode_png(gradient(Mode::rgb, 4, 4));
  png_text.resize(8 + 25);  // the signature and the header chunk
  png_text.insert(png_text.end(), {0x74, 0x00, 0x00, 0x74, 'i', 'T', 'X', 't', 'L', 0, 1, 0});
  png_text.insert(png_text.end(), noise.begin(), noise.begin() + 100);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"png", png_header(10000, 12000)},
      {"16-bit png", png_header(10000, 12000, 16)},
      {"png text chunk", png_text},
      {"baseline jpeg", jpeg_declaring_huge(false)},
      {"progressive jpeg", jpeg_declaring_huge(true)},
      {"arithmetic jpeg", jpeg_declaring_huge(false, true)},
      {"arithmetic progressive jpeg", jpeg_declaring_huge(true, true)},
      {"lossless webp", riff_webp("VP8L", vp8l)},
      {"lossy webp", riff_webp("VP8 ", vp8)},
      {"gif", gif},
      {"tiff", tiff_strip(10000, 12000, {0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"tiff of a compression not built in", tiff_strip(10000, 12000, {0x80, 0, 0, 0, 0, 0, 0, 0}, 0xFF05)},
  };
  const bool measured = reset_peak();
  for (const auto& c : cases) {
    if (measured) reset_peak();
    const long before = resident_mb();
    EXPECT_EQ(reason_of(c.bytes), "picture could not be decoded") << c.what;
    // Each declares 120 to 480 MB of pixels.
    if (measured && before >= 0) EXPECT_LT(peak_mb() - before, 40) << c.what;
  }
}

// A JPEG with arithmetic coding, which the encoders here never write.
std::vector<uint8_t> arithmetic_jpeg(const Picture& p, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.arith_code = TRUE;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < p.height; ++y) {
    JSAMPROW row = const_cast<uint8_t*>(p.row(y));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Arithmetic-coded data reads its end as zeros, so the end of a whole
// picture, also one missing its end marker, must not pass for data cut short.
TEST(Codecs, ArithmeticJpegsAreReadWithOrWithoutTheirEndMarker) {
  for (bool progressive : {false, true}) {
    std::vector<uint8_t> bytes = arithmetic_jpeg(gradient(Mode::rgb, 24, 40), progressive);
    const Decoded whole = decode_picture(bytes);
    EXPECT_EQ(whole.picture.width, 24);
    EXPECT_EQ(whole.picture.height, 40);
    EXPECT_FALSE(whole.damaged);
    ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
    bytes.resize(bytes.size() - 2);
    EXPECT_EQ(decode_picture(bytes).picture.pixels, whole.picture.pixels) << progressive;
  }
}

TEST(Codecs, ATiffStripCutShortFailsAndABlankFaxPageIsRead) {
  // Eight bytes of LZW cannot hold 64 × 64 pixels: the page is not passed as read with the rest blank.
  EXPECT_EQ(reason_of(tiff_strip(64, 64, {0x80, 0, 0, 0, 0, 0, 0, 0})), "picture could not be decoded");
  // A blank A4 page at 400 dpi takes a few kilobytes as a fax and must still be read.
  TiffPage page;
  page.picture = Picture(Mode::grey, 3300, 4700);
  std::fill(page.picture.pixels.begin(), page.picture.pixels.end(), uint8_t{255});
  page.bilevel = true;
  page.compression = 4;  // CCITT group 4
  TiffWriter writer;
  writer.add(page);
  const std::string file = writer.finish();
  ASSERT_LT(file.size(), 8000u);
  const Decoded d = decode_picture(std::vector<uint8_t>(file.begin(), file.end()));
  EXPECT_EQ(d.picture.width, 3300);
  EXPECT_EQ(d.picture.height, 4700);
  EXPECT_FALSE(d.damaged);
}

TEST(Codecs, HugeAndTinyPictures) {
  EXPECT_EQ(reason_of(png_header(30000, 30000)), "picture too large");
  EXPECT_EQ(reason_of(png_header(30000, 30000, 16)), "picture too large");
  const auto one = encode_png(gradient(Mode::rgb, 1, 1));
  const Decoded d = decode_picture(one);
  EXPECT_EQ(d.picture.width, 1);
  EXPECT_EQ(d.picture.pixels.size(), 3u);
  const Decoded j = decode_picture(encode_jpeg(gradient(Mode::rgb, 1, 1)));
  EXPECT_EQ(j.picture.height, 1);
}

}  // namespace
}  // namespace tw::ocr
