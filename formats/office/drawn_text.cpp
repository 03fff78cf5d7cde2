// Drawn strings and the small operations their records need when written back.
#include "formats/office/drawn_text.h"

#include <unicode/uchar.h>

#include <cmath>
#include <map>

#include "core/text.h"
#include "formats/text/codecs.h"

namespace tw::office {

void DrawingSink::probe(std::string_view bytes) {
  std::vector<std::u32string> runs = printable_runs(bytes);
  if (!runs.empty()) probes.push_back(std::move(runs));
}

std::optional<std::string> charset_page(uint8_t charset) {
  static const std::map<uint8_t, const char*> PAGES = {
      {0, "cp1252"},   {1, "cp1252"},   {161, "cp1253"}, {162, "cp1254"}, {163, "cp1258"}, {177, "cp1255"},
      {178, "cp1256"}, {186, "cp1257"}, {204, "cp1251"}, {222, "cp874"},  {238, "cp1250"}, {128, "cp932"},
      {129, "cp949"},  {134, "gbk"},    {136, "cp950"},   {77, "mac-roman"}};
  auto it = PAGES.find(charset);
  if (it == PAGES.end()) return std::nullopt;
  return std::string(it->second);
}

std::vector<int32_t> respace(const std::vector<int32_t>& advances, size_t n) {
  if (n == advances.size()) return advances;
  double sum = 0;
  for (int32_t a : advances) sum += a;
  double mean = advances.empty() ? 0 : sum / static_cast<double>(advances.size());
  std::vector<int32_t> out(n);
  // nearbyint rounds halves to the even neighbour in the default mode.
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<int32_t>(std::nearbyint(static_cast<double>(i + 1) * mean) -
                                  std::nearbyint(static_cast<double>(i) * mean));
  return out;
}

std::u32string decode_page(std::string_view bytes, std::string_view page) {
  if (auto whole = decode_codec(bytes, page)) return *whole;
  // Read the bytes a character at a time (one or two bytes) so that a single
  // undefined byte costs only itself.
  std::u32string out;
  for (size_t i = 0; i < bytes.size();) {
    bool done = false;
    for (size_t n = 1; n <= 2 && i + n <= bytes.size() && !done; ++n) {
      auto part = decode_codec(bytes.substr(i, n), page);
      if (part && part->size() == 1) {
        out += *part;
        i += n;
        done = true;
      }
    }
    if (done) continue;
    out += U'\uFFFD';
    ++i;
  }
  return out;
}

std::string encode_page(std::u32string_view text, std::string_view page) {
  const bool known = known_codec(page).has_value();
  if (known)
    if (auto whole = encode_codec(text, page)) return *whole;
  std::string_view target = known ? page : std::string_view("cp1252");
  // Only the characters the page cannot hold lose their accents; an unknown
  // page loses them all, as nothing says which it would hold.
  std::string out;
  for (char32_t c : text) {
    if (known)
      if (auto one = encode_codec(std::u32string_view(&c, 1), target)) {
        out += *one;
        continue;
      }
    for (char32_t d : nfkd(std::u32string_view(&c, 1))) {
      if (u_charType(static_cast<UChar32>(d)) == U_NON_SPACING_MARK) continue;
      auto one = encode_codec(std::u32string_view(&d, 1), target);
      out += one ? *one : std::string("?");
    }
  }
  return out;
}

std::vector<std::u32string> printable_runs(std::string_view bytes) {
  auto printable = [](unsigned char c) { return c >= 0x20 && c <= 0x7E; };
  auto keep = [](const std::u32string& run) {
    size_t letters = 0;
    for (char32_t c : run)
      if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) ++letters;
    return letters >= 4;
  };
  std::vector<std::u32string> out;
  std::u32string run;
  auto close = [&] {
    if (run.size() >= 6 && keep(run)) out.push_back(run);
    run.clear();
  };
  for (unsigned char c : bytes) {
    if (printable(c)) run += static_cast<char32_t>(c);
    else close();
  }
  close();
  // UTF-16LE runs may start at either byte parity.
  for (size_t start = 0; start < 2; ++start) {
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (printable(c) && bytes[i + 1] == '\0') run += static_cast<char32_t>(c);
      else close();
    }
    close();
  }
  return out;
}

uint16_t le16(std::string_view b, size_t off) {
  if (off > b.size() || b.size() - off < 2) throw DrawingError("bad record field");
  return static_cast<uint16_t>(static_cast<unsigned char>(b[off]) | static_cast<unsigned char>(b[off + 1]) << 8);
}

uint32_t le32(std::string_view b, size_t off) {
  if (off > b.size() || b.size() - off < 4) throw DrawingError("bad record field");
  return static_cast<uint32_t>(le16(b, off)) | static_cast<uint32_t>(le16(b, off + 2)) << 16;
}

int32_t les32(std::string_view b, size_t off) { return static_cast<int32_t>(le32(b, off)); }

void put16(std::string& b, size_t off, uint16_t v) {
  if (off > b.size() || b.size() - off < 2) throw DrawingError("bad record field");
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& b, size_t off, uint32_t v) {
  put16(b, off, static_cast<uint16_t>(v & 0xFFFF));
  put16(b, off + 2, static_cast<uint16_t>(v >> 16));
}

void pad4(std::string& b) {
  while (b.size() % 4) b += '\0';
}

std::string utf16le(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  auto unit = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (char32_t c : text) {
    if (c < 0x10000) {
      unit(c);
      continue;
    }
    uint32_t v = c - 0x10000;
    unit(0xD800 + (v >> 10));
    unit(0xDC00 + (v & 0x3FF));
  }
  return out;
}

std::u32string from_utf16le(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t u = le16(bytes, i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t lo = le16(bytes, i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    out += (u >= 0xD800 && u < 0xE000) ? U'\uFFFD' : static_cast<char32_t>(u);
  }
  return out;
}

}  // namespace tw::office
