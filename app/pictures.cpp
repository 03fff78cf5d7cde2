// The program's answer to a picture handed over for redaction: the picture
// file road of text recognition, with the built-in recogniser.
#include "app/pictures.h"

#include <algorithm>
#include <span>

#include "core/errors.h"
#include "ocr/codecs.h"
#include "ocr/dib.h"
#include "ocr/image_files.h"
#include "ocr/reader.h"
#include "ocr/redaction.h"
#include "ocr/tiff_pages.h"

namespace tw {
namespace {


std::span<const uint8_t> as_span(std::string_view b) {
  return {reinterpret_cast<const uint8_t*>(b.data()), b.size()};
}
std::string as_string(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Whether every sample of each channel holds one value.
bool plain(const ocr::Picture& p) {
  const size_t c = static_cast<size_t>(p.channels());
  for (size_t i = c; i < p.pixels.size(); ++i)
    if (p.pixels[i] != p.pixels[i % c]) return false;
  return true;
}

// A white picture of the source's size, in its mode when that is grey, RGB
// or RGBA (a palette picture turns RGB).
ocr::Picture white_like(const ocr::Picture& source) {
  const ocr::Mode mode = source.mode == ocr::Mode::grey || source.mode == ocr::Mode::rgba ? source.mode : ocr::Mode::rgb;
  ocr::Picture white(mode, source.width, source.height);
  std::fill(white.pixels.begin(), white.pixels.end(), uint8_t{255});
  return white;
}

// A TIFF's first page turned white, written with that page's settings
// (compression, resolution, profile) and none of its text tags; none when
// the page is already plain.
std::optional<std::string> white_tiff(std::string_view bytes) {
  int pages = 0;
  ocr::TiffPage page = ocr::first_tiff_page(as_span(bytes), pages);
  if (plain(page.picture)) return std::nullopt;
  page.picture = white_like(page.picture);
  page.text.clear();
  ocr::TiffWriter writer;
  writer.add(page);
  return writer.finish();
}

PictureRedaction unavailable(std::string reason) {
  PictureRedaction r;
  r.status = PictureStatus::unavailable;
  r.reason = std::move(reason);
  return r;
}

// The given recogniser, or the built-in one; none when that cannot load.
ocr::OcrEngine* recogniser(ocr::OcrEngine* given) {
  if (given) return given;
  try {
    return &ocr::rapid();
  } catch (const Error&) {
    return nullptr;
  }
}

// One picture file through the recogniser, written back in its own format.
PictureRedaction redacted(std::string_view bytes, HandlerEngine& engine, ocr::OcrEngine* given,
                          std::optional<int> jpeg_quality) {
  ocr::OcrEngine* reader = recogniser(given);
  if (!reader) return unavailable(NO_PICTURE_READER);
  try {
    ocr::PictureFile file = ocr::redact_picture_file(bytes, engine, reader, jpeg_quality);
    PictureRedaction r;
    r.status = PictureStatus::redacted;
    r.bytes = std::move(file.bytes);
    r.stats = std::move(file.stats);
    return r;
  } catch (const Error& e) {
    // A damaged or oversized picture is the holder's to report; a kind of
    // picture that is not written back stays unchecked. The reasons are
    // the codecs' own and hold no personal data.
    if (e.kind == ErrorKind::damaged || e.tw_reason == "picture too large") throw;
    return unavailable(e.tw_reason);
  }
}

class RecognisedPictures : public Pictures {
 public:
  // Without a reader the built-in recogniser, loaded on the first picture.
  explicit RecognisedPictures(ocr::OcrEngine* reader = nullptr) : reader_(reader) {}

  PictureRedaction redact(std::string_view bytes, const std::string&, HandlerEngine& engine) override {
    return redacted(bytes, engine, reader_, std::nullopt);
  }

  PictureRedaction redact_at_quality(std::string_view bytes, const std::string&, HandlerEngine& engine,
                                     int jpeg_quality) override {
    return redacted(bytes, engine, reader_, jpeg_quality);
  }

  PixelRedaction redact_pixels(const Pixels& pixels, HandlerEngine& engine) override {
    PixelRedaction r;
    ocr::OcrEngine* reader = recogniser(reader_);
    if (!reader) {
      r.reason = NO_PICTURE_READER;
      return r;
    }
    ocr::Picture picture(ocr::Mode::rgb, pixels.width, pixels.height);
    if (pixels.rgb.size() != picture.pixels.size()) throw Error("picture could not be decoded", ErrorKind::damaged);
    std::copy(pixels.rgb.begin(), pixels.rgb.end(), picture.pixels.begin());
    ocr::RedactedPicture red = ocr::redact_image(picture, engine, *reader, true);
    r.status = PictureStatus::redacted;
    r.pixels = {red.picture.width, red.picture.height, {}};
    const ocr::Picture rgb = red.picture.mode == ocr::Mode::rgb ? std::move(red.picture) : red.picture.to_rgb();
    r.pixels.rgb.assign(rgb.pixels.begin(), rgb.pixels.end());
    for (const auto& [etype, n] : red.stats.pii) r.stats.count(etype, n);
    r.stats.boxes = red.stats.boxes;
    r.stats.ocr = true;
    return r;
  }

  std::optional<std::string> blank(std::string_view bytes) override {
    if (bytes.substr(0, 2) == "BM") {
      ocr::Bitmap bitmap = ocr::decode_bmp(as_span(bytes));
      if (plain(bitmap.picture)) return std::nullopt;
      bitmap.picture = white_like(bitmap.picture);
      bitmap.bits = bitmap.picture.mode == ocr::Mode::rgba ? 32 : 24;
      return ocr::encode_bmp(bitmap);
    }
    if (ocr::sniff_picture(as_span(bytes)) == "tiff") return white_tiff(bytes);
    const ocr::Decoded source = ocr::decode_picture(as_span(bytes));
    if (plain(source.picture)) return std::nullopt;
    const ocr::Picture white = white_like(source.picture);
    if (source.format == "png") return as_string(ocr::encode_png(white));
    if (source.format == "webp") return as_string(ocr::encode_webp(white, true));
    if (source.format == "gif") {
      ocr::Picture one(ocr::Mode::palette, white.width, white.height);
      one.palette = {{255, 255, 255, 255}};
      return as_string(ocr::encode_gif(one));
    }
    if (source.format == "jpeg") return as_string(ocr::encode_jpeg(white.mode == ocr::Mode::rgba ? white.to_rgb() : white));
    throw Error("pictures of this kind are not redacted yet");
  }

 private:
  ocr::OcrEngine* reader_;
};

}  // namespace

Pictures& program_pictures() {
  static RecognisedPictures pictures;
  return pictures;
}

std::unique_ptr<Pictures> pictures_read_by(ocr::OcrEngine& reader) {
  return std::make_unique<RecognisedPictures>(&reader);
}

}  // namespace tw
