// Small PDFs made through MuPDF for tests and fixtures.
#include "tests/formats/pdf/pdf_builder.h"

#include <algorithm>
#include <cstdlib>

namespace tw::pdf::testing {

// Reads one PDF object from the text; whatever follows the first object is not read. The caller
// owns the returned reference and must drop it or hand it on, as object(), stream() and page() do.
pdf_obj* Builder::parse(const std::string& text) {
  fz_context* ctx = doc_.ctx();
  pdf_obj* obj = nullptr;
  guarded(ctx, "bad object text", [&] {
    // The stream reads straight from the string's memory without a copy, so text has to outlive
    // it; it does, since the stream is dropped before the lambda ends.
    fz_stream* stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    pdf_lexbuf buf;
    pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
    fz_try(ctx) { obj = pdf_parse_stm_obj(ctx, doc_.raw(), stm, &buf); }
    // Runs on success and on a parse error alike, so the lexer buffer, which may have grown onto
    // the heap, and the stream are both released before the error is passed on.
    fz_always(ctx) {
      pdf_lexbuf_fin(ctx, &buf);
      fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  return obj;
}

int Builder::object(const std::string& text) {
  fz_context* ctx = doc_.ctx();
  pdf_obj* obj = parse(text);
  int num = 0;
  guarded(ctx, "cannot add object", [&] {
    // Takes over the reference from parse(), so obj must not be dropped again here. What comes
    // back is an indirect reference, needed only for its number.
    pdf_obj* ref = pdf_add_object_drop(ctx, doc_.raw(), obj);
    num = pdf_to_num(ctx, ref);
    pdf_drop_obj(ctx, ref);
  });
  return num;
}

int Builder::stream(const std::string& dict_text, const std::string& bytes) {
  fz_context* ctx = doc_.ctx();
  pdf_obj* dict = parse(dict_text);
  int num = 0;
  guarded(ctx, "cannot add stream", [&] {
    fz_buffer* buf =
        fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Bytes given with a filter are taken as already encoded.
    int encoded = dict_text.find("/Filter") != std::string::npos;
    // MuPDF writes the Length entry itself, so the dictionary text can leave it out. With encoded
    // at 0 the bytes are stored as plain data; "<</Filter/JBIG2Decode>>" gives 1 and keeps both
    // the filter and the bytes as they are.
    pdf_obj* ref = pdf_add_stream(ctx, doc_.raw(), buf, dict, encoded);
    num = pdf_to_num(ctx, ref);
    pdf_drop_obj(ctx, ref);
    // The document holds its own reference to the dictionary by now; this gives back the one from
    // parse().
    pdf_drop_obj(ctx, dict);
    fz_drop_buffer(ctx, buf);
  });
  return num;
}

int Builder::page(const std::string& resources, const std::string& content, int rotate, float width, float height) {
  fz_context* ctx = doc_.ctx();
  // "N 0 R" names a shared resource dictionary by reference.
  pdf_obj* res = nullptr;
  // The empty check must come first, because back() on an empty string is undefined. For "7 0 R"
  // atoi stops at the blank and gives 7; the generation is taken as 0 whatever the text says.
  if (!resources.empty() && resources.back() == 'R')
    guarded(ctx, "bad reference", [&] { res = pdf_new_indirect(ctx, doc_.raw(), std::atoi(resources.c_str()), 0); });
  else
    res = parse(resources);
  int num = 0;
  guarded(ctx, "cannot add page", [&] {
    fz_buffer* buf =
        fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()), content.size());
    // The page box starts at (0, 0), so content coordinates run from the bottom left corner up to
    // width and height.
    pdf_obj* page = pdf_add_page(ctx, doc_.raw(), fz_make_rect(0, 0, width, height), rotate, res, buf);
    // pdf_add_page only creates the page object; it joins the page tree here, and -1 puts it after
    // the last page.
    pdf_insert_page(ctx, doc_.raw(), -1, page);
    num = pdf_to_num(ctx, page);
    pdf_drop_obj(ctx, page);
    pdf_drop_obj(ctx, res);
    fz_drop_buffer(ctx, buf);
  });
  return num;
}

// The name goes between the parentheses of a PDF string as it is, so unbalanced parentheses or
// backslashes in it would change the object's text.
int Builder::hidden_layer(const std::string& name) {
  const int layer = object("<</Type/OCG/Name(" + name + ")>>");
  fz_context* ctx = doc_.ctx();
  guarded(ctx, "cannot add layer", [&] {
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc_.raw()), PDF_NAME(Root));
    pdf_obj* oc = pdf_dict_put_dict(ctx, root, PDF_NAME(OCProperties), 2);
    // The same layer is referenced twice: OCGs declares it to the document, and OFF in the default
    // configuration D hides it.
    pdf_array_push_drop(ctx, pdf_dict_put_array(ctx, oc, PDF_NAME(OCGs), 1), pdf_new_indirect(ctx, doc_.raw(), layer, 0));
    pdf_obj* d = pdf_dict_put_dict(ctx, oc, PDF_NAME(D), 1);
    pdf_array_push_drop(ctx, pdf_dict_put_array(ctx, d, PDF_NAME(OFF), 1), pdf_new_indirect(ctx, doc_.raw(), layer, 0));
  });
  return layer;
}

int Builder::simple_font(const std::string& path) {
  fz_context* ctx = doc_.ctx();
  int num = 0;
  guarded(ctx, "cannot add font", [&] {
    // With no name given, the font's name comes from the file; the first 0 picks the first face.
    fz_font* font = fz_new_font_from_file(ctx, nullptr, path.c_str(), 0, 0);
    pdf_obj* ref = pdf_add_simple_font(ctx, doc_.raw(), font, PDF_SIMPLE_ENCODING_LATIN);
    num = pdf_to_num(ctx, ref);
    pdf_drop_obj(ctx, ref);
    fz_drop_font(ctx, font);
  });
  return num;
}

// Identity-H makes the codes in a content string two-byte glyph numbers, not characters. Glyph 36
// is written <0024>, and glyph_of() finds the number for a character.
int Builder::cid_font(const std::string& path) {
  fz_context* ctx = doc_.ctx();
  int num = 0;
  guarded(ctx, "cannot add font", [&] {
    fz_font* font = fz_new_font_from_file(ctx, nullptr, path.c_str(), 0, 0);
    pdf_obj* ref = pdf_add_cid_font(ctx, doc_.raw(), font);
    num = pdf_to_num(ctx, ref);
    pdf_drop_obj(ctx, ref);
    fz_drop_font(ctx, font);
  });
  return num;
}

// Builds a throwaway document just to have a MuPDF context. The result is 0, the missing glyph,
// when the font has no glyph for the character.
int Builder::glyph_of(const std::string& path, char32_t c) {
  Builder scratch;
  fz_context* ctx = scratch.doc_.ctx();
  int gid = 0;
  guarded(ctx, "cannot read font", [&] {
    fz_font* font = fz_new_font_from_file(ctx, nullptr, path.c_str(), 0, 0);
    gid = fz_encode_character(ctx, font, static_cast<int>(c));
    fz_drop_font(ctx, font);
  });
  return gid;
}

std::string mupdf_text(const Document& doc, int pno) {
  fz_context* ctx = doc.ctx();
  LoadedPage page(doc, pno);
  std::string out;
  guarded(ctx, "cannot extract text", [&] {
    fz_stext_page* text = fz_new_stext_page_from_page(ctx, page.get(), nullptr);
    fz_buffer* buf = fz_new_buffer_from_stext_page(ctx, text);
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(ctx, buf, &data);
    // data points into the buffer, so the text has to be copied out before the buffer is dropped.
    out.assign(reinterpret_cast<const char*>(data), len);
    fz_drop_buffer(ctx, buf);
    fz_drop_stext_page(ctx, text);
  });
  return out;
}

namespace {

// Pixels of a page, row after row with no padding: each row takes w * n bytes, so px holds w * n *
// h.
struct Render {
  int w = 0, h = 0, n = 0;
  std::vector<unsigned char> px;
};

Render render(const Document& doc, int pno, float zoom) {
  fz_context* ctx = doc.ctx();
  Render r;
  guarded(ctx, "cannot render", [&] {
    // Without an alpha channel the page is drawn on white with three bytes a pixel. A 612 by 792
    // page at zoom 2 becomes 1224 by 1584 pixels.
    fz_pixmap* pix =
        fz_new_pixmap_from_page_number(ctx, &doc.raw()->super, pno, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
    r.w = fz_pixmap_width(ctx, pix);
    r.h = fz_pixmap_height(ctx, pix);
    r.n = fz_pixmap_components(ctx, pix);
    const unsigned char* s = fz_pixmap_samples(ctx, pix);
    const size_t stride = static_cast<size_t>(fz_pixmap_stride(ctx, pix));
    // The pixmap's rows may be longer than their pixels, so each is copied by itself and the
    // padding left out; otherwise equal renders could compare as different.
    for (int y = 0; y < r.h; ++y)
      r.px.insert(r.px.end(), s + static_cast<size_t>(y) * stride,
                  s + static_cast<size_t>(y) * stride + static_cast<size_t>(r.w * r.n));
    fz_drop_pixmap(ctx, pix);
  });
  return r;
}

}  // namespace

std::vector<double> rows_differing(const Document& a, const Document& b, int pno, float zoom) {
  Render ra = render(a, pno, zoom), rb = render(b, pno, zoom);
  const bool same_size = ra.w == rb.w && ra.h == rb.h && ra.n == rb.n;
  std::vector<double> out;
  const size_t row = static_cast<size_t>(ra.w * ra.n);
  for (int y = 0; y < std::max(ra.h, rb.h); ++y) {
    // Offsets are worked out from the first render alone, which holds for the second only when the
    // sizes match; the same_size test below stops the comparison before it would read past either
    // one.
    const size_t at = static_cast<size_t>(y) * row;
    if (!same_size || !std::equal(ra.px.begin() + static_cast<long>(at), ra.px.begin() + static_cast<long>(at + row),
                                  rb.px.begin() + static_cast<long>(at)))
      out.push_back((y + 0.5) / zoom);
  }
  return out;
}

std::vector<std::array<double, 2>> pixels_differing(const Document& a, const Document& b, int pno, float zoom) {
  Render ra = render(a, pno, zoom), rb = render(b, pno, zoom);
  // Real pixel centres are positive, so a point at (-1, -1) cannot be mistaken for one.
  if (ra.w != rb.w || ra.h != rb.h || ra.n != rb.n) return {{-1, -1}};
  std::vector<std::array<double, 2>> out;
  for (int y = 0; y < ra.h; ++y)
    for (int x = 0; x < ra.w; ++x) {
      // The byte where the pixel starts: x 5, y 2 in a render 1224 wide with 3 components is (2 *
      // 1224 + 5) * 3 = 7359. At zoom 2 its centre is reported as (2.75, 1.25).
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(ra.w) + static_cast<size_t>(x)) * static_cast<size_t>(ra.n);
      if (!std::equal(ra.px.begin() + static_cast<long>(at), ra.px.begin() + static_cast<long>(at) + ra.n,
                      rb.px.begin() + static_cast<long>(at)))
        out.push_back({(x + 0.5) / zoom, (y + 0.5) / zoom});
    }
  return out;
}

}  // namespace tw::pdf::testing
