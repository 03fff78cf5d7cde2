// An underline is recognised by its shape and place alone: at most 0.15 of
// the font size tall, its top from just above the baseline to 0.35 size
// below it, starting within 0.6 size of the value and reaching its end.
#include "formats/pdf/underlines.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tw::pdf {

namespace {

// Operators that put marks on the page. For skip_ink_clips, one of them before the rectangle ends
// the search for clips, and one after it means the clips also govern other drawing.
const std::set<std::string> PAINT_OPS = {"f", "F", "f*", "B", "B*", "b", "b*", "S", "s", "Tj", "TJ", "'", "\"", "Do",
                                         "sh", "BI"};

// A filled rectangle in unrotated page space with its corners sorted; `m` is kept to map a new
// position back. `rect` points into cs.fills, so a Box must not outlive the Content.
struct Box {
  const FilledRect* rect;
  Matrix6 m;
  double x0, x1, y0, y1;
};

}  // namespace

// Walks back from the rectangle to the nearest paint or Q, counting each q passed, so `deepest` is
// how many saved states lie between the rectangle and its outermost clip. The forward pass
// succeeds once more Q than that have closed. In "q W* n re f Q" deepest is 0 and the single Q
// ends the clip.
std::vector<size_t> skip_ink_clips(const Content& cs, size_t k) {
  std::vector<size_t> noted;
  int level = 0, deepest = 0;
  for (size_t i = k; i-- > 0;) {
    const std::string& op = cs.ops[i].op;
    if (PAINT_OPS.count(op) || op == "Q") break;
    if (op == "q") ++level;
    if (op == "W*") {
      noted.push_back(i);
      deepest = std::max(deepest, level);
    }
  }
  if (noted.empty()) return {};
  int counter = 0;
  // Starts past the rectangle's own "re" and the operator after it, so its own fill does not count
  // as other drawing.
  for (size_t i = k + 2; i < cs.ops.size(); ++i) {
    const std::string& op = cs.ops[i].op;
    if (op == "q") ++counter;
    if (op == "Q" && --counter < -deepest) return noted;
    if (PAINT_OPS.count(op)) return {};
  }
  return noted;
}

std::map<size_t, std::string> underlines(const Content& cs, const Matrix6& to_page, const std::vector<TracedGlyph>& G,
                                         const std::map<int, std::vector<Ins*>>& by_chain,
                                         const std::map<int, std::map<int, double>>& wants) {
  std::map<size_t, std::string> out;
  if (cs.fills.empty()) return out;
  std::vector<Box> boxes;
  for (const FilledRect& r : cs.fills) {
    Matrix6 m = mul6(r.ctm, to_page);
    // Skips rotated, skewed or mirrored rectangles: the new "re" below is computed from the x
    // scale and offset alone, dividing by m[0].
    if (std::fabs(m[1]) > 1e-6 || std::fabs(m[2]) > 1e-6 || m[0] <= 0) continue;
    double xa = m[0] * r.x + m[4], xb = m[0] * (r.x + r.w) + m[4];
    double ya = m[3] * r.y + m[5], yb = m[3] * (r.y + r.h) + m[5];
    boxes.push_back({&r, m, std::min(xa, xb), std::max(xa, xb), std::min(ya, yb), std::max(ya, yb)});
  }
  // Rectangles already matched, so that two pieces cannot both rewrite the same one.
  std::set<size_t> taken;
  for (const auto& [chain, pieces] : by_chain)
    for (const Ins* p : pieces) {
      const TracedGlyph& g = G[p->gi];
      if (!g.horizontal || p->old_w <= 0) continue;
      double size = std::max(1.0f, g.size);
      double start = g.ox, end = g.ox + p->old_w;
      double s0 = 0;
      if (auto w = wants.find(chain); w != wants.end())
        if (auto r = w->second.find(cs.glyphs[p->gi].run); r != w->second.end()) s0 = r->second;
      double dw = p->new_w * p->sx - p->old_w;
      for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        if (taken.count(i) || b.y1 - b.y0 > 0.15 * size) continue;
        // Page y grows downward. At size 10 and baseline 700, the top must lie between 699 and
        // 703.5 and the height be at most 1.5.
        if (b.y0 < g.oy - 0.1 * size || b.y0 > g.oy + 0.35 * size) continue;
        if (std::fabs(b.x0 - start) > 0.6 * size || b.x1 < end - 0.6 * size) continue;
        taken.insert(i);
        double nx0 = b.x0 + s0, nx1 = b.x1 + s0 + dw;
        if (nx1 - nx0 < 0.5) continue;
        const FilledRect& r = *b.rect;
        double a = b.m[0], e = b.m[4];
        // Inverts the x mapping only; y and height stay in the operator's own units. With a = 0.5
        // and e = 10, a page range of 100 to 170 becomes x 180 and width 140.
        out[r.op] = num((nx0 - e) / a) + " " + num(r.y) + " " + num((nx1 - nx0) / a) + " " + num(r.h) + " re";
        for (size_t clip : skip_ink_clips(cs, r.op)) out[clip] = "";
      }
    }
  return out;
}

}  // namespace tw::pdf
