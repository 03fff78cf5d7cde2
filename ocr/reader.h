// The built-in text reader: one reading of a picture by the OCR engine as
// `Line` records, and the reading at the page's best orientation and working
// scale. The engine serves one page at a time under the module's lock; the
// lines are built after the lock is let go.
#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

#include "ocr/engine.h"
#include "ocr/line.h"
#include "ocr/picture.h"

namespace tw::ocr {

struct UprightReading {
  int degrees = 0;  // counter-clockwise turn that makes the page upright
  std::vector<Line> lines;  // in the frame of the turned picture, at its own size
  double scale = 1.0;       // the working scale that was used
};

// The picture read at its best orientation and scale, by the given engine or
// by the process's built-in recogniser.
UprightReading read_upright(const Picture& picture, OcrEngine& engine);
UprightReading read_upright(const Picture& picture);

// One reading of an RGB picture.
std::vector<Line> rapid_lines(const Picture& rgb, OcrEngine& engine);

// The process's built-in recogniser, built on first use and kept; throws
// tw::Error when its models cannot be loaded.
OcrEngine& rapid();
// Where the optional Latin recognition model is looked for.
std::filesystem::path model_dir();
// Intra-op threads of the built-in recogniser: at most 4, fewer on a smaller machine.
int recogniser_threads();

// 0, 90, 180 or 270: the turn the lines' top edges vote for.
int page_direction(const std::vector<Line>& lines);
// Sum over the lines of confidence × characters of the trimmed text.
double score(const std::vector<Line>& lines);
// A line's character confidences and extents from the engine's detail.
Line line_from_recognition(const Quad& quad, const Recognition& r);

// The lock that serialises the recogniser; taken so that a file waiting
// behind another file's page counts as waiting, not as stuck.
std::mutex& recogniser_lock();

}  // namespace tw::ocr
