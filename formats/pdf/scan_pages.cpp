// Unreadable pages rendered, covered and flattened; thumbnails dropped.
#include "formats/pdf/scan_pages.h"

#include <algorithm>
#include <cmath>

#include "formats/pdf/content_syntax.h"
#include "formats/pdf/page_edit.h"

namespace tw::pdf {

Raster render_page(const Document& doc, int pno) {
  // Must come before LoadedPage, so that the bounds and the rendering below both see the page
  // without its rotation.
  UnrotatedPage unrotated(doc, pno);
  LoadedPage page(doc, pno);
  fz_context* ctx = doc.ctx();
  fz_pixmap* pix = nullptr;
  guarded(ctx, "the page cannot be rendered", [&] {
    const fz_rect r = fz_bound_page(ctx, page.get());
    // The floor of 1 keeps an empty page box from causing a division by zero in the zoom.
    const double area = std::max(1.0, static_cast<double>(r.x1 - r.x0) * static_cast<double>(r.y1 - r.y0));
    // Pixels grow with the square of the zoom, hence the root. A 595 by 842 page gets the
    // resolution limit, 200 / 72 = 2.78; a 3000 by 3000 page is held to sqrt(30,000,000 /
    // 9,000,000) = 1.83.
    const float zoom = static_cast<float>(std::min(OCR_PAGE_DPI / 72.0, std::sqrt(OCR_PAGE_PIXELS / area)));
    pix = fz_new_pixmap_from_page_contents(ctx, page.get(), fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
  });
  const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix), n = fz_pixmap_components(ctx, pix);
  const size_t stride = static_cast<size_t>(fz_pixmap_stride(ctx, pix));
  const unsigned char* s = fz_pixmap_samples(ctx, pix);
  Raster out(w, h, 3);
  // Rows are copied one by one because the pixmap's stride may be larger than its row of samples,
  // while the raster is packed at three bytes a pixel.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        out.px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)] =
            static_cast<char>(s[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * static_cast<size_t>(n) +
                                static_cast<size_t>(c)]);
  fz_drop_pixmap(ctx, pix);
  return out;
}

int flatten_page(Document& doc, int pno, const Raster& picture) {
  const PageSpace space = page_space(doc, pno);
  fz_context* ctx = doc.ctx();
  const int xref = add_image(doc, picture, 0);
  guarded(ctx, "the page cannot be flattened", [&] {
    pdf_obj* ref = pdf_new_indirect(ctx, doc.raw(), xref, 0);
    fz_try(ctx) {
      pdf_obj* page = pdf_lookup_page_obj(ctx, doc.raw(), pno);
      pdf_obj* res = pdf_new_dict(ctx, doc.raw(), 1);
      // The new dictionary goes on the page itself, so one shared with other pages or inherited is
      // not altered. The put takes over our reference; `res` stays usable because the page now
      // holds it.
      pdf_dict_put_drop(ctx, page, PDF_NAME(Resources), res);
      pdf_obj* xobjs = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1);
      pdf_dict_puts(ctx, xobjs, "TWPg", ref);
    }
    // The XObject dictionary keeps its own reference, so ours is dropped on success and failure
    // alike.
    fz_always(ctx) { pdf_drop_obj(ctx, ref); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  // The picture spans the unrotated page box; its corners in content space.
  const fz_point low = fz_transform_point(fz_make_point(space.box.x0, space.box.y1), space.to_content);
  const fz_point high = fz_transform_point(fz_make_point(space.box.x1, space.box.y0), space.to_content);
  // An image fills the unit square, so the scale is the box size and the offset its lower left
  // corner. With corners (0, 0) and (612, 792) this gives "612 0 0 792 0 0 cm".
  const Matrix6 m{high.x - low.x, 0, 0, high.y - low.y, low.x, low.y};
  std::string content = "q";
  for (double v : m) content += " " + num(v);
  content += " cm /TWPg Do Q\n";
  doc.set_page_content(pno, content);
  return xref;
}

int drop_thumbnail(Document& doc, int pno) {
  try {
    pdf_obj* page = doc.page_obj(pno);
    pdf_obj* thumb = doc.get(page, "Thumb");
    if (!thumb || doc.kind(thumb) == Document::Kind::null) return 0;
    // Read before the entry is removed. A thumbnail without a positive object number reports -1,
    // which keeps it distinct from 0 for nothing dropped.
    const int x = doc.xref_of(thumb);
    doc.remove(page, "Thumb");
    return x > 0 ? x : -1;
  } catch (const PdfError&) {
    return 0;
  }
}

}  // namespace tw::pdf
