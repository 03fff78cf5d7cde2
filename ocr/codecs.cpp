// Decoding and encoding of picture files over the raw codec libraries. Every
// decoder reads the picture's size first and refuses it before allocating
// when it passes MAX_PICTURE_PIXELS; below that, the memory it takes follows
// the data that decodes, never the size a header declares. Only the first
// frame of an animation or a multi-page TIFF is decoded, the others are
// counted and skipped.
#include "ocr/codecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include "core/errors.h"
#include "ocr/tiff_pages.h"

namespace tw::ocr {

namespace {

// Shared by the JPEG, PNG, WebP and GIF paths for data that does not decode; the HEIF functions
// use a text of their own.
constexpr const char* UNREADABLE = "picture could not be decoded";

// Matches the signature `sig` at offset `at`, where a negative entry stands for any byte. Input
// shorter than the whole signature fails before a byte is read, so callers need no length check of
// their own.
bool starts_with(std::span<const uint8_t> b, std::initializer_list<int> sig, size_t at = 0) {
  if (b.size() < at + sig.size()) return false;
  size_t i = at;
  // The i++ sits behind c >= 0, so it runs for real bytes, and the else branch steps past a
  // wildcard. Each entry moves i by one either way; the four -1 of the WebP signature skip bytes 4
  // to 7.
  for (int c : sig)
    if (c >= 0 && b[i++] != static_cast<uint8_t>(c)) return false;
    else if (c < 0) ++i;
  return true;
}

// ---- JPEG ------------------------------------------------------------------

// libjpeg reports fatal errors through error_exit, which must not return: we
// jump back to the caller's setjmp. No C++ object is created between the
// setjmp and a call into libjpeg, so the jump skips no destructor.
struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to this part, and the handlers cast
  // it to the whole JpegError.
  jpeg_error_mgr pub;
  // Filled by setjmp in the function that owns the libjpeg struct. That function must still be
  // running when a handler jumps.
  std::jmp_buf jump;
  // Recoverable problems met so far. Above zero, decode_jpeg marks the picture damaged but still
  // returns it.
  int warnings;
  bool ended;  // the data ran out; libjpeg goes on as if the picture ended there
  bool short_of_data;  // and a scan needed more of it: what follows is decoded from nothing
  // Arithmetic-coded data whose first band of rows is not its whole picture:
  // several scans, or more rows than one band.
  bool arith_beyond_first_band;
};

void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// Takes the place of libjpeg's printing handler. Warnings arrive with a negative level and are
// counted; trace messages have level 0 or more and are dropped. Besides counting, it decides when
// data that ran out makes the decode fail, and then it leaves by the same jump as jpeg_fail.
void jpeg_note(j_common_ptr c, int level) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  if (level >= 0) return;
  ++err->warnings;
  // compress_jpeg installs this handler too, and sets up no more than `warnings`. The flags and
  // the cast to a decompressor below hold for decoding alone, so a compressor must leave here.
  if (!c->is_decompressor) return;
  // The end of the data is also met by reading ahead, so a file missing only
  // its end marker is whole; it is short when a scan then hits that end.
  const auto* d = reinterpret_cast<j_decompress_ptr>(c);
  // At the end of its input libjpeg's memory source warns with this code and feeds an end marker,
  // which is why a scan that still wants data reports JWRN_HIT_MARKER afterwards.
  if (c->err->msg_code == JWRN_JPEG_EOF) {
    err->ended = true;
    // An arithmetic-coded scan reads past the end of its data as zeros and
    // never warns below, so its end is judged here: data that ends before
    // the first row, with more than one band of rows or scans to come, holds
    // no picture and would be decoded at its full size from nothing.
    if (err->arith_beyond_first_band && d->output_scanline == 0 && d->input_scan_number <= 1)
      std::longjmp(err->jump, 1);
  }
  // A marker hit before the input has ended is corruption in the middle of the file: it counts as
  // a warning, and decoding goes on.
  if (c->err->msg_code != JWRN_HIT_MARKER || !err->ended) return;
  err->short_of_data = true;
  // Data that runs out before the first scan has given a row holds no
  // picture. Failing here, rather than decoding the declared size from
  // nothing, keeps a few hundred bytes declaring a huge picture from costing
  // its size.
  if (d->output_scanline == 0 && d->input_scan_number <= 1) std::longjmp(err->jump, 1);
}

// Copies what apply_tables needs to compress the picture again with the same losses. Runs after
// jpeg_read_header, while cinfo still owns the tables, and takes copies because cinfo is destroyed
// before the result is used.
JpegTables read_tables(const jpeg_decompress_struct& cinfo) {
  JpegTables t;
  for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
    // Stopping at the first empty slot keeps the index in `quant` equal to libjpeg's slot number.
    // With slots 0 and 2 filled, only slot 0 is kept; a component naming slot 2 then makes
    // apply_tables refuse the set.
    if (!cinfo.quant_tbl_ptrs[i]) break;
    std::array<uint16_t, 64> q{};
    for (int k = 0; k < 64; ++k) q[k] = cinfo.quant_tbl_ptrs[i]->quantval[k];
    t.quant.push_back(q);
  }
  for (int c = 0; c < cinfo.num_components; ++c) {
    // A slot number, to be looked up in `quant`, beside the component's horizontal and vertical
    // sampling. A common colour file gives tables 0, 1, 1 and sampling 2x2, 1x1, 1x1.
    t.component_table.push_back(cinfo.comp_info[c].quant_tbl_no);
    t.sampling.emplace_back(cinfo.comp_info[c].h_samp_factor, cinfo.comp_info[c].v_samp_factor);
  }
  return t;
}

// CMYK (Adobe files store it inverted) laid onto RGB.
void cmyk_to_rgb(const uint8_t* in, uint8_t* out, int n, bool inverted) {
  for (int i = 0; i < n; ++i, in += 4, out += 3) {
    int c = in[0], m = in[1], y = in[2], k = in[3];
    // Brings both storage forms to one meaning, 255 for no ink and 0 for full ink, so that the
    // products below serve either.
    if (!inverted) { c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k; }
    // Each colour is what its own ink lets through times what black lets through. With c = 200 and
    // k = 128 red is 200 * 128 / 255 = 100; k = 0 gives black whatever the other inks are.
    out[0] = static_cast<uint8_t>(c * k / 255);
    out[1] = static_cast<uint8_t>(m * k / 255);
    out[2] = static_cast<uint8_t>(y * k / 255);
  }
}

// Reads the header, checks the size, keeps the tables, then decodes row by row. A fatal libjpeg
// error throws, a warning sets `damaged`, and a single scan that runs short keeps the rows it
// gave. For four components the raw inks are kept beside the RGB view, so encode_jpeg_cmyk can
// write them without a trip through RGB.
Decoded decode_jpeg(std::span<const uint8_t> bytes) {
  Decoded out;
  out.format = "jpeg";
  std::vector<uint8_t> scan;
  jpeg_decompress_struct cinfo;
  JpegError err;
  // Fills every handler with libjpeg's default, so the two replacements have to come after it.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_fail;
  err.pub.emit_message = jpeg_note;
  err.warnings = 0;
  err.ended = false;
  err.short_of_data = false;
  err.arith_beyond_first_band = false;
  // Placed before jpeg_create_decompress, as creation can already report a fatal error. Control
  // comes back here with a non-zero value from jpeg_fail or jpeg_note.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(UNREADABLE);
  }
  jpeg_create_decompress(&cinfo);
  // libjpeg reads straight from `bytes`, which must stay alive until the decoder is destroyed.
  // Empty input is a fatal error and takes the jump.
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // TRUE asks for a picture: a stream that holds tables and no image fails here.
  jpeg_read_header(&cinfo, TRUE);
  // Known once the header is read, and needed by jpeg_note from the first row on. A band is 8 rows
  // times the largest vertical sampling factor: with a factor of 2, a single-scan picture of 16
  // rows gives false and one of 17 gives true.
  err.arith_beyond_first_band =
      cinfo.arith_code && (jpeg_has_multiple_scans(&cinfo) ||
                           cinfo.image_height > static_cast<JDIMENSION>(DCTSIZE * cinfo.max_v_samp_factor));
  // The jump covers libjpeg's own failures. An exception thrown by our code passes it by, so the
  // decoder has to be destroyed here before the exception goes on.
  try {
    check_picture_size(cinfo.image_width, cinfo.image_height);
    out.jpeg = read_tables(cinfo);
  } catch (...) {
    jpeg_destroy_decompress(&cinfo);
    throw;
  }
  const bool cmyk = cinfo.num_components == 4;
  const bool grey = cinfo.num_components == 1;
  // Must be set between the header and jpeg_start_decompress. libjpeg does not turn four inks into
  // RGB, so they are asked for as CMYK and cmyk_to_rgb does the rest.
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  Picture& p = out.picture;
  p.mode = grey ? Mode::grey : Mode::rgb;
  // The output sizes are valid from jpeg_start_decompress on, not earlier.
  p.width = static_cast<int>(cinfo.output_width);
  p.height = static_cast<int>(cinfo.output_height);
  // Rows are added as they decode, so the memory taken follows the data.
  p.pixels.reserve(p.stride() * p.height);
  if (cmyk) {
    scan.resize(static_cast<size_t>(cinfo.output_width) * 4);
    out.inks.reserve(scan.size() * p.height);
  }
  // A single scan is decoded as its rows are asked for: once it is short of
  // data, the rows left would be decoded from nothing, so they stay blank.
  const bool one_scan = !jpeg_has_multiple_scans(&cinfo);
  // A file of several scans had all of them read during jpeg_start_decompress, so its rows still
  // carry what the earlier scans gave and are fetched to the end even when data ran short.
  while (cinfo.output_scanline < cinfo.output_height && !(one_scan && err.short_of_data)) {
    // Taken before the read, which moves output_scanline on.
    const int y = static_cast<int>(cinfo.output_scanline);
    // The row has to exist before p.row(y) points at it: at y = 0 the buffer grows to one stride,
    // at y = 1 to two.
    p.pixels.resize(p.stride() * (y + 1));
    uint8_t* dst = p.row(y);
    // Grey and RGB rows decode straight into the picture. Inks need four bytes a pixel where the
    // picture has three, so they go through `scan`.
    JSAMPROW row = cmyk ? scan.data() : dst;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) {
      cmyk_to_rgb(scan.data(), dst, p.width, cinfo.saw_Adobe_marker);
      out.inks.insert(out.inks.end(), scan.begin(), scan.end());
    }
  }
  // Tells encode_jpeg_cmyk how to read the stored inks; cmyk_to_rgb was given the same marker
  // above.
  out.inks_inverted = cmyk && cinfo.saw_Adobe_marker;
  // Reached when the loop stopped on a short scan. The missing rows are filled with zero bytes, so
  // that both buffers have the full size the picture's height promises.
  if (cinfo.output_scanline < cinfo.output_height) {
    p.pixels.resize(p.stride() * p.height);
    if (cmyk) out.inks.resize(static_cast<size_t>(p.width) * p.height * 4);
    // jpeg_finish_decompress treats unread rows as a fatal error, which would throw away the rows
    // already decoded; aborting accepts them.
    jpeg_abort_decompress(&cinfo);
  } else {
    jpeg_finish_decompress(&cinfo);
  }
  // Read after jpeg_finish_decompress, which goes on to the end marker and may add warnings of its
  // own.
  out.damaged = err.warnings > 0;
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// ---- PNG -------------------------------------------------------------------

// A PNG in memory for libpng's own reading and writing.
struct PngMem {
  // Input of a read; the writers leave it empty.
  std::span<const uint8_t> bytes;
  // Next byte to read. Stays at or below bytes.size(), which the subtraction in png_mem_read
  // relies on.
  size_t pos = 0;
  // Target of a write, owned by the caller; null while reading.
  std::vector<uint8_t>* out = nullptr;
};

// Gives libpng all n bytes or fails. With 100 bytes and pos at 90, a request for 12 exceeds the 10
// left, and png_error jumps away before the copy.
void png_mem_read(png_structp png, png_bytep to, png_size_t n) {
  auto* m = static_cast<PngMem*>(png_get_io_ptr(png));
  if (n > m->bytes.size() - m->pos) png_error(png, "data ends early");
  std::memcpy(to, m->bytes.data() + m->pos, n);
  m->pos += n;
}

void png_mem_write(png_structp png, png_bytep from, png_size_t n) {
  auto* m = static_cast<PngMem*>(png_get_io_ptr(png));
  m->out->insert(m->out->end(), from, from + n);
}

// Nothing is buffered here, yet the function has to be passed: given a null flush, libpng uses its
// own, which takes the io pointer for a FILE.
void png_mem_flush(png_structp) {}

// Palette pictures would fall to the default and come out as RGB; decode_png16, which calls this,
// has turned them away by then.
Mode mode_of_png(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return Mode::grey;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return Mode::grey_alpha;
    case PNG_COLOR_TYPE_RGB_ALPHA: return Mode::rgba;
    default: return Mode::rgb;
  }
}

// libpng's messages stay quiet; an error jumps back to the caller's setjmp.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped without a count, so a 16-bit picture that decodes with a warning is not
// told apart from one without.
void png_quiet(png_structp, png_const_charp) {}

// A 16-bit PNG read sample for sample: `deep` holds its samples, `picture`
// their top eight bits for reading. The simplified reader would hand back
// eight bits only, and a covered copy would lose the other eight.
Decoded decode_png16(std::span<const uint8_t> bytes) {
  Decoded out;
  out.format = "png";
  PngMem mem{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) throw Error(UNREADABLE);
  png_infop info = png_create_info_struct(png);
  // Made before the jump point: libpng's errors jump back over its own C
  // frames only, and these are freed on the way out either way.
  std::unique_ptr<LazyZeroed<uint8_t>> raw;
  std::vector<png_bytep> rows;
  // Changed after setjmp and read after the jump. Without volatile on the pointer itself its value
  // would be indeterminate there.
  const char* volatile failure = UNREADABLE;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw Error(failure);
  }
  // Checked after the jump point and not where it is created, so this failure too frees `png` on
  // the common way out.
  if (!info) png_error(png, "no memory");
  png_set_read_fn(png, &mem, png_mem_read);
  // Lifts libpng's own limit on each side, a million pixels by default, so that the pixel count
  // below decides alone and a long thin picture can pass.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32. The refusal goes through
  // png_error with its own text, since a throw from here would skip freeing `png`.
  if (static_cast<uint64_t>(w) * h > MAX_PICTURE_PIXELS) {
    failure = "picture too large";
    png_error(png, "too large");
  }
  // decode_png chose this path from the raw header bytes. libpng's view has to agree, because the
  // loop at the end reads two bytes for each sample.
  if (png_get_bit_depth(png, info) != 16 || (type & PNG_COLOR_MASK_PALETTE)) png_error(png, "not 16 bits");
  png_color_16p key = nullptr;
  // A tRNS chunk on a grey or RGB picture names one colour as transparent. It is kept at its full
  // 16 bits instead of being turned into an alpha channel; a grey key is repeated three times so
  // that encode_png16 gets one shape for both.
  if (png_get_tRNS(png, info, nullptr, nullptr, &key) && key) {
    if (type == PNG_COLOR_TYPE_GRAY) out.deep_key = std::array<uint16_t, 3>{key->gray, key->gray, key->gray};
    if (type == PNG_COLOR_TYPE_RGB) out.deep_key = std::array<uint16_t, 3>{key->red, key->green, key->blue};
  }
  // Comes before png_read_update_info, so that png_read_image runs every pass of an interlaced
  // file over the full set of rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Two bytes a sample: an RGB row of 100 pixels takes 600.
  const size_t row_bytes = png_get_rowbytes(png, info);
  raw = std::make_unique<LazyZeroed<uint8_t>>(row_bytes * h);
  rows.resize(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = raw->data() + row_bytes * y;
  png_read_image(png, rows.data());
  // Reads the chunks after the pixels; an error in them fails the whole picture.
  png_read_end(png, nullptr);
  // The last use of libpng, so no jump can happen below. Freeing here also comes before the next
  // allocations, which may throw.
  png_destroy_read_struct(&png, &info, nullptr);

  Picture& p = out.picture;
  p = Picture(mode_of_png(type), static_cast<int>(w), static_cast<int>(h));
  const size_t n = p.pixels.size();
  // One sample for each byte of p.pixels, in the same order. encode_png16 refuses the pair when
  // the two counts differ.
  out.deep.resize(n);
  const uint8_t* src = raw->data();
  for (size_t i = 0; i < n; ++i) {
    // PNG stores samples high byte first.
    const uint16_t v = static_cast<uint16_t>(src[2 * i] << 8 | src[2 * i + 1]);
    out.deep[i] = v;
    // Rounds to the nearest eight-bit level, as 65535 is 255 * 257. 255 gives (255 + 128) / 257 =
    // 1 where dropping the low byte would give 0; 65535 gives 255, so nothing overflows.
    p.pixels[i] = static_cast<uint8_t>((v + 128) / 257);
  }
  return out;
}

// The bit depth a PNG's header declares, or 0.
int png_bit_depth(std::span<const uint8_t> b) {
  // The body of IHDR starts at 16, after the signature, a length and the type; width and height
  // fill 16 to 23, the depth is at 24 and the colour type at 25. Asking for 26 bytes lets
  // decode_png read bytes[25] whenever the result is above 0.
  if (b.size() < 26 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return 0;
  return b[24];
}

// Whether every chunk up to the end marker has the data its length declares.
// libpng allocates and clears a chunk's declared length before reading it, so
// a few hundred bytes declaring a text chunk of two gigabytes would take that
// memory before the missing data failed the read; a chunk cut short fails
// the read in any case.
bool png_chunks_fit(std::span<const uint8_t> b) {
  for (size_t at = 8; at + 8 <= b.size();) {
    const size_t size = size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | size_t(b[at + 3]);
    // The loop condition keeps at + 8 within the data, so the subtraction cannot wrap. In a file
    // of 100 bytes the first chunk may declare at most 100 - 8 - 8 = 84.
    if (size > b.size() - at - 8) return false;
    if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) break;
    // Length, type and checksum take four bytes each around the data.
    at += 12 + size;
  }
  // Also reached when the bytes run out with no IEND: declared lengths are all that is judged
  // here.
  return true;
}

// Sends 16-bit files to decode_png16 and reads the rest with libpng's simplified interface.
// for_each_png_frame also calls it for each frame it rebuilds as a file.
Decoded decode_png(std::span<const uint8_t> bytes) {
  if (!png_chunks_fit(bytes)) throw Error(UNREADABLE);
  const int depth = png_bit_depth(bytes);
  if (depth == 16) return decode_png16(bytes);
  Decoded out;
  // The pixels come back widened to eight bits, so the file's own depth of 1, 2 or 4 is noted for
  // encode_png_grey.
  if (depth > 0 && depth < 8 && bytes[25] == PNG_COLOR_TYPE_GRAY) out.grey_bits = depth;
  out.format = "png";
  png_image img;
  // The simplified interface expects a cleared struct with its version set before the first call.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) throw Error(UNREADABLE);
  // From here `img` holds libpng's read state, which an exception would leave unfreed.
  try {
    check_picture_size(img.width, img.height);
  } catch (...) {
    png_image_free(&img);
    throw;
  }
  // All three flags describe the file and must be read before img.format is overwritten with the
  // layout asked for.
  const bool indexed = img.format & PNG_FORMAT_FLAG_COLORMAP;
  const bool colour = img.format & PNG_FORMAT_FLAG_COLOR;
  const bool alpha = img.format & PNG_FORMAT_FLAG_ALPHA;
  Picture& p = out.picture;
  if (indexed) {
    // Palette entries are asked for with alpha, so transparency stored for single entries survives
    // in p.palette.
    img.format = PNG_FORMAT_RGBA_COLORMAP;
    p.mode = Mode::palette;
  } else {
    // Alpha is kept wherever the file has it. That is why png_image_finish_read can be given a
    // null background: it would need one to flatten alpha away.
    img.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    p.mode = colour ? (alpha ? Mode::rgba : Mode::rgb) : (alpha ? Mode::grey_alpha : Mode::grey);
  }
  p.width = static_cast<int>(img.width);
  p.height = static_cast<int>(img.height);
  // Follows from img.format, so it has to come after the choice above: a 10 by 10 picture takes
  // 400 bytes as RGBA and 100 as palette indices.
  const size_t size = PNG_IMAGE_SIZE(img);
  LazyZeroed<uint8_t> rows(size);
  std::vector<uint8_t> colormap;
  if (indexed) colormap.resize(PNG_IMAGE_COLORMAP_SIZE(img));
  // A row stride of 0 means tightly packed rows, the layout p.pixels is filled with below.
  if (!png_image_finish_read(&img, nullptr, rows.data(), 0, indexed ? colormap.data() : nullptr)) {
    png_image_free(&img);
    throw Error(UNREADABLE);
  }
  p.pixels.assign(rows.data(), rows.data() + size);
  if (indexed)
    for (unsigned i = 0; i < img.colormap_entries; ++i)
      p.palette.push_back({colormap[i * 4], colormap[i * 4 + 1], colormap[i * 4 + 2], colormap[i * 4 + 3]});
  // An error would have failed the read above, so a value other than 0 here is a warning.
  out.damaged = img.warning_or_error != 0;
  png_image_free(&img);
  return out;
}

// ---- WebP ------------------------------------------------------------------

// Whether the picture's own bitstream is there and of the size the features
// give. An extended file's header alone is enough for the features, so a few
// hundred bytes could declare a canvas of a hundred million pixels and have
// it allocated and cleared (a second and hundreds of megabytes) before the
// missing bitstream fails the decode.
bool webp_bitstream_fits(std::span<const uint8_t> b, int width, int height) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return true;  // a bare bitstream was read itself
  // Walks the chunks after the 12-byte RIFF header. Each has a four-letter type and a
  // little-endian length, and the first VP8 or VP8L chunk settles the answer.
  for (size_t at = 12; at + 8 <= b.size();) {
    const size_t size = size_t(b[at + 4]) | size_t(b[at + 5]) << 8 | size_t(b[at + 6]) << 16 | size_t(b[at + 7]) << 24;
    if (std::memcmp(b.data() + at, "VP8 ", 4) == 0 || std::memcmp(b.data() + at, "VP8L", 4) == 0) {
      int w = 0, h = 0;
      // The declared length may reach past the file; WebPGetInfo is given no more than the bytes
      // that are there.
      const size_t avail = std::min(size, b.size() - at - 8);
      return WebPGetInfo(b.data() + at + 8, avail, &w, &h) && w == width && h == height;
    }
    // Chunks of odd length are followed by a padding byte: 5 bytes of data take 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return false;
}

// Every refusal, for animation, size or a bitstream that does not match, comes before the pixel
// buffer is made.
Decoded decode_webp(std::span<const uint8_t> bytes) {
  Decoded out;
  out.format = "webp";
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK) throw Error(UNREADABLE);
  if (f.has_animation) throw Error("animated WebP pictures are not read");
  check_picture_size(f.width, f.height);
  if (!webp_bitstream_fits(bytes, f.width, f.height)) throw Error(UNREADABLE);
  Picture& p = out.picture;
  p.mode = f.has_alpha ? Mode::rgba : Mode::rgb;
  p.width = f.width;
  p.height = f.height;
  const int stride = static_cast<int>(p.stride());
  const size_t size = p.stride() * p.height;
  LazyZeroed<uint8_t> rows(size);
  // Decodes into `rows` and not into the picture: on failure the null result throws, and a
  // half-written buffer is dropped with it.
  const uint8_t* ok = f.has_alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), rows.data(), size, stride)
                                  : WebPDecodeRGBInto(bytes.data(), bytes.size(), rows.data(), size, stride);
  if (!ok) throw Error(UNREADABLE);
  p.pixels.assign(rows.data(), rows.data() + size);
  return out;
}

// ---- GIF -------------------------------------------------------------------

struct MemFile {
  // A view of the caller's bytes. The MemFile is handed to giflib by address and has to outlive
  // the GifFileType.
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

// Returns fewer bytes than asked near the end, 10 when 255 are wanted and 10 are left. giflib
// compares the count with its request and reports the read as failed.
int gif_read(GifFileType* gif, GifByteType* buf, int n) {
  auto* f = static_cast<MemFile*>(gif->UserData);
  if (n <= 0 || f->pos >= f->bytes.size()) return 0;
  const size_t take = std::min<size_t>(static_cast<size_t>(n), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, take);
  f->pos += take;
  return static_cast<int>(take);
}

// The rows of a frame in the order they are stored.
std::vector<int> gif_rows(const GifImageDesc& d) {
  std::vector<int> rows;
  if (d.Interlace) {
    // Four passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1. A
    // height of 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    for (int start : {0, 4, 2, 1})
      for (int y = start; y < d.Height; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2) rows.push_back(y);
  } else {
    for (int y = 0; y < d.Height; ++y) rows.push_back(y);
  }
  return rows;
}

// Reads one frame's indices into the canvas, clipped to it. The canvas's
// pixels are made, all `fill`, once the frame's first row has decoded, so a
// few bytes declaring a huge screen fail at their missing data without
// costing its size. False when the frame's data fails; the canvas then has
// no pixels if not one row was read.
bool gif_frame(GifFileType* gif, Picture& canvas, int transparent, uint8_t fill) {
  const GifImageDesc& d = gif->Image;
  if (d.Width <= 0 || d.Height <= 0 || d.Width > 65535) return false;
  std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
  for (int y : gif_rows(d)) {
    // Each stored row is read, even one that falls outside the canvas, because the compressed data
    // can only be followed in order.
    if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
    if (canvas.pixels.empty()) canvas.pixels.assign(canvas.stride() * canvas.height, fill);
    const int cy = d.Top + y;
    if (cy < 0 || cy >= canvas.height) continue;
    uint8_t* dst = canvas.row(cy);
    for (int x = 0; x < d.Width; ++x) {
      const int cx = d.Left + x;
      // With `transparent` at -1 no index equals it, so every pixel inside the canvas is written.
      if (cx < 0 || cx >= canvas.width || line[x] == transparent) continue;
      dst[cx] = line[x];
    }
  }
  return true;
}

// Steps over a frame's compressed blocks without unpacking them; a null block marks the end. The
// blocks must be drained, or the next record type would be read from the middle of the data.
bool gif_skip_frame(GifFileType* gif) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) != GIF_OK) return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  return true;
}

// Decodes the first frame and counts the later ones. Before that frame is done, any break in the
// record stream ends in UNREADABLE; after it, the picture is kept and marked damaged if giflib
// noted an error. for_each_gif_frame uses this as its first pass.
Decoded decode_gif(std::span<const uint8_t> bytes) {
  Decoded out;
  out.format = "gif";
  out.frames = 0;
  MemFile file{bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&file, gif_read, &error);
  if (!gif) throw Error(UNREADABLE);
  // Closes the file on every way out, including the throws below.
  struct Closer {
    GifFileType* g;
    ~Closer() { DGifCloseFile(g, nullptr); }
  } closer{gif};
  check_picture_size(gif->SWidth, gif->SHeight);
  Picture& p = out.picture;
  p.mode = Mode::palette;
  p.width = gif->SWidth;
  p.height = gif->SHeight;
  // Palette index shown as see-through, or -1 for none.
  int transparent = -1;
  bool first_done = false;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
      // A graphics control block applies to the image after it, so the ones following the first
      // frame are ignored. ext[0] is the block's length and its data starts at ext + 1.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && !first_done && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks have to be read to the end, otherwise the next record would start
      // inside this extension.
      bool ok = true;
      while (ext && ok) ok = DGifGetExtensionNext(gif, &ext) == GIF_OK;
      if (!ok) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) break;
    if (DGifGetImageDesc(gif) != GIF_OK) break;
    // Counted as soon as the descriptor is read, so a later frame whose data then breaks off is in
    // the count.
    ++out.frames;
    if (first_done) {
      if (!gif_skip_frame(gif)) break;
      continue;
    }
    // A frame's own colour table takes precedence over the screen's.
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!map) throw Error(UNREADABLE);
    // Transparency is carried as alpha 0 on the palette entry. The loop after this one pads the
    // palette to 256, so that every index a byte can hold has an entry.
    for (int i = 0; i < map->ColorCount; ++i) {
      const GifColorType& c = map->Colors[i];
      p.palette.push_back({c.Red, c.Green, c.Blue, static_cast<uint8_t>(i == transparent ? 0 : 255)});
    }
    while (p.palette.size() < 256) p.palette.push_back({0, 0, 0, 255});
    // The canvas starts out transparent when the frame has a see-through
    // colour, else in the background colour.
    const int fill = transparent >= 0 ? transparent : gif->SBackGroundColor;
    // A failure before the first row leaves no pixels and is fatal; a later one keeps the rows
    // read so far and sets `damaged`.
    if (!gif_frame(gif, p, transparent, static_cast<uint8_t>(fill & 0xFF))) {
      if (p.pixels.empty()) throw Error(UNREADABLE);
      out.damaged = true;
    }
    first_done = true;
    if (out.damaged) break;
  }
  if (!first_done) throw Error(UNREADABLE);
  // Catches a break out of the loop after the first frame: the frame itself is whole, but giflib's
  // error shows that the file is not.
  if (gif->Error != 0 && gif->Error != D_GIF_SUCCEEDED) out.damaged = true;
  return out;
}

}  // namespace

// Goes through the file twice, first with decode_gif to count and check, then drawing every frame
// onto one RGBA canvas. `each` is called at once with that canvas, which changes as soon as it
// returns, so a callback that wants to keep a frame must copy it. Damage throws, possibly after
// earlier frames were handed out.
GifAnimation for_each_gif_frame(std::span<const uint8_t> bytes,
                                const std::function<void(const Picture& shown, int delay, const GifAnimation& anim)>& each) {
  const Error unreadable(UNREADABLE, ErrorKind::damaged);
  // The frames are counted first, so a file over the bounds costs nothing.
  const Decoded first = decode_gif(bytes);
  if (first.damaged) throw unreadable;
  GifAnimation anim;
  anim.width = first.picture.width;
  anim.height = first.picture.height;
  anim.frames = first.frames;
  // 64-bit arithmetic, so frames times canvas size cannot wrap before the comparison.
  if (anim.frames > MAX_FRAMES ||
      static_cast<uint64_t>(anim.frames) * anim.width * anim.height > MAX_ANIMATION_PIXELS)
    throw Error("animation too large");

  MemFile file{bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&file, gif_read, &error);
  if (!gif) throw unreadable;
  struct Closer {
    GifFileType* g;
    ~Closer() { DGifCloseFile(g, nullptr); }
  } closer{gif};
  Picture shown(Mode::rgba, anim.width, anim.height);  // transparent
  Picture saved;
  // Control values for the coming frame. They are put back to these defaults after each image,
  // since a control block applies to one frame.
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  std::vector<GifPixelType> line;
  for (;;) {
    GifRecordType type;
    // A file that stops without its terminator is refused here, where decode_gif would return its
    // first frame.
    if (DGifGetRecordType(gif, &type) != GIF_OK) throw unreadable;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) throw unreadable;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
      const bool netscape = code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 &&
                            (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0);
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) throw unreadable;
        // The loop count sits in the sub-block numbered 1, low byte first: the bytes 3, 1, 44, 1
        // mean 44 + 256 = 300. Other sub-blocks are passed over.
        if (netscape && ext && ext[0] >= 3 && ext[1] == 1) anim.loops = ext[2] | ext[3] << 8;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) throw unreadable;
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0 || d.Width > 65535) throw unreadable;
    // Has to be copied before the frame is drawn, as this is the state to be brought back
    // afterwards.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = shown;
    line.resize(static_cast<size_t>(d.Width));
    for (int y : gif_rows(d)) {
      if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) throw unreadable;
      const int cy = d.Top + y;
      if (cy < 0 || cy >= anim.height) continue;
      uint8_t* dst = shown.row(cy);
      for (int x = 0; x < d.Width; ++x) {
        const int cx = d.Left + x;
        // The row has been read already, so skipping a pixel loses no place in the data. An index
        // past the end of the colour table leaves the canvas as it was, like the transparent
        // index.
        if (cx < 0 || cx >= anim.width || line[x] == gcb.TransparentColor || line[x] >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[line[x]];
        uint8_t* px = dst + static_cast<size_t>(cx) * 4;
        px[0] = c.Red;
        px[1] = c.Green;
        px[2] = c.Blue;
        px[3] = 255;
      }
    }
    // Called before disposal, which prepares the canvas for the next frame. The delay is in
    // hundredths of a second.
    each(shown, gcb.DelayTime, anim);
    // Clears the frame's rectangle, cut to the canvas, to transparent and not to the screen's
    // background colour.
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, d.Top); y < std::min(anim.height, d.Top + d.Height); ++y)
        for (int x = std::max(0, d.Left); x < std::min(anim.width, d.Left + d.Width); ++x)
          std::fill_n(shown.row(y) + static_cast<size_t>(x) * 4, 4, 0);
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !saved.empty()) {
      shown = std::move(saved);
      saved = Picture();
    }
    gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  }
  return anim;
}

namespace {

// The caller makes sure that four bytes are there: png_chunks checks the room for a whole chunk,
// and the frame reader checks each body's length first.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// `type` must have four characters. The checksum covers the type and the body but not the length,
// which is why `at` is taken after the length is written.
void put_chunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> body) {
  put_be32(out, static_cast<uint32_t>(body.size()));
  const size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, static_cast<uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
}

// `body` points into the bytes that were split, so these must outlive the chunk.
struct PngChunk {
  std::string type;
  std::span<const uint8_t> body;
};

// Splits a file into its chunks and stops at IEND, ignoring what follows. Unlike png_chunks_fit it
// insists on the end marker and on room for each checksum, so a returned list holds at least the
// IEND chunk.
std::vector<PngChunk> png_chunks(std::span<const uint8_t> b) {
  const Error unreadable(UNREADABLE, ErrorKind::damaged);
  std::vector<PngChunk> out;
  for (size_t at = 8;;) {
    if (at + 12 > b.size()) throw unreadable;
    const size_t length = be32(b, at);
    if (length > b.size() - at - 12) throw unreadable;
    out.push_back({std::string(reinterpret_cast<const char*>(b.data() + at + 4), 4), b.subspan(at + 8, length)});
    at += 12 + length;
    if (out.back().type == "IEND") return out;
  }
}

// The placement and timing of one frame.
struct FrameControl {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  PngDelay delay;
  // dispose: 0 leaves the frame, 1 clears its rectangle, 2 brings back what was there before.
  // blend: 0 replaces the pixels, 1 lays the frame over them.
  uint8_t dispose = 0, blend = 0;
};

}  // namespace

// Sorts the chunks by frame, rebuilds each frame as a small PNG of its own, decodes that with
// decode_png and draws it onto one canvas. As with GIF, `each` sees the shared canvas and must
// copy what it keeps. All chunks are checked before the first call, while a frame whose data does
// not decode throws in the middle of the run.
PngAnimation for_each_png_frame(std::span<const uint8_t> bytes,
                                const std::function<void(const Picture& shown, PngDelay delay, const PngAnimation& anim)>& each) {
  const Error unreadable(UNREADABLE, ErrorKind::damaged);
  const std::vector<PngChunk> chunks = png_chunks(bytes);
  if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].body.size() != 13) throw unreadable;
  PngAnimation anim;
  anim.width = static_cast<int>(be32(chunks[0].body, 0));
  anim.height = static_cast<int>(be32(chunks[0].body, 4));
  check_picture_size(be32(chunks[0].body, 0), be32(chunks[0].body, 4));
  // The frames' controls and data, and the chunks every frame's picture needs.
  std::vector<FrameControl> controls;
  // Grows together with `controls`, so data[k] holds the parts of controls[k].
  std::vector<std::vector<std::span<const uint8_t>>> data;
  std::vector<std::span<const uint8_t>> default_data;
  std::vector<const PngChunk*> shared;
  bool seen_data = false, declared = false;
  for (const PngChunk& c : chunks) {
    if (c.type == "acTL") {
      if (c.body.size() != 8 || declared) throw unreadable;
      declared = true;
      // The cap makes the count fit an int. A capped value then fails the comparison with the
      // controls actually found.
      anim.frames = static_cast<int>(std::min<uint32_t>(be32(c.body, 0), 1u << 30));
      anim.loops = static_cast<int>(std::min<uint32_t>(be32(c.body, 4), 0xFFFF));
    } else if (c.type == "fcTL") {
      if (c.body.size() != 26) throw unreadable;
      FrameControl f;
      f.width = be32(c.body, 4);
      f.height = be32(c.body, 8);
      f.x = be32(c.body, 12);
      f.y = be32(c.body, 16);
      f.delay.num = static_cast<uint16_t>(c.body[20] << 8 | c.body[21]);
      f.delay.den = static_cast<uint16_t>(c.body[22] << 8 | c.body[23]);
      f.dispose = c.body[24];
      f.blend = c.body[25];
      // The offsets are compared first, so that the subtractions after them cannot wrap. On a
      // canvas 100 wide, a frame at x = 60 may be 40 wide; 50 is refused.
      if (f.width == 0 || f.height == 0 || f.x > uint32_t(anim.width) || f.y > uint32_t(anim.height) ||
          f.width > uint32_t(anim.width) - f.x || f.height > uint32_t(anim.height) - f.y || f.dispose > 2 || f.blend > 1)
        throw unreadable;
      // Picture data ahead of the first control means the default picture is no frame of the
      // animation. The first frame then takes its data from fdAT.
      if (controls.empty() && seen_data) anim.default_apart = true;
      controls.push_back(f);
      data.emplace_back();
    } else if (c.type == "IDAT") {
      seen_data = true;
      // Used when the default picture stands apart. Otherwise IDAT belongs to the first frame, and
      // IDAT anywhere later is refused.
      if (controls.empty()) default_data.push_back(c.body);
      else if (controls.size() == 1 && !anim.default_apart) data[0].push_back(c.body);
      else throw unreadable;
    } else if (c.type == "fdAT") {
      // Frame data follows its control; the first frame's is in IDAT unless the default picture is apart.
      if (controls.empty() || (controls.size() == 1 && !anim.default_apart) || c.body.size() < 4) throw unreadable;
      // The four bytes dropped are the chunk's sequence number; the rest is what an IDAT would
      // hold.
      data.back().push_back(c.body.subspan(4));
    } else if (!seen_data && c.type != "IHDR" &&
               (c.type == "PLTE" || c.type == "tRNS" || c.type == "gAMA" || c.type == "cHRM" || c.type == "sRGB" ||
                c.type == "iCCP" || c.type == "sBIT")) {
      // Colour and transparency chunks placed before the picture data change how every frame
      // decodes, so they are copied into each rebuilt file in their original order.
      shared.push_back(&c);
    }
  }
  if (!declared || controls.empty() || static_cast<int>(controls.size()) != anim.frames) throw unreadable;
  if (anim.frames > MAX_FRAMES ||
      static_cast<uint64_t>(anim.frames) * anim.width * anim.height > MAX_ANIMATION_PIXELS)
    throw Error("animation too large");

  // A picture of its own: the header at the given size, the shared chunks,
  // the data.
  std::vector<uint8_t> single;
  // `single` is filled anew on every call, keeping its memory from frame to frame. The decoded
  // pixels do not refer to it.
  const auto picture = [&](uint32_t width, uint32_t height, const std::vector<std::span<const uint8_t>>& parts) {
    if (parts.empty()) throw unreadable;
    single.assign(bytes.begin(), bytes.begin() + 8);
    // Depth, colour type and interlacing stay as in the file; width and height, the first eight
    // bytes, are replaced by the frame's own.
    std::vector<uint8_t> header(chunks[0].body.begin(), chunks[0].body.end());
    for (int s = 0; s < 4; ++s) {
      header[s] = static_cast<uint8_t>(width >> (24 - 8 * s));
      header[4 + s] = static_cast<uint8_t>(height >> (24 - 8 * s));
    }
    put_chunk(single, "IHDR", header);
    for (const PngChunk* c : shared) put_chunk(single, c->type.c_str(), c->body);
    for (const auto& d : parts) put_chunk(single, "IDAT", d);
    put_chunk(single, "IEND", {});
    Decoded frame;
    // Any refusal by decode_png is turned into the one error for a damaged file. A picture it
    // returns with a warning is refused as well, just below.
    try {
      frame = decode_png(single);
    } catch (const Error&) {
      throw unreadable;
    }
    if (frame.damaged) throw unreadable;
    return frame.picture.converted(Mode::rgba);
  };
  // Handed out as an extra call ahead of the frames, with a delay of 0/0, and not drawn onto the
  // canvas. The callback then runs anim.frames + 1 times.
  if (anim.default_apart) each(picture(anim.width, anim.height, default_data), PngDelay{0, 0}, anim);
  Picture shown(Mode::rgba, anim.width, anim.height);  // transparent black
  Picture saved;
  for (size_t k = 0; k < controls.size(); ++k) {
    const FrameControl& f = controls[k];
    const Picture rgba = picture(f.width, f.height, data[k]);
    // The first frame has nothing before it to bring back, so "previous" becomes "clear", which
    // gives the same empty canvas.
    const uint8_t dispose = k == 0 && f.dispose == 2 ? 1 : f.dispose;
    if (dispose == 2) saved = shown;
    for (uint32_t y = 0; y < f.height; ++y) {
      const uint8_t* src = rgba.row(static_cast<int>(y));
      uint8_t* dst = shown.row(static_cast<int>(f.y + y)) + static_cast<size_t>(f.x) * 4;
      for (uint32_t x = 0; x < f.width; ++x, src += 4, dst += 4) {
        // An opaque pixel hides what is below, so copying gives the same result as blending. In
        // replace mode the alpha is copied too, even when it is 0.
        if (f.blend == 0 || src[3] == 255) {
          std::copy_n(src, 4, dst);
        } else if (src[3] > 0) {
          // Laid over what is shown (straight alpha).
          const int as = src[3], ad = dst[3] * (255 - as) / 255, ao = as + ad;
          // Source 200 at alpha 128 over an opaque 100: ad = 255 * 127 / 255 = 127, ao = 255, and
          // (200 * 128 + 100 * 127) / 255 = 150. ao is at least `as`, which is above 0 here, so
          // the division is defined.
          for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>((src[c] * as + dst[c] * ad) / ao);
          dst[3] = static_cast<uint8_t>(ao);
        }
      }
    }
    each(shown, f.delay, anim);
    // Done after the callback, so it shapes what the next frame is drawn on and not what was just
    // shown.
    if (dispose == 1) {
      for (uint32_t y = 0; y < f.height; ++y)
        std::fill_n(shown.row(static_cast<int>(f.y + y)) + static_cast<size_t>(f.x) * 4, static_cast<size_t>(f.width) * 4,
                    0);
    } else if (dispose == 2) {
      shown = std::move(saved);
      saved = Picture();
    }
  }
  return anim;
}

// Writes the signature, the header and the animation control at once, so the number of frames must
// be known in advance. frames_ counts the calls of add() to expect, the default picture included,
// while the control chunk states the frames alone.
PngAnimationWriter::PngAnimationWriter(int width, int height, int loops, int frames, bool default_apart)
    : width_(width), height_(height), frames_(frames + (default_apart ? 1 : 0)), default_apart_(default_apart) {
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out_.assign(signature, signature + 8);
  std::vector<uint8_t> header;
  put_be32(header, static_cast<uint32_t>(width));
  put_be32(header, static_cast<uint32_t>(height));
  // Eight bits, colour type 6 (RGBA), then the standard compression and filter and no interlacing.
  // add() copies compressed data from encode_png, which must match this header; that is why it
  // takes RGBA pictures only.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  put_chunk(out_, "IHDR", header);
  std::vector<uint8_t> control;
  put_be32(control, static_cast<uint32_t>(frames));
  put_be32(control, static_cast<uint32_t>(loops));
  put_chunk(out_, "acTL", control);
}

// Encodes the canvas as a PNG of its own and moves its compressed data over under animation
// chunks. A wrong mode or size, or one picture more than announced, is refused before anything is
// written.
void PngAnimationWriter::add(const Picture& shown, PngDelay delay) {
  if (shown.mode != Mode::rgba || shown.width != width_ || shown.height != height_ || added_ >= frames_)
    throw Error("picture could not be encoded");
  const bool apart = default_apart_ && added_ == 0;
  std::vector<uint8_t> control;
  // fcTL and fdAT chunks share one running number. Starting from 0, two frames of one data chunk
  // each give fcTL 0, IDAT, fcTL 1, fdAT 2.
  put_be32(control, sequence_);
  put_be32(control, static_cast<uint32_t>(width_));
  put_be32(control, static_cast<uint32_t>(height_));
  put_be32(control, 0);
  put_be32(control, 0);
  control.insert(control.end(), {static_cast<uint8_t>(delay.num >> 8), static_cast<uint8_t>(delay.num & 0xFF),
                                 static_cast<uint8_t>(delay.den >> 8), static_cast<uint8_t>(delay.den & 0xFF)});
  control.insert(control.end(), {0, 0});  // nothing disposed; the frame replaces the whole canvas
  // Leaving out the control is what marks the default picture as no frame; no sequence number is
  // used up either.
  if (!apart) {
    put_chunk(out_, "fcTL", control);
    ++sequence_;
  }
  // Has to stay alive through the loop, as the chunks point into it.
  const std::vector<uint8_t> png = encode_png(shown);
  for (const PngChunk& c : png_chunks(png)) {
    if (c.type != "IDAT") continue;
    if (added_ == 0) {  // the default picture, a frame or apart
      put_chunk(out_, "IDAT", c.body);
    } else {
      std::vector<uint8_t> body;
      // Every fdAT takes a number of its own, so a frame whose data is split over three chunks
      // uses three.
      put_be32(body, sequence_++);
      body.insert(body.end(), c.body.begin(), c.body.end());
      put_chunk(out_, "fdAT", body);
    }
  }
  ++added_;
}

// Refuses to close an animation that holds fewer pictures than its control chunk promised. The
// buffer is moved out, so the writer is spent afterwards.
std::vector<uint8_t> PngAnimationWriter::finish() {
  if (added_ != frames_) throw Error("picture could not be encoded");
  put_chunk(out_, "IEND", {});
  return std::move(out_);
}

// False for data that cannot be read as well as for a still picture.
bool webp_animated(std::span<const uint8_t> bytes) {
  WebPBitstreamFeatures f;
  return WebPGetFeatures(bytes.data(), bytes.size(), &f) == VP8_STATUS_OK && f.has_animation;
}

// libwebp's animation decoder does the blending and disposal, so each buffer it gives is the whole
// canvas. That is copied into one reused picture, which the callback must copy again if it keeps
// it.
WebpAnimation for_each_webp_frame(std::span<const uint8_t> bytes,
                                  const std::function<void(const Picture& shown, int duration, const WebpAnimation& anim)>& each) {
  const Error unreadable(UNREADABLE, ErrorKind::damaged);
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK) throw unreadable;
  // A view without a copy: `bytes` must outlive the decoder.
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throw unreadable;
  // Four bytes a pixel in the order of Mode::rgba, which lets each frame be copied as one block.
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  // The container is read whole first: a file that ends early or whose
  // chunks do not hold together fails before any frame.
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
  if (!dec) throw unreadable;
  struct Closer {
    WebPAnimDecoder* d;
    ~Closer() { WebPAnimDecoderDelete(d); }
  } closer{dec};
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(dec, &info)) throw unreadable;
  WebpAnimation anim;
  anim.width = static_cast<int>(info.canvas_width);
  anim.height = static_cast<int>(info.canvas_height);
  anim.loops = static_cast<int>(info.loop_count);
  anim.background = info.bgcolor;
  anim.frames = static_cast<int>(info.frame_count);
  anim.alpha = f.has_alpha;
  check_picture_size(anim.width, anim.height);
  if (anim.frames > MAX_FRAMES ||
      static_cast<uint64_t>(anim.frames) * anim.width * anim.height > MAX_ANIMATION_PIXELS)
    throw Error("animation too large");
  Picture shown(Mode::rgba, anim.width, anim.height);
  // The decoder reports when a frame ends, counted in milliseconds from the start. Durations are
  // the differences: ends at 100 and 250 give 100 and 150.
  int before = 0, count = 0;
  while (WebPAnimDecoderHasMoreFrames(dec)) {
    uint8_t* buf = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(dec, &buf, &timestamp) || !buf) throw unreadable;
    // `buf` belongs to the decoder and is overwritten by the next frame.
    std::memcpy(shown.pixels.data(), buf, shown.pixels.size());
    each(shown, timestamp - before, anim);
    before = timestamp;
    ++count;
  }
  // A file that yields fewer or more frames than its header announced is refused, though the
  // frames were already handed out.
  if (count != anim.frames) throw unreadable;
  return anim;
}

namespace {

// ---- HEIF ------------------------------------------------------------------

Decoded decode_heif(std::span<const uint8_t> bytes) {
  Decoded out;
  out.format = "heif";
  heif_context* ctx = heif_context_alloc();
  // Releases whatever has been obtained when the function leaves, early throws included: the image
  // first, then its handle, then the context.
  struct Guard {
    heif_context* ctx;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    ~Guard() {
      if (image) heif_image_release(image);
      if (handle) heif_image_handle_release(handle);
      heif_context_free(ctx);
    }
  } g{ctx};
  // libheif keeps reading from `bytes`, so they must stay valid as long as the context.
  if (heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code != heif_error_Ok)
    throw Error("HEIC photo could not be decoded");
  if (heif_context_get_primary_image_handle(ctx, &g.handle).code != heif_error_Ok)
    throw Error("HEIC photo could not be decoded");
  const int w = heif_image_handle_get_width(g.handle);
  const int h = heif_image_handle_get_height(g.handle);
  check_picture_size(w, h);
  const bool alpha = heif_image_handle_has_alpha_channel(g.handle);
  // Any stored colour form is converted to interleaved RGB or RGBA, so one copy loop serves all
  // files.
  if (heif_decode_image(g.handle, &g.image, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
          .code != heif_error_Ok)
    throw Error("HEIC photo could not be decoded");
  int stride = 0;
  const uint8_t* src = heif_image_get_plane_readonly(g.image, heif_channel_interleaved, &stride);
  const int iw = heif_image_get_width(g.image, heif_channel_interleaved);
  const int ih = heif_image_get_height(g.image, heif_channel_interleaved);
  if (!src || iw <= 0 || ih <= 0) throw Error("HEIC photo could not be decoded");
  Picture& p = out.picture;
  p = Picture(alpha ? Mode::rgba : Mode::rgb, iw, ih);
  // The plane's rows may be longer than the picture's, so they are copied one at a time, each from
  // its own stride.
  for (int y = 0; y < ih; ++y) std::memcpy(p.row(y), src + static_cast<size_t>(y) * stride, p.stride());
  // Further pictures are counted but not decoded.
  out.frames = heif_context_get_number_of_top_level_images(ctx);
  return out;
}

// The blocks of one metadata type ("Exif", or "mime" for XMP) of an image.
std::vector<std::string> heif_metadata(heif_image_handle* handle, const char* type) {
  std::vector<std::string> out;
  const int n = heif_image_handle_get_number_of_metadata_blocks(handle, type);
  if (n <= 0) return out;
  std::vector<heif_item_id> ids(static_cast<size_t>(n));
  heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), n);
  for (heif_item_id id : ids) {
    // The "mime" type can hold other documents too; the content type singles out XMP.
    if (std::string(type) == "mime") {
      const char* content = heif_image_handle_get_metadata_content_type(handle, id);
      if (!content || std::string(content) != "application/rdf+xml") continue;
    }
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    std::string block(size, '\0');
    // A block that cannot be read or is malformed is left out, and the others are still returned.
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) continue;
    // An EXIF block starts with the offset of its TIFF header.
    if (std::string(type) == "Exif") {
      if (block.size() < 4) continue;
      // The stored offset counts from after its own four bytes. With 0, 0, 0, 6 in front, skip is
      // 10: the offset itself and six bytes before the TIFF header. An offset past the block's end
      // drops the block.
      const size_t skip = 4 + (size_t(uint8_t(block[0])) << 24 | size_t(uint8_t(block[1])) << 16 |
                               size_t(uint8_t(block[2])) << 8 | uint8_t(block[3]));
      if (skip > block.size()) continue;
      block.erase(0, skip);
    }
    out.push_back(std::move(block));
  }
  return out;
}

}  // namespace

// Opens the file twice: decode_heif gives the pixels, and the context held here gives the colour
// profile and metadata of the same primary picture. The result is what encode_heif takes.
HeifPicture decode_heif_file(std::span<const uint8_t> bytes) {
  const Error unreadable("HEIC photo could not be decoded", ErrorKind::damaged);
  heif_context* ctx = heif_context_alloc();
  struct Guard {
    heif_context* ctx;
    heif_image_handle* handle = nullptr;
    ~Guard() {
      if (handle) heif_image_handle_release(handle);
      heif_context_free(ctx);
    }
  } g{ctx};
  if (heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code != heif_error_Ok)
    throw unreadable;
  // encode_heif writes a single picture, so a file with more would lose the others.
  if (heif_context_get_number_of_top_level_images(ctx) > 1)
    throw Error("HEIC files holding several pictures are not redacted yet");
  if (heif_context_get_primary_image_handle(ctx, &g.handle).code != heif_error_Ok) throw unreadable;
  HeifPicture out;
  Decoded d;
  try {
    d = decode_heif(bytes);
  } catch (const Error& e) {
    // The size refusal is recognised by its text and passed on as it is; every other failure
    // becomes the error for a damaged file.
    if (e.tw_reason == "picture too large") throw;
    throw unreadable;
  }
  out.picture = std::move(d.picture);
  const size_t icc_size = heif_image_handle_get_raw_color_profile_size(g.handle);
  if (icc_size > 0) {
    out.icc.resize(icc_size);
    // A profile that cannot be read is treated as absent, and the picture is still returned.
    if (heif_image_handle_get_raw_color_profile(g.handle, out.icc.data()).code != heif_error_Ok) out.icc.clear();
  }
  out.exif = heif_metadata(g.handle, "Exif");
  out.xmp = heif_metadata(g.handle, "mime");
  return out;
}

// The order is fixed by libheif: the pixels and the profile go onto the image before encoding,
// while EXIF and XMP are attached to the handle that encoding returns. The file is written out
// last.
std::vector<uint8_t> encode_heif(const HeifPicture& heif, int quality) {
  const Error failed("picture could not be encoded");
  const Picture& p = heif.picture;
  if (p.mode != Mode::rgb && p.mode != Mode::rgba) throw failed;
  heif_context* ctx = heif_context_alloc();
  struct Guard {
    heif_context* ctx;
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    ~Guard() {
      if (handle) heif_image_handle_release(handle);
      if (image) heif_image_release(image);
      if (encoder) heif_encoder_release(encoder);
      heif_context_free(ctx);
    }
  } g{ctx};
  const bool alpha = p.mode == Mode::rgba;
  if (heif_image_create(p.width, p.height, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &g.image)
          .code != heif_error_Ok ||
      heif_image_add_plane(g.image, heif_channel_interleaved, p.width, p.height, 8).code != heif_error_Ok)
    throw failed;
  int stride = 0;
  // As when reading, the plane's stride may exceed the width of a row.
  uint8_t* dst = heif_image_get_plane(g.image, heif_channel_interleaved, &stride);
  if (!dst) throw failed;
  for (int y = 0; y < p.height; ++y) std::memcpy(dst + static_cast<size_t>(y) * stride, p.row(y), p.stride());
  if (!heif.icc.empty())
    heif_image_set_raw_color_profile(g.image, "prof", heif.icc.data(), heif.icc.size());
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &g.encoder).code != heif_error_Ok) throw failed;
  heif_encoder_set_lossy_quality(g.encoder, quality);
  // x265's own default spends about twice the time for a file of the same
  // size (a 3.7-megapixel page: 10 s against 5 s of CPU).
  heif_encoder_set_parameter(g.encoder, "preset", "fast");
  if (heif_context_encode_image(ctx, g.image, g.encoder, nullptr, &g.handle).code != heif_error_Ok) throw failed;
  // The blocks were stored without their leading offset, which libheif writes itself.
  for (const std::string& exif : heif.exif)
    if (heif_context_add_exif_metadata(ctx, g.handle, exif.data(), static_cast<int>(exif.size())).code != heif_error_Ok)
      throw failed;
  for (const std::string& xmp : heif.xmp)
    if (heif_context_add_XMP_metadata(ctx, g.handle, xmp.data(), static_cast<int>(xmp.size())).code != heif_error_Ok)
      throw failed;
  std::vector<uint8_t> out;
  // The first field is the version of the writer interface. The lambda captures nothing, as it
  // must become a C function pointer; the target vector comes in through `user`.
  heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                       auto* o = static_cast<std::vector<uint8_t>*>(user);
                       o->insert(o->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                     }};
  if (heif_context_write(ctx, &writer, &out).code != heif_error_Ok) throw failed;
  return out;
}

// Decides by content, never by a file name. Unknown or too short data gives an empty string, which
// decode_picture turns into an error.
std::string sniff_picture(std::span<const uint8_t> b) {
  if (starts_with(b, {0xFF, 0xD8, 0xFF})) return "jpeg";
  if (starts_with(b, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return "png";
  if (starts_with(b, {'I', 'I', 42, 0}) || starts_with(b, {'M', 'M', 0, 42})) return "tiff";
  if (starts_with(b, {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'E', 'B', 'P'})) return "webp";
  if (starts_with(b, {'G', 'I', 'F', '8'})) return "gif";
  // A box length comes before "ftyp", so the check starts at offset 4. The major brand at offset 8
  // then decides; the list of compatible brands after it is not looked at.
  if (starts_with(b, {'f', 't', 'y', 'p'}, 4)) {
    static const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif"};
    for (const char* brand : brands)
      if (b.size() >= 12 && std::memcmp(b.data() + 8, brand, 4) == 0) return "heif";
  }
  return "";
}

Decoded decode_picture(std::span<const uint8_t> bytes) {
  const std::string kind = sniff_picture(bytes);
  if (kind == "jpeg") return decode_jpeg(bytes);
  if (kind == "png") return decode_png(bytes);
  // TIFF goes through tiff_pages, and of the first page the picture alone is taken over.
  if (kind == "tiff") {
    Decoded out;
    out.format = "tiff";
    out.picture = std::move(first_tiff_page(bytes, out.frames).picture);
    return out;
  }
  if (kind == "webp") return decode_webp(bytes);
  if (kind == "gif") return decode_gif(bytes);
  if (kind == "heif") return decode_heif(bytes);
  throw Error("not a picture");
}

// Writes the picture in its own mode, palettes included. `level` has two effects: 1 or less asks
// libpng for speed, anything higher uses its normal compression.
std::vector<uint8_t> encode_png(const Picture& picture, int level) {
  const Picture* src = &picture;
  Picture expanded;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(picture.width);
  img.height = static_cast<png_uint_32>(picture.height);
  img.flags = level <= 1 ? PNG_IMAGE_FLAG_FAST : 0;
  std::vector<uint8_t> colormap;
  switch (picture.mode) {
    case Mode::grey: img.format = PNG_FORMAT_GRAY; break;
    case Mode::grey_alpha: img.format = PNG_FORMAT_GA; break;
    case Mode::rgb: img.format = PNG_FORMAT_RGB; break;
    case Mode::rgba: img.format = PNG_FORMAT_RGBA; break;
    case Mode::palette:
      // A PNG palette holds 1 to 256 entries, so any other palette is written as RGBA pixels
      // instead.
      if (picture.palette.empty() || picture.palette.size() > 256) {
        expanded = picture.converted(Mode::rgba);
        src = &expanded;
        img.format = PNG_FORMAT_RGBA;
        break;
      }
      img.format = PNG_FORMAT_RGBA_COLORMAP;
      img.colormap_entries = static_cast<png_uint_32>(picture.palette.size());
      for (const auto& e : picture.palette) colormap.insert(colormap.end(), e.begin(), e.end());
      break;
  }
  // One pass into a buffer of the largest size the picture can take: asking
  // for the size first compresses the whole picture twice.
  const void* cmap = colormap.empty() ? nullptr : colormap.data();
  // Computed from the size, format and palette entries in `img`, so all of them must be set by
  // now.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
  // `size` goes in as the room in the buffer and comes back as the bytes written.
  if (!png_image_write_to_memory(&img, buffer.get(), &size, 0, src->pixels.data(), 0, cmap))
    throw Error("picture could not be encoded");
  return std::vector<uint8_t>(buffer.get(), buffer.get() + size);
}

// Counterpart of decode_png16: `view` supplies the mode and the dimensions, and `samples` the
// values that are written. The eight-bit pixels of `view` are not used.
std::vector<uint8_t> encode_png16(const Picture& view, const std::vector<uint16_t>& samples,
                                  const std::optional<std::array<uint16_t, 3>>& key) {
  if (view.mode == Mode::palette || samples.size() != view.pixels.size())
    throw Error("picture could not be encoded");
  const int type = view.mode == Mode::grey         ? PNG_COLOR_TYPE_GRAY
                   : view.mode == Mode::grey_alpha ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : view.mode == Mode::rgba       ? PNG_COLOR_TYPE_RGB_ALPHA
                                                   : PNG_COLOR_TYPE_RGB;
  std::vector<uint8_t> out;
  PngMem mem{{}, 0, &out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) throw Error("picture could not be encoded");
  png_infop info = png_create_info_struct(png);
  // Made before the jump point, so that an error in libpng does not jump over its destructor. Two
  // bytes for each sample.
  std::vector<uint8_t> row(view.stride() * 2);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw Error("picture could not be encoded");
  }
  if (!info) png_error(png, "no memory");
  png_set_write_fn(png, &mem, png_mem_write, png_mem_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(view.width), static_cast<png_uint_32>(view.height), 16, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color_16 colour{};
  // PNG allows a transparent colour on the types without an alpha channel only. The chunk has to
  // be set before png_write_info, which writes it.
  if (key && (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB)) {
    colour.gray = (*key)[0];
    colour.red = (*key)[0];
    colour.green = (*key)[1];
    colour.blue = (*key)[2];
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  const size_t stride = view.stride();
  for (int y = 0; y < view.height; ++y) {
    const uint16_t* s = samples.data() + stride * y;
    for (size_t i = 0; i < stride; ++i) {
      // High byte first, the order decode_png16 reads: 0x1234 becomes 0x12, 0x34.
      row[2 * i] = static_cast<uint8_t>(s[i] >> 8);
      row[2 * i + 1] = static_cast<uint8_t>(s[i] & 0xFF);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Packs an eight-bit grey picture back into 1, 2 or 4 bits a pixel, the depths decode_png notes in
// grey_bits.
std::vector<uint8_t> encode_png_grey(const Picture& grey, int bits) {
  if (grey.mode != Mode::grey || (bits != 1 && bits != 2 && bits != 4)) throw Error("picture could not be encoded");
  std::vector<uint8_t> out;
  PngMem mem{{}, 0, &out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) throw Error("picture could not be encoded");
  png_infop info = png_create_info_struct(png);
  // Rounded up to whole bytes: 10 pixels of 2 bits are 20 bits and take 3 bytes.
  std::vector<uint8_t> row((static_cast<size_t>(grey.width) * bits + 7) / 8);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw Error("picture could not be encoded");
  }
  if (!info) png_error(png, "no memory");
  png_set_write_fn(png, &mem, png_mem_write, png_mem_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(grey.width), static_cast<png_uint_32>(grey.height), bits,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int top = (1 << bits) - 1;
  for (int y = 0; y < grey.height; ++y) {
    // Pixels are put in with OR, so the bits of the row before have to be cleared first.
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* src = grey.row(y);
    for (int x = 0; x < grey.width; ++x) {
      // Rounds to the nearest of the levels. With 2 bits top is 3: 85 gives (255 + 127) / 255 = 1
      // and 128 gives 511 / 255 = 2. Values that were widened from this depth return to their
      // exact level.
      const int level = (src[x] * top + 127) / 255;
      const size_t at = static_cast<size_t>(x) * bits;
      // The leftmost pixel takes the highest bits. With 2 bits, x = 5 starts at bit 10: byte 1,
      // shifted left by 8 - 2 - 2 = 4.
      row[at / 8] = static_cast<uint8_t>(row[at / 8] | level << (8 - bits - at % 8));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// Applies kept tables when they fit the picture's components; false when not.
bool apply_tables(jpeg_compress_struct& cinfo, const JpegTables& t) {
  // Everything is checked before cinfo is touched, so a false result leaves the defaults intact
  // and the caller can set a quality instead.
  if (static_cast<int>(t.component_table.size()) != cinfo.num_components) return false;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const int table = t.component_table[c];
    if (table < 0 || table >= static_cast<int>(t.quant.size()) || table >= NUM_QUANT_TBLS) return false;
    const auto [h, v] = t.sampling[c];
    if (h < 1 || h > 4 || v < 1 || v > 4) return false;
  }
  for (size_t i = 0; i < t.quant.size() && i < NUM_QUANT_TBLS; ++i) {
    // Slots that the defaults did not fill have no table yet; libjpeg allocates it and frees it
    // with the compressor.
    if (!cinfo.quant_tbl_ptrs[i]) cinfo.quant_tbl_ptrs[i] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&cinfo));
    // A step of 0 would mean dividing by zero in the compressor, so it is raised to 1.
    for (int k = 0; k < 64; ++k) cinfo.quant_tbl_ptrs[i]->quantval[k] = std::max<uint16_t>(1, t.quant[i][k]);
    // Makes libjpeg write the table into the file.
    cinfo.quant_tbl_ptrs[i]->sent_table = FALSE;
  }
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].quant_tbl_no = t.component_table[c];
    cinfo.comp_info[c].h_samp_factor = t.sampling[c].first;
    cinfo.comp_info[c].v_samp_factor = t.sampling[c].second;
  }
  return true;
}

}  // namespace

// Compresses a picture whose rows `row_at(y)` gives one at a time.
template <class RowAt>
std::vector<uint8_t> compress_jpeg(int width, int height, int components, J_COLOR_SPACE space,
                                   const JpegTables* tables, int quality, bool progressive, RowAt row_at) {
  // libjpeg allocates this with malloc and may replace it as the data grows. It belongs to us, so
  // both ways out call std::free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_fail;
  err.pub.emit_message = jpeg_note;
  err.warnings = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    throw Error("picture could not be encoded");
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);  // CMYK stays CMYK, with Adobe's marker
  // Needs the component count and tables from jpeg_set_defaults. `quality` matters only when no
  // tables are given or they do not fit.
  if (!tables || !apply_tables(cinfo, *tables)) jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The pointer has to stay valid until the write below returns; after that the caller may reuse
    // its row.
    JSAMPROW row = row_at(cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// JPEG has no alpha channel, so pictures with alpha are converted to grey or RGB first. The
// const_cast serves libjpeg's signature; the rows are only read.
std::vector<uint8_t> encode_jpeg(const Picture& picture, const JpegTables* tables, int quality, bool progressive) {
  const bool grey = picture.mode == Mode::grey || picture.mode == Mode::grey_alpha;
  const Picture flat = picture.converted(grey ? Mode::grey : Mode::rgb);
  return compress_jpeg(flat.width, flat.height, flat.channels(), grey ? JCS_GRAYSCALE : JCS_RGB, tables, quality,
                       progressive, [&](JDIMENSION y) { return const_cast<uint8_t*>(flat.row(static_cast<int>(y))); });
}

std::vector<uint8_t> encode_jpeg_cmyk(int width, int height, const std::vector<uint8_t>& inks, bool inverted,
                                      const JpegTables* tables, int quality, bool progressive) {
  check_picture_size(width, height);
  const size_t stride = static_cast<size_t>(width) * 4;
  // Four ink bytes for each pixel, as decode_jpeg keeps them, with nothing missing or left over.
  if (inks.size() != stride * height) throw Error("picture could not be encoded");
  std::vector<uint8_t> row(stride);
  // One row buffer is enough, as compress_jpeg asks for the next row after the last is written.
  // Inks kept the plain way are flipped, an ink of 0 becoming 255, because the file carries
  // Adobe's marker in either case.
  return compress_jpeg(width, height, 4, JCS_CMYK, tables, quality, progressive, [&](JDIMENSION y) {
    const uint8_t* src = inks.data() + stride * y;
    // Readers take inks under Adobe's marker as inverted.
    for (size_t i = 0; i < stride; ++i) row[i] = inverted ? src[i] : static_cast<uint8_t>(255 - src[i]);
    return row.data();
  });
}

std::vector<uint8_t> encode_webp(const Picture& picture, bool lossless, float quality) {
  // A palette counts as having alpha when at least one entry is not fully opaque. Opaque pictures
  // are written without the extra channel.
  const bool alpha = picture.mode == Mode::rgba || picture.mode == Mode::grey_alpha ||
                     (picture.mode == Mode::palette &&
                      std::any_of(picture.palette.begin(), picture.palette.end(), [](const auto& e) { return e[3] < 255; }));
  const Picture flat = picture.converted(alpha ? Mode::rgba : Mode::rgb);
  const int stride = static_cast<int>(flat.stride());
  uint8_t* data = nullptr;
  size_t size = 0;
  // `quality` plays no part here. Each encoder returns 0 on failure and otherwise allocates
  // `data`, which WebPFree must release.
  if (lossless)
    size = alpha ? WebPEncodeLosslessRGBA(flat.pixels.data(), flat.width, flat.height, stride, &data)
                 : WebPEncodeLosslessRGB(flat.pixels.data(), flat.width, flat.height, stride, &data);
  else
    size = alpha ? WebPEncodeRGBA(flat.pixels.data(), flat.width, flat.height, stride, quality, &data)
                 : WebPEncodeRGB(flat.pixels.data(), flat.width, flat.height, stride, quality, &data);
  if (size == 0 || !data) throw Error("picture could not be encoded");
  std::vector<uint8_t> out(data, data + size);
  WebPFree(data);
  return out;
}

namespace {

// giflib takes any count other than n as a failed write.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

}  // namespace

struct WebpAnimationWriter::State {
  // Owned by the writer and deleted in its destructor; finish() leaves it in place.
  WebPMux* mux = nullptr;
  int width = 0, height = 0;
  bool lossless = false;
  float quality = 95;
};

WebpAnimationWriter::WebpAnimationWriter(int width, int height, int loops, uint32_t background, bool lossless,
                                         float quality)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.width = width;
  s.height = height;
  s.lossless = lossless;
  s.quality = quality;
  s.mux = WebPMuxNew();
  const WebPMuxAnimParams params{background, loops};
  if (!s.mux || WebPMuxSetAnimationParams(s.mux, &params) != WEBP_MUX_OK ||
      WebPMuxSetCanvasSize(s.mux, width, height) != WEBP_MUX_OK)
    throw Error("picture could not be encoded");
}

WebpAnimationWriter::~WebpAnimationWriter() {
  if (state_->mux) WebPMuxDelete(state_->mux);
}

void WebpAnimationWriter::add(const Picture& shown, int duration) {
  State& s = *state_;
  if (shown.width != s.width || shown.height != s.height) throw Error("picture could not be encoded");
  // Each frame is a complete still WebP. It must live until WebPMuxPushFrame, whose last argument
  // of 1 makes the mux take its own copy.
  const std::vector<uint8_t> still = encode_webp(shown, s.lossless, s.quality);
  WebPMuxFrameInfo frame{};
  frame.bitstream = WebPData{still.data(), still.size()};
  frame.duration = duration;
  frame.id = WEBP_CHUNK_ANMF;
  // Each frame shows the whole canvas, so nothing of the one before is kept.
  frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
  frame.blend_method = WEBP_MUX_NO_BLEND;
  if (WebPMuxPushFrame(s.mux, &frame, 1) != WEBP_MUX_OK) throw Error("picture could not be encoded");
}

std::vector<uint8_t> WebpAnimationWriter::finish() {
  WebPData assembled{nullptr, 0};
  // The assembled file is allocated by libwebp, so it is copied out and then released with
  // WebPDataClear.
  if (WebPMuxAssemble(state_->mux, &assembled) != WEBP_MUX_OK) throw Error("picture could not be encoded");
  std::vector<uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return out;
}

struct GifAnimationWriter::State {
  // giflib holds this vector's address as its write target. The State lives on the heap, so that
  // address stays the same for the writer's whole life.
  std::vector<uint8_t> out;
  GifFileType* gif = nullptr;
  int width = 0, height = 0;
  // Once a write has failed, later frames and finish() fail too.
  bool ok = true;
};

GifAnimationWriter::GifAnimationWriter(int width, int height, int loops) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.width = width;
  s.height = height;
  int error = 0;
  s.gif = EGifOpen(&s.out, gif_write, &error);
  if (!s.gif) throw Error("picture could not be encoded");
  // Extension blocks, for looping and transparency, belong to GIF89a, so the version is set before
  // the header is written.
  EGifSetGifVersion(s.gif, true);
  // No shared colour table: every frame brings its own.
  s.ok = EGifPutScreenDesc(s.gif, width, height, 8, 0, nullptr) == GIF_OK;
  // A negative count writes no loop block at all; a count of 0 in the block means repeating
  // without end.
  if (s.ok && loops >= 0) {
    const GifByteType id[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block number 1, then the count with its low byte first: 300 becomes 1, 44, 1.
    const GifByteType count[] = {1, static_cast<GifByteType>(loops & 0xFF), static_cast<GifByteType>(loops >> 8)};
    s.ok = EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(s.gif, sizeof id, id) == GIF_OK &&
           EGifPutExtensionBlock(s.gif, sizeof count, count) == GIF_OK && EGifPutExtensionTrailer(s.gif) == GIF_OK;
  }
  if (!s.ok) throw Error("picture could not be encoded");
}

GifAnimationWriter::~GifAnimationWriter() {
  // Null once finish() has closed it, which keeps it from being closed twice.
  if (state_->gif) EGifCloseFile(state_->gif, nullptr);
}

void GifAnimationWriter::add(const Picture& shown, int delay) {
  State& s = *state_;
  if (shown.mode != Mode::rgba || shown.width != s.width || shown.height != s.height)
    throw Error("picture could not be encoded");
  // The frame's own colour table: every colour it shows, transparency first.
  std::unordered_map<uint32_t, int> index;
  std::vector<GifColorType> colours;
  std::vector<GifPixelType> indices(static_cast<size_t>(s.width) * s.height);
  int transparent = NO_TRANSPARENT_COLOR;
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint8_t* px = shown.pixels.data() + i * 4;
    // All fully transparent pixels share one key, whatever colour lies under them. Colour keys use
    // 24 bits, so none can equal 0xFF000000. Partly transparent pixels count as opaque.
    const uint32_t key = px[3] == 0 ? 0xFF000000u : (uint32_t{px[0]} | uint32_t{px[1]} << 8 | uint32_t{px[2]} << 16);
    // Table places are given in the order colours first appear, and transparency takes a place
    // like any other.
    auto [it, fresh] = index.try_emplace(key, static_cast<int>(colours.size()));
    if (fresh) {
      // Thrown on the 257th entry. No frame data has been written by then, as the table has to be
      // complete before the frame starts.
      if (colours.size() == 256) throw Error("animated picture has too many colours");
      if (px[3] == 0) transparent = it->second;
      colours.push_back(px[3] == 0 ? GifColorType{0, 0, 0} : GifColorType{px[0], px[1], px[2]});
    }
    indices[i] = static_cast<GifPixelType>(it->second);
  }
  // GIF colour tables have a power of two as their size, at least 2. Five colours give a table of
  // 8, the spare places filled with black.
  size_t size = 2;
  while (size < colours.size()) size *= 2;
  colours.resize(size, GifColorType{0, 0, 0});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(size), colours.data());
  if (!map) throw Error("picture could not be encoded");
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_BACKGROUND;  // the next frame shows the whole screen again
  gcb.DelayTime = delay;
  gcb.TransparentColor = transparent;
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  // The control block must come directly before the image it applies to. An earlier failure in
  // s.ok skips all writing.
  bool ok = s.ok && EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK &&
            EGifPutImageDesc(s.gif, 0, 0, s.width, s.height, false, map) == GIF_OK;
  for (int y = 0; ok && y < s.height; ++y)
    ok = EGifPutLine(s.gif, indices.data() + static_cast<size_t>(y) * s.width, s.width) == GIF_OK;
  GifFreeMapObject(map);
  s.ok = ok;
  if (!ok) throw Error("picture could not be encoded");
}

std::vector<uint8_t> GifAnimationWriter::finish() {
  State& s = *state_;
  int error = 0;
  // Closing writes the trailer and releases the GifFileType, so `out` is complete only after it,
  // and the pointer is cleared whatever the result.
  const bool closed = EGifCloseFile(s.gif, &error) == GIF_OK;
  s.gif = nullptr;
  if (!closed || !s.ok) throw Error("picture could not be encoded");
  return std::move(s.out);
}

// Writes one palette picture with its indices unchanged: the palette is laid into a full table of
// 256 entries, so no index needs to be renumbered.
std::vector<uint8_t> encode_gif(const Picture& picture) {
  if (picture.mode != Mode::palette || picture.palette.empty() || picture.palette.size() > 256)
    throw Error("picture could not be encoded");
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  if (!gif) throw Error("picture could not be encoded");
  std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
  int transparent = NO_TRANSPARENT_COLOR;
  for (size_t i = 0; i < picture.palette.size(); ++i) {
    const auto& e = picture.palette[i];
    colours[i] = GifColorType{e[0], e[1], e[2]};
    // GIF allows one transparent index, so the first entry with alpha 0 gets it. Other entries are
    // written with their colour and no transparency.
    if (e[3] == 0 && transparent == NO_TRANSPARENT_COLOR) transparent = static_cast<int>(i);
  }
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  // From here each step runs only while the ones before it worked, and the closing and freeing at
  // the end are reached in every case.
  bool ok = map != nullptr;
  EGifSetGifVersion(gif, true);
  // The colour table goes with the screen; the image descriptor below passes null and so falls
  // back on it.
  ok = ok && EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK;
  if (ok && transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < picture.height; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(picture.row(y)), picture.width) == GIF_OK;
  EGifCloseFile(gif, &error);
  if (map) GifFreeMapObject(map);
  if (!ok) throw Error("picture could not be encoded");
  return out;
}

}  // namespace tw::ocr
