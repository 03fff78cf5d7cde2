// The EXIF rebuild: a bounded reader of the two directories a photo's
// metadata lives in, and a writer that lays them out again with fresh offsets,
// so nothing the reader did not look at (GPS, thumbnails, maker notes, other
// directories an offset pointed to) can ride along.
#include "formats/pictures/exif.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/text.h"

namespace tw::pictures {

namespace {

constexpr uint16_t EXIF_IFD = 34665, GPS_IFD = 34853, INTEROP_IFD = 40965;
constexpr uint16_t ASCII = 2, LONG = 4, UNDEFINED = 7, IFD_TYPE = 13;
constexpr size_t MAX_ENTRIES = 1000;

// First-directory text tags; true for those that name a person.
const std::map<uint16_t, bool> TEXT_TAGS = {{269, false}, {270, false}, {271, false}, {272, false}, {285, false},
                                            {305, false}, {315, true},  {316, false}, {33432, true}};
// Windows Explorer fields (UTF-16LE bytes); XPAuthor names a person.
const std::map<uint16_t, bool> XP_TAGS = {{40091, false}, {40092, false}, {40093, true}, {40094, false},
                                          {40095, false}};
// Exif-directory text tags.
const std::map<uint16_t, bool> EXIF_TEXT = {{42032, true}, {36880, false}, {42016, false}};
constexpr uint16_t USER_COMMENT = 37510;
// Left out wherever they stand: serial numbers (the body's, the lens's, a
// DNG camera's) and the maker note.
const std::vector<uint16_t> EXIF_DROP = {42033, 42037, 50735, 37500};
// Tags whose values are offsets into the old block (strips, thumbnails, sub-
// directories) or carry other containers (XMP, IPTC, Photoshop resources):
// copied, they would point nowhere or carry data nobody read.
const std::vector<uint16_t> NEVER_COPIED = {273, 279, 324, 325, 330, 513, 514, 700, 33723, 34377};

int type_size(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::string value;  // raw bytes in the block's byte order
};

class Reader {
 public:
  Reader(std::string_view data, bool little) : d_(data), little_(little) {}
  bool has(size_t at, size_t n) const { return at <= d_.size() && n <= d_.size() - at; }
  uint16_t u16(size_t at) const {
    const auto b0 = uint8_t(d_[at]), b1 = uint8_t(d_[at + 1]);
    return little_ ? uint16_t(b0 | b1 << 8) : uint16_t(b0 << 8 | b1);
  }
  uint32_t u32(size_t at) const {
    return little_ ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : uint32_t(u16(at)) << 16 | u16(at + 2);
  }
  std::string_view bytes(size_t at, size_t n) const { return d_.substr(at, n); }

  // The entries of the directory at `at`; entries whose values lie outside
  // the block are skipped. None when the directory itself does not fit.
  std::optional<std::vector<Entry>> directory(size_t at) const {
    if (!has(at, 2)) return std::nullopt;
    const size_t n = u16(at);
    if (n > MAX_ENTRIES || !has(at + 2, n * 12)) return std::nullopt;
    std::vector<Entry> out;
    for (size_t i = 0; i < n; ++i) {
      const size_t e = at + 2 + 12 * i;
      Entry entry{u16(e), u16(e + 2), u32(e + 4), {}};
      const int size = type_size(entry.type);
      if (size == 0) continue;
      const uint64_t total = uint64_t(size) * entry.count;
      if (total <= 4) {
        entry.value = std::string(bytes(e + 8, static_cast<size_t>(total)));
      } else {
        const size_t off = u32(e + 8);
        if (!has(off, static_cast<size_t>(std::min<uint64_t>(total, d_.size() + 1)))) continue;
        entry.value = std::string(bytes(off, static_cast<size_t>(total)));
      }
      out.push_back(std::move(entry));
    }
    return out;
  }

 private:
  std::string_view d_;
  bool little_;
};

class Writer {
 public:
  explicit Writer(bool little) : little_(little) {}
  void u16(std::string& out, uint16_t v) const {
    if (little_) out += {char(v & 0xFF), char(v >> 8)};
    else out += {char(v >> 8), char(v & 0xFF)};
  }
  void u32(std::string& out, uint32_t v) const {
    if (little_) {
      u16(out, uint16_t(v & 0xFFFF));
      u16(out, uint16_t(v >> 16));
    } else {
      u16(out, uint16_t(v >> 16));
      u16(out, uint16_t(v & 0xFFFF));
    }
  }
  // The directory written at `at` (its data right behind it); the result's
  // length is the directory's whole size.
  std::string directory(std::vector<Entry> entries, size_t at) const {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::string head, data;
    const size_t data_at = at + 2 + 12 * entries.size() + 4;
    u16(head, uint16_t(entries.size()));
    for (const Entry& e : entries) {
      u16(head, e.tag);
      u16(head, e.type);
      u32(head, e.count);
      if (e.value.size() <= 4) {
        std::string v = e.value;
        v.resize(4, '\0');
        head += v;
      } else {
        u32(head, uint32_t(data_at + data.size()));
        data += e.value;
        if (data.size() % 2) data += '\0';
      }
    }
    u32(head, 0);  // no next directory: the preview thumbnail is never written
    return head + data;
  }

 private:
  bool little_;
};

bool contains(const std::vector<uint16_t>& list, uint16_t tag) {
  return std::find(list.begin(), list.end(), tag) != list.end();
}

std::string ascii_entry(TextRedactor& r, const Entry& e, bool person, Entry& out) {
  std::string_view v(e.value);
  while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
  std::string text = ascii_folded(r.text(v, person));
  text += '\0';
  out = Entry{e.tag, ASCII, uint32_t(text.size()), text};
  return text;
}

std::string utf16le_decode(std::string_view b) {
  std::u32string s;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t c = uint8_t(b[i]) | uint8_t(b[i + 1]) << 8;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size()) {
      const char32_t lo = uint8_t(b[i + 2]) | uint8_t(b[i + 3]) << 8;
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    s += c;
  }
  while (!s.empty() && s.back() == 0) s.pop_back();
  return to_utf8(s);
}

std::string utf16_encode(std::string_view utf8, bool big) {
  std::string out;
  auto unit = [&](char16_t u) {
    if (big) out += {char(u >> 8), char(u & 0xFF)};
    else out += {char(u & 0xFF), char(u >> 8)};
  };
  for (char32_t c : from_utf8(utf8)) {
    if (c >= 0x10000) {
      unit(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      unit(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      unit(char16_t(c));
    }
  }
  return out;
}

std::string utf16be_decode(std::string_view b) {
  std::string swapped(b);
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  return utf16le_decode(swapped);
}

// The comment's 8-byte character-code prefix stays; the body is redacted in
// its own encoding.
std::string user_comment(TextRedactor& r, const std::string& value) {
  if (value.size() < 8) return value;
  const std::string prefix = value.substr(0, 8);
  const std::string_view body = std::string_view(value).substr(8);
  if (prefix.rfind("UNICODE", 0) == 0) {
    const bool big = !body.empty() && body[0] == '\0';
    const std::string text = big ? utf16be_decode(body) : utf16le_decode(body);
    return prefix + utf16_encode(r.text(text, false), big);
  }
  return prefix + r.text(to_utf8(from_utf8(body)), false);
}

// An Exif-directory text field (the user comment, the camera owner, the
// picture's identifier) redacted, or none for any other entry.
std::optional<Entry> exif_text(const Entry& e, TextRedactor& r) {
  if (e.tag == USER_COMMENT) {
    if (e.type == ASCII) {
      Entry n;
      ascii_entry(r, e, false, n);
      return n;
    }
    const std::string v = user_comment(r, e.value);
    return Entry{e.tag, UNDEFINED, uint32_t(v.size()), v};
  }
  if (auto t = EXIF_TEXT.find(e.tag); t != EXIF_TEXT.end() && e.type == ASCII) {
    Entry n;
    ascii_entry(r, e, t->second, n);
    return n;
  }
  return std::nullopt;
}

std::vector<Entry> first_directory(const std::vector<Entry>& source, TextRedactor& r) {
  std::vector<Entry> out;
  for (const Entry& e : source) {
    if (e.tag == EXIF_IFD || e.tag == GPS_IFD || e.tag == INTEROP_IFD || e.type == IFD_TYPE ||
        contains(NEVER_COPIED, e.tag) || contains(EXIF_DROP, e.tag))
      continue;
    // Exif fields some writers put in the first directory are read as there.
    if (auto n = exif_text(e, r)) {
      out.push_back(std::move(*n));
      continue;
    }
    if (auto t = TEXT_TAGS.find(e.tag); t != TEXT_TAGS.end() && e.type == ASCII) {
      Entry n;
      ascii_entry(r, e, t->second, n);
      out.push_back(std::move(n));
      continue;
    }
    if (auto x = XP_TAGS.find(e.tag); x != XP_TAGS.end()) {
      std::string v = utf16_encode(r.text(utf16le_decode(e.value), x->second), false);
      v += std::string(2, '\0');
      out.push_back(Entry{e.tag, 1, uint32_t(v.size()), v});
      continue;
    }
    out.push_back(e);
  }
  return out;
}

std::vector<Entry> exif_directory(const std::vector<Entry>& source, TextRedactor& r) {
  std::vector<Entry> out;
  for (const Entry& e : source) {
    if (contains(EXIF_DROP, e.tag) || e.tag == INTEROP_IFD || e.type == IFD_TYPE || contains(NEVER_COPIED, e.tag))
      continue;
    if (auto n = exif_text(e, r)) {
      out.push_back(std::move(*n));
      continue;
    }
    out.push_back(e);
  }
  return out;
}

}  // namespace

std::optional<std::string> rebuild_exif(std::string_view tiff, TextRedactor& redactor) {
  if (tiff.size() < 8) return std::nullopt;
  bool little;
  if (tiff.substr(0, 2) == "II") little = true;
  else if (tiff.substr(0, 2) == "MM") little = false;
  else return std::nullopt;
  const Reader in(tiff, little);
  if (in.u16(2) != 42) return std::nullopt;
  const auto ifd0 = in.directory(in.u32(4));
  if (!ifd0) return std::nullopt;

  std::optional<std::vector<Entry>> exif;
  for (const Entry& e : *ifd0)
    if (e.tag == EXIF_IFD && (e.type == LONG || e.type == IFD_TYPE) && e.value.size() == 4)
      exif = in.directory(Reader(e.value, little).u32(0));

  std::vector<Entry> first = first_directory(*ifd0, redactor);
  if (first.empty() && !exif) return std::nullopt;
  const Writer out(little);
  std::string block = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  out.u32(block, 8);
  if (!exif) return block + out.directory(std::move(first), 8);

  // The Exif directory goes right after the first one; its pointer is one
  // more entry of the first, so the first directory's size is known ahead.
  Entry pointer{EXIF_IFD, LONG, 1, std::string(4, '\0')};
  first.push_back(pointer);
  const size_t first_size = out.directory(first, 8).size();
  std::string where;
  out.u32(where, uint32_t(8 + first_size));
  first.back().value = where;
  block += out.directory(std::move(first), 8);
  block += out.directory(exif_directory(*exif, redactor), 8 + first_size);
  return block;
}

std::string ascii_folded(std::string_view utf8) {
  const std::u32string s = from_utf8(utf8);
  if (std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; })) return std::string(utf8);
  static const std::map<char32_t, std::u32string> FOLD = {
      {U'đ', U"d"},  {U'Đ', U"D"},  {U'ø', U"o"},  {U'Ø', U"O"},  {U'ł', U"l"},  {U'Ł', U"L"},
      {U'ß', U"ss"}, {U'æ', U"ae"}, {U'Æ', U"AE"}, {U'þ', U"th"}, {U'Þ', U"Th"}};
  std::u32string folded;
  for (char32_t c : s) {
    auto it = FOLD.find(c);
    if (it != FOLD.end()) folded += it->second;
    else folded += c;
  }
  std::string out;
  for (char32_t c : nfkd(folded)) {
    if (combining_class(c) != 0) continue;
    out += c < 0x80 ? char(c) : '?';
  }
  return out;
}

}  // namespace tw::pictures
