// Development tool for the PDF foundations, one JSON object a line:
//   tw-pdf text FILE.pdf       each page's visual lines with their boxes, then
//                              per page the line and character counts beside
//                              the characters of MuPDF's own extraction
//   tw-pdf ops FILE.pdf PAGE   the content stream's operators with their byte
//                              ranges, the shows and their glyph references
//   tw-pdf redact IN OUT LIST  the handler with a scripted engine whose finds
//                              are LIST's lines ("TYPE<tab>value"): each
//                              page's road and its reason, then the result map
//   tw-pdf edit FILE PAGE OLD NEW [OLD NEW ...]
//                              the in-stream edit of page PAGE (from 1) with
//                              the first OLD of its text replaced by NEW:
//                              the jobs' chains, fits and spliced operators,
//                              then the road taken and why
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "formats/pdf/content.h"
#include "formats/pdf/handler.h"
#include "formats/pdf/inline.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/scripted_engine.h"
#include "formats/pdf/text_layer.h"

namespace {

using nlohmann::ordered_json;
using namespace tw::pdf;

// Non-blank characters of MuPDF's plain extraction of the page (default
// options, annotations excluded), the yardstick for our own reading.
size_t mupdf_chars(const Document& doc, int pno) {
  UnrotatedPage unrotated(doc, pno);
  LoadedPage page(doc, pno);
  fz_context* ctx = doc.ctx();
  size_t count = 0;
  guarded(ctx, "the page's text cannot be read", [&] {
    fz_stext_page* text = fz_new_stext_page(ctx, fz_infinite_rect);
    fz_device* dev = nullptr;
    fz_var(dev);
    fz_try(ctx) {
      dev = fz_new_stext_device(ctx, text, nullptr);
      fz_run_page_contents(ctx, page.get(), dev, fz_identity, nullptr);
      fz_close_device(ctx, dev);
      for (fz_stext_block* b = text->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
          for (fz_stext_char* c = l->first_char; c; c = c->next)
            if (!tw::is_space(static_cast<char32_t>(c->c))) ++count;
      }
    }
    fz_always(ctx) {
      fz_drop_device(ctx, dev);
      fz_drop_stext_page(ctx, text);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  return count;
}

ordered_json box_json(const std::array<double, 4>& b) {
  auto r = [](double v) { return std::nearbyint(v * 100) / 100; };
  return ordered_json::array({r(b[0]), r(b[1]), r(b[2]), r(b[3])});
}

// A page that cannot be read is reported on its own line and the others are
// still read; the exit status tells that something failed.
int text_verb(const std::string& path) {
  Document doc = Document::open(path);
  int status = 0;
  for (int pno = 0; pno < doc.page_count(); ++pno) {
    std::vector<Seg> segs;
    try {
      segs = page_segments(doc, pno);
    } catch (const PdfError& e) {
      std::cout << ordered_json{{"page", pno + 1}, {"error", e.tw_reason}}.dump() << '\n';
      status = 1;
      continue;
    }
    PageText pt = build_text(segs);
    size_t lines = 0, chars = 0, start = 0;
    auto flush = [&](size_t end) {
      std::array<double, 4> box{1e300, 1e300, -1e300, -1e300};
      for (size_t k = start; k < end; ++k) {
        if (pt.map[k].seg < 0) continue;
        const auto& b = segs[pt.map[k].seg].chars[pt.map[k].ch].bbox;
        box = {std::min(box[0], b[0]), std::min(box[1], b[1]), std::max(box[2], b[2]), std::max(box[3], b[3])};
        if (!tw::is_space(pt.text[k])) ++chars;
      }
      if (box[0] > box[2]) return;
      ordered_json line;
      line["page"] = pno + 1;
      line["line"] = lines++;
      line["text"] = tw::to_utf8(std::u32string_view(pt.text).substr(start, end - start));
      line["bbox"] = box_json(box);
      std::cout << line.dump() << '\n';
    };
    for (size_t k = 0; k <= pt.text.size(); ++k) {
      if (k < pt.text.size() && pt.text[k] != U'\n') continue;
      flush(k);
      start = k + 1;
    }
    ordered_json summary;
    summary["page"] = pno + 1;
    summary["lines"] = lines;
    summary["chars"] = chars;
    summary["mupdf_chars"] = mupdf_chars(doc, pno);
    std::cout << summary.dump() << '\n';
  }
  return status;
}

ordered_json operand_json(const Operand& v) {
  switch (v.kind) {
    case Operand::Kind::number: return v.number;
    case Operand::Kind::array: {
      ordered_json arr = ordered_json::array();
      for (const Operand& item : v.items) arr.push_back(operand_json(item));
      return arr;
    }
    case Operand::Kind::string: return cs_value(v);
    default: return v.bytes;
  }
}

int ops_verb(const std::string& path, int page) {
  Document doc = Document::open(path);
  if (page < 1 || page > doc.page_count()) {
    std::cerr << "tw-pdf: no page " << page << "\n";
    return 2;
  }
  Content cs(doc, page - 1);
  for (size_t i = 0; i < cs.ops.size(); ++i) {
    const COp& op = cs.ops[i];
    ordered_json j;
    j["i"] = i;
    j["op"] = op.op;
    j["start"] = op.start;
    j["end"] = op.end;
    ordered_json args = ordered_json::array();
    for (const Operand& a : op.args) args.push_back(operand_json(a));
    j["args"] = args;
    std::cout << j.dump() << '\n';
  }
  for (size_t s = 0; s < cs.shows.size(); ++s) {
    const Show& sh = cs.shows[s];
    ordered_json j;
    j["show"] = s;
    j["op"] = sh.op;
    j["font"] = sh.font;
    j["size"] = sh.size;
    j["tc"] = sh.tc;
    j["tw"] = sh.tw;
    j["tz"] = sh.tz;
    j["kx"] = sh.kx;
    j["pre"] = sh.pre;
    std::cout << j.dump() << '\n';
  }
  for (const GRef& g : cs.glyphs) {
    ordered_json j;
    j["glyph_show"] = g.show;
    j["elem"] = g.elem;
    j["s"] = g.s;
    j["e"] = g.e;
    j["run"] = g.run;
    std::cout << j.dump() << '\n';
  }
  return 0;
}

}  // namespace

int redact_verb(const std::string& in, const std::string& out, const std::string& list) {
  tw::pdf::ScriptedEngine engine;
  std::ifstream f(list);
  std::string line;
  while (std::getline(f, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    engine.finds.emplace_back(tw::from_utf8(line.substr(tab + 1)), line.substr(0, tab));
  }
  std::vector<tw::pdf::PageRoad> roads;
  tw::FileStats stats = tw::pdf::process_pdf(in, out, engine, nullptr, nullptr, &roads);
  for (const tw::pdf::PageRoad& r : roads) {
    ordered_json line{{"page", r.page}, {"road", r.in_place ? "in-stream" : "overlay"}, {"reason", r.reason}};
    if (!r.in_place) line["removal"] = r.removal;
    std::cout << line.dump() << "\n";
  }
  std::cout << stats.to_dict().dump() << "\n";
  return 0;
}

int edit_verb(const std::string& file, int page, const std::vector<std::string>& swaps) {
  Document doc = Document::open(file);
  int pno = page - 1;
  if (pno < 0 || pno >= doc.page_count()) throw PdfError("no such page");
  std::vector<Seg> segs = page_segments(doc, pno);
  std::vector<EditJob> jobs;
  for (size_t i = 0; i + 1 < swaps.size(); i += 2) {
    std::u32string old = tw::from_utf8(swaps[i]);
    for (size_t k = 0; k < segs.size(); ++k) {
      size_t at = segs[k].text.find(old);
      if (at == std::u32string::npos || old.empty()) continue;
      jobs.push_back({static_cast<int>(k), at, at + old.size() - 1, tw::from_utf8(swaps[i + 1])});
      break;
    }
  }
  Fonts fonts(doc);
  InlineEditor editor(doc, fonts);
  InlineTrace trace;
  try {
    editor.build(pno, segs, jobs, &trace);
  } catch (const CSError& e) {
    trace.lines.push_back("stopped: " + e.reason);
  }
  for (const std::string& line : trace.lines) std::cout << ordered_json{{"build", line}}.dump() << "\n";
  std::string reason;
  bool in_place = editor.edit(pno, segs, jobs, &reason);
  ordered_json j;
  j["page"] = page;
  j["jobs"] = jobs.size();
  j["road"] = in_place ? "in-stream" : "overlay";
  j["reason"] = reason;
  std::cout << j.dump() << "\n";
  return 0;
}

int main(int argc, char** argv) {
  std::string verb = argc > 1 ? argv[1] : "";
  try {
    if (verb == "text" && argc == 3) return text_verb(argv[2]);
    if (verb == "ops" && argc == 4) return ops_verb(argv[2], std::atoi(argv[3]));
    if (verb == "redact" && argc == 5) return redact_verb(argv[2], argv[3], argv[4]);
    if (verb == "edit" && argc >= 6 && argc % 2 == 0)
      return edit_verb(argv[2], std::atoi(argv[3]), std::vector<std::string>(argv + 4, argv + argc));
  } catch (const PdfError& e) {
    std::cerr << "tw-pdf: " << e.tw_reason << (e.detail.empty() ? "" : " (" + e.detail + ")") << "\n";
    return 1;
  } catch (const CSError& e) {
    std::cerr << "tw-pdf: " << e.tw_reason << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tw-pdf: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: tw-pdf text FILE.pdf | tw-pdf ops FILE.pdf PAGE | tw-pdf redact IN OUT LIST | tw-pdf edit FILE PAGE OLD NEW...\n";
  return 2;
}
