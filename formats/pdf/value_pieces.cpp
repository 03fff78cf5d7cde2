// Styled punctuation at a value's edges and turned text read as one line.
#include "formats/pdf/value_pieces.h"

#include <cmath>

#include "core/text.h"
#include "formats/pdf/content_syntax.h"

namespace tw::pdf {

namespace {

std::string style_at(const Content& cs, size_t glyph) {
  const Show& sh = cs.shows[static_cast<size_t>(cs.glyphs[glyph].show)];
  std::string s = sh.font + "|" + num(std::round(sh.size * 100) / 100) + "|" + sh.fill.op;
  for (const Operand& a : sh.fill.args) s += " " + cs_value(a);
  return s;
}

bool stays_apart(char32_t c) { return !is_letter(c) && !is_digit(c) && !is_space(c); }

// The mark at index `at` keeps its place when the nearest character of the
// value on the side `step` walks to is drawn in another style.
bool other_style(const Content& cs, const std::vector<ValueChar>& chars, size_t at, long step) {
  for (long i = static_cast<long>(at) + step; i >= 0 && i < static_cast<long>(chars.size()); i += step) {
    const ValueChar& v = chars[static_cast<size_t>(i)];
    if (is_space(v.c)) continue;
    return v.glyph != NO_GLYPH && chars[at].glyph != NO_GLYPH && style_at(cs, v.glyph) != style_at(cs, chars[at].glyph);
  }
  return false;
}

}  // namespace

void keep_styled_edges(const Content& cs, std::vector<ValueChar>& chars, std::u32string& text) {
  while (chars.size() > 1 && !text.empty()) {
    char32_t c = chars.back().c;
    if (!stays_apart(c) || text.back() != c || !other_style(cs, chars, chars.size() - 1, -1)) break;
    chars.pop_back();
    text.pop_back();
    while (!text.empty() && is_space(text.back())) text.pop_back();
  }
  while (chars.size() > 1 && !text.empty()) {
    char32_t c = chars.front().c;
    if (!stays_apart(c) || text.front() != c || !other_style(cs, chars, 0, 1)) break;
    chars.erase(chars.begin());
    text.erase(0, 1);
    size_t blanks = 0;
    while (blanks < text.size() && is_space(text[blanks])) ++blanks;
    text.erase(0, blanks);
  }
}

bool one_turned_line(const std::vector<TracedGlyph>& G, const std::vector<size_t>& glyphs) {
  if (glyphs.size() < 2) return false;
  double size = 1;
  for (size_t k : glyphs) {
    if (G[k].horizontal) return false;
    size = std::max<double>(size, G[k].size);
  }
  const TracedGlyph& a = G[glyphs.front()];
  double far = 0, fx = 0, fy = 0;
  for (size_t k : glyphs) {
    double dx = G[k].ox - a.ox, dy = G[k].oy - a.oy, d = std::hypot(dx, dy);
    if (d > far) far = d, fx = dx, fy = dy;
  }
  if (far < 0.001) return false;
  for (size_t k : glyphs) {
    // Distance from the line through the first origin towards the farthest.
    double dx = G[k].ox - a.ox, dy = G[k].oy - a.oy;
    if (std::fabs(dx * fy - dy * fx) / far > 0.2 * size) return false;
  }
  return true;
}

}  // namespace tw::pdf
