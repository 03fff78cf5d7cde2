// Reading order and straightened crops, shared by every OCR engine.
#include "ocr/engine.h"

#include <algorithm>
#include <cmath>

namespace tw::ocr {

std::vector<Quad> sort_boxes(std::vector<Quad> boxes) {
  std::stable_sort(boxes.begin(), boxes.end(), [](const Quad& a, const Quad& b) {
    if (a[0][1] != b[0][1]) return a[0][1] < b[0][1];
    return a[0][0] < b[0][0];
  });
  // Boxes of one visual row may start a few pixels apart in height; within
  // such a band the leftmost reads first.
  for (size_t i = 0; i + 1 < boxes.size(); ++i)
    for (size_t j = i + 1; j-- > 0;) {
      if (std::abs(boxes[j + 1][0][1] - boxes[j][0][1]) < 10 && boxes[j + 1][0][0] < boxes[j][0][0])
        std::swap(boxes[j], boxes[j + 1]);
      else
        break;
    }
  return boxes;
}

namespace {

double dist(Point a, Point b) { return std::hypot(double(b[0]) - a[0], double(b[1]) - a[1]); }

// The homography taking the rectangle (0,0)-(w,h) onto the box, solved as the
// 8x8 linear system of the four corner pairs.
std::array<double, 9> rect_to_quad(double w, double h, const Quad& q) {
  const double src[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  double m[8][9] = {};
  for (int i = 0; i < 4; ++i) {
    const double x = src[i][0], y = src[i][1], u = q[i][0], v = q[i][1];
    double* r1 = m[2 * i];
    double* r2 = m[2 * i + 1];
    r1[0] = x; r1[1] = y; r1[2] = 1; r1[6] = -x * u; r1[7] = -y * u; r1[8] = u;
    r2[3] = x; r2[4] = y; r2[5] = 1; r2[6] = -x * v; r2[7] = -y * v; r2[8] = v;
  }
  for (int c = 0; c < 8; ++c) {
    int piv = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::abs(m[r][c]) > std::abs(m[piv][c])) piv = r;
    std::swap(m[c], m[piv]);
    if (std::abs(m[c][c]) < 1e-12) return {1, 0, q[0][0], 0, 1, q[0][1], 0, 0, 1};  // degenerate box
    for (int r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = c; k < 9; ++k) m[r][k] -= f * m[c][k];
    }
  }
  std::array<double, 9> hm{};
  for (int i = 0; i < 8; ++i) hm[i] = m[i][8] / m[i][i];
  hm[8] = 1;
  return hm;
}

}  // namespace

Picture crop_box(const Picture& rgb, const Quad& box) {
  const int w = std::max(1, static_cast<int>(std::max(dist(box[0], box[1]), dist(box[3], box[2]))));
  const int h = std::max(1, static_cast<int>(std::max(dist(box[0], box[3]), dist(box[1], box[2]))));
  const auto hm = rect_to_quad(w, h, box);
  Picture out(Mode::rgb, w, h);
  const int maxx = rgb.width - 1, maxy = rgb.height - 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* o = out.row(y);
    for (int x = 0; x < w; ++x) {
      const double X = x + 0.5, Y = y + 0.5;
      const double d = hm[6] * X + hm[7] * Y + hm[8];
      // Sample at the pixel centre, bilinear, with the border repeated.
      const double sx = (hm[0] * X + hm[1] * Y + hm[2]) / d - 0.5;
      const double sy = (hm[3] * X + hm[4] * Y + hm[5]) / d - 0.5;
      const double fx = std::clamp(sx, 0.0, double(maxx)), fy = std::clamp(sy, 0.0, double(maxy));
      const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
      const int x1 = std::min(x0 + 1, maxx), y1 = std::min(y0 + 1, maxy);
      const double ax = fx - x0, ay = fy - y0;
      const uint8_t* r0 = rgb.row(y0);
      const uint8_t* r1 = rgb.row(y1);
      for (int c = 0; c < 3; ++c) {
        const double top = r0[x0 * 3 + c] * (1 - ax) + r0[x1 * 3 + c] * ax;
        const double bottom = r1[x0 * 3 + c] * (1 - ax) + r1[x1 * 3 + c] * ax;
        // Rounded half up: the value is never negative (a library call per
        // sample was a tenth of cropping).
        o[x * 3 + c] = static_cast<uint8_t>(top * (1 - ay) + bottom * ay + 0.5);
      }
    }
  }
  if (double(h) / w >= 1.5) return out.turned(90);
  return out;
}

}  // namespace tw::ocr
