// Writing stand-ins into the page's own content stream: the value's codes
// leave the show operators that draw them and the stand-in's codes take
// their place in the same font, size, colour and text state, on the same
// baseline, with the rest of the line moved by the change of width or the
// new text compressed where the line has no room. All or nothing per page:
// the edited page is read back, and a page that does not read back exactly
// keeps its content as it was (the caller then draws over it).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/pdf/font_info.h"
#include "formats/pdf/fonts.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/text_layer.h"

namespace tw::pdf {

// Characters a..b (inclusive) of segment `seg` get `text`.
struct EditJob {
  int seg = 0;
  size_t a = 0, b = 0;
  std::u32string text;
};

// What a build did, for the developers' tool.
struct InlineTrace {
  std::vector<std::string> lines;
};

// One per document: font programs and standard fonts are kept across pages.
// A stand-in the text's own font cannot write is written in a font `fonts`
// adds to the page.
class InlineEditor {
 public:
  InlineEditor(Document& doc, Fonts& fonts) : doc_(doc), fonts_(fonts), standard_(doc) {}

  // Edits page `pno` in place and checks it; false when the page keeps its
  // content (`reason` then says why). Never raises.
  bool edit(int pno, const std::vector<Seg>& segs, const std::vector<EditJob>& jobs, std::string* reason = nullptr);

  // The page's new content; raises CSError when it cannot be edited safely.
  std::string build(int pno, const std::vector<Seg>& segs, const std::vector<EditJob>& jobs,
                    InlineTrace* trace = nullptr);

  // Stand-ins on the pages edited so far set narrower than 0.9 of their
  // width, each counted once.
  int squeezed() const { return squeezed_; }

 private:
  Document& doc_;
  Fonts& fonts_;
  StandardFonts standard_;
  int squeezed_ = 0;
  int built_squeezed_ = 0;  // of the last build
};

// Whether the page, read back, shows exactly the original characters minus
// the jobs' old ones plus their new ones (whitespace left out, hyphen-like
// characters as "-"), each new text as one unbroken piece.
bool read_back_ok(const Document& doc, int pno, const std::vector<Seg>& segs, const std::vector<EditJob>& jobs);

}  // namespace tw::pdf
