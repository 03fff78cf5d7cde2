// Picture files: decode, cover, and write back in the source's own format,
// with the file's metadata redacted by the same engine as its pixels.
#include "ocr/image_files.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>

#include "core/errors.h"
#include "core/text.h"
#include "formats/contract/files.h"
#include "formats/pictures/exif.h"
#include "formats/pictures/gif_meta.h"
#include "formats/pictures/jpeg_meta.h"
#include "formats/pictures/png_meta.h"
#include "formats/pictures/webp_meta.h"
#include "formats/pictures/xmp.h"
#include "ocr/codecs.h"
#include "ocr/dib.h"
#include "ocr/meta_redactor.h"
#include "ocr/reader.h"
#include "ocr/redaction.h"
#include "ocr/tiff_pages.h"

namespace tw::ocr {

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> EXTENSIONS = {".jpg", ".jpeg", ".png",  ".tif",  ".tiff", ".webp",
                                             ".gif", ".bmp",  ".heic", ".heif"};
constexpr int JPEG_QUALITY = 92;

Decoded decoded(std::string_view bytes) {
  const auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Decoded d;
  try {
    d = decode_picture(span);
  } catch (const Error& e) {
    // Data the codecs cannot read is damaged; a picture too large or of a
    // kind not read keeps its own reason.
    if (e.tw_reason == "picture could not be decoded" || e.tw_reason == "not a picture")
      throw Error(e.tw_reason, ErrorKind::damaged);
    throw;
  }
  // A picture read only in part fails: its unread part must not pass as checked.
  if (d.damaged) throw Error("picture could not be decoded", ErrorKind::damaged);
  return d;
}

std::string as_string(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Whether a PNG holds an animation: its control chunk comes before the
// picture data.
bool png_animated(std::string_view b) {
  for (size_t at = 8; at + 8 <= b.size();) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(b[at + i]); };
    const size_t length = size_t{byte(0)} << 24 | size_t{byte(1)} << 16 | size_t{byte(2)} << 8 | byte(3);
    const std::string_view type = b.substr(at + 4, 4);
    if (type == "acTL") return true;
    if (type == "IDAT" || length > b.size()) return false;
    at += 12 + length;
  }
  return false;
}

// A 16-bit picture's samples covered where its 8-bit view was: colour 0 and
// alpha opaque. Black that is the transparent colour would let the box show
// what lies under it, so it is one step lighter there.
void cover_samples(std::vector<uint16_t>& deep, const Picture& view, const std::vector<uint8_t>& mask,
                   const std::optional<std::array<uint16_t, 3>>& key) {
  const int c = view.channels();
  const bool alpha = view.mode == Mode::grey_alpha || view.mode == Mode::rgba;
  const uint16_t ink = key && (*key)[0] == 0 && (c == 1 || ((*key)[1] == 0 && (*key)[2] == 0)) ? 1 : 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) continue;
    uint16_t* px = deep.data() + i * c;
    for (int k = 0; k < c; ++k) px[k] = ink;
    if (alpha) px[c - 1] = 0xFFFF;
  }
}

// A CMYK picture's inks covered where its RGB view was: every ink full.
void cover_inks(Decoded& d, const std::vector<uint8_t>& mask) {
  const uint8_t full = d.inks_inverted ? 0 : 255;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) std::fill_n(d.inks.data() + i * 4, 4, full);
}

FileStats file_stats(const std::vector<OcrStats>& pages, const MetaRedactor& meta) {
  FileStats st;
  st.status = FileStatus::ok;
  for (const auto& [etype, n] : meta.counts()) st.count(etype, n);
  bool text_found = false;
  int uncertain = 0, boxes = 0;
  double seconds = 0, covered = 0;
  Json frames = Json::array();
  for (const OcrStats& page : pages) {
    for (const auto& [etype, n] : page.pii) st.count(etype, n);
    text_found = text_found || page.text_found;
    uncertain += page.uncertain_lines;
    boxes += page.boxes;
    seconds += page.seconds;
    covered = std::max(covered, page.covered_fraction);
    frames.push_back(page.to_json());
  }
  st.seconds = std::round(seconds * 1000) / 1000;
  st.ocr = true;
  st.boxes = boxes;
  if (!text_found) st.notes.push_back("no text found in the picture");
  if (uncertain > 0) st.notes.push_back(std::to_string(uncertain) + " hard-to-read line(s) covered to be safe");
  for (const std::string& n : meta.notes()) st.notes.push_back(n);
  if (!st.notes.empty()) {
    std::string m;
    for (const auto& n : st.notes) m += (m.empty() ? "" : "; ") + n;
    st.message = m;
  }
  st.extra["pages"] = pages.size();
  st.extra["text_found"] = text_found;
  st.extra["metadata_replacements"] = meta.total();
  st.extra["covered_fraction"] = covered;
  st.extra["ocr_pages"] = std::move(frames);
  return st;
}

class ImageHandler : public FormatHandler {
 public:
  explicit ImageHandler(OcrEngine* reader) : reader_(reader) {}
  std::string name() const override { return "images"; }
  std::vector<std::string> extensions() const override { return EXTENSIONS; }

  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) override {
    if (!dst.parent_path().empty()) fs::create_directories(dst.parent_path());
    const std::string bytes = read_bytes(src);
    if (bytes.empty()) {
      write_bytes(dst, "");
      FileStats st;
      st.notes = {"empty file"};
      st.message = "empty file";
      st.extra["pages"] = 0;
      return st;
    }
    PictureFile out = redact_picture_file(bytes, engine, reader_);
    // Written beside the destination and renamed over it: never half written.
    const fs::path tmp = dst.parent_path() / (".tw-" + dst.filename().string());
    try {
      write_bytes(tmp, out.bytes);
      fs::rename(tmp, dst);
    } catch (...) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw;
    }
    return out.stats;
  }

 private:
  OcrEngine* reader_;
};

}  // namespace

PictureFile redact_picture_file(std::string_view bytes, HandlerEngine& engine, OcrEngine* reader,
                                std::optional<int> jpeg_quality) {
  const auto cover = [&](const Picture& p) {
    return reader ? redact_image(p, engine, *reader, true) : redact_image(p, engine, true);
  };
  const auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  MetaRedactor meta(engine);
  PictureFile out;
  std::vector<OcrStats> pages;
  // An animation's frames one at a time, as shown. A frame showing what the
  // one before showed is covered the same way without reading it again.
  struct Frames {
    std::vector<uint8_t> shown;
    RedactedPicture last;
  } frames;
  const auto cover_frame = [&](const Picture& shown, Frames& f) {
    if (shown.pixels != f.shown || f.shown.empty()) {
      f.last = cover(shown);
      f.shown = shown.pixels;
      pages.push_back(f.last.stats);
    } else {
      OcrStats same = f.last.stats;
      same.pii.clear();  // its values were counted once
      pages.push_back(same);
    }
  };
  if (sniff_picture(span) == "tiff") {
    // Page by page: decoded, covered, written and let go.
    TiffWriter writer;
    for_each_tiff_page(span, [&](TiffPage& page) {
      RedactedPicture red = cover(page.picture);
      pages.push_back(red.stats);
      // A 16-bit or CMYK page is covered in its own samples.
      if (!page.deep.empty()) cover_samples(page.deep, page.picture, red.mask, std::nullopt);
      for (size_t i = 0; i < red.mask.size() && !page.inks.empty(); ++i)
        if (red.mask[i]) std::fill_n(page.inks.data() + i * 4, 4, 255);
      page.picture = std::move(red.picture);
      for (auto& [tag, value] : page.text)
        value = pictures::ascii_folded(meta.text(value, tag == 315 || tag == 33432));
      writer.add(page);
    });
    out.bytes = writer.finish();
    out.stats = file_stats(pages, meta);
    return out;
  }
  if (bytes.substr(0, 2) == "BM") {
    // A bitmap carries no metadata of its own; it is written anew.
    Bitmap bitmap = decode_bmp(span);
    RedactedPicture red = cover(bitmap.picture);
    pages.push_back(red.stats);
    bitmap.picture = std::move(red.picture);
    out.bytes = encode_bmp(bitmap);
    out.stats = file_stats(pages, meta);
    return out;
  }
  if (sniff_picture(span) == "heif") {
    // Written anew around the covered primary picture: the colour profile
    // kept, EXIF rebuilt, XMP redacted; thumbnails and other items dropped.
    HeifPicture heif = decode_heif_file(span);
    RedactedPicture red = cover(heif.picture);
    pages.push_back(red.stats);
    heif.picture = std::move(red.picture);
    std::vector<std::string> exif;
    for (const std::string& block : heif.exif)
      if (auto rebuilt = pictures::rebuild_exif(block, meta)) exif.push_back(std::move(*rebuilt));
    heif.exif = std::move(exif);
    for (std::string& xmp : heif.xmp) xmp = pictures::redact_xmp(xmp, meta);
    out.bytes = as_string(encode_heif(heif));
    out.stats = file_stats(pages, meta);
    return out;
  }
  if (sniff_picture(span) == "png" && png_animated(bytes)) {
    std::optional<PngAnimationWriter> writer;
    bool boxed = false;
    for_each_png_frame(span, [&](const Picture& shown, PngDelay delay, const PngAnimation& a) {
      if (!writer) writer.emplace(a.width, a.height, a.loops, a.frames, a.default_apart);
      cover_frame(shown, frames);
      boxed = boxed || frames.last.stats.boxes > 0;
      writer->add(frames.last.picture, delay);
    });
    // Unboxed, the frames keep their data; only the metadata changes.
    out.bytes = boxed ? pictures::carry_png_metadata(as_string(writer->finish()), bytes, meta)
                      : pictures::rewrite_png_metadata(bytes, meta);
    out.stats = file_stats(pages, meta);
    return out;
  }
  if (sniff_picture(span) == "webp" && webp_animated(span)) {
    const bool lossless = pictures::webp_lossless(bytes);
    std::optional<WebpAnimationWriter> writer;
    bool boxed = false;
    const WebpAnimation anim = for_each_webp_frame(span, [&](const Picture& shown, int duration, const WebpAnimation& a) {
      if (!writer) writer.emplace(a.width, a.height, a.loops, a.background, lossless);
      cover_frame(shown, frames);
      boxed = boxed || frames.last.stats.boxes > 0;
      writer->add(frames.last.picture, duration);
    });
    // Unboxed, the frames keep their data; only the metadata changes.
    const std::string image = boxed ? as_string(writer->finish()) : std::string(bytes);
    out.bytes = pictures::webp_with_metadata(image, bytes, anim.width, anim.height, anim.alpha, meta);
    out.stats = file_stats(pages, meta);
    return out;
  }
  // The decoder reads past a header the metadata step refuses, and a few
  // bytes may declare a screen of many megapixels: such a file fails here,
  // before its picture is made and read.
  if (sniff_picture(span) == "gif") pictures::check_gif_blocks(bytes);
  Decoded source = decoded(bytes);
  if (source.format != "jpeg" && source.format != "png" && source.format != "webp" && source.format != "gif")
    throw Error("pictures of this kind are not redacted yet");
  if (source.format == "gif" && source.frames > 1) {
    // Frame by frame as shown: covered and written while the next is read.
    std::optional<GifAnimationWriter> writer;
    bool boxed = false;
    for_each_gif_frame(span, [&](const Picture& shown, int delay, const GifAnimation& anim) {
      if (!writer) writer.emplace(anim.width, anim.height, anim.loops);
      cover_frame(shown, frames);
      boxed = boxed || frames.last.stats.boxes > 0;
      writer->add(frames.last.picture, delay);
    });
    // Unboxed, the frames are kept byte for byte; only the metadata changes.
    out.bytes = pictures::gif_with_metadata(boxed ? as_string(writer->finish()) : std::string(bytes), bytes, meta);
    out.stats = file_stats(pages, meta);
    return out;
  }
  RedactedPicture red = cover(source.picture);
  pages.push_back(red.stats);
  const bool boxed = red.stats.boxes > 0;
  if (source.format == "jpeg") {
    std::optional<std::string> exif;
    if (auto raw = pictures::jpeg_exif(bytes)) exif = pictures::rebuild_exif(*raw, meta);
    if (!boxed) {
      out.bytes = pictures::rewrite_jpeg_metadata(bytes, exif, meta);
    } else {
      const JpegTables* tables = source.jpeg && !jpeg_quality ? &*source.jpeg : nullptr;
      const int quality = jpeg_quality.value_or(JPEG_QUALITY);
      const bool progressive = pictures::jpeg_progressive(bytes);
      std::vector<uint8_t> fresh;
      if (!source.inks.empty()) {
        // A CMYK picture stays CMYK: its inks are covered, not its RGB view.
        cover_inks(source, red.mask);
        fresh = encode_jpeg_cmyk(source.picture.width, source.picture.height, source.inks, source.inks_inverted,
                                 tables, quality, progressive);
      } else {
        fresh = encode_jpeg(red.picture, tables, quality, progressive);
      }
      out.bytes = pictures::carry_jpeg_metadata(as_string(fresh), bytes, exif, meta);
    }
  } else if (source.format == "gif") {
    const std::string image = boxed ? as_string(encode_gif(red.picture)) : std::string(bytes);
    out.bytes = pictures::gif_with_metadata(image, bytes, meta);
  } else if (source.format == "webp") {
    // A lossless picture stays lossless; an unboxed one keeps its bitstream.
    const std::string image =
        boxed ? as_string(encode_webp(red.picture, pictures::webp_lossless(bytes))) : std::string(bytes);
    out.bytes = pictures::webp_with_metadata(image, bytes, source.picture.width, source.picture.height,
                                             source.picture.mode == Mode::rgba, meta);
  } else {
    std::string image;
    if (boxed && !source.deep.empty()) {
      // Sixteen bits stay sixteen: the source's samples are covered.
      cover_samples(source.deep, source.picture, red.mask, source.deep_key);
      image = as_string(encode_png16(source.picture, source.deep, source.deep_key));
    } else if (boxed && source.grey_bits < 8 && red.picture.mode == Mode::grey) {
      // A bilevel or few-level grey page keeps its bits a sample.
      image = as_string(encode_png_grey(red.picture, source.grey_bits));
    } else if (boxed) {
      image = as_string(encode_png(red.picture));
    }
    out.bytes = boxed ? pictures::carry_png_metadata(image, bytes, meta) : pictures::rewrite_png_metadata(bytes, meta);
  }
  out.stats = file_stats(pages, meta);
  return out;
}

std::unique_ptr<FormatHandler> make_image_handler(OcrEngine* reader) { return std::make_unique<ImageHandler>(reader); }

}  // namespace tw::ocr
