// The one entry every picture passes through: read it upright, let the cover
// plan decide what is person-identifying, and burn opaque polygons in the
// picture's own black into a copy of it. Pixels outside the polygons keep
// their values and the size never changes, so a caller can tell by the pixels
// whether anything was covered; `OcrStats` says what was found and covered.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "formats/contract/file_stats.h"
#include "formats/contract/format_handler.h"
#include "ocr/engine.h"
#include "ocr/line.h"
#include "ocr/picture.h"
#include "ocr/rows.h"

namespace tw::ocr {

// The identifier of the built-in reader in `OcrStats::engines`.
inline constexpr const char* BUILT_IN_READER = "rapid";

struct OcrStats {
  bool text_found = false;
  int lines = 0;
  int boxes = 0;  // separate covered regions (8-connected)
  std::vector<std::pair<std::string, int>> pii;  // entity type -> values, in order of first count
  bool read = false;                             // the picture was read: `by_type` is reported
  int uncertain_lines = 0;
  int signatures = 0;
  int label_values = 0;
  int mrz_lines = 0;
  int propagated = 0;
  int rotation = 0;  // counter-clockwise turn that made the page upright
  double covered_fraction = 0.0;
  std::vector<std::string> engines;
  double seconds = 0.0;
  std::string note;  // empty, "image too small for text" or "no text found"

  // The result map, every key by its name (`by_type` only when read).
  Json to_json() const;
};

struct RedactedPicture {
  Picture picture;
  OcrStats stats;
  // The covered pixels, one byte a pixel (1 inside a box), row by row in the
  // picture's own frame; empty when nothing was covered. A caller holding the
  // source's samples in a mode `Picture` cannot hold covers them through it.
  std::vector<uint8_t> mask{};
};

// The picture with opaque boxes over its person-identifying text. An 8-bit
// grey picture that got a box comes back RGB unless `keep_mode`. Errors of the
// reader (its models cannot load) and of the cover plan pass to the caller.
RedactedPicture redact_image(const Picture& picture, HandlerEngine& engine, bool keep_mode = false);
// The same with a given OCR engine in place of the built-in recogniser.
RedactedPicture redact_image(const Picture& picture, HandlerEngine& engine, OcrEngine& reader, bool keep_mode = false);

// The fill of a mode: 0 in every band, alpha opaque, and for a palette picture
// the index of its darkest entry (lowest red + green + blue, lowest index).
std::vector<uint8_t> black_of(const Picture& picture);

// A point of the upright picture (Wr × Hr, turned `degrees` counter-clockwise)
// in the frame of the picture as it was given.
Point to_original(Point p, int degrees, double wr, double hr);

// Fills the polygons on `picture` with `fill` and returns the covered mask
// (one byte a pixel, 1 inside); a pixel belongs to a polygon when its centre does.
std::vector<uint8_t> fill_polygons(Picture& picture, const std::vector<std::vector<Point>>& polygons,
                                   const std::vector<uint8_t>& fill);
// The number of 8-connected regions of a mask.
int count_regions(const std::vector<uint8_t>& mask, int width, int height);

// Covered character ranges of each line joined when they touch or leave at
// most one character between them.
std::vector<std::vector<std::pair<size_t, size_t>>> merge_covers(size_t lines, const std::vector<CoverEntry>& cover);

// A padded cover polygon of line `line` kept off the visible lines above and
// below it (never past the line's own text).
std::vector<Point> clip_to_neighbours(std::vector<Point> polygon, const std::vector<Line>& lines, size_t line,
                                      const std::vector<std::vector<std::pair<size_t, size_t>>>& merged);

}  // namespace tw::ocr
