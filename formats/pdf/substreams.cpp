// Self-contained streams edited on scratch pages.
#include "formats/pdf/substreams.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "formats/pdf/images.h"
#include "formats/pdf/interactive.h"
#include "formats/pdf/scratch_pages.h"

namespace tw::pdf {
namespace {

// Collects the object numbers of streams that draw text outside page content, then edits them one
// at a time on scratch pages. Listing goes over all pages before the first edit, so a stream
// shared by several pages is edited once and no scratch page is ever listed. A stream that fails
// is reported through the warning callback and the rest still run.
constexpr const char* NOT_EDITED = "text inside a pattern or stamp not edited (";

void add_once(std::vector<int>& list, int x) {
  if (std::find(list.begin(), list.end(), x) == list.end()) list.push_back(x);
}

}  // namespace


void Substreams::list_page(int pno, std::vector<int>& out) {
  ResWalk walk(doc_);
  walk.walk_page(pno);
  std::vector<DrawnAnnot> annots;
  try {
    // A failure here leaves the annotation list empty; the patterns already found by the page walk
    // are still listed below.
    annots = drawn_annots(doc_, pno);
  } catch (const PdfError&) {
  }
  for (const DrawnAnnot& a : annots) {
    std::vector<int> streams;
    try {
      streams = appearance_streams(doc_, a.obj);
    } catch (const PdfError&) {
      continue;
    }
    // Done before the widget test, so patterns used inside a field's appearance are found too.
    for (int x : streams) walk.walk_form(x, 0);
    if (a.widget) continue;  // field values have their own pass
    if (a.xref > 0) read.insert(a.xref);
    if (is_blank(a.text) || !finds_(a.text)) continue;
    for (int x : streams)
      if (has_show(doc_, x)) add_once(out, x);
  }
  for (int x : walk.patterns) {
    read.insert(x);
    add_once(out, x);
  }
}

void Substreams::run() {
  std::vector<int> listed;
  const int pages = doc_.page_count();
  for (int pno = 0; pno < pages; ++pno) list_page(pno, listed);
  for (int x : listed)
    if (substream(x)) ++edited;
}

bool Substreams::substream(int xref) {
  // Taken before the scratch page is added: it is the index from which pages are dropped
  // afterwards.
  const int pages = doc_.page_count();
  bool changed = false;
  std::vector<int> copies;
  try {
    const std::optional<int> pno = scratch_page(doc_, xref);
    if (!pno) {
      warn_(std::string(NOT_EDITED) + "no box)", true);
      return false;
    }
    // Noted before the text pass, which may change the page's content streams.
    copies = doc_.content_xrefs(*pno);
    if (text_pass_(*pno)) {
      // The overlay road may have added content streams: all of them,
      // joined, become the stream's operators.
      const std::string data = doc_.page_content(*pno);
      pdf_obj* page = doc_.page_obj(*pno);
      pdf_obj* res = doc_.get(page, "Resources");
      const Document::Kind kind = doc_.kind(doc_.resolve(res));
      doc_.write_stream(xref, data);
      if (kind == Document::Kind::dict) doc_.put(doc_.object(xref), "Resources", res);
      changed = true;
    }
  } catch (const Error& e) {
    warn_(std::string(NOT_EDITED) + e.tw_reason + ")", true);
    changed = false;
  }
  // Runs after a failed edit as well, so the scratch page goes either way.
  try {
    drop_pages_from(doc_, pages);
    // The copy of the stream's operators the edit replaced goes as well.
    for (int x : copies) guarded(doc_.ctx(), "a scratch page cannot be removed", [&] {
        pdf_delete_object(doc_.ctx(), doc_.raw(), x);
      });
  } catch (const PdfError& e) {
    warn_(std::string(NOT_EDITED) + e.tw_reason + ")", true);
  }
  return changed;
}

}  // namespace tw::pdf
