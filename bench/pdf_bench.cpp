// Pages per second of the PDF foundations on a generated 200-page text PDF
// (48 lines of Helvetica a page, some justified): text layer reading into
// visual lines, and the glyph-level interpretation of the content stream;
// and of the whole handler with a scripted engine and with the run's own
// engine on 200 pages with five names a page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/pdf/content.h"
#include "formats/pdf/document_strings.h"
#include "formats/pdf/memory.h"
#include "formats/pdf/handler.h"
#include "formats/pdf/inline.h"
#include "formats/pdf/text_layer.h"
#include "formats/pdf/scripted_engine.h"
#include "run/engine.h"
#include "run/shared_engine.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace {

using tw::pdf::Document;

// The PDF is built on the first call and kept in a function-local static, so later calls return
// the same bytes by reference. Both benchmarks that use it call it before their timed loop, which
// keeps the generating out of the figures.
const std::string& text_pdf() {
  static const std::string bytes = [] {
    tw::pdf::testing::Builder b;
    int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
    // The font is a single object whose number goes into the resource string as an "N 0 R"
    // reference, so the 200 pages share it instead of each embedding a copy.
    std::string res = "<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>";
    for (int page = 0; page < 200; ++page) {
      // TL sets the 12-point step that each T* moves down. From 740, the 48th baseline lies at 740
      // - 47 * 12 = 176, so the lines all stay above the bottom edge.
      std::string content = "BT /F1 10 Tf 72 740 Td 12 TL\n";
      for (int line = 0; line < 48; ++line) {
        content += (line % 3 == 0 ? "1.5 Tw " : "0 Tw ");
        content += "(Line " + std::to_string(line) + " of page " + std::to_string(page) +
                   ": the quick brown fox jumps over the lazy dog, and Anna Berg signs.) Tj T*\n";
      }
      content += "ET\n";
      b.page(res, content);
    }
    return b.bytes();
  }();
  return bytes;
}

void BM_TextLayerPages(benchmark::State& state) {
  Document doc = Document::open_memory(text_pdf());
  int pages = doc.page_count();
  for (auto _ : state)
    for (int pno = 0; pno < pages; ++pno)
      benchmark::DoNotOptimize(tw::pdf::build_text(tw::pdf::page_segments(doc, pno)));
  // kIsRate divides the value by the elapsed time, so the count has to cover every iteration: 5
  // iterations of 200 pages in 2 s show as 500.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextLayerPages)->Unit(benchmark::kMillisecond);

void BM_InterpreterPages(benchmark::State& state) {
  Document doc = Document::open_memory(text_pdf());
  int pages = doc.page_count();
  // A new Content is constructed for each page in each iteration, so the interpretation is
  // repeated and not read back from an earlier object. Handing the glyph count to DoNotOptimize
  // keeps the result in use.
  for (auto _ : state)
    for (int pno = 0; pno < pages; ++pno) benchmark::DoNotOptimize(tw::pdf::Content(doc, pno).glyphs.size());
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpreterPages)->Unit(benchmark::kMillisecond);

const std::string& names_pdf() {
  static const std::string bytes = [] {
    const char* names[] = {"Anna Berg", "Cyril Novak", "Dana Okafor", "Eli Patel", "Hana Lee"};
    tw::pdf::testing::Builder b;
    int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
    std::string res = "<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>";
    for (int page = 0; page < 200; ++page) {
      std::string content = "BT /F1 10 Tf 72 740 Td 12 TL\n";
      for (int line = 0; line < 48; ++line) {
        std::string text = "Line " + std::to_string(line) + " of page " + std::to_string(page) +
                           ": the quick brown fox jumps over the lazy dog";
        if (line % 9 == 4) text += ", and " + std::string(names[(line / 9 + page) % 5]) + " signs";
        content += "(" + text + ".) Tj T*\n";
      }
      content += "ET\n";
      b.page(res, content);
    }
    return b.bytes();
  }();
  return bytes;
}

void BM_HandlerPagesScripted(benchmark::State& state) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps two benchmark processes running at once from
  // overwriting each other's files.
  fs::path dir = fs::temp_directory_path() / ("tw-pdf-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before the handler opens it.
  std::ofstream(dir / "in.pdf", std::ios::binary) << names_pdf();
  tw::pdf::ScriptedEngine engine;
  // These must stay the same names that names_pdf writes, or the scripted engine has nothing to
  // find in the file.
  for (const char* n : {"Anna Berg", "Cyril Novak", "Dana Okafor", "Eli Patel", "Hana Lee"})
    engine.finds.emplace_back(tw::from_utf8(n), "PERSON");
  for (auto _ : state) benchmark::DoNotOptimize(tw::pdf::process_pdf(dir / "in.pdf", dir / "out.pdf", engine));
  // The 200 repeats the page count of names_pdf and has to change with it.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 200,
                                                 benchmark::Counter::kIsRate);
  fs::remove_all(dir);
}
BENCHMARK(BM_HandlerPagesScripted)->Unit(benchmark::kMillisecond);

// The same file through the run's own detection engine (models and name
// tables loaded once, before timing). Goal: 40 pages/s on one core.
void BM_HandlerPagesReal(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("tw-pdf-bench-real-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in.pdf", std::ios::binary) << names_pdf();
  tw::Engine engine(std::string(32, '\x07'));
  tw::SharedEngine shared(engine);
  long long replaced = tw::pdf::process_pdf(dir / "in.pdf", dir / "out.pdf", shared).replacements;  // warm-up
  for (auto _ : state) replaced = tw::pdf::process_pdf(dir / "in.pdf", dir / "out.pdf", shared).replacements;
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 200,
                                                 benchmark::Counter::kIsRate);
  // The loop assigns the count instead of adding to it, so this is the number of replacements in
  // one pass over the file, whatever the number of iterations.
  state.counters["replacements"] = static_cast<double>(replaced);
  fs::remove_all(dir);
}
BENCHMARK(BM_HandlerPagesReal)->Unit(benchmark::kMillisecond);

// The in-stream road alone: every page of the same file edited in place
// (trace, chains, rewrite, read-back) with the five names a page replaced.
// Goal: 150 pages/s on one core.
void BM_InlinePages(benchmark::State& state) {
  tw::pdf::Document doc = tw::pdf::Document::open_memory(names_pdf());
  struct PageJobs {
    std::vector<tw::pdf::Seg> segs;
    std::vector<tw::pdf::EditJob> jobs;
  };
  std::vector<PageJobs> pages;
  // The segments and edit jobs are worked out once, before timing, so the loop measures the
  // editing and not the search for names.
  for (int pno = 0; pno < doc.page_count(); ++pno) {
    PageJobs pj{tw::pdf::page_segments(doc, pno), {}};
    for (size_t i = 0; i < pj.segs.size(); ++i)
      for (const char* n : {"Anna Berg", "Cyril Novak", "Dana Okafor", "Eli Patel", "Hana Lee"}) {
        std::u32string name = tw::from_utf8(n);
        size_t at = pj.segs[i].text.find(name);
        // Only the first occurrence of a name in a segment becomes a job. The end index is
        // inclusive, hence the - 1: the nine characters of "Anna Berg" found at 10 give the range
        // 10 to 18.
        if (at != std::u32string::npos)
          pj.jobs.push_back({static_cast<int>(i), at, at + name.size() - 1, U"Jo Smithson"});
      }
    pages.push_back(std::move(pj));
  }
  int in_place = 0, tried = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Editing changes the document, so each iteration opens a new copy with the timer paused; on
    // an edited one the stored offsets would no longer point at the names. The copy comes from the
    // same bytes as the document searched above, which is why those segments and jobs fit it page
    // by page. Declared first, it is also destroyed last, after the fonts and the editor built on
    // it.
    tw::pdf::Document fresh = tw::pdf::Document::open_memory(names_pdf());
    tw::pdf::Fonts fonts(fresh);
    tw::pdf::InlineEditor editor(fresh, fonts);
    state.ResumeTiming();
    for (int pno = 0; pno < fresh.page_count(); ++pno) {
      ++tried;
      in_place += editor.edit(pno, pages[static_cast<size_t>(pno)].segs, pages[static_cast<size_t>(pno)].jobs) ? 1 : 0;
    }
  }
  // tried already counts pages over all iterations, so it is not multiplied by them as in the
  // other benchmarks.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(tried), benchmark::Counter::kIsRate);
  // The share of pages for which edit returned true, from 0 to 1. The cast avoids integer
  // division, and the test avoids dividing by zero.
  state.counters["in place"] = tried ? static_cast<double>(in_place) / tried : 0;
}
BENCHMARK(BM_InlinePages)->Unit(benchmark::kMillisecond);

// The document passes (bookmarks, named trees, every object's strings,
// scripts, marked content) over 2,000 pages with a bookmark and a link
// each. Goal: at most 1 s on one core.
const std::string& outline_pdf() {
  static const std::string bytes = [] {
    tw::pdf::testing::Builder b;
    int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
    std::string res = "<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>";
    std::vector<int> items;
    for (int page = 0; page < 2000; ++page) {
      int p = b.page(res, "BT /F1 10 Tf 72 740 Td (Page " + std::to_string(page) + ") Tj ET\n");
      // Every tenth page has the name in both its link address and its bookmark title, so 200 of
      // the 2,000 pages have something to replace and the rest are only looked through.
      std::string who = page % 10 == 0 ? "Anna Berg" : "section";
      int link = b.object("<</Type/Annot/Subtype/Link/Rect[72 700 200 720]/A<</S/URI/URI(https://x.example/b?name=" +
                          who + "&page=" + std::to_string(page) + ")>>>>");
      fz_context* ctx = b.doc().ctx();
      tw::pdf::guarded(ctx, "bench", [&] {
        // The page is looked up by its zero-based index, so this relies on pages being added in
        // loop order. The put creates the Annots array inside the page, and the push takes over
        // the new reference, so neither needs a drop here.
        pdf_obj* arr = pdf_dict_put_array(ctx, pdf_lookup_page_obj(ctx, b.doc().raw(), page), PDF_NAME(Annots), 1);
        pdf_array_push_drop(ctx, arr, pdf_new_indirect(ctx, b.doc().raw(), link, 0));
      });
      items.push_back(b.object("<</Title(Chapter " + std::to_string(page) + " for " + who + ")/Dest[" +
                               std::to_string(p) + " 0 R/Fit]>>"));
    }
    fz_context* ctx = b.doc().ctx();
    tw::pdf::guarded(ctx, "bench", [&] {
      // The bookmarks are chained in a second pass because an item can name its successor only
      // once that object exists. Writing the bound as i + 1 leaves the last item without a Next,
      // which ends the chain.
      for (size_t i = 0; i + 1 < items.size(); ++i)
        pdf_dict_put_drop(ctx, pdf_load_object(ctx, b.doc().raw(), items[i]), PDF_NAME(Next),
                          pdf_new_indirect(ctx, b.doc().raw(), items[i + 1], 0));
    });
    int outlines = b.object("<</Type/Outlines/First " + std::to_string(items.front()) + " 0 R>>");
    tw::pdf::guarded(ctx, "bench", [&] {
      // The catalogue's Outlines entry is what makes the chain reachable as the document's
      // bookmarks, so it is set last, when the outline object has its number.
      pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, b.doc().raw()), PDF_NAME(Root));
      pdf_dict_put_drop(ctx, root, PDF_NAME(Outlines), pdf_new_indirect(ctx, b.doc().raw(), outlines, 0));
    });
    return b.bytes();
  }();
  return bytes;
}

void BM_DocumentPassesScripted(benchmark::State& state) {
  tw::pdf::ScriptedEngine engine;
  engine.finds.emplace_back(U"Anna Berg", "PERSON");
  for (auto _ : state) {
    state.PauseTiming();
    // The document, the memory and the sets are new in each iteration, so no pass meets strings
    // already replaced or results kept from the round before. On the first iteration this call
    // also builds the fixture, which the paused timer leaves out.
    tw::pdf::Document doc = tw::pdf::Document::open_memory(outline_pdf());
    tw::FileStats stats;
    tw::pdf::FileMemory memory(engine, stats);
    tw::pdf::FileSets sets;
    tw::pdf::DocumentStrings passes(doc, memory, sets, [](const std::string&, bool) {});
    state.ResumeTiming();
    passes.xmp();
    passes.outline();
    passes.object_strings();
    passes.marked_content();
  }
  // One iteration covers 2,000 pages, so the goal of 1 s corresponds to at least 2,000 pages/s
  // here.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2000,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DocumentPassesScripted)->Unit(benchmark::kMillisecond);

}  // namespace
