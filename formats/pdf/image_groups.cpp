// Joined image groups: finding the images of a page that touch, rendering
// them together on a copy of the page without its text, reading that render
// once and burning its boxes back into each image's own pixels.
#include "formats/pdf/image_groups.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "formats/pdf/images.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/placements.h"

namespace tw::pdf {
namespace {

// A placement's box is grown by this much (page units) to find its
// neighbours: strips that touch, or nearly, are one picture.
constexpr float JOIN_GAP = 1.5f;

// Turns away infinite, NaN and zero-area boxes. Both the single placements and a group's joined
// area go through it, because box sides later serve as divisors and as render bounds.
bool usable_box(const fz_rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1) && r.x1 > r.x0 &&
         r.y1 > r.y0;
}

// The comparisons are closed, so two boxes that share only an edge or a corner count as touching.
bool touches(const fz_rect& a, const fz_rect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Disjoint sets over placement indices (path halving).
struct Sets {
  std::vector<size_t> parent;
  explicit Sets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t{0}); }
  // Follows parents to the root, the one index that is its own parent, and points nodes on the way
  // at their grandparents so later walks are shorter.
  size_t find(size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
};

// The placements that form groups: at least two different images each,
// in order of their first placement.
std::vector<std::vector<Placement>> find_groups(const std::vector<Placement>& list) {
  Sets sets(list.size());
  // Only the earlier box of a pair is grown, so the gap bridged is 1.5 units, not 3: a box ending
  // at x = 100 joins one starting at 101.2 but not one starting at 102.
  for (size_t i = 0; i < list.size(); ++i) {
    fz_rect grown = list[i].box;
    grown.x0 -= JOIN_GAP, grown.y0 -= JOIN_GAP, grown.x1 += JOIN_GAP, grown.y1 += JOIN_GAP;
    // Two placements of the same image are never joined directly, yet they can land in one set
    // through a different image that touches both.
    for (size_t j = i + 1; j < list.size(); ++j)
      if (list[j].xref != list[i].xref && touches(grown, list[j].box)) sets.parent[sets.find(j)] = sets.find(i);
  }
  std::vector<size_t> roots;
  std::vector<std::vector<Placement>> groups;
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t root = sets.find(i);
    auto at = std::find(roots.begin(), roots.end(), root);
    if (at == roots.end()) {
      roots.push_back(root);
      groups.emplace_back();
      at = roots.end() - 1;
    }
    groups[static_cast<size_t>(at - roots.begin())].push_back(list[i]);
  }
  // A set that shows a single xref, a lone image included, gains nothing from a joint render and
  // is dropped here.
  std::erase_if(groups, [](const std::vector<Placement>& g) {
    return std::none_of(g.begin(), g.end(), [&](const Placement& p) { return p.xref != g.front().xref; });
  });
  return groups;
}

// The page alone in a new document, unrotated, without annotations and
// with its text removed; its pictures and line art as they were.
Document text_free_copy(const Document& doc, int pno) {
  Document copy = Document::create();
  fz_context* ctx = doc.ctx();
  guarded(ctx, "the page cannot be copied", [&] { pdf_graft_page(ctx, copy.raw(), -1, doc.raw(), pno); });
  // Rotation is cleared before the page space is measured, so the box handed to the text removal
  // is the unrotated page's.
  copy.set_rotation(0, 0);
  copy.remove(copy.page_obj(0), "Annots");
  const PageSpace space = page_space(copy, 0);
  remove_text(copy, 0, {Box{space.box.x0, space.box.y0, space.box.x1, space.box.y1}});
  return copy;
}

struct AreaRender {
  Raster picture;  // RGB
  // With the area starting at page x = 50 and zoom 4, x0 is 200; composite subtracts it to get
  // from page pixels to pixels of this picture.
  int x0 = 0, y0 = 0;  // its top-left pixel in the zoomed page's pixels
};

AreaRender render_area(const Document& copy, const fz_rect& area, float zoom) {
  LoadedPage page(copy, 0);
  fz_context* ctx = copy.ctx();
  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  // MuPDF's try blocks jump with longjmp, so locals assigned inside one must be registered with
  // fz_var before the always and catch parts can rely on them.
  fz_var(pix);
  fz_var(dev);
  AreaRender out;
  guarded(ctx, "the pictures cannot be rendered", [&] {
    fz_try(ctx) {
      const fz_matrix ctm = fz_scale(zoom, zoom);
      const fz_irect bounds = fz_round_rect(fz_transform_rect(area, ctm));
      pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), bounds, nullptr, 0);
      // White ground matches the white that composite puts under transparent images and that
      // best_affine fills in beyond the render, so bare places do not count as differences.
      fz_clear_pixmap_with_value(ctx, pix, 255);
      dev = fz_new_draw_device(ctx, fz_identity, pix);
      fz_run_page_contents(ctx, page.get(), dev, ctm, nullptr);
      // Closing completes the drawing and must come before the drop; on an error only the drop
      // runs.
      fz_close_device(ctx, dev);
      out.x0 = bounds.x0;
      out.y0 = bounds.y0;
    }
    fz_always(ctx) { fz_drop_device(ctx, dev); }
    fz_catch(ctx) {
      fz_drop_pixmap(ctx, pix);
      fz_rethrow(ctx);
    }
  });
  out.picture = pixmap_raster(ctx, pix, false);
  fz_drop_pixmap(ctx, pix);
  return out;
}

bool any_set(const Raster& r) {
  return std::any_of(r.px.begin(), r.px.end(), [](char c) { return c != 0; });
}

// Expects two rasters of the same size and channel count, as it walks a's bytes and indexes b
// alike. The result is a mean from 0 to 255, and 0 for an empty raster.
double mean_difference(const Raster& a, const Raster& b, Raster* diff) {
  if (diff) *diff = Raster(a.w, a.h, 1);
  double total = 0;
  for (size_t i = 0; i < a.px.size(); ++i) {
    const int d = std::abs(static_cast<unsigned char>(a.px[i]) - static_cast<unsigned char>(b.px[i]));
    total += d;
    if (diff) diff->px[i] = static_cast<char>(d);
  }
  return a.px.empty() ? 0 : total / static_cast<double>(a.px.size());
}

// Whole numbers, halves to the even one.
long long round_even(double v) { return std::llrint(v); }

}  // namespace

// Lays the render back onto the image's own pixel grid under both row orders and keeps the closer
// one. The choice also says whether the render showed the image so fully that it needs no reading
// alone.
AffineChoice best_affine(const Raster& shown, const Raster& render_grey, const Affine& placed, const Affine& flipped) {
  // Integer division keeps images with a longest side under 2400 at full size; a side of 3600
  // gives k = 3.
  const int k = std::max(1, std::max(shown.w, shown.h) / 1200);
  const Raster ref = reduce(to_grey(shown), k);
  AffineChoice best{placed, false};
  Raster best_diff;
  double best_mean = 0;
  bool first = true;
  for (const Affine& m : {placed, flipped}) {
    const Raster seen = reduce(sample_bilinear(render_grey, m, shown.w, shown.h, 255), k);
    Raster diff;
    const double mean = mean_difference(seen, ref, &diff);
    // The flipped order must win by more than half a grey level, so a near tie, such as a blank or
    // symmetric image, stays with the placed order.
    if (first || mean < best_mean - 0.5) {
      best.m = m;
      best_mean = mean;
      best_diff = std::move(diff);
    }
    first = false;
  }
  Raster marked(best_diff.w, best_diff.h, 1);
  size_t count = 0;
  for (size_t i = 0; i < best_diff.px.size(); ++i)
    if (static_cast<unsigned char>(best_diff.px[i]) > 100) {
      marked.px[i] = static_cast<char>(255);
      ++count;
    }
  const double share = marked.px.empty() ? 0 : static_cast<double>(count) / static_cast<double>(marked.px.size());
  const bool blob = count > 0 && any_set(min_filter(marked, 3));
  // Each test catches what the others miss: the mean a faint overall difference, the share many
  // scattered strong ones, the blob a small solid patch, such as something drawn over a corner. In
  // a million compared pixels, 20,000 strong differences already fail.
  best.whole = best_mean < SEEN_WHOLE && share < 0.02 && !blob;
  return best;
}

void Images::groups(int pno, const std::vector<int>& images) {
  if (images.size() < 2) return;
  std::vector<Placement> list = image_placements(doc_, pno);
  // Keeps placements of the images the caller named, with a real pixel size and a usable box,
  // since composite divides by both.
  std::erase_if(list, [&](const Placement& p) {
    return std::find(images.begin(), images.end(), p.xref) == images.end() || p.w <= 0 || p.h <= 0 ||
           !usable_box(p.box);
  });
  if (list.size() < 2) return;
  const std::vector<std::vector<Placement>> found = find_groups(list);
  if (found.empty()) return;
  // The images are read one by one in any case when this fails.
  try {
    // All groups render from this one copy, so boxes burned into doc_ for one group do not appear
    // in the render of the next.
    const Document copy = text_free_copy(doc_, pno);
    for (const auto& group : found) composite(copy, group);
  } catch (const PdfError& e) {
    warn_("page " + std::to_string(pno + 1) + ": joined pictures could not be read together (" + e.tw_reason +
              "); each was checked on its own",
          false);
  }
}

void Images::composite(const Document& copy, const std::vector<Placement>& group) {
  fz_rect page{};
  {
    LoadedPage loaded(copy, 0);
    guarded(copy.ctx(), "the page's box cannot be read", [&] { page = fz_bound_page(copy.ctx(), loaded.get()); });
  }
  fz_rect area = fz_empty_rect;
  for (const Placement& p : group) area = fz_union_rect(area, p.box);
  area = fz_intersect_rect(area, page);
  if (!usable_box(area)) return;
  // As fine as the finest image, within the render's pixel budget.
  double zoom = 0;
  for (const Placement& p : group) {
    zoom = std::max(zoom, static_cast<double>(p.w) / std::max(0.001, static_cast<double>(p.box.x1 - p.box.x0)));
    zoom = std::max(zoom, static_cast<double>(p.h) / std::max(0.001, static_cast<double>(p.box.y1 - p.box.y0)));
  }
  zoom = std::clamp(zoom, 1.5, 6.0);
  const double surface = std::max(1.0, static_cast<double>(area.x1 - area.x0) * static_cast<double>(area.y1 - area.y0));
  // The budget is applied after the clamp, so a very large area can bring the zoom below 1.5.
  // Before that, an image 1200 pixels wide on 300 units asks for zoom 4.
  zoom = std::min(zoom, std::sqrt(GROUP_RENDER_PIXELS / surface));

  const AreaRender render = render_area(copy, area, static_cast<float>(zoom));
  ++checked;
  Read r = ocr_redact(render.picture);
  Raster result, changed;
  if (r.changed) {
    // The read picture is brought back to the render's size, so one set of coordinates serves the
    // render, the result and the mask.
    result = to_rgb(resize(std::move(r.picture), render.picture.w, render.picture.h));
    // When no reading is available the mask is set everywhere, so every pixel of a group image
    // that falls on the render is covered.
    changed = unavailable_ || !pictures_ ? Raster(render.picture.w, render.picture.h, 1, 255)
                                         : changed_mask(render.picture, result);
    // An empty raster stands for nothing to burn; the loop below tests for that instead of
    // scanning the mask again.
    if (!any_set(changed)) changed = {};
  }
  const Raster render_grey = to_grey(render.picture);
  const double z = zoom;
  int burned = 0;
  for (const Placement& p : group) {
    // Pixels belong to the xref, not to the placement, so an image already carried through to its
    // affine choice is not taken up again, in this group or a later one.
    if (composited_.count(p.xref)) continue;
    ImageMeta meta;
    Raster picture;
    try {
      picture = xref_to_picture(doc_, p.xref, &meta);
    } catch (const PdfError&) {
      continue;
    }
    // The maps below divide by the placement's size, so a picture decoded at another size would be
    // sampled in the wrong places.
    if (picture.w != p.w || picture.h != p.h) continue;
    const double w = static_cast<double>(p.w), h = static_cast<double>(p.h);
    const auto& m = p.m;
    // Maps image pixels to render pixels: unit square to page, times zoom, less the render's
    // origin. With m[0] = 300, w = 1200, z = 4, m[4] = 50 and x0 = 200, the scale is 1 and the
    // offset 0.
    const Affine placed{m[0] * z / w, m[1] * z / w, m[2] * z / h, m[3] * z / h, m[4] * z - render.x0,
                        m[5] * z - render.y0};
    // The same map with rows counted from the other end: row v becomes h - v, which negates c and
    // d and moves the origin by the full second axis, m[2] and m[3].
    const Affine flipped{placed.a, placed.b, -placed.c, -placed.d, m[2] * z + m[4] * z - render.x0,
                         m[3] * z + m[5] * z - render.y0};
    Raster mask;
    const int mask_xref = soft_mask(doc_, p.xref, picture.w, picture.h, mask);
    const Raster shown = mask_xref > 0 ? over_white(picture, mask) : picture;
    const AffineChoice choice = best_affine(shown, render_grey, placed, flipped);
    composited_.insert(p.xref);
    // Marked done only once its boxes are written: an image whose write
    // fails is still read on its own.
    const auto seen_whole = [&] {
      if (choice.whole) done.insert(p.xref);
    };
    if (changed.px.empty()) {
      seen_whole();
      continue;
    }
    // Nearest sampling keeps the mask free of blended edge values, and 0 beyond the render means
    // nothing is burned there.
    const Raster inside = sample_nearest(changed, choice.m, picture.w, picture.h, 0);
    if (!any_set(inside)) {
      seen_whole();
      continue;
    }
    // A margin of about two image pixels a render pixel, so a box's edge
    // sampled coarsely still covers the ink it was drawn around.
    const double per_render_pixel =
        std::max(w / (std::max(0.001, static_cast<double>(p.box.x1 - p.box.x0)) * z),
                 h / (std::max(0.001, static_cast<double>(p.box.y1 - p.box.y0)) * z));
    // Setting the low bit makes the width odd, so the filter stays centred: 2 image pixels per
    // render pixel give 4, then 5. The limits 3 and 15 are odd too.
    const int margin = static_cast<int>(std::clamp<long long>(round_even(2 * per_render_pixel) | 1, 3, 15));
    const Raster grown = max_filter(inside, margin);
    const Raster boxed = sample_nearest(result, choice.m, picture.w, picture.h, 0);
    Raster out = to_rgb(picture);
    for (size_t i = 0; i < inside.px.size(); ++i) {
      // Changed pixels take the redacted render's content, the margin around them turns black, and
      // the rest keep the image's original values.
      if (inside.px[i]) {
        for (size_t c = 0; c < 3; ++c) out.px[i * 3 + c] = boxed.px[i * 3 + c];
      } else if (grown.px[i]) {
        for (size_t c = 0; c < 3; ++c) out.px[i * 3 + c] = 0;
      }
    }
    if (picture.n == 1) out = grey_if_plain(std::move(out));
    write_image(doc_, p.xref, out, meta);
    if (mask_xref > 0) {
      Raster new_mask = mask;
      for (size_t i = 0; i < new_mask.px.size(); ++i)
        if (grown.px[i]) new_mask.px[i] = static_cast<char>(255);
      // The soft mask is made opaque over the same grown area; otherwise a box on a transparent
      // part of the image would not show.
      rewrite_mask(p.xref, mask_xref, std::move(new_mask));
    }
    seen_whole();
    ++burned;
  }
  if (burned == 0) return;
  redacted += burned;
  joined += burned;
  // The boxes were found once on the joint render, so they are added once per group, however many
  // images they were burned into.
  boxes += r.boxes;
}

}  // namespace tw::pdf
