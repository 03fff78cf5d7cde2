// Finding the glyph of the page's content that draws a character of the
// text layer: MuPDF's trace of the page lists the glyphs in drawing order
// (glyph k of the trace is glyph k of our interpreter), and a character is
// matched to the glyph drawn at its origin. Both the in-stream edit and the
// removal of text use it, so they agree on which glyph a character is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/pdf/mupdf.h"
#include "formats/pdf/text_layer.h"

namespace tw::pdf {

// A position on a grid of tenths of a page unit.
long long grid(double v);
using GridKey = std::pair<long long, long long>;

// The letters a presentation-form ligature (U+FB00..U+FB06, "ﬁ") stands
// for; empty for any other character. MuPDF's text layer splits such a
// glyph into its letters while the trace keeps the one character.
std::u32string ligature_letters(char32_t u);

// The traced glyphs split into drawn glyphs and the further characters of
// ligatures (keyed by origin and character).
struct Trace {
  std::vector<TracedGlyph> glyphs;
  std::set<std::pair<GridKey, char32_t>> continuations;
  // Every glyph under its origin on the grid, sorted: a page has thousands
  // of glyphs and only a value's few are looked up.
  std::vector<std::pair<GridKey, size_t>> at;

  // The glyphs whose origin lies on grid point `key`, in drawing order.
  auto glyphs_at(GridKey key) const {
    auto by_key = [](const std::pair<GridKey, size_t>& a, const std::pair<GridKey, size_t>& b) {
      return a.first < b.first;
    };
    return std::equal_range(at.begin(), at.end(), std::pair<GridKey, size_t>{key, 0}, by_key);
  }
};

// The page's trace; CSError("glyph count") unless it draws exactly `n`
// glyphs (the glyphs our interpreter found).
Trace read_trace(const Document& doc, int pno, size_t n);

// Finds the content glyph of a text-layer character.
class Finder {
 public:
  explicit Finder(const Trace& t) : t_(t) {}
  static constexpr size_t SKIP = std::numeric_limits<size_t>::max();

  // The glyph index, SKIP for a ligature continuation, none when not found.
  std::optional<size_t> find(const Char& c);

 private:
  const Trace& t_;
  std::set<size_t> used_;
  std::map<GridKey, size_t> taken_front_;  // per grid point, how many of its first glyphs are used
};

}  // namespace tw::pdf
