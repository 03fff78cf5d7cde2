// The pictures a PDF page can paint: image objects found through the page's
// resources (forms, tiling patterns, Type3 fonts) and its annotations'
// appearances, each read once per file through the picture seam, and
// rewritten in their own pixels when boxes were burned in, so no unredacted
// copy stays in the file. Without the recogniser every picture read is
// covered whole.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/contract/file_stats.h"
#include "formats/contract/pictures.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/pixels.h"
#include "formats/pdf/placements.h"

namespace tw::pdf {

// Images whose smaller side is under this many pixels are not read.
inline constexpr int MIN_IMAGE_SIDE = 16;
// An image holding more pixels than this is covered without being decoded.
inline constexpr long long MAX_IMAGE_PIXELS = 120'000'000;
// Resource holders nest at most this deep in the walk.
inline constexpr int MAX_WALK_DEPTH = 16;

// How an image object was stored, for writing it back alike.
struct ImageMeta {
  bool jpeg = false;  // DCT or JPX filter
  bool bpc1 = false;  // 1 bit per component
  bool mask = false;  // a stencil mask
};

// The images, text-showing tiling patterns and inline images reachable from
// a page or a stream, each holder visited once.
class ResWalk {
 public:
  explicit ResWalk(const Document& doc) : doc_(doc) {}
  void walk_page(int pno);
  void walk_form(int xref, int depth);
  void walk(int holder, int depth);

  std::vector<int> images;
  std::vector<int> patterns;
  bool inline_image = false;
  // The streams that paint inline images, with the object whose resources
  // they draw with.
  struct InlineStream {
    int xref, holder;
  };
  std::vector<InlineStream> inline_streams;

 private:
  void check_inline(int xref, int holder);
  void check_inline_bytes(const std::string& bytes);
  const Document& doc_;
  std::set<int> visited_;
};

// Whether the stream shows text (a show operator parses out of it).
bool has_show(const Document& doc, int xref);
// Whether bytes hold "BI" the way an inline image starts.
bool maybe_inline_image(const std::string& bytes);

// An image object decoded: grey or RGB (a stencil mask as black where it
// paints, on white). Raises PdfError when it cannot be decoded or holds
// more than MAX_IMAGE_PIXELS.
Raster xref_to_picture(const Document& doc, int xref, ImageMeta* meta = nullptr);
// The image's soft mask as grey at `w` x `h`, and its object number; 0 and
// an empty raster when it has none or it cannot be read.
int soft_mask(const Document& doc, int xref, int w, int h, Raster& mask);
// Rewrites the image object in place: same number and pixel size, its
// whole dictionary replaced.
void write_image(Document& doc, int xref, const Raster& picture, const ImageMeta& meta);
// Rewrites the image object black at `w` x `h` (1 bit grey), compressing as
// it goes so a huge stored size never sits in memory.
void write_black_image(Document& doc, int xref, long long w, long long h);
// The whole-number value of a key of an object (0 when absent or not a
// number).
long long int_key(const Document& doc, int xref, const char* key);

// The pixels of a decoded MuPDF pixmap: grey or RGB as they come (alpha
// dropped), a stencil mask as black where it paints, on white.
Raster pixmap_raster(fz_context* ctx, fz_pixmap* pix, bool stencil);

// The image pass of a file: state lives for one file.
class Images {
 public:
  using Warn = std::function<void(const std::string&, bool gap)>;
  Images(Document& doc, Pictures* pictures, HandlerEngine& engine, FileStats& stats, Warn warn)
      : doc_(doc), pictures_(pictures), engine_(engine), stats_(stats), warn_(std::move(warn)) {}

  // Reads every image the page and its annotations can paint. Returns
  // whether an inline image of the page (or of an appearance of it) was
  // left unread: its stream could not be parsed or written.
  bool page(int pno);
  // Reads every image object not read yet and not set aside (pictures the
  // pages do not reach still hold their pixels in the file).
  void leftovers();
  // Every image object stored as a JPEG file loses the blocks that file
  // carried beside its picture (EXIF with the camera's GPS position and
  // owner, XMP, IPTC, comments, thumbnails); the compressed picture stays
  // byte for byte. Run after the pictures were read and rewritten.
  void strip_jpeg_metadata();

  // One picture through the recogniser: the result (empty when nothing
  // changed), whether it changed and the boxes. Without a recogniser: black,
  // changed, one box.
  struct Read {
    Raster picture;
    bool changed = false;
    long long boxes = 0;
  };
  Read ocr_redact(const Raster& picture);

  // Reads together the page's images whose placements touch or overlap (a
  // scan cut into strips, a form photographed in pieces): one render of
  // them without the page's text, read once, its boxes mapped back into
  // each image's own pixels. An image the render showed whole is marked
  // done, so it is not read again on its own.
  void groups(int pno, const std::vector<int>& images);

  int checked = 0, redacted = 0;
  // Images that got boxes from a joined read.
  int joined = 0;
  long long boxes = 0;
  bool ocr_used = false;
  // Image objects read or written (never read again) or set aside.
  std::set<int> done;

 private:
  void xref_image(int xref);
  bool inline_stream(int xref, int holder);
  // An annotation's appearance stream that paints an inline image, drawn
  // alone and read; when something was covered its operators become one
  // drawing of the covered picture (/TWIm, with the drawing's transparency
  // made opaque under the boxes) over its box. A stream that cannot be
  // drawn is emptied with a warning. False when it has no box to draw in.
  bool raster_form(int xref);
  std::optional<std::string> inline_image(const std::string& bytes, size_t start, size_t end, int holder);
  void alpha_image(int xref, const Raster& picture, const ImageMeta& meta, const Raster& mask, int mask_xref);
  void composite(const Document& copy, const std::vector<Placement>& group);
  // Writes an image's new soft mask at the mask object's stored size and
  // points the image at it again.
  void rewrite_mask(int xref, int mask_xref, Raster mask);
  bool unavailable_ = false;
  std::set<int> inline_done_;
  // Images already mapped from a joined read: one such read per image.
  std::set<int> composited_;
  Document& doc_;
  Pictures* pictures_;
  HandlerEngine& engine_;
  FileStats& stats_;
  Warn warn_;
};

}  // namespace tw::pdf
