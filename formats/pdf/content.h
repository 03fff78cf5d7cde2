// The glyph-level interpretation of one page: for every glyph MuPDF draws,
// in drawing order, which show operator draws it, which string element and
// bytes hold its code, and which positioning run it belongs to; plus the
// shows with their text state, the runs the page stream starts and its
// filled rectangles. Glyph k here is glyph k of MuPDF's trace of the page.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/pdf/content_syntax.h"
#include "formats/pdf/font_info.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/resources.h"

namespace tw::pdf {

// Forms nest at most 13 deep: a form entered from a stream at depth 13 stops.
inline constexpr int MAX_FORM_DEPTH = 12;
// Operators interpreted for one page, forms counted each time they are
// painted: bounds a file whose forms paint each other many times over.
inline constexpr size_t MAX_INTERPRETED_OPS = 20'000'000;

// The non-stroking colour operator in force and its operands.
struct FillState {
  std::string op;
  std::vector<Operand> args;
};

// One show operator of the page stream.
struct Show {
  size_t op = 0;                // index in the page's operators
  std::vector<Operand> elems;   // strings and numbers shown
  std::string font;             // the font resource name in effect ("" for none)
  double size = 0, tc = 0, tw = 0, tz = 100;
  double kx = 0;                // page units per unit of text space along the baseline
  std::string pre;              // what a quote operator implies before showing
  std::optional<double> tw_new;
  FillState fill;
};

// One glyph drawn, in drawing order.
struct GRef {
  int show = -1;  // index into shows; -1 inside a form XObject
  int elem = 0;   // string element within the show's elements
  size_t s = 0, e = 0;  // byte range of the code within that string
  int run = -1;   // positioning run; -1 inside a form XObject
};

// A run started by a positioning operator of the page stream.
struct RunMeta {
  int run = 0;  // the run number its glyphs carry
  int text_objects = 0;
  size_t op = 0;
  std::string op_name;
  double tx = 0, ty = 0, kx = 0;  // kx 0: the run's start cannot be moved
  // For a "Tm": what its fifth and sixth operands change by to move the run
  // one page unit to the right; both 0 where it cannot be moved. Unlike kx
  // this also holds where the transformation turns the page and the text
  // matrix turns the text back upright.
  double move_e = 0, move_f = 0;
};

// A rectangle the page stream fills right after drawing it.
struct FilledRect {
  size_t op = 0;  // index of "re"
  double x = 0, y = 0, w = 0, h = 0;
  Matrix6 ctm = IDENTITY6;
};

class Content {
 public:
  // Reads, parses and interprets the page; raises CSError.
  Content(const Document& doc, int pno);

  // The description of the font resource `name` in `fonts`, built once per
  // font object; "unknown font" when the name does not resolve.
  const FInfo& font_info(const ResMap& fonts, const std::string& name);

  const Document& doc;
  std::vector<int> xrefs;
  std::string data;
  ResMap fonts, xobjs;
  std::vector<COp> ops;
  std::vector<Show> shows;
  std::vector<GRef> glyphs;
  std::vector<RunMeta> run_meta;
  std::vector<FilledRect> fills;

 private:
  void interpret(const std::vector<COp>& ops, const ResMap& fonts, const ResMap& xobjs, bool page, int depth);
  void form(int xref, const ResMap& fonts, const ResMap& xobjs, int depth);
  std::map<int, FInfo> finfo_;
  std::map<int, std::shared_ptr<const std::vector<COp>>> form_ops_;
  int run_ = 0;
  int text_objects_ = 0;
  size_t interpreted_ = 0;
};

}  // namespace tw::pdf
