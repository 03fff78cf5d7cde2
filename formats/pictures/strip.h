// Byte-level removal of a picture's hidden details (authors, comments,
// locations, thumbnails, text chunks) for pictures held inside documents:
// pure functions of bytes that never decode a pixel and never change a byte
// of the compressed picture data. TIFF structures (a TIFF file, a JPEG's EXIF
// block) are scrubbed in place: values become zeros and no offset moves.
// Every length is checked; a damaged container raises a damaged-file
// tw::Error whose reason is one of the fixed texts below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::pictures {

struct Stripped {
  std::string bytes;
  bool removed = false;  // some hidden detail was taken out
};

// The picture with its hidden details removed; none when the container is
// not one of JPEG, PNG, TIFF, GIF, WebP or BMP (told by its first bytes).
// When nothing was removed the bytes are the input's, unchanged. A BMP
// carries no metadata and comes back unchanged. Raises for a damaged
// container: "bad JPEG marker stream", "truncated JPEG", "truncated PNG",
// "truncated GIF", "bad GIF block", "truncated WebP", "bad TIFF header",
// "unsupported TIFF", "bad IFD", "bad TIFF value".
std::optional<Stripped> strip_picture_meta(std::string_view data);

// One container each; raise as above. The bytes are the stripped form even
// when nothing counted as removed (a segment of zeros dropped).
Stripped strip_jpeg(std::string_view data);
Stripped strip_png(std::string_view data);
Stripped strip_gif(std::string_view data);
Stripped strip_webp(std::string_view data);

// Zeroes the personal values of a TIFF structure in place (a whole TIFF file,
// or an EXIF block behind its "Exif\0\0" identifier): text, XMP, IPTC,
// Photoshop resources, GeoTIFF positions, the GPS directory; the structure,
// numbers, dates and version fields stay. With `exif` the directory after the
// first (the preview thumbnail) is emptied and unlinked, its picture zeroed.
// True when some non-zero byte became zero. A value laid over the structure
// that would leave it unreadable raises "bad TIFF value" (the buffer is then
// partly zeroed).
bool scrub_tiff(std::string& buffer, bool exif);

}  // namespace tw::pictures
