// MuPDF finds page n by walking the page tree from its root and reading
// every sibling before it, so a file that lists thousands of pages in one
// flat array costs time growing with the square of its pages. Such a tree
// is rebuilt nested (at most 64 entries a node), every page taking along
// what it inherited; the pages themselves are untouched.
#pragma once

#include "formats/pdf/mupdf.h"

namespace tw::pdf {

// True when the tree was rebuilt. A tree that cannot be walked (a cycle, a
// broken entry) is left as it is for the readers to report.
bool balance_page_tree(Document& doc);

}  // namespace tw::pdf
