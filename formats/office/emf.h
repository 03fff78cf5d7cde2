// An EMF drawing read record by record: the strings its text records, its
// EMF+ records, its header description and its group comments draw, each
// writable in place; the JPEG, PNG and device-independent bitmaps it holds
// handed to the sink as they are read. Records stay as their input bytes and
// only the ones holding a changed string are rebuilt, so a drawing in which
// nothing changed is given back byte for byte. A pure function of the bytes
// and the sink: the package handler and the old documents both use it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/office/drawn_text.h"

namespace tw::office {

class Emf {
 public:
  // Reads the drawing; raises DrawingError ("not an EMF", "bad EMF record",
  // "bad text record", "bad EMF+ record", "bad EMF+ string", "bad EMF+ driver
  // string", "bad bitmap record") on structure it cannot trust.
  Emf(std::string data, DrawingSink& sink);
  Emf(const Emf&) = delete;
  Emf& operator=(const Emf&) = delete;
  Emf(Emf&&) = default;

  // Strings of EMF+ records, of text records, and of descriptions (each of
  // these one string read on its own), in drawing order. Writing an item's
  // `text` changes what `build` writes.
  std::deque<DrawnText> plus_items, emf_items, groups;

  const std::string& orig() const { return orig_; }
  // The drawing with its changed strings written back; the input itself when
  // nothing changed.
  std::string build() const;

 private:
  // A record that may be written differently than read. Text records (all
  // but a few records of a text-heavy drawing) are rebuilt from a flat table
  // of their strings; the rare kinds (header, group comment, EMF+ comment)
  // each keep a closure of their own.
  enum class Kind : uint8_t { text, small_text, picture, other };
  struct Record {
    size_t off, len;
    Kind kind;
    bool wide = false;      // text: UTF-16 rather than the record's code page
    uint32_t page = 0;      // text: index in pages_
    uint32_t fixed = 0;     // text: bytes before the first string
    uint32_t first = 0, count = 0;  // index (and count for text) in the kind's table
  };
  // One string structure of a text record, as read.
  struct TextPart {
    size_t at;  // the structure's offset in the record
    size_t str_off, str_len;
    size_t adv_off = 0, adv_len = 0;  // adv_len 0: no advances
    bool pairs = false;
    DrawnText* item = nullptr;  // none for an empty or glyph-index string
  };
  struct SmallText {
    DrawnText* item;
    size_t start;
    uint32_t opts;
  };
  // A rare record's new bytes, or none when it stays as read.
  using Rebuild = std::function<std::optional<std::string>(std::string_view record)>;

  void read_record(uint32_t type, std::string_view rec, size_t off);
  void read_header(std::string_view rec, size_t off);
  void read_text(uint32_t type, std::string_view rec, size_t off);
  void read_small_text(std::string_view rec, size_t off);
  void read_comment(std::string_view rec, size_t off);
  void read_plus(std::string_view data, size_t off, size_t len);
  void read_bitmap(size_t fields, std::string_view rec, size_t off);
  void add_other(size_t off, size_t len, Rebuild rebuild);
  std::optional<std::string> rebuilt(const Record& r, std::string_view rec) const;
  std::optional<std::string> rebuilt_text(const Record& r, std::string_view rec) const;
  std::optional<std::string> rebuilt_small_text(const SmallText& t, std::string_view rec) const;

  std::string orig_;
  DrawingSink& sink_;
  std::vector<std::string> pages_{"cp1252"};  // code pages of 8-bit text; the last is in force
  std::vector<Record> records_;               // in file order, only those that may change
  std::vector<TextPart> parts_;
  std::vector<SmallText> small_;
  std::vector<std::string> pictures_;  // bitmap records covered while reading
  std::vector<Rebuild> others_;
  size_t tail_ = 0;  // where the bytes after the end record begin
};

// The description text cut or padded with zero bytes to `bytes`, never
// splitting a surrogate pair.
std::string fixed_utf16(std::u32string_view text, size_t bytes);

}  // namespace tw::office
