// The straight lines a page draws (table borders, underlines, rules) read
// from its drawings in unrotated page space: the vertical edges that bound a
// line of text and the horizontal rules under it. The in-stream editor asks
// for them only when a layout step needs them.
#pragma once

#include <vector>

#include "formats/pdf/mupdf.h"

namespace tw::pdf {

// A straight line segment, axis-parallel: x0 == x1 for a vertical edge,
// y0 == y1 for a horizontal rule (ends ordered low to high).
struct Rule {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PageRules {
  std::vector<Rule> vertical;
  std::vector<Rule> horizontal;
};

// The page's own drawings only (no annotations), rotation set to 0
// meanwhile; no rules when the drawings cannot be listed.
PageRules page_rules(const Document& doc, int pno);

}  // namespace tw::pdf
