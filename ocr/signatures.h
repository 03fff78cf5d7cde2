// Handwriting the reader could not read: the ink right of or above a
// signature caption and under a closing, boxed so a handwritten signature
// never passes into the copy.
#pragma once

#include <vector>

#include "ocr/line.h"
#include "ocr/picture.h"

namespace tw::ocr {

// Four-point boxes over the signature ink near the lines of an upright 8-bit
// grey picture.
std::vector<std::vector<Point>> signature_ink(const Picture& grey, const std::vector<Line>& lines);

}  // namespace tw::ocr
