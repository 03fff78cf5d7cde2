// The removal works on our own reading of the page stream (which show and
// which bytes draw each glyph) and on MuPDF's own reading of the fonts, so a
// removed glyph's kerning number is worth exactly the advance MuPDF moved
// by when it drew the glyph. Every operator not touched keeps its bytes.
#include "formats/pdf/strike.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/text.h"
#include "formats/pdf/actual_text.h"
#include "formats/pdf/content.h"
#include "formats/pdf/flatten.h"
#include "formats/pdf/glyph_finder.h"
#include "formats/pdf/resources.h"
#include "formats/pdf/rewrite_show.h"

namespace tw::pdf {

namespace {

// A font of the page as MuPDF loads it to draw the page.
class LoadedFont {
 public:
  LoadedFont(const Document& doc, pdf_obj* resources, int xref) : ctx_(doc.ctx()) {
    pdf_obj* obj = doc.object(xref);
    guarded(ctx_, "a font of the PDF cannot be read",
            [&] { font_ = pdf_load_font(ctx_, doc.raw(), resources, obj); });
    if (font_->wmode) {
      pdf_drop_font(ctx_, font_);
      throw CSError("vertical writing");
    }
  }
  ~LoadedFont() { pdf_drop_font(ctx_, font_); }
  LoadedFont(const LoadedFont&) = delete;
  LoadedFont& operator=(const LoadedFont&) = delete;

  // The advance MuPDF gives a code, in thousandths of an em.
  double advance(unsigned code) const {
    double w = 0;
    guarded(ctx_, "a font of the PDF cannot be read", [&] {
      int cid = pdf_lookup_cmap(font_->encoding, code);
      w = pdf_lookup_hmtx(ctx_, font_, cid).w;
    });
    return w;
  }

 private:
  fz_context* ctx_;
  pdf_font_desc* font_ = nullptr;
};

std::vector<TracedGlyph> drawn_glyphs(const Document& doc, int pno) {
  std::vector<TracedGlyph> out = doc.trace(pno);
  std::erase_if(out, [](const TracedGlyph& g) { return g.gid < 0; });
  return out;
}

// The glyphs that draw the spans' characters; CSError when one is not found.
std::set<size_t> glyphs_of(const Trace& trace, const std::vector<Seg>& segs, const std::vector<CharSpan>& spans) {
  Finder finder(trace);
  std::set<size_t> out;
  for (const CharSpan& sp : spans) {
    const Seg& s = segs.at(static_cast<size_t>(sp.seg));
    for (size_t i = sp.a; i <= sp.b && i < s.chars.size(); ++i) {
      const Char& c = s.chars[i];
      if (c.synthetic || is_space(c.c)) continue;
      std::optional<size_t> k = finder.find(c);
      if (k == Finder::SKIP) continue;
      if (!k) throw CSError("glyph not found");
      out.insert(*k);
    }
  }
  if (out.empty()) throw CSError("nothing mapped");
  return out;
}

// The page's new content bytes with the glyphs `removed` struck out.
std::string struck_bytes(Document& doc, int pno, const Content& cs, const std::set<size_t>& removed) {
  const size_t n = cs.glyphs.size();
  std::map<int, std::vector<size_t>> show_glyphs;
  for (size_t k = 0; k < n; ++k)
    if (cs.glyphs[k].show >= 0) show_glyphs[cs.glyphs[k].show].push_back(k);
  pdf_obj* resources = doc.get(res_holder(doc, doc.page_obj(pno)), "Resources");
  std::map<int, std::unique_ptr<LoadedFont>> fonts;  // by object number
  std::map<size_t, std::string> edits;
  std::vector<size_t> show_ops;
  std::set<int> touched;
  for (size_t k : removed) touched.insert(cs.glyphs[k].show);
  for (int show : touched) {
    const Show& sh = cs.shows[static_cast<size_t>(show)];
    if (sh.size == 0 || !std::isfinite(sh.size)) throw CSError("unusual text matrix");
    auto it = cs.fonts.find(decode_name(sh.font));
    if (it == cs.fonts.end()) throw CSError("unknown font");
    std::unique_ptr<LoadedFont>& font = fonts[it->second];
    if (!font) font = std::make_unique<LoadedFont>(doc, resources, it->second);
    // The glyph's advance is (w0 * size + Tc + Tw) * Th and a kerning
    // number k moves by -k / 1000 * size * Th: the number worth the glyph.
    auto kerning = [&](size_t gi) {
      const GRef& g = cs.glyphs[gi];
      const std::string& bytes = sh.elems[static_cast<size_t>(g.elem)].bytes;
      unsigned code = 0;
      for (size_t i = g.s; i < g.e; ++i) code = code * 256 + static_cast<unsigned char>(bytes[i]);
      double spacing = sh.tc + (g.e - g.s == 1 && code == 32 ? sh.tw : 0);
      return -(font->advance(code) + spacing * 1000 / sh.size);
    };
    edits[sh.op] = strike_show(cs, show, show_glyphs[show], removed, kerning);
    show_ops.push_back(sh.op);
  }
  // An ActualText entry around a touched show would still give the removed
  // text to anyone copying it.
  for (size_t op : actualtext_ops(cs, show_ops))
    edits[op] = strip_actualtext(std::string_view(cs.data).substr(cs.ops[op].start, cs.ops[op].end - cs.ops[op].start));
  for (auto& [op, bytes] : edits) bytes = "\n" + bytes + "\n";
  return splice(cs.data, cs.ops, edits);
}

}  // namespace

bool kept_in_place(const std::vector<TracedGlyph>& before, const std::vector<TracedGlyph>& after, double tolerance) {
  std::multimap<std::pair<char32_t, long long>, const TracedGlyph*> by_char;
  for (const TracedGlyph& g : before) by_char.emplace(std::pair{g.ucs, std::llround(g.oy)}, &g);
  std::set<const TracedGlyph*> used;
  for (const TracedGlyph& g : after) {
    bool found = false;
    for (long long row = std::llround(g.oy) - 1; row <= std::llround(g.oy) + 1 && !found; ++row) {
      auto [from, to] = by_char.equal_range({g.ucs, row});
      for (auto it = from; it != to && !found; ++it) {
        const TracedGlyph* b = it->second;
        if (used.count(b) || std::fabs(b->ox - g.ox) > tolerance || std::fabs(b->oy - g.oy) > tolerance) continue;
        used.insert(b);
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool strike_text(Document& doc, int pno, const std::vector<Seg>& segs, const std::vector<CharSpan>& spans,
                 std::string* reason) {
  fz_context* ctx = doc.ctx();
  pdf_obj* page = nullptr;
  pdf_obj* saved = nullptr;
  try {
    page = doc.page_obj(pno);
    guarded(ctx, "the page cannot be read",
            [&] { saved = pdf_keep_obj(ctx, pdf_dict_get(ctx, page, PDF_NAME(Contents))); });
  } catch (const PdfError& e) {
    if (reason) *reason = e.what();
    return false;
  }
  bool done = false;
  std::optional<Flatten> flat;
  try {
    std::optional<Content> cs;
    cs.emplace(doc, pno);
    Trace trace = read_trace(doc, pno, cs->glyphs.size());
    std::set<size_t> removed = glyphs_of(trace, segs, spans);
    const bool in_forms = std::any_of(removed.begin(), removed.end(), [&](size_t k) { return cs->glyphs[k].show < 0; });
    if (in_forms) {
      flat.emplace(doc, pno);
      std::optional<std::string> drawn = flat->page_bytes();
      if (!drawn) throw CSError("text inside a form XObject");
      doc.set_page_content(pno, *drawn);
      cs.emplace(doc, pno);
      trace = read_trace(doc, pno, cs->glyphs.size());
      removed = glyphs_of(trace, segs, spans);
      if (std::any_of(removed.begin(), removed.end(), [&](size_t k) { return cs->glyphs[k].show < 0; }))
        throw CSError("text inside a form XObject");
    }
    doc.set_page_content(pno, struck_bytes(doc, pno, *cs, removed));
    // The page drawn again must show the kept glyphs, in their order, each
    // at its origin, and nothing else.
    std::vector<TracedGlyph> after = drawn_glyphs(doc, pno);
    std::vector<TracedGlyph> kept;
    for (size_t k = 0; k < trace.glyphs.size(); ++k)
      if (!removed.count(k)) kept.push_back(trace.glyphs[k]);
    done = after.size() == kept.size();
    for (size_t k = 0; done && k < kept.size(); ++k)
      done = after[k].ucs == kept[k].ucs && std::fabs(after[k].ox - kept[k].ox) <= 0.01 &&
             std::fabs(after[k].oy - kept[k].oy) <= 0.01;
    if (!done && reason) *reason = "kept text would move";
    if (done && flat) flat->drop_names();
  } catch (const CSError& e) {
    if (reason) *reason = e.reason;
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
  }
  if (!done) {
    try {
      guarded(ctx, "the page cannot be restored", [&] { pdf_dict_put(ctx, page, PDF_NAME(Contents), saved); });
    } catch (const PdfError&) {
    }
  }
  pdf_drop_obj(ctx, saved);
  return done;
}

}  // namespace tw::pdf
