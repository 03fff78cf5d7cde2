// Resource dictionaries of pages and forms: the holder in effect, the
// entries of a category, adding an entry, and which standard-font names a
// page leaves free for text added by MuPDF's simple text insertion.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/pdf/mupdf.h"

namespace tw::pdf {

inline constexpr int MAX_PARENT_STEPS = 32;

using ResMap = std::map<std::string, int>;  // "/Name" -> object number

// The object whose "Resources" are in effect for a page or form: the object
// itself, or the first page-tree ancestor that has them (at most 32 steps).
pdf_obj* res_holder(const Document& doc, pdf_obj* obj);

// For a key path such as "Resources/Font", the indirect entries as
// "/Name" -> object number (names as MuPDF decodes them). Direct values are
// left out. Never raises on odd data.
ResMap res_entries(const Document& doc, pdf_obj* holder, const char* path);

struct ResName {
  std::string name;  // without slash
  Document::Kind kind;
  std::string value;  // value text ("12 0 R" for a reference)
};
// The entries of one category of an object's resources, in order.
std::vector<ResName> res_names(const Document& doc, pdf_obj* holder, const std::string& category);

// Adds one entry to the holder's resources, creating the dictionary and the
// category when absent; a category of another kind raises CSError.
void put_res(Document& doc, pdf_obj* holder, const std::string& category, const std::string& name, pdf_obj* value);

// A name in the content stream ("/F#31") with its number-sign escapes decoded.
std::string decode_name(std::string_view written);

struct PageFont {
  int xref;
  std::string base_font;
  std::string resource;  // without slash
  std::string encoding;
};
// Every font the page uses, its forms (and theirs) included.
std::vector<PageFont> page_fonts(const Document& doc, int pno);

// Whether the page's own resources define a font of that name (no slash).
bool page_level_font(const Document& doc, int pno, const std::string& name);
// Whether text may be added under the resource name of a standard-font code.
bool base14_name_free(const Document& doc, int pno, const std::string& code);

}  // namespace tw::pdf
