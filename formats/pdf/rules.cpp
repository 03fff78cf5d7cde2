// A MuPDF device that walks every filled or stroked path of the page and
// keeps its axis-parallel pieces: stroked lines and rectangle sides, and
// filled rectangles thin enough to read as a line.
#include "formats/pdf/rules.h"

#include <algorithm>
#include <cmath>

namespace tw::pdf {

namespace {

// A filled rectangle at most this thick is a line.
constexpr double THIN_FILL = 2.5;

// MuPDF hands the callbacks a plain fz_device pointer that is cast back to this type, so `super`
// has to stay the first member. The block comes from fz_new_device_of_size, which runs no
// constructors, so members must stay trivial. `out` is borrowed from page_rules; once `failed` is
// set, later paths are skipped and the page yields no rules at all.
struct RulesDevice {
  fz_device super;
  PageRules* out;
  bool failed;
};

// Scratch state for one path. The callbacks apply `ctm` on entry, so all stored points are already
// in page space and the thickness tests measure page units.
struct Walk {
  fz_matrix ctm;
  fz_point start{}, at{};
  std::vector<std::pair<fz_point, fz_point>> lines;
  std::vector<fz_rect> rects;
};

void w_move(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<Walk*>(arg);
  w->at = w->start = fz_transform_point(fz_make_point(x, y), w->ctm);
}
// Slanted segments are recorded too; keep_line sorts them out later, and only for strokes.
void w_line(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<Walk*>(arg);
  fz_point p = fz_transform_point(fz_make_point(x, y), w->ctm);
  w->lines.emplace_back(w->at, p);
  w->at = p;
}
void w_curve(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
  auto* w = static_cast<Walk*>(arg);
  w->at = fz_transform_point(fz_make_point(x3, y3), w->ctm);  // curves are never rules
}
// Closing draws a real side, so it is recorded. If the path had already returned to its start, the
// segment has zero length and keep_line drops it.
void w_close(fz_context*, void* arg) {
  auto* w = static_cast<Walk*>(arg);
  w->lines.emplace_back(w->at, w->start);
  w->at = w->start;
}
// All four corners are transformed because `ctm` may turn or skew the rectangle. The sides serve
// strokes, while the bounding box serves the thickness test for fills.
void w_rect(fz_context*, void* arg, float x0, float y0, float x1, float y1) {
  auto* w = static_cast<Walk*>(arg);
  fz_point a = fz_transform_point(fz_make_point(x0, y0), w->ctm);
  fz_point b = fz_transform_point(fz_make_point(x1, y0), w->ctm);
  fz_point c = fz_transform_point(fz_make_point(x1, y1), w->ctm);
  fz_point d = fz_transform_point(fz_make_point(x0, y1), w->ctm);
  w->lines.emplace_back(a, b);
  w->lines.emplace_back(b, c);
  w->lines.emplace_back(c, d);
  w->lines.emplace_back(d, a);
  w->rects.push_back(fz_make_rect(std::min({a.x, b.x, c.x, d.x}), std::min({a.y, b.y, c.y, d.y}),
                                  std::max({a.x, b.x, c.x, d.x}), std::max({a.y, b.y, c.y, d.y})));
  w->at = w->start = a;
}

// The null slots are MuPDF's optional callbacks for shorthand curves; it falls back to w_curve for
// those.
const fz_path_walker WALKER = {w_move, w_line, w_curve, w_close, nullptr, nullptr, nullptr, w_rect};

// Allows a drift of under 0.5 across the line and wants a length of at least 1, then flattens the
// segment onto its mean. For example, (100, 200) to (100.3, 50) becomes a vertical edge at x =
// 100.15 from y = 50 to 200.
void keep_line(PageRules& out, fz_point a, fz_point b) {
  if (std::fabs(a.x - b.x) < 0.5 && std::fabs(a.y - b.y) >= 1)
    out.vertical.push_back({(a.x + b.x) / 2.0, std::min(a.y, b.y), (a.x + b.x) / 2.0, std::max(a.y, b.y)});
  else if (std::fabs(a.y - b.y) < 0.5 && std::fabs(a.x - b.x) >= 1)
    out.horizontal.push_back({std::min(a.x, b.x), (a.y + b.y) / 2.0, std::max(a.x, b.x), (a.y + b.y) / 2.0});
}

void walk(fz_context* ctx, RulesDevice* dev, const fz_path* path, fz_matrix ctm, bool stroked) {
  if (dev->failed) return;
  Walk w;
  w.ctm = ctm;
  fz_walk_path(ctx, path, &WALKER, &w);
  try {
    if (stroked) {
      for (auto& [a, b] : w.lines) keep_line(*dev->out, a, b);
      return;
    }
    // A thin bar may be drawn with line operators instead of a rectangle; the box around its
    // segments then stands in for it.
    if (w.rects.empty() && !w.lines.empty()) {
      fz_rect box = fz_make_rect(w.lines[0].first.x, w.lines[0].first.y, w.lines[0].first.x, w.lines[0].first.y);
      for (auto& [a, b] : w.lines) box = fz_include_point_in_rect(fz_include_point_in_rect(box, a), b);
      w.rects.push_back(box);
    }
    for (const fz_rect& r : w.rects) {
      double width = r.x1 - r.x0, height = r.y1 - r.y0;
      // The centre line replaces the bar: one spanning x 100 to 102 and y 50 to 200 gives an edge
      // at x = 101. Vertical is tested first, so a 2 by 2 dot counts as vertical.
      if (width <= THIN_FILL && height >= 1)
        dev->out->vertical.push_back({(r.x0 + r.x1) / 2.0, r.y0, (r.x0 + r.x1) / 2.0, r.y1});
      else if (height <= THIN_FILL && width >= 1)
        dev->out->horizontal.push_back({r.x0, (r.y0 + r.y1) / 2.0, r.x1, (r.y0 + r.y1) / 2.0});
    }
  } catch (...) {
    dev->failed = true;  // no C++ exception may cross MuPDF's frames
  }
}

void on_fill(fz_context* ctx, fz_device* d, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*,
             float, fz_color_params) {
  walk(ctx, reinterpret_cast<RulesDevice*>(d), path, ctm, false);
}
void on_stroke(fz_context* ctx, fz_device* d, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
               fz_colorspace*, const float*, float, fz_color_params) {
  walk(ctx, reinterpret_cast<RulesDevice*>(d), path, ctm, true);
}

}  // namespace

PageRules page_rules(const Document& doc, int pno) {
  PageRules out;
  try {
    // The rotation has to be cleared before the page is loaded, and reverse destruction releases
    // the page before this guard ends.
    UnrotatedPage unrotated(doc, pno);
    LoadedPage page(doc, pno);
    fz_context* ctx = doc.ctx();
    fz_cookie cookie{};
    bool failed = false;
    guarded(ctx, "the page's drawings cannot be read", [&] {
      auto* dev = reinterpret_cast<RulesDevice*>(fz_new_device_of_size(ctx, sizeof(RulesDevice)));
      dev->out = &out;
      dev->failed = false;
      // Only these two callbacks are set; MuPDF skips null ones, so text and images add nothing.
      dev->super.fill_path = on_fill;
      dev->super.stroke_path = on_stroke;
      fz_try(ctx) {
        fz_run_page_contents(ctx, page.get(), &dev->super, fz_identity, &cookie);
        fz_close_device(ctx, &dev->super);
        // Copied out here because the device is freed just below.
        failed = dev->failed;
      }
      fz_always(ctx) { fz_drop_device(ctx, &dev->super); }
      fz_catch(ctx) { fz_rethrow(ctx); }
    });
    if (failed) return {};
  } catch (const PdfError&) {
    return {};
  }
  return out;
}

}  // namespace tw::pdf
