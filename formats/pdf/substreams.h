// Text drawn by streams outside any page's content: the cells of tiling
// patterns and the appearances of annotations (stamps, signature
// appearances). Each such self-contained stream is drawn alone on a scratch
// page of its own bounding box at the end of the document, the page text
// pass edits that page like any other, and the edited operators and
// resources are written back into the stream. Scratch pages never outlive
// the edit of their stream.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "formats/pdf/document_strings.h"
#include "formats/pdf/mupdf.h"

namespace tw::pdf {


class Substreams {
 public:
  // Whether a text holds a value to replace.
  using Finds = std::function<bool(const std::u32string& text)>;
  // The page text pass on page `pno`; true when it changed the page.
  using TextPass = std::function<bool(int pno)>;
  Substreams(Document& doc, Finds finds, TextPass text_pass, Warn warn)
      : doc_(doc), finds_(std::move(finds)), text_pass_(std::move(text_pass)), warn_(std::move(warn)) {}

  // Finds the streams of every page that draw text (tiling patterns, and
  // appearances of annotations whose drawn text holds a value) and edits
  // each once. Leaves the document with as many pages as before.
  void run();

  // Tiling patterns and annotations looked at, whatever came of it.
  std::set<int> read;
  int edited = 0;

 private:
  void list_page(int pno, std::vector<int>& out);
  bool substream(int xref);
  Document& doc_;
  Finds finds_;
  TextPass text_pass_;
  Warn warn_;
};

}  // namespace tw::pdf
