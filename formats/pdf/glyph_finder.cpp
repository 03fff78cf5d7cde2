// The glyph finder: the trace read and checked against the interpreter,
// and characters matched to glyphs by origin and character.
#include "formats/pdf/glyph_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/text.h"
#include "formats/pdf/content_syntax.h"

namespace tw::pdf {

long long grid(double v) { return std::llround(v * 10); }

std::u32string ligature_letters(char32_t u) {
  if (u < 0xFB00 || u > 0xFB06) return {};
  return nfkd(std::u32string(1, u));
}

Trace read_trace(const Document& doc, int pno, size_t n) {
  Trace t;
  t.glyphs = doc.trace(pno);
  auto drawn = std::remove_if(t.glyphs.begin(), t.glyphs.end(), [&](const TracedGlyph& g) {
    if (g.gid >= 0) return false;
    t.continuations.insert({{grid(g.ox), grid(g.oy)}, g.ucs});
    return true;
  });
  t.glyphs.erase(drawn, t.glyphs.end());
  // The trace holds the page content only: it must draw exactly the glyphs
  // the interpreter found, or the one-to-one reading is wrong.
  if (n == 0 || t.glyphs.size() != n) throw CSError("glyph count");
  t.at.reserve(n);
  for (size_t k = 0; k < n; ++k) t.at.push_back({{grid(t.glyphs[k].ox), grid(t.glyphs[k].oy)}, k});
  std::sort(t.at.begin(), t.at.end());
  return t;
}

std::optional<size_t> Finder::find(const Char& c) {
  const double offs[] = {0, -0.1, 0.1};
  auto search = [&](auto&& fits) -> std::optional<size_t> {
    for (double dx : offs)
      for (double dy : offs) {
        const GridKey key{grid(c.origin[0] + dx), grid(c.origin[1] + dy)};
        auto [from, to] = t_.glyphs_at(key);
        // The point's glyphs taken so far from its front are passed over
        // at once: text drawn thousands of times over itself would
        // otherwise be read again for every character.
        size_t& front = taken_front_[key];
        const size_t count = static_cast<size_t>(to - from);
        for (size_t i = std::min(front, count); i < count; ++i) {
          const size_t k = from[static_cast<long>(i)].second;
          const TracedGlyph& g = t_.glyphs[k];
          if (used_.count(k) || !fits(g.ucs)) continue;
          if (std::fabs(g.ox - c.origin[0]) > 0.05 || std::fabs(g.oy - c.origin[1]) > 0.05) continue;
          used_.insert(k);
          while (front < count && used_.count(from[static_cast<long>(front)].second)) ++front;
          return k;
        }
      }
    return std::nullopt;
  };
  if (auto k = search([&](char32_t u) { return u == c.c; })) return k;
  for (double dx : offs)
    for (double dy : offs)
      if (t_.continuations.count({{grid(c.origin[0] + dx), grid(c.origin[1] + dy)}, c.c})) return SKIP;
  if (auto k = search([&](char32_t u) { return u != c.c && same_case(u, c.c); })) return k;
  if (auto k = search([&](char32_t u) { return same_class(c.c, u); })) return k;
  if (auto k = search([&](char32_t u) {
        std::u32string letters = ligature_letters(u);
        return letters.size() > 1 && letters[0] == c.c;
      }))
    return k;
  // The text layer spreads a ligature's letters over its advance ("fi" drawn
  // by one glyph reads as "f" and an "i" half an advance on), while the
  // trace keeps its further letters at the glyph's origin: such a letter
  // lies on the same baseline less than an em after that origin.
  const double em = c.size() > 0 ? c.size() : 10;
  const long long y = grid(c.origin[1]);
  auto from = t_.continuations.lower_bound({{grid(c.origin[0] - em), y - 1}, 0});
  for (auto it = from; it != t_.continuations.end() && it->first.first <= grid(c.origin[0]); ++it)
    if (std::llabs(it->first.second - y) <= 1 && it->second == c.c) return SKIP;
  return std::nullopt;
}

}  // namespace tw::pdf
