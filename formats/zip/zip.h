// The zip container: reading an archive's directory and unpacking members
// with the unpacked bytes capped while they stream (a declared size is never
// trusted), and writing an archive in which members that were not touched keep
// every byte of their local header and data. Stored, deflate, bzip2 and LZMA
// members, Zip64 in both directions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "formats/zip/codec.h"

namespace tw::zip {

inline constexpr uint16_t FLAG_ENCRYPTED = 1, FLAG_DESCRIPTOR = 8, FLAG_UTF8 = 0x800;

struct Entry {
  std::string raw_name;  // the name's bytes as stored
  std::string name;      // as read: UTF-8, backslashes turned into slashes
  std::string comment_raw;
  uint16_t version_made = 20, version_needed = 20, flags = 0, method = 0;
  uint16_t mod_time = 0, mod_date = 0, internal_attr = 0;
  uint32_t crc = 0, external_attr = 0;
  uint64_t csize = 0, usize = 0, local_offset = 0;
  std::string central_extra;  // the central record's extra fields, as stored
  std::string central_raw;    // the whole central record, as stored
  size_t index = 0;

  bool encrypted() const { return flags & FLAG_ENCRYPTED; }
  bool is_dir() const { return !name.empty() && name.back() == '/'; }
  uint8_t creator() const { return static_cast<uint8_t>(version_made >> 8); }
  // Made on a Unix system with the file-type bits of a symbolic link.
  bool is_link() const { return creator() == 3 && ((external_attr >> 16) & 0170000) == 0120000; }
};

// Where an archive's bytes come from: a file read by offset, or bytes in memory.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // Exactly n bytes at offset; fewer raise "damaged".
  virtual void read_at(uint64_t offset, char* out, size_t n) const = 0;
};
std::unique_ptr<Source> file_source(const std::filesystem::path& path);
// The bytes must outlive the source.
std::unique_ptr<Source> memory_source(std::string_view bytes);

// A member name read from its bytes: as UTF-8 when the flag says so or when
// the bytes are valid UTF-8 (archives made by the macOS archive utility set
// no flag), otherwise as code page 437; backslashes become slashes.
std::string read_name(std::string_view raw, bool utf8_flag);

class Reader {
 public:
  // Reads the directory; raises ZipError(damaged) when there is none or it
  // does not fit inside the bytes.
  explicit Reader(std::unique_ptr<Source> source);

  const std::vector<Entry>& entries() const { return entries_; }
  const std::string& comment() const { return comment_; }
  const Source& source() const { return *source_; }

  // Where the entry's compressed data starts (after its local header).
  uint64_t data_offset(const Entry& e) const;
  // The local header, data and data descriptor of an entry, byte for byte.
  uint64_t record_end(const Entry& e) const;
  // The name bytes of the entry's local header: readers that stream an
  // archive show these, not the central record's.
  std::string local_name(const Entry& e) const;

  // Unpacks a member into `sink` in blocks, checking its size and CRC. More
  // than `cap` unpacked bytes raise ZipError(too_large) as soon as they appear.
  void extract(const Entry& e, const std::function<void(const char*, size_t)>& sink, uint64_t cap) const;
  std::string read(const Entry& e, uint64_t cap) const;
  // The first n unpacked bytes (fewer for a shorter member), unchecked.
  std::string head(const Entry& e, size_t n) const;
  void extract_to(const Entry& e, const std::filesystem::path& file, uint64_t cap) const;

 private:
  std::unique_ptr<Source> source_;
  std::vector<Entry> entries_;
  std::string comment_;
};

// True when extra fields hold a second copy of a name or comment (the
// Info-ZIP Unicode path and comment fields), which readers show instead.
bool holds_unicode_extra(std::string_view extra);

// How a new member is written; everything not given is taken from `like`.
struct NewMember {
  std::string raw_name;
  bool utf8 = false;  // set the UTF-8 flag
  uint16_t method = DEFLATED;
  uint16_t mod_time = 0, mod_date = 0;
  uint16_t version_made = 20, internal_attr = 0;
  uint32_t external_attr = 0;
  uint16_t keep_flags = 0;     // flags kept from the old entry (others are ours)
  std::string local_extra;     // extra fields of the local header, Zip64 left out
  std::string central_extra;   // extra fields of the central record, Zip64 left out
  std::string comment_raw;
  bool force_zip64 = false;    // Zip64 size fields in the local header

  // The metadata of an old entry, with its extra fields minus Zip64.
  static NewMember like(const Reader& reader, const Entry& e);
};

// Where a written archive goes: a file (patched in place after a streamed
// member) or bytes in memory.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const char* p, size_t n) = 0;
  virtual void patch(uint64_t offset, const char* p, size_t n) = 0;
  virtual uint64_t offset() const = 0;
};

class Writer {
 public:
  explicit Writer(Sink& sink) : sink_(sink) {}

  // Copies an entry's local header, data and descriptor as they are; its
  // central record is kept too, with only its offset changed.
  void copy(const Reader& reader, const Entry& e);
  // A new member from bytes in memory.
  void add(const NewMember& m, std::string_view data);
  // A new member streamed from a file in blocks (Zip64 sizes patched in).
  void add_file(const NewMember& m, const std::filesystem::path& file);
  // A folder entry or an empty member: no data.
  void add_empty(const NewMember& m);
  // Writes the directory and its end records.
  void finish(std::string_view comment);

 private:
  struct Central {
    std::string raw;  // complete central record
  };
  void begin_member(const NewMember& m, uint16_t method, uint32_t crc, uint64_t csize, uint64_t usize,
                    bool zip64, uint64_t* header_at);
  void add_central(const NewMember& m, uint16_t method, uint32_t crc, uint64_t csize, uint64_t usize,
                   uint64_t offset);

  Sink& sink_;
  std::vector<Central> central_;
  bool finished_ = false;
};

class StringSink : public Sink {
 public:
  void write(const char* p, size_t n) override { bytes.append(p, n); }
  void patch(uint64_t offset, const char* p, size_t n) override { bytes.replace(offset, n, p, n); }
  uint64_t offset() const override { return bytes.size(); }
  std::string bytes;
};

class FileSink : public Sink {
 public:
  explicit FileSink(const std::filesystem::path& path);
  ~FileSink() override;
  void write(const char* p, size_t n) override;
  void patch(uint64_t offset, const char* p, size_t n) override;
  uint64_t offset() const override { return offset_; }
  // Flushes and closes; raises ZipError(io) on a failed write.
  void close();

 private:
  std::FILE* file_ = nullptr;
  uint64_t offset_ = 0;
};


}  // namespace tw::zip
