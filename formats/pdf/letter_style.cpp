// Both judgements are medians over several glyphs, so one odd glyph (a
// kerned pair, a capital that really is one) does not decide.
#include "formats/pdf/letter_style.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"

namespace tw::pdf {

namespace {

bool is_blank(char32_t c) { return c == U' ' || c == 0xA0; }

// The middle element, the upper one of two.
double median(std::vector<double> v) {
  // The list must not be empty, which the callers check beforehand; it is taken by value because
  // it is sorted here.
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

std::optional<SmallCaps> small_caps(const Content& cs, const std::vector<TracedGlyph>& G,
                                    const std::vector<size_t>& gis, const std::map<size_t, const Char*>& chars_of) {
  std::vector<double> smalls, bigs;
  int lowers = 0;
  for (size_t k : gis) {
    auto c = chars_of.find(k);
    if (c == chars_of.end() || !is_letter(c->second->c)) continue;
    // A glyph outside the page stream has no show to take a size from, so the whole judgement is
    // given up.
    if (cs.glyphs[k].show < 0) return std::nullopt;
    double size = cs.shows[static_cast<size_t>(cs.glyphs[k].show)].size;
    char32_t read = c->second->c, drawn = G[k].ucs;
    if (is_lower(read)) {
      ++lowers;
      // An "a" read where an "A" is drawn at size 7 adds 7 here.
      if (is_upper(drawn) && to_lower(std::u32string(1, drawn)) == std::u32string(1, read)) smalls.push_back(size);
    } else if (is_upper(read)) {
      bigs.push_back(size);
    }
  }
  // Of 5 lower-case letters 3 have to be drawn as capitals. Passing also means `smalls` is not
  // empty.
  if (lowers < 2 || 2 * smalls.size() < static_cast<size_t>(lowers)) return std::nullopt;
  double small = median(smalls);
  // Without a real capital the big size is estimated: small capitals of 7 give 10.
  double big = bigs.empty() ? small / 0.7 : median(bigs);
  if (!(small < 0.95 * big)) return std::nullopt;
  return SmallCaps{big, small};
}

double tracking(const std::vector<TracedGlyph>& G, const std::vector<size_t>& gis, double tc) {
  if (gis.empty()) return 0;
  const TracedGlyph& g0 = G[gis.front()];
  double size = std::max(1.0f, g0.size);
  size_t lo = *std::min_element(gis.begin(), gis.end()), hi = *std::max_element(gis.begin(), gis.end());
  std::vector<size_t> seen;
  // The test on `lo` keeps the unsigned start from wrapping below zero.
  for (size_t k = lo >= 8 ? lo - 8 : 0; k <= hi + 8 && k < G.size(); ++k) {
    const TracedGlyph& g = G[k];
    bool inside = k >= lo && k <= hi;
    // Neighbours count only on the same baseline and at a similar size; the glyphs asked about are
    // kept regardless.
    if (!inside && (!g.horizontal || std::fabs(g.oy - g0.oy) > 0.1 * size || std::fabs(g.size - g0.size) > 0.3 * size))
      continue;
    seen.push_back(k);
  }
  std::vector<double> gaps;
  for (size_t i = 1; i < seen.size(); ++i) {
    size_t a = seen[i - 1], b = seen[i];
    // A pair with a skipped glyph between would measure a hole instead of the spacing.
    bool adjacent = b == a + 1 || (a >= lo && b <= hi);
    const TracedGlyph &ga = G[a], &gb = G[b];
    if (!adjacent || is_blank(ga.ucs) || is_blank(gb.ucs) || !ga.horizontal || !gb.horizontal) continue;
    if (std::fabs(ga.oy - gb.oy) > 0.1 * std::max(1.0f, ga.size)) continue;
    // What remains between the end of one glyph and the origin of the next once `tc` is taken off.
    gaps.push_back(gb.ox - ga.x1 - tc);
  }
  if (gaps.size() < 3) return 0;
  double m = median(gaps);
  // At size 10 a spacing from 0.4 to 6 is accepted.
  if (m < 0.04 * size || m > 0.6 * size) return 0;
  size_t close = static_cast<size_t>(
      std::count_if(gaps.begin(), gaps.end(), [&](double g) { return std::fabs(g - m) <= 0.03 * size; }));
  // At least 6 of 10 gaps have to lie within 0.03 of the size from the median.
  return 10 * close >= 6 * gaps.size() ? m : 0;
}

}  // namespace tw::pdf
