// Pieces of the page text with their boxes.
#include "formats/pdf/page_pieces.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"

namespace tw::pdf {

std::vector<Piece> page_pieces(const PageText& pt, const std::vector<Seg>& segs) {
  std::vector<Piece> out;
  size_t start = 0;
  // Runs one step past the end so the text after the last line break also makes a piece. "a\nb"
  // gives 0 to 1 and 2 to 3, and an empty text gives one empty piece.
  for (size_t i = 0; i <= pt.text.size(); ++i) {
    if (i < pt.text.size() && pt.text[i] != U'\n') continue;
    Piece p{start, i};
    const Char* first = nullptr;
    const Char* last = nullptr;
    for (size_t k = start; k < i; ++k) {
      // Characters with no source segment and spaces do not count as ink.
      if (k >= pt.map.size() || pt.map[k].seg < 0 || is_space(pt.text[k])) continue;
      const Char* c = &segs[static_cast<size_t>(pt.map[k].seg)].chars[static_cast<size_t>(pt.map[k].ch)];
      if (!first) first = c;
      last = c;
    }
    if (first) {
      p.boxed = true;
      // The box runs from the first inked character to the last in text order.
      p.left = first->bbox[0];
      p.right = last->bbox[2];
      p.base = first->origin[1];
      p.size = first->size() > 0 ? std::max(1.0, first->size()) : 10;
    }
    out.push_back(p);
    start = i + 1;
  }
  return out;
}

std::optional<size_t> line_below(const std::vector<Piece>& pieces, size_t k) {
  const Piece& a = pieces[k];
  if (!a.boxed) return k + 1 < pieces.size() ? std::optional<size_t>(k + 1) : std::nullopt;
  std::optional<size_t> best;
  double best_d = 1e300;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& b = pieces[i];
    if (i == k || !b.boxed) continue;
    double d = b.base - a.base;
    // At size 10 a baseline more than 3 and at most 19 lower qualifies, with left edges at most 10
    // apart.
    if (d <= 0.3 * a.size || d > 1.9 * a.size || std::fabs(b.left - a.left) > a.size) continue;
    // On a tie the earlier piece stays.
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

}  // namespace tw::pdf
