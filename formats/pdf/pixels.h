// Small pixel routines for the pictures of a PDF: grey and RGB rasters,
// compositing over white through a mask, the pixels two rasters differ in,
// resizing, 1-bit packing, and the encoders an image object is written back
// with (Flate, and JPEG at a fixed quality without chroma subsampling).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::pdf {

// A picture held in memory: `n` 8-bit channels a pixel (1 grey, 3 RGB),
// rows top to bottom.
struct Raster {
  int w = 0, h = 0, n = 1;
  std::string px;

  Raster() = default;
  Raster(int width, int height, int channels, unsigned char fill = 0);
  size_t size() const { return px.size(); }
  unsigned char at(int x, int y, int c) const {
    return static_cast<unsigned char>(px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) *
                                             static_cast<size_t>(n) + static_cast<size_t>(c)]);
  }
  bool operator==(const Raster&) const = default;
};

// The raster as RGB (grey copied to each channel).
Raster to_rgb(const Raster& r);
// The raster as grey with the usual weights (0.299, 0.587, 0.114).
Raster to_grey(const Raster& r);
// Grey when every pixel of an RGB raster has three equal channels, else the
// raster itself.
Raster grey_if_plain(Raster r);
// Nearest-neighbour resize (a result the recogniser gave at another size);
// a raster already of that size is handed back as it is.
Raster resize(Raster r, int w, int h);
// `r` laid over white through `mask` (grey, same size; 255 opaque).
Raster over_white(const Raster& r, const Raster& mask);
// An affine map from a picture's pixel grid to another's: pixel (u, v) of
// the picture lies at (a·u + c·v + e, b·u + d·v + f). Pixels are sampled at
// their centres, (u + 0.5, v + 0.5), and land in pixel (floor x, floor y).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// A `w` x `h` raster whose pixels are `src` seen through `m`: the nearest
// pixel, or `outside` where the map leaves `src`.
Raster sample_nearest(const Raster& src, const Affine& m, int w, int h, unsigned char outside);
// The same for a grey `src`, interpolated between the four nearest pixels.
Raster sample_bilinear(const Raster& src, const Affine& m, int w, int h, unsigned char outside);
// The means of k x k blocks (the last row and column of blocks may be
// smaller).
Raster reduce(const Raster& r, int k);
// The largest (or smallest) grey value in the `size` x `size` square around
// each pixel (`size` odd; the square is cut at the edges).
Raster max_filter(const Raster& grey, int size);
Raster min_filter(const Raster& grey, int size);

// Grey raster: 255 where the grey level of the per-channel difference of
// `a` and `b` (same size) is above 0, else 0.
Raster changed_mask(const Raster& a, const Raster& b);
// 1-bit rows (MSB first, each row padded to a byte) of a grey raster
// thresholded at 128: 128 and above give 1.
std::string pack_bits(const Raster& grey);
// Deflate (zlib format) of bytes.
std::string deflate_bytes(std::string_view bytes);
// JPEG of a grey or RGB raster at `quality`, every component sampled at full
// resolution.
std::string encode_jpeg(const Raster& r, int quality);

}  // namespace tw::pdf
