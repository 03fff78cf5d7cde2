// The RIFF chunk walk of a WebP file and the extended header written anew.
#include "formats/pictures/webp_meta.h"

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "formats/pictures/exif.h"
#include "formats/pictures/xmp.h"

namespace tw::pictures {

namespace {

// The length is given because the identifier ends in two zero bytes: a view built from the bare
// literal would stop after "Exif".
constexpr std::string_view EXIF_ID("Exif\0\0", 6);
constexpr uint8_t ICC_FLAG = 0x20, ALPHA_FLAG = 0x10, EXIF_FLAG = 0x08, XMP_FLAG = 0x04, ANIMATION_FLAG = 0x02;

struct Chunk {
  std::string_view type;
  std::string_view body;
};

// Needs four bytes from `i` on. Each goes through uint8_t first, as a signed char of 0x80 or more
// would spread ones over the higher bits.
uint32_t le32(std::string_view d, size_t i) {
  return uint32_t(uint8_t(d[i])) | uint32_t(uint8_t(d[i + 1])) << 8 | uint32_t(uint8_t(d[i + 2])) << 16 |
         uint32_t(uint8_t(d[i + 3])) << 24;
}

void put_le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i) & 0xFF);
}

// The chunks of `d` from `i` on.
std::vector<Chunk> chunks_from(std::string_view d, size_t i) {
  std::vector<Chunk> out;
  while (i + 8 <= d.size()) {
    // Fewer than eight bytes left cannot hold a chunk header and are passed over without an error.
    const size_t len = le32(d, i + 4);
    // Compared by subtraction, which cannot wrap since the loop has checked `i + 8`.
    if (len > d.size() - i - 8) throw Error("bad WebP chunk stream", ErrorKind::damaged);
    out.push_back(Chunk{d.substr(i, 4), d.substr(i + 8, len)});
    // An odd body is followed by a pad byte its length does not count: a length of 5 moves on by
    // 14. Where the last pad byte is missing, `i` lands past the end and the loop stops.
    i += 8 + len + (len & 1);
  }
  return out;
}

std::vector<Chunk> chunks(std::string_view d) {
  if (d.size() < 12 || d.substr(0, 4) != "RIFF" || d.substr(8, 4) != "WEBP") throw Error("not a WebP", ErrorKind::damaged);
  return chunks_from(d, 12);
}

// The length field holds the size without the pad byte: a body of 5 bytes gives 14 bytes that say
// 5.
std::string chunk(std::string_view type, std::string_view body) {
  std::string s(type);
  put_le(s, uint32_t(body.size()), 4);
  s += body;
  if (body.size() & 1) s += '\0';
  return s;
}

bool picture_chunk(std::string_view type) { return type == "ALPH" || type == "VP8 " || type == "VP8L"; }

// The chunks inside an animation frame, after its 16 bytes of placement.
std::vector<Chunk> frame_chunks(std::string_view body) {
  if (body.size() < 16) throw Error("bad WebP chunk stream", ErrorKind::damaged);
  return chunks_from(body, 16);
}

}  // namespace

bool webp_lossless(std::string_view data) {
  try {
    // The whole chunk list is read before the first test, so a damaged top-level stream answers
    // false even where a VP8L chunk came earlier.
    for (const Chunk& c : chunks(data)) {
      if (c.type == "VP8L") return true;
      if (c.type == "ANMF")
        for (const Chunk& f : frame_chunks(c.body))
          if (f.type == "VP8L") return true;
    }
  } catch (const Error&) {
  }
  return false;
}

std::string webp_with_metadata(std::string_view image, std::string_view source, int width, int height, bool alpha,
                               TextRedactor& redactor) {
  std::string picture, icc, exif, xmp;
  bool has_alph = false, animated = false;
  for (const Chunk& c : chunks(image)) {
    if (picture_chunk(c.type)) {
      picture += chunk(c.type, c.body);
      has_alph = has_alph || c.type == "ALPH";
    } else if (c.type == "ANIM") {
      picture += chunk(c.type, c.body);
      animated = true;
    } else if (c.type == "ANMF") {
      // A frame keeps its placement and its picture; anything else in it goes.
      std::string frame(c.body.substr(0, 16));
      for (const Chunk& f : frame_chunks(c.body))
        if (picture_chunk(f.type)) {
          frame += chunk(f.type, f.body);
          has_alph = has_alph || f.type == "ALPH";
        }
      picture += chunk("ANMF", frame);
    }
  }
  // Only the first profile, EXIF block and XMP packet that give a result are taken.
  for (const Chunk& c : chunks(source)) {
    if (c.type == "ICCP" && icc.empty()) icc = chunk(c.type, c.body);
    if (c.type == "EXIF" && exif.empty()) {
      // The block may come with or without the JPEG-style identifier; the rebuild is given the
      // TIFF structure alone.
      const std::string_view tiff = c.body.substr(0, 6) == EXIF_ID ? c.body.substr(6) : c.body;
      if (auto rebuilt = rebuild_exif(tiff, redactor)) exif = chunk("EXIF", *rebuilt);
    }
    if (c.type == "XMP " && xmp.empty()) xmp = chunk("XMP ", redact_xmp(c.body, redactor));
  }
  std::string body = "WEBP";
  // A simple file (one picture chunk, nothing else) needs no extended header.
  if (!icc.empty() || !exif.empty() || !xmp.empty() || has_alph || animated) {
    std::string vp8x;
    uint8_t flags = animated ? ANIMATION_FLAG : 0;
    if (!icc.empty()) flags |= ICC_FLAG;
    if (alpha || has_alph) flags |= ALPHA_FLAG;
    if (!exif.empty()) flags |= EXIF_FLAG;
    if (!xmp.empty()) flags |= XMP_FLAG;
    vp8x += char(flags);
    vp8x += std::string(3, '\0');
    // The canvas is stored as size minus one in three bytes, 640 as 639, so both sides must be at
    // least 1.
    put_le(vp8x, uint32_t(width - 1), 3);
    put_le(vp8x, uint32_t(height - 1), 3);
    body += chunk("VP8X", vp8x);
  }
  // The format fixes this order: header, profile, picture, EXIF, XMP.
  body += icc + picture + exif + xmp;
  std::string out = "RIFF";
  // The RIFF size counts from "WEBP" on, without the eight bytes before it.
  put_le(out, uint32_t(body.size()), 4);
  return out + body;
}

}  // namespace tw::pictures
