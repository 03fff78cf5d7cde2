// Decoding picture files into a Picture and encoding one back, over the raw
// codec libraries (libjpeg-turbo, libpng, libtiff, libwebp, giflib, libheif).
// A JPEG keeps its quantisation tables and chroma subsampling so that a
// covered copy can be written at the quality the original had.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ocr/picture.h"

namespace tw::ocr {

// What a JPEG was written with: its quantisation tables by table number, and
// for each component the table it uses and its sampling factors.
struct JpegTables {
  std::vector<std::array<uint16_t, 64>> quant;  // natural (row-major) order
  std::vector<int> component_table;
  std::vector<std::pair<int, int>> sampling;  // (horizontal, vertical)
};

struct Decoded {
  Picture picture;
  std::string format;  // "jpeg", "png", "tiff", "webp", "gif" or "heif"
  int frames = 1;      // frames of an animation or pages of a TIFF; the first is decoded
  std::optional<JpegTables> jpeg;
  bool damaged = false;  // the data ended early or held errors the codec stepped over
  // The source's own samples where `picture` only shows them in 8 bits, so a
  // covered copy is written in the source's mode: a 16-bit PNG's samples in
  // the picture's mode (grey, grey and alpha, RGB or RGBA), or a CMYK JPEG's
  // four inks as stored. Both empty for other pictures.
  std::vector<uint16_t> deep;
  std::optional<std::array<uint16_t, 3>> deep_key;  // a 16-bit PNG's transparent colour
  std::vector<uint8_t> inks;
  bool inks_inverted = false;  // stored as Adobe writes them, 0 for full ink
  int grey_bits = 8;  // a grey PNG's bits a sample when fewer than 8 (1, 2 or 4)
};

// The format of a file's bytes by their signature, or empty.
std::string sniff_picture(std::span<const uint8_t> bytes);

// The first frame of a picture file. Throws tw::Error with a short reason
// ("not a picture", "picture could not be decoded", "picture too large") on
// input it cannot read; never reads or allocates past MAX_PICTURE_PIXELS.
Decoded decode_picture(std::span<const uint8_t> bytes);

// The most frames an animation may have, and the most pixels all its frames
// may show together; more fail the file before any frame is covered.
inline constexpr int MAX_FRAMES = 1000;
inline constexpr uint64_t MAX_ANIMATION_PIXELS = 400'000'000;

struct GifAnimation {
  int width = 0, height = 0;
  int loops = -1;  // the loop extension's count (0 for ever), -1 without one
  int frames = 0;
};

// Calls `each` with every frame of a GIF as a viewer shows it: an RGBA
// picture of the whole screen, frames laid over what the earlier ones left
// (transparent where nothing was drawn), and the frame's delay in hundredths
// of a second. Only the shown picture and the one a frame restores are held.
// Throws tw::Error "picture could not be decoded" (damaged) for a frame that
// fails and "animation too large" past MAX_FRAMES or MAX_ANIMATION_PIXELS.
// `anim` holds the screen, the frame count and the loop count (the loop
// extension comes before the first frame).
GifAnimation for_each_gif_frame(std::span<const uint8_t> bytes,
                                const std::function<void(const Picture& shown, int delay, const GifAnimation& anim)>& each);

// An animated GIF written frame by frame: each frame shows the whole screen
// in its own colour table, then is cleared; a frame of more than 256
// colours (transparency counted as one) fails with "animated picture has too
// many colours".
class GifAnimationWriter {
 public:
  GifAnimationWriter(int width, int height, int loops);
  ~GifAnimationWriter();
  GifAnimationWriter(const GifAnimationWriter&) = delete;
  GifAnimationWriter& operator=(const GifAnimationWriter&) = delete;
  void add(const Picture& shown, int delay);
  std::vector<uint8_t> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct PngAnimation {
  int width = 0, height = 0;
  int loops = 0;  // 0 for ever
  int frames = 0;
  // The default picture (the one viewers without animation show) is not a
  // frame of the animation: it is given first, on its own, with no delay.
  bool default_apart = false;
};

// A frame's delay as an animated PNG keeps it: `num` / `den` seconds.
struct PngDelay {
  uint16_t num = 0, den = 100;
};

// Calls `each` with every frame of an animated PNG as a viewer shows it (an
// RGBA picture of the whole canvas) and the frame's delay, after the default
// picture when that is apart. Throws tw::Error "picture could not be
// decoded" (damaged) for frames or controls that do not hold together, and
// "animation too large" past MAX_FRAMES or MAX_ANIMATION_PIXELS.
PngAnimation for_each_png_frame(std::span<const uint8_t> bytes,
                                const std::function<void(const Picture& shown, PngDelay delay, const PngAnimation& anim)>& each);

// An animated PNG (8-bit RGBA) written frame by frame, each frame the whole
// canvas; `frames` is the number of frames that will be added, after the
// default picture when `default_apart`.
class PngAnimationWriter {
 public:
  PngAnimationWriter(int width, int height, int loops, int frames, bool default_apart = false);
  void add(const Picture& shown, PngDelay delay);
  std::vector<uint8_t> finish();

 private:
  std::vector<uint8_t> out_;
  int width_, height_, frames_, added_ = 0;
  bool default_apart_;
  uint32_t sequence_ = 0;
};

struct WebpAnimation {
  int width = 0, height = 0;
  int loops = 0;          // 0 for ever
  uint32_t background = 0;  // the canvas colour as the file stores it
  int frames = 0;
  bool alpha = false;     // the file says it holds transparency
};

// Whether a WebP file holds an animation.
bool webp_animated(std::span<const uint8_t> bytes);

// Calls `each` with every frame of an animated WebP as a viewer shows it (an
// RGBA picture of the whole canvas) and the frame's duration in
// milliseconds. Throws as for_each_gif_frame does.
WebpAnimation for_each_webp_frame(std::span<const uint8_t> bytes,
                                  const std::function<void(const Picture& shown, int duration, const WebpAnimation& anim)>& each);

// An animated WebP written frame by frame, each frame the whole canvas,
// lossless when asked, else lossy at `quality`.
class WebpAnimationWriter {
 public:
  WebpAnimationWriter(int width, int height, int loops, uint32_t background, bool lossless, float quality = 95);
  ~WebpAnimationWriter();
  WebpAnimationWriter(const WebpAnimationWriter&) = delete;
  WebpAnimationWriter& operator=(const WebpAnimationWriter&) = delete;
  void add(const Picture& shown, int duration);
  std::vector<uint8_t> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A HEIF file's primary picture with what travels with it. Throws tw::Error
// "HEIC photo could not be decoded" (damaged) on data libheif cannot read,
// and "HEIC files holding several pictures are not redacted yet" for a file
// of more than one top-level picture: writing the primary alone would lose
// the others.
struct HeifPicture {
  Picture picture;  // RGB or RGBA, turned and mirrored as it is shown
  std::string icc;  // the colour profile, or empty
  std::vector<std::string> exif;  // EXIF blocks (their TIFF structure)
  std::vector<std::string> xmp;   // XMP packets
};
HeifPicture decode_heif_file(std::span<const uint8_t> bytes);

// HEIC bytes of an RGB or RGBA picture coded with HEVC at `quality`, with the
// given profile, EXIF blocks and XMP packets.
std::vector<uint8_t> encode_heif(const HeifPicture& heif, int quality = 90);

// PNG bytes of a picture at zlib level 0-9.
std::vector<uint8_t> encode_png(const Picture& picture, int level = 6);
// PNG bytes of 16-bit samples in the mode of `view` (grey, grey and alpha,
// RGB or RGBA), with `key` as the transparent colour when given.
std::vector<uint8_t> encode_png16(const Picture& view, const std::vector<uint16_t>& samples,
                                  const std::optional<std::array<uint16_t, 3>>& key = std::nullopt);

// PNG bytes of a grey picture at 1, 2 or 4 bits a sample, each sample
// brought to the nearest level.
std::vector<uint8_t> encode_png_grey(const Picture& grey, int bits);

// JPEG bytes of CMYK inks, four samples a pixel, `inverted` when stored as
// Adobe writes them; the file carries Adobe's marker and its inverted inks.
// Tables, quality and progression as for encode_jpeg.
std::vector<uint8_t> encode_jpeg_cmyk(int width, int height, const std::vector<uint8_t>& inks, bool inverted,
                                      const JpegTables* tables = nullptr, int quality = 90, bool progressive = false);

// JPEG bytes of a grey or colour picture; with tables, written with those
// quantisation tables and that subsampling, else at the given quality;
// progressive when asked.
std::vector<uint8_t> encode_jpeg(const Picture& picture, const JpegTables* tables = nullptr, int quality = 90,
                                 bool progressive = false);

// WebP bytes of a picture: lossless when asked, else lossy at `quality`.
std::vector<uint8_t> encode_webp(const Picture& picture, bool lossless, float quality = 95);

// GIF bytes of a palette picture (256 entries at most); an entry with no
// opacity becomes the transparent colour.
std::vector<uint8_t> encode_gif(const Picture& picture);

}  // namespace tw::ocr
