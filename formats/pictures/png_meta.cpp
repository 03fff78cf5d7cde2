// The chunk walk of a PNG stream and the chunks it keeps, rewrites or drops.
#include "formats/pictures/png_meta.h"

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "core/errors.h"
#include "formats/pictures/exif.h"
#include "formats/pictures/xmp.h"
#include "formats/zip/codec.h"

namespace tw::pictures {

namespace {

constexpr std::string_view SIGNATURE("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view XMP_KEY = "XML:com.adobe.xmp";
constexpr size_t MAX_TEXT = 8 << 20;  // an inflated text chunk larger than this is dropped
constexpr std::string_view TOO_LARGE = "too large once unpacked";

struct Chunk {
  std::string_view type;
  std::string_view body;
  std::string_view raw;
};

uint32_t be32(std::string_view d, size_t i) {
  return uint32_t(uint8_t(d[i])) << 24 | uint32_t(uint8_t(d[i + 1])) << 16 | uint32_t(uint8_t(d[i + 2])) << 8 |
         uint8_t(d[i + 3]);
}

std::vector<Chunk> chunks(std::string_view d) {
  if (d.substr(0, 8) != SIGNATURE) throw Error("not a PNG", ErrorKind::damaged);
  std::vector<Chunk> out;
  size_t i = 8;
  while (i < d.size()) {
    if (i + 12 > d.size()) throw Error("bad PNG chunk stream", ErrorKind::damaged);
    const size_t len = be32(d, i);
    if (len > d.size() - i - 12) throw Error("bad PNG chunk stream", ErrorKind::damaged);
    out.push_back(Chunk{d.substr(i + 4, 4), d.substr(i + 8, len), d.substr(i, 12 + len)});
    i += 12 + len;
    if (out.back().type == "IEND") break;
  }
  return out;
}

std::string chunk(std::string_view type, std::string_view body) {
  std::string s;
  const auto put32 = [&](uint32_t v) { s += {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)}; };
  put32(uint32_t(body.size()));
  s += type;
  s += body;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  put32(uint32_t(crc));
  return s;
}

std::optional<std::string> inflated(std::string_view z) { return zip::inflate_whole(z, 15, MAX_TEXT); }

// Whether a zlib stream that did not unpack within MAX_TEXT went past it (else
// it is damaged); the count stops there, so a bomb costs no more than that.
bool unpacks_past_cap(std::string_view z) {
  z_stream st{};
  if (inflateInit(&st) != Z_OK) return false;
  st.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  st.avail_in = static_cast<uInt>(z.size());
  char buf[16384];
  size_t total = 0;
  int rc = Z_OK;
  while (rc == Z_OK && total <= MAX_TEXT) {
    st.next_out = reinterpret_cast<Bytef*>(buf);
    st.avail_out = sizeof buf;
    rc = inflate(&st, Z_NO_FLUSH);
    total += sizeof buf - st.avail_out;
    if (rc == Z_OK && st.avail_in == 0 && st.avail_out != 0) break;
  }
  inflateEnd(&st);
  return total > MAX_TEXT;
}

bool person_key(std::string_view key) {
  std::string k;
  for (char c : key) k += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const char* w : {"author", "artist", "creator", "copyright", "owner", "photographer"})
    if (k.find(w) != std::string::npos) return true;
  return k.size() >= 2 && k.substr(k.size() - 2) == "by";
}

// A text chunk (tEXt, zTXt or iTXt) as key and UTF-8 value, or none, with
// `why` saying what stood in the way.
std::optional<std::pair<std::string, std::string>> text_of(const Chunk& c, std::string_view& why) {
  why = "could not be read";
  const size_t nul = c.body.find('\0');
  if (nul == std::string_view::npos || nul == 0 || nul > 79) return std::nullopt;
  const std::string key(c.body.substr(0, nul));
  std::string_view rest = c.body.substr(nul + 1);
  if (c.type == "tEXt") return std::pair{key, latin1_to_utf8(rest)};
  if (c.type == "zTXt") {
    if (rest.empty() || rest[0] != 0) return std::nullopt;
    auto v = inflated(rest.substr(1));
    if (!v) {
      if (unpacks_past_cap(rest.substr(1))) why = TOO_LARGE;
      return std::nullopt;
    }
    return std::pair{key, latin1_to_utf8(*v)};
  }
  // iTXt: compression flag and method, language tag, translated key, text.
  if (rest.size() < 2) return std::nullopt;
  const bool compressed = rest[0] != 0;
  rest.remove_prefix(2);
  for (int skip = 0; skip < 2; ++skip) {
    const size_t z = rest.find('\0');
    if (z == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(z + 1);
  }
  std::string value(rest);
  if (compressed) {
    auto v = inflated(rest);
    if (!v) {
      if (unpacks_past_cap(rest)) why = TOO_LARGE;
      return std::nullopt;
    }
    value = std::move(*v);
  }
  if (!is_utf8(value)) return std::nullopt;
  return std::pair{key, value};
}

// A redacted text entry: tEXt when its value fits Latin-1, else iTXt; both
// uncompressed. An XMP packet stays in iTXt, where its readers look for it.
std::string text_chunk(const std::string& key, const std::string& value) {
  if (fits_latin1(value) && key != XMP_KEY) return chunk("tEXt", key + '\0' + utf8_to_latin1(value));
  return chunk("iTXt", key + std::string(5, '\0') + value);
}

// What a metadata chunk of the source becomes in the copy.
std::string metadata(const Chunk& c, TextRedactor& r) {
  if (c.type == "pHYs" || c.type == "iCCP" || c.type == "gAMA") return std::string(c.raw);
  if (c.type == "eXIf") {
    auto rebuilt = rebuild_exif(c.body, r);
    return rebuilt ? chunk("eXIf", *rebuilt) : std::string();
  }
  if (c.type == "tEXt" || c.type == "zTXt" || c.type == "iTXt") {
    std::string_view why;
    auto t = text_of(c, why);
    // Left out, never copied unread; the copy's record says so.
    if (!t) {
      r.dropped("PNG text", why);
      return {};
    }
    const bool xmp = t->first == XMP_KEY;
    return text_chunk(t->first, xmp ? redact_xmp(t->second, r) : r.text(t->second, person_key(t->first)));
  }
  return {};
}

}  // namespace

std::optional<std::string_view> png_exif(std::string_view data) {
  try {
    for (const Chunk& c : chunks(data))
      if (c.type == "eXIf") return c.body;
  } catch (const Error&) {
  }
  return std::nullopt;
}

namespace {

// The chunks of the picture itself, an animation's controls and frames among them.
bool picture_chunk(std::string_view type) {
  return type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND" || type == "tRNS" || type == "acTL" ||
         type == "fcTL" || type == "fdAT";
}

}  // namespace

std::string rewrite_png_metadata(std::string_view data, TextRedactor& redactor) {
  std::string out(SIGNATURE);
  for (const Chunk& c : chunks(data)) {
    if (picture_chunk(c.type))
      out += c.raw;
    else
      out += metadata(c, redactor);
  }
  return out;
}

std::string carry_png_metadata(std::string_view fresh, std::string_view source, TextRedactor& redactor) {
  std::string carried;
  for (const Chunk& c : chunks(source))
    if (c.type != "tRNS") carried += metadata(c, redactor);
  // Right after the header: the colour profile must come before the palette.
  std::string out(SIGNATURE);
  for (const Chunk& c : chunks(fresh)) {
    if (picture_chunk(c.type)) out += c.raw;
    if (c.type == "IHDR") out += carried;
  }
  return out;
}

}  // namespace tw::pictures
