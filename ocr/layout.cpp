// Geometry questions over one reading's lines, answered from sorted
// vertical positions.
#include "ocr/layout.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"

namespace tw::ocr {

// Each query takes candidate indices from a list sorted by top, bottom or centre height, then
// tests every candidate exactly and keeps the best or the first that fits. With `indexed` false
// the candidates are simply all lines, so the exact tests must stay complete on their own for both
// modes to agree. Only a pointer to `lines` is kept: the vector must outlive this object and stay
// unchanged, since the boxes and sorted lists are computed once here.
Layout::Layout(const std::vector<Line>& lines, bool indexed) : lines_(&lines), indexed_(indexed) {
  const size_t n = lines.size();
  box_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    box_.push_back(lines[i].bbox());
    cy_.push_back(lines[i].cy());
    h_.push_back(lines[i].height());
    // The tallest line bounds search windows whose limit depends on the other line's height, which
    // is unknown before the lookup.
    max_h_ = std::max(max_h_, h_.back());
    tops_.emplace_back(top(i), i);
    bottoms_.emplace_back(bottom(i), i);
    centres_.emplace_back(cy_[i], i);
  }
  for (Sorted* s : {&tops_, &bottoms_, &centres_}) std::sort(s->begin(), s->end());
}

std::vector<size_t> Layout::between(const Sorted& s, double lo, double hi) const {
  std::vector<size_t> out;
  if (!indexed_) {
    for (size_t i = 0; i < size(); ++i) out.push_back(i);
    return out;
  }
  // A small margin keeps rounding between float boxes and double bounds from
  // losing a line that lies exactly on a bound.
  const double eps = 1e-3;
  // Index 0 makes the pair sort before every entry at the same position, so none of the equal ones
  // is skipped.
  auto a = std::lower_bound(s.begin(), s.end(), std::make_pair(lo - eps, size_t{0}));
  for (; a != s.end() && a->first <= hi + eps; ++a) out.push_back(a->second);
  // Back to line order, as in the unindexed branch, so that ties between candidates fall the same
  // way in both modes.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<size_t> Layout::by_top(double lo, double hi) const { return between(tops_, lo, hi); }
std::vector<size_t> Layout::by_bottom(double lo, double hi) const { return between(bottoms_, lo, hi); }
std::vector<size_t> Layout::by_cy(double lo, double hi) const { return between(centres_, lo, hi); }

std::optional<size_t> Layout::below(size_t i, double x_ref, double max_gap,
                                    std::optional<std::pair<double, double>> span) const {
  const double hi_ = h(i);
  std::optional<size_t> best;
  // The window is deliberately too wide. With heights of 20, a tallest line of 40 and `max_gap` 1
  // it reaches 40 below, while the test on `hh` still allows only 20.
  for (size_t j : by_top(bottom(i) - 0.4 * hi_, bottom(i) + max_gap * std::max(hi_, max_h_))) {
    if (j == i || is_blank(lines()[j].text)) continue;
    const double hh = std::max(hi_, h(j));
    if (top(j) < bottom(i) - 0.4 * hi_) continue;
    if (cy(j) <= cy(i) + hi_ / 2) continue;
    if (top(j) > bottom(i) + max_gap * hh) continue;
    // A given span replaces the left-edge test: touching it sideways is enough, however far the
    // line starts from `x_ref`.
    if (span) {
      if (right(j) < span->first || left(j) > span->second) continue;
    } else if (std::abs(left(j) - x_ref) > 2 * hh) {
      continue;
    }
    if (!best) {
      best = j;
      continue;
    }
    const size_t b = *best;
    // A higher top wins outright. A lower one wins only within half a line height and when nearer
    // `x_ref`: at height 20, a top of 108 can displace one of 100.
    if ((std::abs(top(j) - top(b)) <= hi_ / 2 && std::abs(left(j) - x_ref) < std::abs(left(b) - x_ref)) ||
        top(j) < top(b))
      best = j;
  }
  return best;
}

std::optional<size_t> Layout::left_of(size_t i, double max_gap) const {
  std::optional<size_t> best;
  for (size_t j : by_cy(cy(i) - h(i) / 2, cy(i) + h(i) / 2)) {
    if (j == i) continue;
    if (right(j) > left(i) + 2) continue;
    if (std::abs(cy(j) - cy(i)) > std::min(h(i), h(j)) / 2) continue;
    if (left(i) - right(j) > max_gap * h(i)) continue;
    if (!best || right(j) > right(*best)) best = j;
  }
  return best;
}

std::vector<size_t> Layout::row_run(size_t j) const {
  std::vector<size_t> run{j};
  const double hj = h(j);
  while (run.size() < 6) {
    const size_t last = run.back();
    std::optional<size_t> next;
    // Height is compared with the last line added, not with `j`, so a slanted row can be followed;
    // the tolerance stays that of `j`.
    for (size_t k : by_cy(cy(last) - 0.45 * hj, cy(last) + 0.45 * hj)) {
      if (std::find(run.begin(), run.end(), k) != run.end()) continue;
      if (std::abs(cy(k) - cy(last)) > 0.45 * hj) continue;
      const double gap = left(k) - right(last);
      if (gap < 0 || gap >= 1.8 * hj) continue;
      if (!next || left(k) < left(*next)) next = k;
    }
    if (!next) break;
    run.push_back(*next);
  }
  return run;
}

std::u32string Layout::row_text(size_t j) const {
  std::u32string out;
  for (size_t k : row_run(j)) {
    if (!out.empty()) out += U' ';
    out += lines()[k].text;
  }
  return out;
}

std::u32string Layout::header_above(size_t li, size_t a, size_t b) const {
  const auto poly = lines()[li].region(a, b, false);
  if (poly.empty()) return {};
  double x0 = poly[0][0], x1 = poly[0][0];
  for (const Point& p : poly) {
    x0 = std::min<double>(x0, p[0]);
    x1 = std::max<double>(x1, p[0]);
  }
  const double hl = h(li);
  std::optional<size_t> best;
  // Bottoms may reach 0.3 of a height below this line's top, since boxes of neighbouring rows can
  // overlap slightly.
  for (size_t j : by_bottom(top(li) - 1.6 * hl, top(li) + 0.3 * hl)) {
    if (j == li || cy(j) >= cy(li)) continue;
    if (right(j) < x0 || left(j) > x1) continue;
    const double d = top(li) - bottom(j);  // positive when the header's bottom lies above
    if (d < -0.3 * hl || d >= 1.6 * hl) continue;
    if (!best || bottom(j) > bottom(*best)) best = j;
  }
  if (!best) return {};
  const Line& hd = lines()[*best];
  std::u32string out = hd.text;
  const size_t n = out.size();
  for (size_t k = 0; k < n; ++k) {
    // Without stored extents the characters are spaced evenly: the third of ten sits at 2.5 / 10,
    // a quarter along the line.
    const double f = k < hd.frac.size() ? (hd.frac[k].first + hd.frac[k].second) / 2 : (k + 0.5) / n;
    const double x = hd.quad[0][0] + (hd.quad[1][0] - hd.quad[0][0]) * f;
    // Blanking rather than erasing keeps the words on either side apart; only the outer blanks are
    // trimmed afterwards.
    if (x < x0 - 1.5 * hl || x > x1 + 1.5 * hl) out[k] = U' ';
  }
  return std::u32string(trim(out));
}

bool Layout::ink_line_above(size_t i) const {
  const double hi_ = h(i);
  for (size_t j : by_bottom(top(i) - 2.2 * std::max(hi_, max_h_), top(i) + 0.3 * hi_)) {
    if (j == i || is_blank(lines()[j].text) || cy(j) >= cy(i)) continue;
    const double d = top(i) - bottom(j);
    if (d < -0.3 * hi_ || d >= 2.2 * std::max(hi_, h(j))) continue;
    if (left(j) < right(i) + 2 * hi_ && right(j) > left(i) - 2 * hi_) return true;
  }
  return false;
}

std::optional<size_t> Layout::cell_above(size_t i) const {
  const double hi_ = h(i);
  std::optional<size_t> best;
  double best_d = 0;
  for (size_t j : by_bottom(top(i) - 3.0 * hi_, top(i) + 0.4 * hi_)) {
    if (j == i || cy(j) >= cy(i)) continue;
    const double overlap = std::min(right(i), right(j)) - std::max(left(i), left(j));
    // Measured against the narrower box: widths of 100 and 40 need an overlap of 12, so a short
    // cell under a wide heading still matches.
    if (overlap < 0.3 * std::min(right(i) - left(i), right(j) - left(j))) continue;
    const double d = top(i) - bottom(j);
    if (d < -0.4 * hi_ || d >= 3.0 * hi_) continue;
    if (!best || d < best_d) best = j, best_d = d;
  }
  return best;
}

}  // namespace tw::ocr
