// Writes the scanned-letter fixtures from a letter and a stamp rendered at
// 300 dpi (grey PGM files, make_scan_fixtures.sh): the letter as one JPEG,
// as 1-bit pixels, cut into lossless strips (one stored bottom row first),
// as an inline image, and a typed page carrying the stamp as an annotation
// whose appearance draws its picture.
// Usage: tw-pdf-scan-fixtures LETTER.pgm STAMP.pgm OUT_DIR
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "formats/pdf/pixels.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace {

using tw::pdf::Raster;
using tw::pdf::testing::Builder;

// A binary PGM (P5, 8-bit); comment lines in the header are skipped.
Raster read_pgm(const std::string& path) {
  // Binary mode matters here, since the pixel bytes follow the text header directly and must not
  // be altered by line-end translation.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  size_t at = 0;
  // Skips whitespace and comments, then returns the next run of non-space bytes. It leaves the
  // position on the delimiter after the token, which the pixel offset below depends on.
  auto token = [&] {
    for (;;) {
      while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      if (at < bytes.size() && bytes[at] == '#') {
        at = bytes.find('\n', at);
        continue;
      }
      break;
    }
    const size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(start, at - start);
  };
  if (token() != "P5") throw std::runtime_error(path + ": not a binary PGM");
  const int w = std::stoi(token()), h = std::stoi(token());
  if (std::stoi(token()) != 255) throw std::runtime_error(path + ": not 8-bit");
  // Exactly one whitespace byte separates the maximum value from the pixels. Skipping more would
  // lose data, because a pixel may itself have the value of a space or newline.
  ++at;
  Raster r(w, h, 1);
  // The header decides the size: too few pixel bytes is an error, while bytes after the last pixel
  // are ignored.
  if (bytes.size() < at + r.px.size()) throw std::runtime_error(path + ": cut short");
  r.px = bytes.substr(at, r.px.size());
  return r;
}

// The colour space is fixed to grey, so the bit depth and filter in the last argument must match
// how the caller encoded the stream.
std::string image_dict(const Raster& r, const std::string& rest) {
  return "<</Type/XObject/Subtype/Image/Width " + std::to_string(r.w) + "/Height " + std::to_string(r.h) +
         "/ColorSpace/DeviceGray" + rest + ">>";
}

std::string ref(int x) { return std::to_string(x) + " 0 R"; }

// Page units of a 300 dpi pixel.
constexpr double PT = 72.0 / 300.0;

// Drops trailing zeros from the six decimals of to_string: 100.800000 becomes 100.8, and
// 120.000000 becomes 120. The decimal point stops the erasing, so the zeros of a whole number
// survive.
std::string num(double v) {
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

// The letter's page: its picture over the whole page.
void one_image(const Raster& letter, const std::string& dict, const std::string& data, const std::string& out) {
  Builder b;
  // An image fills the unit square, so the matrix below scales it to the page size; 2550 pixels
  // give 612 units.
  const double w = letter.w * PT, h = letter.h * PT;
  const int im = b.stream(dict, data);
  b.page("<</XObject<</Im1 " + ref(im) + ">>>>", "q " + num(w) + " 0 0 " + num(h) + " 0 0 cm /Im1 Do Q\n", 0,
         static_cast<float>(w), static_cast<float>(h));
  b.save(out);
}

void make_strips(const Raster& letter, int rows, const std::string& out) {
  Builder b;
  const double w = letter.w * PT, h = letter.h * PT;
  std::string res = "<</XObject<<", content;
  int k = 0;
  for (int y = 0; y < letter.h; y += rows, ++k) {
    // The last strip may be shorter: 3300 rows cut by 96 give 34 full strips and one of 36.
    const int n = std::min(rows, letter.h - y);
    Raster strip(letter.w, n, 1);
    // Only the third strip is stored upside down, so the letter needs more than 192 rows for that
    // case to occur.
    const bool flipped = k == 2;
    for (int r = 0; r < n; ++r)
      strip.px.replace(static_cast<size_t>(flipped ? n - 1 - r : r) * letter.w, letter.w,
                       letter.px, static_cast<size_t>(y + r) * letter.w, letter.w);
    const int im = b.stream(image_dict(strip, "/BitsPerComponent 8/Filter/FlateDecode"), tw::pdf::deflate_bytes(strip.px));
    res += "/S" + std::to_string(k) + " " + ref(im);
    // Rows count downwards but page y grows upwards. With 96 rows a strip is 23.04 units high, so
    // the second one has its top at h - 23.04 and its origin at h - 46.08.
    const double top = h - y * PT, sh = n * PT;
    // A strip stored bottom row first is placed with its rows turned.
    content += flipped ? "q " + num(w) + " 0 0 " + num(-sh) + " 0 " + num(top) + " cm /S" + std::to_string(k) + " Do Q\n"
                       : "q " + num(w) + " 0 0 " + num(sh) + " 0 " + num(top - sh) + " cm /S" + std::to_string(k) + " Do Q\n";
  }
  b.page(res + ">>>>", content, 0, static_cast<float>(w), static_cast<float>(h));
  b.save(out);
}

void make_inline(const Raster& letter, const std::string& out) {
  Builder b;
  const double w = letter.w * PT, h = letter.h * PT;
  // The compressed bytes may contain the letters EI by chance, so the image dictionary gives their
  // exact length in /L, not counting the newline before EI.
  const std::string data = tw::pdf::deflate_bytes(letter.px);
  b.page("<<>>",
         "q " + num(w) + " 0 0 " + num(h) + " 0 0 cm\nBI /W " + std::to_string(letter.w) + " /H " +
             std::to_string(letter.h) + " /CS /G /BPC 8 /F /Fl /L " + std::to_string(data.size()) + " ID\n" + data +
             "\nEI Q\n",
         0, static_cast<float>(w), static_cast<float>(h));
  b.save(out);
}

void make_stamp(const Raster& stamp, const std::string& out) {
  Builder b;
  const int font = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
  const double sw = stamp.w * PT, sh = stamp.h * PT;
  const int im = b.stream(image_dict(stamp, "/BitsPerComponent 8/Filter/DCTDecode"), tw::pdf::encode_jpeg(stamp, 80));
  // The form's box has the same size as the annotation's rectangle below, so the appearance is
  // moved to 120, 120 without being scaled.
  const int ap = b.stream("<</Type/XObject/Subtype/Form/BBox[0 0 " + num(sw) + " " + num(sh) + "]/Resources<</XObject<</St " +
                              ref(im) + ">>>>>>",
                          "q " + num(sw) + " 0 0 " + num(sh) + " 0 0 cm /St Do Q\n");
  // The page's own resources name only the font; the picture is reached through the annotation's
  // appearance.
  b.page("<</Font<</F1 " + ref(font) + ">>>>",
         "BT /F1 12 Tf 40 300 Td (Halvern Instruments Ltd: order 4417 received) Tj ET\n", 0, 396, 360);
  const int annot = b.object("<</Type/Annot/Subtype/Stamp/Rect[120 120 " + num(120 + sw) + " " + num(120 + sh) +
                             "]/AP<</N " + ref(ap) + ">>>>");
  fz_context* ctx = b.doc().ctx();
  // The page must already exist, as it is looked up by index 0 to receive its annotation array.
  tw::pdf::guarded(ctx, "the stamp cannot be added", [&] {
    pdf_obj* arr = pdf_dict_put_array(ctx, pdf_lookup_page_obj(ctx, b.doc().raw(), 0), PDF_NAME(Annots), 1);
    // The array takes over the new reference, so it needs no separate drop.
    pdf_array_push_drop(ctx, arr, pdf_new_indirect(ctx, b.doc().raw(), annot, 0));
  });
  b.save(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tw-pdf-scan-fixtures LETTER.pgm STAMP.pgm OUT_DIR\n";
    return 2;
  }
  try {
    // Both inputs are read before anything is written, so an unreadable one leaves no partial set
    // of fixtures.
    const Raster letter = read_pgm(argv[1]), stamp = read_pgm(argv[2]);
    const std::string dir = argv[3];
    one_image(letter, image_dict(letter, "/BitsPerComponent 8/Filter/DCTDecode"), tw::pdf::encode_jpeg(letter, 75),
              dir + "/scan-jpeg.pdf");
    Raster bits = letter;
    // Width and height still count pixels when eight of them share a byte, so the dictionary is
    // built from the unpacked letter.
    one_image(letter, image_dict(letter, "/BitsPerComponent 1/Filter/FlateDecode"),
              tw::pdf::deflate_bytes(tw::pdf::pack_bits(bits)), dir + "/scan-1bit.pdf");
    make_strips(letter, 96, dir + "/scan-strips.pdf");
    make_inline(letter, dir + "/scan-inline.pdf");
    make_stamp(stamp, dir + "/scan-stamp.pdf");
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
