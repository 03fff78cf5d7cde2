// A WMF drawing read record by record: the strings of its text records,
// writable in place, and the EMF it may carry in its comment records (read
// with the EMF reader and carried in fresh comments when it changes); its
// device-independent bitmaps handed to the sink. Records stay as their input
// bytes and only changed ones are rebuilt, so an unchanged drawing comes back
// byte for byte. A pure function of the bytes and the sink, shared by the
// package handler and the old documents.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/office/drawn_text.h"
#include "formats/office/emf.h"

namespace tw::office {

class Wmf {
 public:
  // Reads the drawing; raises DrawingError ("not a WMF", "bad WMF record",
  // "bad text record"). An embedded EMF that cannot be read is reported to
  // the sink ("vector-bad") and left as it is.
  Wmf(std::string data, DrawingSink& sink);
  Wmf(const Wmf&) = delete;
  Wmf& operator=(const Wmf&) = delete;
  Wmf(Wmf&&) = default;

  std::deque<DrawnText> items;  // strings of the text records, in order
  std::unique_ptr<Emf> emf;     // the EMF carried in comment records, if any

  const std::string& orig() const { return orig_; }
  // The drawing with its changed strings (and changed EMF) written back; the
  // input itself when nothing changed.
  std::string build() const;

 private:
  using Rebuild = std::function<std::optional<std::string>(std::string_view record)>;
  struct Record {
    size_t off, len;
    std::optional<std::string> replaced;
    Rebuild rebuild;
  };
  void read_record(uint16_t function, std::string_view rec, Record& out);
  void read_text_out(std::string_view rec, Record& out);
  void read_ext_text_out(std::string_view rec, Record& out);
  std::string emf_comments(const std::string& fresh) const;

  std::string orig_;
  DrawingSink& sink_;
  size_t hoff_ = 0;  // 22 with a placeable header
  std::string page_ = "cp1252";
  std::vector<Record> records_;
  std::vector<size_t> escapes_;  // records carrying the embedded EMF
};

}  // namespace tw::office
