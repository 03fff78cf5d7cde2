// Our own thin layer over the MuPDF C API: an open document with its own
// MuPDF context (cloned from one process-wide context that has lock callbacks,
// so documents on different threads share MuPDF's caches safely), pages with
// their rotation, objects and streams, font programs and a trace of the glyphs
// MuPDF draws. Every MuPDF error becomes a PdfError; nothing MuPDF throws
// crosses this layer as a longjmp.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tw::pdf {

// A PDF that cannot be read: damaged, not a PDF, or locked by a password. The
// reason never holds the file's path or content.
class PdfError : public tw::Error {
 public:
  explicit PdfError(const std::string& reason, std::string detail = {})
      : tw::Error(reason), detail(std::move(detail)) {}
  std::string detail;  // MuPDF's own message, for developers' tools only
};

// A limit below was reached: the file is not damaged as such, but too large
// to be read safely.
class PdfLimitError : public PdfError {
 public:
  using PdfError::PdfError;
};

// Limits that keep a hostile file from taking unbounded memory or time.
inline constexpr size_t MAX_STREAM_BYTES = size_t{64} << 20;  // one decoded stream
inline constexpr size_t MAX_PAGE_GLYPHS = 4'000'000;          // glyphs drawn on one page
inline constexpr int MAX_OBJECTS = 8'000'000;                 // cross-reference entries
inline constexpr int MAX_PAGES = 200'000;
// Objects referring to each other in a chain this long (a damaged or hostile
// file: a real one's longest chains are its bookmarks, one per entry) are
// refused before a save, whose marking of the objects in use follows such a
// chain one call deeper per object.
inline constexpr size_t MAX_MARKING_DEPTH = 500'000;

namespace detail {
[[noreturn]] void throw_caught(fz_context* ctx, const char* what);
}

// Runs f (plain C calls into MuPDF, nothing with a destructor in flight) and
// turns a MuPDF error into a PdfError naming `what`.
template <class F>
void guarded(fz_context* ctx, const char* what, F&& f) {
  bool failed = false;
  fz_try(ctx) { f(); }
  fz_catch(ctx) { failed = true; }
  if (failed) detail::throw_caught(ctx, what);
}

// One glyph MuPDF draws, in drawing order, in the space the page was run in.
struct TracedGlyph {
  char32_t ucs = 0;  // 0 when the glyph maps to no character
  int gid = 0;       // -1 for the further characters of a ligature
  float ox = 0, oy = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float size = 0;
  bool horizontal = true;  // direction left to right within 0.001
  bool invisible = false;  // drawn with the invisible render mode only
};

class Document;

// A font program: glyph lookup by Unicode (0 when absent) and advances in em.
class FontProgram {
 public:
  FontProgram(const FontProgram&) = delete;
  FontProgram& operator=(const FontProgram&) = delete;
  ~FontProgram();
  int glyph(char32_t c) const;
  // Whether `glyph` reads characters through a Unicode map. A subset whose
  // only map is keyed by its own codes would answer with wrong glyphs.
  bool maps_unicode() const;
  double advance(int gid) const;
  double text_length(std::u32string_view text) const;  // sum of advances, in em
  std::string name() const;
  fz_font* raw() const { return font_; }

 private:
  friend class Document;
  FontProgram(fz_context* ctx, fz_font* font) : ctx_(ctx), font_(font) {}
  fz_context* ctx_;
  fz_font* font_;
};

class Document {
 public:
  // Opens a file or bytes; a damaged, non-PDF or password-protected file
  // raises PdfError with a reason fit for the report.
  static Document open(const std::string& path);
  static Document open_memory(std::string bytes);
  static Document create();  // an empty document (fixtures, scratch pages)

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  int page_count() const;
  pdf_obj* page_obj(int pno) const;  // borrowed
  int page_xref(int pno) const;

  // The object numbers of the page's content streams, in order.
  std::vector<int> content_xrefs(int pno) const;
  // Their decoded bytes joined by one line feed.
  std::string page_content(int pno) const;
  // A stream's decoded bytes; more than MAX_STREAM_BYTES raises PdfError.
  std::string stream(int xref) const;
  std::string stream(pdf_obj* obj) const;
  bool is_stream(int xref) const;
  // Replaces the page's contents by one new stream holding `bytes`.
  void set_page_content(int pno, std::string_view bytes);

  int rotation(int pno) const;
  void set_rotation(int pno, int degrees);

  // The embedded program of a font dictionary, or none.
  std::unique_ptr<FontProgram> font_program(int font_xref) const;
  // MuPDF's built-in program of a standard font name ("Helvetica", ...).
  std::unique_ptr<FontProgram> base14_program(const char* name) const;
  // A font file on the computer, or MuPDF's built-in CJK font; none when it
  // cannot be opened.
  std::unique_ptr<FontProgram> file_program(const std::string& path) const;
  std::unique_ptr<FontProgram> cjk_program() const;

  // The glyphs MuPDF draws for the page's own content (no annotations), with
  // the page rotation set to 0 meanwhile. More than MAX_PAGE_GLYPHS raises
  // PdfLimitError as soon as the limit is passed.
  std::vector<TracedGlyph> trace(int pno) const;
  // How many filled paths of the page's own content have the size of a
  // glyph (text drawn as outlines).
  int small_fills(int pno) const;

  // The value text of an object, the way it is written in a file (an
  // indirect reference as "12 0 R").
  std::string object_text(pdf_obj* obj) const;

  // Objects. Pointers are borrowed from the document and stay valid while
  // the objects holding them are not changed. `get` follows a key path
  // through nested dictionaries ("Resources/Font"), resolving references on
  // the way; the value itself comes back unresolved.
  enum class Kind { absent, null, boolean, number, string, name, array, dict, ref };
  pdf_obj* object(int xref) const;
  // False for a number the table of objects skips or frees: it names nothing.
  bool has_object(int xref) const;
  pdf_obj* get(pdf_obj* obj, const char* path) const;
  pdf_obj* resolve(pdf_obj* obj) const;
  Kind kind(pdf_obj* obj) const;  // of the value as it stands (a reference is `ref`)
  int xref_of(pdf_obj* obj) const;  // object number of a reference, else 0
  std::string name(pdf_obj* obj) const;     // without slash, "" when not a name
  std::string string_bytes(pdf_obj* obj) const;
  double number(pdf_obj* obj) const;        // 0 when not a number
  int length(pdf_obj* obj) const;           // items of an array or entries of a dict
  pdf_obj* item(pdf_obj* array, int i) const;
  std::string key_at(pdf_obj* dict, int i) const;  // without slash
  pdf_obj* value_at(pdf_obj* dict, int i) const;
  // Sets or deletes one key of a dictionary; `value` is copied deeply
  // unless it is a reference.
  void put(pdf_obj* dict, const std::string& key, pdf_obj* value);
  void put_new_dict(pdf_obj* dict, const std::string& key);
  void remove(pdf_obj* dict, const std::string& key);
  // Puts a text string (given as UTF-8) under a key of a dictionary, or in
  // place of an array's item.
  void put_text(pdf_obj* dict, const std::string& key, const std::string& utf8);
  void set_text_item(pdf_obj* array, int i, const std::string& utf8);
  // Replaces a stream's data by `bytes`; its filters are dropped (the save
  // compresses it again).
  void write_stream(int xref, std::string_view bytes);

  void save(const std::string& path, bool garbage = true) const;
  std::string save_memory(bool garbage = true) const;

  // How deep a save's marking of the objects in use goes: it follows the
  // references from the trailer depth first, one call deeper per dictionary
  // or array, so a chain of n objects each referring to the next is n deep.
  size_t marking_depth() const;
  // Runs `write` (plain MuPDF calls that save the document, nothing with a
  // destructor in flight), turning a MuPDF error into a PdfError naming
  // `what`; a save that `marks` the objects in use runs on a stack deep
  // enough for the marking, and past MAX_MARKING_DEPTH raises PdfError
  // without writing.
  void run_save(const char* what, const std::function<void()>& write, bool marks = true) const;

  fz_context* ctx() const { return ctx_; }
  pdf_document* raw() const { return doc_; }

 private:
  Document(fz_context* ctx, pdf_document* doc) : ctx_(ctx), doc_(doc) {}
  void check_size() const;
  fz_context* ctx_ = nullptr;
  pdf_document* doc_ = nullptr;
};

// Sets a page's rotation to 0 for its lifetime and puts it back afterwards,
// also when the work in between fails.
class UnrotatedPage {
 public:
  UnrotatedPage(const Document& doc, int pno);
  ~UnrotatedPage();
  UnrotatedPage(const UnrotatedPage&) = delete;
  UnrotatedPage& operator=(const UnrotatedPage&) = delete;

 private:
  const Document& doc_;
  int pno_;
  int saved_;
  bool own_key_;  // the page had its own Rotate (else it inherited one)
};

// A loaded page, dropped with its owner.
class LoadedPage {
 public:
  LoadedPage(const Document& doc, int pno);
  ~LoadedPage();
  LoadedPage(const LoadedPage&) = delete;
  LoadedPage& operator=(const LoadedPage&) = delete;
  fz_page* get() const { return page_; }

 private:
  fz_context* ctx_;
  fz_page* page_ = nullptr;
};

}  // namespace tw::pdf
