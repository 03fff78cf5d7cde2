// Scratch pages: a self-contained stream (a tiling pattern's cell, an
// annotation's appearance) drawn alone on a page of its own at the end of
// the document, so the page readers can read and edit it; such pages never
// outlive the edit.
#pragma once

#include <optional>

#include "formats/pdf/mupdf.h"

namespace tw::pdf {

// The page number of a new scratch page showing stream `xref` in its own
// coordinates (its bounding box as the media box, its resources, a copy of
// its operators), or none when the stream has no box of at least one unit
// a side. The caller deletes it with `drop_pages_from`.
std::optional<int> scratch_page(Document& doc, int xref);
// Deletes every page from `count` on, and the page objects and content
// streams they held (a copy of a stream's text must not stay in the file).
void drop_pages_from(Document& doc, int count);

}  // namespace tw::pdf
