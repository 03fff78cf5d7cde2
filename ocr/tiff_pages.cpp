// TIFF pages read and written through libtiff over memory buffers.
#include "ocr/tiff_pages.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <tiffio.h>

#include "core/errors.h"

namespace tw::ocr {

namespace {

constexpr const char* UNREADABLE = "picture could not be decoded";

// The compressions a page keeps; the fax ones only on a bilevel page.
constexpr uint16_t KEPT_COMPRESSIONS[] = {COMPRESSION_NONE,     COMPRESSION_JPEG,     COMPRESSION_CCITTFAX3,
                                          COMPRESSION_CCITTFAX4, COMPRESSION_PACKBITS, COMPRESSION_LZW,
                                          COMPRESSION_CCITTRLE,  COMPRESSION_DEFLATE,  COMPRESSION_ADOBE_DEFLATE};
constexpr uint32_t TEXT_TAGS[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
                                  TIFFTAG_MODEL,        TIFFTAG_PAGENAME,         TIFFTAG_SOFTWARE,
                                  TIFFTAG_ARTIST,       TIFFTAG_HOSTCOMPUTER,     TIFFTAG_COPYRIGHT};

// A TIFF file in memory: read from a fixed span, or written into a growing buffer.
struct MemFile {
  std::span<const uint8_t> bytes;
  std::string* out = nullptr;
  toff_t pos = 0;
  size_t size() const { return out ? out->size() : bytes.size(); }
  const uint8_t* data() const { return out ? reinterpret_cast<const uint8_t*>(out->data()) : bytes.data(); }
};

tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos >= f->size()) return 0;
  const size_t take = std::min<size_t>(static_cast<size_t>(n), f->size() - f->pos);
  std::memcpy(buf, f->data() + f->pos, take);
  f->pos += take;
  return static_cast<tsize_t>(take);
}
tsize_t mem_write(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (!f->out) return 0;
  const size_t end = static_cast<size_t>(f->pos) + static_cast<size_t>(n);
  if (f->out->size() < end) f->out->resize(end);
  std::memcpy(f->out->data() + f->pos, buf, static_cast<size_t>(n));
  f->pos = end;
  return n;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                                                                    : static_cast<int64_t>(f->size());
  const int64_t to = base + static_cast<int64_t>(off);
  if (to < 0) return static_cast<toff_t>(-1);
  f->pos = static_cast<toff_t>(to);
  return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->size(); }
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

void quiet() {
  static const bool once = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)once;
}

struct Closer {
  TIFF* t;
  ~Closer() { TIFFClose(t); }
};

// The most a stored byte can grow to when decoded, by compression, or 0 where
// no bound is kept (JPEG and the rarer codecs). Each is well over what its
// codec can reach, so no real page is refused.
uint64_t most_growth(uint16_t compression, uint64_t row_bytes) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 128;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: return 2048;
    // A fax row takes at least one bit, however blank.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return 8 * std::max<uint64_t>(row_bytes, 1);
    default: return 0;
  }
}

// Whether the page's strips or tiles hold data enough to decode to the size it
// declares. Without this, a few bytes declaring a huge page have the codec
// allocate and clear a strip of that size before their data runs out.
bool data_backs_page(TIFF* tif, uint16_t compression, uint32_t height, uint16_t spp) {
  const uint64_t growth = most_growth(compression, TIFFScanlineSize64(tif));
  if (growth == 0) return true;
  const bool tiled = TIFFIsTiled(tif);
  const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  uint64_t stored = 0;
  for (uint32_t i = 0; i < pieces; ++i) stored += TIFFGetStrileByteCount(tif, i);
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  const uint64_t decoded = tiled ? TIFFTileSize64(tif) * pieces
                                 : TIFFVStripSize64(tif, height) * (planar == PLANARCONFIG_SEPARATE ? spp : 1);
  return stored >= decoded / growth;
}

void read_settings(TIFF* tif, TiffPage& page);

// A palette page kept as one: the colours libtiff read (its colour map
// brought to eight bits as its RGBA reader does) mapped back to their
// entries, so the page keeps its map and depth. Two entries of one colour
// read back as the first; they look the same.
void palette_page(TIFF* tif, uint16_t bits, int w, int h, const uint32_t* raster, TiffPage& page) {
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) throw Error(UNREADABLE, ErrorKind::damaged);
  const size_t entries = size_t{1} << bits;
  bool sixteen = false;
  for (size_t i = 0; i < entries; ++i) sixteen = sixteen || r[i] >= 256 || g[i] >= 256 || b[i] >= 256;
  const auto eight = [&](uint16_t v) { return static_cast<uint8_t>(sixteen ? v >> 8 : v); };
  page.palette_bits = bits;
  page.colormap.assign(r, r + entries);
  page.colormap.insert(page.colormap.end(), g, g + entries);
  page.colormap.insert(page.colormap.end(), b, b + entries);
  Picture& p = page.picture;
  p = Picture(Mode::palette, w, h);
  p.palette.resize(entries);
  std::unordered_map<uint32_t, uint8_t> index;
  for (size_t i = entries; i-- > 0;) {
    p.palette[i] = {eight(r[i]), eight(g[i]), eight(b[i]), 255};
    index[uint32_t{eight(r[i])} | uint32_t{eight(g[i])} << 8 | uint32_t{eight(b[i])} << 16] = static_cast<uint8_t>(i);
  }
  const size_t count = static_cast<size_t>(w) * h;
  for (size_t i = 0; i < count; ++i) {
    const auto it = index.find(raster[i] & 0xFFFFFF);
    if (it == index.end()) throw Error(UNREADABLE, ErrorKind::damaged);
    p.pixels[i] = it->second;
  }
}

// A 16-bit grey or RGB page (alpha or not) or an 8-bit CMYK page, stored in
// strips, samples together and top left first, read sample for sample: the
// samples in `deep` or `inks`, the picture their 8-bit view. False, having
// read nothing, for any other page; those are read through libtiff's RGBA
// reader and come back in eight bits.
bool deep_page(TIFF* tif, uint32_t w, uint32_t h, uint16_t spp, uint16_t bits, uint16_t photometric,
               uint16_t extra, TiffPage& page) {
  uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT, format = SAMPLEFORMAT_UINT,
           inkset = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT ||
      format != SAMPLEFORMAT_UINT || extra > 1)
    return false;
  const bool cmyk = photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK && bits == 8 && spp == 4;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK && bits == 16 && spp == 1 + extra;
  const bool rgb = photometric == PHOTOMETRIC_RGB && bits == 16 && spp == 3 + extra;
  if (!cmyk && !grey && !rgb) return false;
  const bool alpha = extra == 1;
  Picture& p = page.picture;
  p = Picture(cmyk ? Mode::rgb : grey ? (alpha ? Mode::grey_alpha : Mode::grey) : (alpha ? Mode::rgba : Mode::rgb),
              static_cast<int>(w), static_cast<int>(h));
  const size_t row_samples = static_cast<size_t>(w) * spp;
  if (static_cast<size_t>(TIFFScanlineSize64(tif)) != row_samples * bits / 8) throw Error(UNREADABLE, ErrorKind::damaged);
  std::vector<uint8_t> row(row_samples * bits / 8);
  if (cmyk) page.inks.resize(row_samples * h);
  else page.deep.resize(row_samples * h);
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) throw Error(UNREADABLE, ErrorKind::damaged);
    uint8_t* view = p.row(static_cast<int>(y));
    if (cmyk) {
      std::copy(row.begin(), row.end(), page.inks.begin() + static_cast<ptrdiff_t>(row_samples * y));
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* ink = row.data() + 4 * x;
        for (int k = 0; k < 3; ++k) view[3 * x + k] = static_cast<uint8_t>((255 - ink[k]) * (255 - ink[3]) / 255);
      }
    } else {
      const uint16_t* samples = reinterpret_cast<const uint16_t*>(row.data());  // in this machine's order
      std::copy(samples, samples + row_samples, page.deep.begin() + static_cast<ptrdiff_t>(row_samples * y));
      for (size_t i = 0; i < row_samples; ++i) view[i] = static_cast<uint8_t>((samples[i] + 128) / 257);
    }
  }
  return true;
}

// The current page of an open file with its settings.
TiffPage read_page(TIFF* tif) {
  TiffPage page;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bits = 1, photometric = PHOTOMETRIC_RGB, extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &page.compression);
  check_picture_size(w, h);
  // A compression this build cannot decode fails before the page's buffers
  // of its declared size are made.
  if (!TIFFIsCODECConfigured(page.compression)) throw Error(UNREADABLE, ErrorKind::damaged);
  if (!data_backs_page(tif, page.compression, h, spp)) throw Error(UNREADABLE, ErrorKind::damaged);
  // Stopping at the first strip or tile that fails: going on would pass the
  // page as read with the missing part blank.
  if (deep_page(tif, w, h, spp, bits, photometric, extra_count, page)) {
    read_settings(tif, page);
    return page;
  }
  const size_t count = static_cast<size_t>(w) * h;
  LazyZeroed<uint32_t> raster(count);
  if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
    throw Error(UNREADABLE, ErrorKind::damaged);
  const bool grey = spp == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
  const bool alpha = extra_count > 0;
  page.bilevel = grey && bits == 1;
  page.min_is_white = grey && photometric == PHOTOMETRIC_MINISWHITE;
  if (photometric == PHOTOMETRIC_PALETTE && spp == 1 && !alpha && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
    palette_page(tif, bits, static_cast<int>(w), static_cast<int>(h), raster.data(), page);
    read_settings(tif, page);
    return page;
  }
  Picture& p = page.picture;
  p = Picture(grey ? (alpha ? Mode::grey_alpha : Mode::grey) : (alpha ? Mode::rgba : Mode::rgb), static_cast<int>(w),
              static_cast<int>(h));
  const int c = p.channels();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = raster.data()[i];
    uint8_t* o = p.pixels.data() + i * c;
    o[0] = static_cast<uint8_t>(TIFFGetR(v));
    if (!grey) {
      o[1] = static_cast<uint8_t>(TIFFGetG(v));
      o[2] = static_cast<uint8_t>(TIFFGetB(v));
    }
    if (alpha) o[c - 1] = static_cast<uint8_t>(TIFFGetA(v));
  }
  read_settings(tif, page);
  return page;
}

// The resolution, profile and text tags of the current page.
void read_settings(TIFF* tif, TiffPage& page) {
  float xr = 0, yr = 0;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr)) {
    page.has_resolution = true;
    page.x_res = xr;
    page.y_res = yr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &page.res_unit);
  }
  uint32_t icc_len = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_len, &icc) && icc && icc_len)
    page.icc.assign(static_cast<const char*>(icc), icc_len);
  for (uint32_t tag : TEXT_TAGS) {
    char* value = nullptr;
    if (TIFFGetField(tif, tag, &value) && value) page.text.emplace_back(tag, value);
  }
}

TIFF* open_read(MemFile& file) {
  quiet();
  TIFF* tif = TIFFClientOpen("picture", "rm", &file, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                             mem_unmap);
  if (!tif) throw Error(UNREADABLE, ErrorKind::damaged);
  return tif;
}

}  // namespace

TiffPage first_tiff_page(std::span<const uint8_t> bytes, int& pages) {
  MemFile file{bytes};
  Closer closer{open_read(file)};
  pages = TIFFNumberOfDirectories(closer.t);
  return read_page(closer.t);
}

void for_each_tiff_page(std::span<const uint8_t> bytes, const std::function<void(TiffPage&)>& each) {
  MemFile file{bytes};
  Closer closer{open_read(file)};
  const int pages = TIFFNumberOfDirectories(closer.t);
  if (pages > MAX_TIFF_PAGES) throw Error("picture has too many pages");
  for (int i = 0; i < pages; ++i) {
    if (!TIFFSetDirectory(closer.t, static_cast<tdir_t>(i))) throw Error(UNREADABLE, ErrorKind::damaged);
    TiffPage page = read_page(closer.t);
    each(page);
  }
}

struct TiffWriter::State {
  std::string bytes;
  MemFile file;
  TIFF* tif = nullptr;
};

TiffWriter::TiffWriter() : state_(std::make_unique<State>()) {
  quiet();
  state_->file.out = &state_->bytes;
  state_->tif = TIFFClientOpen("copy", "w", &state_->file, mem_read, mem_write, mem_seek, mem_close, mem_size,
                               mem_map, mem_unmap);
  if (!state_->tif) throw Error("picture could not be encoded");
}

TiffWriter::~TiffWriter() {
  if (state_->tif) TIFFClose(state_->tif);
}

void TiffWriter::add(const TiffPage& page) {
  TIFF* tif = state_->tif;
  const Picture& p = page.picture;
  const bool grey = p.mode == Mode::grey || p.mode == Mode::grey_alpha;
  const bool alpha = p.mode == Mode::grey_alpha || p.mode == Mode::rgba;
  const bool fax = page.compression == COMPRESSION_CCITTFAX3 || page.compression == COMPRESSION_CCITTFAX4 ||
                   page.compression == COMPRESSION_CCITTRLE;
  uint16_t compression = COMPRESSION_NONE;
  if (std::find(std::begin(KEPT_COMPRESSIONS), std::end(KEPT_COMPRESSIONS), page.compression) !=
          std::end(KEPT_COMPRESSIONS) &&
      (!fax || page.bilevel) &&
      !(page.compression == COMPRESSION_JPEG &&
        (page.bilevel || alpha || p.mode == Mode::palette || !page.deep.empty() || !page.inks.empty())))
    compression = page.compression;
  const bool bilevel = page.bilevel && grey && !alpha;
  // A palette page keeps its own map and depth when its indices fit them;
  // else (a palette made elsewhere) it is written with eight bits.
  const bool palette = p.mode == Mode::palette;
  const bool deep = !page.deep.empty() && page.deep.size() == p.pixels.size() && !palette;
  const bool cmyk = !page.inks.empty() && p.mode == Mode::rgb && page.inks.size() == p.pixels.size() / 3 * 4;
  int bits = bilevel ? 1 : deep ? 16 : 8;
  std::vector<uint16_t> colormap;
  if (palette) {
    const int kept = page.palette_bits;
    const size_t entries = size_t{1} << std::clamp(kept, 1, 8);
    const bool fits = (kept == 1 || kept == 2 || kept == 4 || kept == 8) && page.colormap.size() == 3 * entries &&
                      std::all_of(p.pixels.begin(), p.pixels.end(), [&](uint8_t i) { return i < entries; });
    if (fits) {
      bits = kept;
      colormap = page.colormap;
    } else {
      colormap.assign(3 * 256, 0);
      for (size_t i = 0; i < p.palette.size() && i < 256; ++i)
        for (int k = 0; k < 3; ++k) colormap[k * 256 + i] = static_cast<uint16_t>(p.palette[i][k] * 257);
    }
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(cmyk ? 4 : p.channels()));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const bool white_zero = page.min_is_white && grey && !deep;
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               cmyk      ? PHOTOMETRIC_SEPARATED
               : palette ? PHOTOMETRIC_PALETTE
               : grey    ? (white_zero ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK)
                         : PHOTOMETRIC_RGB);
  if (cmyk) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  if (palette) {
    const size_t entries = colormap.size() / 3;
    TIFFSetField(tif, TIFFTAG_COLORMAP, colormap.data(), colormap.data() + entries, colormap.data() + 2 * entries);
  }
  if (alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 92);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (page.has_resolution) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, page.x_res);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.y_res);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, page.res_unit);
  }
  if (!page.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(page.icc.size()), page.icc.data());
  for (const auto& [tag, value] : page.text) TIFFSetField(tif, tag, value.c_str());

  std::vector<uint8_t> row;
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* src = p.row(y);
    if (deep) {
      const auto* from = reinterpret_cast<const uint8_t*>(page.deep.data() + p.stride() * y);
      row.assign(from, from + p.stride() * 2);
    } else if (cmyk) {
      const uint8_t* from = page.inks.data() + static_cast<size_t>(p.width) * 4 * y;
      row.assign(from, from + static_cast<size_t>(p.width) * 4);
    } else if (bilevel) {
      // Dark pixels are ink: bit 1 on a page whose 0 is white, else bit 0.
      row.assign((static_cast<size_t>(p.width) + 7) / 8, 0);
      for (int x = 0; x < p.width; ++x) {
        const bool ink = src[x] < 128;
        if (ink == white_zero) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    } else if (palette && bits < 8) {
      // Indices packed from the high bits of each byte.
      row.assign((static_cast<size_t>(p.width) * bits + 7) / 8, 0);
      for (int x = 0; x < p.width; ++x) {
        const size_t at = static_cast<size_t>(x) * bits;
        row[at / 8] |= static_cast<uint8_t>(src[x] << (8 - bits - at % 8));
      }
    } else if (white_zero) {
      row.assign(src, src + p.stride());
      for (size_t i = 0; i < row.size(); i += p.channels()) row[i] = static_cast<uint8_t>(255 - row[i]);
    } else {
      row.assign(src, src + p.stride());
    }
    if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) throw Error("picture could not be encoded");
  }
  if (!TIFFWriteDirectory(tif)) throw Error("picture could not be encoded");
}

std::string TiffWriter::finish() {
  TIFFClose(state_->tif);
  state_->tif = nullptr;
  return std::move(state_->bytes);
}

}  // namespace tw::ocr
