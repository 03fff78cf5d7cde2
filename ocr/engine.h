// What the built-in reader asks of an OCR engine, stage by stage, so that the
// reader's own rules (orientation, scale, flipped crops, character extents)
// can be tested on a scripted engine. The shared stages, reading order and
// cropping, are plain geometry and live here for every engine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ocr/line.h"
#include "ocr/picture.h"

namespace tw::ocr {

// How a crop's text stands: a label holding "180" marks text upside down.
struct AngleLabel {
  std::string label;
  double score = 0;
};

// The decoding detail of one recognised crop: the number of decoding columns
// over the crop's width, the text cut into words (blanks are words of their
// own, so the words together are the text), the decoding column of each
// word's characters, and a confidence per character.
struct RecognitionDetail {
  int columns = 0;
  std::vector<std::u32string> words;
  std::vector<std::vector<int>> word_columns;
  std::vector<double> char_conf;
};

struct Recognition {
  std::u32string text;
  double conf = 0;
  std::optional<RecognitionDetail> detail;
};

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // Four-point text boxes on a whole RGB picture, corners clockwise from the
  // top left; empty when there is no text.
  virtual std::vector<Quad> detect(const Picture& rgb) = 0;
  // Per crop, how its text stands.
  virtual std::vector<AngleLabel> classify(const std::vector<Picture>& crops) = 0;
  // Per crop, its text with the decoding detail.
  virtual std::vector<Recognition> recognise(const std::vector<Picture>& crops) = 0;
};

// Boxes in reading order: top to bottom, and left to right among boxes whose
// tops lie within 10 pixels of each other.
std::vector<Quad> sort_boxes(std::vector<Quad> boxes);

// The upright crop under a box: the box straightened to a rectangle as long
// as its longer top or bottom edge and as high as its longer side; a crop at
// least 1.5 times as high as long is turned a quarter turn counter-clockwise
// so that text running downwards reads left to right.
Picture crop_box(const Picture& rgb, const Quad& box);

}  // namespace tw::ocr
