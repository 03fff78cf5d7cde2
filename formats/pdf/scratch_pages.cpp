// Scratch pages: a self-contained stream drawn alone on a page of its own at
// the end of the document, and the removal of such pages.
#include "formats/pdf/scratch_pages.h"

#include <algorithm>
#include <vector>

namespace tw::pdf {

std::optional<int> scratch_page(Document& doc, int xref) {
  pdf_obj* stream = doc.object(xref);
  pdf_obj* bbox = doc.resolve(doc.get(stream, "BBox"));
  if (doc.kind(bbox) != Document::Kind::array || doc.length(bbox) != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    pdf_obj* item = doc.resolve(doc.item(bbox, i));
    if (doc.kind(item) != Document::Kind::number) return std::nullopt;
    v[i] = doc.number(item);
  }
  const double x0 = std::min(v[0], v[2]), x1 = std::max(v[0], v[2]);
  const double y0 = std::min(v[1], v[3]), y1 = std::max(v[1], v[3]);
  if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1)) return std::nullopt;
  const std::string data = doc.stream(xref);
  pdf_obj* res = doc.get(stream, "Resources");
  const Document::Kind res_kind = doc.kind(doc.resolve(res));
  const int pno = doc.page_count();
  fz_context* ctx = doc.ctx();
  guarded(ctx, "a scratch page cannot be made", [&] {
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    pdf_obj* resources = nullptr;
    pdf_obj* page = nullptr;
    fz_var(resources);
    fz_var(page);
    fz_try(ctx) {
      // The stream's own resources: the same object when it refers to
      // them, else a copy of its dictionary.
      if (res_kind == Document::Kind::dict)
        resources = pdf_is_indirect(ctx, res) ? pdf_keep_obj(ctx, res) : pdf_deep_copy_obj(ctx, res);
      else
        resources = pdf_new_dict(ctx, doc.raw(), 1);
      const fz_rect box = fz_make_rect(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                                       static_cast<float>(y1));
      page = pdf_add_page(ctx, doc.raw(), box, 0, resources, buf);
      pdf_obj* media = pdf_new_array(ctx, doc.raw(), 4);
      pdf_dict_put_drop(ctx, page, PDF_NAME(MediaBox), media);
      for (double n : {x0, y0, x1, y1}) pdf_array_push_real(ctx, media, n);
      // Nothing inherited from the page tree may crop or turn it.
      pdf_dict_put(ctx, page, PDF_NAME(CropBox), media);
      pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), 0);
      pdf_insert_page(ctx, doc.raw(), pno, page);
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, page);
      pdf_drop_obj(ctx, resources);
      fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  return pno;
}

void drop_pages_from(Document& doc, int count) {
  fz_context* ctx = doc.ctx();
  for (int pno = doc.page_count() - 1; pno >= count; --pno) {
    std::vector<int> objects;
    try {
      objects = doc.content_xrefs(pno);
    } catch (const PdfError&) {
    }
    objects.push_back(doc.page_xref(pno));
    guarded(ctx, "a scratch page cannot be removed", [&] {
      pdf_delete_page(ctx, doc.raw(), pno);
      for (int x : objects)
        if (x > 0) pdf_delete_object(ctx, doc.raw(), x);
    });
  }
}

}  // namespace tw::pdf
