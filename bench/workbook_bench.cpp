// Workbook pieces that run once per cell or formula of a sheet: formula
// rewriting (nothing to do, sheets and names renamed), dates shown through
// their format, the grid of a large sheet read from its parsed tree, and a
// large sheet parsed whole or with its plain rows held as bytes.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>
#include <vector>

#include "formats/office/formula_names.h"
#include "formats/office/held_rows.h"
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

// A sheet of 50,000 rows as office suites write a staff list (shared
// strings and numbers), parsed and read into its grid: as a whole tree, and
// with its plain rows held as bytes.
void LargeSheetParsed(benchmark::State& state, bool held) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int r = 1; r <= 50000; ++r) {
    std::string n = std::to_string(r);
    xml += "<row r=\"" + n + "\" spans=\"1:6\">";
    for (char c = 'A'; c <= 'D'; ++c)
      xml += std::string("<c r=\"") + c + n + "\" t=\"s\"><v>" + std::to_string((r * 7 + c) % 5000) + "</v></c>";
    xml += "<c r=\"E" + n + "\" s=\"1\"><v>" + std::to_string(20000 + r % 9000) + "</v></c><c r=\"F" + n + "\"><v>" +
           std::to_string(30000 + r) + "</v></c></row>";
  }
  xml += "</sheetData></worksheet>";
  std::vector<std::u32string> shared(5000, U"Person");
  for (auto _ : state) {
    if (held) {
      SheetTree tree = parse_sheet(xml);
      SheetGrid grid = sheet_grid(xmlDocGetRootElement(tree.doc.get()), shared, &tree.held);
      benchmark::DoNotOptimize(grid.rows.data());
    } else {
      Doc doc = parse_xml(xml);
      SheetGrid grid = sheet_grid(xmlDocGetRootElement(doc.get()), shared);
      benchmark::DoNotOptimize(grid.rows.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
void LargeSheetParsedWhole(benchmark::State& state) { LargeSheetParsed(state, false); }
void LargeSheetParsedWithHeldRows(benchmark::State& state) { LargeSheetParsed(state, true); }
BENCHMARK(LargeSheetParsedWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(LargeSheetParsedWithHeldRows)->Unit(benchmark::kMillisecond);

}  // namespace
