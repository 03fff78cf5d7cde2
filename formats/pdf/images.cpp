// Image objects of a PDF read through the picture seam and rewritten in
// their own pixels.
#include "formats/pdf/images.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/errors.h"
#include "formats/pdf/content_syntax.h"
#include "formats/pdf/resources.h"
#include "formats/pdf/scan_pages.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/scratch_pages.h"
#include "formats/pictures/strip.h"

namespace tw::pdf {
namespace {

constexpr const char* NO_OCR = "text recognition unavailable: images were covered completely";

// Owns the MuPDF handles of one job and drops those that are set when it goes out of scope. MuPDF
// errors jump out of the code without running C++ destructors, so a holder is declared outside the
// guarded call and filled inside it; a handle loaded before an error is then still released.
struct Holders {
  fz_context* ctx;
  fz_image* image = nullptr;
  fz_pixmap* pix = nullptr;
  fz_buffer* buf = nullptr;
  ~Holders() {
    if (pix) fz_drop_pixmap(ctx, pix);
    if (image) fz_drop_image(ctx, image);
    if (buf) fz_drop_buffer(ctx, buf);
  }
};

std::string subtype(const Document& doc, int xref) {
  return doc.name(doc.get(doc.object(xref), "Subtype"));
}

// How an image object is written: its pixel size, colour space (none for a
// stencil mask), depth, and the filter its data is already encoded with
// ("" to have it Flate-compressed here).
struct ImageDict {
  long long w = 0, h = 0;
  const char* colorspace = nullptr;
  int bpc = 8;
  const char* filter = "";
};

// Replaces the stream's whole dictionary and its data.
void replace_stream(Document& doc, int xref, const ImageDict& d, std::string data) {
  if (!*d.filter) data = deflate_bytes(data);
  fz_context* ctx = doc.ctx();
  Holders h{ctx};
  guarded(ctx, "a picture of the PDF cannot be written", [&] {
    pdf_obj* ref = pdf_new_indirect(ctx, doc.raw(), xref, 0);
    fz_try(ctx) {
      // This is the object's live dictionary, not a copy. It is emptied first because old entries
      // such as Decode, DecodeParms or SMask would describe data that is about to go. A caller
      // that wants to keep a soft mask has to link it again afterwards, as rewrite_mask does.
      pdf_obj* dict = pdf_resolve_indirect(ctx, ref);
      while (pdf_dict_len(ctx, dict) > 0) pdf_dict_del(ctx, dict, pdf_dict_get_key(ctx, dict, 0));
      pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
      pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
      pdf_dict_put_int(ctx, dict, PDF_NAME(Width), d.w);
      pdf_dict_put_int(ctx, dict, PDF_NAME(Height), d.h);
      // A null colour space stands for a stencil mask: such an image must carry ImageMask and may
      // not name a colour space.
      if (d.colorspace)
        pdf_dict_put_name(ctx, dict, PDF_NAME(ColorSpace), d.colorspace);
      else
        pdf_dict_put_bool(ctx, dict, PDF_NAME(ImageMask), 1);
      pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), d.bpc);
      h.buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
      // The last argument, 1, tells MuPDF that the buffer is already encoded, so the Filter entry
      // has to name that encoding for the data to be readable.
      pdf_update_stream(ctx, doc.raw(), ref, h.buf, 1);
      pdf_dict_put_name(ctx, dict, PDF_NAME(Filter), *d.filter ? d.filter : "FlateDecode");
    }
    fz_always(ctx) { pdf_drop_obj(ctx, ref); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
}

}  // namespace

// Copies a decoded pixmap into a tightly packed raster without its alpha. A stencil gives one
// channel, any other picture as many channels as the pixmap has colours. The pixmap stays the
// caller's to drop.
Raster pixmap_raster(fz_context* ctx, fz_pixmap* pix, bool stencil) {
  const int pw = fz_pixmap_width(ctx, pix), ph = fz_pixmap_height(ctx, pix);
  const int n = fz_pixmap_components(ctx, pix);
  const int alpha = fz_pixmap_alpha(ctx, pix);
  const int colours = n - alpha;
  const size_t stride = static_cast<size_t>(fz_pixmap_stride(ctx, pix));
  const unsigned char* s = fz_pixmap_samples(ctx, pix);
  Raster out(pw, ph, stencil ? 1 : colours);
  const size_t oc = static_cast<size_t>(out.n);
  // Without alpha, a pixmap row and a raster row hold the same bytes, so whole rows can be copied.
  // Only the row starts differ, since the pixmap's stride may be larger than width times channels.
  if (!stencil && alpha == 0) {
    // Samples as they are: row by row.
    const size_t bytes = static_cast<size_t>(pw) * oc;
    for (int y = 0; y < ph; ++y)
      std::memcpy(out.px.data() + static_cast<size_t>(y) * bytes, s + static_cast<size_t>(y) * stride, bytes);
    return out;
  }
  for (int y = 0; y < ph; ++y) {
    const unsigned char* row = s + static_cast<size_t>(y) * stride;
    for (int x = 0; x < pw; ++x) {
      const unsigned char* p = row + static_cast<size_t>(x) * static_cast<size_t>(n);
      const size_t o = (static_cast<size_t>(y) * static_cast<size_t>(pw) + static_cast<size_t>(x)) * oc;
      if (stencil) {
        // Painted samples come out set: painted is black here, on white.
        const unsigned char v = colours == 0 ? p[n - 1] : p[0];
        out.px[o] = static_cast<char>(255 - v);
      } else {
        // The loop runs over the colours only; the alpha byte that follows them in each pixel is
        // stepped over by n, not copied.
        for (size_t c = 0; c < oc; ++c) out.px[o + c] = static_cast<char>(p[c]);
      }
    }
  }
  return out;
}

namespace {

// Brings a decoded pixmap to grey or RGB (dropping alpha) unless it is a
// stencil mask; plain C inside a guarded call.
void plain_colours(fz_context* ctx, fz_pixmap*& pix, bool stencil) {
  fz_colorspace* cs = fz_pixmap_colorspace(ctx, pix);
  const int colours = fz_pixmap_components(ctx, pix) - fz_pixmap_alpha(ctx, pix);
  // The colour space may be null, hence the test before asking its kind. The channel count is
  // checked too, because the rasters made from the result are handled as either one or three
  // channels.
  if (stencil || (cs && (fz_colorspace_is_gray(ctx, cs) || fz_colorspace_is_rgb(ctx, cs)) &&
                  (colours == 1 || colours == 3)))
    return;
  // The old pixmap is dropped only once the conversion has succeeded. If it throws, `pix` still
  // points to the old one and the caller's holder releases it.
  fz_pixmap* rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 0);
  fz_drop_pixmap(ctx, pix);
  pix = rgb;
}

}  // namespace

// A quick test on the raw bytes that spares most streams a full parse. It looks for BI standing as
// a word: "q BI /W 8" passes, "BIG" does not. A BI inside a text string may pass as well, so true
// means only that parsing is worthwhile.
bool maybe_inline_image(const std::string& bytes) {
  for (size_t p = bytes.find("BI"); p != std::string::npos; p = bytes.find("BI", p + 1)) {
    const bool before = p == 0 || is_cs_space(static_cast<unsigned char>(bytes[p - 1])) || bytes[p - 1] == ']' ||
                        bytes[p - 1] == ')' || bytes[p - 1] == '>';
    const bool after = p + 2 < bytes.size() && (is_cs_space(static_cast<unsigned char>(bytes[p + 2])) || bytes[p + 2] == '/');
    if (before && after) return true;
  }
  return false;
}

// Tells whether a stream shows text. The byte search comes first because parsing costs more: a
// stream without Tj, TJ, a single quote or a double quote can hold no show operator. A hit may
// still lie inside a string, so the parsed operators decide. Unreadable or unparsable streams give
// false.
bool has_show(const Document& doc, int xref) {
  std::string bytes;
  try {
    bytes = doc.stream(xref);
  } catch (const PdfError&) {
    return false;
  }
  if (bytes.find("Tj") == std::string::npos && bytes.find("TJ") == std::string::npos &&
      bytes.find('\'') == std::string::npos && bytes.find('"') == std::string::npos)
    return false;
  try {
    for (const COp& op : cs_parse(bytes))
      if (is_show_op(op.op)) return true;
  } catch (const CSError&) {
  }
  return false;
}

// Sets the flag when the bytes hold an inline image and leaves it alone otherwise, so a caller
// that wants the answer for one stream has to clear it beforehand.
void ResWalk::check_inline_bytes(const std::string& bytes) {
  if (!maybe_inline_image(bytes)) return;
  try {
    for (const COp& op : cs_parse(bytes))
      if (op.op == "BI") {
        inline_image = true;
        return;
      }
  } catch (const CSError&) {
    inline_image = true;  // a stream we cannot parse may paint one
  }
}

void ResWalk::check_inline(int xref, int holder) {
  try {
    const bool before = inline_image;
    // Cleared so that a true after the check comes from this stream alone. The stream is then
    // listed together with the object whose resources its inline images look up their colour
    // spaces in.
    inline_image = false;
    check_inline_bytes(doc_.stream(xref));
    if (inline_image) inline_streams.push_back({xref, holder});
    inline_image = inline_image || before;
  } catch (const PdfError&) {
  }
}

void ResWalk::walk_page(int pno) {
  try {
    pdf_obj* holder = res_holder(doc_, doc_.page_obj(pno));
    int hx = doc_.xref_of(holder);
    // The resources may sit in a dictionary without an object number of its own; the page's number
    // then stands in, since the walk and the inline images find their holder by number.
    if (hx <= 0) hx = doc_.page_xref(pno);
    for (int x : doc_.content_xrefs(pno)) check_inline(x, hx);
    walk(hx, 0);
  } catch (const PdfError&) {
  }
}

// The visited test comes before the inline check, so a form used in several places is listed once.
// The form is passed as its own holder because its content uses the resources in its own
// dictionary. It is `walk` that marks it as visited.
void ResWalk::walk_form(int xref, int depth) {
  if (visited_.count(xref) || depth > MAX_WALK_DEPTH) return;
  check_inline(xref, xref);
  walk(xref, depth);
}

void ResWalk::walk(int holder, int depth) {
  // Marking the holder on entry ends cycles, such as a form whose resources name itself. The depth
  // limit bounds long chains of nested forms that never repeat.
  if (depth > MAX_WALK_DEPTH || !visited_.insert(holder).second) return;
  ResMap xobjs, pats, fonts;
  try {
    pdf_obj* obj = doc_.object(holder);
    xobjs = res_entries(doc_, obj, "Resources/XObject");
    pats = res_entries(doc_, obj, "Resources/Pattern");
    fonts = res_entries(doc_, obj, "Resources/Font");
  } catch (const PdfError&) {
    return;
  }
  for (const auto& [name, x] : xobjs) {
    try {
      const std::string st = subtype(doc_, x);
      if (st == "Image") {
        // The list keeps the order of first sight and holds an image once, even when several names
        // or forms refer to it.
        if (std::find(images.begin(), images.end(), x) == images.end()) images.push_back(x);
      } else if (st == "Form") {
        walk_form(x, depth + 1);
      }
    } catch (const PdfError&) {
    }
  }
  for (const auto& [name, x] : pats) {
    try {
      // A shading pattern is a plain dictionary with no content stream, so there is nothing in it
      // to walk.
      if (!doc_.is_stream(x)) continue;
    } catch (const PdfError&) {
      continue;
    }
    // Has to run before walk_form, which marks the pattern as visited and would make this test
    // fail. Only patterns that show text are collected, but the images of the others are still
    // walked below.
    if (!visited_.count(x) && std::find(patterns.begin(), patterns.end(), x) == patterns.end() && has_show(doc_, x))
      patterns.push_back(x);
    walk_form(x, depth + 1);
  }
  for (const auto& [name, x] : fonts) {
    try {
      pdf_obj* f = doc_.object(x);
      // Type3 glyphs are drawn by content streams that may paint images from the font's own
      // resources. The font itself is a dictionary and not a stream, so it goes straight to `walk`
      // without the inline check of walk_form.
      if (doc_.name(doc_.get(f, "Subtype")) == "Type3" && doc_.get(f, "Resources")) walk(x, depth + 1);
    } catch (const PdfError&) {
    }
  }
}

// Reads a number of the object's dictionary, cut to a whole number (7.9 gives 7). A missing key,
// another type and an unreadable object all give 0, which the callers take as no usable size.
long long int_key(const Document& doc, int xref, const char* key) {
  try {
    pdf_obj* v = doc.resolve(doc.get(doc.object(xref), key));
    if (doc.kind(v) != Document::Kind::number) return 0;
    return static_cast<long long>(doc.number(v));
  } catch (const PdfError&) {
    return 0;
  }
}

namespace {

// MuPDF decodes a damaged picture as far as it can and only warns; the
// warnings of one decode are listened to so such a picture counts as not
// decoded (an unread part of it must not stay in the file).
struct DecodeWarnings {
  fz_context* ctx;
  void* saved_user = nullptr;
  fz_warning_cb* saved = nullptr;
  bool damaged = false;

  explicit DecodeWarnings(fz_context* c) : ctx(c) {
    // MuPDF counts repeats of its last message instead of reporting them again. Flushing forgets
    // that message, so the same warning raised by this decode reaches the listener even if an
    // earlier picture caused it too.
    fz_flush_warnings(ctx);
    saved = fz_warning_callback(ctx, &saved_user);
    fz_set_warning_callback(ctx, listen, this);
  }
  ~DecodeWarnings() {
    // Pending repeats are flushed while this listener is still installed, so they do not reach the
    // earlier callback. MuPDF holds a pointer to this object until the callback is put back, so
    // the object must stay in place for the whole decode.
    fz_flush_warnings(ctx);
    fz_set_warning_callback(ctx, saved, saved_user);
  }
  // Looks for the words as plain lower-case substrings, so one matching warning marks the whole
  // decode as damaged. Nothing resets the flag; a new decode needs a new object.
  static void listen(void* user, const char* message) {
    static constexpr const char* DAMAGE[] = {"error", "corrupt", "truncated", "premature", "cannot", "unexpected"};
    for (const char* word : DAMAGE)
      if (std::strstr(message, word)) static_cast<DecodeWarnings*>(user)->damaged = true;
  }
};

// The pixel size a JPEG's frame header gives; false when no frame header
// is found before the data starts.
bool jpeg_frame_size(const unsigned char* p, size_t n, long long& w, long long& h) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  // Steps from segment to segment. The two-byte length counts itself but not the two marker bytes,
  // so the next segment is at + 2 + len: a segment at 2 with length 16 leads to 20.
  for (size_t at = 2; at + 4 <= n;) {
    if (p[at] != 0xFF) return false;
    const unsigned char marker = p[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const size_t len = static_cast<size_t>(p[at + 2]) << 8 | p[at + 3];
    // The markers C0 to CF open a frame, except C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic coding settings), which are skipped by their length like other segments.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Marker, length, precision, height and width take 2 + 2 + 1 + 2 + 2 = 9 bytes, and all of
      // them must lie within the data before the size is read.
      if (at + 9 > n) return false;
      h = p[at + 5] << 8 | p[at + 6];
      w = p[at + 7] << 8 | p[at + 8];
      return true;
    }
    // DA starts the scan data, after which segments can no longer be stepped through. A length
    // below 2 is impossible, as the length counts its own two bytes.
    if (marker == 0xDA || len < 2) return false;
    at += 2 + len;
  }
  return false;
}

// Whether the image is stored as a JPEG alone whose frame disagrees with
// the image's own size: MuPDF decodes the size the dictionary gives out of
// data laid out for another, and viewers that follow the frame show a
// different picture from the one that would be read.
bool jpeg_size_disagrees(fz_context* ctx, pdf_obj* obj, long long w, long long h) {
  pdf_obj* filter = pdf_dict_get(ctx, obj, PDF_NAME(Filter));
  // An array with one filter means the same as the bare name. With a longer chain the raw bytes
  // are not a plain JPEG, so the comparison is left out and the answer is false.
  if (pdf_is_array(ctx, filter) && pdf_array_len(ctx, filter) == 1) filter = pdf_array_get(ctx, filter, 0);
  if (!pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode))) return false;
  fz_buffer* raw = pdf_load_raw_stream(ctx, obj);
  unsigned char* data = nullptr;
  const size_t n = fz_buffer_storage(ctx, raw, &data);
  long long fw = 0, fh = 0;
  // `data` points into the buffer, so the header is read before the buffer is dropped. For a
  // dictionary size of 800 by 600, a frame of 800 by 0 agrees and one of 1600 by 600 does not;
  // without a frame header there is nothing to disagree with.
  const bool found = jpeg_frame_size(data, n, fw, fh);
  fz_drop_buffer(ctx, raw);
  // A height of 0 is given later in the data (a DNL marker).
  return found && (fw != w || (fh != 0 && fh != h));
}

}  // namespace

// Decodes an image object to grey or RGB, or to black on white for a stencil. It throws rather
// than returning a partly decoded picture, and `meta`, which tells write_image how to store the
// result, is filled only on success.
Raster xref_to_picture(const Document& doc, int xref, ImageMeta* meta) {
  const long long w = int_key(doc, xref, "Width"), h = int_key(doc, xref, "Height");
  if (w <= 0 || h <= 0) throw PdfError("the picture has no size");
  if (w * h > MAX_IMAGE_PIXELS || w > MAX_IMAGE_PIXELS || h > MAX_IMAGE_PIXELS)
    throw PdfLimitError("picture too large");
  fz_context* ctx = doc.ctx();
  Holders hold{ctx};
  ImageMeta m;
  bool stencil = false;
  DecodeWarnings warnings(ctx);
  guarded(ctx, "a picture of the PDF cannot be decoded", [&] {
    pdf_obj* obj = pdf_new_indirect(ctx, doc.raw(), xref, 0);
    fz_try(ctx) {
      pdf_obj* bpc = pdf_dict_get(ctx, obj, PDF_NAME(BitsPerComponent));
      const int depth = pdf_is_number(ctx, bpc) ? pdf_to_int(ctx, bpc) : 8;
      // MuPDF gives an empty name when Filter is an array, so this covers the single filter and
      // the loop below covers the list.
      const char* filter_name = pdf_to_name(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Filter)));
      pdf_obj* filters = pdf_dict_get(ctx, obj, PDF_NAME(Filter));
      bool jpeg = std::strstr(filter_name, "DCT") || std::strstr(filter_name, "JPX");
      for (int i = 0; pdf_is_array(ctx, filters) && i < pdf_array_len(ctx, filters); ++i) {
        const char* f = pdf_to_name(ctx, pdf_array_get(ctx, filters, i));
        if (std::strstr(f, "DCT") || std::strstr(f, "JPX")) jpeg = true;
      }
      stencil = pdf_to_bool(ctx, pdf_dict_get(ctx, obj, PDF_NAME(ImageMask)));
      m.bpc1 = depth == 1 || stencil;
      // A stencil is written back as one-bit data whatever its filter was, so it does not count as
      // a JPEG.
      m.jpeg = jpeg && !stencil;
      m.mask = stencil;
      // Thrown inside the try block, so the object is dropped and the caller sees an ordinary
      // decoding failure, before any pixels are made.
      if (jpeg_size_disagrees(ctx, obj, w, h)) fz_throw(ctx, FZ_ERROR_GENERIC, "frame size");
      hold.image = pdf_load_image(ctx, doc.raw(), obj);
      hold.pix = fz_get_pixmap_from_image(ctx, hold.image, nullptr, nullptr, nullptr, nullptr);
      plain_colours(ctx, hold.pix, stencil);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, obj); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  // Brings out warnings still held back as repeats, so that `damaged` is final when it is tested.
  fz_flush_warnings(ctx);
  if (warnings.damaged) throw PdfError("the picture is damaged");
  Raster out = pixmap_raster(ctx, hold.pix, stencil);
  if (meta) *meta = m;
  return out;
}

// Returns the mask's object number, with `mask` scaled to the picture's size so that one index
// addresses the same pixel in both. Without a mask, or when the mask cannot be decoded, it returns
// 0 and the picture is handled as one without a mask.
int soft_mask(const Document& doc, int xref, int w, int h, Raster& mask) {
  try {
    const int mx = doc.xref_of(doc.get(doc.object(xref), "SMask"));
    if (mx <= 0) return 0;
    mask = resize(to_grey(xref_to_picture(doc, mx)), w, h);
    return mx;
  } catch (const PdfError&) {
    mask = {};
    return 0;
  }
}

void write_image(Document& doc, int xref, const Raster& picture, const ImageMeta& meta) {
  ImageDict d{picture.w, picture.h, picture.n == 1 ? "DeviceGray" : "DeviceRGB"};
  // The order of the cases matters: a stencil comes first, as its dictionary differs from the
  // others. One-bit storage needs a one-channel picture, so a one-bit image whose result has three
  // channels is stored with 8 bits per channel.
  if (meta.mask) {
    d.colorspace = nullptr;
    d.bpc = 1;
    replace_stream(doc, xref, d, pack_bits(to_grey(picture)));
  } else if (meta.jpeg) {
    d.filter = "DCTDecode";
    replace_stream(doc, xref, d, encode_jpeg(picture, 92));
  } else if (meta.bpc1 && picture.n == 1) {
    d.bpc = 1;
    replace_stream(doc, xref, d, pack_bits(picture));
  } else {
    replace_stream(doc, xref, d, picture.px);
  }
}

void write_black_image(Document& doc, int xref, long long w, long long h) {
  // Beyond any size a viewer could draw, one pixel paints the same black
  // over the image's place.
  if (w <= 0 || h <= 0 || w > 1'000'000 || h > 1'000'000 || w * h > 20'000'000'000LL) w = h = 1;
  // Rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes.
  const size_t row = static_cast<size_t>((w + 7) / 8);
  // The black data can run to gigabytes, so it is never built as a whole. A block of at most 1 MiB
  // of zeros is fed to zlib again and again instead.
  std::string zeros(std::min<size_t>(row * static_cast<size_t>(h), size_t{1} << 20), '\0');
  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) throw Error("a picture could not be compressed");
  std::string out;
  char chunk[1 << 16];
  size_t left = row * static_cast<size_t>(h);
  int flush = Z_NO_FLUSH;
  // Each round feeds one block, and the one that uses up `left` also tells zlib to finish. For 2.5
  // MiB the rounds take 1, 1 and 0.5 MiB, the last with Z_FINISH.
  do {
    const size_t take = std::min(left, zeros.size());
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(take);
    // A completely filled chunk may mean that more output is waiting, so zlib is called until it
    // leaves room in the chunk. By then it has also taken the whole input block, and next_in can
    // be set anew.
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      deflate(&z, flush);
      out.append(chunk, sizeof chunk - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  // 1-bit grey whose zero samples are black.
  replace_stream(doc, xref, ImageDict{w, h, "DeviceGray", 1, "FlateDecode"}, std::move(out));
}

// Gives one picture to the recogniser. An unchanged picture comes back empty with `changed` false,
// so callers test that first. A changed one has three channels and possibly another size, which
// callers scale back. When no reading is possible, the result is a black picture of the input's
// shape, counted as one box.
Images::Read Images::ocr_redact(const Raster& picture) {
  if (!unavailable_ && pictures_) {
    Pixels in{picture.w, picture.h, to_rgb(picture).px};
    PixelRedaction r = pictures_->redact_pixels(in, engine_);
    if (r.status == PictureStatus::redacted) {
      ocr_used = true;
      for (const auto& [etype, n] : r.stats.by_type) stats_.count(etype, n);
      Read out;
      out.picture.w = r.pixels.width;
      out.picture.h = r.pixels.height;
      out.picture.n = 3;
      out.picture.px = std::move(r.pixels.rgb);
      // The comparison is with the RGB copy that was handed in, not with `picture`, which may have
      // one channel and would then always differ.
      out.changed = out.picture.w != picture.w || out.picture.h != picture.h || out.picture.px != in.rgb;
      out.boxes = r.stats.boxes.value_or(0);
      // A picture that was altered without a reported box still counts as one, so the totals show
      // that something was covered.
      if (out.changed && out.boxes == 0) out.boxes = 1;
      if (!out.changed) out.picture = {};
      return out;
    }
    // Remembered for the rest of this object's life: later pictures are covered at once without
    // calling the recogniser again.
    unavailable_ = true;
  }
  warn_(NO_OCR, false);
  Read out{Raster(picture.w, picture.h, picture.n, 0), true, 1};
  return out;
}

void Images::xref_image(int xref) {
  ImageMeta meta;
  Raster picture;
  bool decoded = true;
  try {
    picture = xref_to_picture(doc_, xref, &meta);
  } catch (const PdfError& e) {
    decoded = false;
    warn_("image " + std::to_string(xref) + ": cannot decode (" + e.tw_reason + "); covered", false);
  }
  ++checked;
  if (!decoded) {
    // There are no pixels to take a size from, so the dictionary's figures are used. Missing ones
    // arrive as 0, which write_black_image turns into a single pixel.
    write_black_image(doc_, xref, int_key(doc_, xref, "Width"), int_key(doc_, xref, "Height"));
    ++redacted;
    ++boxes;
    return;
  }
  Raster mask;
  if (const int mx = soft_mask(doc_, xref, picture.w, picture.h, mask); mx > 0) {
    alpha_image(xref, picture, meta, mask, mx);
    return;
  }
  Read r = ocr_redact(picture);
  if (!r.changed) return;
  // The recogniser may return another size; scaling back keeps the object's pixel size. Grey is
  // then restored where possible, because a one-bit image keeps its depth only with one channel.
  Raster result = resize(std::move(r.picture), picture.w, picture.h);
  if (picture.n == 1) result = grey_if_plain(std::move(result));
  write_image(doc_, xref, result, meta);
  ++redacted;
  boxes += r.boxes;
}

// The picture is read as it looks over white, but only changed pixels are taken over from the
// result. The others keep their stored colour and transparency: a black pixel under a mask of 0
// shows as white, stays unchanged and remains black and invisible in the file.
void Images::alpha_image(int xref, const Raster& picture, const ImageMeta& meta, const Raster& mask, int mask_xref) {
  const Raster shown = over_white(picture, mask);
  Read r = ocr_redact(shown);
  if (!r.changed) return;
  const Raster result = resize(std::move(r.picture), picture.w, picture.h);
  // If nothing could be read, the whole picture counts as changed, so all of it is covered and
  // made opaque, including pixels that were already as dark as the cover.
  const Raster changed = unavailable_ || !pictures_ ? Raster(picture.w, picture.h, 1, 255) : changed_mask(shown, result);
  Raster merged = picture.n == 3 ? picture : to_rgb(picture);
  const Raster rgb = to_rgb(result);
  Raster new_mask = mask;
  for (size_t i = 0; i < changed.px.size(); ++i) {
    if (!changed.px[i]) continue;
    for (size_t c = 0; c < 3; ++c) merged.px[i * 3 + c] = rgb.px[i * 3 + c];
    // A covered pixel must be fully opaque, or the box would vanish where the picture was
    // transparent.
    new_mask.px[i] = static_cast<char>(255);
  }
  if (picture.n == 1) merged = grey_if_plain(std::move(merged));
  // This has to come before rewrite_mask: writing the image empties its dictionary, and the link
  // to the soft mask goes with it.
  write_image(doc_, xref, merged, meta);
  rewrite_mask(xref, mask_xref, std::move(new_mask));
  ++redacted;
  boxes += r.boxes;
}

void Images::rewrite_mask(int xref, int mask_xref, Raster new_mask) {
  const long long mw = int_key(doc_, mask_xref, "Width"), mh = int_key(doc_, mask_xref, "Height");
  // The mask was scaled to the picture for the merge and goes back to its own size here. With a
  // missing or too large size it is stored at the picture's size.
  if (mw > 0 && mh > 0 && mw <= MAX_IMAGE_PIXELS && mh <= MAX_IMAGE_PIXELS && mw * mh <= MAX_IMAGE_PIXELS)
    new_mask = resize(std::move(new_mask), static_cast<int>(mw), static_cast<int>(mh));
  write_image(doc_, mask_xref, new_mask, ImageMeta{});
  fz_context* ctx = doc_.ctx();
  guarded(ctx, "a picture of the PDF cannot be written", [&] {
    pdf_obj* obj = pdf_load_object(ctx, doc_.raw(), xref);
    fz_try(ctx) { pdf_dict_put_drop(ctx, obj, PDF_NAME(SMask), pdf_new_indirect(ctx, doc_.raw(), mask_xref, 0)); }
    fz_always(ctx) { pdf_drop_obj(ctx, obj); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  // Keeps later passes from reading the mask as a picture in its own right.
  done.insert(mask_xref);
}

// Handles the page's image groups, then single images, then streams with inline images. `done` and
// `inline_done_` persist between pages, so an object shared by pages is handled once. Returns true
// when a stream with inline images could not be read or rewritten.
bool Images::page(int pno) {
  ResWalk walker(doc_);
  walker.walk_page(pno);
  groups(pno, walker.images);
  std::vector<int> order = walker.images;
  std::vector<ResWalk::InlineStream> streams = walker.inline_streams;
  std::set<int> appearances;
  // Appearances of the page's annotations and widgets.
  try {
    pdf_obj* annots = doc_.resolve(doc_.get(doc_.page_obj(pno), "Annots"));
    for (int i = 0, n = doc_.length(annots); i < n; ++i) {
      const int ax = doc_.xref_of(doc_.item(annots, i));
      if (ax <= 0) continue;
      ResWalk aw(doc_);
      pdf_obj* ap = doc_.resolve(doc_.get(doc_.object(ax), "AP"));
      const auto appearance = [&](int x) {
        aw.walk_form(x, 0);
        appearances.insert(x);
      };
      // An appearance entry is either a stream or a dictionary of streams by state, such as the on
      // and off states of a check box; both forms are walked.
      for (const char* key : {"N", "D", "R"}) {
        pdf_obj* v = doc_.get(ap, key);
        if (const int x = doc_.xref_of(v); x > 0) {
          if (doc_.is_stream(x)) appearance(x);
          continue;
        }
        pdf_obj* states = doc_.resolve(v);
        for (int k = 0, m = doc_.length(states); doc_.kind(states) == Document::Kind::dict && k < m; ++k)
          if (const int x = doc_.xref_of(doc_.value_at(states, k)); x > 0 && doc_.is_stream(x)) appearance(x);
      }
      for (int x : aw.images)
        if (std::find(order.begin(), order.end(), x) == order.end()) order.push_back(x);
      streams.insert(streams.end(), aw.inline_streams.begin(), aw.inline_streams.end());
    }
  } catch (const PdfError&) {
  }
  for (int x : order) {
    if (!done.insert(x).second) continue;
    if (std::min(int_key(doc_, x, "Width"), int_key(doc_, x, "Height")) < MIN_IMAGE_SIDE) continue;
    xref_image(x);
  }
  bool unread = false;
  for (const auto& st : streams) {
    if (!inline_done_.insert(st.xref).second) continue;
    // An appearance painting an inline image is read as drawn; one without
    // a box to draw it in has its inline images read one by one.
    if (appearances.count(st.xref) && raster_form(st.xref)) continue;
    if (!inline_stream(st.xref, st.holder)) unread = true;
  }
  return unread;
}

namespace {

// Gives the stream new content and resources (an XObject dictionary naming
// `image` as /TWIm, or nothing when `image` is 0).
void replace_form(Document& doc, int xref, const std::string& content, int image) {
  doc.write_stream(xref, content);
  fz_context* ctx = doc.ctx();
  guarded(ctx, "a picture of the PDF cannot be written", [&] {
    pdf_obj* stream = pdf_load_object(ctx, doc.raw(), xref);
    fz_try(ctx) {
      // Puts a new, empty Resources dictionary in place of the old one, so the form no longer
      // refers to the images, fonts and forms it used before.
      pdf_obj* res = pdf_dict_put_dict(ctx, stream, PDF_NAME(Resources), 1);
      if (image > 0) {
        pdf_obj* xobjs = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1);
        pdf_dict_puts_drop(ctx, xobjs, "TWIm", pdf_new_indirect(ctx, doc.raw(), image, 0));
      }
    }
    fz_always(ctx) { pdf_drop_obj(ctx, stream); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
}

// The stream's bounding box in its own space; false when it has none of at
// least one unit a side.
bool form_box(const Document& doc, int xref, double box[4]) {
  pdf_obj* bbox = doc.resolve(doc.get(doc.object(xref), "BBox"));
  if (doc.kind(bbox) != Document::Kind::array || doc.length(bbox) != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    pdf_obj* item = doc.resolve(doc.item(bbox, i));
    if (doc.kind(item) != Document::Kind::number) return false;
    v[i] = doc.number(item);
  }
  // The corners may be given in any order: [100 50 0 0] becomes 0, 0, 100, 50.
  box[0] = std::min(v[0], v[2]), box[1] = std::min(v[1], v[3]);
  box[2] = std::max(v[0], v[2]), box[3] = std::max(v[1], v[3]);
  return box[2] - box[0] >= 1 && box[3] - box[1] >= 1;
}

}  // namespace

// Replaces a whole appearance by one picture of it if reading that picture changes anything. True
// means the stream has been dealt with, be it unchanged, replaced or emptied; false means it could
// not be set up for drawing, and the caller goes through its inline images instead.
bool Images::raster_form(int xref) {
  double box[4];
  try {
    if (!form_box(doc_, xref, box)) return false;
  } catch (const PdfError&) {
    return false;
  }
  // Drawn alone on a scratch page at three times its size (less for a huge
  // box), with its transparency.
  const int count = doc_.page_count();
  Raster shown, alpha;
  std::string failure;
  try {
    const std::optional<int> pno = scratch_page(doc_, xref);
    if (!pno) return false;
    LoadedPage page(doc_, *pno);
    fz_context* ctx = doc_.ctx();
    fz_pixmap* pix = nullptr;
    const double area = std::max(1.0, (box[2] - box[0]) * (box[3] - box[1]));
    // At the square root, area times zoom squared equals the pixel budget, so large boxes are
    // scaled to fit it. Below the budget the factor stops at 3: a box of 200 by 100 is drawn at
    // 600 by 300.
    const float zoom = static_cast<float>(std::min(3.0, std::sqrt(OCR_PAGE_PIXELS / area)));
    guarded(ctx, "the picture cannot be drawn", [&] {
      pix = fz_new_pixmap_from_page_contents(ctx, page.get(), fz_scale(zoom, zoom), fz_device_rgb(ctx), 1);
    });
    const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
    const size_t stride = static_cast<size_t>(fz_pixmap_stride(ctx, pix));
    const unsigned char* s = fz_pixmap_samples(ctx, pix);
    shown = Raster(w, h, 3);
    alpha = Raster(w, h, 1);
    // Samples come premultiplied by their alpha: laid on white they are
    // the sample plus the white the transparency lets through.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = s + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
        // Half-transparent black with sample 0 and alpha 128 gives 0 + 255 - 128 = 127, a mid
        // grey. The minimum guards against rounding above 255.
        for (size_t c = 0; c < 3; ++c) shown.px[i * 3 + c] = static_cast<char>(std::min(255, p[c] + 255 - p[3]));
        alpha.px[i] = static_cast<char>(p[3]);
      }
    fz_drop_pixmap(ctx, pix);
  } catch (const PdfError& e) {
    failure = e.tw_reason;
  }
  // Runs after success and failure alike, so the scratch page does not stay in the document. The
  // loaded page is already released, as it lived inside the try block.
  drop_pages_from(doc_, count);
  // An appearance that could not be drawn was not read either, so its content and resources are
  // emptied instead of being left in place.
  if (!failure.empty()) {
    try {
      replace_form(doc_, xref, "", 0);
    } catch (const PdfError&) {
    }
    warn_("an annotation's picture could not be read and was removed (" + failure + ")", false);
    return true;
  }
  ++checked;
  Read r = ocr_redact(shown);
  if (!r.changed) return true;
  const Raster result = to_rgb(resize(std::move(r.picture), shown.w, shown.h));
  // Boxes show also where the drawing was transparent.
  const Raster cover =
      unavailable_ || !pictures_ ? Raster(shown.w, shown.h, 1, 255) : changed_mask(shown, result);
  for (size_t i = 0; i < alpha.px.size(); ++i)
    if (cover.px[i]) alpha.px[i] = static_cast<char>(255);
  // The mask is added first because the image's dictionary refers to it by number.
  const int mask_xref = add_image(doc_, alpha, 0);
  const int image_xref = add_image(doc_, result, mask_xref);
  // An image is painted on the unit square, so the matrix stretches it over the box: for the box
  // 10, 20, 110, 70 it scales by 100 and 50 and moves to 10, 20.
  replace_form(doc_, xref,
               "q " + num(box[2] - box[0]) + " 0 0 " + num(box[3] - box[1]) + " " + num(box[0]) + " " + num(box[1]) +
                   " cm /TWIm Do Q\n",
               image_xref);
  // Both new objects hold finished results; without these entries `leftovers` would read them
  // again.
  done.insert(mask_xref);
  done.insert(image_xref);
  ++redacted;
  boxes += r.boxes;
  return true;
}

namespace {

// Where "ID" of the inline image starting at `start` is (npos for none).
size_t inline_data_mark(const std::string& bytes, size_t start, size_t end) {
  // Starts behind "BI". A match needs a space or a closing bracket before it and white space after
  // it, so the name /ID, preceded by a slash, is not mistaken for the start of the data.
  for (size_t k = start + 2; k + 2 < end; ++k) {
    if (bytes[k] != 'I' || bytes[k + 1] != 'D') continue;
    const auto b = static_cast<unsigned char>(bytes[k - 1]);
    if ((is_cs_space(b) || b == ']' || b == '>' || b == ')') && is_cs_space(static_cast<unsigned char>(bytes[k + 2])))
      return k;
  }
  return std::string::npos;
}

std::string hex_bytes(const std::string& data) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2 + data.size() / 32 + 2);
  for (size_t i = 0; i < data.size(); ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    out += DIGITS[b >> 4];
    out += DIGITS[b & 15];
    // A line break after 64 bytes, or 128 digits, keeps lines short; hex decoding ignores white
    // space. The closing ">" marks the end of the data.
    if (i % 64 == 63) out += '\n';
  }
  return out + ">";
}

// An inline image holding `picture`, written like an image object would be
// (hex text, so no byte of the data can read as the image's end).
std::string inline_bytes(const Raster& picture, const ImageMeta& meta) {
  std::string head = "BI /W " + std::to_string(picture.w) + " /H " + std::to_string(picture.h);
  std::string data;
  if (meta.mask) {
    // Filters are listed in the order of decoding: the hex text is undone first, then Flate or,
    // below, JPEG. The cases follow write_image and must stay in step with the data built beside
    // them.
    head += " /IM true /BPC 1 /F [/AHx /Fl]";
    data = deflate_bytes(pack_bits(to_grey(picture)));
  } else if (meta.jpeg) {
    head += std::string(picture.n == 1 ? " /CS /G" : " /CS /RGB") + " /BPC 8 /F [/AHx /DCT]";
    data = encode_jpeg(picture, 92);
  } else if (meta.bpc1 && picture.n == 1) {
    head += " /CS /G /BPC 1 /F [/AHx /Fl]";
    data = deflate_bytes(pack_bits(picture));
  } else {
    head += std::string(picture.n == 1 ? " /CS /G" : " /CS /RGB") + " /BPC 8 /F [/AHx /Fl]";
    data = deflate_bytes(picture.px);
  }
  return head + " ID\n" + hex_bytes(data) + "\nEI";
}

}  // namespace

bool Images::inline_stream(int xref, int holder) {
  std::string bytes;
  std::vector<COp> ops;
  try {
    bytes = doc_.stream(xref);
    ops = cs_parse(bytes);
  } catch (const Error&) {
    return false;
  }
  // Replacements are collected by operator index and spliced in together, since the offsets in
  // `ops` refer to the original bytes and a rewrite in between would shift them.
  std::map<size_t, std::string> edits;
  for (size_t i = 0; i < ops.size(); ++i)
    if (ops[i].op == "BI")
      if (auto edit = inline_image(bytes, ops[i].start, ops[i].end, holder)) edits[i] = std::move(*edit);
  if (edits.empty()) return true;
  try {
    doc_.write_stream(xref, splice(bytes, ops, edits));
  } catch (const PdfError&) {
    return false;
  }
  return true;
}

std::optional<std::string> Images::inline_image(const std::string& bytes, size_t start, size_t end, int holder) {
  const size_t id = inline_data_mark(bytes, start, end);
  // At least six bytes must follow: "ID" with one white space, and a white space with "EI". With
  // `id` at 40 and `end` at 100, the data is the 54 bytes from 43 up to 97.
  if (id == std::string::npos || end < id + 6) return std::nullopt;
  // Wrapped in dictionary brackets so that MuPDF's object parser can read the entries between BI
  // and ID.
  const std::string head = "<<" + bytes.substr(start + 2, id - start - 2) + ">>";
  const std::string data = bytes.substr(id + 3, end - 3 - (id + 3));
  fz_context* ctx = doc_.ctx();
  Holders hold{ctx};
  long long w = 0, h = 0;
  ImageMeta meta;
  bool decoded = false;
  std::string why = "the picture cannot be read";
  {
    DecodeWarnings warnings(ctx);
    try {
      guarded(ctx, "the picture cannot be read", [&] {
        pdf_obj* dict = nullptr;
        pdf_obj* owner = nullptr;
        fz_stream* stm = nullptr;
        pdf_lexbuf lex;
        pdf_lexbuf_init(ctx, &lex, PDF_LEXBUF_SMALL);
        // These are changed inside the try block and used in the always block; fz_var keeps their
        // values from being lost when an error jumps out.
        fz_var(dict);
        fz_var(owner);
        fz_var(stm);
        fz_try(ctx) {
          stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(head.data()), head.size());
          dict = pdf_parse_stm_obj(ctx, doc_.raw(), stm, &lex);
          fz_drop_stream(ctx, stm);
          // Cleared because the same variable is used for the data stream below and dropped in the
          // always block; a stale pointer would be dropped twice.
          stm = nullptr;
          w = pdf_to_int(ctx, pdf_dict_geta(ctx, dict, PDF_NAME(W), PDF_NAME(Width)));
          h = pdf_to_int(ctx, pdf_dict_geta(ctx, dict, PDF_NAME(H), PDF_NAME(Height)));
          const int bpc = pdf_to_int(ctx, pdf_dict_geta(ctx, dict, PDF_NAME(BPC), PDF_NAME(BitsPerComponent)));
          meta.mask = pdf_to_bool(ctx, pdf_dict_geta(ctx, dict, PDF_NAME(IM), PDF_NAME(ImageMask)));
          meta.bpc1 = bpc == 1 || meta.mask;
          pdf_obj* f = pdf_dict_geta(ctx, dict, PDF_NAME(F), PDF_NAME(Filter));
          for (int k = 0, n = pdf_is_array(ctx, f) ? pdf_array_len(ctx, f) : 1; k < n; ++k) {
            const char* name = pdf_to_name(ctx, pdf_is_array(ctx, f) ? pdf_array_get(ctx, f, k) : f);
            if (std::strstr(name, "DCT") || std::strstr(name, "JPX")) meta.jpeg = !meta.mask;
          }
          // Pictures outside these limits are not decoded, which leaves hold.pix null. The code
          // after the block tells small ones, which are left alone, from the rest, which are
          // covered.
          if (w > 0 && h > 0 && std::min(w, h) >= MIN_IMAGE_SIDE && w <= MAX_IMAGE_PIXELS && h <= MAX_IMAGE_PIXELS &&
              w * h <= MAX_IMAGE_PIXELS) {
            // An inline image may name a colour space defined in the resources of the page or form
            // that paints it, so that holder is loaded for the lookup.
            owner = pdf_load_object(ctx, doc_.raw(), holder);
            pdf_obj* rdb = pdf_dict_get(ctx, owner, PDF_NAME(Resources));
            stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
            hold.image = pdf_load_inline_image(ctx, doc_.raw(), rdb, dict, stm);
            hold.pix = fz_get_pixmap_from_image(ctx, hold.image, nullptr, nullptr, nullptr, nullptr);
            plain_colours(ctx, hold.pix, meta.mask);
          }
        }
        fz_always(ctx) {
          fz_drop_stream(ctx, stm);
          pdf_drop_obj(ctx, dict);
          pdf_drop_obj(ctx, owner);
          pdf_lexbuf_fin(ctx, &lex);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
      });
      fz_flush_warnings(ctx);
      decoded = hold.pix && !warnings.damaged;
      if (warnings.damaged) why = "the picture is damaged";
    } catch (const PdfError&) {
    }
  }
  // Tested before anything is counted, so small pictures leave no trace in the totals. If the
  // dictionary could not be read, both sizes are still 0, this does not apply and the image is
  // covered.
  if (w > 0 && h > 0 && std::min(w, h) < MIN_IMAGE_SIDE) return std::nullopt;
  if (!decoded && w * h > MAX_IMAGE_PIXELS) why = "picture too large";
  ++checked;
  if (!decoded) {
    warn_("an inline image cannot be decoded (" + why + "); covered", false);
    ++redacted;
    ++boxes;
    // One black pixel paints the image's whole place.
    return inline_bytes(Raster(1, 1, 1, 0), ImageMeta{});
  }
  const Raster picture = pixmap_raster(ctx, hold.pix, meta.mask);
  Read r = ocr_redact(picture);
  if (!r.changed) return std::nullopt;
  Raster result = resize(std::move(r.picture), picture.w, picture.h);
  if (picture.n == 1) result = grey_if_plain(std::move(result));
  ++redacted;
  boxes += r.boxes;
  return inline_bytes(result, meta);
}

// Goes through the whole object table and rewrites JPEG streams without their metadata. The image
// dictionary keeps its other entries, since only the encoded bytes are exchanged. However many
// pictures are affected, one warning is given at the end.
void Images::strip_jpeg_metadata() {
  fz_context* ctx = doc_.ctx();
  int n = 0;
  try {
    guarded(ctx, "the PDF is damaged", [&] { n = pdf_xref_len(ctx, doc_.raw()); });
  } catch (const PdfError&) {
    return;
  }
  bool removed = false;
  for (int x = 1; x < n; ++x) {
    try {
      if (!doc_.is_stream(x) || subtype(doc_, x) != "Image") continue;
      std::string data;
      guarded(ctx, "a picture of the PDF cannot be read", [&] {
        pdf_obj* obj = pdf_load_object(ctx, doc_.raw(), x);
        fz_buffer* raw = nullptr;
        fz_var(raw);
        fz_try(ctx) {
          pdf_obj* filter = pdf_dict_get(ctx, obj, PDF_NAME(Filter));
          // As in jpeg_size_disagrees, only a JPEG filter standing alone is accepted, because the
          // raw bytes are then the JPEG itself. For other filters `data` stays empty and the
          // object is skipped.
          if (pdf_is_array(ctx, filter) && pdf_array_len(ctx, filter) == 1) filter = pdf_array_get(ctx, filter, 0);
          if (pdf_name_eq(ctx, filter, PDF_NAME(DCTDecode))) {
            raw = pdf_load_raw_stream_number(ctx, doc_.raw(), x);
            unsigned char* bytes = nullptr;
            const size_t len = fz_buffer_storage(ctx, raw, &bytes);
            data.assign(reinterpret_cast<const char*>(bytes), len);
          }
        }
        fz_always(ctx) {
          fz_drop_buffer(ctx, raw);
          pdf_drop_obj(ctx, obj);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
      });
      if (data.empty()) continue;
      const pictures::Stripped s = pictures::strip_jpeg(data);
      if (!s.removed) continue;
      Holders h{ctx};
      guarded(ctx, "a picture of the PDF cannot be written", [&] {
        pdf_obj* ref = pdf_new_indirect(ctx, doc_.raw(), x, 0);
        fz_try(ctx) {
          h.buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(s.bytes.data()),
                                                 s.bytes.size());
          pdf_update_stream(ctx, doc_.raw(), ref, h.buf, 1);
        }
        fz_always(ctx) { pdf_drop_obj(ctx, ref); }
        fz_catch(ctx) { fz_rethrow(ctx); }
      });
      removed = true;
    } catch (const Error&) {
      // An object that cannot be read, or a damaged JPEG stream, keeps its
      // bytes; its picture was read like any other.
    }
  }
  if (removed) warn_("hidden picture details (author, comments, location) removed", false);
}

// Reads the image objects that no page has led to, so it belongs after the pages, whose work is
// recorded in `done`. The table length is taken once at the start; objects added during the run
// are not visited.
void Images::leftovers() {
  int n = 0;
  fz_context* ctx = doc_.ctx();
  try {
    guarded(ctx, "the PDF is damaged", [&] { n = pdf_xref_len(ctx, doc_.raw()); });
  } catch (const PdfError&) {
    return;
  }
  // Two passes are needed: a mask may have a lower number than its image, and in a single pass it
  // would be read as a picture before its image could mark it as done.
  std::vector<int> found;
  for (int x = 1; x < n; ++x) {
    try {
      if (!doc_.is_stream(x) || subtype(doc_, x) != "Image") continue;
      found.push_back(x);
      // A soft mask is read and rewritten with its image.
      if (const int mx = doc_.xref_of(doc_.get(doc_.object(x), "SMask")); mx > 0) done.insert(mx);
    } catch (const PdfError&) {
    }
  }
  for (int x : found) {
    if (!done.insert(x).second) continue;
    if (std::min(int_key(doc_, x, "Width"), int_key(doc_, x, "Height")) < MIN_IMAGE_SIDE) continue;
    xref_image(x);
  }
}

}  // namespace tw::pdf
