// Workbook pieces that run once per cell or formula of a sheet: formula
// rewriting (nothing to do, sheets and names renamed), dates shown through
// their format, and the grid of a large sheet read from its parsed tree.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>
#include <vector>

#include "formats/office/formula_names.h"
#include "formats/office/sheet_reading.h"
#include "formats/office/value_formats.h"

namespace {

using namespace tw::office;

std::vector<std::u32string> formulas() {
  std::vector<std::u32string> out;
  for (int k = 0; k < 1000; ++k) {
    std::u32string n(1, static_cast<char32_t>(U'0' + k % 10));
    out.push_back(U"=SUM(B" + n + U":B9)*Rate+IF(A" + n + U"=\"Dana Lee\",Smith!C" + n + U",'Other Data'!D2)");
    out.push_back(U"=VLOOKUP(A" + n + U",Staff[[#This Row],[Total]],2,FALSE)");
  }
  return out;
}

std::u32string keep(std::u32string_view s) { return std::u32string(s); }

void Formulas(benchmark::State& state, bool renamed) {
  auto fs = formulas();
  SheetRenames sheets;
  NameRenames names;
  if (renamed) {
    sheets = {{U"Smith", U"Jones Data"}};
    names = {{U"rate", U"Pay_Rate"}};
  }
  size_t chars = 0;
  for (const auto& f : fs) chars += f.size();
  for (auto _ : state)
    for (const auto& f : fs) benchmark::DoNotOptimize(rewrite_formula(f, keep, sheets, names));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * fs.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chars));  // ASCII: one byte a character
}
void FormulasUnchanged(benchmark::State& state) { Formulas(state, false); }
void FormulasRenamed(benchmark::State& state) { Formulas(state, true); }
BENCHMARK(FormulasUnchanged);
BENCHMARK(FormulasRenamed);

void DatesShownAndParsed(benchmark::State& state) {
  auto tokens = *date_tokens(U"[$-409]dddd, mmmm d, yyyy;@");
  for (auto _ : state) {
    for (int serial = 20000; serial < 21000; ++serial) {
      std::string s = std::to_string(serial);
      auto d = serial_to_date(std::u32string(s.begin(), s.end()), BASE_1900);
      std::u32string shown = render_date(tokens, *d);
      benchmark::DoNotOptimize(parse_date(tokens, shown));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}
BENCHMARK(DatesShownAndParsed);

// A sheet of 50,000 rows of six cells: shared names, inline e-mails, numbers.
void LargeSheetGrid(benchmark::State& state) {
  std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int r = 1; r <= 50000; ++r) {
    std::string n = std::to_string(r);
    xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 500) + "</v></c><c r=\"B" + n +
           "\" t=\"inlineStr\"><is><t>p" + n + "@example.org</t></is></c><c r=\"C" + n + "\" s=\"1\"><v>29000</v></c>" +
           "<c r=\"D" + n + "\"><v>52000</v></c><c r=\"E" + n + "\" t=\"s\"><v>" + std::to_string(r % 7) +
           "</v></c><c r=\"F" + n + "\"><f>D" + n + "*2</f><v>104000</v></c></row>";
  }
  xml += "</sheetData></worksheet>";
  std::vector<std::u32string> shared;
  for (int k = 0; k < 500; ++k) shared.push_back(U"Person " + std::u32string(1, static_cast<char32_t>(U'A' + k % 26)));
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  for (auto _ : state) {
    SheetGrid grid = sheet_grid(xmlDocGetRootElement(doc), shared);
    benchmark::DoNotOptimize(grid.rows.data());
  }
  xmlFreeDoc(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(LargeSheetGrid)->Unit(benchmark::kMillisecond);

}  // namespace
