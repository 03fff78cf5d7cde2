// EXIF blocks built by hand for the metadata tests, a reader that lists
// their tags, and a redactor that replaces listed values and remembers what
// it was asked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/pictures/redactor.h"

namespace tw::pictures::testing {

// Writes and reads TIFF-style tag directories in either byte order, and supplies a redactor that
// logs its calls. Blocks are composed from lists of Tag: tiff_block fixes the place of each
// directory, and directory turns a list into entries followed by their longer values. Offsets
// count from the start of the block, so a directory's position must be known before it is written.
// Going the other way, tags_of turns a block into maps that tests can query, with values left in
// the block's byte order.
struct Tag {
  uint16_t tag;
  uint16_t type;
  std::string value;  // raw bytes; a 2-byte SHORT is given little-endian
};
using Ifd = std::vector<Tag>;

inline void put16(std::string& s, bool little, uint16_t v) {
  if (little) s += {char(v & 0xFF), char(v >> 8)};
  else s += {char(v >> 8), char(v & 0xFF)};
}
// Big-endian order swaps the halves as well as the bytes within them: 8 becomes 08 00 00 00 or 00
// 00 00 08.
inline void put32(std::string& s, bool little, uint32_t v) {
  if (little) {
    put16(s, true, uint16_t(v));
    put16(s, true, uint16_t(v >> 16));
  } else {
    put16(s, false, uint16_t(v >> 16));
    put16(s, false, uint16_t(v));
  }
}
// The casts stop bytes of 0x80 and above from being sign-extended where char is signed. There is
// no bounds check, so callers must ensure that at + 1 lies inside the string.
inline uint16_t get16(const std::string& s, bool little, size_t at) {
  const auto a = uint8_t(s[at]), b = uint8_t(s[at + 1]);
  return little ? uint16_t(a | b << 8) : uint16_t(a << 8 | b);
}
inline uint32_t get32(const std::string& s, bool little, size_t at) {
  return little ? get16(s, true, at) | uint32_t(get16(s, true, at + 2)) << 16
                : uint32_t(get16(s, false, at)) << 16 | get16(s, false, at + 2);
}

// Types not named here count as one byte per element.
inline int size_of(uint16_t type) {
  return type == 3 ? 2 : type == 4 || type == 13 ? 4 : type == 5 || type == 10 ? 8 : 1;
}

// Lays out a directory at `at`, its values right behind it; `next` is the
// offset of the next directory.
inline std::string directory(bool little, Ifd ifd, size_t at, uint32_t next) {
  std::string head, data;
  // Values start after the 2-byte count, 12 bytes per entry and the 4-byte link: two entries at
  // offset 8 put them at 8 + 2 + 24 + 4 = 38.
  const size_t data_at = at + 2 + 12 * ifd.size() + 4;
  put16(head, little, uint16_t(ifd.size()));
  for (auto& t : ifd) {
    // Just a single SHORT is turned round for big-endian blocks; other values must arrive in the
    // block's order. The list is taken by value, so the caller's copy is unaffected.
    if (t.type == 3 && t.value.size() == 2 && !little) std::swap(t.value[0], t.value[1]);
    put16(head, little, t.tag);
    put16(head, little, t.type);
    // The field counts elements, not bytes: 24 bytes of type 5 are 3 elements.
    put32(head, little, uint32_t(t.value.size() / size_of(t.type)));
    // Up to four bytes sit in the entry itself, padded with zeros; anything longer is replaced by
    // its offset.
    if (t.value.size() <= 4) {
      head += t.value + std::string(4 - t.value.size(), '\0');
    } else {
      put32(head, little, uint32_t(data_at + data.size()));
      data += t.value;
    }
  }
  put32(head, little, next);
  return head + data;
}

inline std::string pointer(bool little, uint32_t v) {
  std::string s;
  put32(s, little, v);
  return s;
}

// A block with a first directory, optional Exif and GPS directories, and an
// optional second (thumbnail) directory.
inline std::string tiff_block(bool little, Ifd first, const Ifd& exif, const Ifd& gps, bool thumbnail) {
  std::string block = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  put32(block, little, 8);
  // Four-byte placeholders stay inside their entries, so the first directory's size can be
  // measured before the real offsets are known. Filling them in later does not change that size.
  if (!exif.empty()) first.push_back({34665, 4, std::string(4, '\0')});
  if (!gps.empty()) first.push_back({34853, 4, std::string(4, '\0')});
  const size_t first_size = directory(little, first, 8, 0).size();
  size_t at = 8 + first_size;
  const size_t exif_at = at;
  const std::string e = exif.empty() ? "" : directory(little, exif, exif_at, 0);
  // An absent directory has length zero, so the next one takes its place.
  at += e.size();
  const size_t gps_at = at;
  const std::string g = gps.empty() ? "" : directory(little, gps, gps_at, 0);
  at += g.size();
  const size_t thumb_at = at;
  const std::string th = thumbnail ? directory(little, {{256, 3, std::string("\x10\x00", 2)}}, thumb_at, 0) : "";
  for (auto& t : first) {
    if (t.tag == 34665) t.value = pointer(little, uint32_t(exif_at));
    if (t.tag == 34853) t.value = pointer(little, uint32_t(gps_at));
  }
  block += directory(little, first, 8, thumbnail ? uint32_t(thumb_at) : 0);
  return block + e + g + th;
}

struct Tags {
  bool ok = false;
  // Keyed by tag, so when a tag is repeated the last entry wins.
  std::map<uint16_t, std::string> first, exif;
  bool has_next = false;
};

// Only ever clears ok, so one flag can be shared by several calls and must start out true. On
// failure the entries read so far are returned and next is left alone.
inline std::map<uint16_t, std::string> read_directory(const std::string& b, bool little, size_t at, bool& ok,
                                                      uint32_t* next = nullptr) {
  std::map<uint16_t, std::string> out;
  if (at + 2 > b.size()) return ok = false, out;
  const size_t n = get16(b, little, at);
  if (at + 2 + 12 * n + 4 > b.size()) return ok = false, out;
  for (size_t i = 0; i < n; ++i) {
    const size_t e = at + 2 + 12 * i;
    const size_t size = size_of(get16(b, little, e + 2)) * get32(b, little, e + 4);
    const size_t off = size <= 4 ? e + 8 : get32(b, little, e + 8);
    if (off + size > b.size()) return ok = false, out;
    out[get16(b, little, e)] = b.substr(off, size);
  }
  if (next) *next = get32(b, little, at + 2 + 12 * n);
  return out;
}

inline Tags tags_of(const std::string& b) {
  Tags t;
  if (b.size() < 8) return t;
  const bool little = b[0] == 'I';
  t.ok = true;
  uint32_t next = 0;
  t.first = read_directory(b, little, get32(b, little, 4), t.ok, &next);
  t.has_next = next != 0;
  if (t.first.count(34665)) t.exif = read_directory(b, little, get32(t.first.at(34665), little, 0), t.ok);
  return t;
}

// The block with the value offset of `tag` in its first directory replaced
// (little-endian blocks).
inline std::string with_offset(std::string b, uint16_t tag, uint32_t offset) {
  // Expects a well-formed block, as nothing is bounds-checked. An absent tag leaves the block
  // unchanged.
  const size_t at = get32(b, true, 4);
  const size_t n = get16(b, true, at);
  for (size_t i = 0; i < n; ++i) {
    const size_t e = at + 2 + 12 * i;
    if (get16(b, true, e) != tag) continue;
    const std::string p = pointer(true, offset);
    b.replace(e + 8, 4, p);
  }
  return b;
}

// A block whose Exif pointer names the first directory itself.
inline std::string exif_pointing_home() {
  return tiff_block(true, {{34665, 4, pointer(true, 8)}, {315, 2, std::string("Ada") + '\0'}}, {}, {}, false);
}

// Replaces listed values wherever they occur and remembers the values asked.
class Recorder : public TextRedactor {
 public:
  Recorder() = default;
  Recorder(std::initializer_list<std::pair<std::string, std::string>> table) : table_(table) {}
  std::set<std::string> person, plain, xml;
  std::string text(std::string_view value, bool is_person) override {
    (is_person ? person : plain).insert(std::string(value));
    return replaced(value);
  }
  std::string markup(std::string_view value) override {
    xml.insert(std::string(value));
    return replaced(value);
  }
  // The two lists run in parallel: entry i of one belongs to entry i of the other.
  std::vector<std::string> left_out, left_out_why;
  void dropped(std::string_view what, std::string_view why) override {
    left_out.emplace_back(what);
    left_out_why.emplace_back(why);
  }

 private:
  std::string replaced(std::string_view value) const {
    std::string s(value);
    // Pairs apply in order, each to the result of the one before, so longer phrases should precede
    // their parts. The search resumes behind each replacement, which lets a replacement contain
    // the text it replaces. The searched text must not be empty, or the loop would not end.
    for (const auto& [from, to] : table_)
      for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
  }
  std::vector<std::pair<std::string, std::string>> table_;
};

}  // namespace tw::pictures::testing
