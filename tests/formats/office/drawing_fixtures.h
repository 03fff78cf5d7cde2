// A small writer of EMF, EMF+ and WMF records for the drawing tests: each
// helper gives one record's bytes laid out as Windows writes them, and `emf`
// and `wmf` wrap records in headers and an end record with the sizes filled in.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/office/drawn_text.h"

namespace tw::test::emf {

inline std::string u32(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)}; }
inline std::string u16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
inline std::string f32(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return u32(v);
}
inline std::string pad(std::string s) {
  while (s.size() % 4) s += '\0';
  return s;
}
inline std::string w(std::u32string_view s) { return office::utf16le(s); }

// A record of `type` with the body after its size field.
inline std::string rec(uint32_t type, const std::string& body) {
  std::string b = pad(body);
  return u32(type) + u32(uint32_t(b.size() + 8)) + b;
}

// The header with an optional description (UTF-16 characters, zeros kept).
inline std::string header(std::u32string_view desc = U"") {
  std::string body(80, '\0');
  std::memcpy(&body[32], " EMF", 4);
  std::string v = u32(0x10000);
  std::memcpy(&body[36], v.data(), 4);
  if (!desc.empty()) {
    std::string n = u32(uint32_t(desc.size())), off = u32(88);
    std::memcpy(&body[52], n.data(), 4);
    std::memcpy(&body[56], off.data(), 4);
    body += w(desc);
  }
  return rec(1, body);
}

inline std::string eof() { return rec(14, u32(0) + u32(16) + u32(20)); }

// The whole drawing: header, records and end, with file size and count set.
inline std::string emf(const std::vector<std::string>& records, std::u32string_view desc = U"",
                       const std::string& tail = "") {
  std::string out = header(desc);
  for (const std::string& r : records) out += r;
  out += eof();
  std::string size = u32(uint32_t(out.size())), count = u32(uint32_t(records.size() + 2));
  std::memcpy(&out[48], size.data(), 4);
  std::memcpy(&out[52], count.data(), 4);
  return out + tail;
}

// One text structure (40 bytes) whose string and advances lie at the given offsets.
inline std::string text_struct(int32_t x, int32_t y, uint32_t chars, uint32_t str_off, uint32_t opts, uint32_t adv_off) {
  return u32(uint32_t(x)) + u32(uint32_t(y)) + u32(chars) + u32(str_off) + u32(opts) + std::string(16, '\0') +
         u32(adv_off);
}

struct Str {
  int32_t x = 0, y = 0;
  std::string bytes;  // UTF-16LE for the wide records, else 8-bit
  std::vector<int32_t> adv;
  uint32_t opts = 0;
};

// EMR_EXTTEXTOUTW (wide) or EMR_EXTTEXTOUTA with one string, or
// EMR_POLYTEXTOUTW/A with several (`poly`).
inline std::string text_out(const std::vector<Str>& strs, bool wide, bool poly = false) {
  const uint32_t type = poly ? (wide ? 97 : 96) : (wide ? 84 : 83);
  const size_t width = wide ? 2 : 1;
  std::string fixed = std::string(16, '\0') + u32(1) + f32(1) + f32(1);  // bounds, mode, scales
  size_t first = poly ? 40 : 36;
  if (poly) fixed += u32(uint32_t(strs.size()));
  size_t at = first + 40 * strs.size();
  std::string structs, payload;
  for (const Str& s : strs) {
    uint32_t str_off = uint32_t(at + payload.size());
    payload = pad(payload + s.bytes);
    uint32_t adv_off = 0;
    if (!s.adv.empty()) {
      adv_off = uint32_t(at + payload.size());
      for (int32_t a : s.adv) payload += u32(uint32_t(a));
    }
    structs += text_struct(s.x, s.y, uint32_t(s.bytes.size() / width), str_off, s.opts, adv_off);
  }
  return rec(type, fixed + structs + payload);
}

inline std::string text_w(int32_t x, int32_t y, std::u32string_view text, std::vector<int32_t> adv = {}) {
  return text_out({Str{x, y, w(text), std::move(adv)}}, true);
}

// EMR_SMALLTEXTOUT: `eight` 8-bit characters, else UTF-16; no bounds.
inline std::string small_text(int32_t x, int32_t y, const std::string& chars, bool eight, uint32_t opts = 0) {
  opts |= 0x100 | (eight ? 0x200 : 0);
  return rec(108, u32(uint32_t(x)) + u32(uint32_t(y)) + u32(uint32_t(chars.size() / (eight ? 1 : 2))) + u32(opts) +
                      u32(1) + f32(1) + f32(1) + chars);
}

// EMR_EXTCREATEFONTINDIRECTW with a character set (a 104-byte record).
inline std::string font(uint8_t charset) {
  std::string body(96, '\0');
  body[35 - 8] = char(charset);
  return rec(82, body);
}

inline std::string comment(const std::string& data) { return rec(70, u32(uint32_t(data.size())) + data); }

// A public group comment with a description.
inline std::string begin_group(std::u32string_view desc) {
  return comment("GDIC" + u32(2) + std::string(16, '\0') + u32(uint32_t(desc.size())) + w(desc));
}

// EMF+ records and the comment that carries them.
inline std::string plus_rec(uint16_t type, uint16_t flags, const std::string& data) {
  std::string d = pad(data);
  return u16(type) + u16(flags) + u32(uint32_t(d.size() + 12)) + u32(uint32_t(d.size())) + d;
}
inline std::string plus_comment(const std::vector<std::string>& recs) {
  std::string data = "EMF+";
  for (const std::string& r : recs) data += r;
  return comment(data);
}
inline std::string draw_string(float x, float y, std::u32string_view text) {
  return plus_rec(0x401C, 0, u32(1) + u32(2) + u32(uint32_t(text.size())) + f32(x) + f32(y) + f32(100) + f32(20) + w(text));
}
// Glyphs as character codes (options bit 0) at positions stepping by `step`.
inline std::string driver_string(std::u32string_view text, float x, float y, float step, bool codes = true,
                                 bool matrix = false) {
  std::string d = u32(1) + u32(codes ? 1 : 0) + u32(matrix ? 1 : 0) + u32(uint32_t(text.size())) + w(text);
  for (size_t i = 0; i < text.size(); ++i) d += f32(x + step * float(i)) + f32(y);
  if (matrix) d += std::string(24, '\x11');
  return plus_rec(0x4036, 0, d);
}

// A bitmap record (EMR_STRETCHDIBITS) holding a BITMAPINFOHEADER and bits.
inline std::string stretch_dibits(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                                  const std::string& palette, const std::string& pixels) {
  std::string head = u32(40) + u32(uint32_t(width)) + u32(uint32_t(height)) + u16(1) + u16(bits) + u32(compression) +
                     u32(uint32_t(pixels.size())) + u32(0) + u32(0) + u32(uint32_t(palette.size() / 4)) + u32(0) + palette;
  // Fields up to the bitmap offsets: bounds, dest x/y, src x/y, src cx/cy (48 bytes with type and size).
  const uint32_t head_off = 80, bits_off = uint32_t(80 + head.size());
  std::string body = std::string(16, '\0') + u32(0) + u32(0) + u32(0) + u32(0) + u32(uint32_t(width)) +
                     u32(uint32_t(height)) + u32(head_off) + u32(uint32_t(head.size())) + u32(bits_off) +
                     u32(uint32_t(pixels.size())) + u32(0) + u32(0xCC0020) + u32(uint32_t(width)) +
                     u32(uint32_t(height)) + head + pixels;
  return rec(81, body);
}

}  // namespace tw::test::emf

namespace tw::test::wmf {

using emf::u16;
using emf::u32;

// A record of `function` with its parameters, padded to whole words.
inline std::string rec(uint16_t function, std::string params) {
  if (params.size() % 2) params += '\0';
  return u32(uint32_t((params.size() + 6) / 2)) + u16(function) + params;
}

inline std::string text_out(int16_t x, int16_t y, const std::string& bytes) {
  std::string s = bytes;
  if (s.size() % 2) s += '\0';
  return rec(0x0521, u16(uint16_t(bytes.size())) + s + u16(uint16_t(y)) + u16(uint16_t(x)));
}

inline std::string ext_text_out(int16_t x, int16_t y, const std::string& bytes, const std::vector<int16_t>& adv = {},
                                uint16_t opts = 0) {
  std::string p = u16(uint16_t(y)) + u16(uint16_t(x)) + u16(uint16_t(bytes.size())) + u16(opts);
  if (opts & 0x6) p += std::string(8, '\0');
  p += bytes;
  if (bytes.size() % 2) p += '\0';
  for (int16_t a : adv) p += u16(uint16_t(a));
  return rec(0x0A32, p);
}

inline std::string font(uint8_t charset) {
  std::string p(50, '\0');
  p[13] = char(charset);
  return rec(0x02FB, p);
}

// The EMF carried in comment records of at most `chunk` bytes each.
inline std::vector<std::string> emf_comments(const std::string& data, size_t chunk) {
  std::vector<std::string> out;
  size_t count = (data.size() + chunk - 1) / chunk;
  for (size_t k = 0; k < count; ++k) {
    std::string part = data.substr(k * chunk, chunk);
    size_t remaining = data.size() - k * chunk - part.size();
    std::string body = "WMFC" + u32(1) + u32(0x10000) + u16(0) + u32(0) + u32(uint32_t(count)) +
                       u32(uint32_t(part.size())) + u32(uint32_t(remaining)) + u32(uint32_t(data.size())) + part;
    out.push_back(rec(0x0626, u16(15) + u16(uint16_t(body.size())) + body));
  }
  return out;
}

// The whole drawing, with a placeable header when asked.
inline std::string wmf(const std::vector<std::string>& records, bool placeable = true) {
  std::string body;
  size_t largest = 3;
  for (const std::string& r : records) {
    body += r;
    largest = std::max<size_t>(largest, r.size() / 2);
  }
  body += rec(0, "");
  std::string head = u16(1) + u16(9) + u16(0x300) + u32(uint32_t((18 + body.size()) / 2)) + u16(0) +
                     u32(uint32_t(largest)) + u16(0);
  std::string place = placeable ? std::string("\xD7\xCD\xC6\x9A", 4) + std::string(16, '\0') + u16(0) : "";
  return place + head + body;
}

}  // namespace tw::test::wmf
