// An EMF drawing read record by record: the strings its text records, its
// EMF+ records, its header description and its group comments draw, each
// writable in place; the JPEG, PNG and device-independent bitmaps it holds
// handed to the sink as they are read. Records stay as their input bytes and
// only the ones holding a changed string are rebuilt, so a drawing in which
// nothing changed is given back byte for byte. A pure function of the bytes
// and the sink: the package handler and the old documents both use it.
#pragma once

#include <deque>
#include <functional>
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
  // A record's new bytes, or none when it stays as read.
  using Rebuild = std::function<std::optional<std::string>(std::string_view record)>;
  struct Record {
    size_t off, len;
    std::optional<std::string> replaced;  // a bitmap covered while reading
    Rebuild rebuild;
  };
  void read_record(uint32_t type, std::string_view rec, Record& out);
  void read_header(std::string_view rec, Record& out);
  void read_text(uint32_t type, std::string_view rec, Record& out);
  void read_small_text(std::string_view rec, Record& out);
  void read_comment(std::string_view rec, Record& out);
  void read_plus(std::string_view rec, std::string_view data, Record& out);
  void read_bitmap(size_t fields, std::string_view rec, Record& out);

  std::string orig_;
  DrawingSink& sink_;
  std::string page_ = "cp1252";  // the code page of 8-bit text at this point
  std::vector<Record> records_;
  size_t tail_ = 0;  // where the bytes after the end record begin
};

// The description text cut or padded with zero bytes to `bytes`, never
// splitting a surrogate pair.
std::string fixed_utf16(std::u32string_view text, size_t bytes);

}  // namespace tw::office
