// Comments, attachment pins and form fields of one page, read through the
// object interface and drawn again through MuPDF's appearance writer.
#include "formats/pdf/interactive.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/text.h"
#include "formats/pdf/memory.h"
#include "formats/pdf/page_edit.h"

namespace tw::pdf {
namespace {

// A page loaded for its annotations, dropped with its owner.
class AnnotPage {
 public:
  AnnotPage(const Document& doc, int pno) : ctx_(doc.ctx()) {
    guarded(ctx_, "the page's annotations cannot be read", [&] { page_ = pdf_load_page(ctx_, doc.raw(), pno); });
  }
  ~AnnotPage() {
    if (page_) fz_drop_page(ctx_, &page_->super);
  }
  AnnotPage(const AnnotPage&) = delete;
  AnnotPage& operator=(const AnnotPage&) = delete;
  // Comments, then fields, each with its object.
  std::vector<std::pair<pdf_annot*, pdf_obj*>> all() const {
    std::vector<std::pair<pdf_annot*, pdf_obj*>> out;
    pdf_annot* buf[2] = {nullptr, nullptr};
    guarded(ctx_, "the page's annotations cannot be read", [&] {
      buf[0] = pdf_first_annot(ctx_, page_);
      buf[1] = pdf_first_widget(ctx_, page_);
    });
    for (int list = 0; list < 2; ++list)
      for (pdf_annot* a = buf[list]; a;) {
        pdf_obj* obj = nullptr;
        pdf_annot* next = nullptr;
        guarded(ctx_, "the page's annotations cannot be read", [&] {
          obj = pdf_annot_obj(ctx_, a);
          next = list == 0 ? pdf_next_annot(ctx_, a) : pdf_next_widget(ctx_, a);
        });
        out.emplace_back(a, obj);
        a = next;
      }
    return out;
  }
  // The annotation whose dictionary is `obj` (MuPDF may hold it by
  // reference).
  pdf_annot* find(pdf_obj* obj) const {
    for (auto [a, o] : all()) {
      pdf_obj* resolved = nullptr;
      guarded(ctx_, "the page's annotations cannot be read", [&] { resolved = pdf_resolve_indirect(ctx_, o); });
      if (o == obj || resolved == obj) return a;
    }
    return nullptr;
  }

 private:
  fz_context* ctx_;
  pdf_page* page_ = nullptr;
};

// One of the page's annotations: its place in the page's list, its
// dictionary as looked up then, and its subtype.
struct PageAnnot {
  int index = 0;
  pdf_obj* dict = nullptr;
  std::string subtype;
};

std::vector<PageAnnot> page_annots(const Document& doc, int pno) {
  std::vector<PageAnnot> out;
  pdf_obj* arr = doc.resolve(doc.get(doc.page_obj(pno), "Annots"));
  if (doc.kind(arr) != Document::Kind::array) return out;
  for (int i = 0, n = doc.length(arr); i < n; ++i) {
    pdf_obj* a = doc.resolve(doc.item(arr, i));
    if (doc.kind(a) != Document::Kind::dict) continue;
    out.push_back({i, a, doc.name(doc.get(a, "Subtype"))});
  }
  return out;
}

// The dictionary of the page's `index`th annotation, looked up afresh.
// Loading a page draws the fields that have no appearance of their own in a
// side table of objects: their dictionaries move there, the document keeps
// copies, and MuPDF frees that table at the next edit. A dictionary looked
// up before a page load may so be freed memory after it.
pdf_obj* annot_at(const Document& doc, int pno, int index) {
  pdf_obj* arr = doc.resolve(doc.get(doc.page_obj(pno), "Annots"));
  pdf_obj* a = doc.kind(arr) == Document::Kind::array && index < doc.length(arr) ? doc.resolve(doc.item(arr, index))
                                                                                  : nullptr;
  if (doc.kind(a) != Document::Kind::dict) throw PdfError("an annotation of the page cannot be found");
  return a;
}

std::u32string text_value(const Document& doc, pdf_obj* dict, const char* key) {
  pdf_obj* v = doc.get(dict, key);
  if (doc.kind(v) != Document::Kind::string) return {};
  return from_utf8(text_of_string(doc, v));
}

// Redacts one text entry; true when it changed.
bool redact_entry(Document& doc, FileMemory& memory, pdf_obj* dict, const char* key, bool personish) {
  std::u32string t = text_value(doc, dict, key);
  if (is_blank(t)) return false;
  std::u32string out = memory.redact_str(t, personish);
  if (out == t) return false;
  doc.put_text(dict, key, to_utf8(out));
  return true;
}

// Draws an annotation again from its values. MuPDF writes a new appearance
// into the document itself only when the document asks for it; otherwise it
// keeps it aside and the saved file would still show the old one.
void rebuild(Document& doc, pdf_annot* a) {
  fz_context* ctx = doc.ctx();
  guarded(ctx, "an annotation cannot be drawn again", [&] {
    doc.raw()->resynth_required = 1;
    pdf_dirty_annot(ctx, a);
    pdf_update_annot(ctx, a);
  });
}

// The text an annotation's appearance draws.
std::u32string drawn_text(fz_context* ctx, pdf_annot* a) {
  struct Held {
    fz_context* ctx;
    fz_stext_page* page = nullptr;
    fz_buffer* buf = nullptr;
    ~Held() {
      fz_drop_buffer(ctx, buf);
      fz_drop_stext_page(ctx, page);
    }
  } held{ctx};
  const unsigned char* data = nullptr;
  size_t n = 0;
  guarded(ctx, "an annotation's appearance cannot be read", [&] {
    held.page = pdf_new_stext_page_from_annot(ctx, a, nullptr);
    held.buf = fz_new_buffer_from_stext_page(ctx, held.page);
    unsigned char* d = nullptr;
    n = fz_buffer_storage(ctx, held.buf, &d);
    data = d;
  });
  return data ? from_utf8(std::string_view(reinterpret_cast<const char*>(data), n)) : std::u32string();
}

// The last "<size> Tf" of an appearance stream's bytes, or 0.
double last_tf_size(std::string_view data) {
  double size = 0;
  for (size_t p = data.find("Tf"); p != std::string_view::npos; p = data.find("Tf", p + 2)) {
    size_t e = p;
    if (e == 0 || !std::isspace(static_cast<unsigned char>(data[e - 1]))) continue;
    while (e > 0 && std::isspace(static_cast<unsigned char>(data[e - 1]))) --e;
    size_t s = e;
    while (s > 0 && (std::isdigit(static_cast<unsigned char>(data[s - 1])) || data[s - 1] == '.')) --s;
    if (s == e) continue;
    size = std::atof(std::string(data.substr(s, e - s)).c_str());
  }
  return size;
}

// The font name and size of a default-appearance string ("/Helv 0 Tf 0 g").
std::pair<std::string, double> da_font(std::string_view da) {
  size_t tf = da.rfind("Tf");
  if (tf == std::string_view::npos) return {"", -1};
  size_t slash = da.rfind('/', tf);
  if (slash == std::string_view::npos) return {"", -1};
  size_t e = slash + 1;
  while (e < tf && !std::isspace(static_cast<unsigned char>(da[e]))) ++e;
  double size = std::atof(std::string(da.substr(e, tf - e)).c_str());
  return {std::string(da.substr(slash + 1, e - slash - 1)), size};
}

// `da` with its font size set to `size`.
std::string da_with_size(const std::string& da, double size) {
  size_t tf = da.rfind("Tf");
  size_t slash = da.rfind('/', tf);
  size_t e = slash + 1;
  while (e < tf && !std::isspace(static_cast<unsigned char>(da[e]))) ++e;
  char buf[32];
  std::snprintf(buf, sizeof buf, " %.2f ", size);
  return da.substr(0, e) + buf + da.substr(tf);
}

}  // namespace

std::optional<double> auto_size(Document& doc, pdf_obj* widget, std::u32string_view value) {
  try {
    fz_context* ctx = doc.ctx();
    int type = 0, flags = 0;
    std::string da;
    guarded(ctx, "a field cannot be read", [&] {
      type = pdf_field_type(ctx, widget);
      flags = pdf_field_flags(ctx, widget);
    });
    if (type != PDF_WIDGET_TYPE_TEXT || (flags & (PDF_TX_FIELD_IS_MULTILINE | PDF_TX_FIELD_IS_COMB))) return std::nullopt;
    pdf_obj* da_obj = nullptr;
    guarded(ctx, "a field cannot be read", [&] { da_obj = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(DA)); });
    da = doc.string_bytes(da_obj);
    auto [font, da_size] = da_font(da);
    if (da_size > 0) return std::nullopt;
    pdf_obj* n = doc.get(widget, "AP/N");
    if (doc.kind(n) != Document::Kind::ref || !doc.is_stream(doc.xref_of(n))) return std::nullopt;
    double size = last_tf_size(doc.stream(doc.xref_of(n)));
    if (size <= 0) return std::nullopt;
    std::string low = to_utf8(to_lower(from_utf8(font.substr(0, 4))));
    const char* base = low == "cour" ? "Courier" : low == "tiro" ? "Times-Roman" : "Helvetica";
    auto program = doc.base14_program(base);
    if (!program) return std::nullopt;
    double width = program->text_length(value) * size;
    pdf_obj* rect = doc.resolve(doc.get(widget, "Rect"));
    if (doc.kind(rect) != Document::Kind::array || doc.length(rect) != 4) return std::nullopt;
    double room = std::fabs(doc.number(doc.item(rect, 2)) - doc.number(doc.item(rect, 0))) - 4;
    if (width > room && room > 0) size = std::max(4.0, size * room / width);
    return std::round(size * 100) / 100;
  } catch (const PdfError&) {
    return std::nullopt;
  }
}

std::vector<DrawnAnnot> drawn_annots(const Document& doc, int pno) {
  AnnotPage page(doc, pno);
  std::vector<DrawnAnnot> out;
  for (auto [a, obj] : page.all()) {
    pdf_obj* dict = doc.resolve(obj);
    DrawnAnnot d{dict, doc.xref_of(obj), doc.name(doc.get(dict, "Subtype")) == "Widget", {}};
    if (!d.widget) {
      try {
        d.text = drawn_text(doc.ctx(), a);
      } catch (const PdfError&) {
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<int> appearance_streams(const Document& doc, pdf_obj* annot) {
  std::vector<int> out;
  pdf_obj* ap = doc.resolve(doc.get(annot, "AP"));
  if (doc.kind(ap) != Document::Kind::dict) return out;
  for (const char* key : {"N", "D", "R"}) {
    pdf_obj* v = doc.get(ap, key);
    if (doc.kind(v) == Document::Kind::ref && doc.is_stream(doc.xref_of(v))) {
      out.push_back(doc.xref_of(v));
      continue;
    }
    pdf_obj* states = doc.resolve(v);
    if (doc.kind(states) != Document::Kind::dict) continue;
    // Every state's stream, whatever its generation number.
    for (int i = 0, n = doc.length(states); i < n; ++i) {
      pdf_obj* s = doc.value_at(states, i);
      if (doc.kind(s) == Document::Kind::ref && doc.is_stream(doc.xref_of(s))) out.push_back(doc.xref_of(s));
    }
  }
  return out;
}

void blank_appearance(Document& doc, pdf_obj* annot) {
  for (int x : appearance_streams(doc, annot)) doc.write_stream(x, "");
}

void Interactive::annots(int pno) {
  std::vector<pdf_obj*> redraw;
  std::vector<PageAnnot> list;
  try {
    list = page_annots(doc_, pno);
  } catch (const PdfError& e) {
    warn_("page " + std::to_string(pno + 1) + ": annotations not checked (" + e.tw_reason + ")", true);
    return;
  }
  // No page is loaded while these dictionaries are in use.
  for (const PageAnnot& entry : list) {
    pdf_obj* a = entry.dict;
    const std::string& subtype = entry.subtype;
    if (subtype == "Widget" || subtype == "Link") continue;
    bool changed = false;
    try {
      changed = redact_entry(doc_, memory_, a, "Contents", false);
      changed |= redact_entry(doc_, memory_, a, "Subj", false);
      changed |= redact_entry(doc_, memory_, a, "T", true);
      // Viewers show the rich-text copy before the plain contents.
      if (changed && doc_.get(a, "RC") && doc_.kind(doc_.get(a, "RC")) != Document::Kind::null) doc_.remove(a, "RC");
    } catch (const PdfError& e) {
      warn_("page " + std::to_string(pno + 1) + ": annotation not updated (" + e.tw_reason + ")", true);
      continue;
    }
    if (subtype == "FileAttachment") {
      try {
        pdf_obj* fs = doc_.get(a, "FS");
        if (fs) attachment_(fs);
      } catch (const PdfError& e) {
        warn_("attachment annotation not processed (" + e.tw_reason + ")", true);
      }
    }
    if (changed && subtype == "FreeText") redraw.push_back(a);
  }
  if (redraw.empty()) return;
  try {
    AnnotPage page(doc_, pno);
    for (pdf_obj* obj : redraw)
      if (pdf_annot* a = page.find(obj)) rebuild(doc_, a);
  } catch (const PdfError&) {
    // left to appearances(), which blanks what still shows a value
  }
}

void Interactive::widgets(int pno) {
  fz_context* ctx = doc_.ctx();
  std::vector<PageAnnot> list;
  try {
    list = page_annots(doc_, pno);
  } catch (const PdfError& e) {
    warn_("page " + std::to_string(pno + 1) + ": form fields not checked (" + e.tw_reason + ")", true);
    return;
  }
  for (const PageAnnot& field : list) {
    if (field.subtype != "Widget") continue;
    try {
      // The page is loaded below for every changed field: each field is
      // looked up afresh, and again after the load.
      pdf_obj* w = annot_at(doc_, pno, field.index);
      bool changed = false;
      int type = 0;
      const char* value = nullptr;
      guarded(ctx, "a field cannot be read", [&] {
        type = pdf_field_type(ctx, w);
        value = pdf_field_value(ctx, w);
      });
      std::u32string new_value;
      if (type == PDF_WIDGET_TYPE_TEXT && value && !is_blank(from_utf8(value))) {
        std::u32string v = from_utf8(value);
        new_value = memory_.redact_str(v);
        if (new_value != v) {
          doc_.put_text(w, "V", to_utf8(new_value));
          changed = true;
        }
      }
      changed |= redact_entry(doc_, memory_, w, "TU", false);
      pdf_obj* opt = doc_.resolve(doc_.get(w, "Opt"));
      if (doc_.kind(opt) == Document::Kind::array)
        for (int i = 0, n = doc_.length(opt); i < n; ++i) {
          pdf_obj* item = doc_.item(opt, i);
          if (doc_.kind(item) != Document::Kind::string) continue;  // export and display pairs pass here
          std::u32string t = from_utf8(text_of_string(doc_, item));
          std::u32string out = memory_.redact_str(t);
          if (out == t) continue;
          doc_.set_text_item(opt, i, to_utf8(out));
          changed = true;
        }
      if (!changed) continue;
      pdf_obj* da = doc_.get(w, "DA");
      bool own_da = doc_.kind(da) == Document::Kind::string;
      std::string old_da = own_da ? doc_.string_bytes(da) : "";
      std::optional<double> size = new_value.empty() ? std::nullopt : auto_size(doc_, w, new_value);
      if (size && own_da) doc_.put_text(w, "DA", da_with_size(old_da, *size));
      AnnotPage page(doc_, pno);
      if (pdf_annot* a = page.find(annot_at(doc_, pno, field.index))) rebuild(doc_, a);
      // The stored field stays auto-sized for viewers that draw it again.
      if (size && own_da) doc_.put_text(annot_at(doc_, pno, field.index), "DA", old_da);
    } catch (const PdfError& e) {
      warn_("page " + std::to_string(pno + 1) + ": form field not updated (" + e.tw_reason + ")", true);
    }
  }
}

void Interactive::appearances(int pno) {
  fz_context* ctx = doc_.ctx();
  std::unique_ptr<AnnotPage> page;
  std::vector<std::pair<pdf_annot*, pdf_obj*>> all;
  try {
    page = std::make_unique<AnnotPage>(doc_, pno);
    all = page->all();
  } catch (const PdfError&) {
    return;
  }
  auto shows_values = [&](pdf_annot* a) {
    std::u32string text = drawn_text(ctx, a);
    return !is_blank(text) && !memory_.plan(text, true).empty();
  };
  for (auto [a, obj] : all) {
    try {
      if (!shows_values(a)) continue;
    } catch (const PdfError&) {
      continue;
    }
    std::string subtype = doc_.name(doc_.get(obj, "Subtype"));
    if (subtype == "FreeText" || subtype == "Widget") {
      try {
        rebuild(doc_, a);
        if (!shows_values(a)) continue;
      } catch (const PdfError&) {
      }
    }
    try {
      blank_appearance(doc_, obj);
      warn_("page " + std::to_string(pno + 1) + ": an annotation's appearance showed personal data and was blanked",
            false);
    } catch (const PdfError& e) {
      warn_("page " + std::to_string(pno + 1) + ": an annotation's appearance could not be blanked (" + e.tw_reason +
                ")",
            true);
    }
  }
}

}  // namespace tw::pdf
