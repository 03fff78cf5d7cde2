// The marker walk of a JPEG stream and the segments it keeps, rewrites or
// drops.
#include "formats/pictures/jpeg_meta.h"

#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "formats/pictures/xmp.h"

namespace tw::pictures {

namespace {

constexpr std::string_view EXIF_ID("Exif\0\0", 6);
constexpr std::string_view XMP_SIG("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view ICC_ID("ICC_PROFILE");
constexpr size_t MAX_SEGMENT = 65535;
constexpr std::string_view TOO_LARGE = "too large once redacted";

uint8_t at(std::string_view d, size_t i) { return static_cast<uint8_t>(d[i]); }

// Marker and body, or none when the body would not fit one segment.
std::optional<std::string> segment(uint8_t marker, std::string_view body) {
  if (body.size() + 2 > MAX_SEGMENT) return std::nullopt;
  const size_t len = body.size() + 2;
  std::string s = {char(0xFF), char(marker), char(len >> 8), char(len & 0xFF)};
  s += body;
  return s;
}

struct Segment {
  uint8_t marker;
  std::string_view body;
};

// Walks the segments before the first scan; `scan` gets the offset of the
// start-of-scan marker (or the end of the data).
template <class F>
void walk(std::string_view d, F&& each, size_t& scan) {
  if (d.size() < 2 || at(d, 0) != 0xFF || at(d, 1) != 0xD8) throw Error("not a JPEG", ErrorKind::damaged);
  size_t i = 2;
  while (i < d.size()) {
    if (at(d, i) != 0xFF) throw Error("bad JPEG marker stream", ErrorKind::damaged);
    if (i + 1 >= d.size()) break;
    const uint8_t m = at(d, i + 1);
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0xDA) {
      scan = i;
      return;
    }
    if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      each(Segment{m, {}}, d.substr(i, 2));
      i += 2;
      continue;
    }
    if (i + 4 > d.size()) throw Error("bad JPEG marker stream", ErrorKind::damaged);
    const size_t len = size_t(at(d, i + 2)) << 8 | at(d, i + 3);
    if (len < 2 || i + 2 + len > d.size()) throw Error("bad JPEG marker stream", ErrorKind::damaged);
    each(Segment{m, d.substr(i + 4, len - 2)}, d.substr(i, 2 + len));
    i += 2 + len;
  }
  scan = d.size();
}

// The scan through the first end-of-image marker (all the rest without one).
std::string_view scan_data(std::string_view d, size_t scan) {
  for (size_t k = scan + 2; k + 1 < d.size(); ++k)
    if (at(d, k) == 0xFF && at(d, k + 1) == 0xD9) return d.substr(scan, k + 2 - scan);
  return d.substr(scan);
}

std::optional<std::string> exif_segment(const std::optional<std::string>& exif, TextRedactor& r) {
  if (!exif) return std::nullopt;
  std::string body = exif->substr(0, 6) == EXIF_ID ? *exif : std::string(EXIF_ID) + *exif;
  auto e = segment(0xE1, body);
  if (!e) r.dropped("EXIF metadata", TOO_LARGE);
  return e;
}

// What a metadata segment becomes: itself, a rewritten form, or nothing.
std::optional<std::string> kept(const Segment& s, std::string_view raw, TextRedactor& r) {
  const uint8_t m = s.marker;
  if (m == 0xE1) {
    if (s.body.substr(0, XMP_SIG.size()) != XMP_SIG) return std::nullopt;
    // Stand-ins longer than what they replace can push a packet past one
    // segment; it is then left out whole, never cut, and the loss reported.
    auto x = segment(m, std::string(XMP_SIG) + redact_xmp(s.body.substr(XMP_SIG.size()), r));
    if (!x) r.dropped("XMP metadata", TOO_LARGE);
    return x;
  }
  if (m == 0xFE) {
    auto c = segment(m, redact_bytes(s.body, r));
    if (!c) r.dropped("JPEG comment", TOO_LARGE);
    return c;
  }
  if (m == 0xE2) return s.body.substr(0, ICC_ID.size()) == ICC_ID ? std::optional<std::string>(raw) : std::nullopt;
  if (m == 0xE0) {
    // JFXX and JFIF thumbnails are small pictures of their own that nobody
    // reads: JFXX goes, and a JFIF segment is kept without its thumbnail.
    if (s.body.substr(0, 5) == std::string_view("JFXX\0", 5)) return std::nullopt;
    if (s.body.substr(0, 5) == std::string_view("JFIF\0", 5) && s.body.size() > 14)
      return segment(m, std::string(s.body.substr(0, 12)) + std::string(2, '\0'));
    return std::string(raw);
  }
  if (m == 0xEE) return std::string(raw);
  if (m >= 0xE0 && m <= 0xEF) return std::nullopt;
  return std::string(raw);
}

}  // namespace

std::optional<std::string_view> jpeg_exif(std::string_view data) {
  std::optional<std::string_view> found;
  size_t scan = 0;
  try {
    walk(
        data,
        [&](const Segment& s, std::string_view) {
          if (!found && s.marker == 0xE1 && s.body.substr(0, 6) == EXIF_ID) found = s.body.substr(6);
        },
        scan);
  } catch (const Error&) {
  }
  return found;
}

std::string rewrite_jpeg_metadata(std::string_view data, const std::optional<std::string>& exif,
                                  TextRedactor& redactor) {
  std::optional<std::string> pending = exif_segment(exif, redactor);
  std::string out = "\xFF\xD8";
  bool app0_seen = false;
  size_t scan = 0;
  walk(
      data,
      [&](const Segment& s, std::string_view raw) {
        const auto k = kept(s, raw, redactor);
        if (k) out += *k;
        if (s.marker == 0xE0 && !app0_seen) {
          app0_seen = true;
          if (pending) out += *pending;
          pending.reset();
        }
      },
      scan);
  if (scan >= data.size()) return out;
  if (pending) out += *pending;
  out += scan_data(data, scan);
  return out;
}

std::string carry_jpeg_metadata(std::string_view fresh, std::string_view source,
                                const std::optional<std::string>& exif, TextRedactor& redactor) {
  // The source's JFIF segment (its resolution) stands first, then the EXIF
  // block and the other carried segments in their source order.
  std::string jfif, carried;
  size_t scan = 0;
  walk(
      source,
      [&](const Segment& s, std::string_view raw) {
        if (s.marker == 0xE0 && jfif.empty() && s.body.substr(0, 5) == std::string_view("JFIF\0", 5))
          jfif = kept(s, raw, redactor).value_or("");
        if (s.marker != 0xE1 && s.marker != 0xE2 && s.marker != 0xFE) return;
        if (auto k = kept(s, raw, redactor)) carried += *k;
      },
      scan);
  if (auto e = exif_segment(exif, redactor)) carried = *e + carried;
  std::string out = "\xFF\xD8";
  size_t rest = 2;
  if (fresh.size() > 6 && at(fresh, 2) == 0xFF && at(fresh, 3) == 0xE0) {
    const size_t len = size_t(at(fresh, 4)) << 8 | at(fresh, 5);
    if (4 + len <= fresh.size()) {
      rest = 4 + len;
      out += jfif.empty() ? std::string(fresh.substr(2, rest - 2)) : jfif;
    }
  }
  out += carried;
  out += fresh.substr(rest);
  return out;
}

bool jpeg_progressive(std::string_view data) {
  bool progressive = false;
  size_t scan = 0;
  try {
    walk(
        data, [&](const Segment& s, std::string_view) { progressive = progressive || s.marker == 0xC2; }, scan);
  } catch (const Error&) {
  }
  return progressive;
}

}  // namespace tw::pictures
