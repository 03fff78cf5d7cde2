// Pages read as scans: a page whose text layer cannot be read is rendered,
// read by text recognition, and, when something was covered, its drawing is
// replaced by the covered picture (its text is then gone); page thumbnails
// are dropped.
#pragma once

#include "formats/pdf/mupdf.h"
#include "formats/pdf/pixels.h"

namespace tw::pdf {

// The most pixels a page render may hold, and its finest resolution.
inline constexpr double OCR_PAGE_PIXELS = 30'000'000;
inline constexpr double OCR_PAGE_DPI = 200;

// The page's own content (no annotations) rendered in RGB with its rotation
// set to 0 meanwhile, at most 200 dots an inch and OCR_PAGE_PIXELS.
Raster render_page(const Document& doc, int pno);

// Replaces the page's drawing by `picture` over the whole unrotated page:
// the page gets one new content stream and resources of its own (streams
// other pages share are left to them). Returns the picture's object number.
int flatten_page(Document& doc, int pno, const Raster& picture);

// Drops the page's stored thumbnail; its object number, or 0 when it had
// none.
int drop_thumbnail(Document& doc, int pno);

}  // namespace tw::pdf
