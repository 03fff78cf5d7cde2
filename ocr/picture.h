// Our own in-memory picture: 8-bit samples in one of five modes, held
// interleaved, with a palette for indexed pictures. The readers turn and scale
// pictures through it, and the codecs decode into it and encode from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace tw::ocr {

enum class Mode {
  grey,        // one sample a pixel
  grey_alpha,  // grey and alpha
  rgb,         // red, green, blue
  rgba,        // red, green, blue, alpha
  palette,     // one index a pixel into `palette`
};

// Samples per pixel of a mode.
int channels(Mode mode);

// The largest picture any reader or codec takes, in pixels; a larger one is
// refused with a clear error before its pixels are allocated.
inline constexpr uint64_t MAX_PICTURE_PIXELS = 120'000'000;

struct Picture {
  Mode mode = Mode::rgb;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;                 // rows top to bottom, interleaved samples
  std::vector<std::array<uint8_t, 4>> palette;  // RGBA entries, palette mode only

  Picture() = default;
  // A picture of the given size filled with zero samples; throws tw::Error
  // "picture too large" beyond MAX_PICTURE_PIXELS.
  Picture(Mode mode, int width, int height);

  bool empty() const { return width <= 0 || height <= 0; }
  int channels() const { return ocr::channels(mode); }
  size_t stride() const { return static_cast<size_t>(width) * channels(); }
  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * stride(); }
  const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * stride(); }

  // One channel as a grey picture (palette pictures are expanded first).
  Picture plane(int channel) const;
  // The same picture in another mode. Alpha is dropped onto white when it
  // goes; palette pictures are expanded through their palette.
  Picture converted(Mode to) const;
  Picture to_rgb() const { return converted(Mode::rgb); }
  // Turned counter-clockwise by 0, 90, 180 or 270 degrees; lossless.
  Picture turned(int degrees) const;
  // Resampled to the given size with a Lanczos filter (three lobes); palette
  // pictures are expanded to RGBA first.
  Picture resized(int new_width, int new_height) const;
};

// Zeroed memory a decoder writes a whole picture into before it becomes a
// Picture. The system clears it lazily (calloc), so a large buffer takes
// memory and time only as rows are decoded into it: a few bytes declaring a
// huge picture fail at their missing data without costing the size declared.
template <class T>
class LazyZeroed {
 public:
  explicit LazyZeroed(size_t count) : data_(static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)))) {
    if (!data_) throw std::bad_alloc();
  }
  ~LazyZeroed() { std::free(data_); }
  LazyZeroed(const LazyZeroed&) = delete;
  LazyZeroed& operator=(const LazyZeroed&) = delete;
  T* data() const { return data_; }

 private:
  T* data_;
};

// Throws tw::Error "picture too large" when width × height passes the bound,
// and "picture has no pixels" when a side is not positive.
void check_picture_size(int64_t width, int64_t height);

}  // namespace tw::ocr
