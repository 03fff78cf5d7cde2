// The interactive layer of a page: comments (their texts and authors),
// attachment pins, form fields (values, tooltips, choices) and the
// appearance streams that draw them. Run in the page pass after the text,
// so a name the page gave away is found here with the same stand-in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/pdf/document_strings.h"
#include "formats/pdf/mupdf.h"

namespace tw::pdf {

class FileMemory;

class Interactive {
 public:
  // `attachment` takes the file specification of an attachment pin.
  Interactive(Document& doc, FileMemory& memory, Warn warn, FilespecFn attachment)
      : doc_(doc), memory_(memory), warn_(std::move(warn)), attachment_(std::move(attachment)) {}

  // Comments: contents and subject plainly, the author as a person; a
  // changed comment loses its rich-text copy, a changed free-text box is
  // drawn again.
  void annots(int pno);
  // Form fields: text values, tooltips and choice items; a changed field
  // is drawn again, an auto-sized one no smaller than it must be.
  void widgets(int pno);
  // Every comment or field whose drawn text still holds personal data is
  // drawn again from its values, or blanked when that does not clear it.
  void appearances(int pno);

 private:
  Document& doc_;
  FileMemory& memory_;
  Warn warn_;
  FilespecFn attachment_;
};

// An annotation of a page with the text its appearance draws (empty for a
// form field, or when it cannot be read).
struct DrawnAnnot {
  pdf_obj* obj = nullptr;  // the dictionary, borrowed from the document
  int xref = 0;            // its object number; 0 when written in place
  bool widget = false;
  std::u32string text;
};
std::vector<DrawnAnnot> drawn_annots(const Document& doc, int pno);

// The object numbers of an annotation's appearance streams: normal, down and
// rollover, each one stream or one for every state.
std::vector<int> appearance_streams(const Document& doc, pdf_obj* annot);

// Empties every appearance stream (normal, down, rollover, every state) of
// an annotation; the annotation itself stays and draws nothing.
void blank_appearance(Document& doc, pdf_obj* annot);

// The font size an auto-sized single-line text field needs so `value` fits
// its box (never below 4), or none when the field is not auto-sized or the
// value fits.
std::optional<double> auto_size(Document& doc, pdf_obj* widget, std::u32string_view value);

}  // namespace tw::pdf
