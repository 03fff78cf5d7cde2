// Builds small PDFs through MuPDF for tests and the fixture generator:
// objects and streams from their PDF text, pages with given resources and
// content, and embedded fonts.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "formats/pdf/mupdf.h"

namespace tw::pdf::testing {

class Builder {
 public:
  Builder() : doc_(Document::create()) {}
  // Adds an object written as PDF text ("<</Type/Font ...>>"); its number.
  int object(const std::string& text);
  // Adds a stream with the given dictionary text and bytes (taken as
  // already encoded when the dictionary names a filter).
  int stream(const std::string& dict_text, const std::string& bytes);
  // Appends a page; `resources` is PDF text ("<</Font<</F1 4 0 R>>>>").
  int page(const std::string& resources, const std::string& content, int rotate = 0, float width = 612,
           float height = 792);
  // Embeds a TrueType font file as a simple (Latin) font or as a composite
  // font with Identity-H encoding; the font dictionary's object number.
  int simple_font(const std::string& path);
  int cid_font(const std::string& path);
  // Adds an optional-content layer switched off in the file's default view;
  // its number, for a page's /Properties.
  int hidden_layer(const std::string& name);
  // The glyph number of a character in a font file.
  static int glyph_of(const std::string& path, char32_t c);

  Document& doc() { return doc_; }
  std::string bytes() const { return doc_.save_memory(); }
  void save(const std::string& path) const { doc_.save(path); }

 private:
  pdf_obj* parse(const std::string& text);
  Document doc_;
};

// MuPDF's own plain-text extraction of a page (its default options).
std::string mupdf_text(const Document& doc, int pno);

// The rows of page `pno` where MuPDF's renders of the two documents differ
// in any pixel, as distances from the page's top in page units (rendered at
// `zoom`); every row when the renders are not the same size.
std::vector<double> rows_differing(const Document& a, const Document& b, int pno, float zoom = 2);

// The centres of the pixels that differ, as (x, y) in page units; one point
// at (-1, -1) when the renders are not the same size.
std::vector<std::array<double, 2>> pixels_differing(const Document& a, const Document& b, int pno, float zoom = 2);

}  // namespace tw::pdf::testing
