// Page edits and document reads and writes through MuPDF, every call guarded.
#include "formats/pdf/page_edit.h"

#include <sodium.h>

#include <cstring>

namespace tw::pdf {
namespace {

// References kept across several guarded calls, dropped at the end.
struct KeptObjects {
  // Must outlive this struct, since the destructor drops every reference through it.
  fz_context* ctx;
  // Each pointer stands for one reference taken with pdf_keep_obj, so it is dropped exactly once,
  // also when a later guarded call throws.
  std::vector<pdf_obj*> objs;
  ~KeptObjects() {
    for (pdf_obj* o : objs) pdf_drop_obj(ctx, o);
  }
};

}  // namespace

// Works in three steps: take the file's own Redact entries off Annots, let MuPDF redact with one
// mark per box, then put back the marks and any link that went missing. With no boxes the page is
// not touched at all.
void remove_text(Document& doc, int pno, const std::vector<Box>& boxes) {
  if (boxes.empty()) return;
  fz_context* ctx = doc.ctx();
  // Declared before the LoadedPage below, so it is still in place while the page is loaded and is
  // undone only after that page is gone.
  UnrotatedPage unrotated(doc, pno);
  pdf_obj* pobj = doc.page_obj(pno);
  int n = 0;
  // The entries are counted in a call of their own so the vectors can reserve room outside it. The
  // push_back calls in the next guarded block then never allocate, and so cannot throw a C++
  // exception through MuPDF's error handling.
  guarded(ctx, "the page's annotations cannot be read", [&] {
    pdf_obj* a = pdf_dict_get(ctx, pobj, PDF_NAME(Annots));
    n = pdf_is_array(ctx, a) ? pdf_array_len(ctx, a) : 0;
  });
  KeptObjects pending{ctx, {}}, links{ctx, {}};
  pending.objs.reserve(static_cast<size_t>(n));
  links.objs.reserve(static_cast<size_t>(n));
  // The file's own marks must not be applied with ours: they come off the
  // page now and go back afterwards.
  guarded(ctx, "the page's annotations cannot be read", [&] {
    pdf_obj* a = pdf_dict_get(ctx, pobj, PDF_NAME(Annots));
    // Backwards, because deleting entry i shifts only the entries after it, which were already
    // visited.
    for (int i = n - 1; i >= 0; --i) {
      pdf_obj* it = pdf_array_get(ctx, a, i);
      pdf_obj* st = pdf_dict_get(ctx, it, PDF_NAME(Subtype));
      if (pdf_name_eq(ctx, st, PDF_NAME(Redact))) {
        // The reference is taken before the delete, as the array may hold the last one to a direct
        // object.
        pending.objs.push_back(pdf_keep_obj(ctx, it));
        pdf_array_delete(ctx, a, i);
      } else if (pdf_name_eq(ctx, st, PDF_NAME(Link))) {
        // Links stay on the page. They are only remembered, to find out later which ones the
        // redaction removed.
        links.objs.push_back(pdf_keep_obj(ctx, it));
      }
    }
  });
  {
    // Loaded only now because MuPDF builds a page's annotation list on loading, and the file's own
    // marks must not be in it. The inner block drops the page before Annots is edited again.
    LoadedPage page(doc, pno);
    pdf_page* pp = pdf_page_from_fz_page(ctx, page.get());
    const Box* b = boxes.data();
    size_t count = boxes.size();
    guarded(ctx, "the page's text cannot be removed", [&] {
      for (size_t i = 0; i < count; ++i) {
        pdf_annot* mark = pdf_create_annot(ctx, pp, PDF_ANNOT_REDACT);
        // The page keeps its own hold on the annotation, so this reference is dropped whether or
        // not setting the rectangle fails.
        fz_try(ctx) {
          pdf_set_annot_rect(ctx, mark, fz_make_rect(static_cast<float>(b[i].x0), static_cast<float>(b[i].y0),
                                                     static_cast<float>(b[i].x1), static_cast<float>(b[i].y1)));
        }
        fz_always(ctx) { pdf_drop_annot(ctx, mark); }
        fz_catch(ctx) { fz_rethrow(ctx); }
      }
      // Only text is to go: no black boxes are painted and images are left alone. The fields not
      // set here stay zero, which in MuPDF means that line art is kept and text is removed.
      pdf_redact_options opts{};
      opts.black_boxes = 0;
      opts.image_method = PDF_REDACT_IMAGE_NONE;
      pdf_redact_page(ctx, doc.raw(), pp, &opts);
    });
  }
  guarded(ctx, "the page's annotations cannot be restored", [&] {
    // Looked up afresh, since the redaction may have changed the array or removed it. A missing
    // one is created, even if nothing is left to put in it.
    pdf_obj* a = pdf_dict_get(ctx, pobj, PDF_NAME(Annots));
    if (!pdf_is_array(ctx, a)) a = pdf_dict_put_array(ctx, pobj, PDF_NAME(Annots), n);
    for (pdf_obj* link : links.objs) {
      bool present = false;
      int len = pdf_array_len(ctx, a);
      // pdf_objcmp gives 0 for equal objects, so the loop stops at the first match. A link that
      // was listed twice and dropped goes back once, because the second copy finds the first.
      for (int i = 0; i < len && !present; ++i) present = !pdf_objcmp(ctx, pdf_array_get(ctx, a, i), link);
      if (!present) pdf_array_push(ctx, a, link);
    }
    for (pdf_obj* mark : pending.objs) pdf_array_push(ctx, a, mark);
  });
}

PageSpace page_space(const Document& doc, int pno) {
  UnrotatedPage unrotated(doc, pno);
  LoadedPage page(doc, pno);
  fz_context* ctx = doc.ctx();
  PageSpace out;
  guarded(ctx, "the page's box cannot be read", [&] {
    fz_rect media;
    fz_matrix ctm;
    // The matrix from MuPDF leads from content space to page space, so its inverse is what callers
    // need to place content. For a plain 595 by 842 page, the point (0, 100) below the top edge
    // becomes (0, 742) in content space, where y grows upwards.
    pdf_page_transform(ctx, pdf_page_from_fz_page(ctx, page.get()), &media, &ctm);
    out.to_content = fz_invert_matrix(ctm);
    out.box = fz_transform_rect(media, ctm);
  });
  return out;
}

std::string add_page_resource(Document& doc, int pno, const std::string& category, const std::string& prefix,
                              pdf_obj* value, bool numbered) {
  fz_context* ctx = doc.ctx();
  pdf_obj* pobj = doc.page_obj(pno);
  char name[64] = {0};
  bool taken = false;
  guarded(ctx, "a resource cannot be added to the page", [&] {
    pdf_obj* res = pdf_dict_get(ctx, pobj, PDF_NAME(Resources));
    // A Resources entry on the page hides the inherited one completely. Starting from a copy keeps
    // the fonts and images that the page's content already names; an empty dictionary would lose
    // them.
    if (!pdf_is_dict(ctx, res)) {
      pdf_obj* inherited = pdf_dict_get_inheritable(ctx, pobj, PDF_NAME(Resources));
      res = pdf_is_dict(ctx, inherited) ? pdf_copy_dict(ctx, inherited) : pdf_new_dict(ctx, doc.raw(), 4);
      pdf_dict_put_drop(ctx, pobj, PDF_NAME(Resources), res);
    }
    pdf_obj* cat = pdf_dict_gets(ctx, res, category.c_str());
    if (!pdf_is_dict(ctx, cat)) cat = pdf_dict_puts_dict(ctx, res, category.c_str(), 4);
    if (numbered) {
      // With F0 and F1 in use and the prefix F, the loop stops at k = 2 and leaves F2 in the
      // buffer.
      for (int k = 0; k < 100000; ++k) {
        fz_snprintf(name, sizeof name, "%s%d", prefix.c_str(), k);
        if (!pdf_dict_gets(ctx, cat, name)) break;
      }
    } else {
      fz_strlcpy(name, prefix.c_str(), sizeof name);
      // The value is not added in this case, and the caller learns of it from the empty name.
      if (pdf_dict_gets(ctx, cat, name)) {
        taken = true;
        return;
      }
    }
    // The dictionary takes its own reference, so the caller still has to drop the one it holds on
    // the value.
    pdf_dict_puts(ctx, cat, name, value);
  });
  return taken ? std::string() : std::string(name);
}

// The caller owns the returned reference and must drop it. The same holds for the other two
// functions that return a new object.
pdf_obj* add_program_font(Document& doc, const FontProgram& font) {
  pdf_obj* obj = nullptr;
  guarded(doc.ctx(), "a font cannot be added", [&] { obj = pdf_add_cid_font(doc.ctx(), doc.raw(), font.raw()); });
  return obj;
}

// No font program is embedded, so the name must be one that viewers supply themselves, such as
// Helvetica.
pdf_obj* add_standard_font(Document& doc, const std::string& base_font) {
  fz_context* ctx = doc.ctx();
  pdf_obj* obj = nullptr;
  guarded(ctx, "a font cannot be added", [&] {
    pdf_obj* d = pdf_new_dict(ctx, doc.raw(), 4);
    fz_try(ctx) {
      pdf_dict_put(ctx, d, PDF_NAME(Type), PDF_NAME(Font));
      pdf_dict_put(ctx, d, PDF_NAME(Subtype), PDF_NAME(Type1));
      pdf_dict_put_name(ctx, d, PDF_NAME(BaseFont), base_font.c_str());
      pdf_dict_put(ctx, d, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
      // Gives back an indirect reference to the new object, which is why the direct dictionary can
      // be dropped below.
      obj = pdf_add_object(ctx, doc.raw(), d);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, d); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  return obj;
}

pdf_obj* add_opacity(Document& doc, double alpha) {
  fz_context* ctx = doc.ctx();
  pdf_obj* obj = nullptr;
  guarded(ctx, "a graphics state cannot be added", [&] {
    pdf_obj* d = pdf_new_dict(ctx, doc.raw(), 2);
    fz_try(ctx) {
      pdf_dict_put(ctx, d, PDF_NAME(Type), PDF_NAME(ExtGState));
      // The lower-case key covers fills only; strokes keep the opacity they had. PDF expects a
      // value from 0 to 1.
      pdf_dict_put_real(ctx, d, PDF_NAME(ca), alpha);
      obj = pdf_add_object(ctx, doc.raw(), d);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, d); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  return obj;
}

// Contents becomes an array of a "q" stream, the old streams and a stream with "Q" and the new
// bytes. The old streams are not rewritten, and the new bytes start from the graphics state the
// page began with, whatever matrix or colour the old content set. A second call wraps the result
// of the first in the same way.
void append_content(Document& doc, int pno, const std::string& bytes) {
  fz_context* ctx = doc.ctx();
  pdf_obj* pobj = doc.page_obj(pno);
  std::string tail = "\nQ\n" + bytes;
  guarded(ctx, "the page's content cannot be written", [&] {
    fz_buffer* head_buf = nullptr;
    fz_buffer* tail_buf = nullptr;
    pdf_obj* head = nullptr;
    pdf_obj* end = nullptr;
    pdf_obj* arr = nullptr;
    // These are assigned inside fz_try and read in fz_always. Without fz_var a long jump out of
    // the try could leave them with stale values, and the drops would leak or miss objects.
    fz_var(head_buf);
    fz_var(tail_buf);
    fz_var(head);
    fz_var(end);
    fz_var(arr);
    fz_try(ctx) {
      head_buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("q\n"), 2);
      tail_buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(tail.data()), tail.size());
      head = pdf_add_stream(ctx, doc.raw(), head_buf, nullptr, 0);
      end = pdf_add_stream(ctx, doc.raw(), tail_buf, nullptr, 0);
      pdf_obj* old = pdf_dict_get(ctx, pobj, PDF_NAME(Contents));
      arr = pdf_new_array(ctx, doc.raw(), 4);
      pdf_array_push(ctx, arr, head);
      // Contents may be an array, a single stream or absent. Array entries are pushed one by one
      // because a content array must not hold another array.
      if (pdf_is_array(ctx, old)) {
        int len = pdf_array_len(ctx, old);
        for (int i = 0; i < len; ++i) pdf_array_push(ctx, arr, pdf_array_get(ctx, old, i));
      } else if (old) {
        pdf_array_push(ctx, arr, old);
      }
      pdf_array_push(ctx, arr, end);
      pdf_dict_put(ctx, pobj, PDF_NAME(Contents), arr);
    }
    // The array and the page hold references of their own by now, so the local ones go on success
    // as well. Those never reached are still null, which the drop functions accept.
    fz_always(ctx) {
      pdf_drop_obj(ctx, arr);
      pdf_drop_obj(ctx, head);
      pdf_drop_obj(ctx, end);
      fz_drop_buffer(ctx, head_buf);
      fz_drop_buffer(ctx, tail_buf);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
}

std::string text_of_string(const Document& doc, pdf_obj* str) {
  const char* t = nullptr;
  guarded(doc.ctx(), "a text of the PDF cannot be read", [&] { t = pdf_to_text_string(doc.ctx(), str); });
  // MuPDF owns the converted text and keeps it with the string object, so it is copied out here.
  return t ? t : "";
}

std::vector<std::string> link_targets(const Document& doc, int pno) {
  fz_context* ctx = doc.ctx();
  LoadedPage page(doc, pno);
  fz_link* links = nullptr;
  guarded(ctx, "the page's links cannot be read", [&] { links = fz_load_links(ctx, page.get()); });
  std::vector<std::string> out;
  // A link without a target still gets an entry, so positions match MuPDF's list of links.
  for (fz_link* l = links; l; l = l->next) out.emplace_back(l->uri ? l->uri : "");
  // Drops the whole chain, not just its first link.
  fz_drop_link(ctx, links);
  return out;
}

std::map<std::string, std::string> info_strings(const Document& doc) {
  fz_context* ctx = doc.ctx();
  std::map<std::string, std::string> out;
  pdf_obj* info = nullptr;
  int n = 0;
  guarded(ctx, "the PDF's information cannot be read", [&] {
    info = pdf_dict_get(ctx, pdf_trailer(ctx, doc.raw()), PDF_NAME(Info));
    n = pdf_is_dict(ctx, info) ? pdf_dict_len(ctx, info) : 0;
  });
  for (int i = 0; i < n; ++i) {
    pdf_obj* key = nullptr;
    pdf_obj* val = nullptr;
    // Each entry is read in a guarded call that ends before text_of_string starts its own and
    // before the map allocates. The key and value are borrowed from the Info map.
    guarded(ctx, "the PDF's information cannot be read", [&] {
      key = pdf_dict_get_key(ctx, info, i);
      val = pdf_dict_get_val(ctx, info, i);
      // Entries that are not strings, such as the name under Trapped, are left out.
      if (!pdf_is_string(ctx, val)) val = nullptr;
    });
    if (!val) continue;
    out[pdf_to_name(ctx, key)] = text_of_string(doc, val);
  }
  return out;
}

void set_info_string(Document& doc, const std::string& key, const std::string& utf8) {
  fz_context* ctx = doc.ctx();
  guarded(ctx, "the PDF's information cannot be written", [&] {
    pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc.raw()), PDF_NAME(Info));
    // Without an Info map nothing is written and no error is raised. The new string's reference
    // passes to the dictionary.
    if (pdf_is_dict(ctx, info)) pdf_dict_puts_drop(ctx, info, key.c_str(), pdf_new_text_string(ctx, utf8.c_str()));
  });
}

std::optional<OwnerLock> owner_lock(const Document& doc) {
  fz_context* ctx = doc.ctx();
  char desc[256] = {0};
  int permissions = 0;
  guarded(ctx, "the PDF's lock cannot be read", [&] {
    // The cast works because a pdf_document begins with its fz_document. The text reads like
    // "Standard V4 R4 128-bit AES", or "None".
    fz_lookup_metadata(ctx, reinterpret_cast<fz_document*>(doc.raw()), FZ_META_ENCRYPTION, desc, sizeof desc);
    permissions = pdf_document_permissions(ctx, doc.raw());
  });
  std::string d = desc;
  if (d.empty() || d == "None") return std::nullopt;
  // Needed before any random bytes are drawn. A result of 1 only means it was already initialised.
  if (sodium_init() < 0) throw PdfError("the PDF's lock cannot be renewed");
  OwnerLock lock;
  // "Standard V5 R6 256-bit AES" gives AES-256. Everything else gives AES-128, so a file with
  // "Standard V2 R3 128-bit RC4" moves to AES when saved with this lock.
  bool strong = d.find("256") != std::string::npos || d.find("R6") != std::string::npos ||
                d.find("R5") != std::string::npos;
  lock.method = strong ? PDF_ENCRYPT_AES_256 : PDF_ENCRYPT_AES_128;
  lock.permissions = permissions;
  unsigned char raw[24];
  randombytes_buf(raw, sizeof raw);
  // 24 bytes make 32 characters without padding, and the macro adds one for the closing zero.
  char text[sodium_base64_ENCODED_LEN(24, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  lock.owner_password = text;
  sodium_memzero(raw, sizeof raw);
  return lock;
}

void save_rewrite(const Document& doc, const std::string& path, const std::optional<OwnerLock>& lock) {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_incremental = 0;
  // Unused objects go and the rest are renumbered, but identical objects
  // are never merged: MuPDF would merge identical pages (blank pages
  // sharing their content) into one page listed many times.
  opts.do_garbage = 2;
  opts.do_compress = 1;
  opts.do_compress_fonts = 1;
  opts.do_compress_images = 0;
  opts.do_clean = 0;
  opts.do_sanitize = 0;
  // Without a lock the output is unencrypted, even when the source was encrypted.
  opts.do_encrypt = PDF_ENCRYPT_NONE;
  if (lock) {
    opts.do_encrypt = lock->method;
    opts.permissions = lock->permissions;
    fz_strlcpy(opts.opwd_utf8, lock->owner_password.c_str(), sizeof opts.opwd_utf8);
    // An empty user password lets the file open without asking, while the owner password still
    // guards the permissions.
    opts.upwd_utf8[0] = 0;
  }
  doc.run_save("the PDF cannot be written", [&] { pdf_save_document(doc.ctx(), doc.raw(), path.c_str(), &opts); });
  sodium_memzero(opts.opwd_utf8, sizeof opts.opwd_utf8);
}

// A new Flate-compressed image object holding `picture` (grey or RGB, 8
// bits), with `smask` as its soft mask when not 0; its object number.
int add_image(Document& doc, const Raster& picture, int smask) {
  // Compressed before the guarded call because deflate_bytes reports failure with a C++ exception.
  const std::string data = deflate_bytes(picture.px);
  fz_context* ctx = doc.ctx();
  int xref = 0;
  guarded(ctx, "a picture of the PDF cannot be written", [&] {
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    pdf_obj* dict = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(dict);
    fz_var(ref);
    fz_try(ctx) {
      dict = pdf_new_dict(ctx, doc.raw(), 8);
      pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
      pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
      pdf_dict_put_int(ctx, dict, PDF_NAME(Width), picture.w);
      pdf_dict_put_int(ctx, dict, PDF_NAME(Height), picture.h);
      pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), picture.n == 1 ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
      pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
      pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
      // The mask is named by object number with generation 0, as returned by an earlier call of
      // this function.
      if (smask > 0) pdf_dict_put_drop(ctx, dict, PDF_NAME(SMask), pdf_new_indirect(ctx, doc.raw(), smask, 0));
      // The final 1 says the data is already compressed, so it is stored as given and must agree
      // with the Filter entry.
      ref = pdf_add_stream(ctx, doc.raw(), buf, dict, 1);
      // The number stays valid after the reference is dropped. The caller has to link the object
      // from somewhere, or save_rewrite discards it as unused.
      xref = pdf_to_num(ctx, ref);
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, ref);
      pdf_drop_obj(ctx, dict);
      fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  return xref;
}

}  // namespace tw::pdf
