// Decodes the pictures of Word 97-2003 documents: picture header, OfficeArt
// records, BLIPs, bitmaps made PNG, placeable metafile headers. Every size
// read from the file is checked against the bytes present before anything is
// allocated.
#include "formats/legacy/word_pictures.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "formats/zip/codec.h"

namespace tw::legacy::word {
namespace {

// An inflated metafile larger than this is not carried.
constexpr size_t METAFILE_CAP = 64u << 20;
// The recogniser's own bound on a picture's pixels; a bitmap beyond it is not
// made a PNG.
constexpr uint64_t MAX_PICTURE_PIXELS = 120'000'000;

// Reads n little-endian bytes, at most 4. There is no bounds check, so the caller must have made
// sure that at + n lies within b. The cast through uint8_t stops a byte such as 0xFF from being
// sign-extended over the higher ones.
uint32_t le(std::string_view b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t k = 0; k < n; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + k])) << (8 * k);
  return v;
}

// The inverse of `le`: the lowest n bytes of v, least significant first.
void put(std::string& out, uint32_t v, size_t n) {
  for (size_t k = 0; k < n; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// A metafile's bytes are zlib-wrapped or raw deflate, whichever reads.
std::optional<std::string> inflate_capped(std::string_view in) {
  // In zlib's window-bits convention 15 + 32 accepts a zlib or gzip header, while -15 expects a
  // bare deflate stream. The cap applies to both attempts.
  if (auto out = zip::inflate_whole(in, 15 + 32, METAFILE_CAP)) return out;
  return zip::inflate_whole(in, -15, METAFILE_CAP);
}

// A record whose instance equals one_uid or one_uid_alt has one 16-byte identifier before its
// data; with another instance `blip` skips two. Kinds with a single such value repeat it in both
// fields.
struct BlipKind {
  const char* ext;
  uint16_t one_uid, one_uid_alt;
  bool metafile;
};

// Keyed by record type. "dib" is internal to `blip`, which hands such a picture out as "png". An
// extension added here also needs a content type in picture_at.
const std::map<uint16_t, BlipKind> BLIP_KINDS = {
    {0xF01D, {"jpeg", 0x46A, 0x6E2, false}}, {0xF02A, {"jpeg", 0x46A, 0x6E2, false}},
    {0xF01E, {"png", 0x6E0, 0x6E0, false}},  {0xF029, {"tiff", 0x6E4, 0x6E4, false}},
    {0xF01F, {"dib", 0x7A8, 0x7A8, false}},  {0xF01A, {"emf", 0x3D4, 0x3D4, true}},
    {0xF01B, {"wmf", 0x216, 0x216, true}},   {0xF01C, {"pict", 0x542, 0x542, true}}};

// PNG numbers are big-endian, hence the shifts from 24 down. The length counts the data alone,
// while the CRC covers the type and the data. `type` must have four characters.
std::string png_chunk(const char* type, std::string_view data) {
  std::string c;
  uint32_t n = static_cast<uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<char>((n >> s) & 0xFF));
  std::string body = std::string(type, 4) + std::string(data);
  c += body;
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<char>((crc >> s) & 0xFF));
  return c;
}

// Walks sibling records from `start` and returns the first picture that decodes; one that fails is
// passed over. Records of other types, containers included, are skipped whole by their length and
// not searched.
std::optional<Blip> escher_blip(std::string_view b, size_t start, size_t end) {
  end = std::min(end, b.size());
  size_t at = start;
  while (at + 8 <= end) {
    uint16_t type = static_cast<uint16_t>(le(b, at + 2, 2));
    uint64_t len = le(b, at + 4, 4);
    // This record has 36 bytes of its own after the 8-byte header, and the picture record follows
    // them. The test makes sure that the inner header is present too.
    if (type == 0xF007 && at + 8 + 36 + 8 <= end) {
      if (auto got = blip(b, at + 8 + 36, std::min<uint64_t>(end, at + 8 + len))) return got;
    } else if (type >= 0xF018 && type < 0xF118) {
      if (auto got = blip(b, at, end)) return got;
    }
    // The step is at least 8 bytes, so the loop ends even on zero lengths. Clamping the length to
    // what remains keeps an oversized value from wrapping `at`.
    at += 8 + static_cast<size_t>(std::min<uint64_t>(len, end - at));
  }
  return std::nullopt;
}

}  // namespace

std::optional<Blip> blip(std::string_view b, size_t start, size_t end) {
  if (start + 8 > b.size()) return std::nullopt;
  // The low 4 bits of the first word are not part of the instance, so they are shifted out.
  uint16_t instance = static_cast<uint16_t>(le(b, start, 2) >> 4);
  uint16_t type = static_cast<uint16_t>(le(b, start + 2, 2));
  auto kind = BLIP_KINDS.find(type);
  if (kind == BLIP_KINDS.end()) return std::nullopt;
  // The sum is made in 64 bits and cut to the nearest of the stated length, the caller's end and
  // the real size, so a false length cannot read past the buffer.
  size_t body_end = std::min<uint64_t>({static_cast<uint64_t>(start) + 8 + le(b, start + 4, 4), end, b.size()});
  bool one = instance == kind->second.one_uid || instance == kind->second.one_uid_alt;
  // With one identifier the offset is start + 24, with two start + 40. A metafile has 34 more
  // bytes before its data, the other kinds a single one.
  size_t at = start + 8 + (one ? 16 : 32);
  if (kind->second.metafile) {
    // This check must precede the substr below, since body_end - at - 34 is unsigned and would
    // wrap on a short record.
    if (at + 34 > body_end) return std::nullopt;
    std::string_view data = b.substr(at + 34, body_end - at - 34);
    std::string bytes;
    // Zero at offset 32 of the metafile header means the data is deflated; another value means it
    // is stored as it is.
    if (static_cast<uint8_t>(b[at + 32]) == 0) {
      auto inflated = inflate_capped(data);
      if (!inflated) return std::nullopt;
      bytes = std::move(*inflated);
    } else {
      bytes = std::string(data);
    }
    return Blip{kind->second.ext, std::move(bytes)};
  }
  at += 1;  // the tag byte
  if (at > body_end) return std::nullopt;
  std::string_view data = b.substr(at, body_end - at);
  if (std::string_view(kind->second.ext) == "dib") {
    auto png = dib_to_png(data);
    if (!png) return std::nullopt;
    return Blip{"png", std::move(*png)};
  }
  return Blip{kind->second.ext, std::string(data)};
}

std::optional<std::string> dib_to_png(std::string_view dib) {
  if (dib.size() < 40) return std::nullopt;
  uint32_t header = le(dib, 0, 4);
  int32_t w = static_cast<int32_t>(le(dib, 4, 4)), h = static_cast<int32_t>(le(dib, 8, 4));
  uint16_t bits = static_cast<uint16_t>(le(dib, 14, 2));
  uint32_t compression = le(dib, 16, 4), used = le(dib, 32, 4);
  // A negative height is valid and marks rows stored top to bottom. INT32_MIN is refused along
  // with zero sizes.
  if (header < 40 || header > dib.size() || w <= 0 || h == 0 || h == INT32_MIN) return std::nullopt;
  if (compression != 0 && !(compression == 3 && bits == 32)) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  uint64_t width = static_cast<uint64_t>(w), height = static_cast<uint64_t>(std::abs(static_cast<int64_t>(h)));
  if (width * height > MAX_PICTURE_PIXELS) return std::nullopt;
  // Up to 8 bits per pixel there is a palette, and a count of 0 means a full one: 16 colours at 4
  // bits.
  uint64_t colours = bits <= 8 ? (used ? used : 1u << bits) : 0;
  // With compression 3 a 40-byte header is followed by 12 bytes of colour masks, which are stepped
  // over. Longer headers contain them.
  uint64_t palette_at = header + (compression == 3 && header == 40 ? 12 : 0);
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, so (72 + 31) / 32 * 4 = 12 bytes.
  uint64_t stride = (width * bits + 31) / 32 * 4;
  uint64_t pixels_at = palette_at + 4 * colours;
  // The rows must be there before anything of the picture's size is made.
  if (colours > 256 || pixels_at + stride * height > dib.size()) return std::nullopt;
  std::string raw;
  raw.reserve(static_cast<size_t>((width * 3 + 1) * height));
  for (uint64_t y = 0; y < height; ++y) {
    // PNG rows run from top to bottom, so for a positive height the last stored row is taken
    // first.
    uint64_t row = h > 0 ? height - 1 - y : y;
    std::string_view line = dib.substr(static_cast<size_t>(pixels_at + row * stride), static_cast<size_t>(stride));
    // Each PNG row begins with a filter byte; 0 means unfiltered.
    raw.push_back('\0');
    for (uint64_t x = 0; x < width; ++x) {
      uint8_t r, g, b;
      // Pixels are stored blue, green, red. The fourth byte of a 32-bit pixel is ignored, so the
      // PNG has no transparency.
      if (bits >= 24) {
        size_t at = static_cast<size_t>(x * (bits / 8));
        b = static_cast<uint8_t>(line[at]), g = static_cast<uint8_t>(line[at + 1]), r = static_cast<uint8_t>(line[at + 2]);
      } else {
        size_t bit = static_cast<size_t>(x * bits);
        uint8_t byte = static_cast<uint8_t>(line[bit / 8]);
        // Pixels fill a byte from its high bits. At 4 bits, pixel 0 is shifted by 4 and pixel 1 by
        // 0, which gives the high and then the low half.
        uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // An index beyond the palette falls back to colour 0, which exists because `colours` is at
        // least 1 here; otherwise the read could leave the palette.
        if (index >= colours) index = 0;
        size_t p = static_cast<size_t>(palette_at + 4 * index);
        b = static_cast<uint8_t>(dib[p]), g = static_cast<uint8_t>(dib[p + 1]), r = static_cast<uint8_t>(dib[p + 2]);
      }
      raw.push_back(static_cast<char>(r));
      raw.push_back(static_cast<char>(g));
      raw.push_back(static_cast<char>(b));
    }
  }
  // compressBound gives the worst case for the buffer. compress2 then stores the real length in
  // packed_size, and the resize cuts the rest off.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK)
    return std::nullopt;
  packed.resize(packed_size);
  std::string ihdr;
  for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xFF));
  // Bit depth 8, colour type 2 (RGB), then default compression, filtering and no interlace. The
  // explicit length 5 is needed because the literal contains zero bytes.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", packed) +
         png_chunk("IEND", "");
}

std::optional<std::string> wmf_placeable(std::string_view wmf, double width_twips, double height_twips) {
  std::optional<std::pair<int, int>> origin, extent;
  // Records start after the 18-byte metafile header. Each opens with its size in 16-bit words and
  // its function number.
  size_t at = 18;
  while (at + 6 <= wmf.size()) {
    uint64_t size = static_cast<uint64_t>(le(wmf, at, 4)) * 2;
    uint16_t fn = static_cast<uint16_t>(le(wmf, at + 4, 2));
    // A record cannot be shorter than its own 6 bytes, and a size of 0 would keep the loop in
    // place.
    if (size < 6) break;
    if ((fn == 0x020B || fn == 0x020C) && at + 10 <= wmf.size()) {
      // Parameters are stored in reverse order, y before x, so the pair becomes (x, y). The scan
      // stops at the first window extent (0x020C) and uses the last origin (0x020B) seen before
      // it.
      std::pair<int, int> v{static_cast<int16_t>(le(wmf, at + 8, 2)), static_cast<int16_t>(le(wmf, at + 6, 2))};
      if (fn == 0x020B) origin = v;
      else {
        extent = v;
        break;
      }
    }
    at += static_cast<size_t>(std::min<uint64_t>(size, wmf.size()));
  }
  // Without an extent record the picture's size in twips serves as the extent, with 1440 in place
  // of zero.
  auto whole = [](double v) {
    int64_t t = static_cast<int64_t>(v);
    return t == 0 ? int64_t{1440} : t;
  };
  int64_t ex = extent ? extent->first : whole(width_twips), ey = extent ? extent->second : whole(height_twips);
  int64_t left = origin ? origin->first : 0, top = origin ? origin->second : 0;
  int64_t right = left + ex, bottom = top + ey;
  // Units per inch: an extent of 3000 shown 2880 twips wide (2 inches) gives 3000 * 1440 / 2880 =
  // 1500.
  int64_t inch = 1440;
  if (width_twips > 0 && ex != 0)
    inch = std::max<int64_t>(1, static_cast<int64_t>(std::nearbyint(std::abs(static_cast<double>(ex)) * 1440 / width_twips)));
  for (int64_t v : {left, top, right, bottom})
    if (v < INT16_MIN || v > INT16_MAX) return std::nullopt;
  if (inch > UINT16_MAX) return std::nullopt;
  std::string h;
  put(h, 0x9AC6CDD7u, 4);
  put(h, 0, 2);
  for (int64_t v : {left, top, right, bottom}) put(h, static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
  put(h, static_cast<uint32_t>(inch), 2);
  put(h, 0, 4);
  uint16_t sum = 0;
  // The checksum is the XOR of the ten 16-bit words written so far, so it must be computed last,
  // before it is appended itself.
  for (size_t k = 0; k < h.size(); k += 2) sum ^= static_cast<uint16_t>(le(h, k, 2));
  put(h, sum, 2);
  return h + std::string(wmf);
}

std::optional<InlinePicture> picture_at(std::string_view data, uint32_t offset) {
  if (static_cast<uint64_t>(offset) + 68 > data.size()) return std::nullopt;
  uint32_t lcb = le(data, offset, 4);
  uint16_t cb_header = static_cast<uint16_t>(le(data, offset + 4, 2)), mm = static_cast<uint16_t>(le(data, offset + 6, 2));
  int16_t dxa = static_cast<int16_t>(le(data, offset + 28, 2)), dya = static_cast<int16_t>(le(data, offset + 30, 2));
  uint16_t mx = static_cast<uint16_t>(le(data, offset + 32, 2)), my = static_cast<uint16_t>(le(data, offset + 34, 2));
  // Up to 16 bytes may be missing at the end of the stream; `end` below is cut to what is there.
  if (lcb < cb_header || static_cast<uint64_t>(offset) + lcb > data.size() + 16) return std::nullopt;
  if (mm != 0x64 && mm != 0x66) return std::nullopt;
  InlinePicture p;
  // The scale is in thousandths and 0 counts as full size: 2880 twips at 500 give 1440.
  p.width_twips = dxa * (mx ? mx : 1000) / 1000.0;
  p.height_twips = dya * (my ? my : 1000) / 1000.0;
  size_t at = offset + cb_header;
  // With 0x66 a name preceded by its length byte stands between the header and the records.
  if (mm == 0x66 && at < data.size()) at += 1 + static_cast<uint8_t>(data[at]);
  size_t end = std::min<uint64_t>(static_cast<uint64_t>(offset) + lcb, data.size());
  auto b = escher_blip(data, at, end);
  if (!b) return std::nullopt;
  static const std::map<std::string, std::string> TYPES = {{"png", "image/png"},   {"jpeg", "image/jpeg"},
                                                           {"tiff", "image/tiff"}, {"emf", "image/x-emf"},
                                                           {"wmf", "image/x-wmf"}, {"pict", "image/pict"}};
  p.ext = b->ext;
  // at() throws on an unlisted extension, so this table must cover what `blip` can return.
  p.content_type = TYPES.at(b->ext);
  p.bytes = std::move(b->bytes);
  // These four bytes are the placeable key in file order. A metafile that has them keeps its own
  // header.
  if (p.ext == "wmf" && p.bytes.compare(0, 4, "\xD7\xCD\xC6\x9A") != 0) {
    auto placed = wmf_placeable(p.bytes, p.width_twips, p.height_twips);
    if (!placed) return std::nullopt;
    p.bytes = std::move(*placed);
  }
  return p;
}

std::string inline_drawing(const std::string& rid, double width_twips, double height_twips, int shape_id) {
  // One twip is 635 EMU, so 1440 twips give 914400. The minimum of one twip keeps the extent above
  // zero.
  auto emu = [](double twips) { return std::to_string(static_cast<int64_t>(std::max(twips, 1.0) * 635)); };
  std::string cx = emu(width_twips), cy = emu(height_twips), id = std::to_string(shape_id);
  // The wp, a, pic and r prefixes are declared on the root of the part (W_NS). `rid` must belong
  // to the part that holds this drawing.
  return "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx + "\" cy=\"" +
         cy + "\"/><wp:docPr id=\"" + id + "\" name=\"Picture " + id +
         "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"image\"/><pic:cNvPicPr/></pic:nvPicPr>"
         "<pic:blipFill><a:blip r:embed=\"" + rid + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
         "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
         "</a:graphic></wp:inline></w:drawing>";
}

}  // namespace tw::legacy::word
