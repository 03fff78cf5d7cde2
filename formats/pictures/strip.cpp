// The byte-level strips: each container walked by its own block structure
// with every length checked before it is used, metadata blocks dropped or
// zeroed, the picture's own blocks copied byte for byte.
#include "formats/pictures/strip.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "core/errors.h"

namespace tw::pictures {
namespace {

[[noreturn]] void damaged(const char* why) { throw Error(why, ErrorKind::damaged); }

uint8_t byte(std::string_view d, size_t at) { return static_cast<uint8_t>(d[at]); }
uint32_t be16(std::string_view d, size_t at) { return uint32_t(byte(d, at)) << 8 | byte(d, at + 1); }
uint32_t be32(std::string_view d, size_t at) { return be16(d, at) << 16 | be16(d, at + 2); }
uint32_t le32(std::string_view d, size_t at) {
  return uint32_t(byte(d, at)) | uint32_t(byte(d, at + 1)) << 8 | uint32_t(byte(d, at + 2)) << 16 |
         uint32_t(byte(d, at + 3)) << 24;
}
void put_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool all_zero(std::string_view d) {
  return std::all_of(d.begin(), d.end(), [](char c) { return c == 0; });
}
bool zeros_and_blanks(std::string_view d) {
  return std::all_of(d.begin(), d.end(), [](char c) { return c == 0 || c == ' '; });
}

// ---- TIFF structures -------------------------------------------------------

// Item sizes of the TIFF field types (the IFD type included); 0 for a type
// outside the table, which counts one byte per item.
int tiff_size(uint32_t type) {
  // Indexed by the type number: type 3 (SHORT) takes 2 bytes, type 5 (RATIONAL) 8, type 13 (IFD)
  // 4.
  static constexpr std::array<int, 14> SIZES = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < SIZES.size() ? SIZES[type] : 0;
}

// Tags of a main directory that describe the picture itself and stay.
const std::set<uint32_t> TIFF_STRUCT = {
    254, 255, 256, 257, 258, 259, 262, 263, 264, 265, 266, 273, 274, 277, 278, 279, 280, 281, 282, 283, 284,
    286, 287, 290, 291, 292, 293, 296, 297, 301, 306, 317, 318, 319, 320, 321, 322, 323, 324, 325, 332, 338,
    339, 340, 341, 342, 343, 344, 347, 512, 513, 514, 515, 517, 518, 519, 520, 521, 529, 530, 531, 532, 34675};
// Tags of an Exif directory that stay whatever their type: versions, times.
const std::set<uint32_t> EXIF_SAFE = {36864, 36867, 36868, 36880, 36881, 36882, 37121,
                                      37520, 37521, 37522, 40960, 41728, 41729, 41730};
// Containers and GeoTIFF positions, zeroed whatever their type.
const std::set<uint32_t> TIFF_WIPE_ALWAYS = {700, 33550, 33723, 33922, 34264, 34377, 34735, 34736};

constexpr uint32_t EXIF_IFD = 34665, INTEROP_IFD = 40965, GPS_IFD = 34853, SUB_IFDS = 330;
// Directories nested through pointers deeper than this are not followed.
constexpr int MAX_NESTING = 16;

enum class DirKind { main, exif, interop };

// Zeroes metadata inside a TIFF structure without moving a byte, so every offset in it stays
// valid. The constructor checks the header, run() goes along the chain of directories, and scrub()
// and follow() descend through pointer fields. The raw readers check no bounds: directory_end()
// must have accepted a directory, and field() a value, before either is read.
class TiffScrub {
 public:
  // With `check_only` nothing is zeroed: the structure is only walked.
  explicit TiffScrub(std::string& b, bool check_only = false) : b_(b), check_only_(check_only) {
    // The header is the byte order, the number 42 and the first directory's offset. This minimum
    // also keeps the size() - 2 in directory_end() from wrapping.
    if (b_.size() < 8) damaged("bad TIFF header");
    if (b_.compare(0, 2, "II") == 0) little_ = true;
    else if (b_.compare(0, 2, "MM") == 0) little_ = false;
    else damaged("bad TIFF header");
    if (u16(2) != 42) damaged("unsupported TIFF");
  }

  // In Exif data the first directory is scrubbed and the second, which holds the thumbnail, is
  // emptied and unlinked. In a plain TIFF each directory of the chain is scrubbed as a picture of
  // its own. Returns whether any non-zero byte was cleared.
  bool run(bool exif) {
    uint32_t first = u32(4);
    size_t next_at = directory_end(first);
    scrub(first, DirKind::main, 0);
    uint32_t next = u32(next_at);
    if (exif) {
      // A link that leads outside the buffer or back to a visited directory is not an error here,
      // since it is cleared just below; in the plain TIFF loop the same link throws.
      if (next != 0 && next < b_.size() && !visited_.count(next)) empty(next);
      zero(next_at, 4);
      return removed_;
    }
    while (next != 0) {
      next_at = directory_end(next);
      scrub(next, DirKind::main, 0);
      next = u32(next_at);
    }
    return removed_;
  }

 private:
  struct Field {
    uint32_t tag, type, count;
    size_t at;    // where the value lies
    size_t size;  // its length in bytes
  };

  uint32_t u16(size_t at) const {
    const uint32_t b0 = byte(b_, at), b1 = byte(b_, at + 1);
    return little_ ? (b0 | b1 << 8) : (b0 << 8 | b1);
  }
  uint32_t u32(size_t at) const { return little_ ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2)); }
  // One number: 8 bits for BYTE, 16 for SHORT, 32 for every other type.
  uint32_t num(uint32_t type, size_t at) const { return type == 1 ? byte(b_, at) : type == 3 ? u16(at) : u32(at); }

  // Checks the directory at `at` and marks it visited; the offset of its
  // next-directory link. A loop, or a directory outside the buffer, is "bad IFD".
  size_t directory_end(uint32_t at) {
    if (at == 0 || at > b_.size() - 2 || visited_.count(at)) damaged("bad IFD");
    // Two bytes of entry count, then 12 bytes an entry: a directory at 8 with 3 entries ends at 8
    // + 2 + 36 = 46, where its four-byte link lies. The sum is made in 64 bits so that a large
    // offset cannot wrap.
    const uint64_t end = uint64_t(at) + 2 + 12ull * u16(at);
    if (end + 4 > b_.size()) damaged("bad IFD");
    visited_.insert(at);
    return static_cast<size_t>(end);
  }

  Field field(size_t e) const {
    // A value of up to 4 bytes lies in the entry itself, at e + 8; a longer one lies at the offset
    // stored there. Text of 4 bytes is therefore inline, and text of 5 is looked up and checked
    // against the buffer.
    Field f{u16(e), u16(e + 2), u32(e + 4), e + 8, 0};
    const int item = tiff_size(f.type);
    const uint64_t size = uint64_t(item == 0 ? 1 : item) * f.count;
    if (size > 4) {
      const uint64_t off = u32(e + 8);
      if (off + size > b_.size()) damaged("bad TIFF value");
      f.at = static_cast<size_t>(off);
    }
    f.size = static_cast<size_t>(size);
    return f;
  }

  void zero(size_t at, size_t n) {
    if (check_only_) return;
    // Only bytes that were not yet zero count as a removal, so scrubbing an already scrubbed
    // buffer reports nothing removed.
    if (!all_zero(std::string_view(b_).substr(at, n))) removed_ = true;
    std::fill_n(b_.begin() + static_cast<std::ptrdiff_t>(at), n, '\0');
  }

  // Expects a directory already passed by directory_end(). Entries keep their tag, type and count;
  // only value bytes are zeroed, which leaves the directory readable.
  void scrub(uint32_t at, DirKind kind, int depth) {
    if (depth > MAX_NESTING) damaged("bad IFD");
    const size_t n = u16(at);
    for (size_t i = 0; i < n; ++i) {
      // Read before any decision to keep the field, so a value outside the buffer is refused even
      // under a tag that stays.
      const Field f = field(at + 2 + 12 * i);
      const bool pointer = f.tag == EXIF_IFD || f.tag == INTEROP_IFD || f.tag == GPS_IFD || f.tag == SUB_IFDS;
      // A pointer tag counts as one only with type LONG or IFD; with another type it is treated
      // below like an ordinary field.
      if (pointer && (f.type == 4 || f.type == 13)) {
        // field() has checked that all the offsets lie in the buffer, which also bounds this loop
        // however large the stored count is.
        for (uint32_t k = 0; k < f.count; ++k) follow(f.tag, u32(f.at + 4 * k), depth);
        continue;
      }
      if (kind == DirKind::interop) continue;
      if (kind == DirKind::main && TIFF_STRUCT.count(f.tag)) continue;
      if (kind == DirKind::exif && EXIF_SAFE.count(f.tag)) continue;
      // What remains is judged by type: text and raw bytes can hold anything and go, while numbers
      // such as SHORT or RATIONAL stay unless their tag is listed for wiping.
      const bool bytes = f.type == 1 || f.type == 2 || f.type == 6 || f.type == 7;
      if (bytes || tiff_size(f.type) == 0 || TIFF_WIPE_ALWAYS.count(f.tag)) zero(f.at, f.size);
    }
  }

  void follow(uint32_t tag, uint32_t target, int depth) {
    // A directory reached a second time is skipped rather than refused, so two pointers may share
    // one.
    if (target == 0 || visited_.count(target)) return;
    directory_end(target);
    // directory_end() has just marked the target as visited, so checking it again in empty() would
    // throw; hence the false. The pointer itself stays and leads to a directory with no entries.
    if (tag == GPS_IFD) return empty(target, false);
    scrub(target, tag == EXIF_IFD ? DirKind::exif : tag == INTEROP_IFD ? DirKind::interop : DirKind::main, depth + 1);
  }

  // The directory left valid with no entries: the picture its offset and
  // length entries point to zeroed, every value zeroed, then the directory.
  void empty(uint32_t at, bool check = true) {
    const size_t end = check ? directory_end(at) : at + 2 + 12 * size_t(u16(at));
    const size_t n = u16(at);
    std::vector<Field> fields;
    // All entries are read before anything is zeroed, because the zeroing below destroys the
    // entries themselves.
    for (size_t i = 0; i < n; ++i) fields.push_back(field(at + 2 + 12 * i));
    auto single = [&](uint32_t tag) -> const Field* {
      for (const Field& f : fields)
        if (f.tag == tag && f.count == 1) return &f;
      return nullptr;
    };
    // Tags 513 and 514 give the offset and length of a JPEG thumbnail, 273 and 279 those of an
    // uncompressed strip. This has to run before the values are zeroed, as the offsets are read
    // from them.
    for (auto [offset_tag, length_tag] : {std::pair{513u, 514u}, std::pair{273u, 279u}}) {
      const Field* o = single(offset_tag);
      const Field* l = single(length_tag);
      if (!o || !l) continue;
      const uint64_t off = num(o->type, o->at), len = num(l->type, l->at);
      // A range that does not fit the buffer is passed over without an error.
      if (off + len <= b_.size()) zero(static_cast<size_t>(off), static_cast<size_t>(len));
    }
    for (const Field& f : fields) zero(f.at, f.size);
    // Covers the count, the entries and the link: with 2 entries at 100, end is 126 and the 30
    // bytes from 100 to 129 are cleared. A count of zero is what makes the directory empty.
    zero(at, end + 4 - at);
  }

  // The caller's own string, changed in place and never resized.
  std::string& b_;
  bool check_only_ = false;
  bool little_ = true;
  bool removed_ = false;
  // Offsets of the directories accepted so far. It is never cleared, so an object serves for one
  // run only.
  std::set<uint32_t> visited_;
};

// ---- JPEG -------------------------------------------------------------------

bool starts(std::string_view body, std::string_view head) { return body.substr(0, head.size()) == head; }

// Whether a JPEG application or comment segment is kept; APP1 and APP0 are
// handled by their caller.
bool keep_segment(uint8_t marker, std::string_view body) {
  if (marker == 0xE2) return starts(body, std::string_view("ICC_PROFILE\0", 12));
  if (marker == 0xEE) return starts(body, "Adobe");
  // Tables, frame headers and other markers the decoder needs fall through to true; the remaining
  // application segments and comments give false.
  return !((marker >= 0xE3 && marker <= 0xEF) || marker == 0xFE);
}

// The end of the entropy-coded data that starts at `at`: the first 0xFF that
// is neither stuffed (0xFF00) nor a restart marker.
size_t scan_end(std::string_view d, size_t at) {
  for (;;) {
    size_t k = d.find('\xFF', at);
    if (k == std::string_view::npos || k + 1 >= d.size()) damaged("truncated JPEG");
    const uint8_t next = byte(d, k + 1);
    // FF 00 is a data byte and FF D0 to FF D7 are restart markers inside the data, so the search
    // goes on after them. Any other pair, FF D9 for example, ends the scan.
    if (next == 0 || (next >= 0xD0 && next <= 0xD7)) {
      at = k + 2;
      continue;
    }
    return k;
  }
}

// ---- GIF --------------------------------------------------------------------

// The end of the data sub-blocks that start at `at`, the terminator included.
size_t sub_blocks_end(std::string_view d, size_t at) {
  for (;;) {
    if (at >= d.size()) damaged("truncated GIF");
    const size_t n = byte(d, at);
    ++at;
    if (n == 0) return at;
    // Written as a subtraction, which cannot wrap because at <= d.size() holds here. A block that
    // ends exactly at the end of the data passes and is refused on the next turn for want of a
    // terminator.
    if (n > d.size() - at) damaged("truncated GIF");
    at += n;
  }
}

// Three bytes a colour, 2^(n + 1) colours for the low three bits n: flags 0xF7 give 3 << 8 = 768
// bytes, and without the top bit there is no table.
size_t colour_table(uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; }

bool kept_application(std::string_view d, size_t label_at) {
  static const std::array<std::string_view, 3> KEEP = {"NETSCAPE2.0", "ANIMEXTS1.0", "ICCRGBG1012"};
  // label_at is the offset of the 0xFF label; the length byte follows it and the 11 bytes of the
  // identifier come next, 13 bytes in all.
  if (label_at + 13 > d.size() || byte(d, label_at + 1) != 11) return false;
  const std::string_view id = d.substr(label_at + 2, 11);
  return std::find(KEEP.begin(), KEEP.end(), id) != KEEP.end();
}

}  // namespace

// Works in place and keeps the buffer's length. When it throws, the buffer may already be partly
// zeroed.
bool scrub_tiff(std::string& buffer, bool exif) {
  const bool removed = TiffScrub(buffer).run(exif);
  // A value laid over the header, a directory or a link is zeroed with it,
  // which can leave a structure that no longer reads: the file is damaged.
  try {
    // A new object is needed, since the first one has marked its directories as visited and would
    // refuse them.
    TiffScrub(buffer, true).run(exif);
  } catch (const Error&) {
    damaged("bad TIFF value");
  }
  return removed;
}

Stripped strip_jpeg(std::string_view d) {
  if (d.size() < 2 || byte(d, 0) != 0xFF || byte(d, 1) != 0xD8) damaged("bad JPEG marker stream");
  Stripped out{std::string(d.substr(0, 2)), false};
  size_t i = 2;
  // Scans return to this loop, so the tables and further scans of a progressive picture are walked
  // as well. Only an end-of-image marker leaves it; data that runs out first is refused.
  for (;;) {
    if (i >= d.size()) damaged("truncated JPEG");
    if (byte(d, i) != 0xFF) damaged("bad JPEG marker stream");
    if (i + 1 >= d.size()) damaged("truncated JPEG");
    const uint8_t m = byte(d, i + 1);
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0xD9) {
      out.bytes += d.substr(i, 2);
      i += 2;
      break;
    }
    if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      out.bytes += d.substr(i, 2);
      i += 2;
      continue;
    }
    if (i + 4 > d.size()) damaged("truncated JPEG");
    // The length counts its own two bytes, so less than 2 is impossible and the body is len - 2
    // long.
    const size_t len = be16(d, i + 2);
    if (len < 2 || len > d.size() - i - 2) damaged("truncated JPEG");
    const std::string_view seg = d.substr(i, 2 + len), body = d.substr(i + 4, len - 2);
    i += 2 + len;
    if (m == 0xDA) {
      const size_t end = scan_end(d, i);
      out.bytes += seg;
      out.bytes += d.substr(i, end - i);
      i = end;
      continue;
    }
    if (m == 0xE1) {
      // An Exif block with 8 bytes or fewer after its identifier has no room for a directory and
      // is dropped below like any other APP1 segment.
      if (starts(body, std::string_view("Exif\0\0", 6)) && body.size() > 14) {
        std::string tiff(body.substr(6));
        if (scrub_tiff(tiff, true)) {
          // Marker, length and identifier, 2 + 2 + 6 bytes, are reused as they stand because
          // scrubbing does not change the length.
          out.bytes += seg.substr(0, 10);
          out.bytes += tiff;
          out.removed = true;
        } else {
          out.bytes += seg;
        }
        continue;
      }
    } else if (m == 0xE0) {
      if (starts(body, std::string_view("JFIF\0", 5))) {
        // Bytes 12 and 13 are the thumbnail's width and height; when either is 0 there is no
        // thumbnail and the segment stays whole.
        if (body.size() >= 14 && byte(body, 12) * byte(body, 13) > 0) {
          // The new length 0x0010 is 16: its own 2 bytes, the 12 kept ones and two zeros for the
          // thumbnail's size.
          out.bytes += std::string_view("\xFF\xE0\x00\x10", 4);
          out.bytes += body.substr(0, 12);
          out.bytes += std::string(2, '\0');
          out.removed = true;
        } else {
          out.bytes += seg;
        }
        continue;
      }
    } else if (keep_segment(m, body)) {
      out.bytes += seg;
      continue;
    }
    // Dropped segments end up here. One holding only zeros or blanks carries nothing, so it does
    // not count as a removal.
    if (!zeros_and_blanks(body)) out.removed = true;
  }
  if (!all_zero(d.substr(i))) out.removed = true;
  return out;
}

Stripped strip_png(std::string_view d) {
  static const std::set<std::string_view> KEEP = {"acTL", "bKGD", "cHRM", "cICP", "cLLi", "fcTL", "fdAT",
                                                  "gAMA", "hIST", "iCCP", "mDCv", "oFFs", "pHYs", "sBIT",
                                                  "sCAL", "sRGB", "sTER", "tIME", "tRNS"};
  if (d.size() < 8) damaged("truncated PNG");
  Stripped out{std::string(d.substr(0, 8)), false};
  size_t i = 8;
  for (;;) {
    // Length, type and checksum take 12 bytes even around an empty body. Running out of data
    // before IEND is refused here too.
    if (d.size() - i < 12) damaged("truncated PNG");
    const uint32_t len = be32(d, i);
    if (len > d.size() - i - 12) damaged("truncated PNG");
    const std::string_view type = d.substr(i + 4, 4);
    const std::string_view chunk = d.substr(i, 12 + size_t(len));
    i += chunk.size();
    // PNG marks a chunk that decoders must understand with a capital first letter; these are kept
    // even when not listed.
    const bool critical = type[0] >= 'A' && type[0] <= 'Z';
    // Chunks are copied with their checksum, so none has to be computed again.
    if (critical || KEEP.count(type)) out.bytes += chunk;
    else out.removed = true;
    if (type == "IEND") break;
  }
  if (!all_zero(d.substr(i))) out.removed = true;
  return out;
}

Stripped strip_gif(std::string_view d) {
  if (d.size() < 13) damaged("truncated GIF");
  // The signature takes 6 bytes and the screen descriptor 7; its flags at offset 10 tell whether a
  // global colour table follows.
  size_t i = 13 + colour_table(byte(d, 10));
  if (i > d.size()) damaged("truncated GIF");
  Stripped out{std::string(d.substr(0, i)), false};
  bool trailer = false;
  while (i < d.size()) {
    const uint8_t b = byte(d, i);
    if (b == 0x3B) {
      out.bytes += '\x3B';
      ++i;
      trailer = true;
      break;
    }
    if (b == 0x2C) {
      if (d.size() - i < 11) damaged("truncated GIF");
      // The descriptor is 10 bytes with its flags last. After an optional local colour table, end
      // points at the LZW code size, and the sub-blocks start one byte further.
      size_t end = i + 10 + colour_table(byte(d, i + 9));
      if (end >= d.size()) damaged("truncated GIF");
      end = sub_blocks_end(d, end + 1);
      out.bytes += d.substr(i, end - i);
      i = end;
      continue;
    }
    if (b != 0x21) damaged("bad GIF block");
    if (i + 1 >= d.size()) damaged("truncated GIF");
    const uint8_t label = byte(d, i + 1);
    const size_t end = sub_blocks_end(d, i + 2);
    if (label == 0xF9 || (label == 0xFF && kept_application(d, i + 1))) out.bytes += d.substr(i, end - i);
    else out.removed = true;
    i = end;
  }
  // A stream that stops at a block boundary without its trailer is accepted and closed here,
  // unlike a cut JPEG or PNG.
  if (!trailer) out.bytes += '\x3B';
  if (!all_zero(d.substr(i))) out.removed = true;
  return out;
}

Stripped strip_webp(std::string_view d) {
  static const std::set<std::string_view> KEEP = {"ALPH", "ANIM", "ANMF", "ICCP", "VP8 ", "VP8L", "VP8X"};
  if (d.size() < 12) damaged("truncated WebP");
  // The RIFF size counts from byte 8. It is limited to the data present, and added in 64 bits so
  // that a huge value cannot wrap.
  const size_t end = static_cast<size_t>(std::min<uint64_t>(8ull + le32(d, 4), d.size()));
  std::vector<std::string_view> kept;
  bool removed = false;
  for (size_t i = 12; i < end;) {
    if (end - i < 8) damaged("truncated WebP");
    const uint32_t len = le32(d, i + 4);
    if (len > end - i - 8) damaged("truncated WebP");
    // Chunks are padded to an even length: a body of 5 bytes takes 8 + 5 + 1 = 14. The last chunk
    // may lack its pad byte, hence the limit.
    const size_t whole = std::min<size_t>(8 + size_t(len) + (len & 1), end - i);
    if (KEEP.count(d.substr(i, 4))) kept.push_back(d.substr(i, whole));
    else removed = true;
    i += whole;
  }
  if (!removed) return {std::string(d), false};
  std::string body = "WEBP";
  for (std::string_view chunk : kept) {
    size_t at = body.size();
    body += chunk;
    if (chunk.size() % 2) body += '\0';  // the pad byte a chunk at the very end went without
    // The flags are the first body byte of VP8X. Bits 0x08 and 0x04 announce EXIF and XMP chunks,
    // which have just been left out, so they must be cleared to match.
    if (chunk.substr(0, 4) == "VP8X" && chunk.size() > 8) body[at + 8] = static_cast<char>(byte(body, at + 8) & ~0x0C);
  }
  std::string out = "RIFF";
  // The size includes the "WEBP" tag but not the 8 bytes before it: one chunk of 108 bytes gives
  // 112.
  put_le32(out, static_cast<uint32_t>(body.size()));
  return {out + body, true};
}

// Picks the strip by the leading bytes, not by a file name. None means the format is not
// recognised; a recognised but broken file throws instead.
std::optional<Stripped> strip_picture_meta(std::string_view d) {
  auto at = [&](size_t off, std::string_view sig) { return d.size() >= off + sig.size() && d.substr(off, sig.size()) == sig; };
  Stripped s;
  if (at(0, "\xFF\xD8\xFF")) {
    s = strip_jpeg(d);
  } else if (at(0, "\x89PNG\r\n\x1a\n")) {
    s = strip_png(d);
  } else if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4))) {
    s.bytes = std::string(d);
    s.removed = scrub_tiff(s.bytes, false);
  } else if (at(0, "GIF87a") || at(0, "GIF89a")) {
    s = strip_gif(d);
  } else if (at(0, "RIFF") && at(8, "WEBP")) {
    s = strip_webp(d);
  } else if (at(0, "BM") && d.size() >= 18) {
    // A bitmap is returned unchanged and reported as having nothing removed.
    return Stripped{std::string(d), false};
  } else {
    return std::nullopt;
  }
  // With nothing removed the input is returned byte for byte, so small differences of a rebuilt
  // stream, such as skipped JPEG fill bytes or an added GIF trailer, do not reach the caller.
  if (!s.removed) return Stripped{std::string(d), false};
  return s;
}

}  // namespace tw::pictures
