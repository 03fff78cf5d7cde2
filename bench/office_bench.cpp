// Word, Excel and PowerPoint files as a run reads them, detection through the
// run's shared engine included: MB/s over a folder of 200 generated letters
// beside a plain copy of the same folder, the peak memory of one 100 MB
// presentation (a large picture and slides of text), and MB/s and peak memory
// of a staff workbook (one at the handler's cell limit with
// --benchmark_filter=BM_LargeXlsx/166000, and a 50 MB one, which is refused,
// with BM_LargeXlsx/1200000; BM_LargeXlsxPlainNames: names without numbers,
// whose rows are read under their headers alone at once). Its own program, so
// that no other benchmark's fixture counts; run one benchmark at a time
// (--benchmark_filter=...) for its own peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "formats/office/handler.h"
#include "formats/office/package.h"
#include "formats/zip/zip.h"
#include "run/engine.h"
#include "run/shared_engine.h"
#include "bench/peak_memory.h"

namespace fs = std::filesystem;

namespace {

using bench_memory::peak_mb;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path scratch(const std::string& tag) {
  fs::path dir = fs::temp_directory_path() / ("tw-bench-office-" + tag + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// A template package with one member replaced or added.
std::string repack(const std::string& bytes, const std::map<std::string, std::string>& members) {
  tw::zip::Reader r(tw::zip::memory_source(bytes));
  tw::zip::StringSink sink;
  tw::zip::Writer w(sink);
  std::map<std::string, std::string> left = members;
  for (const auto& e : r.entries()) {
    auto it = left.find(e.name);
    if (it == left.end()) {
      w.copy(r, e);
      continue;
    }
    w.add(tw::zip::NewMember::like(r, e), it->second);
    left.erase(it);
  }
  for (const auto& [name, data] : left) {
    tw::zip::NewMember m;
    m.raw_name = name;
    m.method = name.ends_with(".png") ? tw::zip::STORED : tw::zip::DEFLATED;
    w.add(m, data);
  }
  w.finish("");
  return sink.bytes;
}

const char* PEOPLE[] = {"Anna Berg", "Tomas Lindqvist", "Maria Gonzalez", "James O'Connor", "Li Wei"};

std::string paragraph(size_t i) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">Dear " + std::string(PEOPLE[i % 5]) +
         ", the delivery of order " + std::to_string(40000 + i) +
         " left the depot on Monday. </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>Please call " +
         PEOPLE[(i + 2) % 5] + " on +44 20 7946 0" + std::to_string(100 + i % 900) +
         " with any questions.</w:t></w:r></w:p>";
}

std::string document(size_t seed, size_t paragraphs) {
  std::string body;
  for (size_t i = 0; i < paragraphs; ++i) body += paragraph(seed * 31 + i);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         body + "</w:body></w:document>";
}

void BM_DocxFolder(benchmark::State& state) {
  bool copy_only = state.range(0) == 1;
  fs::path dir = scratch(copy_only ? "copy" : "docx");
  std::string tmpl = slurp(fs::path(OFFICE_FIXTURES) / "plain.docx");
  size_t bytes = 0;
  for (size_t k = 0; k < 200; ++k) {
    std::string docx = repack(tmpl, {{"word/document.xml", document(k, 40)}});
    std::ofstream(dir / ("letter" + std::to_string(k) + ".docx"), std::ios::binary) << docx;
    bytes += docx.size();
  }
  tw::Engine engine(std::string(32, '\x07'));
  tw::SharedEngine shared(engine);
  long long replaced = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < 200; ++k) {
      std::string name = "letter" + std::to_string(k) + ".docx";
      fs::path dst = dir / "out" / name;
      if (copy_only) {
        fs::create_directories(dst.parent_path());
        fs::copy_file(dir / name, dst, fs::copy_options::overwrite_existing);
      } else {
        replaced += tw::process_office(dir / name, dst, shared, nullptr).replacements;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = 200;
  state.counters["replacements"] = static_cast<double>(replaced);
  state.SetLabel(copy_only ? "plain copy" : "redacted");
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_DocxFolder)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

void BM_LargePptx(benchmark::State& state) {
  fs::path dir = scratch("pptx");
  // Written in blocks, so that making the fixture adds nothing to the peak.
  fs::path picture = dir / "image1.png";
  {
    std::ofstream out(picture, std::ios::binary);
    std::mt19937_64 rng(7);
    std::string block(1 << 20, '\0');
    out << "\x89PNG\r\n\x1a\n";
    for (int b = 0; b < 96; ++b) {
      for (size_t i = 0; i + 8 <= block.size(); i += 8) {
        uint64_t v = rng();
        std::memcpy(block.data() + i, &v, 8);
      }
      out << block;
    }
  }
  fs::path src = dir / "deck.pptx";
  {
    std::string tmpl = slurp(fs::path(OFFICE_FIXTURES) / "review.pptx");
    tw::zip::Reader r(tw::zip::memory_source(tmpl));
    tw::zip::FileSink sink(src);
    tw::zip::Writer w(sink);
    for (const auto& e : r.entries()) w.copy(r, e);
    tw::zip::NewMember m;
    m.raw_name = "ppt/media/image1.png";
    m.method = tw::zip::STORED;
    w.add_file(m, picture);
    w.finish("");
    sink.close();
  }
  size_t size = fs::file_size(src);
  tw::Engine engine(std::string(32, '\x07'));
  tw::SharedEngine shared(engine);
  double before = peak_mb();
  for (auto _ : state) tw::process_office(src, dir / "out" / "deck.pptx", shared, nullptr);
  double file_mb = static_cast<double>(size) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["file_MB"] = file_mb;
  state.counters["peak_rss_MB"] = peak_mb();
  state.counters["added_MB"] = peak_mb() - before;
  state.counters["added_per_file_size"] = (peak_mb() - before) / file_mb;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_LargePptx)->Unit(benchmark::kSecond)->Iterations(1);

// A staff sheet: names, e-mail and phone as inline strings, a date of birth as
// a date cell, salary and a department from the shared strings. The names
// carry a number (so no name cell reads as a plain name), or with
// `plain_names` are given names and surnames alone, as a staff list holds them.
void LargeXlsx(benchmark::State& state, bool plain_names) {
  fs::path dir = scratch("xlsx");
  size_t rows = static_cast<size_t>(state.range(0));
  fs::path src = dir / "staff.xlsx";
  // The sheet is written in blocks and packed from its file, so that making
  // the fixture adds nothing to the peak.
  fs::path sheet_file = dir / "sheet1.xml";
  {
    std::ofstream out(sheet_file, std::ios::binary);
    std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">"
        "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
        "<c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c><c r=\"F1\" t=\"s\"><v>5</v></c></row>";
    auto is = [](const std::string& ref, const std::string& text) {
      return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    for (size_t i = 0; i < rows; ++i) {
      std::string r = std::to_string(i + 2);
      static const char* GIVEN[] = {"Anna", "Tomas", "Maria", "James", "Li", "Sofia", "Erik", "Nora", "Jonas", "Ella"};
      static const char* SURNAMES[] = {"Berg", "Lindqvist", "Gonzalez", "Holm", "Wei", "Nilsson", "Dahl", "Strand",
                                       "Moberg", "Forsberg", "Hedlund", "Sandberg"};
      std::string person = plain_names ? std::string(GIVEN[i % 10]) + " " + SURNAMES[(i / 10) % 12]
                                       : std::string(PEOPLE[i % 5]) + " " + std::to_string(i % 97);
      std::string mail = "staff" + std::to_string(i) + "@example.org";
      sheet += "<row r=\"" + r + "\">" + is("A" + r, person) + is("B" + r, mail) +
               is("C" + r, "+44 20 7946 " + std::to_string(1000 + i % 9000)) + "<c r=\"D" + r + "\" s=\"1\"><v>" +
               std::to_string(25000 + i % 9000) + "</v></c><c r=\"E" + r + "\"><v>" + std::to_string(30000 + i % 40000) +
               "</v></c><c r=\"F" + r + "\" t=\"s\"><v>9</v></c></row>";
      if (sheet.size() > (1 << 20)) {
        out << sheet;
        sheet.clear();
      }
    }
    out << sheet << "</sheetData></worksheet>";
  }
  {
    std::string tmpl = slurp(fs::path(OFFICE_FIXTURES) / "staff.xlsx");
    tw::zip::Reader r(tw::zip::memory_source(tmpl));
    tw::zip::FileSink sink(src);
    tw::zip::Writer w(sink);
    for (const auto& e : r.entries()) {
      if (e.name == "xl/worksheets/sheet1.xml") w.add_file(tw::zip::NewMember::like(r, e), sheet_file);
      else w.copy(r, e);
    }
    w.finish("");
    sink.close();
    fs::remove(sheet_file);
  }
  size_t size = fs::file_size(src);
  tw::Engine engine(std::string(32, '\x07'));
  tw::SharedEngine shared(engine);
  double before = peak_mb();
  // A workbook over the handler's cell limit is refused; the time and
  // memory that refusal takes are what is measured then.
  std::string refused;
  for (auto _ : state) {
    try {
      tw::process_office(src, dir / "out" / "staff.xlsx", shared, nullptr);
    } catch (const tw::office::OfficeFileError& e) {
      refused = e.tw_reason;
    }
  }
  double file_mb = static_cast<double>(size) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["file_MB"] = file_mb;
  state.counters["cells"] = static_cast<double>(rows * 6 + 6);
  state.counters["peak_rss_MB"] = peak_mb();
  state.counters["added_MB"] = peak_mb() - before;
  if (!refused.empty()) state.SetLabel("refused: " + refused);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
void BM_LargeXlsx(benchmark::State& state) { LargeXlsx(state, false); }
void BM_LargeXlsxPlainNames(benchmark::State& state) { LargeXlsx(state, true); }
// 166,000 rows: as large as a workbook the handler reads (just under
// 1,000,000 cells); 1,200,000 rows: the 50 MB workbook, refused.
BENCHMARK(BM_LargeXlsxPlainNames)->Arg(20000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_LargeXlsx)->Arg(2000)->Arg(20000)->Arg(166000)->Arg(1200000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
