// One recognised text line in picture pixels, with a confidence and an extent
// for every character, so that any run of its characters can be turned into a
// polygon that covers exactly them, also on a skewed or turned line; and the
// text built out of line pieces that remembers where each piece came from.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::ocr {

using Point = std::array<float, 2>;  // (x, y) in pixels
// Corners in reading order: start of the top edge, its end, end of the bottom
// edge, start of the bottom edge.
using Quad = std::array<Point, 4>;

inline constexpr int MAX_OCR_SIDE = 4200;
inline constexpr int MIN_LINE_PX = 22;
inline constexpr double PAD_X = 0.3;   // fractions of a line height
inline constexpr double PAD_Y = 0.12;

// A reader's own handle on the text it recognised, able to box any character
// range; only the Vision reader has one.
class RangeBoxer {
 public:
  virtual ~RangeBoxer() = default;
  // Corners of characters [start, start + length) normalised from 0 to 1 with
  // the origin at the bottom left, in the order of a Quad; none when it has none.
  virtual std::optional<Quad> range_box(size_t start, size_t length) const = 0;
};

struct Line {
  std::u32string text;
  double conf = 0;
  Quad quad{};
  std::vector<double> cconf;                      // one per character
  std::vector<std::pair<double, double>> frac;    // (start, end) along the line, one per character
  std::string source = "rapid";                   // "rapid" or "vision"
  std::shared_ptr<const RangeBoxer> vision_obs;   // Vision lines only
  std::pair<int, int> size{0, 0};                 // picture Vision read (width, height)
  std::vector<std::string> labels;

  double height() const;  // longer side edge, at least 1
  double width() const;   // longer of top and bottom edges, at least 1
  std::array<float, 4> bbox() const;  // min x, min y, max x, max y
  double cy() const;

  // The polygon over characters [a, b) (four points, or empty), widened by
  // PAD_X and PAD_Y of the line height when `pad`.
  std::vector<Point> region(size_t a, size_t b, bool pad = true) const;
};

// n equal extents; empty for n = 0.
std::vector<std::pair<double, double>> uniform_frac(size_t n);

// Character extents from the decoding column of each character out of
// `columns`: each character reaches halfway to its neighbours' centres, the
// first and last 0.75 steps beyond their own.
std::vector<std::pair<double, double>> extents_from_columns(const std::vector<int>& column, int columns);

// A line whose small print was read with blanks lost ("MrAlaricPenhallow",
// "on07700900812", "14RowanClose,Bath") gets a blank back wherever one word
// plainly ends and the next begins: a lower-case letter before a capitalised
// word or a postcode (not after a name prefix such as "Mc"), a number before a
// capitalised word, a word before a number of three or more digits (hyphens
// between them) and such a number before a lower-case word, a comma, colon or
// semicolon after a word, a full stop between words. Mail and web addresses keep their form. Each blank added takes no
// width. The built-in reader's lines only: a Vision line keeps its own text.
void restore_blanks(Line& line);

// The box of a Vision line's characters [a, b) in pixels, or none.
std::optional<Quad> vision_range_box(const Line& line, size_t a, size_t b);

// A text joined from pieces, mapping its ranges back to line characters.
class LineText {
 public:
  struct Entry {
    size_t offset;  // in the text
    size_t line;
    size_t start;   // in that line
    size_t length;
  };
  struct Overlap {
    size_t line, start, end;
    bool operator==(const Overlap&) const = default;
  };

  void add(std::u32string_view piece, std::optional<size_t> line = std::nullopt, size_t start = 0);
  const std::u32string& text() const { return text_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // For each piece overlapping [a, b), the overlap in its line's characters,
  // in the order the pieces were added.
  std::vector<Overlap> to_lines(size_t a, size_t b) const;

 private:
  std::u32string text_;
  std::vector<Entry> entries_;
};

}  // namespace tw::ocr
