// Reading a zip archive's directory and members, and writing archives whose
// untouched members keep their bytes.
#include "formats/zip/zip.h"

#include <fcntl.h>
#include <unicode/ucnv.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "formats/zip/codec.h"

namespace tw::zip {
namespace {

// Reads a zip archive from its end backwards and writes new ones front to back. Reader finds the
// end record, loads the central directory into entries_ and goes to a member's local header only
// when its data is wanted. Writer sends each member to its sink at once and keeps the matching
// central record in central_, which finish writes out, so finish must come after the last member.
// A member is either copied as it stands, with its offset brought up to date, or written anew from
// a NewMember. Values too big for the classic fields travel in Zip64 fields on both sides.
constexpr size_t BLOCK = 1 << 20;
// Signatures are compared as little-endian numbers: 0x04034b50 is the byte sequence 50 4B 03 04 in
// the file.
constexpr uint32_t SIG_LOCAL = 0x04034b50, SIG_CENTRAL = 0x02014b50, SIG_END = 0x06054b50;
constexpr uint32_t SIG_END64 = 0x06064b50, SIG_LOC64 = 0x07064b50, SIG_DESC = 0x08074b50;
// In a 32-bit size or offset field this value is a marker: the real number stands in the Zip64
// extra field.
constexpr uint32_t MAX32 = 0xFFFFFFFFu;

[[noreturn]] void damaged(const char* why = "damaged or not a ZIP archive") {
  throw ZipError(ZipError::Kind::damaged, why);
}

// The bytes go through unsigned char because a plain char may be signed, and 0x80 would then
// spread its sign over the high bits. Bytes 34 12 give 0x1234. None of these three checks a
// length, so the caller must know the bytes are there.
uint16_t u16(const char* p) { return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8); }
uint32_t u32(const char* p) { return u16(p) | static_cast<uint32_t>(u16(p + 2)) << 16; }
uint64_t u64(const char* p) { return u32(p) | static_cast<uint64_t>(u32(p + 4)) << 32; }

void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v & MAX32));
  put32(s, static_cast<uint32_t>(v >> 32));
}
void set32(std::string& s, size_t at, uint32_t v) {
  std::string b;
  put32(b, v);
  s.replace(at, 4, b);
}
void set64(std::string& s, size_t at, uint64_t v) {
  std::string b;
  put64(b, v);
  s.replace(at, 8, b);
}

// Strict check: besides the bit patterns it refuses overlong forms, surrogates and values above
// 0x10FFFF. The lead byte gives the length n, and 0x7F >> n masks its payload: C3 A9 has n = 2, so
// 3 << 6 | 0x29 gives 0xE9. The bytes C0 80 decode to 0, below the 0x80 a two-byte form must
// reach, and fail.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!n || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

std::string cp437(std::string_view raw) {
  UErrorCode err = U_ZERO_ERROR;
  // A code page 437 character takes at most three bytes in UTF-8; the extra byte leaves room for
  // the terminator ICU adds.
  std::string out(raw.size() * 3 + 1, '\0');
  int32_t n = ucnv_convert("UTF-8", "ibm-437", out.data(), static_cast<int32_t>(out.size()), raw.data(),
                           static_cast<int32_t>(raw.size()), &err);
  if (U_FAILURE(err)) return std::string(raw);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The Zip64 extended-information field of an extra block, or none.
std::optional<std::pair<size_t, size_t>> find_extra(std::string_view extra, uint16_t id) {
  // Works for any field id and returns the position and length of the field's data, past its
  // 4-byte tag and length. A block holding only a 16-byte field gives {4, 16}. The first match
  // wins, and a field that claims to run past the block ends the search with none.
  size_t i = 0;
  while (i + 4 <= extra.size()) {
    uint16_t tag = u16(extra.data() + i), len = u16(extra.data() + i + 2);
    if (i + 4 + len > extra.size()) return std::nullopt;
    if (tag == id) return std::pair<size_t, size_t>{i + 4, len};
    i += 4 + len;
  }
  return std::nullopt;
}

// Keeps the other fields in their order. Writer builds its own Zip64 field from the new sizes and
// offset, and an old one left beside it would give a reader stale numbers. A cut-off field at the
// end is dropped.
std::string without_zip64(std::string_view extra) {
  std::string out;
  size_t i = 0;
  while (i + 4 <= extra.size()) {
    uint16_t tag = u16(extra.data() + i), len = u16(extra.data() + i + 2);
    if (i + 4 + len > extra.size()) break;
    if (tag != 0x0001) out.append(extra.substr(i, 4 + len));
    i += 4 + len;
  }
  return out;
}

class FileSource : public Source {
 public:
  explicit FileSource(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw ZipError(ZipError::Kind::io, "could not be read");
    off_t end = ::lseek(fd_, 0, SEEK_END);
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    if (end < 0) {
      ::close(fd_);
      throw ZipError(ZipError::Kind::io, "could not be read");
    }
    size_ = static_cast<uint64_t>(end);
  }
  ~FileSource() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  void read_at(uint64_t offset, char* out, size_t n) const override {
    // Comparing n with what is left after offset, not offset + n with the size, keeps a huge
    // offset from wrapping round.
    if (offset > size_ || n > size_ - offset) damaged();
    while (n) {
      // pread may return fewer bytes than asked for, so the loop goes on until all are read. A
      // result of 0 means the file has become shorter since it was opened, and counts as an error.
      ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got <= 0) throw ZipError(ZipError::Kind::io, "could not be read");
      out += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Holds only a view: the bytes must outlive this object and any Reader that owns it.
class MemorySource : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  void read_at(uint64_t offset, char* out, size_t n) const override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) damaged();
    std::memcpy(out, bytes_.data() + offset, n);
  }

 private:
  std::string_view bytes_;
};

std::string read_bytes(const Source& s, uint64_t offset, size_t n) {
  std::string out(n, '\0');
  s.read_at(offset, out.data(), n);
  return out;
}

// The most demanding feature decides, so the tests run from high to low: a bzip2 member that also
// uses Zip64 reports 46, which covers Zip64's 45.
uint16_t version_needed(uint16_t method, bool zip64, bool dir) {
  if (method == LZMA) return 63;
  if (method == BZIP2) return 46;
  if (zip64) return 45;
  return dir ? 20 : 20;
}

}  // namespace

std::unique_ptr<Source> file_source(const std::filesystem::path& path) { return std::make_unique<FileSource>(path); }
std::unique_ptr<Source> memory_source(std::string_view bytes) { return std::make_unique<MemorySource>(bytes); }

// A flagged name is taken as it is. An unflagged one is still read as UTF-8 when its bytes are
// valid as such, and as code page 437 otherwise. Backslashes become slashes in the result only;
// Entry keeps the raw bytes for writing.
std::string read_name(std::string_view raw, bool utf8_flag) {
  std::string name = utf8_flag || valid_utf8(raw) ? std::string(raw) : cp437(raw);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

Reader::Reader(std::unique_ptr<Source> source) : source_(std::move(source)) {
  const Source& s = *source_;
  uint64_t size = s.size();
  if (size < 22) damaged();
  // The end record is 22 bytes and its comment at most 65535, so a signature further back cannot
  // belong to it.
  size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size, 22 + 65535));
  std::string tail = read_bytes(s, size - tail_len, tail_len);
  size_t at = std::string::npos;
  // Searches backwards, so the last match wins. The comment length must fit in the tail, which
  // weeds out signature bytes that only happen to occur in other data. With a tail of exactly 22
  // bytes the loop tests i = 0 and nothing else.
  for (size_t i = tail_len - 22 + 1; i-- > 0;) {
    if (u32(tail.data() + i) == SIG_END && i + 22 + u16(tail.data() + i + 20) <= tail_len) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) damaged();
  uint64_t end_pos = size - tail_len + at;
  const char* e = tail.data() + at;
  uint64_t count = u16(e + 10), cd_size = u32(e + 12), cd_offset = u32(e + 16);
  comment_ = tail.substr(at + 22, u16(e + 20));
  uint64_t dir_end = end_pos;
  // Any one of these markers sends the reader to the Zip64 locator in the 20 bytes before the end
  // record. If no locator is there, the values stand as they are, since an archive may really have
  // 65535 entries.
  if (count == 0xFFFF || cd_size == MAX32 || cd_offset == MAX32) {
    if (end_pos >= 20) {
      std::string loc = read_bytes(s, end_pos - 20, 20);
      if (u32(loc.data()) == SIG_LOC64) {
        uint64_t e64 = u64(loc.data() + 8);
        std::string rec = read_bytes(s, e64, 56);
        if (u32(rec.data()) != SIG_END64) damaged();
        count = u64(rec.data() + 32);
        cd_size = u64(rec.data() + 40);
        cd_offset = u64(rec.data() + 48);
        dir_end = e64;
      }
    }
  }
  // Subtracting in two steps keeps the test from wrapping, and it ensures that the base below does
  // not go under zero.
  if (cd_size > dir_end || cd_offset > dir_end - cd_size) damaged();
  // Bytes before the archive (a self-extracting stub) shift every offset.
  uint64_t base = dir_end - cd_size - cd_offset;
  // A central record is at least 46 bytes, so a directory of 460 bytes allows a count of 11 at
  // most. Testing this before reserve keeps a false count from asking for a huge allocation.
  if (count > cd_size / 46 + 1) damaged();
  std::string dir = read_bytes(s, base + cd_offset, static_cast<size_t>(cd_size));
  size_t p = 0;
  entries_.reserve(static_cast<size_t>(count));
  for (uint64_t k = 0; k < count; ++k) {
    if (p + 46 > dir.size() || u32(dir.data() + p) != SIG_CENTRAL) damaged();
    const char* c = dir.data() + p;
    Entry en;
    en.version_made = u16(c + 4);
    en.version_needed = u16(c + 6);
    en.flags = u16(c + 8);
    en.method = u16(c + 10);
    en.mod_time = u16(c + 12);
    en.mod_date = u16(c + 14);
    en.crc = u32(c + 16);
    en.csize = u32(c + 20);
    en.usize = u32(c + 24);
    size_t nlen = u16(c + 28), elen = u16(c + 30), clen = u16(c + 32);
    en.internal_attr = u16(c + 36);
    en.external_attr = u32(c + 38);
    en.local_offset = u32(c + 42);
    if (p + 46 + nlen + elen + clen > dir.size()) damaged();
    en.raw_name = dir.substr(p + 46, nlen);
    en.central_extra = dir.substr(p + 46 + nlen, elen);
    en.comment_raw = dir.substr(p + 46 + nlen + elen, clen);
    en.central_raw = dir.substr(p, 46 + nlen + elen + clen);
    if (auto z = find_extra(en.central_extra, 0x0001)) {
      const char* q = en.central_extra.data() + z->first;
      size_t left = z->second;
      // The Zip64 field holds only the values whose 32-bit field is the marker, in a fixed order:
      // unpacked size, packed size, offset. If the offset alone is marked, its 8 bytes come first,
      // so `q` moves on only for values really taken.
      auto take = [&](uint64_t& field) {
        if (field != MAX32) return;
        if (left < 8) damaged();
        field = u64(q);
        q += 8;
        left -= 8;
      };
      take(en.usize);
      take(en.csize);
      take(en.local_offset);
    }
    // From here on the offset counts from the start of the source: with a 1000-byte stub in front,
    // a recorded 0 becomes 1000. central_raw keeps the recorded value.
    en.local_offset += base;
    en.name = read_name(en.raw_name, en.flags & FLAG_UTF8);
    en.index = entries_.size();
    entries_.push_back(std::move(en));
    p += 46 + nlen + elen + clen;
  }
}

// The name and extra lengths come from the local header, since the local extra block may differ in
// length from the central one.
uint64_t Reader::data_offset(const Entry& e) const {
  char h[30];
  source_->read_at(e.local_offset, h, 30);
  if (u32(h) != SIG_LOCAL) damaged();
  return e.local_offset + 30 + u16(h + 26) + u16(h + 28);
}

std::string Reader::local_name(const Entry& e) const {
  char h[30];
  source_->read_at(e.local_offset, h, 30);
  if (u32(h) != SIG_LOCAL) damaged();
  return read_bytes(*source_, e.local_offset + 30, u16(h + 26));
}

// Gives the position just past the member, including the data descriptor that follows the data
// when its flag is set. Writer::copy relies on this to take the whole record.
uint64_t Reader::record_end(const Entry& e) const {
  uint64_t at = data_offset(e);
  // A Zip64 size near 2^64 would wrap the sum round to an offset inside the file.
  if (at > source_->size() || e.csize > source_->size() - at) damaged();
  uint64_t end = at + e.csize;
  if (!(e.flags & FLAG_DESCRIPTOR)) return end;
  char h[30];
  source_->read_at(e.local_offset, h, 30);
  std::string extra = read_bytes(*source_, e.local_offset + 30 + u16(h + 26), u16(h + 28));
  bool zip64 = find_extra(extra, 0x0001).has_value();
  // A descriptor holds the CRC and two sizes: 4 + 4 + 4 = 12 bytes, or 4 + 8 + 8 = 20 with Zip64.
  // Its signature is optional, so it is looked for and adds 4 when found.
  uint64_t len = zip64 ? 20 : 12;
  if (end + 4 <= source_->size()) {
    char sig[4];
    source_->read_at(end, sig, 4);
    if (u32(sig) == SIG_DESC) len += 4;
  }
  if (end + len > source_->size()) damaged();
  return end + len;
}

// Unpacks a member block by block into the sink. The sink gets bytes before the length and
// checksum are known to be right, so callers must not rely on them until this returns without
// throwing.
void Reader::extract(const Entry& e, const std::function<void(const char*, size_t)>& sink, uint64_t cap) const {
  if (e.encrypted()) throw ZipError(ZipError::Kind::encrypted, "password-protected member");
  if (e.usize > cap) throw ZipError(ZipError::Kind::too_large, "member too large to unpack");
  auto decoder = make_decoder(e.method, e.usize);
  uint64_t at = data_offset(e);
  if (at > source_->size() || e.csize > source_->size() - at) damaged("data ends early");
  uint64_t total = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  Out out = [&](const char* p, size_t n) {
    // Counts before passing on, so the sink never gets a byte beyond the cap or the recorded size.
    total += n;
    if (total > cap || total > e.usize)
      throw ZipError(total > cap ? ZipError::Kind::too_large : ZipError::Kind::damaged,
                     total > cap ? "member too large to unpack" : "member longer than its recorded size");
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(p), n);
    sink(p, n);
  };
  std::string buf;
  uint64_t left = e.csize;
  while (left) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, BLOCK));
    buf.resize(n);
    source_->read_at(at, buf.data(), n);
    decoder->feed(buf, out);
    at += n;
    left -= n;
    // A stored member has no end of its own: its size is the whole data.
    if (e.method != STORED && decoder->done()) break;
  }
  // A deflated member with no packed bytes fails here because its stream never ended. A stored one
  // is always done, so only the byte count can show that it is short.
  if (!decoder->done() || total != e.usize) damaged("data ends early");
  if (static_cast<uint32_t>(crc) != e.crc) damaged("bad checksum");
}

std::string Reader::read(const Entry& e, uint64_t cap) const {
  std::string out;
  // The recorded size is only a claim until the data is unpacked, so at most 64 MiB is reserved up
  // front; the string grows past that if need be.
  out.reserve(static_cast<size_t>(std::min<uint64_t>(e.usize, 64u << 20)));
  extract(e, [&](const char* p, size_t n) { out.append(p, n); }, cap);
  return out;
}

std::string Reader::head(const Entry& e, size_t n) const {
  // Thrown from the sink to leave extract as soon as n bytes are there. The length and checksum
  // tests are then skipped; a member shorter than n still goes through them.
  struct Enough {};
  std::string out;
  try {
    extract(e, [&](const char* p, size_t k) {
      out.append(p, std::min(k, n - out.size()));
      if (out.size() >= n) throw Enough{};
    }, e.usize);
  } catch (const Enough&) {
  }
  return out;
}

void Reader::extract_to(const Entry& e, const std::filesystem::path& file, uint64_t cap) const {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw ZipError(ZipError::Kind::io, "could not write a work file");
  try {
    extract(e, [&](const char* p, size_t n) {
      if (std::fwrite(p, 1, n, f) != n) throw ZipError(ZipError::Kind::io, "could not write a work file");
    }, cap);
  } catch (...) {
    // Closes the file and passes the error on; what was written so far stays on disk.
    std::fclose(f);
    throw;
  }
  // Buffered bytes may reach the disk only at this point, so a full disk can show up first in
  // fclose.
  if (std::fclose(f) != 0) throw ZipError(ZipError::Kind::io, "could not write a work file");
}

// These fields carry a UTF-8 copy of the name (0x7075) or the comment (0x6375). NewMember::like
// keeps them, so changing only raw_name or comment_raw would leave the old text in the extra
// block.
bool holds_unicode_extra(std::string_view extra) {
  return find_extra(extra, 0x7075).has_value() || find_extra(extra, 0x6375).has_value();
}

// Copies a member's description without its CRC, sizes and offset, which Writer works out for the
// new data.
NewMember NewMember::like(const Reader& reader, const Entry& e) {
  NewMember m;
  m.raw_name = e.raw_name;
  m.utf8 = e.flags & FLAG_UTF8;
  m.method = e.method;
  m.mod_time = e.mod_time;
  m.mod_date = e.mod_date;
  m.version_made = e.version_made;
  m.internal_attr = e.internal_attr;
  m.external_attr = e.external_attr;
  // Deflate's level hints survive; encryption, descriptor and name flags are ours.
  m.keep_flags = e.method == DEFLATED ? (e.flags & 6) : 0;
  char h[30];
  reader.source().read_at(e.local_offset, h, 30);
  // The local extra block is read on its own because it can differ from the central one.
  if (u32(h) == SIG_LOCAL) m.local_extra = without_zip64(read_bytes(reader.source(), e.local_offset + 30 + u16(h + 26), u16(h + 28)));
  m.central_extra = without_zip64(e.central_extra);
  m.comment_raw = e.comment_raw;
  return m;
}

void Writer::begin_member(const NewMember& m, uint16_t method, uint32_t crc, uint64_t csize, uint64_t usize,
                          bool zip64, uint64_t* header_at) {
  *header_at = sink_.offset();
  // Flag bit 1 on an LZMA member says that the stream closes with an end marker, as liblzma's raw
  // LZMA1 encoder writes it.
  uint16_t flags = static_cast<uint16_t>(m.keep_flags | (m.utf8 ? FLAG_UTF8 : 0) | (method == LZMA ? 2 : 0));
  std::string extra;
  // A local Zip64 field must hold both sizes, unpacked first. It goes ahead of the other extra
  // fields because add_file patches it at a fixed distance from the name.
  if (zip64) {
    put16(extra, 0x0001);
    put16(extra, 16);
    put64(extra, usize);
    put64(extra, csize);
  }
  extra += m.local_extra;
  std::string h;
  put32(h, SIG_LOCAL);
  put16(h, version_needed(method, zip64, false));
  put16(h, flags);
  put16(h, method);
  put16(h, m.mod_time);
  put16(h, m.mod_date);
  put32(h, crc);
  put32(h, zip64 ? MAX32 : static_cast<uint32_t>(csize));
  put32(h, zip64 ? MAX32 : static_cast<uint32_t>(usize));
  put16(h, static_cast<uint16_t>(m.raw_name.size()));
  put16(h, static_cast<uint16_t>(extra.size()));
  h += m.raw_name;
  h += extra;
  sink_.write(h.data(), h.size());
}

void Writer::add_central(const NewMember& m, uint16_t method, uint32_t crc, uint64_t csize, uint64_t usize,
                         uint64_t offset) {
  // The test is >= because a value of exactly 0xFFFFFFFF would be read back as the marker. Only
  // the values that overflow go into the extra field, in the order Reader takes them.
  bool big_u = usize >= MAX32, big_c = csize >= MAX32, big_o = offset >= MAX32;
  std::string z;
  if (big_u) put64(z, usize);
  if (big_c) put64(z, csize);
  if (big_o) put64(z, offset);
  std::string extra;
  if (!z.empty()) {
    put16(extra, 0x0001);
    put16(extra, static_cast<uint16_t>(z.size()));
    extra += z;
  }
  extra += m.central_extra;
  bool dir = !m.raw_name.empty() && m.raw_name.back() == '/';
  uint16_t flags = static_cast<uint16_t>(m.keep_flags | (m.utf8 ? FLAG_UTF8 : 0) | (method == LZMA ? 2 : 0));
  std::string c;
  put32(c, SIG_CENTRAL);
  put16(c, m.version_made);
  put16(c, version_needed(method, !z.empty() || m.force_zip64, dir));
  put16(c, flags);
  put16(c, method);
  put16(c, m.mod_time);
  put16(c, m.mod_date);
  put32(c, crc);
  put32(c, big_c ? MAX32 : static_cast<uint32_t>(csize));
  put32(c, big_u ? MAX32 : static_cast<uint32_t>(usize));
  put16(c, static_cast<uint16_t>(m.raw_name.size()));
  put16(c, static_cast<uint16_t>(extra.size()));
  put16(c, static_cast<uint16_t>(std::min<size_t>(m.comment_raw.size(), 0xFFFF)));
  put16(c, 0);
  put16(c, m.internal_attr);
  put32(c, m.external_attr);
  put32(c, big_o ? MAX32 : static_cast<uint32_t>(offset));
  c += m.raw_name;
  c += extra;
  c += m.comment_raw.substr(0, 0xFFFF);
  central_.push_back({std::move(c)});
}

// Copies the bytes from the local header to the end of any descriptor, then reuses the original
// central record. Only its offset changes, so that other fields and flags survive.
void Writer::copy(const Reader& reader, const Entry& e) {
  uint64_t offset = sink_.offset();
  uint64_t from = e.local_offset, to = reader.record_end(e);
  std::string buf;
  for (uint64_t at = from; at < to;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(to - at, BLOCK));
    buf.resize(n);
    reader.source().read_at(at, buf.data(), n);
    sink_.write(buf.data(), n);
    at += n;
  }
  std::string raw = e.central_raw;
  uint32_t field = u32(raw.data() + 42);
  if (field != MAX32 && offset < MAX32) {
    set32(raw, 42, static_cast<uint32_t>(offset));
  } else if (field == MAX32) {
    size_t nlen = u16(raw.data() + 28), elen = u16(raw.data() + 30);
    auto z = find_extra(std::string_view(raw).substr(46 + nlen, elen), 0x0001);
    if (!z) damaged();
    size_t pos = 46 + nlen + z->first;
    // Finds the offset inside the Zip64 field by stepping over the sizes stored before it: with
    // both marked, it lies 16 bytes in. Reader has already checked that these bytes exist.
    if (u32(raw.data() + 24) == MAX32) pos += 8;
    if (u32(raw.data() + 20) == MAX32) pos += 8;
    set64(raw, pos, offset);
  } else {
    // Moved past 4 GiB: the record needs a Zip64 offset it did not have.
    NewMember m = NewMember::like(reader, e);
    // The copied data still has its original form, descriptor included, so its flags must stay as
    // well. The UTF-8 flag is taken out because add_central sets it from m.utf8.
    m.keep_flags = e.flags & ~FLAG_UTF8;
    add_central(m, e.method, e.crc, e.csize, e.usize, offset);
    return;
  }
  central_.push_back({std::move(raw)});
}

// Packs everything in memory first, so the header can be written with its final CRC and sizes and
// needs no patching. The CRC is taken over the unpacked data.
void Writer::add(const NewMember& m, std::string_view data) {
  std::string packed = compress(m.method, data);
  uint32_t crc = static_cast<uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
  bool zip64 = m.force_zip64 || data.size() >= MAX32 || packed.size() >= MAX32;
  uint64_t at;
  begin_member(m, m.method, crc, packed.size(), data.size(), zip64, &at);
  sink_.write(packed.data(), packed.size());
  add_central(m, m.method, crc, packed.size(), data.size(), at);
}

// Writes the header alone, always as stored whatever m.method says, since even an empty deflate
// stream would need some bytes. The CRC-32 of no data is 0.
void Writer::add_empty(const NewMember& m) {
  NewMember d = m;
  uint64_t at;
  begin_member(d, STORED, 0, 0, 0, false, &at);
  add_central(d, STORED, 0, 0, 0, at);
}

void Writer::add_file(const NewMember& m, const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) throw ZipError(ZipError::Kind::io, "could not read a work file");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(f, std::fclose);
  uint64_t at;
  // The sizes are unknown until the file has been read, so the header goes out with zeros and room
  // for 64-bit sizes, and is patched afterwards.
  begin_member(m, m.method, 0, 0, 0, true, &at);
  auto enc = make_encoder(m.method);
  uint64_t csize = 0, usize = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  Out out = [&](const char* p, size_t n) {
    csize += n;
    sink_.write(p, n);
  };
  std::string buf(BLOCK, '\0');
  for (;;) {
    size_t n = std::fread(buf.data(), 1, buf.size(), f);
    if (n == 0) {
      if (std::ferror(f)) throw ZipError(ZipError::Kind::io, "could not read a work file");
      break;
    }
    usize += n;
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buf.data()), n);
    enc->feed(std::string_view(buf.data(), n), out);
  }
  enc->finish(out);
  std::string c;
  put32(c, static_cast<uint32_t>(crc));
  // The CRC lies 14 bytes into the local header, after the signature and five 16-bit fields.
  sink_.patch(at + 14, c.data(), 4);
  std::string sizes;
  put64(sizes, usize);
  put64(sizes, csize);
  // Past the 30 fixed bytes, the name and the Zip64 field's own 4-byte header. For a 9-byte name
  // that is at + 43. The order, unpacked then packed, must match begin_member.
  sink_.patch(at + 30 + m.raw_name.size() + 4, sizes.data(), sizes.size());
  NewMember central = m;
  add_central(central, m.method, static_cast<uint32_t>(crc), csize, usize, at);
}

// Writes the central directory and the end records. Call it once, after the last member: entries
// added later would be missing from the directory.
void Writer::finish(std::string_view comment) {
  uint64_t start = sink_.offset();
  for (const Central& c : central_) sink_.write(c.raw.data(), c.raw.size());
  uint64_t size = sink_.offset() - start, count = central_.size();
  bool zip64 = count >= 0xFFFF || size >= MAX32 || start >= MAX32;
  std::string t;
  if (zip64) {
    uint64_t e64 = sink_.offset();
    put32(t, SIG_END64);
    // The length of the rest of this record, without the signature and this field: 56 - 12 = 44.
    put64(t, 44);
    put16(t, 45);
    put16(t, 45);
    put32(t, 0);
    put32(t, 0);
    put64(t, count);
    put64(t, count);
    put64(t, size);
    put64(t, start);
    put32(t, SIG_LOC64);
    put32(t, 0);
    // The locator gives the position of the Zip64 end record and must sit directly before the
    // classic end record, where Reader looks for it.
    put64(t, e64);
    put32(t, 1);
  }
  put32(t, SIG_END);
  put16(t, 0);
  put16(t, 0);
  // Values that do not fit are held at the marker, which sends a reader to the Zip64 record
  // written above.
  put16(t, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put16(t, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put32(t, static_cast<uint32_t>(std::min<uint64_t>(size, MAX32)));
  put32(t, static_cast<uint32_t>(std::min<uint64_t>(start, MAX32)));
  comment = comment.substr(0, 0xFFFF);
  put16(t, static_cast<uint16_t>(comment.size()));
  t += comment;
  sink_.write(t.data(), t.size());
  finished_ = true;
}

FileSink::FileSink(const std::filesystem::path& path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) throw ZipError(ZipError::Kind::io, "could not write the archive");
}

// Closes without reporting errors, since a destructor should not throw. Call close() to learn
// whether the last bytes were written.
FileSink::~FileSink() {
  if (file_) std::fclose(file_);
}

void FileSink::write(const char* p, size_t n) {
  if (std::fwrite(p, 1, n, file_) != n) throw ZipError(ZipError::Kind::io, "could not write the archive");
  offset_ += n;
}

// Overwrites bytes written earlier, then returns to the end, or the next write would land in the
// middle of the archive. offset_ stays as it is because the archive does not grow.
void FileSink::patch(uint64_t offset, const char* p, size_t n) {
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 || std::fwrite(p, 1, n, file_) != n ||
      std::fseek(file_, static_cast<long>(offset_), SEEK_SET) != 0)
    throw ZipError(ZipError::Kind::io, "could not write the archive");
}

void FileSink::close() {
  std::FILE* f = file_;
  // Cleared before fclose, so that the destructor does not close the file again when this throws.
  // No write, patch or second close may follow.
  file_ = nullptr;
  if (std::fclose(f) != 0) throw ZipError(ZipError::Kind::io, "could not write the archive");
}

}  // namespace tw::zip
