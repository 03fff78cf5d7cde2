// Editing a page through MuPDF: removing the glyphs under redaction marks
// (pictures and line art untouched, the page's links and the file's own
// unapplied marks kept as they were), adding fonts and overlay content in
// fresh resources, and the document-level reads and writes the handler needs
// (Info map, owner lock, save).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/pdf/mupdf.h"
#include "formats/pdf/pixels.h"

namespace tw::pdf {

// A rectangle in unrotated page space (MuPDF's: y grows downwards).
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Removes the glyphs whose centres lie under the boxes. The file's own
// unapplied redaction marks are lifted off first and put back unapplied;
// links the removal dropped are put back as they were.
void remove_text(Document& doc, int pno, const std::vector<Box>& boxes);

// Maps points of unrotated page space to the page's content space.
struct PageSpace {
  fz_matrix to_content = fz_identity;
  fz_rect box{};  // the page box in unrotated page space
};
PageSpace page_space(const Document& doc, int pno);

// Adds a resource to the page's own resources under a name no entry of the
// category uses: `prefix` followed by the smallest free number, or `prefix`
// alone when `numbered` is false and the name is free. Returns the name, or
// "" when the name is taken.
std::string add_page_resource(Document& doc, int pno, const std::string& category, const std::string& prefix,
                              pdf_obj* value, bool numbered = true);
// A font program added to the document as a composite font (Identity-H,
// codes are glyph ids), or a standard font by its name (WinAnsi codes).
pdf_obj* add_program_font(Document& doc, const FontProgram& font);
pdf_obj* add_standard_font(Document& doc, const std::string& base_font);
// A graphics state with the fill opacity.
pdf_obj* add_opacity(Document& doc, double alpha);
// Wraps the page's content in q ... Q and appends `bytes` after it.
void append_content(Document& doc, int pno, const std::string& bytes);

// The targets of the page's links, as MuPDF reads them ("" for none).
std::vector<std::string> link_targets(const Document& doc, int pno);

// The Info map's text entries (key without slash -> UTF-8 text).
std::map<std::string, std::string> info_strings(const Document& doc);
void set_info_string(Document& doc, const std::string& key, const std::string& utf8);
// A PDF text string's bytes read as text (UTF-16 with its mark, UTF-8 with
// its mark, else PDFDocEncoding).
std::string text_of_string(const Document& doc, pdf_obj* str);

// The lock of a file that opens without a user password but has an owner
// password: its encryption and permissions, with a fresh owner password.
struct OwnerLock {
  int method = 0;  // PDF_ENCRYPT_AES_128 or PDF_ENCRYPT_AES_256
  int permissions = 0;
  std::string owner_password;
};
// None for an unencrypted file; raises PdfError when the lock cannot be read.
std::optional<OwnerLock> owner_lock(const Document& doc);
// A complete rewrite: unused objects dropped, duplicates merged, streams and
// fonts compressed, pictures and content streams left as they are.
void save_rewrite(const Document& doc, const std::string& path, const std::optional<OwnerLock>& lock);

// A new Flate-compressed image object holding `picture` (grey or RGB, 8
// bits), with `smask` as its soft mask when not 0; its object number.
int add_image(Document& doc, const Raster& picture, int smask);

}  // namespace tw::pdf
