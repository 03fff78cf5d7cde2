// The MuPDF layer: contexts with lock callbacks, documents, streams read with
// a size limit, rotation, font programs and the glyph trace device.
#include "formats/pdf/mupdf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <pthread.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace tw::pdf {

namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void lock_cb(void*, int n) { g_locks[n].lock(); }
void unlock_cb(void*, int n) { g_locks[n].unlock(); }

// No single block MuPDF asks for may pass this. A picture or page whose
// own data declares a huge size (a JBIG2 page of 100,000 x 100,000 pixels
// inside an image of 1,000 x 1,000) then fails to decode, and is covered as
// undecodable, instead of taking the machine's memory; MuPDF empties its
// caches and retries before it gives up. The largest blocks the handler
// itself needs (a picture of 120 megapixels in four channels, a render of
// 40,000,000 pixels) stay well below it.
constexpr size_t MAX_ALLOCATION = size_t{768} << 20;

// What MuPDF may allocate in all, block after block, while it opens one
// document. Opening reads each object a few times at most, so a file of any
// size, however damaged, stays far below it. A damaged object stream is the
// exception: MuPDF's repair lists every object the stream names and then, for
// each one, parses the stream's whole table again and fails at the same bad
// entry, so a few kilobytes naming 100,000 objects keep it busy for hours.
// Each of those passes allocates the table anew, which runs the budget out
// within a second, and the file is refused as damaged.
class OpenBudget {
 public:
  explicit OpenBudget(size_t file_bytes) : left_((size_t{128} << 20) + 64 * file_bytes) { current_ = this; }
  ~OpenBudget() { current_ = nullptr; }
  OpenBudget(const OpenBudget&) = delete;
  OpenBudget& operator=(const OpenBudget&) = delete;

  // False once the document opening on this thread has asked for more than
  // its budget; true when no document is opening on it.
  static bool charge(size_t size) {
    OpenBudget* b = current_;
    if (!b) return true;
    if (b->spent_ || size > b->left_) {
      b->spent_ = true;
      return false;
    }
    b->left_ -= size;
    return true;
  }
  // MuPDF catches some failed allocations and goes on, so a document that
  // opened may still have run out on the way.
  void check() const {
    if (spent_) throw PdfError("the PDF is damaged beyond repair");
  }

 private:
  // A document opens on one thread, which is the thread its allocations
  // come from.
  static thread_local OpenBudget* current_;
  size_t left_;
  bool spent_ = false;
};
thread_local OpenBudget* OpenBudget::current_ = nullptr;

void* capped_malloc(void*, size_t size) {
  return size > MAX_ALLOCATION || !OpenBudget::charge(size) ? nullptr : std::malloc(size);
}
void* capped_realloc(void*, void* old, size_t size) {
  return size > MAX_ALLOCATION || !OpenBudget::charge(size) ? nullptr : std::realloc(old, size);
}
void capped_free(void*, void* p) { std::free(p); }

// The process-wide context every document clones; MuPDF's resource store and
// font cache are shared between the clones under the locks above.
fz_context* base_context() {
  static fz_context* base = [] {
    static fz_locks_context locks{nullptr, lock_cb, unlock_cb};
    static fz_alloc_context alloc{nullptr, capped_malloc, capped_realloc, capped_free};
    fz_context* ctx = fz_new_context(&alloc, &locks, FZ_STORE_DEFAULT);
    if (!ctx) throw PdfError("the PDF library could not start");
    // Warnings about repaired files go nowhere: a repaired file is read as
    // MuPDF repaired it, and the messages could name the file.
    fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
    fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
    return ctx;
  }();
  return base;
}

fz_context* new_context() {
  fz_context* ctx = fz_clone_context(base_context());
  if (!ctx) throw PdfError("the PDF library could not start");
  return ctx;
}

// Owns a cloned context until a document takes it over.
struct ContextHolder {
  fz_context* ctx = new_context();
  ~ContextHolder() {
    if (ctx) fz_drop_context(ctx);
  }
  fz_context* release() { return std::exchange(ctx, nullptr); }
};

struct StreamHolder {
  fz_context* ctx;
  fz_stream* stm = nullptr;
  ~StreamHolder() {
    if (stm) fz_drop_stream(ctx, stm);
  }
};

struct BufferHolder {
  fz_context* ctx;
  fz_buffer* buf = nullptr;
  ~BufferHolder() {
    if (buf) fz_drop_buffer(ctx, buf);
  }
};

std::string read_all(fz_context* ctx, fz_stream* stm) {
  std::string out;
  unsigned char chunk[65536];
  for (;;) {
    size_t n = 0;
    guarded(ctx, "a stream of the PDF cannot be read", [&] { n = fz_read(ctx, stm, chunk, sizeof chunk); });
    if (n == 0) break;
    if (out.size() + n > MAX_STREAM_BYTES) throw PdfError("a stream of the PDF is too large");
    out.append(reinterpret_cast<const char*>(chunk), n);
  }
  return out;
}

// The trace device: one TracedGlyph per glyph MuPDF draws. MuPDF paints one
// show in a fixed order of calls with the same text object (fill, stroke,
// clip, invisible, as its render mode asks); a call that repeats the previous
// text object at the same place later in that order is the same glyphs
// painted again and is recorded once. A form painted twice at the same place
// starts again with its first kind of call and is recorded twice.
enum PaintKind { PAINT_FILL, PAINT_STROKE, PAINT_CLIP, PAINT_CLIP_STROKE, PAINT_IGNORE };

struct TraceDevice {
  fz_device super;
  std::vector<TracedGlyph>* out;
  const fz_text* last_text;
  fz_matrix last_ctm;
  float last_x, last_y;
  int last_len;
  int last_kind;
  bool failed;
  bool* too_many;
  bool* broke;  // the trace could not be recorded whole
  fz_cookie* cookie;
};

void trace_text(fz_context* ctx, TraceDevice* dev, const fz_text* text, fz_matrix ctm, int kind) {
  if (dev->failed) return;
  const fz_text_span* head = text->head;
  const fz_matrix& m0 = dev->last_ctm;
  bool same_ctm = m0.a == ctm.a && m0.b == ctm.b && m0.c == ctm.c && m0.d == ctm.d && m0.e == ctm.e && m0.f == ctm.f;
  bool repeat = head && text == dev->last_text && same_ctm && head->len == dev->last_len && head->len > 0 &&
                head->items[0].x == dev->last_x && head->items[0].y == dev->last_y && kind > dev->last_kind;
  dev->last_text = text;
  dev->last_ctm = ctm;
  dev->last_kind = kind;
  dev->last_len = head ? head->len : 0;
  dev->last_x = head && head->len ? head->items[0].x : 0;
  dev->last_y = head && head->len ? head->items[0].y : 0;
  if (repeat) return;
  for (const fz_text_span* span = head; span; span = span->next) {
    float asc = fz_font_ascender(ctx, span->font);
    float desc = fz_font_descender(ctx, span->font);
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& it = span->items[i];
      fz_matrix trm = span->trm;
      trm.e = it.x;
      trm.f = it.y;
      fz_matrix m = fz_concat(trm, ctm);
      float adv = it.gid >= 0 ? fz_advance_glyph(ctx, span->font, it.gid, span->wmode) : 0.0f;
      fz_rect box = fz_transform_rect(fz_make_rect(0, desc, adv, asc), m);
      fz_point dir = fz_normalize_vector(fz_transform_vector(fz_make_point(1, 0), m));
      TracedGlyph g;
      g.ucs = it.ucs > 0 ? static_cast<char32_t>(it.ucs) : 0;
      g.gid = it.gid;
      g.ox = m.e;
      g.oy = m.f;
      g.x0 = box.x0;
      g.y0 = box.y0;
      g.x1 = box.x1;
      g.y1 = box.y1;
      g.size = fz_matrix_expansion(m);
      g.horizontal = std::fabs(dir.y) < 0.001f && dir.x > 0;
      g.invisible = kind == PAINT_IGNORE;
      if (dev->out->size() >= MAX_PAGE_GLYPHS) {
        // MuPDF swallows errors raised inside a form, so the run is stopped
        // through its cookie and the caller looks at the flag.
        *dev->too_many = true;
        dev->failed = true;
        dev->cookie->abort = 1;
        return;
      }
      try {
        dev->out->push_back(g);
      } catch (...) {
        dev->failed = true;  // no C++ exception may cross MuPDF's frames
        *dev->broke = true;
        dev->cookie->abort = 1;
        return;
      }
    }
  }
}

void trace_fill(fz_context* ctx, fz_device* d, const fz_text* t, fz_matrix ctm, fz_colorspace*, const float*, float,
                fz_color_params) {
  trace_text(ctx, reinterpret_cast<TraceDevice*>(d), t, ctm, PAINT_FILL);
}
void trace_stroke(fz_context* ctx, fz_device* d, const fz_text* t, const fz_stroke_state*, fz_matrix ctm,
                  fz_colorspace*, const float*, float, fz_color_params) {
  trace_text(ctx, reinterpret_cast<TraceDevice*>(d), t, ctm, PAINT_STROKE);
}
void trace_clip(fz_context* ctx, fz_device* d, const fz_text* t, fz_matrix ctm, fz_rect) {
  trace_text(ctx, reinterpret_cast<TraceDevice*>(d), t, ctm, PAINT_CLIP);
}
void trace_clip_stroke(fz_context* ctx, fz_device* d, const fz_text* t, const fz_stroke_state*, fz_matrix ctm,
                       fz_rect) {
  trace_text(ctx, reinterpret_cast<TraceDevice*>(d), t, ctm, PAINT_CLIP_STROKE);
}
void trace_ignore(fz_context* ctx, fz_device* d, const fz_text* t, fz_matrix ctm) {
  trace_text(ctx, reinterpret_cast<TraceDevice*>(d), t, ctm, PAINT_IGNORE);
}

}  // namespace

namespace detail {
[[noreturn]] void throw_caught(fz_context* ctx, const char* what) {
  throw PdfError(what, fz_caught_message(ctx));
}
}  // namespace detail

FontProgram::~FontProgram() { fz_drop_font(ctx_, font_); }

int FontProgram::glyph(char32_t c) const {
  int gid = 0;
  guarded(ctx_, "a font of the PDF cannot be read",
          [&] { gid = fz_encode_character(ctx_, font_, static_cast<int>(c)); });
  return gid;
}

bool FontProgram::maps_unicode() const {
  auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx_, font_));
  return face && face->charmap && face->charmap->encoding == FT_ENCODING_UNICODE;
}

double FontProgram::advance(int gid) const {
  float adv = 0;
  guarded(ctx_, "a font of the PDF cannot be read", [&] { adv = fz_advance_glyph(ctx_, font_, gid, 0); });
  return adv;
}

double FontProgram::text_length(std::u32string_view text) const {
  double sum = 0;
  for (char32_t c : text) sum += advance(glyph(c));
  return sum;
}

std::string FontProgram::name() const {
  const char* n = fz_font_name(ctx_, font_);
  return n ? n : "";
}

Document Document::open(const std::string& path) {
  ContextHolder holder;
  fz_context* ctx = holder.ctx;
  pdf_document* doc = nullptr;
  std::error_code unknown_size;
  const uintmax_t bytes = std::filesystem::file_size(path, unknown_size);
  OpenBudget budget(unknown_size ? 0 : static_cast<size_t>(bytes));
  guarded(ctx, "the file is not a readable PDF", [&] { doc = pdf_open_document(ctx, path.c_str()); });
  Document d(holder.release(), doc);
  d.check_size();
  budget.check();
  return d;
}

Document Document::open_memory(std::string bytes) {
  ContextHolder holder;
  fz_context* ctx = holder.ctx;
  pdf_document* doc = nullptr;
  OpenBudget budget(bytes.size());
  guarded(ctx, "the file is not a readable PDF", [&] {
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                     bytes.size());
    fz_stream* stm = nullptr;
    fz_var(stm);
    fz_try(ctx) {
      stm = fz_open_buffer(ctx, buf);
      doc = pdf_open_document_with_stream(ctx, stm);
    }
    fz_always(ctx) {
      fz_drop_stream(ctx, stm);
      fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  Document d(holder.release(), doc);
  d.check_size();
  budget.check();
  return d;
}

Document Document::create() {
  ContextHolder holder;
  fz_context* ctx = holder.ctx;
  pdf_document* doc = nullptr;
  guarded(ctx, "a PDF cannot be created", [&] { doc = pdf_create_document(ctx); });
  return Document(holder.release(), doc);
}

void Document::check_size() const {
  if (pdf_needs_password(ctx_, doc_)) throw PdfError("the PDF is protected by a password");
  int objects = 0, pages = 0;
  guarded(ctx_, "the PDF is damaged", [&] {
    objects = pdf_xref_len(ctx_, doc_);
    pages = pdf_count_pages(ctx_, doc_);
  });
  if (objects > MAX_OBJECTS) throw PdfError("the PDF holds too many objects");
  if (pages > MAX_PAGES) throw PdfError("the PDF holds too many pages");
}

Document::Document(Document&& o) noexcept
    : ctx_(std::exchange(o.ctx_, nullptr)), doc_(std::exchange(o.doc_, nullptr)) {}

Document& Document::operator=(Document&& o) noexcept {
  if (this != &o) {
    this->~Document();
    ctx_ = std::exchange(o.ctx_, nullptr);
    doc_ = std::exchange(o.doc_, nullptr);
  }
  return *this;
}

Document::~Document() {
  if (doc_) pdf_drop_document(ctx_, doc_);
  if (ctx_) fz_drop_context(ctx_);
  doc_ = nullptr;
  ctx_ = nullptr;
}

int Document::page_count() const {
  int n = 0;
  guarded(ctx_, "the PDF's page list is damaged", [&] { n = pdf_count_pages(ctx_, doc_); });
  return n;
}

pdf_obj* Document::page_obj(int pno) const {
  pdf_obj* obj = nullptr;
  guarded(ctx_, "a page of the PDF cannot be found", [&] { obj = pdf_lookup_page_obj(ctx_, doc_, pno); });
  if (!obj) throw PdfError("a page of the PDF cannot be found");
  return obj;
}

int Document::page_xref(int pno) const {
  pdf_obj* obj = page_obj(pno);
  int num = 0;
  guarded(ctx_, "a page of the PDF cannot be found", [&] { num = pdf_to_num(ctx_, obj); });
  return num;
}

std::vector<int> Document::content_xrefs(int pno) const {
  pdf_obj* page = page_obj(pno);
  std::vector<int> nums;
  int buf[4096];
  int n = 0;
  bool too_many = false;
  guarded(ctx_, "the page's content cannot be read", [&] {
    pdf_obj* contents = pdf_dict_get(ctx_, page, PDF_NAME(Contents));
    pdf_obj* resolved = pdf_resolve_indirect(ctx_, contents);
    if (pdf_is_array(ctx_, resolved)) {
      int len = pdf_array_len(ctx_, resolved);
      if (len > 4096) {
        too_many = true;
        return;
      }
      for (int i = 0; i < len; ++i) {
        pdf_obj* item = pdf_array_get(ctx_, resolved, i);
        if (pdf_is_indirect(ctx_, item) && pdf_is_stream(ctx_, item)) buf[n++] = pdf_to_num(ctx_, item);
      }
    } else if (pdf_is_indirect(ctx_, contents) && pdf_is_stream(ctx_, contents)) {
      buf[n++] = pdf_to_num(ctx_, contents);
    }
  });
  if (too_many) throw PdfError("the page has too many content streams");
  nums.assign(buf, buf + n);
  return nums;
}

std::string Document::page_content(int pno) const {
  std::string out;
  bool first = true;
  for (int xref : content_xrefs(pno)) {
    if (!first) out += '\n';
    first = false;
    out += stream(xref);
    if (out.size() > MAX_STREAM_BYTES) throw PdfError("a stream of the PDF is too large");
  }
  return out;
}

std::string Document::stream(int xref) const {
  StreamHolder h{ctx_};
  guarded(ctx_, "a stream of the PDF cannot be read", [&] { h.stm = pdf_open_stream_number(ctx_, doc_, xref); });
  return read_all(ctx_, h.stm);
}

std::string Document::stream(pdf_obj* obj) const {
  StreamHolder h{ctx_};
  guarded(ctx_, "a stream of the PDF cannot be read", [&] { h.stm = pdf_open_stream(ctx_, obj); });
  return read_all(ctx_, h.stm);
}

bool Document::is_stream(int xref) const {
  int yes = 0;
  guarded(ctx_, "an object of the PDF cannot be read", [&] { yes = pdf_obj_num_is_stream(ctx_, doc_, xref); });
  return yes != 0;
}

void Document::set_page_content(int pno, std::string_view bytes) {
  pdf_obj* page = page_obj(pno);
  guarded(ctx_, "the page's content cannot be written", [&] {
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                     bytes.size());
    fz_try(ctx_) {
      pdf_obj* ref = pdf_add_stream(ctx_, doc_, buf, nullptr, 0);
      pdf_dict_put_drop(ctx_, page, PDF_NAME(Contents), ref);
    }
    fz_always(ctx_) { fz_drop_buffer(ctx_, buf); }
    fz_catch(ctx_) { fz_rethrow(ctx_); }
  });
}

int Document::rotation(int pno) const {
  pdf_obj* page = page_obj(pno);
  int r = 0;
  guarded(ctx_, "a page of the PDF cannot be read", [&] {
    r = pdf_to_int(ctx_, pdf_dict_get_inheritable(ctx_, page, PDF_NAME(Rotate)));
  });
  return r;
}

void Document::set_rotation(int pno, int degrees) {
  pdf_obj* page = page_obj(pno);
  guarded(ctx_, "a page of the PDF cannot be changed",
          [&] { pdf_dict_put_int(ctx_, page, PDF_NAME(Rotate), degrees); });
}

std::unique_ptr<FontProgram> Document::font_program(int font_xref) const {
  fz_font* font = nullptr;
  bool found = false;
  guarded(ctx_, "a font of the PDF cannot be read", [&] {
    pdf_obj* dict = pdf_load_object(ctx_, doc_, font_xref);
    fz_try(ctx_) {
      pdf_obj* desc = pdf_dict_get(ctx_, dict, PDF_NAME(FontDescriptor));
      if (!desc) {
        pdf_obj* desc_fonts = pdf_dict_get(ctx_, dict, PDF_NAME(DescendantFonts));
        desc = pdf_dict_get(ctx_, pdf_array_get(ctx_, desc_fonts, 0), PDF_NAME(FontDescriptor));
      }
      pdf_obj* file = pdf_dict_get(ctx_, desc, PDF_NAME(FontFile));
      if (!file) file = pdf_dict_get(ctx_, desc, PDF_NAME(FontFile2));
      if (!file) file = pdf_dict_get(ctx_, desc, PDF_NAME(FontFile3));
      if (file && pdf_is_stream(ctx_, file)) {
        found = true;
        fz_buffer* buf = pdf_load_stream(ctx_, file);
        fz_try(ctx_) { font = fz_new_font_from_buffer(ctx_, nullptr, buf, 0, 0); }
        fz_always(ctx_) { fz_drop_buffer(ctx_, buf); }
        fz_catch(ctx_) { fz_rethrow(ctx_); }
      }
    }
    fz_always(ctx_) { pdf_drop_obj(ctx_, dict); }
    fz_catch(ctx_) { fz_rethrow(ctx_); }
  });
  if (!found || !font) return nullptr;
  return std::unique_ptr<FontProgram>(new FontProgram(ctx_, font));
}

std::unique_ptr<FontProgram> Document::base14_program(const char* name) const {
  fz_font* font = nullptr;
  guarded(ctx_, "a standard font is not available", [&] { font = fz_new_base14_font(ctx_, name); });
  return std::unique_ptr<FontProgram>(new FontProgram(ctx_, font));
}

std::unique_ptr<FontProgram> Document::file_program(const std::string& path) const {
  fz_font* font = nullptr;
  try {
    guarded(ctx_, "a font file cannot be read", [&] { font = fz_new_font_from_file(ctx_, nullptr, path.c_str(), 0, 0); });
  } catch (const PdfError&) {
    return nullptr;
  }
  return std::unique_ptr<FontProgram>(new FontProgram(ctx_, font));
}

std::unique_ptr<FontProgram> Document::cjk_program() const {
  fz_font* font = nullptr;
  try {
    guarded(ctx_, "the CJK font is not available", [&] { font = fz_new_cjk_font(ctx_, FZ_ADOBE_JAPAN); });
  } catch (const PdfError&) {
    return nullptr;
  }
  return std::unique_ptr<FontProgram>(new FontProgram(ctx_, font));
}

namespace {

// Counts filled paths of glyph size (higher than 0 and at most 40 units,
// wider than 0 and at most 60): text drawn as outlines.
struct FillCountDevice {
  fz_device super;
  int count;
};

void count_fill(fz_context* ctx, fz_device* d, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*,
                float, fz_color_params) {
  fz_rect r = fz_bound_path(ctx, path, nullptr, ctm);
  float w = r.x1 - r.x0, h = r.y1 - r.y0;
  if (h > 0 && h <= 40 && w > 0 && w <= 60) ++reinterpret_cast<FillCountDevice*>(d)->count;
}

}  // namespace

int Document::small_fills(int pno) const {
  UnrotatedPage unrotated(*this, pno);
  LoadedPage page(*this, pno);
  int count = 0;
  fz_cookie cookie{};
  guarded(ctx_, "the page's drawings cannot be read", [&] {
    auto* dev = reinterpret_cast<FillCountDevice*>(fz_new_device_of_size(ctx_, sizeof(FillCountDevice)));
    dev->count = 0;
    dev->super.fill_path = count_fill;
    fz_try(ctx_) {
      fz_run_page_contents(ctx_, page.get(), &dev->super, fz_identity, &cookie);
      fz_close_device(ctx_, &dev->super);
      count = dev->count;
    }
    fz_always(ctx_) { fz_drop_device(ctx_, &dev->super); }
    fz_catch(ctx_) { fz_rethrow(ctx_); }
  });
  return count;
}

std::vector<TracedGlyph> Document::trace(int pno) const {
  UnrotatedPage unrotated(*this, pno);
  LoadedPage page(*this, pno);
  std::vector<TracedGlyph> out;
  TraceDevice* dev = nullptr;
  bool too_many = false, broke = false;
  fz_cookie cookie{};
  try {
    guarded(ctx_, "the page's text cannot be read", [&] {
      dev = reinterpret_cast<TraceDevice*>(fz_new_device_of_size(ctx_, sizeof(TraceDevice)));
      dev->out = &out;
      dev->last_text = nullptr;
      dev->last_kind = PAINT_IGNORE;
      dev->failed = false;
      dev->too_many = &too_many;
      dev->cookie = &cookie;
      dev->broke = &broke;
      dev->super.fill_text = trace_fill;
      dev->super.stroke_text = trace_stroke;
      dev->super.clip_text = trace_clip;
      dev->super.clip_stroke_text = trace_clip_stroke;
      dev->super.ignore_text = trace_ignore;
      fz_try(ctx_) {
        fz_run_page_contents(ctx_, page.get(), &dev->super, fz_identity, &cookie);
        fz_close_device(ctx_, &dev->super);
      }
      fz_always(ctx_) { fz_drop_device(ctx_, &dev->super); }
      fz_catch(ctx_) { fz_rethrow(ctx_); }
    });
  } catch (const PdfError&) {
    if (too_many) throw PdfLimitError("a page of the PDF holds too much text");
    throw;
  }
  if (too_many) throw PdfLimitError("a page of the PDF holds too much text");
  if (broke) throw PdfError("the page's text cannot be read");
  return out;
}

std::string Document::object_text(pdf_obj* obj) const {
  std::string out;
  char* text = nullptr;
  size_t len = 0;
  guarded(ctx_, "an object of the PDF cannot be read",
          [&] { text = pdf_sprint_obj(ctx_, nullptr, 0, &len, obj, 1, 0); });
  out.assign(text, len);
  fz_free(ctx_, text);
  return out;
}

pdf_obj* Document::object(int xref) const {
  pdf_obj* obj = nullptr;
  guarded(ctx_, "an object of the PDF cannot be read", [&] {
    obj = pdf_load_object(ctx_, doc_, xref);
    pdf_drop_obj(ctx_, obj);  // the cross-reference table keeps it
  });
  return obj;
}

bool Document::has_object(int xref) const {
  bool yes = false;
  guarded(ctx_, "an object of the PDF cannot be read", [&] {
    pdf_xref_entry* e = pdf_get_xref_entry(ctx_, doc_, xref);
    yes = e && (e->type == 'n' || e->type == 'o' || e->obj);
  });
  return yes;
}

pdf_obj* Document::get(pdf_obj* obj, const char* path) const {
  pdf_obj* out = nullptr;
  guarded(ctx_, "an object of the PDF cannot be read", [&] { out = pdf_dict_getp(ctx_, obj, path); });
  return out;
}

pdf_obj* Document::resolve(pdf_obj* obj) const {
  pdf_obj* out = nullptr;
  guarded(ctx_, "an object of the PDF cannot be read", [&] { out = pdf_resolve_indirect_chain(ctx_, obj); });
  return out;
}

Document::Kind Document::kind(pdf_obj* obj) const {
  Kind k = Kind::absent;
  guarded(ctx_, "an object of the PDF cannot be read", [&] {
    if (!obj) k = Kind::absent;
    else if (pdf_is_indirect(ctx_, obj)) k = Kind::ref;
    else if (pdf_is_null(ctx_, obj)) k = Kind::null;
    else if (pdf_is_bool(ctx_, obj)) k = Kind::boolean;
    else if (pdf_is_number(ctx_, obj)) k = Kind::number;
    else if (pdf_is_string(ctx_, obj)) k = Kind::string;
    else if (pdf_is_name(ctx_, obj)) k = Kind::name;
    else if (pdf_is_array(ctx_, obj)) k = Kind::array;
    else if (pdf_is_dict(ctx_, obj)) k = Kind::dict;
  });
  return k;
}

int Document::xref_of(pdf_obj* obj) const {
  int n = 0;
  guarded(ctx_, "an object of the PDF cannot be read", [&] {
    if (pdf_is_indirect(ctx_, obj)) n = pdf_to_num(ctx_, obj);
  });
  return n;
}

std::string Document::name(pdf_obj* obj) const {
  const char* s = "";
  guarded(ctx_, "an object of the PDF cannot be read", [&] {
    if (pdf_is_name(ctx_, obj)) s = pdf_to_name(ctx_, obj);
  });
  return s;
}

std::string Document::string_bytes(pdf_obj* obj) const {
  const char* s = nullptr;
  size_t len = 0;
  guarded(ctx_, "an object of the PDF cannot be read", [&] {
    if (!pdf_is_string(ctx_, obj)) return;
    s = pdf_to_str_buf(ctx_, obj);
    len = pdf_to_str_len(ctx_, obj);
  });
  return s ? std::string(s, len) : std::string();
}

double Document::number(pdf_obj* obj) const {
  double v = 0;
  guarded(ctx_, "an object of the PDF cannot be read", [&] { v = pdf_to_real(ctx_, obj); });
  return v;
}

int Document::length(pdf_obj* obj) const {
  int n = 0;
  guarded(ctx_, "an object of the PDF cannot be read", [&] {
    if (pdf_is_array(ctx_, obj)) n = pdf_array_len(ctx_, obj);
    else if (pdf_is_dict(ctx_, obj)) n = pdf_dict_len(ctx_, obj);
  });
  return n;
}

pdf_obj* Document::item(pdf_obj* array, int i) const {
  pdf_obj* out = nullptr;
  guarded(ctx_, "an object of the PDF cannot be read", [&] { out = pdf_array_get(ctx_, array, i); });
  return out;
}

std::string Document::key_at(pdf_obj* dict, int i) const {
  const char* s = "";
  guarded(ctx_, "an object of the PDF cannot be read", [&] { s = pdf_to_name(ctx_, pdf_dict_get_key(ctx_, dict, i)); });
  return s;
}

pdf_obj* Document::value_at(pdf_obj* dict, int i) const {
  pdf_obj* out = nullptr;
  guarded(ctx_, "an object of the PDF cannot be read", [&] { out = pdf_dict_get_val(ctx_, dict, i); });
  return out;
}

void Document::put(pdf_obj* dict, const std::string& key, pdf_obj* value) {
  guarded(ctx_, "an object of the PDF cannot be changed", [&] {
    pdf_obj* v = pdf_is_indirect(ctx_, value) ? pdf_keep_obj(ctx_, value) : pdf_deep_copy_obj(ctx_, value);
    pdf_dict_puts_drop(ctx_, dict, key.c_str(), v);
  });
}

void Document::put_new_dict(pdf_obj* dict, const std::string& key) {
  guarded(ctx_, "an object of the PDF cannot be changed", [&] {
    pdf_dict_puts_drop(ctx_, dict, key.c_str(), pdf_new_dict(ctx_, doc_, 4));
  });
}

void Document::remove(pdf_obj* dict, const std::string& key) {
  guarded(ctx_, "an object of the PDF cannot be changed", [&] { pdf_dict_dels(ctx_, dict, key.c_str()); });
}

void Document::put_text(pdf_obj* dict, const std::string& key, const std::string& utf8) {
  guarded(ctx_, "an object of the PDF cannot be changed",
          [&] { pdf_dict_puts_drop(ctx_, dict, key.c_str(), pdf_new_text_string(ctx_, utf8.c_str())); });
}

void Document::set_text_item(pdf_obj* array, int i, const std::string& utf8) {
  guarded(ctx_, "an object of the PDF cannot be changed",
          [&] { pdf_array_put_drop(ctx_, array, i, pdf_new_text_string(ctx_, utf8.c_str())); });
}

void Document::write_stream(int xref, std::string_view bytes) {
  BufferHolder b{ctx_};
  guarded(ctx_, "a stream of the PDF cannot be written", [&] {
    b.buf = fz_new_buffer_from_copied_data(ctx_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    pdf_obj* ref = pdf_new_indirect(ctx_, doc_, xref, 0);
    fz_try(ctx_) {
      pdf_update_stream(ctx_, doc_, ref, b.buf, 0);
      pdf_obj* dict = pdf_resolve_indirect(ctx_, ref);
      pdf_dict_del(ctx_, dict, PDF_NAME(Filter));
      pdf_dict_del(ctx_, dict, PDF_NAME(DecodeParms));
    }
    fz_always(ctx_) { pdf_drop_obj(ctx_, ref); }
    fz_catch(ctx_) { fz_rethrow(ctx_); }
  });
}

void Document::save(const std::string& path, bool garbage) const {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_garbage = garbage ? 3 : 0;
  opts.do_compress = 1;
  run_save("the PDF cannot be written", [&] { pdf_save_document(ctx_, doc_, path.c_str(), &opts); }, garbage);
}

std::string Document::save_memory(bool garbage) const {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_garbage = garbage ? 3 : 0;
  opts.do_compress = 1;
  BufferHolder h{ctx_};
  run_save("the PDF cannot be written", [&] {
    h.buf = fz_new_buffer(ctx_, 8192);
    fz_output* out = fz_new_output_with_buffer(ctx_, h.buf);
    fz_try(ctx_) {
      pdf_write_document(ctx_, doc_, out, &opts);
      fz_close_output(ctx_, out);
    }
    fz_always(ctx_) { fz_drop_output(ctx_, out); }
    fz_catch(ctx_) { fz_rethrow(ctx_); }
  }, garbage);
  unsigned char* data = nullptr;
  size_t len = fz_buffer_storage(ctx_, h.buf, &data);
  return std::string(reinterpret_cast<const char*>(data), len);
}

size_t Document::marking_depth() const {
  // The walk of MuPDF's marking (markobj), in its order and with its marks,
  // but on a heap stack: a frame per dictionary or array being read. A
  // reference leads into its object the first time only; a reference out of
  // range or to an object that cannot be loaded leads nowhere.
  struct Frame {
    pdf_obj* obj;
    int next;
    int len;
    bool dict;
  };
  std::vector<Frame> frames;
  std::vector<unsigned char> marked;
  size_t deepest = 0;
  auto visit = [&](pdf_obj* obj) {
    deepest = std::max(deepest, frames.size() + 1);
    while (pdf_is_indirect(ctx_, obj)) {
      const int num = pdf_to_num(ctx_, obj);
      const int len = pdf_xref_len(ctx_, doc_);
      if (num <= 0 || num >= len) return;
      if (marked.size() < static_cast<size_t>(len)) marked.resize(static_cast<size_t>(len));
      if (marked[static_cast<size_t>(num)]) return;
      marked[static_cast<size_t>(num)] = 1;
      pdf_obj* target = nullptr;
      guarded(ctx_, "the PDF cannot be written", [&] { target = pdf_resolve_indirect(ctx_, obj); });
      if (!target || pdf_is_null(ctx_, target)) {
        marked[static_cast<size_t>(num)] = 0;
        return;
      }
      obj = target;
    }
    if (pdf_is_dict(ctx_, obj))
      frames.push_back({obj, 0, pdf_dict_len(ctx_, obj), true});
    else if (pdf_is_array(ctx_, obj))
      frames.push_back({obj, 0, pdf_array_len(ctx_, obj), false});
  };
  visit(pdf_trailer(ctx_, doc_));
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next >= top.len) {
      frames.pop_back();
      continue;
    }
    pdf_obj* value = top.dict ? pdf_dict_get_val(ctx_, top.obj, top.next) : pdf_array_get(ctx_, top.obj, top.next);
    ++top.next;
    visit(value);
  }
  return deepest;
}

namespace {

struct SaveCall {
  fz_context* ctx;
  const char* what;
  const std::function<void()>* write;
  std::exception_ptr failure;
};

void* save_thread(void* arg) {
  auto* call = static_cast<SaveCall*>(arg);
  try {
    guarded(call->ctx, call->what, *call->write);
  } catch (...) {
    call->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void Document::run_save(const char* what, const std::function<void()>& write, bool marks) const {
  // The marking recurses once per level in MuPDF's own frames (about 100
  // bytes each); a long chain overflows an ordinary thread's stack, so the
  // save of such a file runs on a thread of its own with room to spare. The
  // marking itself stays: unused objects (old content streams among them)
  // must not survive into the copy.
  constexpr size_t SHALLOW = 10'000;
  constexpr size_t BYTES_PER_LEVEL = 512;
  const size_t depth = marks ? marking_depth() : 0;
  if (depth > MAX_MARKING_DEPTH) throw PdfError("the PDF is damaged: its objects refer to each other too deeply");
  if (depth <= SHALLOW) {
    guarded(ctx_, what, write);
    return;
  }
  SaveCall call{ctx_, what, &write, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw PdfLimitError("the PDF is too large to be written");
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, (size_t{16} << 20) + depth * BYTES_PER_LEVEL) == 0 &&
                       pthread_create(&thread, &attr, save_thread, &call) == 0;
  pthread_attr_destroy(&attr);
  if (!started) throw PdfLimitError("the PDF is too large to be written");
  pthread_join(thread, nullptr);
  if (call.failure) std::rethrow_exception(call.failure);
}

UnrotatedPage::UnrotatedPage(const Document& doc, int pno)
    : doc_(doc), pno_(pno), saved_(doc.rotation(pno)), own_key_(doc.get(doc.page_obj(pno), "Rotate") != nullptr) {
  if (saved_ != 0) const_cast<Document&>(doc_).set_rotation(pno_, 0);
}

UnrotatedPage::~UnrotatedPage() {
  if (saved_ == 0) return;
  try {
    auto& doc = const_cast<Document&>(doc_);
    if (own_key_)
      doc.set_rotation(pno_, saved_);
    else
      doc.remove(doc.page_obj(pno_), "Rotate");  // inherited again from the page tree
  } catch (...) {
    // The page object was reachable a moment ago; nothing sensible is left to do.
  }
}

namespace {

// Filters that only pictures use. A content stream encoded with one is a
// decompression bomb or garbage: MuPDF would decode it unbounded before
// reading a single operator.
bool image_only_filter(const std::string& name) {
  return name == "JBIG2Decode" || name == "DCTDecode" || name == "DCT" || name == "JPXDecode" ||
         name == "CCITTFaxDecode" || name == "CCF";
}

void check_content_filters(const Document& doc, int pno) {
  for (int xref : doc.content_xrefs(pno)) {
    pdf_obj* filter = doc.resolve(doc.get(doc.object(xref), "Filter"));
    std::vector<std::string> names;
    if (doc.kind(filter) == Document::Kind::name) names.push_back(doc.name(filter));
    for (int i = 0, n = doc.kind(filter) == Document::Kind::array ? doc.length(filter) : 0; i < n; ++i)
      names.push_back(doc.name(doc.resolve(doc.item(filter, i))));
    for (const std::string& name : names)
      if (image_only_filter(name)) throw PdfError("a page's content is damaged");
  }
}

}  // namespace

LoadedPage::LoadedPage(const Document& doc, int pno) : ctx_(doc.ctx()) {
  check_content_filters(doc, pno);
  guarded(ctx_, "a page of the PDF cannot be read",
          [&] { page_ = fz_load_page(ctx_, &doc.raw()->super, pno); });
}

LoadedPage::~LoadedPage() {
  if (page_) fz_drop_page(ctx_, page_);
}

}  // namespace tw::pdf
