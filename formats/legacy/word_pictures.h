// Pictures inside Word 97-2003 documents: the picture header at a position of
// the "Data" stream, the OfficeArt records that hold the picture, one BLIP
// decoded into picture bytes (shared with other old formats), a bitmap
// without file header made a PNG, the placeable header a bare Windows
// metafile needs, and the inline drawing element that shows a picture part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::legacy::word {

// One decoded picture: its bytes and type ("png", "jpeg", "tiff", "emf",
// "wmf" or "pict", the last never carried).
struct Blip {
  std::string ext;
  std::string bytes;
};

// One BLIP record starting at `start`, its body cut at `end`; nullopt when it
// is no picture or cannot be decoded. Metafiles are inflated under a cap.
std::optional<Blip> blip(std::string_view b, size_t start, size_t end);

// A bitmap without its file header (header, colours, pixels) as PNG bytes, or
// nullopt when its sizes do not fit its bytes or it is compressed.
std::optional<std::string> dib_to_png(std::string_view dib);

// A Windows metafile given the placeable header that states its size;
// nullopt when a value does not fit its field.
std::optional<std::string> wmf_placeable(std::string_view wmf, double width_twips, double height_twips);

struct InlinePicture {
  std::string bytes, ext, content_type;
  double width_twips = 0, height_twips = 0;
};

// The picture whose header starts at `offset` in the "Data" stream, ready to
// become a picture part; nullopt when there is none or it cannot be decoded.
std::optional<InlinePicture> picture_at(std::string_view data, uint32_t offset);

// The drawing element of an inline picture (relationship id, size in twips).
std::string inline_drawing(const std::string& rid, double width_twips, double height_twips, int shape_id);

}  // namespace tw::legacy::word
