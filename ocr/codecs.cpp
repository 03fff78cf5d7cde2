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

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include "core/errors.h"
#include "ocr/tiff_pages.h"

namespace tw::ocr {

namespace {

constexpr const char* UNREADABLE = "picture could not be decoded";

bool starts_with(std::span<const uint8_t> b, std::initializer_list<int> sig, size_t at = 0) {
  if (b.size() < at + sig.size()) return false;
  size_t i = at;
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
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int warnings;
  bool ended;  // the data ran out; libjpeg goes on as if the picture ended there
  bool short_of_data;  // and a scan needed more of it: what follows is decoded from nothing
};

void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void jpeg_note(j_common_ptr c, int level) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  if (level >= 0) return;
  ++err->warnings;
  if (!c->is_decompressor) return;
  // The end of the data is also met by reading ahead, so a file missing only
  // its end marker is whole; it is short when a scan then hits that end.
  if (c->err->msg_code == JWRN_JPEG_EOF) err->ended = true;
  if (c->err->msg_code != JWRN_HIT_MARKER || !err->ended) return;
  err->short_of_data = true;
  // Data that runs out before the first scan has given a row holds no
  // picture. Failing here, rather than decoding the declared size from
  // nothing, keeps a few hundred bytes declaring a huge picture from costing
  // its size.
  const auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->output_scanline == 0 && d->input_scan_number <= 1) std::longjmp(err->jump, 1);
}

JpegTables read_tables(const jpeg_decompress_struct& cinfo) {
  JpegTables t;
  for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
    if (!cinfo.quant_tbl_ptrs[i]) break;
    std::array<uint16_t, 64> q{};
    for (int k = 0; k < 64; ++k) q[k] = cinfo.quant_tbl_ptrs[i]->quantval[k];
    t.quant.push_back(q);
  }
  for (int c = 0; c < cinfo.num_components; ++c) {
    t.component_table.push_back(cinfo.comp_info[c].quant_tbl_no);
    t.sampling.emplace_back(cinfo.comp_info[c].h_samp_factor, cinfo.comp_info[c].v_samp_factor);
  }
  return t;
}

// CMYK (Adobe files store it inverted) laid onto RGB.
void cmyk_to_rgb(const uint8_t* in, uint8_t* out, int n, bool inverted) {
  for (int i = 0; i < n; ++i, in += 4, out += 3) {
    int c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) { c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k; }
    out[0] = static_cast<uint8_t>(c * k / 255);
    out[1] = static_cast<uint8_t>(m * k / 255);
    out[2] = static_cast<uint8_t>(y * k / 255);
  }
}

Decoded decode_jpeg(std::span<const uint8_t> bytes) {
  Decoded out;
  out.format = "jpeg";
  std::vector<uint8_t> scan;
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_fail;
  err.pub.emit_message = jpeg_note;
  err.warnings = 0;
  err.ended = false;
  err.short_of_data = false;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw Error(UNREADABLE);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  try {
    check_picture_size(cinfo.image_width, cinfo.image_height);
    out.jpeg = read_tables(cinfo);
  } catch (...) {
    jpeg_destroy_decompress(&cinfo);
    throw;
  }
  const bool cmyk = cinfo.num_components == 4;
  const bool grey = cinfo.num_components == 1;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  Picture& p = out.picture;
  p.mode = grey ? Mode::grey : Mode::rgb;
  p.width = static_cast<int>(cinfo.output_width);
  p.height = static_cast<int>(cinfo.output_height);
  // Rows are added as they decode, so the memory taken follows the data.
  p.pixels.reserve(p.stride() * p.height);
  if (cmyk) scan.resize(static_cast<size_t>(cinfo.output_width) * 4);
  // A single scan is decoded as its rows are asked for: once it is short of
  // data, the rows left would be decoded from nothing, so they stay blank.
  const bool one_scan = !jpeg_has_multiple_scans(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height && !(one_scan && err.short_of_data)) {
    const int y = static_cast<int>(cinfo.output_scanline);
    p.pixels.resize(p.stride() * (y + 1));
    uint8_t* dst = p.row(y);
    JSAMPROW row = cmyk ? scan.data() : dst;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) cmyk_to_rgb(scan.data(), dst, p.width, cinfo.saw_Adobe_marker);
  }
  if (cinfo.output_scanline < cinfo.output_height) {
    p.pixels.resize(p.stride() * p.height);
    jpeg_abort_decompress(&cinfo);
  } else {
    jpeg_finish_decompress(&cinfo);
  }
  out.damaged = err.warnings > 0;
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// ---- PNG -------------------------------------------------------------------

// Whether every chunk up to the end marker has the data its length declares.
// libpng allocates and clears a chunk's declared length before reading it, so
// a few hundred bytes declaring a text chunk of two gigabytes would take that
// memory before the missing data failed the read; a chunk cut short fails
// the read in any case.
bool png_chunks_fit(std::span<const uint8_t> b) {
  for (size_t at = 8; at + 8 <= b.size();) {
    const size_t size = size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | size_t(b[at + 3]);
    if (size > b.size() - at - 8) return false;
    if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) break;
    at += 12 + size;
  }
  return true;
}

Decoded decode_png(std::span<const uint8_t> bytes) {
  Decoded out;
  out.format = "png";
  if (!png_chunks_fit(bytes)) throw Error(UNREADABLE);
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) throw Error(UNREADABLE);
  try {
    check_picture_size(img.width, img.height);
  } catch (...) {
    png_image_free(&img);
    throw;
  }
  const bool indexed = img.format & PNG_FORMAT_FLAG_COLORMAP;
  const bool colour = img.format & PNG_FORMAT_FLAG_COLOR;
  const bool alpha = img.format & PNG_FORMAT_FLAG_ALPHA;
  Picture& p = out.picture;
  if (indexed) {
    img.format = PNG_FORMAT_RGBA_COLORMAP;
    p.mode = Mode::palette;
  } else {
    img.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    p.mode = colour ? (alpha ? Mode::rgba : Mode::rgb) : (alpha ? Mode::grey_alpha : Mode::grey);
  }
  p.width = static_cast<int>(img.width);
  p.height = static_cast<int>(img.height);
  const size_t size = PNG_IMAGE_SIZE(img);
  LazyZeroed<uint8_t> rows(size);
  std::vector<uint8_t> colormap;
  if (indexed) colormap.resize(PNG_IMAGE_COLORMAP_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rows.data(), 0, indexed ? colormap.data() : nullptr)) {
    png_image_free(&img);
    throw Error(UNREADABLE);
  }
  p.pixels.assign(rows.data(), rows.data() + size);
  if (indexed)
    for (unsigned i = 0; i < img.colormap_entries; ++i)
      p.palette.push_back({colormap[i * 4], colormap[i * 4 + 1], colormap[i * 4 + 2], colormap[i * 4 + 3]});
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
  for (size_t at = 12; at + 8 <= b.size();) {
    const size_t size = size_t(b[at + 4]) | size_t(b[at + 5]) << 8 | size_t(b[at + 6]) << 16 | size_t(b[at + 7]) << 24;
    if (std::memcmp(b.data() + at, "VP8 ", 4) == 0 || std::memcmp(b.data() + at, "VP8L", 4) == 0) {
      int w = 0, h = 0;
      const size_t avail = std::min(size, b.size() - at - 8);
      return WebPGetInfo(b.data() + at + 8, avail, &w, &h) && w == width && h == height;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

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
  const uint8_t* ok = f.has_alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), rows.data(), size, stride)
                                  : WebPDecodeRGBInto(bytes.data(), bytes.size(), rows.data(), size, stride);
  if (!ok) throw Error(UNREADABLE);
  p.pixels.assign(rows.data(), rows.data() + size);
  return out;
}

// ---- GIF -------------------------------------------------------------------

struct MemFile {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

int gif_read(GifFileType* gif, GifByteType* buf, int n) {
  auto* f = static_cast<MemFile*>(gif->UserData);
  if (n <= 0 || f->pos >= f->bytes.size()) return 0;
  const size_t take = std::min<size_t>(static_cast<size_t>(n), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, take);
  f->pos += take;
  return static_cast<int>(take);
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
  std::vector<int> rows;
  if (d.Interlace) {
    for (int start : {0, 4, 2, 1})
      for (int y = start; y < d.Height; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2) rows.push_back(y);
  } else {
    for (int y = 0; y < d.Height; ++y) rows.push_back(y);
  }
  for (int y : rows) {
    if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
    if (canvas.pixels.empty()) canvas.pixels.assign(canvas.stride() * canvas.height, fill);
    const int cy = d.Top + y;
    if (cy < 0 || cy >= canvas.height) continue;
    uint8_t* dst = canvas.row(cy);
    for (int x = 0; x < d.Width; ++x) {
      const int cx = d.Left + x;
      if (cx < 0 || cx >= canvas.width || line[x] == transparent) continue;
      dst[cx] = line[x];
    }
  }
  return true;
}

bool gif_skip_frame(GifFileType* gif) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) != GIF_OK) return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  return true;
}

Decoded decode_gif(std::span<const uint8_t> bytes) {
  Decoded out;
  out.format = "gif";
  out.frames = 0;
  MemFile file{bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&file, gif_read, &error);
  if (!gif) throw Error(UNREADABLE);
  struct Closer {
    GifFileType* g;
    ~Closer() { DGifCloseFile(g, nullptr); }
  } closer{gif};
  check_picture_size(gif->SWidth, gif->SHeight);
  Picture& p = out.picture;
  p.mode = Mode::palette;
  p.width = gif->SWidth;
  p.height = gif->SHeight;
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
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && !first_done && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      bool ok = true;
      while (ext && ok) ok = DGifGetExtensionNext(gif, &ext) == GIF_OK;
      if (!ok) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) break;
    if (DGifGetImageDesc(gif) != GIF_OK) break;
    ++out.frames;
    if (first_done) {
      if (!gif_skip_frame(gif)) break;
      continue;
    }
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!map) throw Error(UNREADABLE);
    for (int i = 0; i < map->ColorCount; ++i) {
      const GifColorType& c = map->Colors[i];
      p.palette.push_back({c.Red, c.Green, c.Blue, static_cast<uint8_t>(i == transparent ? 0 : 255)});
    }
    while (p.palette.size() < 256) p.palette.push_back({0, 0, 0, 255});
    // The canvas starts out transparent when the frame has a see-through
    // colour, else in the background colour.
    const int fill = transparent >= 0 ? transparent : gif->SBackGroundColor;
    if (!gif_frame(gif, p, transparent, static_cast<uint8_t>(fill & 0xFF))) {
      if (p.pixels.empty()) throw Error(UNREADABLE);
      out.damaged = true;
    }
    first_done = true;
    if (out.damaged) break;
  }
  if (!first_done) throw Error(UNREADABLE);
  if (gif->Error != 0 && gif->Error != D_GIF_SUCCEEDED) out.damaged = true;
  return out;
}

// ---- HEIF ------------------------------------------------------------------

Decoded decode_heif(std::span<const uint8_t> bytes) {
  Decoded out;
  out.format = "heif";
  heif_context* ctx = heif_context_alloc();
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
  if (heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code != heif_error_Ok)
    throw Error("HEIC photo could not be decoded");
  if (heif_context_get_primary_image_handle(ctx, &g.handle).code != heif_error_Ok)
    throw Error("HEIC photo could not be decoded");
  const int w = heif_image_handle_get_width(g.handle);
  const int h = heif_image_handle_get_height(g.handle);
  check_picture_size(w, h);
  const bool alpha = heif_image_handle_has_alpha_channel(g.handle);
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
  for (int y = 0; y < ih; ++y) std::memcpy(p.row(y), src + static_cast<size_t>(y) * stride, p.stride());
  out.frames = heif_context_get_number_of_top_level_images(ctx);
  return out;
}

}  // namespace

std::string sniff_picture(std::span<const uint8_t> b) {
  if (starts_with(b, {0xFF, 0xD8, 0xFF})) return "jpeg";
  if (starts_with(b, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return "png";
  if (starts_with(b, {'I', 'I', 42, 0}) || starts_with(b, {'M', 'M', 0, 42})) return "tiff";
  if (starts_with(b, {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'E', 'B', 'P'})) return "webp";
  if (starts_with(b, {'G', 'I', 'F', '8'})) return "gif";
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
  png_alloc_size_t size = 0;
  const void* cmap = colormap.empty() ? nullptr : colormap.data();
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, src->pixels.data(), 0, cmap)) throw Error("picture could not be encoded");
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, src->pixels.data(), 0, cmap))
    throw Error("picture could not be encoded");
  out.resize(size);
  return out;
}

namespace {

// Applies kept tables when they fit the picture's components; false when not.
bool apply_tables(jpeg_compress_struct& cinfo, const JpegTables& t) {
  if (static_cast<int>(t.component_table.size()) != cinfo.num_components) return false;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const int table = t.component_table[c];
    if (table < 0 || table >= static_cast<int>(t.quant.size()) || table >= NUM_QUANT_TBLS) return false;
    const auto [h, v] = t.sampling[c];
    if (h < 1 || h > 4 || v < 1 || v > 4) return false;
  }
  for (size_t i = 0; i < t.quant.size() && i < NUM_QUANT_TBLS; ++i) {
    if (!cinfo.quant_tbl_ptrs[i]) cinfo.quant_tbl_ptrs[i] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&cinfo));
    for (int k = 0; k < 64; ++k) cinfo.quant_tbl_ptrs[i]->quantval[k] = std::max<uint16_t>(1, t.quant[i][k]);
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

std::vector<uint8_t> encode_jpeg(const Picture& picture, const JpegTables* tables, int quality, bool progressive) {
  const bool grey = picture.mode == Mode::grey || picture.mode == Mode::grey_alpha;
  const Picture flat = picture.converted(grey ? Mode::grey : Mode::rgb);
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
  cinfo.image_width = static_cast<JDIMENSION>(flat.width);
  cinfo.image_height = static_cast<JDIMENSION>(flat.height);
  cinfo.input_components = flat.channels();
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (!tables || !apply_tables(cinfo, *tables)) jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(flat.row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::vector<uint8_t> encode_webp(const Picture& picture, bool lossless, float quality) {
  const bool alpha = picture.mode == Mode::rgba || picture.mode == Mode::grey_alpha ||
                     (picture.mode == Mode::palette &&
                      std::any_of(picture.palette.begin(), picture.palette.end(), [](const auto& e) { return e[3] < 255; }));
  const Picture flat = picture.converted(alpha ? Mode::rgba : Mode::rgb);
  const int stride = static_cast<int>(flat.stride());
  uint8_t* data = nullptr;
  size_t size = 0;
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

int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

}  // namespace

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
    if (e[3] == 0 && transparent == NO_TRANSPARENT_COLOR) transparent = static_cast<int>(i);
  }
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  bool ok = map != nullptr;
  EGifSetGifVersion(gif, true);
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
