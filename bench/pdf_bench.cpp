// Pages per second of the PDF foundations on a generated 200-page text PDF
// (48 lines of Helvetica a page, some justified): text layer reading into
// visual lines, and the glyph-level interpretation of the content stream;
// and of the whole handler with a scripted engine on 200 pages with five
// names a page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "formats/pdf/content.h"
#include "formats/pdf/handler.h"
#include "formats/pdf/scripted_engine.h"
#include "formats/pdf/text_layer.h"
#include "tests/formats/pdf/pdf_builder.h"

namespace {

using tw::pdf::Document;

const std::string& text_pdf() {
  static const std::string bytes = [] {
    tw::pdf::testing::Builder b;
    int helv = b.object("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
    std::string res = "<</Font<</F1 " + std::to_string(helv) + " 0 R>>>>";
    for (int page = 0; page < 200; ++page) {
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
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextLayerPages)->Unit(benchmark::kMillisecond);

void BM_InterpreterPages(benchmark::State& state) {
  Document doc = Document::open_memory(text_pdf());
  int pages = doc.page_count();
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
  fs::path dir = fs::temp_directory_path() / ("tw-pdf-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in.pdf", std::ios::binary) << names_pdf();
  tw::pdf::ScriptedEngine engine;
  for (const char* n : {"Anna Berg", "Cyril Novak", "Dana Okafor", "Eli Patel", "Hana Lee"})
    engine.finds.emplace_back(tw::from_utf8(n), "PERSON");
  for (auto _ : state) benchmark::DoNotOptimize(tw::pdf::process_pdf(dir / "in.pdf", dir / "out.pdf", engine));
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 200,
                                                 benchmark::Counter::kIsRate);
  fs::remove_all(dir);
}
BENCHMARK(BM_HandlerPagesScripted)->Unit(benchmark::kMillisecond);

}  // namespace
