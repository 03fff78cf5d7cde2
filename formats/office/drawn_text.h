// The strings a vector drawing (EMF, WMF) draws, as its readers hand them
// out: each string's text as read and as the planner left it, its reference
// point and its advances; and the small operations its records need when a
// string is written back: advances re-spaced to a new length, text encoded in
// an old code page, readable runs found in opaque bytes. Pure functions of
// their arguments, shared by the package handler and the old documents.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

namespace tw::office {

// A drawing that cannot be trusted; the reason names the structure only.
class DrawingError : public Error {
 public:
  explicit DrawingError(const std::string& reason) : Error(reason, ErrorKind::damaged) {}
};

// One drawn string. `text` is what the planner writes; the record holding
// the string is rebuilt only when it differs from `orig`.
struct DrawnText {
  std::u32string text;
  std::u32string orig;
  double x = 0, y = 0;
  std::vector<double> adv;  // horizontal advance of each character, or none

  DrawnText(std::u32string t, double x_ = 0, double y_ = 0, std::vector<double> a = {})
      : text(t), orig(std::move(t)), x(x_), y(y_), adv(std::move(a)) {}
  bool changed() const { return text != orig; }
};

// What a drawing's reader reports and probes, and how it reaches pictures:
// filled by the handler that owns the drawing.
struct DrawingSink {
  // Kinds of content left unchecked, in order: "vector" (text that cannot be
  // read), "vector-bad" (an embedded drawing that cannot be read), "picture".
  std::vector<std::string> reports;
  // Readable strings found where no text is drawn (private comments, bytes
  // after the end), to be planned and reported when one holds personal data.
  std::vector<std::vector<std::u32string>> probes;
  // A JPEG or PNG stream inside a drawing, redacted: its new bytes, or none
  // when it stays as it is. Absent: the picture is kept.
  std::function<std::optional<std::string>(std::string_view)> picture;
  // Covers the pixels of a device-independent bitmap in place: true when
  // pixels changed, false when nothing needed it, none when it cannot be
  // checked. Absent: every bitmap is reported.
  std::function<std::optional<bool>(std::string& buffer, size_t header, std::optional<size_t> bits,
                                     std::optional<size_t> bits_length)>
      bitmap;
  // Set when a bitmap or an embedded picture was rewritten.
  bool pictures_changed = false;

  void probe(std::string_view bytes);
};

// The code page of a font character set; none for one outside the table,
// which leaves the page in force.
std::optional<std::string> charset_page(uint8_t charset);

// `n` whole advances keeping the mean of the old ones, so the new string
// spans round(n x mean); the old advances themselves when n is their count.
std::vector<int32_t> respace(const std::vector<int32_t>& advances, size_t n);

// Text decoded from a code page, each byte the page does not define read as
// U+FFFD.
std::u32string decode_page(std::string_view bytes, std::string_view page);

// Text in a code page; a character the page cannot hold loses its accents
// (compatibility decomposition, combining marks dropped) or becomes "?". An
// unknown page is written as cp1252.
std::string encode_page(std::u32string_view text, std::string_view page);

// Runs of at least 6 printable ASCII characters, then of at least 6 such
// characters in UTF-16LE, each kept when it holds at least 4 letters.
std::vector<std::u32string> printable_runs(std::string_view bytes);

// Little-endian field access. The readers check every field against its
// record first; a read past the bytes still raises instead of reading on.
uint16_t le16(std::string_view b, size_t off);
uint32_t le32(std::string_view b, size_t off);
int32_t les32(std::string_view b, size_t off);
void put16(std::string& b, size_t off, uint16_t v);
void put32(std::string& b, size_t off, uint32_t v);
void pad4(std::string& b);

// UTF-16LE bytes and back (unpaired surrogates read as U+FFFD).
std::string utf16le(std::u32string_view text);
std::u32string from_utf16le(std::string_view bytes);

}  // namespace tw::office
