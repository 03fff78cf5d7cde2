// Turning the text detector's probability map into four-point text boxes.
#pragma once

#include <vector>

#include "ocr/line.h"

namespace tw::ocr {

// Detection settings that decide which boxes come out and how far they reach.
struct DetectionSettings {
  int longer_side = 960;       // the detector reads the page scaled to this (never enlarged)
  double threshold = 0.3;      // text probability of a pixel
  double box_threshold = 0.6;  // mean probability of a kept box
  double unclip_ratio = 2.0;   // how far a box grows past the text core
};

// Boxes, corners clockwise from the top left, from a map of `map_w` × `map_h`
// probabilities (rows top to bottom) over a picture of `width` × `height`.
// At most 1,000 regions are looked at.
std::vector<Quad> text_boxes(const std::vector<float>& prob, int map_w, int map_h, int width, int height,
                             const DetectionSettings& settings = {});

}  // namespace tw::ocr
