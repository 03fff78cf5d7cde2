// Pictures and drawings inside RTF and OpenDocument files: a raster picture
// loses its hidden details and goes through the picture seam, which covers
// the personal text it shows; the strings a WMF or EMF drawing draws are
// joined into text, planned through the file's context and written back into
// their own records; a picture that cannot be read but visibly names someone
// is removed; a preview thumbnail turns white. Everything here works in the
// real pass only and never fails the file: what cannot be checked is kept
// and reported, which leaves the file "not checked".
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "formats/legacy/context.h"
#include "formats/office/drawn_text.h"

namespace tw::legacy {

// The 1 x 1 white PNG that stands in for a picture that had to go.
std::string_view blank_png();

// The empty memory metafile (header and end record, 24 bytes) that replaces
// an unreadable WMF drawing which named someone.
std::string_view empty_wmf();

// One raster picture (PNG, JPEG, GIF, BMP, TIFF, WebP): stripped, then
// covered through the seam; the same format back (the stripped bytes when
// nothing was covered), the blank picture when an unreadable one names
// someone. The input in the dry pass.
std::string ocr_image(std::string_view data, Context& ctx);

enum class DrawingKind { wmf, emf };

// One drawing's strings planned and written back, its bitmaps covered; an
// unreadable drawing that names someone becomes the empty WMF (or nothing,
// for an EMF). The input in the dry pass.
std::string vector_redact(std::string_view data, Context& ctx, DrawingKind kind);

// One group of drawn strings read as one text (strings on one baseline
// joined by a blank, others by a line feed), planned, and each string's
// share of the stand-ins written into its `text`.
void drawn_redact(std::deque<office::DrawnText>& strings, Context& ctx);

// One RTF picture payload of the picture format `kind` (the control word that
// names it, empty when none did): the new payload, empty when the picture was
// removed. The input in the dry pass.
std::string pict_redact(std::string_view raw, std::string_view kind, Context& ctx);

// A document's preview thumbnail: white at its own size and format, the input
// when it already is one plain colour, the blank picture when it cannot be
// read. The input in the dry pass.
std::string blank_image(std::string_view data, Context& ctx);

}  // namespace tw::legacy
