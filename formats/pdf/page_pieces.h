// The page text cut at its line breaks into pieces (a cell, or the run of
// one visual line) with the box of their ink: the geometry the page rules
// read to tell a label above a value, a column of names or a block of lines.
#pragma once

#include <optional>
#include <vector>

#include "formats/pdf/text_layer.h"

namespace tw::pdf {

// Offsets into the page text, end exclusive. Without a mapped character
// the piece has no box. Baselines grow downward; the size is at least 1,
// 10 when unknown.
struct Piece {
  size_t start = 0, end = 0;
  bool boxed = false;
  double left = 0, right = 0, base = 0, size = 10;
};

std::vector<Piece> page_pieces(const PageText& pt, const std::vector<Seg>& segs);

// The next line of the same block below piece k: 0.3 to 1.9 sizes down, its
// left edge within one size, the nearest first (the next piece when k has
// no box).
std::optional<size_t> line_below(const std::vector<Piece>& pieces, size_t k);

}  // namespace tw::pdf
