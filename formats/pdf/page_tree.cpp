// The page tree walked once in page order, then replaced by a nested one.
#include "formats/pdf/page_tree.h"

#include <set>
#include <vector>

namespace tw::pdf {

namespace {

constexpr int FAN = 64;            // entries of one node of the new tree
constexpr int WIDE_FROM = 2000;    // pages below this cost little either way
constexpr int MAX_DEPTH = 64;

}  // namespace

bool balance_page_tree(Document& doc) {
  fz_context* ctx = doc.ctx();
  pdf_document* raw = doc.raw();
  if (doc.page_count() < WIDE_FROM) return false;

  // Pages in order (borrowed), whether some node is wide, and whether the
  // walk met anything it cannot vouch for.
  std::vector<pdf_obj*> pages;
  pages.reserve(static_cast<size_t>(doc.page_count()));
  bool wide = false, sound = true;
  std::set<int> seen;
  struct Frame {
    pdf_obj* kids;
    int next, len;
  };
  std::vector<Frame> stack;
  try {
    guarded(ctx, "the PDF's page list is damaged", [&] {
      pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, raw), "Root/Pages");
      pdf_obj* kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
      if (!pdf_is_array(ctx, kids)) {
        sound = false;
        return;
      }
      stack.push_back({kids, 0, pdf_array_len(ctx, kids)});
      wide = stack.back().len > FAN;
      while (!stack.empty() && sound) {
        Frame& f = stack.back();
        if (f.next >= f.len) {
          stack.pop_back();
          continue;
        }
        pdf_obj* kid = pdf_array_get(ctx, f.kids, f.next++);
        int num = pdf_to_num(ctx, kid);
        if (!pdf_is_dict(ctx, kid) || num <= 0 || !seen.insert(num).second) {
          sound = false;
          break;
        }
        pdf_obj* sub = pdf_dict_get(ctx, kid, PDF_NAME(Kids));
        if (!pdf_is_array(ctx, sub)) {
          pages.push_back(kid);
          continue;
        }
        if (stack.size() >= MAX_DEPTH) {
          sound = false;
          break;
        }
        int len = pdf_array_len(ctx, sub);
        wide = wide || len > FAN;
        stack.push_back({sub, 0, len});
      }
    });
  } catch (const PdfError&) {
    return false;
  }
  if (!sound || !wide || static_cast<int>(pages.size()) != doc.page_count()) return false;

  try {
    guarded(ctx, "the PDF's page list cannot be rebuilt", [&] {
      // What a page inherits moves onto the page before its parent changes.
      const pdf_obj* keys[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
      for (pdf_obj* page : pages)
        for (const pdf_obj* key : keys) {
          pdf_obj* k = const_cast<pdf_obj*>(key);
          if (pdf_dict_get(ctx, page, k)) continue;
          pdf_obj* inherited = pdf_dict_get_inheritable(ctx, page, k);
          if (!inherited) continue;
          // A direct value gets a copy of its own: one value held by many
          // objects would be renumbered once per holder when saved.
          if (pdf_is_indirect(ctx, inherited))
            pdf_dict_put(ctx, page, k, inherited);
          else
            pdf_dict_put_drop(ctx, page, k, pdf_deep_copy_obj(ctx, inherited));
        }
      // Level by level: groups of at most FAN entries under a new node,
      // until one node holds them all.
      std::vector<pdf_obj*> level = pages;  // borrowed pages, then owned nodes
      std::vector<int> counts(level.size(), 1);
      bool owned = false;
      while (level.size() > 1 || !owned) {
        std::vector<pdf_obj*> up;
        std::vector<int> up_counts;
        for (size_t i = 0; i < level.size(); i += FAN) {
          pdf_obj* node = pdf_add_new_dict(ctx, raw, 4);
          pdf_dict_put(ctx, node, PDF_NAME(Type), PDF_NAME(Pages));
          pdf_obj* kids = pdf_dict_put_array(ctx, node, PDF_NAME(Kids), FAN);
          int count = 0;
          for (size_t k = i; k < level.size() && k < i + FAN; ++k) {
            pdf_array_push(ctx, kids, level[k]);
            pdf_dict_put(ctx, level[k], PDF_NAME(Parent), node);
            count += counts[k];
          }
          pdf_dict_put_int(ctx, node, PDF_NAME(Count), count);
          up.push_back(node);
          up_counts.push_back(count);
        }
        if (owned)
          for (pdf_obj* n : level) pdf_drop_obj(ctx, n);
        level = std::move(up);
        counts = std::move(up_counts);
        owned = true;
      }
      pdf_obj* top = level.front();
      pdf_dict_del(ctx, top, PDF_NAME(Parent));
      pdf_dict_put(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, raw), PDF_NAME(Root)), PDF_NAME(Pages), top);
      pdf_drop_obj(ctx, top);
    });
  } catch (const PdfError&) {
    return false;
  }
  return true;
}

}  // namespace tw::pdf
