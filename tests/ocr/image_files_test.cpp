// Picture files end to end on a scripted reading: boxes burned into the
// copy in the source's format, size and mode; an unboxed JPEG keeping its
// scan byte for byte with its EXIF redacted; damaged and unwritable files
// failing alone without a copy.
#include "ocr/image_files.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <tuple>

#include "core/errors.h"
#include "core/text.h"
#include "formats/contract/files.h"
#include "formats/pictures/webp_meta.h"
#include "ocr/codecs.h"
#include "ocr/dib.h"
#include "ocr/tiff_pages.h"
#include "placed_reader.h"
#include "scripted.h"
#include "tests/formats/pictures/exif_blocks.h"

namespace tw::ocr {
namespace {

namespace fs = std::filesystem;
using pictures::testing::Ifd;
using pictures::testing::tags_of;
using pictures::testing::tiff_block;
using testing::box;
using testing::PlacedReader;

// Detection from the table, and plan() replacing what it finds with "Bea Stone".
class PlanEngine : public testing::TableEngine {
 public:
  std::vector<Replacement> plan(std::u32string_view text) override {
    std::vector<Replacement> out;
    for (const Span& s : spans(text))
      out.emplace_back(s.start(), s.end(), std::u32string(text.substr(s.start(), s.end() - s.start())), U"Bea Stone",
                       s.etype());
    return out;
  }
  // Ignores both arguments. The name differs from the one plan() gives, so a test can tell which
  // of the two replaced a value, and its two letters outside ASCII show whether a field was folded
  // or kept its UTF-8.
  std::u32string pseudo_replace(std::u32string_view, std::string_view) override { return U"Zoë Ørsted"; }
  // What the handler added to the run's debug mapping.
  std::vector<std::tuple<std::u32string, std::u32string, std::string>> mapped;
  // Copies the views into owned strings, because a test reads the rows after the run that passed
  // them has ended. Rows are appended in call order and repeats are kept, so a pair noted twice
  // would show.
  void note_mapping(std::u32string_view original, std::u32string_view replacement, std::string_view etype) override {
    mapped.emplace_back(original, replacement, etype);
  }
};

// Draws a white page of 240 x 120 with a black 4 x 4 mark in the top left corner. The palette page
// leaves the rest at index 0, its white entry; the other modes are drawn once in RGB and
// converted, so that the same probe positions serve each mode. Tests that want a page read as
// blank paint over the mark.
Picture page(Mode mode) {
  if (mode == Mode::palette) {
    Picture p(Mode::palette, 240, 120);
    p.palette = {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}};
    for (int y = 0; y < 4; ++y) std::fill_n(p.row(y), 4, 1);  // upright mark
    return p;
  }
  Picture rgb(Mode::rgb, 240, 120);
  std::fill(rgb.pixels.begin(), rgb.pixels.end(), 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) std::fill(rgb.row(y) + x * 3, rgb.row(y) + x * 3 + 3, 0);  // upright mark
  return rgb.converted(mode);
}

// Reads in binary so that no byte is changed on the way. A file that cannot be opened gives an
// empty string, not an error, so a missing data file shows up later, in the checks on its
// contents.
std::string data_file(const std::string& name) {
  std::ifstream in(std::string(TW_OCR_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

std::string as_string(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The decoders take unsigned bytes while the file functions hand out strings, hence the cast. The
// span only borrows from the string, which outlives the call.
Decoded decode(const std::string& s) {
  return decode_picture(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// The bytes from the first start-of-scan marker on.
std::string scan_of(const std::string& jpeg) { return jpeg.substr(jpeg.find("\xFF\xDA")); }

// Puts the segments straight after the two-byte start-of-image marker, ahead of what the encoder
// wrote, and leaves the scan untouched, so scan_of() gives the same bytes before and after.
std::string with_segments(const std::string& jpeg, const std::string& segments) {
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// Builds one JPEG segment. The big-endian length counts its own two bytes but not the marker: a
// body of 18 bytes is written as 00 14, that is 20. Two bytes hold at most 65,535, so the body may
// have no more than 65,533.
std::string seg(uint8_t marker, const std::string& body) {
  const size_t len = body.size() + 2;
  return std::string{char(0xFF), char(marker), char(len >> 8), char(len & 0xFF)} + body;
}

// The common scene: a reader that finds one line and an engine that knows one name in it. Tests
// change these two members before the run, for instance by clearing the lines to get a picture
// with nothing to cover.
struct Fixture {
  PlacedReader reader;
  PlanEngine engine;
  Fixture() {
    // The line spans columns 20 to 160 and rows 45 to 75. At an even width its 14 characters take
    // 10 pixels each, so "Dear" lies at 20 to 60 and the name at 70 to 160. The checks rely on
    // this: row 60 at column 110 is under the fill and at column 35 is not. Moving the box or
    // changing the text means moving those probes.
    reader.lines = {{box(20, 45, 140, 30), U"Dear Ada Quill"}};
    engine.table = {{U"Ada Quill", "PERSON"}};
  }
};

// Entries are tag, type and raw value. Tag 274 is the orientation, which has to survive, and 315
// the artist, which has to be replaced. The short is built with an explicit length because its
// literal holds a zero byte; the text carries its closing zero, which counts as part of the value.
const Ifd PHOTO_TAGS = {{274, 3, std::string("\x06\x00", 2)}, {315, 2, std::string("Ada Quill") + '\0'}};
// Type 5 is a rational of eight bytes, so 24 bytes make the three values (degrees, minutes,
// seconds) of a latitude. The main directory points to this block through tag 34853, the tag later
// checks look for.
const Ifd GPS = {{2, 5, std::string(24, '\x02')}};

TEST(ImageFiles, BoxedPicturesKeepFormatSizeAndMode) {
  struct Case {
    std::string format;
    Mode mode;
  };
  for (const auto& c : std::vector<Case>{{"png", Mode::rgb}, {"png", Mode::grey}, {"png", Mode::rgba},
                                         {"jpeg", Mode::rgb}, {"jpeg", Mode::grey}, {"webp", Mode::rgb},
                                         {"webp", Mode::rgba}, {"gif", Mode::palette}, {"bmp", Mode::palette},
                                         {"bmp", Mode::rgb}}) {
    SCOPED_TRACE(c.format + " " + std::to_string(static_cast<int>(c.mode)));
    Fixture f;
    Picture in = page(c.mode);
    if (c.mode == Mode::rgba) in.row(100)[200 * 4 + 3] = 0;  // a transparent pixel keeps the alpha channel
    // The bmp arm gives an empty vector: encode_bmp returns a string and needs a depth and a
    // resolution, so that source is built in its own branch below, which leaves the loop before
    // src would be used. Quality 95 keeps the JPEG pages well inside the brightness limits checked
    // later.
    const std::string src = as_string(c.format == "png"    ? encode_png(in)
                                      : c.format == "jpeg" ? encode_jpeg(in, nullptr, 95)
                                      : c.format == "gif"  ? encode_gif(in)
                                      : c.format == "bmp"  ? std::vector<uint8_t>()
                                                           : encode_webp(in, true));
    if (c.format == "bmp") {
      // The palette page has three entries, which fit the 16 that four bits can address. The
      // resolution is in pixels per metre: 300 dots per inch / 0.0254 = 11,811.
      const std::string bmp = encode_bmp(Bitmap{in, c.mode == Mode::palette ? 4 : 24, 11811, 11811});
      const PictureFile out = redact_picture_file(bmp, f.engine, &f.reader);
      // Read with decode_bmp itself and not through decode(), because the checks need the bits per
      // pixel and the resolution that Bitmap carries.
      const Bitmap back = decode_bmp(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size()));
      EXPECT_EQ(back.picture.mode, c.mode);
      EXPECT_EQ(back.bits, c.mode == Mode::palette ? 4 : 24);
      EXPECT_EQ(back.x_ppm, 11811);  // 300 dpi kept
      // Converting to RGB lets one pair of probes serve indexed and true-colour pages: a palette
      // page would otherwise give an index, not a brightness.
      const Picture shown = back.picture.to_rgb();
      EXPECT_LT(shown.row(60)[110 * 3], 40);
      EXPECT_GT(shown.row(60)[35 * 3], 215);
      EXPECT_EQ(out.stats.boxes, 1);
      continue;
    }
    const PictureFile out = redact_picture_file(src, f.engine, &f.reader);
    const Decoded back = decode(out.bytes);
    EXPECT_EQ(back.format, c.format);
    EXPECT_EQ(back.picture.mode, c.mode);
    EXPECT_EQ(back.picture.width, in.width);
    EXPECT_EQ(back.picture.height, in.height);
    // The probes compare the red sample of the RGB view. The limits of 40 and 215 leave room for
    // JPEG's losses; exact black and white would hold for the lossless formats alone.
    const Picture shown = back.picture.to_rgb();
    EXPECT_LT(shown.row(60)[110 * 3], 40);  // "Ada Quill" lies under the fill
    EXPECT_GT(shown.row(60)[35 * 3], 215);  // "Dear" does not
    EXPECT_EQ(out.stats.boxes, 1);
    EXPECT_EQ(out.stats.by_type_of("PERSON"), 1);
    EXPECT_TRUE(out.stats.ocr);
    EXPECT_EQ(out.stats.extra["pages"], 1);
    if (c.format == "webp") EXPECT_TRUE(pictures::webp_lossless(out.bytes));  // a lossless picture stays so
  }
}

// Modes our 8-bit picture cannot hold come back in the source's own mode,
// the box black in that mode and every sample outside it as it was.
TEST(ImageFiles, BoxedPicturesKeepDeepCmykAndPaletteModes) {
  // Captures nothing, so the checks below can hold it by copy. The span it returns borrows from
  // its argument, which must stay alive while the span is used.
  const auto bytes_of = [](const std::string& s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  struct Case {
    std::string name;
    std::string source;
    // Checks run in the last loop, after the loops that built them have ended. They must therefore
    // capture what they compare with by value; a reference to a loop's page or sample vector would
    // dangle.
    std::function<void(const std::string& out)> check;
  };
  std::vector<Case> cases;
  // 16-bit PNGs: a background of 0xFFF0 (no 8-bit value shows it) must survive.
  for (Mode mode : {Mode::grey, Mode::rgb, Mode::rgba}) {
    const Picture view = page(mode);
    std::vector<uint16_t> deep(view.pixels.size());
    // Scaling 8 bits to 16 multiplies by 257, giving 254 * 257 = 65,278 and 255 * 257 = 65,535,
    // with 0xFFF0 = 65,520 in between. A copy that went through 8 bits could not bring it back.
    // The RGBA alpha samples are 255 in the view, so they become 0xFFF0 too.
    for (size_t i = 0; i < deep.size(); ++i) deep[i] = view.pixels[i] ? 0xFFF0 : 0x0003;
    // The grey page alone declares a transparent colour, and it is pure black. A fill of plain 0
    // would then be see-through in viewers, which is why the check expects level 1 there.
    const auto key = mode == Mode::grey ? std::optional<std::array<uint16_t, 3>>({0, 0, 0}) : std::nullopt;
    cases.push_back({"png16 " + std::to_string(int(mode)), as_string(encode_png16(view, deep, key)),
                     [mode, deep](const std::string& out) {
                       // Byte 24 follows the signature (8), the chunk's length and type (4 + 4)
                       // and the width and height (4 + 4). The cast avoids comparing a signed
                       // char.
                       EXPECT_EQ(static_cast<uint8_t>(out[24]), 16);  // the header's bit depth
                       const Decoded back = decode(out);
                       ASSERT_EQ(back.picture.mode, mode);
                       const int c = back.picture.channels();
                       // Sample index is (row * width + column) * channels: the inside pixel is 60
                       // * 240 + 110 = 14,510, so on the RGBA page its samples start at 58,040.
                       const size_t inside = (60 * 240 + 110) * c, outside = (60 * 240 + 35) * c;
                       // Black, one step lighter where black is the grey page's transparent colour.
                       EXPECT_EQ(back.deep[inside], mode == Mode::grey ? 1 : 0);
                       // The source's alpha here was 0xFFF0, so a full 0xFFFF shows that the fill
                       // sets its own opacity and does not keep what lay under it.
                       if (mode == Mode::rgba) {
                         EXPECT_EQ(back.deep[inside + 3], 0xFFFF);
                       }
                       EXPECT_EQ(back.deep[outside], 0xFFF0);
                       EXPECT_EQ(back.deep_key.has_value(), mode == Mode::grey);
                       // Counts the samples that differ, to catch a copy altered outside the box.
                       // The whole line is 140 x 30 = 4,200 of 28,800 pixels, about 15 percent, so
                       // a fill over the name stays under a quarter while a page rewritten
                       // throughout does not.
                       size_t changed = 0;
                       for (size_t i = 0; i < deep.size(); ++i) changed += back.deep[i] != deep[i];
                       EXPECT_LT(changed, deep.size() / 4);
                     }});
  }
  // Grey PNGs of 1, 2 and 4 bits a sample keep their depth; the box is level 0.
  for (int bits : {1, 2, 4}) {
    Picture grey = page(Mode::grey);
    // The highest level at this depth: 1, 3 or 15. Dividing 255 by it gives the 8-bit value of the
    // lowest level above black: 255, 85 or 17. For one bit that is white itself, so there the
    // pixel is the same as its background.
    const int top = (1 << bits) - 1;
    grey.row(100)[200] = static_cast<uint8_t>(255 / top);  // a level above black stays
    cases.push_back({"grey png " + std::to_string(bits), as_string(encode_png_grey(grey, bits)),
                     [bits, grey](const std::string& out) {
                       EXPECT_EQ(static_cast<uint8_t>(out[24]), bits);  // the header's bit depth
                       const Decoded back = decode(out);
                       ASSERT_EQ(back.picture.mode, Mode::grey);
                       EXPECT_EQ(back.grey_bits, bits);
                       // Compared exactly, since PNG is lossless and both 0 and 255 are levels at
                       // each of the three depths.
                       EXPECT_EQ(back.picture.row(60)[110], 0);
                       EXPECT_EQ(back.picture.row(60)[35], 255);
                       EXPECT_EQ(back.picture.row(100)[200], grey.row(100)[200]);
                     }});
  }
  // CMYK JPEGs, with inks stored as Adobe writes them (inverted, under its
  // marker) and plainly (no marker); the copy is written the Adobe way.
  for (bool adobe : {false, true}) {
    const Picture view = page(Mode::grey);
    // Four ink bytes per pixel. The black mark gets full ink in all four and white paper gets
    // none; in the Adobe form each byte is turned over, so the mark is stored as 0 and the paper
    // as 255.
    std::vector<uint8_t> inks(view.pixels.size() * 4);
    for (size_t i = 0; i < view.pixels.size(); ++i) {
      const uint8_t ink = view.pixels[i] ? 0 : 255;
      std::fill_n(inks.data() + i * 4, 4, adobe ? static_cast<uint8_t>(255 - ink) : ink);
    }
    std::string jpeg = as_string(encode_jpeg_cmyk(240, 120, inks, true, nullptr, 95));  // stored as given
    if (!adobe) {
      // FF EE is the marker of the segment in which Adobe's note is kept. The encoder writes it in
      // both cases, so the plain source is made by cutting it out.
      const size_t at = jpeg.find("\xFF\xEE");
      ASSERT_NE(at, std::string::npos);
      // Removes the two marker bytes plus the segment's length, which is big-endian and already
      // counts its own two bytes: a length of 14 removes 16. The casts to uint8_t matter because a
      // plain char may be signed, and a byte above 127 would spoil the sum.
      jpeg.erase(at, 2 + (size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3])));
      // Proves that the cut worked before the case is used: with the marker gone the decoder must
      // take the inks as plain, or both cases would test the same thing.
      ASSERT_FALSE(decode(jpeg).inks_inverted);
    }
    cases.push_back({std::string("cmyk jpeg ") + (adobe ? "adobe" : "plain"), jpeg, [](const std::string& out) {
                       const Decoded back = decode(out);
                       ASSERT_EQ(back.inks.size(), 240u * 120 * 4);  // four components still
                       // Expected for the plain source too, so one check serves both. In this form
                       // a low byte means much ink, hence under 20 inside the box and above 235 on
                       // the paper.
                       EXPECT_TRUE(back.inks_inverted);
                       const size_t inside = (60 * 240 + 110) * 4, outside = (60 * 240 + 35) * 4;
                       for (int k = 0; k < 4; ++k) {
                         EXPECT_LT(back.inks[inside + k], 20);    // full ink
                         EXPECT_GT(back.inks[outside + k], 235);  // none
                       }
                       EXPECT_LT(back.picture.row(60)[110 * 3], 40);
                     }});
  }
  // 16-bit grey and RGBA TIFF pages and a CMYK page keep their samples.
  for (Mode mode : {Mode::grey, Mode::rgba, Mode::palette}) {
    const bool cmyk = mode == Mode::palette;  // stands for the CMYK page here
    TiffPage tp;
    tp.picture = page(cmyk ? Mode::rgb : mode);
    tp.compression = 5;
    // The same two 16-bit levels as for the PNG pages, chosen because an 8-bit copy cannot give
    // them back.
    for (uint8_t v : tp.picture.pixels) tp.deep.push_back(v ? 0xFFF0 : 0x0003);
    if (cmyk) {
      // The CMYK page carries ink samples in place of deep ones. The picture is RGB here, so the
      // loop steps by three samples and writes four inks per pixel: white becomes 10, 0, 0, 0 and
      // the black mark 255 four times.
      tp.deep.clear();
      for (size_t i = 0; i < tp.picture.pixels.size(); i += 3)
        for (int k = 0; k < 4; ++k) tp.inks.push_back(tp.picture.pixels[i] ? (k == 0 ? 10 : 0) : 255);
    }
    TiffWriter writer;
    writer.add(tp);
    cases.push_back({std::string(cmyk ? "cmyk" : "16-bit") + " tiff " + std::to_string(int(mode)), writer.finish(),
                     [tp, cmyk, bytes_of](const std::string& out) {
                       std::vector<TiffPage> pages;
                       // The page is handed over by reference, so it is copied into the vector to
                       // be looked at after the walk has ended.
                       for_each_tiff_page(bytes_of(out), [&](TiffPage& p) { pages.push_back(p); });
                       ASSERT_EQ(pages.size(), 1u);
                       const TiffPage& back = pages[0];
                       EXPECT_EQ(back.picture.mode, tp.picture.mode);
                       EXPECT_EQ(back.compression, 5);
                       // Kept as plain pixel numbers, unlike in the PNG checks, because the CMYK
                       // branch multiplies by four inks and the other by the channel count.
                       const size_t inside = 60 * 240 + 110, outside = 60 * 240 + 35;
                       if (cmyk) {
                         ASSERT_EQ(back.inks.size(), tp.inks.size());
                         EXPECT_EQ(back.inks[inside * 4 + 1], 255);  // every ink full
                         EXPECT_EQ(back.inks[outside * 4], 10);      // the light tint kept
                         return;
                       }
                       const size_t c = static_cast<size_t>(back.picture.channels());
                       ASSERT_EQ(back.deep.size(), tp.deep.size());
                       EXPECT_EQ(back.deep[inside * c], 0);
                       // The last sample of the pixel: alpha when there are four channels, which
                       // must be opaque. On the grey page c is 1, so this is the same sample as in
                       // the line above and must be 0 again.
                       EXPECT_EQ(back.deep[inside * c + c - 1], c == 4 ? 0xFFFF : 0);
                       EXPECT_EQ(back.deep[outside * c], 0xFFF0);
                     }});
  }
  // Palette TIFF pages of 1, 4 and 8 bits keep their map and depth; the box
  // takes the darkest entry.
  for (int bits : {1, 4, 8}) {
    TiffPage tp;
    tp.picture = Picture(Mode::palette, 240, 120);
    const size_t entries = size_t{1} << bits;
    // The tables have 2, 16 or 256 entries. The filler colour is lighter than entry 1, so the
    // darkest entry is the same at each depth; with one bit both entries are overwritten below and
    // no filler is left.
    tp.picture.palette.assign(entries, {200, 180, 160, 255});
    tp.picture.palette[0] = {250, 250, 240, 255};
    tp.picture.palette[1] = {10, 20, 30, 255};  // the darkest
    for (int y = 0; y < 4; ++y) std::fill_n(tp.picture.row(y), 4, 1);  // upright mark
    tp.palette_bits = bits;
    // A TIFF colour map lists all reds, then all greens, then all blues, in 16 bits. Adding k
    // makes green and blue values that plain scaling by 257 does not give: green 20 becomes 20 *
    // 257 + 1 = 5,141. A map rebuilt from the 8-bit palette would fail the comparison.
    for (int k = 0; k < 3; ++k)
      for (size_t i = 0; i < entries; ++i) tp.colormap.push_back(static_cast<uint16_t>(tp.picture.palette[i][k] * 257 + k));
    tp.compression = 5;
    TiffWriter writer;
    writer.add(tp);
    cases.push_back({"palette tiff " + std::to_string(bits), writer.finish(), [tp, bytes_of](const std::string& out) {
                       std::vector<TiffPage> pages;
                       for_each_tiff_page(bytes_of(out), [&](TiffPage& p) { pages.push_back(p); });
                       ASSERT_EQ(pages.size(), 1u);
                       const TiffPage& back = pages[0];
                       ASSERT_EQ(back.picture.mode, Mode::palette);
                       EXPECT_EQ(back.palette_bits, tp.palette_bits);
                       EXPECT_EQ(back.colormap, tp.colormap);
                       EXPECT_EQ(back.compression, 5);
                       // Compares indices, not colours: the fill is entry 1 and the paper stays
                       // entry 0. Since the map is checked as unchanged, the indices settle the
                       // colours.
                       EXPECT_EQ(back.picture.row(60)[110], 1);
                       EXPECT_EQ(back.picture.row(60)[35], 0);
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so that nothing one run left in the reader or engine can reach
    // the next.
    Fixture f;
    const PictureFile out = redact_picture_file(c.source, f.engine, &f.reader);
    EXPECT_EQ(out.stats.boxes, 1);
    c.check(out.bytes);
  }
}

// An animation of `n` small frames.
std::string gif_of_frames(int n) {
  // Frames are tiny so that a file with more than MAX_FRAMES of them, as the failure test needs,
  // stays cheap to make.
  Picture frame(Mode::rgba, 8, 8);
  GifAnimationWriter writer(8, 8, 0);
  for (int i = 0; i < n; ++i) {
    frame.pixels[0] = static_cast<uint8_t>(i);
    writer.add(frame, 1);
  }
  return as_string(writer.finish());
}

// The frames of a GIF as its own library reads them: (delay, the pixel at
// (px, py) as RGB) each.
std::vector<std::pair<int, std::array<uint8_t, 3>>> gif_frames(const std::string& bytes, int px = 110, int py = 60) {
  // A read position over the bytes. The library's callback is a plain function pointer, so the
  // lambda may capture nothing and reaches this through the user pointer given to DGifOpen.
  struct Mem {
    const std::string& b;
    size_t pos = 0;
  } mem{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&mem, [](GifFileType* g, GifByteType* buf, int n) {
    auto* m = static_cast<Mem*>(g->UserData);
    // Hands out no more than what is left, so the position never passes the end; at the end it
    // returns 0, which the library takes as a failed read.
    const size_t take = std::min<size_t>(static_cast<size_t>(n), m->b.size() - m->pos);
    std::memcpy(buf, m->b.data() + m->pos, take);
    m->pos += take;
    return static_cast<int>(take);
  }, &error);
  EXPECT_NE(gif, nullptr);
  // EXPECT_NE reports but goes on, and an ASSERT cannot be used in a function that returns a
  // value, so the null case has to leave by hand before the pointer is used.
  if (!gif) return {};
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  std::vector<std::pair<int, std::array<uint8_t, 3>>> out;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    // Zeroed first because the call below leaves it alone when a frame has no control block; such
    // a frame then counts as having no delay. Delays are in hundredths of a second.
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    // A frame's own colour table comes before the one shared by the file.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    // A frame may cover just part of the screen, so the probe is moved into the frame's own
    // coordinates. Outside the frame the result is zeros, the same as black. This reads a frame's
    // stored pixel and lays nothing over from the frames before.
    const int x = px - im.ImageDesc.Left, y = py - im.ImageDesc.Top;
    const bool inside = x >= 0 && y >= 0 && x < im.ImageDesc.Width && y < im.ImageDesc.Height;
    const GifColorType c = inside ? map->Colors[im.RasterBits[y * im.ImageDesc.Width + x]] : GifColorType{};
    out.push_back({gcb.DelayTime, {c.Red, c.Green, c.Blue}});
  }
  // Frees the frames and colour tables, so the colours have to be copied into the result before
  // this call.
  DGifCloseFile(gif, &error);
  return out;
}

// Every frame of an animation is read as shown and covered; the copy keeps
// the frame count, each frame's delay and the loop.
TEST(ImageFiles, AnimatedGifsAreCoveredFrameByFrame) {
  const Picture marked = page(Mode::rgb).converted(Mode::rgba);
  Picture unmarked = marked;
  // Sixteen bytes are four RGBA pixels, so this whitens the mark's top row and leaves its other
  // three rows black. That is enough for the scripted reader to take the page as blank.
  std::fill_n(unmarked.pixels.begin(), 4 * 4, 255);  // no mark: nothing read
  // A red of 7 at the spot where the fill would go. Getting 7, 255, 255 back from the third frame
  // shows that it was neither covered nor replaced by an earlier frame.
  unmarked.row(60)[110 * 4] = 7;
  GifAnimationWriter writer(240, 120, 0);
  writer.add(marked, 10);
  writer.add(marked, 20);  // shows what the first showed
  writer.add(unmarked, 30);
  const std::string src = as_string(writer.finish());

  Fixture f;
  // Makes the reader return no lines for a picture without the mark. Without this, the third frame
  // would be read like the others and get a box.
  f.reader.unmarked_blank = true;
  const PictureFile out = redact_picture_file(src, f.engine, &f.reader);
  const auto frames = gif_frames(out.bytes);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].first, 10);
  EXPECT_EQ(frames[1].first, 20);
  EXPECT_EQ(frames[2].first, 30);
  EXPECT_EQ(frames[0].second, (std::array<uint8_t, 3>{0, 0, 0}));  // "Ada Quill" under the fill
  EXPECT_EQ(frames[1].second, (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(frames[2].second, (std::array<uint8_t, 3>{7, 255, 255}));
  // The name of the application extension that holds a GIF's loop setting; without it viewers play
  // the animation once.
  EXPECT_NE(out.bytes.find("NETSCAPE2.0"), std::string::npos);
  // Boxes are counted per frame, so the two marked frames give two although they show the same
  // name.
  EXPECT_EQ(out.stats.boxes, 2);
  EXPECT_EQ(out.stats.by_type_of("PERSON"), 1);  // one value, counted once
  EXPECT_EQ(out.stats.extra["pages"], 3);

  // With nothing to cover, the frames are kept byte for byte.
  f.reader.lines.clear();
  // The same fixture is used again with its lines cleared, so the difference in the result comes
  // from the reading alone.
  EXPECT_EQ(redact_picture_file(src, f.engine, &f.reader).bytes, src);
  const std::string many = data_file("frames500.gif");
  const PictureFile kept = redact_picture_file(many, f.engine, &f.reader);
  EXPECT_EQ(gif_frames(kept.bytes, 0, 0).size(), 500u);
  EXPECT_EQ(kept.stats.extra["pages"], 500);
}

// The frames of an animated WebP as shown: (duration, the frame).
std::vector<std::pair<int, Picture>> webp_frames(const std::string& bytes, WebpAnimation* anim = nullptr) {
  // Collects a copy of each frame as the decoder shows it. The loop count and the other settings
  // are known from the walk's return value, so they are passed on only if the caller gives a place
  // for them.
  std::vector<std::pair<int, Picture>> out;
  const WebpAnimation a = for_each_webp_frame(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
      [&](const Picture& shown, int duration, const WebpAnimation&) { out.emplace_back(duration, shown); });
  if (anim) *anim = a;
  return out;
}

// An animated PNG put together chunk by chunk: each frame a picture placed
// at (x, y) with its dispose and blend operations, delay k/10 s for frame k.
struct ApngFrame {
  Picture picture;
  uint32_t x, y;
  uint8_t dispose, blend;
};
// Joins the signature, header, animation control, frames and end chunk. With `apart` given, that
// picture becomes the default one and each frame goes into fdAT; without it the first frame is the
// default picture as well. The frame count in acTL leaves `apart` out.
std::string apng(int width, int height, const std::vector<ApngFrame>& frames, const Picture* apart = nullptr) {
  const auto be = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
  };
  // The length field counts the body alone, while the checksum runs over type and body together;
  // mixing the two up gives a chunk that decoders refuse.
  const auto chunk = [&](const std::string& type, const std::string& body) {
    const std::string tb = type + body;
    return be(static_cast<uint32_t>(body.size())) + tb +
           be(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(tb.data()), static_cast<uInt>(tb.size()))));
  };
  std::string out = std::string("\x89PNG\r\n\x1a\n", 8) +
                    chunk("IHDR", be(width) + be(height) + std::string("\x08\x06\0\0\0", 5)) +
                    chunk("acTL", be(static_cast<uint32_t>(frames.size())) + be(0));
  // Lets the ordinary encoder compress a picture, then takes its data out. The walk starts after
  // the 8-byte signature and moves on by 12 + length, the 12 being length, type and checksum.
  // Bodies of several IDAT chunks are joined, as they form one stream.
  const auto data_of = [](const std::string& png) {
    std::string d;
    for (size_t at = 8; at + 12 <= png.size();) {
      const size_t len = size_t(uint8_t(png[at])) << 24 | size_t(uint8_t(png[at + 1])) << 16 |
                         size_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
      if (png.substr(at + 4, 4) == "IDAT") d += png.substr(at + 8, len);
      at += 12 + len;
    }
    return d;
  };
  // A default picture apart from the animation comes before the first frame control.
  if (apart) out += chunk("IDAT", data_of(as_string(encode_png(apart->converted(Mode::rgba)))));
  // One counter runs through both fcTL and fdAT chunks, in file order; IDAT carries no number.
  // Three frames without a picture apart give fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  uint32_t seq = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    const ApngFrame& f = frames[k];
    out += chunk("fcTL", be(seq++) + be(f.picture.width) + be(f.picture.height) + be(f.x) + be(f.y) +
                             std::string{0, char(k + 1), 0, 10, char(f.dispose), char(f.blend)});
    // Converted to RGBA because the header written above declares 8-bit RGBA for the whole file,
    // and a frame has no way to say otherwise.
    const std::string d = data_of(as_string(encode_png(f.picture.converted(Mode::rgba))));
    out += k == 0 && !apart ? chunk("IDAT", d) : chunk("fdAT", be(seq++) + d);
  }
  return out + chunk("IEND", "");
}

// Every frame of an animated PNG is read as shown, laid over the ones before
// as its operations say, and covered; the copy keeps each frame's delay.
TEST(ImageFiles, AnimatedPngsAreCoveredFrameByFrame) {
  Picture red(Mode::rgba, 20, 10);
  for (size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i] = red.pixels[i + 3] = 255;  // opaque red
  // Alpha 128 makes the result depend on what lies below: laid over white it has to mix, while a
  // decoder that merely copied the frame would give red 0.
  Picture veil(Mode::rgba, 20, 10);
  for (size_t i = 0; i < veil.pixels.size(); i += 4) veil.pixels[i + 2] = 255, veil.pixels[i + 3] = 128;  // half blue
  const Picture marked = page(Mode::rgb).converted(Mode::rgba);
  // Frame 2 paints red below the line and is cleared after; frame 3 lays a
  // half-blue veil over "Dear".
  const std::string src = apng(240, 120, {{marked, 0, 0, 0, 0}, {red, 200, 90, 1, 0}, {veil, 25, 55, 0, 1}});

  // Here the reader finds the line in each frame, and the second and third frames are small
  // patches, so a box on them shows that the reading was done on the whole picture as shown.
  Fixture f;
  const PictureFile out = redact_picture_file(src, f.engine, &f.reader);
  std::vector<std::pair<PngDelay, Picture>> frames;
  const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size());
  // The frames come back composed to the full 240 x 120, so the probes use page coordinates even
  // for the small patches.
  for_each_png_frame(bytes, [&](const Picture& shown, PngDelay d, const PngAnimation&) { frames.emplace_back(d, shown); });
  ASSERT_EQ(frames.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(frames[k].first.num, k + 1);
    EXPECT_EQ(frames[k].first.den, 10);
    // Column 130 lies in the name and outside both patches (columns 200 to 219 and 25 to 44), so
    // the same spot can be checked in each frame.
    const uint8_t* name = frames[k].second.row(60) + 130 * 4;  // under the fill in every frame
    EXPECT_LT(name[0] + name[1] + name[2], 60);
    EXPECT_EQ(name[3], 255);
  }
  EXPECT_EQ(frames[1].second.row(95)[205 * 4], 255);      // red shown
  EXPECT_EQ(frames[2].second.row(95)[205 * 4 + 3], 0);    // then cleared to nothing
  const uint8_t* dear = frames[2].second.row(60) + 35 * 4;  // white under half blue
  // Red is 255 * (1 - 128 / 255) = 127, with 3 allowed for rounding; blue is 255 in both layers
  // and stays exact.
  EXPECT_NEAR(dear[0], 127, 3);
  EXPECT_EQ(dear[2], 255);
  EXPECT_EQ(out.stats.boxes, 3);

  // With nothing to cover, the frames are kept byte for byte.
  f.reader.lines.clear();
  EXPECT_EQ(redact_picture_file(src, f.engine, &f.reader).bytes, src);
}

// A default picture apart from the animation (what viewers without
// animation show) is covered too, and stays apart.
TEST(ImageFiles, AnAnimatedPngsDefaultPictureApartIsCoveredToo) {
  Picture blank(Mode::rgba, 240, 120);
  std::fill(blank.pixels.begin(), blank.pixels.end(), 255);
  const Picture marked = page(Mode::rgb).converted(Mode::rgba);
  // The frames are blank and the mark is on the default picture alone, so the single box counted
  // at the end must belong to that picture.
  const std::string src = apng(240, 120, {{blank, 0, 0, 0, 0}, {blank, 0, 0, 0, 0}}, &marked);
  Fixture f;
  f.reader.unmarked_blank = true;
  const PictureFile out = redact_picture_file(src, f.engine, &f.reader);
  std::vector<Picture> shown;
  PngAnimation anim;
  anim = for_each_png_frame(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size()),
                            [&](const Picture& p, PngDelay, const PngAnimation&) { shown.push_back(p); });
  // The walk hands over the default picture first and then the frames: three pictures shown,
  // although the animation counts two frames.
  EXPECT_TRUE(anim.default_apart);
  EXPECT_EQ(anim.frames, 2);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].row(60)[110 * 4], 0);    // the name under the fill
  EXPECT_EQ(shown[0].row(60)[35 * 4], 255);   // "Dear" kept
  EXPECT_EQ(shown[1].row(60)[110 * 4], 255);  // the frames are blank
  EXPECT_EQ(out.stats.boxes, 1);
}

TEST(ImageFiles, AnimatedWebpsAreCoveredFrameByFrame) {
  const Picture marked = page(Mode::rgb).converted(Mode::rgba);
  Picture unmarked = marked;
  std::fill_n(unmarked.pixels.begin(), 4 * 4, 255);
  unmarked.row(60)[110 * 4] = 7;
  // Three loops and lossless coding, both checked in the copy. Lossless matters for the red value
  // of 7 below, which is compared exactly.
  WebpAnimationWriter writer(240, 120, 3, 0xFFFFFFFF, true);
  writer.add(marked, 100);
  writer.add(marked, 200);
  writer.add(unmarked, 300);
  const std::string src = as_string(writer.finish());
  // Metadata the copy must redact or drop.
  const std::string with_xmp = src.substr(0, 4) + std::string(4, '\0') + src.substr(8) + std::string("XMP \x09\0\0\0Ada Quill\0", 18);
  std::string file = with_xmp;
  // The RIFF size counts what follows the tag and the size field itself, hence minus 8. It is
  // little-endian in bytes 4 to 7, which were left as zeros when the XMP chunk was added and are
  // filled in here.
  const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
  for (int k = 0; k < 4; ++k) file[4 + k] = static_cast<char>(riff >> (8 * k) & 0xFF);
  // Byte 20 is the flags byte of the extended header: 12 bytes of RIFF header, then 8 of chunk tag
  // and size. The new bit is added to those already set, since the animation flag must stay.
  file[20] = static_cast<char>(file[20] | 0x04);  // the extended header says XMP follows

  Fixture f;
  f.reader.unmarked_blank = true;
  const PictureFile out = redact_picture_file(file, f.engine, &f.reader);
  WebpAnimation anim;
  const auto frames = webp_frames(out.bytes, &anim);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(anim.loops, 3);
  EXPECT_TRUE(pictures::webp_lossless(out.bytes));  // lossless stays lossless
  // The duration and the red sample at the probe: 0 under the fill twice, then the untouched 7.
  const std::vector<std::pair<int, uint8_t>> expected = {{100, 0}, {200, 0}, {300, 7}};
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].first, expected[i].first);
    EXPECT_EQ(frames[i].second.row(60)[110 * 4], expected[i].second);
    EXPECT_EQ(frames[i].second.row(60)[35 * 4], 255);  // "Dear" is not covered
  }
  EXPECT_EQ(out.stats.boxes, 2);
  EXPECT_EQ(out.bytes.find("Ada"), std::string::npos);
  EXPECT_NE(out.bytes.find("Bea Stone"), std::string::npos);

  // With nothing to cover, every frame keeps its data.
  f.reader.lines.clear();
  const PictureFile kept = redact_picture_file(file, f.engine, &f.reader);
  // Compared with the source from before the XMP was added; its frames are the same, as that chunk
  // went in after them.
  const auto before = webp_frames(src), after = webp_frames(kept.bytes);
  ASSERT_EQ(after.size(), 3u);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].second.pixels, before[i].second.pixels);
  // Equal pixels would also come from a lossless re-encoding. Finding the first 200 bytes of the
  // first frame chunk unchanged shows that the coded data itself was carried over.
  EXPECT_NE(kept.bytes.find(src.substr(src.find("ANMF"), 200)), std::string::npos);
}

// A HEIC photo comes back as HEIC with its box, its profile, its EXIF
// rebuilt (the person replaced, the location gone) and its XMP redacted.
TEST(ImageFiles, AHeicPhotoIsBoxedAndItsMetadataRedacted) {
  // Each kind of metadata is given once, so the sizes checked below show that a block was neither
  // lost nor doubled.
  HeifPicture src;
  src.picture = page(Mode::rgb);
  src.icc = "a colour profile";
  src.exif = {tiff_block(false, PHOTO_TAGS, {}, GPS, false)};
  src.xmp = {"<x:xmpmeta><dc:creator>Ada Quill</dc:creator></x:xmpmeta>"};
  const std::string file = as_string(encode_heif(src));
  Fixture f;
  const PictureFile out = redact_picture_file(file, f.engine, &f.reader);
  EXPECT_EQ(sniff_picture(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size())),
            "heif");
  const HeifPicture back =
      decode_heif_file(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size()));
  EXPECT_EQ(back.picture.width, 240);
  EXPECT_EQ(back.picture.height, 120);
  // Limits are wider than the 40 and 215 used elsewhere, because both the source and the copy are
  // coded with loss.
  EXPECT_LT(back.picture.row(60)[110 * 3], 60);  // under the fill (coded lossily)
  EXPECT_GT(back.picture.row(60)[35 * 3], 195);
  EXPECT_EQ(back.icc, src.icc);
  ASSERT_EQ(back.exif.size(), 1u);
  const auto tags = tags_of(back.exif[0]);
  // The expected value includes the closing zero, as tags_of() returns the raw bytes of the field.
  EXPECT_EQ(tags.first.at(315), std::string("Bea Stone") + '\0');
  EXPECT_FALSE(tags.first.count(34853));  // no location
  ASSERT_EQ(back.xmp.size(), 1u);
  EXPECT_EQ(back.xmp[0].find("Ada"), std::string::npos);
  EXPECT_EQ(out.stats.boxes, 1);
  EXPECT_EQ(out.bytes.find("Ada Quill"), std::string::npos);
}

TEST(ImageFiles, AnUnboxedJpegKeepsItsScanAndLosesItsPersonalMetadata) {
  Fixture f;
  f.reader.lines.clear();
  const std::string plain = as_string(encode_jpeg(page(Mode::rgb), nullptr, 90));
  const std::string exif = std::string("Exif\0\0", 6) + tiff_block(true, PHOTO_TAGS, {}, GPS, true);
  const std::string src = with_segments(plain, seg(0xE1, exif) + seg(0xED, "Photoshop 3.0\0 8BIM Ada Quill"));
  const PictureFile out = redact_picture_file(src, f.engine, &f.reader);
  // With no box to draw there is no reason to encode again, and doing so would cost quality; equal
  // scan bytes show that it was not done.
  EXPECT_EQ(scan_of(out.bytes), scan_of(src));
  EXPECT_EQ(out.bytes.find("Ada Quill"), std::string::npos);
  EXPECT_EQ(out.bytes.find("Photoshop"), std::string::npos);
  const size_t at = out.bytes.find(std::string("Exif\0\0", 6));
  ASSERT_NE(at, std::string::npos);
  const auto tags = tags_of(out.bytes.substr(at + 6));
  EXPECT_EQ(tags.first.at(315), std::string("Bea Stone") + '\0');
  // The orientation must outlive the cleaning, or viewers would show the picture turned.
  EXPECT_TRUE(tags.first.count(274));
  EXPECT_FALSE(tags.first.count(34853));
  // In EXIF the directory after the first describes the thumbnail, a small copy of the picture
  // that would still show what the page showed.
  EXPECT_FALSE(tags.has_next);
  EXPECT_EQ(out.stats.extra["metadata_replacements"], 1);
  EXPECT_EQ(out.stats.by_type_of("PERSON"), 1);
  EXPECT_EQ(out.stats.boxes, 0);
  EXPECT_EQ(*out.stats.message, "no text found in the picture");
}

// An XMP packet its stand-ins grow past what one JPEG segment holds is
// dropped whole: never cut, never left with the names it had, and the file's
// record says so.
TEST(ImageFiles, AnXmpPacketGrownPastOneSegmentIsDroppedWithANote) {
  Fixture f;
  f.reader.lines.clear();
  f.engine.table = {{U"Ada", "PERSON"}};
  // The packet starts at 28 bytes and each entry adds 28, so 2,142 entries and the closing tags
  // make 60,034 bytes, which fits one segment. Each "Ada" becomes "Bea Stone", six bytes more, and
  // 60,034 + 12,852 = 72,886 is past the 65,533 a segment can hold.
  std::string xmp = "<x:xmpmeta><rdf:Description>";
  while (xmp.size() < 60000) xmp += "<dc:creator>Ada</dc:creator>";
  xmp += "</rdf:Description></x:xmpmeta>";
  const std::string src = with_segments(as_string(encode_jpeg(page(Mode::rgb))),
                                        seg(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + xmp));
  const PictureFile out = redact_picture_file(src, f.engine, &f.reader);
  EXPECT_EQ(scan_of(out.bytes), scan_of(src));
  EXPECT_EQ(out.bytes.find("Ada"), std::string::npos);
  EXPECT_EQ(out.bytes.find("xmpmeta"), std::string::npos);
  // The copy has to stay a readable JPEG after a whole segment has been taken out.
  EXPECT_EQ(decode(out.bytes).picture.width, 240);
  const std::vector<std::string> want = {"no text found in the picture",
                                         "XMP metadata left out: too large once redacted"};
  EXPECT_EQ(out.stats.notes, want);
  // The one message is the notes joined in order, so both texts have to reach the user.
  EXPECT_EQ(*out.stats.message, want[0] + "; " + want[1]);
}

TEST(ImageFiles, ABoxedJpegKeepsItsTablesAndRedactedMetadata) {
  Fixture f;
  const std::string plain = as_string(encode_jpeg(page(Mode::rgb), nullptr, 70));
  const std::string src =
      with_segments(plain, seg(0xE1, std::string("Exif\0\0", 6) + tiff_block(false, PHOTO_TAGS, {}, GPS, false)));
  const PictureFile out = redact_picture_file(src, f.engine, &f.reader);
  // The box forces a new encoding, so the scan must differ here, the opposite of the unboxed case.
  EXPECT_NE(scan_of(out.bytes), scan_of(src));
  const Decoded before = decode(src), after = decode(out.bytes);
  // Both must be present before they are dereferenced below; ASSERT stops the test where EXPECT
  // would go on into an empty value.
  ASSERT_TRUE(before.jpeg && after.jpeg);
  // Using the source's own tables again keeps the loss of the second encoding low and its file
  // size near the first. Quality 70 is asked for so that the tables differ from those for 90 and
  // 95 in the other tests.
  EXPECT_EQ(after.jpeg->quant, before.jpeg->quant);
  EXPECT_EQ(after.jpeg->sampling, before.jpeg->sampling);
  EXPECT_EQ(out.bytes.find("Ada Quill"), std::string::npos);
  const auto tags = tags_of(out.bytes.substr(out.bytes.find(std::string("Exif\0\0", 6)) + 6));
  EXPECT_EQ(tags.first.at(315), std::string("Bea Stone") + '\0');
  EXPECT_FALSE(tags.first.count(34853));
}

TEST(ImageFiles, ABoxedJpegAskedForAQualityIsWrittenAtItWithItsResolution) {
  Fixture f;
  std::string src = as_string(encode_jpeg(page(Mode::rgb), nullptr, 60));
  const std::string JFIF("JFIF\0", 5);
  const size_t at = src.find(JFIF);
  ASSERT_NE(at, std::string::npos);
  const std::string dpi300("\x01\x01\x2C\x01\x2C", 5);  // dots per inch, 300 x 300
  // After the five bytes of the name come two of version, so the density starts at 7: one byte for
  // the unit, then two each across and down, big-endian. 01 2C is 300.
  src.replace(at + 7, 5, dpi300);
  const PictureFile out = redact_picture_file(src, f.engine, &f.reader, 95);
  EXPECT_EQ(out.stats.boxes, 1);
  // Encodes a plain page at 95 to get the tables to expect, so that no table values have to be
  // written out here. The source was made at 60, so keeping its tables would fail.
  const Decoded after = decode(out.bytes), at95 = decode(as_string(encode_jpeg(page(Mode::rgb), nullptr, 95)));
  ASSERT_TRUE(after.jpeg && at95.jpeg);
  EXPECT_EQ(after.jpeg->quant, at95.jpeg->quant);
  const size_t back = out.bytes.find(JFIF);
  ASSERT_NE(back, std::string::npos);
  EXPECT_EQ(out.bytes.substr(back + 7, 5), dpi300);
}

TEST(ImageFiles, ANameTheEngineMissesInAPersonFieldIsReplacedWhole) {
  Fixture f;
  f.reader.lines.clear();
  // This name is not in the engine's table. Tag 315 is a field that holds a person, so its whole
  // value goes to pseudo_replace() although detection found nothing.
  const Ifd tags = {{315, 2, std::string("Quillfeather") + '\0'}};
  const std::string src = with_segments(as_string(encode_jpeg(page(Mode::rgb))),
                                        seg(0xE1, std::string("Exif\0\0", 6) + tiff_block(true, tags, {}, {}, false)));
  const PictureFile out = redact_picture_file(src, f.engine, &f.reader);
  const auto read = tags_of(out.bytes.substr(out.bytes.find(std::string("Exif\0\0", 6)) + 6));
  EXPECT_EQ(read.first.at(315), std::string("Zoe Orsted") + '\0');  // folded to ASCII
  EXPECT_EQ(out.stats.by_type_of("PERSON"), 1);
  // The engine's plan never saw that pair, so the handler adds it to the debug mapping.
  using Row = std::tuple<std::u32string, std::u32string, std::string>;
  EXPECT_EQ(f.engine.mapped, (std::vector<Row>{{U"Quillfeather", U"Zoë Ørsted", "PERSON"}}));
}

// XMP is read value by value: the people a photo shows and its face
// regions' names are person fields, replaced whole when detection misses
// them; other values are read alone; the markup stays as it was.
TEST(ImageFiles, AnXmpPacketsPeopleAndFaceRegionsAreReplaced) {
  Fixture f;
  f.reader.lines.clear();
  // The undetected name stands in three places: an attribute, a list item and an element. The
  // description holds a name the table knows, inside other words and beside an escaped ampersand,
  // so it tests replacement of a part and the escaping together.
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description rdf:about='' mwg-rs:Name='Quillfeather'>"
      "<Iptc4xmpExt:PersonInImage><rdf:Bag><rdf:li>Quillfeather</rdf:li></rdf:Bag></Iptc4xmpExt:PersonInImage>"
      "<mwg-rs:Name>Quillfeather</mwg-rs:Name><dc:description>Lunch with Ada Quill &amp; team</dc:description>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string src = with_segments(as_string(encode_jpeg(page(Mode::rgb))),
                                        seg(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + xmp));
  const PictureFile out = redact_picture_file(src, f.engine, &f.reader);
  EXPECT_EQ(out.bytes.find("Quillfeather"), std::string::npos);
  // Each piece is compared with its tags, so a change to the quotes, the nesting or the escaped
  // ampersand fails as well as a wrong name.
  for (const std::string kept : {"<rdf:Description rdf:about='' mwg-rs:Name='Zo\u00eb \u00d8rsted'>",
                                 "<rdf:Bag><rdf:li>Zo\u00eb \u00d8rsted</rdf:li></rdf:Bag>",
                                 "<mwg-rs:Name>Zo\u00eb \u00d8rsted</mwg-rs:Name>",
                                 "<dc:description>Lunch with Bea Stone &amp; team</dc:description>"})
    EXPECT_NE(out.bytes.find(kept), std::string::npos) << kept;
  // Three whole fields and one name found by detection. The same value in three places counts
  // three times here.
  EXPECT_EQ(out.stats.by_type_of("PERSON"), 4);
}

TEST(ImageFiles, AThreePageTiffIsBoxedOnItsSecondPageAndKeepsEachPagesSettings) {
  Fixture f;
  f.reader.unmarked_blank = true;
  Picture fax(Mode::grey, 240, 120);
  std::fill(fax.pixels.begin(), fax.pixels.end(), 255);
  // A single black pixel away from the corner: it is no mark, so the page is read as blank, yet it
  // shows whether the fax page kept its content.
  fax.row(100)[100] = 0;
  Picture grey = page(Mode::grey);
  grey.row(0)[0] = 255;  // no mark: nothing read
  std::fill(grey.pixels.begin(), grey.pixels.begin() + 16, 255);
  TiffWriter writer;
  // The three pages differ in compression (4 is group 4 fax, 5 is LZW, 32946 is Deflate),
  // resolution and mode, so a setting carried from one page to the next would show.
  TiffPage p1{fax, true, true, 4, true, 200, 200, 2, "", {}};
  TiffPage p2{page(Mode::rgb), false, false, 5, true, 300, 300, 2, "", {{315, "Ada Quill"}, {305, "Scanner 2"}}};
  TiffPage p3{grey, false, false, 32946, false, 0, 0, 2, "", {}};
  for (const TiffPage* p : {&p1, &p2, &p3}) writer.add(*p);
  const std::string src = writer.finish();

  const PictureFile out = redact_picture_file(src, f.engine, &f.reader);
  std::vector<TiffPage> pages;
  for_each_tiff_page(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size()),
                     [&](TiffPage& p) { pages.push_back(p); });
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(pages[0].bilevel);
  EXPECT_TRUE(pages[0].min_is_white);
  EXPECT_EQ(pages[0].compression, 4);  // group 4 fax kept on the bilevel page
  EXPECT_EQ(pages[0].picture.row(100)[100], 0);
  EXPECT_EQ(pages[0].picture.pixels, fax.pixels);
  EXPECT_EQ(pages[1].compression, 5);
  EXPECT_FLOAT_EQ(pages[1].x_res, 300);
  EXPECT_EQ(pages[1].picture.row(60)[110 * 3], 0);  // the box on page 2
  // The tags went in as 315, 305 and come back as 305, 315, since a TIFF directory is kept in
  // ascending order of tag. The scanner's name is left alone.
  EXPECT_EQ(pages[1].text, (std::vector<std::pair<uint32_t, std::string>>{{305, "Scanner 2"}, {315, "Bea Stone"}}));
  EXPECT_EQ(pages[2].compression, 32946);
  EXPECT_EQ(pages[2].picture.mode, Mode::grey);
  EXPECT_EQ(pages[2].picture.pixels, grey.pixels);
  EXPECT_EQ(out.stats.extra["pages"], 3);
  EXPECT_EQ(out.stats.boxes, 1);
  // A page without any text still has its entry, so the list matches the page count.
  EXPECT_EQ(out.stats.extra["ocr_pages"].size(), 3u);
  EXPECT_EQ(out.stats.extra["metadata_replacements"], 1);
}

TEST(ImageFiles, EveryCutOrFlippedByteOfEachFormatGivesACopyOrAClearError) {
  Fixture f;
  f.reader.lines.clear();
  // Small pictures keep the files short, as each one is run through the whole path up to 300 times
  // below.
  Picture small = page(Mode::rgb).resized(40, 24);
  const std::string exif = seg(0xE1, std::string("Exif\0\0", 6) + tiff_block(true, PHOTO_TAGS, {}, GPS, true));
  Picture indexed(Mode::palette, 40, 24);
  indexed.palette = {{255, 255, 255, 255}, {0, 0, 0, 255}};
  TiffWriter tiff;
  tiff.add(TiffPage{small, false, false, 5, true, 72, 72, 2, "", {{315, "Ada"}}});
  TiffWriter palette_tiff, deep_tiff;
  TiffPage indexed_page{indexed, false, false, 5, false, 0, 0, 2, "", {}};
  palette_tiff.add(indexed_page);
  TiffPage deep_page{small, false, false, 8, false, 0, 0, 2, "", {}};
  deep_page.deep.assign(small.pixels.size(), 0x1234);
  deep_tiff.add(deep_page);
  // An 8-bit run-length bitmap: three rows of runs, then its end.
  std::string rle_bmp = encode_bmp(Bitmap{indexed, 8, 0, 0});
  {
    // The first row is 40 pixels of index 1 (0x28 = 40), the second 20 of index 0 and 20 of index
    // 1, the third 40 of index 0. Each pair is a count and an index, 00 00 ends a row and 00 01
    // ends the picture.
    const std::string runs = std::string("\x28\x01\x00\x00\x14\x00\x14\x01\x00\x00\x28\x00\x00\x01", 14);
    rle_bmp = rle_bmp.substr(0, 14 + 40 + 8);  // headers and the two palette entries
    // Compression sits at 14 + 16 = 30 and height at 14 + 8 = 22. Setting one byte of each is
    // enough, as the fields are little-endian and the old height of 24 fits its lowest byte.
    rle_bmp[30] = 1;  // run-length coded
    rle_bmp[22] = 3;  // three rows
    rle_bmp += runs;
    const uint32_t size = static_cast<uint32_t>(rle_bmp.size());
    for (int k = 0; k < 4; ++k) rle_bmp[2 + k] = static_cast<char>(size >> (8 * k) & 0xFF);
  }
  // Makes sure the patched file reads at all before it is damaged; the height of 3 shows that the
  // new header was used.
  ASSERT_EQ(decode_bmp(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rle_bmp.data()), rle_bmp.size()))
                .picture.height,
            3);
  WebpAnimationWriter webp_frames(40, 24, 0, 0, false);
  Picture moving = small.converted(Mode::rgba);
  for (int i = 0; i < 3; ++i) {
    // Byte 100 is the red sample of pixel 25 in the top row. It takes the values 0, 90 and 180, so
    // no frame repeats the one before it.
    moving.pixels[100] = static_cast<uint8_t>(i * 90);
    webp_frames.add(moving, 40);
  }
  // One file for each way a picture can be read, animated, deep and indexed forms included, since
  // each goes through parsing code of its own. Some carry the name in their metadata, so that the
  // check on error texts has something to find.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"jpeg", with_segments(as_string(encode_jpeg(small)), exif + seg(0xFE, "Ada Quill"))},
      {"png", as_string(encode_png(small))},
      {"webp", as_string(encode_webp(small, false))},
      {"gif", as_string(encode_gif(indexed))},
      {"bmp", encode_bmp(Bitmap{small, 24, 0, 0})},
      {"tiff", tiff.finish()},
      {"animated gif", gif_of_frames(3)},
      {"animated webp", as_string(webp_frames.finish())},
      {"heic", as_string(encode_heif(HeifPicture{small, "", {tiff_block(true, PHOTO_TAGS, {}, GPS, false)}, {}}))},
      {"16-bit png", as_string(encode_png16(small, std::vector<uint16_t>(small.pixels.begin(), small.pixels.end())))},
      {"cmyk jpeg", as_string(encode_jpeg_cmyk(40, 24, std::vector<uint8_t>(40 * 24 * 4, 30), true))},
      {"grey png 2 bits", as_string(encode_png_grey(small.converted(Mode::grey), 2))},
      {"palette tiff", palette_tiff.finish()},
      {"16-bit tiff", deep_tiff.finish()},
      {"rle bmp", rle_bmp},
      {"animated png", apng(40, 24, {{small, 0, 0, 0, 0}, {small.resized(10, 6), 5, 5, 2, 1}, {small, 0, 0, 1, 0}})},
  };
  for (const auto& [format, good] : files) {
    SCOPED_TRACE(format);
    // The undamaged file has to pass first. If it failed, the errors below would say nothing about
    // how damage is handled.
    ASSERT_NO_THROW(redact_picture_file(good, f.engine, &f.reader));
    // Takes at most 150 evenly spaced positions, whatever the size: 3,000 bytes give a step of 21
    // and 143 positions. The first is 0, where the cut file is empty.
    for (size_t n = 0; n < good.size(); n += 1 + good.size() / 150) {
      std::string flipped = good;
      // XOR with a value other than zero changes the byte whatever it was, so no round runs on an
      // undamaged file by chance.
      flipped[n] = static_cast<char>(flipped[n] ^ 0x5A);
      for (const std::string& bad : {good.substr(0, n), flipped}) {
        // Just Error is caught: an exception of another type leaves the test and fails it, as a
        // damaged file has to end in an error with a reason.
        try {
          const PictureFile out = redact_picture_file(bad, f.engine, &f.reader);
          EXPECT_FALSE(out.bytes.empty());
        } catch (const Error& e) {
          EXPECT_FALSE(e.tw_reason.empty());
          EXPECT_EQ(e.tw_reason.find("Ada"), std::string::npos);
        }
      }
    }
  }
}

// A GIF whose header its metadata cannot be walked past, declaring a
// 65,535 x 246 screen over a one-pixel frame: refused as damaged before its
// 16 megapixels are made and read, not after.
TEST(ImageFiles, AGifWithABadHeaderIsRefusedBeforeItIsRead) {
  // Counts the pictures that reach detection and otherwise behaves like the scripted reader, so
  // the test can prove that refusal came before any reading.
  struct CountingReader : PlacedReader {
    int pages = 0;
    std::vector<Quad> detect(const Picture& rgb) override {
      ++pages;
      return PlacedReader::detect(rgb);
    }
  } reader;
  PlanEngine engine;
  // Seven bytes describe the screen and six hold two colours, 13 together. Cutting at 10 for the
  // second case leaves the first colour and drops the other; the first case keeps the whole screen
  // and spoils the signature instead.
  const std::string screen("\xFF\xFF\xF6\x00\x80\x00\x00" "\0\0\0\xFF\xFF\xFF", 13);
  const std::string frame("\x2C\0\0\0\0\x01\0\x01\0\0" "\x02\x02\x44\x01\0" "\x3B", 16);
  for (const std::string sig : {"GIF8xa", "GIF89a"}) {
    SCOPED_TRACE(sig);
    // A screen whose colours are cut short, or a signature no GIF has.
    const std::string bytes = sig == "GIF89a" ? sig + screen.substr(0, 10) : sig + screen + frame;
    try {
      redact_picture_file(bytes, engine, &reader);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind, ErrorKind::damaged) << e.tw_reason;
    }
  }
  // Checked after both cases, so a single picture passed to the reader by either one fails the
  // test.
  EXPECT_EQ(reader.pages, 0);
}

TEST(ImageFiles, DamagedOrUnwrittenPicturesFailAloneWithoutACopy) {
  Fixture f;
  const std::string png = as_string(encode_png(page(Mode::rgb)));
  const std::string jpeg = as_string(encode_jpeg(page(Mode::rgb)));
  struct Case {
    std::string name, bytes;
    ErrorKind kind;
  };
  // Two of the literals are split for a reason: in "\x08" "acTL" the letters a and c are hex
  // digits and would be read as part of the escape. The 33 bytes kept before that chunk are the
  // signature (8) and the whole header chunk (25), because the animation control has to come after
  // the header.
  const std::vector<Case> cases = {
      {"cut.png", png.substr(0, png.size() / 2), ErrorKind::damaged},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 2), ErrorKind::damaged},
      {"noise.png", "\x89PNG\r\n\x1a\n" + std::string(100, 'x'), ErrorKind::damaged},
      {"cut.bmp", encode_bmp(Bitmap{page(Mode::rgb), 24, 0, 0}).substr(0, 500), ErrorKind::damaged},
      {"text.jpg", "not a picture at all", ErrorKind::damaged},
      {"frames.gif", gif_of_frames(MAX_FRAMES + 1), ErrorKind::unknown},  // too many frames to cover
      // An animated PNG whose frame controls are missing.
      {"no frames.png", png.substr(0, 33) + std::string("\0\0\0\x08" "acTL\0\0\0\x02\0\0\0\0", 20) + "crc!" + png.substr(33),
       ErrorKind::damaged},
  };
  const fs::path dir = fs::path(std::getenv("TW_TEST_TMP") ? std::getenv("TW_TEST_TMP") : "/tmp") / "image_files";
  // Clears what an earlier run left; the check below that the output folder is empty would
  // otherwise fail for old files.
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  // The handler gets the engine but not the fixture's reader, so these cases run from path to path
  // as in a real run and cannot lean on the scripted lines.
  auto handler = make_image_handler();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir / c.name, c.bytes);
    try {
      handler->process(dir / c.name, dir / "out" / c.name, f.engine);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(e.tw_reason.find("Ada"), std::string::npos);
    }
    // Checked after each case, so a stray file is reported under the name of the case that left
    // it.
    EXPECT_TRUE(fs::is_empty(dir / "out"));  // nothing half written
  }
  // An empty file gives an empty copy.
  write_bytes(dir / "empty.png", "");
  // An input of no bytes is not treated as damage: process() returns normally with a message, and
  // the copy exists and is empty.
  const FileStats s = handler->process(dir / "empty.png", dir / "out" / "empty.png", f.engine);
  EXPECT_EQ(*s.message, "empty file");
  EXPECT_EQ(read_bytes(dir / "out" / "empty.png"), "");
}

}  // namespace
}  // namespace tw::ocr
