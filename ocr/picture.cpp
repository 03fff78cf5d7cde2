// Modes, planes, turns and Lanczos resampling of our own picture type.
#include "ocr/picture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/errors.h"

namespace tw::ocr {

// Gives the picture type its mode conversion, channel extraction, quarter turns and resizing. Each
// operation leaves its source untouched and returns a new picture. Conversion takes every pixel
// through a common RGBA quadruple, and the operations that need real colours expand palette
// pictures that way first. Resizing is separable: a table of weighted source samples is built for
// one axis, applied along it, and the result goes through the same steps for the other axis.
int channels(Mode mode) {
  switch (mode) {
    case Mode::grey: return 1;
    case Mode::grey_alpha: return 2;
    case Mode::rgb: return 3;
    case Mode::rgba: return 4;
    case Mode::palette: return 1;
  }
  return 1;
}

// The sign test has to come first: two negative sides would otherwise multiply to a positive count
// and could pass the limit.
void check_picture_size(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) throw Error("picture has no pixels");
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > MAX_PICTURE_PIXELS)
    throw Error("picture too large");
}

Picture::Picture(Mode m, int w, int h) : mode(m), width(w), height(h) {
  // Runs before the samples are allocated, so a refused size costs no memory.
  check_picture_size(w, h);
  pixels.assign(static_cast<size_t>(w) * h * ocr::channels(m), 0);
}

namespace {

// An RGBA quadruple of any pixel, expanding grey and palette entries.
std::array<uint8_t, 4> rgba_at(const Picture& p, const uint8_t* px) {
  switch (p.mode) {
    case Mode::grey: return {px[0], px[0], px[0], 255};
    case Mode::grey_alpha: return {px[0], px[0], px[0], px[1]};
    case Mode::rgb: return {px[0], px[1], px[2], 255};
    case Mode::rgba: return {px[0], px[1], px[2], px[3]};
    case Mode::palette:
      // An index past the end of the palette reads as opaque black, so a short or empty palette
      // never causes a read out of bounds.
      if (px[0] < p.palette.size()) return p.palette[px[0]];
      return {0, 0, 0, 255};
  }
  return {0, 0, 0, 255};
}

// A sample laid over white by its alpha.
uint8_t over_white(uint8_t v, uint8_t a) { return static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255); }

// Grey value of an RGB triple (ITU-R 601 luma, rounded).
uint8_t luma(uint8_t r, uint8_t g, uint8_t b) {
  // The weights add up to 1000, so white stays exactly 255; the 500 rounds to nearest.
  return static_cast<uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

}  // namespace

Picture Picture::converted(Mode to) const {
  if (to == mode) return *this;
  // Palette to palette has already returned as a plain copy; no other mode has a way to build a
  // palette.
  if (to == Mode::palette) throw Error("cannot convert a picture to palette mode");
  Picture out(to, width, height);
  const int cin = channels();
  const int cout = out.channels();
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    auto c = rgba_at(*this, pixels.data() + i * cin);
    uint8_t* o = out.pixels.data() + i * cout;
    const bool drop_alpha = to == Mode::grey || to == Mode::rgb;
    // Blending must come before the switch, because luma and the RGB copy ignore alpha. Black at
    // alpha 128 becomes 127 in each channel.
    if (drop_alpha && c[3] != 255)
      for (int k = 0; k < 3; ++k) c[k] = over_white(c[k], c[3]);
    switch (to) {
      case Mode::grey: o[0] = luma(c[0], c[1], c[2]); break;
      case Mode::grey_alpha: o[0] = luma(c[0], c[1], c[2]); o[1] = c[3]; break;
      case Mode::rgb: o[0] = c[0]; o[1] = c[1]; o[2] = c[2]; break;
      case Mode::rgba: std::copy(c.begin(), c.end(), o); break;
      case Mode::palette: break;
    }
  }
  return out;
}

Picture Picture::plane(int channel) const {
  // Expanding first makes channels 0 to 3 valid for a palette picture, although it stores a single
  // sample per pixel.
  if (mode == Mode::palette) return converted(Mode::rgba).plane(channel);
  if (channel < 0 || channel >= channels()) throw Error("picture has no such channel");
  Picture out(Mode::grey, width, height);
  const int c = channels();
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) out.pixels[i] = pixels[i * c + channel];
  return out;
}

Picture Picture::turned(int degrees) const {
  // The remainder of a negative number is negative in C++, so 360 is added before the second
  // remainder: -90 becomes 270.
  degrees = ((degrees % 360) + 360) % 360;
  if (degrees == 0) return *this;
  if (degrees % 90 != 0) throw Error("pictures turn by quarter turns only");
  const bool swap = degrees != 180;
  Picture out;
  out.mode = mode;
  out.palette = palette;
  // Mode and sides must be set before row() is used below, since the stride is worked out from
  // them.
  out.width = swap ? height : width;
  out.height = swap ? width : height;
  out.pixels.resize(pixels.size());
  const int c = channels();
  for (int y = 0; y < out.height; ++y) {
    uint8_t* o = out.row(y);
    for (int x = 0; x < out.width; ++x) {
      // Where this pixel of the turned picture came from.
      int sx, sy;
      // For a picture 3 wide and 2 high, the turned pixel (0, 0) comes from (2, 0): the top right
      // corner moves to the top left.
      if (degrees == 90) { sx = width - 1 - y; sy = x; }
      else if (degrees == 180) { sx = width - 1 - x; sy = height - 1 - y; }
      else { sx = y; sy = height - 1 - x; }
      std::copy_n(row(sy) + static_cast<size_t>(sx) * c, c, o + static_cast<size_t>(x) * c);
    }
  }
  return out;
}

namespace {

constexpr int LOBES = 3;
constexpr int PRECISION = 14;  // fixed-point bits of the filter weights

double lanczos(double x) {
  // The formula below would divide zero by zero here; 1 is its limit.
  if (x == 0) return 1.0;
  if (x <= -LOBES || x >= LOBES) return 0.0;
  const double px = std::numbers::pi * x;
  return LOBES * std::sin(px) * std::sin(px / LOBES) / (px * px);
}

// The source taps of every output position along one axis, with their
// fixed-point weights summing to 1 << PRECISION.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<int32_t> weights;  // `max_count` per output position
  int max_count = 0;
};

// When shrinking, the filter is stretched by the scale so that every source sample counts. From
// 100 to 50 the scale is 2, the support 6 and max_count 13; when enlarging, the support stays 3
// and max_count 7.
Taps make_taps(int in_size, int out_size) {
  const double scale = static_cast<double>(in_size) / out_size;
  const double filter_scale = std::max(scale, 1.0);
  const double support = LOBES * filter_scale;
  Taps t;
  t.max_count = static_cast<int>(std::ceil(support)) * 2 + 1;
  t.first.resize(out_size);
  t.count.resize(out_size);
  t.weights.assign(static_cast<size_t>(out_size) * t.max_count, 0);
  std::vector<double> w(t.max_count);
  for (int o = 0; o < out_size; ++o) {
    const double centre = (o + 0.5) * scale;
    // Sample i has its centre at i + 0.5. At the borders the range is cut: from 100 to 50, output
    // 0 has its centre at 1 and uses samples 0 to 6.
    int lo = std::max(0, static_cast<int>(centre - support + 0.5));
    int hi = std::min(in_size, static_cast<int>(centre + support + 0.5));
    if (hi - lo > t.max_count) hi = lo + t.max_count;
    double sum = 0;
    for (int i = lo; i < hi; ++i) sum += w[i - lo] = lanczos((i - centre + 0.5) / filter_scale);
    if (sum == 0) {  // cannot happen for a sane size; keep the nearest sample
      lo = std::clamp(static_cast<int>(centre), 0, in_size - 1);
      hi = lo + 1;
      w[0] = sum = 1;
    }
    t.first[o] = lo;
    t.count[o] = hi - lo;
    int32_t* tw = &t.weights[static_cast<size_t>(o) * t.max_count];
    // Dividing by the sum makes up for taps cut off at the borders, which would otherwise darken
    // the edges.
    for (int i = 0; i < hi - lo; ++i) tw[i] = static_cast<int32_t>(std::lround(w[i] / sum * (1 << PRECISION)));
  }
  return t;
}

uint8_t clamp_sample(int64_t acc) {
  // Adding half a unit before the shift rounds to nearest. The filter's negative lobes can push a
  // result below 0 or above 255 beside sharp edges, hence the clamp.
  acc = (acc + (1 << (PRECISION - 1))) >> PRECISION;
  return static_cast<uint8_t>(std::clamp<int64_t>(acc, 0, 255));
}

// Filters each channel by itself, stepping c samples between taps. The output gets no palette, so
// the caller must expand indexed pictures first.
Picture resample_width(const Picture& in, int new_width) {
  if (new_width == in.width) return in;
  const Taps t = make_taps(in.width, new_width);
  Picture out(in.mode, new_width, in.height);
  const int c = in.channels();
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* src = in.row(y);
    uint8_t* dst = out.row(y);
    for (int x = 0; x < new_width; ++x) {
      const int32_t* w = &t.weights[static_cast<size_t>(x) * t.max_count];
      for (int k = 0; k < c; ++k) {
        int64_t acc = 0;
        const uint8_t* s = src + static_cast<size_t>(t.first[x]) * c + k;
        for (int i = 0; i < t.count[x]; ++i) acc += static_cast<int64_t>(w[i]) * s[static_cast<size_t>(i) * c];
        dst[static_cast<size_t>(x) * c + k] = clamp_sample(acc);
      }
    }
  }
  return out;
}

Picture resample_height(const Picture& in, int new_height) {
  if (new_height == in.height) return in;
  const Taps t = make_taps(in.height, new_height);
  Picture out(in.mode, in.width, new_height);
  const size_t stride = in.stride();
  // One sum per sample of a row: whole source rows are added in turn, which reads memory in order
  // instead of jumping down each column.
  std::vector<int64_t> acc(stride);
  for (int y = 0; y < new_height; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const int32_t* w = &t.weights[static_cast<size_t>(y) * t.max_count];
    for (int i = 0; i < t.count[y]; ++i) {
      const uint8_t* src = in.row(t.first[y] + i);
      for (size_t k = 0; k < stride; ++k) acc[k] += static_cast<int64_t>(w[i]) * src[k];
    }
    uint8_t* dst = out.row(y);
    for (size_t k = 0; k < stride; ++k) dst[k] = clamp_sample(acc[k]);
  }
  return out;
}

}  // namespace

Picture Picture::resized(int new_width, int new_height) const {
  check_picture_size(new_width, new_height);
  // Indices cannot be blended: the mean of entries 2 and 4 would be entry 3, an unrelated colour.
  if (mode == Mode::palette) return converted(Mode::rgba).resized(new_width, new_height);
  if (new_width == width && new_height == height) return *this;
  // Shrink the larger relative change first so the middle picture stays small.
  if (static_cast<int64_t>(new_width) * height <= static_cast<int64_t>(width) * new_height)
    return resample_height(resample_width(*this, new_width), new_height);
  // Going from 1000 x 1000 to 500 x 100, height goes first and the middle picture is 1000 x 100
  // rather than 500 x 1000. In either order the middle picture has no more pixels than the larger
  // of source and result.
  return resample_width(resample_height(*this, new_height), new_width);
}

}  // namespace tw::ocr
