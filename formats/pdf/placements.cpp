// The image placements of a page, found by following q, Q, cm and Do
// through the page's content and its forms.
#include "formats/pdf/placements.h"

#include <map>
#include <memory>

#include "formats/pdf/content.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/resources.h"

namespace tw::pdf {
namespace {

// A cm with a missing, extra or non-number operand fails here and is skipped, so the matrix in
// effect stays as it was.
bool six_numbers(const std::vector<Operand>& args) {
  if (args.size() != 6) return false;
  for (const Operand& a : args)
    if (!a.is_number()) return false;
  return true;
}

// Image space has its first row at the top of the unit square.
constexpr Matrix6 ROWS_DOWN{1, 0, 0, -1, 0, 1};

// Each run interprets one operator list with its own matrix and q stack, paint turns a Do into
// either a recorded image or a nested run, and found collects the results of all levels in drawing
// order.
class PlacementWalk {
 public:
  PlacementWalk(const Document& doc, const Matrix6& page) : doc_(doc), page_(page) {}

  // The matrix comes by value and the stack is local, so an unbalanced q or Q inside a form cannot
  // disturb the caller's matrix.
  void run(const std::vector<COp>& ops, const ResMap& xobjs, Matrix6 ctm, int depth) {
    std::vector<Matrix6> saved;
    for (const COp& op : ops) {
      // The count is shared by all nested runs and is not reset, so forms painted many times use
      // up one budget; past it every level returns, and what was found stays.
      if (++interpreted_ > MAX_INTERPRETED_OPS) return;
      if (op.op == "q") {
        saved.push_back(ctm);
      } else if (op.op == "Q") {
        if (saved.empty()) continue;
        ctm = saved.back();
        saved.pop_back();
      } else if (op.op == "cm" && six_numbers(op.args)) {
        const auto& a = op.args;
        // The new matrix goes on the left because it acts first: a shift by 10 under a scale of 2
        // moves by 20.
        ctm = mul6({a[0].number, a[1].number, a[2].number, a[3].number, a[4].number, a[5].number}, ctm);
      } else if (op.op == "Do" && op.args.size() == 1 && op.args[0].is_name()) {
        auto it = xobjs.find(decode_name(op.args[0].bytes));
        if (it != xobjs.end()) paint(it->second, xobjs, ctm, depth);
      }
    }
  }

  std::vector<Placement> found;

 private:
  void paint(int xref, const ResMap& xobjs, const Matrix6& ctm, int depth) {
    try {
      pdf_obj* obj = doc_.object(xref);
      const std::string subtype = doc_.name(doc_.get(obj, "Subtype"));
      if (subtype == "Image") {
        image(xref, ctm);
      } else if (subtype == "Form" && depth < MAX_FORM_DEPTH) {
        Matrix6 m = IDENTITY6;
        pdf_obj* mo = doc_.resolve(doc_.get(obj, "Matrix"));
        // A Matrix that is not an array of six leaves the identity.
        if (doc_.kind(mo) == Document::Kind::array && doc_.length(mo) == 6)
          for (int i = 0; i < 6; ++i) m[static_cast<size_t>(i)] = doc_.number(doc_.resolve(doc_.item(mo, i)));
        // A form without Resources looks names up in its caller's map; one with Resources but no
        // XObject category gets an empty map.
        const ResMap own = doc_.get(obj, "Resources") ? res_entries(doc_, obj, "Resources/XObject") : xobjs;
        run(form_ops(xref), own, mul6(m, ctm), depth + 1);
      }
    } catch (const Error&) {
      // A form that cannot be read hides nothing the walk could place.
    }
  }

  void image(int xref, const Matrix6& ctm) {
    Placement p;
    p.xref = xref;
    pdf_obj* obj = doc_.object(xref);
    auto side = [&](const char* key) {
      const double v = doc_.number(doc_.resolve(doc_.get(obj, key)));
      // Sizes below 1, huge ones and NaN become 0, since converting a double outside the integer's
      // range is undefined.
      return v >= 1 && v < 1e12 ? static_cast<long long>(v) : 0LL;
    };
    p.w = side("Width");
    p.h = side("Height");
    p.m = mul6(mul6(ROWS_DOWN, ctm), page_);
    const fz_matrix fm{static_cast<float>(p.m[0]), static_cast<float>(p.m[1]), static_cast<float>(p.m[2]),
                       static_cast<float>(p.m[3]), static_cast<float>(p.m[4]), static_cast<float>(p.m[5])};
    // For a rotated or skewed image this is the upright rectangle around it, larger than the image
    // itself.
    p.box = fz_transform_rect(fz_unit_rect, fm);
    found.push_back(p);
  }

  const std::vector<COp>& form_ops(int xref) {
    auto it = forms_.find(xref);
    // Callers iterate the returned list while nested forms are added; map insertion leaves
    // references to other entries valid, which a vector or a rehashed table of lists held by value
    // would not promise in general.
    if (it == forms_.end()) it = forms_.emplace(xref, cs_parse(doc_.stream(xref))).first;
    return it->second;
  }

  const Document& doc_;
  Matrix6 page_;
  std::map<int, std::vector<COp>> forms_;
  size_t interpreted_ = 0;
};

}  // namespace

std::vector<Placement> image_placements(const Document& doc, int pno) {
  try {
    const PageSpace space = page_space(doc, pno);
    const fz_matrix to_page = fz_invert_matrix(space.to_content);
    const Matrix6 page{to_page.a, to_page.b, to_page.c, to_page.d, to_page.e, to_page.f};
    const ResMap xobjs = res_entries(doc, res_holder(doc, doc.page_obj(pno)), "Resources/XObject");
    PlacementWalk walk(doc, page);
    walk.run(cs_parse(doc.page_content(pno)), xobjs, IDENTITY6, 0);
    return walk.found;
  } catch (const Error&) {
    return {};
  }
}

}  // namespace tw::pdf
