// Where a page draws its image objects: a walk of the page's content and of
// the forms it paints that follows the transformation matrix and records
// each image object drawn with the matrix that places it on the unrotated
// page (MuPDF's page space, y growing downwards). MuPDF lists no placements
// with their objects, so the walk is ours; text and other operators it does
// not need never stop it.
#pragma once

#include <vector>

#include "formats/pdf/content_syntax.h"
#include "formats/pdf/mupdf.h"

namespace tw::pdf {

struct Placement {
  int xref = 0;
  long long w = 0, h = 0;  // the image's stored pixel size
  // Maps the unit square onto the page: image pixel (u, v), rows top to
  // bottom as stored, lies at (u / w, v / h) of the square.
  Matrix6 m = IDENTITY6;
  fz_rect box{};  // the square's bounds on the page
};

// The page's image placements in drawing order; none when its content
// cannot be parsed. Forms are followed to the interpreter's depth.
std::vector<Placement> image_placements(const Document& doc, int pno);

}  // namespace tw::pdf
