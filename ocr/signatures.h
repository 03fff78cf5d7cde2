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

// Boxes over what is written on a signature line: a ruled line with a
// signature caption (Tenant, Signature, X, ...) under or at it, or on a
// cheque the line where the drawer signs; the box takes everything above the
// rule up to a few line heights.
std::vector<std::vector<Point>> signature_rules(const Picture& grey, const std::vector<Line>& lines);

// Whether a line is a signature caption.
bool signature_caption(std::u32string_view text);

}  // namespace tw::ocr
