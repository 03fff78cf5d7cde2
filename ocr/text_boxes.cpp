// Text boxes from the detector's probability map: each connected region of
// likely text becomes its smallest rotated rectangle, grown by the unclip
// ratio, in the picture's own pixels.
#include "ocr/text_boxes.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tw::ocr {

namespace {

struct P2 {
  double x, y;
};

double cross(P2 o, P2 a, P2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

std::vector<P2> convex_hull(std::vector<P2> pts) {
  std::sort(pts.begin(), pts.end(), [](P2 a, P2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (pts.size() < 3) return pts;
  std::vector<P2> hull(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  hull.resize(k - 1);
  return hull;
}

// The smallest rotated rectangle around a convex hull: centre, unit axis and
// the two side lengths.
struct RotRect {
  P2 c{0, 0};
  P2 u{1, 0};
  double w = 0, h = 0;
};

RotRect min_area_rect(const std::vector<P2>& hull) {
  RotRect best;
  double best_area = -1;
  const size_t n = hull.size();
  if (n == 1) return {hull[0], {1, 0}, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const P2 a = hull[i], b = hull[(i + 1) % n];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len == 0) continue;
    const P2 u{(b.x - a.x) / len, (b.y - a.y) / len};
    double lo_u = 1e18, hi_u = -1e18, lo_v = 1e18, hi_v = -1e18;
    for (const P2& p : hull) {
      const double pu = p.x * u.x + p.y * u.y, pv = -p.x * u.y + p.y * u.x;
      lo_u = std::min(lo_u, pu); hi_u = std::max(hi_u, pu);
      lo_v = std::min(lo_v, pv); hi_v = std::max(hi_v, pv);
    }
    const double area = (hi_u - lo_u) * (hi_v - lo_v);
    if (best_area < 0 || area < best_area) {
      best_area = area;
      const double mu = (lo_u + hi_u) / 2, mv = (lo_v + hi_v) / 2;
      best = {{mu * u.x - mv * u.y, mu * u.y + mv * u.x}, u, hi_u - lo_u, hi_v - lo_v};
    }
  }
  return best;
}

// The rectangle's corners clockwise from the top left (on screen, y down).
Quad corners(const RotRect& r) {
  const P2 v{-r.u.y, r.u.x};
  std::array<P2, 4> p;
  const int su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i)
    p[i] = {r.c.x + su[i] * r.u.x * r.w / 2 + sv[i] * v.x * r.h / 2, r.c.y + su[i] * r.u.y * r.w / 2 + sv[i] * v.y * r.h / 2};
  // Order: the two leftmost by height give top left and bottom left, the two
  // rightmost top right and bottom right.
  std::sort(p.begin(), p.end(), [](P2 a, P2 b) { return a.x < b.x; });
  const P2 tl = p[0].y <= p[1].y ? p[0] : p[1], bl = p[0].y <= p[1].y ? p[1] : p[0];
  const P2 tr = p[2].y <= p[3].y ? p[2] : p[3], br = p[2].y <= p[3].y ? p[3] : p[2];
  auto f = [](P2 q) { return Point{static_cast<float>(q.x), static_cast<float>(q.y)}; };
  return {f(tl), f(tr), f(br), f(bl)};
}

}  // namespace

std::vector<Quad> text_boxes(const std::vector<float>& prob, int mw, int mh, int W, int H,
                             const DetectionSettings& settings) {
  const double to_x = double(W) / mw, to_y = double(H) / mh;
  std::vector<uint8_t> on(prob.size());
  for (size_t i = 0; i < prob.size(); ++i) on[i] = prob[i] > settings.threshold;
  std::vector<int> label(prob.size(), 0);
  std::vector<Quad> boxes;
  std::vector<size_t> stack;
  int next = 0;
  constexpr int MAX_CANDIDATES = 1000;
  for (size_t seed = 0; seed < on.size() && next < MAX_CANDIDATES; ++seed) {
    if (!on[seed] || label[seed]) continue;
    ++next;
    // One 8-connected region: its pixels' row extents give its hull, the
    // probability under it its score.
    std::vector<std::pair<int, int>> row_lo_hi(mh, {INT32_MAX, -1});
    double sum = 0;
    size_t count = 0;
    stack.assign(1, seed);
    label[seed] = next;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      const int x = static_cast<int>(i % mw), y = static_cast<int>(i / mw);
      row_lo_hi[y].first = std::min(row_lo_hi[y].first, x);
      row_lo_hi[y].second = std::max(row_lo_hi[y].second, x);
      sum += prob[i];
      ++count;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= mw || ny >= mh) continue;
          const size_t j = static_cast<size_t>(ny) * mw + nx;
          if (on[j] && !label[j]) {
            label[j] = next;
            stack.push_back(j);
          }
        }
    }
    std::vector<P2> pts;
    for (int y = 0; y < mh; ++y)
      if (row_lo_hi[y].second >= 0) {
        pts.push_back({double(row_lo_hi[y].first), double(y)});
        pts.push_back({double(row_lo_hi[y].second), double(y)});
      }
    RotRect r = min_area_rect(convex_hull(pts));
    if (std::min(r.w, r.h) < 3) continue;
    if (sum / count < settings.box_threshold) continue;
    // Grow the rectangle by area × ratio / perimeter on every side: the
    // detector marks only the core of each text line.
    const double d = r.w * r.h * settings.unclip_ratio / (2 * (r.w + r.h));
    r.w += 2 * d;
    r.h += 2 * d;
    if (std::min(r.w, r.h) < 5) continue;
    Quad q = corners(r);
    for (Point& p : q) {
      p[0] = static_cast<float>(std::clamp(std::round(p[0] * to_x), 0.0, double(W)));
      p[1] = static_cast<float>(std::clamp(std::round(p[1] * to_y), 0.0, double(H)));
    }
    auto len = [](Point a, Point b) { return std::hypot(b[0] - a[0], b[1] - a[1]); };
    if (static_cast<int>(len(q[0], q[1])) <= 3 || static_cast<int>(len(q[0], q[3])) <= 3) continue;
    boxes.push_back(q);
  }
  return boxes;
}

}  // namespace tw::ocr
