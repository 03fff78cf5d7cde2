// Signature ink: dark pixels outside the recognised text, searched in the
// regions a caption or a closing leaves for a signature.
#include "ocr/signatures.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "ocr/rows.h"

namespace tw::ocr {

namespace {

constexpr int INK_BELOW_BACKGROUND = 70;
constexpr int MARGIN = 6;

struct Box {
  int x0, y0, x1, y1;  // x1 and y1 exclusive
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
};

// The 90th percentile of the grey values.
int background(const Picture& grey) {
  std::vector<size_t> counts(256, 0);
  for (uint8_t v : grey.pixels) ++counts[v];
  const size_t want = static_cast<size_t>(std::ceil(0.9 * static_cast<double>(grey.pixels.size())));
  size_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += counts[v];
    if (seen >= want) return v;
  }
  return 255;
}

// Ink inside a region with a morphological opening by a 2 × 2 square.
std::vector<uint8_t> opened(const std::vector<uint8_t>& ink, int w, int h) {
  std::vector<uint8_t> eroded(ink.size(), 0), out(ink.size(), 0);
  for (int y = 0; y + 1 < h; ++y)
    for (int x = 0; x + 1 < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      eroded[i] = ink[i] && ink[i + 1] && ink[i + w] && ink[i + w + 1];
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      out[i] = eroded[i] || (x > 0 && eroded[i - 1]) || (y > 0 && eroded[i - w]) || (x > 0 && y > 0 && eroded[i - w - 1]);
    }
  return out;
}

std::vector<Point> ink_box(const Picture& grey, const std::vector<uint8_t>& text, int level, Box r) {
  const int w = r.width(), h = r.height();
  std::vector<uint8_t> ink(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = grey.row(r.y0 + y);
    size_t in_row = 0;
    for (int x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(r.y0 + y) * grey.width + r.x0 + x;
      const bool dark = row[r.x0 + x] < level && !text[at];
      ink[static_cast<size_t>(y) * w + x] = dark;
      in_row += dark;
    }
    // A ruled line is no handwriting.
    if (in_row > 0.6 * w) std::fill(ink.begin() + static_cast<long>(y) * w, ink.begin() + static_cast<long>(y + 1) * w, 0);
  }
  const auto count = [](const std::vector<uint8_t>& m) { return static_cast<size_t>(std::count(m.begin(), m.end(), 1)); };
  if (static_cast<double>(count(ink)) < std::max(30.0, 0.002 * w * h)) return {};
  auto thin = opened(ink, w, h);
  if (count(thin) >= 20) ink = std::move(thin);
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (ink[static_cast<size_t>(y) * w + x]) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return {};
  const auto fx = [&](int v) { return static_cast<float>(r.x0 + v); };
  const auto fy = [&](int v) { return static_cast<float>(r.y0 + v); };
  return {{fx(x0 - MARGIN), fy(y0 - MARGIN)}, {fx(x1 + 1 + MARGIN), fy(y0 - MARGIN)},
          {fx(x1 + 1 + MARGIN), fy(y1 + 1 + MARGIN)}, {fx(x0 - MARGIN), fy(y1 + 1 + MARGIN)}};
}

}  // namespace

std::vector<std::vector<Point>> signature_ink(const Picture& grey, const std::vector<Line>& lines) {
  std::vector<std::vector<Point>> boxes;
  if (grey.mode != Mode::grey || grey.empty()) return boxes;
  const int level = background(grey) - INK_BELOW_BACKGROUND;
  // Every line's box is text, never ink.
  std::vector<uint8_t> text(static_cast<size_t>(grey.width) * grey.height, 0);
  for (const Line& l : lines) {
    const auto b = l.bbox();
    const int x0 = std::max(0, static_cast<int>(std::floor(b[0]))), y0 = std::max(0, static_cast<int>(std::floor(b[1])));
    const int x1 = std::min(grey.width, static_cast<int>(std::ceil(b[2]))),
              y1 = std::min(grey.height, static_cast<int>(std::ceil(b[3])));
    for (int y = y0; y < y1; ++y) std::fill_n(text.begin() + static_cast<long>(y) * grey.width + x0, std::max(0, x1 - x0), 1);
  }
  for (const Line& l : lines) {
    const std::u32string_view t = trim(l.text);
    const auto b = l.bbox();
    const double h = l.height();
    std::vector<std::array<double, 4>> regions;
    if (t.size() < 60 && SIGNATURE().contains(t)) {
      regions.push_back({b[2] + 0.2 * h, b[1] - 1.2 * h, b[2] + 14 * h, b[3] + 1.2 * h});
      regions.push_back({b[0] - h, b[1] - 3.5 * h, b[2] + 8 * h, b[1] - 0.1 * h});
    } else if (CLOSING().full_match(t)) {
      regions.push_back({b[0] - h, b[3] + 0.1 * h, b[0] + 16 * h, b[3] + 4 * h});
    }
    for (const auto& r : regions) {
      const Box clip{std::max(0, static_cast<int>(r[0])), std::max(0, static_cast<int>(r[1])),
                     std::min(grey.width, static_cast<int>(r[2])), std::min(grey.height, static_cast<int>(r[3]))};
      if (clip.width() < 4 || clip.height() < 4) continue;
      auto poly = ink_box(grey, text, level, clip);
      if (!poly.empty()) boxes.push_back(std::move(poly));
    }
  }
  return boxes;
}

}  // namespace tw::ocr
