// The glyph-level interpreter. Positions are not computed here (they come
// from MuPDF's trace); what is kept is the text state and which bytes draw
// each glyph, so a later edit knows what to splice.
#include "formats/pdf/content.h"

#include <algorithm>
#include <cmath>

#include "formats/pdf/resources.h"

namespace tw::pdf {

namespace {

// Replays a page's operators in drawing order and notes, for each glyph code shown, the place in
// the stream it came from. The constructor joins the page's streams, parses them and hands the
// list to interpret(), which calls form() at each form XObject, and form() calls interpret()
// again. Both levels append to the same glyph list and advance the same run and operator counters,
// so form glyphs keep their place in the order, but shows, run_meta and fills are filled from the
// page stream alone. Font descriptions and parsed forms are cached by object number. A CSError
// from any step ends the whole construction.
bool all_numbers(const std::vector<Operand>& args, size_t n) {
  if (args.size() != n) return false;
  for (const Operand& a : args)
    if (!a.is_number()) return false;
  return true;
}

double row_length(const Matrix2& m) { return std::hypot(m[0], m[1]); }

struct State {
  std::string font;
  double size = 0, tc = 0, tw = 0, tz = 100;
  Matrix2 ctm2 = IDENTITY2;
  Matrix6 ctm6 = IDENTITY6;
  FillState fill;
};

bool is_fill_op(const std::string& op) {
  return op == "g" || op == "rg" || op == "k" || op == "sc" || op == "scn" || op == "cs";
}

}  // namespace

Content::Content(const Document& d, int pno) : doc(d) {
  xrefs = doc.content_xrefs(pno);
  if (xrefs.empty()) throw CSError("no content");
  for (size_t i = 0; i < xrefs.size(); ++i) {
    // The line break keeps the last token of one stream from merging with the first of the next.
    // Operator ranges are offsets into this joined data, not into a single stream.
    if (i) data += '\n';
    data += doc.stream(xrefs[i]);
    if (data.size() > MAX_STREAM_BYTES) throw CSError("content too large");
  }
  pdf_obj* holder = res_holder(doc, doc.page_obj(pno));
  fonts = res_entries(doc, holder, "Resources/Font");
  xobjs = res_entries(doc, holder, "Resources/XObject");
  ops = cs_parse(data);
  interpret(ops, fonts, xobjs, true, 0);
}

const FInfo& Content::font_info(const ResMap& map, const std::string& name) {
  if (name.empty()) throw CSError("unknown font");
  auto it = map.find(decode_name(name));
  if (it == map.end()) throw CSError("unknown font");
  // Keyed by object number, so two resource names for one font share an entry. Map entries stay in
  // place when others are added, so the returned reference remains valid.
  auto cached = finfo_.find(it->second);
  if (cached != finfo_.end()) return cached->second;
  return finfo_.emplace(it->second, FInfo::read(doc, it->second)).first->second;
}

void Content::interpret(const std::vector<COp>& list, const ResMap& font_map, const ResMap& xobj_map, bool page,
                        int depth) {
  // Each stream starts from a default state with its own save stack, so nothing a form sets
  // reaches its caller.
  State st;
  std::vector<State> saved;
  Matrix2 tm2 = IDENTITY2;
  ++run_;
  std::optional<FilledRect> rect;
  size_t rect_index = 0;

  auto new_run = [&](size_t index, const COp& op, double tx, double ty, double kx) {
    // The number advances inside forms too, so the numbers in run_meta can have gaps; look a run
    // up by its number, not by position.
    ++run_;
    if (page) run_meta.push_back(RunMeta{run_, text_objects_, index, op.op, tx, ty, kx});
  };
  // The text matrix's translation that moves a run one page unit to the
  // right: the current transformation's inverse applied to (1, 0). Only
  // where the text is set upright on the page (a turned transformation with
  // the text matrix turning it back), so the relative moves after it still
  // run along the page's x; turned text keeps a start that cannot be moved.
  auto set_move = [&](bool straight) {
    // Must follow new_run(), whose entry run_meta.back() is filled in here; inside a form no entry
    // was pushed.
    if (!page) return;
    const Matrix2& c = st.ctm2;
    const Matrix2 t = mul2(tm2, c);
    const double det = c[0] * c[3] - c[1] * c[2];
    const double scale = std::max(std::fabs(t[0]), std::fabs(t[3]));
    bool upright = t[0] > 0 && std::fabs(t[1]) <= 1e-6 * scale && std::fabs(t[2]) <= 1e-6 * scale;
    if (std::fabs(det) < 1e-12 || !(straight || upright)) return;
    // For a quarter turn c = {0, 1, -1, 0}, det is 1 and the move is (0, -1), which c maps to (1,
    // 0). For a plain scale of 2 it is (0.5, 0).
    run_meta.back().move_e = c[3] / det;
    run_meta.back().move_f = -c[1] / det;
  };
  auto text_kx = [&] { return row_length(mul2(tm2, st.ctm2)); };

  for (size_t index = 0; index < list.size(); ++index) {
    if (++interpreted_ > MAX_INTERPRETED_OPS) throw CSError("content too large");
    const COp& op = list[index];
    const std::string& o = op.op;
    const auto& args = op.args;
    if (o == "q") {
      saved.push_back(st);
    } else if (o == "Q") {
      // A Q without a matching q is ignored. The text matrix is not part of State, so neither
      // operator changes it.
      if (!saved.empty()) {
        st = std::move(saved.back());
        saved.pop_back();
      }
    } else if (is_fill_op(o)) {
      st.fill.op = o;
      st.fill.args.clear();
      for (const Operand& a : args)
        if (!a.is_array()) st.fill.args.push_back(a);
    } else if (o == "cm" && all_numbers(args, 6)) {
      Matrix6 m{args[0].number, args[1].number, args[2].number, args[3].number, args[4].number, args[5].number};
      // The operand goes on the left because it is given in the current coordinates: under a scale
      // of 2, a shift of 10 becomes 20 page units.
      st.ctm6 = mul6(m, st.ctm6);
      st.ctm2 = mul2({m[0], m[1], m[2], m[3]}, st.ctm2);
    } else if (o == "re" && page && all_numbers(args, 4)) {
      rect = FilledRect{index, args[0].number, args[1].number, args[2].number, args[3].number, st.ctm6};
      rect_index = index;
    } else if ((o == "f" || o == "F" || o == "f*") && page) {
      // Only a paint operator directly after the "re" counts: "re" at index 7 needs its fill at
      // index 8.
      if (rect && rect_index + 1 == index) fills.push_back(*rect);
    } else if (o == "BT" || o == "ET") {
      if (o == "BT") ++text_objects_;
      tm2 = IDENTITY2;
      new_run(index, op, 0, 0, 1);
    } else if (o == "Tm" && all_numbers(args, 6)) {
      tm2 = {args[0].number, args[1].number, args[2].number, args[3].number};
      bool straight = std::fabs(st.ctm2[1]) < 1e-9 && std::fabs(st.ctm2[2]) < 1e-9 && std::fabs(tm2[1]) < 1e-9 &&
                      std::fabs(tm2[2]) < 1e-9;
      new_run(index, op, 0, 0, straight ? st.ctm2[0] : 0);
      set_move(straight);
    } else if (o == "Td" || o == "TD" || o == "T*") {
      // T*, or a move without two numeric operands, is stored as (0, 1). The 1 only marks a line
      // change, since the leading is not tracked. These moves are pure translations, so tm2 stays
      // as it is.
      bool moves = o != "T*" && all_numbers(args, 2);
      new_run(index, op, moves ? args[0].number : 0, moves ? args[1].number : 1, text_kx());
    } else if (o == "Tf" && args.size() == 2 && args[1].is_number()) {
      st.font = args[0].is_name() ? args[0].bytes : std::string();
      st.size = args[1].number;
    } else if ((o == "Tc" || o == "Tw" || o == "Tz") && all_numbers(args, 1)) {
      (o == "Tc" ? st.tc : o == "Tw" ? st.tw : st.tz) = args[0].number;
    } else if (is_show_op(o)) {
      std::string pre;
      if (o == "'" || o == "\"") {
        new_run(index, op, 0, 1, text_kx());
        pre = "T*";
      }
      if (o == "\"") {
        if (args.size() != 3 || !args[0].is_number() || !args[1].is_number()) throw CSError("bad \"");
        st.tw = args[0].number;
        st.tc = args[1].number;
        // Spells out the implied operators in working order: operands 2 and 0.5 give "2 Tw 0.5 Tc
        // T*". Both spacings also stay in force for later shows.
        pre = num(st.tw) + " Tw " + num(st.tc) + " Tc T*";
      }
      if (args.empty()) throw CSError("show without operand");
      std::vector<Operand> elems;
      if (o == "TJ") {
        if (!args.back().is_array()) throw CSError("TJ operand");
        // Other item kinds are dropped, so a glyph's elem counts positions in this filtered list,
        // not in the original array.
        for (const Operand& item : args.back().items)
          if (item.is_string() || item.is_number()) elems.push_back(item);
      } else {
        if (!args.back().is_string()) throw CSError("Tj operand");
        elems.push_back(args.back());
      }
      const FInfo& fi = font_info(font_map, st.font);
      int show_index = -1;
      if (page) {
        show_index = static_cast<int>(shows.size());
        shows.push_back(
            Show{index, elems, st.font, st.size, st.tc, st.tw, st.tz, text_kx(), pre, std::nullopt, st.fill});
      }
      for (size_t e = 0; e < elems.size(); ++e) {
        if (!elems[e].is_string()) continue;
        for (auto [s, end] : fi.codes(elems[e].bytes)) {
          if (glyphs.size() >= MAX_PAGE_GLYPHS) throw CSError("too many glyphs");
          glyphs.push_back(GRef{show_index, static_cast<int>(e), s, end, page ? run_ : -1});
        }
      }
    } else if (o == "Do" && args.size() == 1 && args[0].is_name()) {
      auto it = xobj_map.find(decode_name(args[0].bytes));
      if (it == xobj_map.end()) continue;
      if (doc.name(doc.get(doc.object(it->second), "Subtype")) != "Form") continue;
      // The page runs at depth 0 and each form one deeper, so a form that paints itself ends here
      // instead of recursing without limit.
      if (depth > MAX_FORM_DEPTH) throw CSError("forms nested too deep");
      form(it->second, font_map, xobj_map, depth + 1);
    }
  }
}

void Content::form(int xref, const ResMap& font_map, const ResMap& xobj_map, int depth) {
  auto cached = form_ops_.find(xref);
  if (cached == form_ops_.end()) {
    auto parsed = std::make_shared<const std::vector<COp>>(cs_parse(doc.stream(xref)));
    cached = form_ops_.emplace(xref, std::move(parsed)).first;
  }
  // Only the parse is reused; each painting is interpreted afresh because it draws its glyphs
  // again.
  std::shared_ptr<const std::vector<COp>> form_ops = cached->second;
  pdf_obj* obj = doc.object(xref);
  // A form's own resources replace the caller's completely: a name missing from them is not looked
  // up further out.
  if (doc.get(obj, "Resources")) {
    ResMap own_fonts = res_entries(doc, obj, "Resources/Font");
    ResMap own_xobjs = res_entries(doc, obj, "Resources/XObject");
    interpret(*form_ops, own_fonts, own_xobjs, false, depth);
    return;
  }
  interpret(*form_ops, font_map, xobj_map, false, depth);
}

}  // namespace tw::pdf
