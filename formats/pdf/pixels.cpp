// Pixel routines and encoders for the pictures of a PDF.
#include "formats/pdf/pixels.h"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/errors.h"

namespace tw::pdf {
namespace {

unsigned char u8(char c) { return static_cast<unsigned char>(c); }
// The weights add up to 1000 and the 500 rounds to nearest, so equal channels give back their own
// value: 200, 200, 200 becomes 200500 / 1000 = 200.
int grey_of(int r, int g, int b) { return (299 * r + 587 * g + 114 * b + 500) / 1000; }

}  // namespace

Raster::Raster(int width, int height, int channels, unsigned char fill)
    : w(width), h(height), n(channels),
      px(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels),
         static_cast<char>(fill)) {}

// Pages of scans are tens of megabytes: the channel loops below run over raw
// byte pointers so the compiler can keep them tight.

Raster to_rgb(const Raster& r) {
  // Anything without three channels is read as grey, one byte per pixel.
  if (r.n == 3) return r;
  Raster out(r.w, r.h, 3);
  const auto* in = reinterpret_cast<const unsigned char*>(r.px.data());
  auto* o = reinterpret_cast<unsigned char*>(out.px.data());
  for (size_t i = 0, n = r.px.size(); i < n; ++i, o += 3) o[0] = o[1] = o[2] = in[i];
  return out;
}

Raster to_grey(const Raster& r) {
  if (r.n == 1) return r;
  Raster out(r.w, r.h, 1);
  const auto* in = reinterpret_cast<const unsigned char*>(r.px.data());
  auto* o = reinterpret_cast<unsigned char*>(out.px.data());
  // Reads three bytes per pixel, so the input must be RGB here.
  for (size_t i = 0, n = out.px.size(); i < n; ++i, in += 3) o[i] = static_cast<unsigned char>(grey_of(in[0], in[1], in[2]));
  return out;
}

// Gives a one-channel copy when red, green and blue are equal in every pixel, and otherwise the
// picture as it came.
Raster grey_if_plain(Raster r) {
  if (r.n != 3) return r;
  Raster out(r.w, r.h, 1);
  const auto* in = reinterpret_cast<const unsigned char*>(r.px.data());
  auto* o = reinterpret_cast<unsigned char*>(out.px.data());
  const size_t n = out.px.size();
  // Rows at a time: the test and the copy in one pass, stopping at the
  // first coloured pixel.
  const size_t row = std::max<size_t>(1, static_cast<size_t>(r.w));
  for (size_t start = 0; start < n; start += row) {
    const size_t end = std::min(n, start + row);
    unsigned diff = 0;
    for (size_t i = start; i < end; ++i) {
      const unsigned char v = in[i * 3];
      // The XOR is zero only for equal bytes, and OR-ing the results keeps any difference seen in
      // the row. This leaves the inner loop without a branch.
      diff |= static_cast<unsigned>(v ^ in[i * 3 + 1]) | static_cast<unsigned>(v ^ in[i * 3 + 2]);
      o[i] = v;
    }
    if (diff) return r;
  }
  return out;
}

// Takes the nearest source pixel without blending, so a mask of two values keeps just those two.
Raster resize(Raster r, int w, int h) {
  if (r.w == w && r.h == h) return r;
  Raster out(w, h, r.n);
  if (r.w <= 0 || r.h <= 0) return out;
  const size_t n = static_cast<size_t>(r.n);
  for (int y = 0; y < h; ++y) {
    // Widened before multiplying so large pictures do not overflow an int. The division rounds
    // down: from 4 rows to 2, row 1 reads row 2, and the result stays below the source height.
    const size_t sy = static_cast<size_t>(static_cast<long long>(y) * r.h / h);
    for (int x = 0; x < w; ++x) {
      const size_t sx = static_cast<size_t>(static_cast<long long>(x) * r.w / w);
      const size_t from = (sy * static_cast<size_t>(r.w) + sx) * n;
      const size_t to = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * n;
      for (size_t c = 0; c < n; ++c) out.px[to + c] = r.px[from + c];
    }
  }
  return out;
}

// The mask acts as opacity, 255 keeping the pixel and 0 turning it white. It needs one channel and
// no more pixels than the picture.
Raster over_white(const Raster& r, const Raster& mask) {
  Raster out = r;
  const size_t n = static_cast<size_t>(r.n);
  for (size_t i = 0; i < mask.px.size(); ++i) {
    const int a = u8(mask.px[i]);
    for (size_t c = 0; c < n; ++c) {
      const int v = u8(r.px[i * n + c]);
      // The 127 rounds the division. A value of 100 at opacity 128 gives (12800 + 32385 + 127) /
      // 255 = 177.
      out.px[i * n + c] = static_cast<char>((v * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return out;
}

// The matrix leads from output pixels to source pixels, so every output pixel is visited once and
// no holes appear. Those that land outside the source keep the fill value.
Raster sample_nearest(const Raster& src, const Affine& m, int w, int h, unsigned char outside) {
  Raster out(w, h, src.n, outside);
  const size_t n = static_cast<size_t>(src.n);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      // Pixel centres are mapped, not corners. Under the identity, u = 3 maps to 3.5 and the floor
      // gives pixel 3 again.
      const double cu = u + 0.5, cv = v + 0.5;
      const double x = std::floor(m.a * cu + m.c * cv + m.e), y = std::floor(m.b * cu + m.d * cv + m.f);
      // Tested while still floating point, since a far-off position might not fit an integer.
      if (x < 0 || y < 0 || x >= src.w || y >= src.h) continue;
      const size_t from = (static_cast<size_t>(y) * static_cast<size_t>(src.w) + static_cast<size_t>(x)) * n;
      const size_t to = (static_cast<size_t>(v) * static_cast<size_t>(w) + static_cast<size_t>(u)) * n;
      for (size_t c = 0; c < n; ++c) out.px[to + c] = src.px[from + c];
    }
  return out;
}

// Same mapping as sample_nearest, but blended. It reads one byte per pixel, so the source must
// have a single channel.
Raster sample_bilinear(const Raster& src, const Affine& m, int w, int h, unsigned char outside) {
  Raster out(w, h, 1, outside);
  auto at = [&](int x, int y) {
    // Near an edge one of the four neighbours lies outside. Clamping repeats the edge pixel
    // instead of reading out of bounds.
    x = std::clamp(x, 0, src.w - 1);
    y = std::clamp(y, 0, src.h - 1);
    return static_cast<double>(u8(src.px[static_cast<size_t>(y) * static_cast<size_t>(src.w) + static_cast<size_t>(x)]));
  };
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      const double cu = u + 0.5, cv = v + 0.5;
      const double x = m.a * cu + m.c * cv + m.e, y = m.b * cu + m.d * cv + m.f;
      if (x < 0 || y < 0 || x >= src.w || y >= src.h) continue;
      // Between the centres of the four nearest pixels.
      const double gx = x - 0.5, gy = y - 0.5;
      const int x0 = static_cast<int>(std::floor(gx)), y0 = static_cast<int>(std::floor(gy));
      // Shares of the right and lower neighbours, from 0 up to but not including 1. At x = 3.5, gx
      // is 3 and fx is 0, so pixel 3 comes through unblended.
      const double fx = gx - x0, fy = gy - y0;
      const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
      const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
      out.px[static_cast<size_t>(v) * static_cast<size_t>(w) + static_cast<size_t>(u)] =
          static_cast<char>(std::lround(top * (1 - fy) + bottom * fy));
    }
  return out;
}

// Averages blocks of k by k pixels, each channel by itself. A factor of 1 or less returns the
// picture unchanged.
Raster reduce(const Raster& r, int k) {
  if (k <= 1) return r;
  // Rounded up so leftover pixels get a cell: a width of 10 with k = 4 gives 3 cells, the last
  // only 2 pixels wide.
  const int w = (r.w + k - 1) / k, h = (r.h + k - 1) / k;
  const size_t n = static_cast<size_t>(r.n);
  std::vector<unsigned long long> sums(static_cast<size_t>(w) * static_cast<size_t>(h) * n, 0);
  std::vector<unsigned> counts(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const size_t cell = static_cast<size_t>(y / k) * static_cast<size_t>(w) + static_cast<size_t>(x / k);
      const size_t from = (static_cast<size_t>(y) * static_cast<size_t>(r.w) + static_cast<size_t>(x)) * n;
      // Cells at the right and bottom edges may hold fewer than k * k pixels, so each is divided
      // by its own count. Because the sizes round up, no cell stays at zero.
      ++counts[cell];
      for (size_t c = 0; c < n; ++c) sums[cell * n + c] += u8(r.px[from + c]);
    }
  Raster out(w, h, r.n);
  for (size_t cell = 0; cell < counts.size(); ++cell)
    for (size_t c = 0; c < n; ++c)
      out.px[cell * n + c] = static_cast<char>((sums[cell * n + c] + counts[cell] / 2) / counts[cell]);
  return out;
}

namespace {

// A square filter done as a row pass then a column pass.
template <class Pick>
Raster square_filter(const Raster& g, int size, Pick pick) {
  // The reach is the same on both sides, so size 3 looks 1 pixel each way, and size 4 looks 2 and
  // covers 5. Two passes give the same result as the full square only because pick is a minimum or
  // maximum, where order and repeats do not matter. The input must have one channel.
  const int r = size / 2;
  auto idx = [&](int x, int y) { return static_cast<size_t>(y) * static_cast<size_t>(g.w) + static_cast<size_t>(x); };
  Raster rows(g.w, g.h, 1);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      unsigned char best = u8(g.px[idx(x, y)]);
      // The window is cut off at the picture's edges, so pixels outside never count.
      for (int k = std::max(0, x - r); k <= std::min(g.w - 1, x + r); ++k) best = pick(best, u8(g.px[idx(k, y)]));
      rows.px[idx(x, y)] = static_cast<char>(best);
    }
  Raster out(g.w, g.h, 1);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      unsigned char best = u8(rows.px[idx(x, y)]);
      for (int k = std::max(0, y - r); k <= std::min(g.h - 1, y + r); ++k) best = pick(best, u8(rows.px[idx(x, k)]));
      out.px[idx(x, y)] = static_cast<char>(best);
    }
  return out;
}

}  // namespace

Raster max_filter(const Raster& grey, int size) {
  return square_filter(grey, size, [](unsigned char a, unsigned char b) { return std::max(a, b); });
}

Raster min_filter(const Raster& grey, int size) {
  return square_filter(grey, size, [](unsigned char a, unsigned char b) { return std::min(a, b); });
}

// Both pictures must have the same width and height, but one may be grey and the other RGB. The
// result is 255 where they differ and 0 elsewhere.
Raster changed_mask(const Raster& a, const Raster& b) {
  // Read in place: a page render is large, and grey samples count for all
  // three channels.
  const auto* pa = reinterpret_cast<const unsigned char*>(a.px.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.px.data());
  // Zero marks a grey picture: it then steps one byte per pixel and its single sample is compared
  // with all three channels.
  const size_t na = a.n == 3 ? 3 : 0, nb = b.n == 3 ? 3 : 0;
  Raster out(a.w, a.h, 1);
  for (size_t i = 0; i < out.px.size(); ++i) {
    const unsigned char* x = pa + i * (na ? na : 1);
    const unsigned char* y = pb + i * (nb ? nb : 1);
    const int d0 = std::abs(x[0] - y[0]);
    const int d1 = std::abs(x[na ? 1 : 0] - y[nb ? 1 : 0]);
    const int d2 = std::abs(x[na ? 2 : 0] - y[nb ? 2 : 0]);
    // The rounding in grey_of lets very small changes pass as equal. Blue off by 4 gives (456 +
    // 500) / 1000 = 0, while blue off by 5 gives 1 and is marked.
    out.px[i] = static_cast<char>(grey_of(d0, d1, d2) > 0 ? 255 : 0);
  }
  return out;
}

std::string pack_bits(const Raster& grey) {
  // Each row starts on a new byte: 10 pixels take 2 bytes, and the 6 spare bits stay 0.
  const size_t row = (static_cast<size_t>(grey.w) + 7) / 8;
  std::string out(row * static_cast<size_t>(grey.h), '\0');
  for (int y = 0; y < grey.h; ++y)
    for (int x = 0; x < grey.w; ++x)
      if (grey.at(x, y, 0) >= 128)
        out[static_cast<size_t>(y) * row + static_cast<size_t>(x) / 8] |= static_cast<char>(0x80 >> (x % 8));
  return out;
}

std::string deflate_bytes(std::string_view bytes) {
  // The worst-case size, so the output always has room. compress2 then puts the real length into
  // len, and the string is cut to it.
  uLongf len = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), 6) != Z_OK)
    throw Error("a picture could not be compressed");
  out.resize(len);
  return out;
}

namespace {

struct JpegFail {
  // Has to stay the first member, because jpeg_fail turns a pointer to it back into a pointer to
  // the whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg expects error_exit not to return, and its default ends the process. The jump leads back
// to the setjmp in encode_jpeg.
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFail*>(info->err)->jump, 1); }

}  // namespace

std::string encode_jpeg(const Raster& r, int quality) {
  jpeg_compress_struct info{};
  JpegFail err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  unsigned char* out = nullptr;
  unsigned long out_len = 0;
  // Reached a second time when libjpeg fails, where the encoder and its buffer are freed before
  // the exception is thrown. The struct starts zeroed, so destroying it is fine even if creating
  // it failed.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(out);
    throw Error("a picture could not be encoded");
  }
  jpeg_create_compress(&info);
  // libjpeg allocates the buffer with malloc and may replace it as it grows, hence std::free
  // below.
  jpeg_mem_dest(&info, &out, &out_len);
  info.image_width = static_cast<JDIMENSION>(r.w);
  info.image_height = static_cast<JDIMENSION>(r.h);
  info.input_components = r.n;
  info.in_color_space = r.n == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Full resolution for every channel, so colour edges stay sharp. It must follow
  // jpeg_set_defaults, which would set the colour channels back to half size.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(r.w) * static_cast<size_t>(r.n);
  while (info.next_scanline < info.image_height) {
    // The row type is not const, but libjpeg only reads from it. It also advances next_scanline,
    // which ends the loop.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(r.px.data()) + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // The pointer and length are final only after jpeg_finish_compress, so the copy is made here,
  // before the buffer is freed.
  std::string bytes(reinterpret_cast<char*>(out), out_len);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

}  // namespace tw::pdf
