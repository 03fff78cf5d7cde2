// Wall time and added peak memory of a folder run over one generated staff
// list (CSV), one JSON lines export and one JSON export that is one array of
// records, of TW_BENCH_TABLE_MB megabytes each (200 unless set), and over a
// workbook of 200,000 cells, with 1 and 4 file threads. Goals: four threads at
// least 3 times faster than one ("speedup"), and the file adding at most 3
// times its size to the process's peak memory ("added_mb" against "file_mb").
// TW_BENCH_KEEP=<folder> keeps each run's copy there (and the run's key, so
// the copies of two builds can be compared byte for byte).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/format_handlers.h"
#include "bench/bench_folder.h"
#include "run/engine.h"
#include "run/pipeline.h"
#include "formats/zip/zip.h"
#include "run/registry.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> FIRST = {"Anna", "John", "Maria", "Peter", "Laura", "David", "Olga", "James",
                                        "Sofia", "Thomas", "Emma", "Lucas", "Hannah", "Mark", "Julia", "Paul"};
const std::vector<std::string> LAST = {"Berg", "Smith", "Garcia", "Johnson", "Palmer", "Cooper", "Ivanova",
                                       "Miller", "Rossi", "Weber", "Taylor", "Novak", "Larsen", "Brown"};
const std::vector<std::string> DEPT = {"Finance", "Legal", "Sales", "Research", "Support", "Facilities"};

// A 64-bit xorshift generator: each call changes the state by three shift-and-xor steps and
// returns it. The state must start non-zero, since zero would stay zero on each call.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Takes one draw and reduces it by the list's length, so the list must not be empty. The result
  // is a reference into the list, not a copy.
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[next() % v.size()]; }
};

// Unset, non-numeric, zero and negative values all give 200. The cast comes before the shift, so
// large sizes are computed in size_t and not in int; 50 gives 50 << 20 = 52,428,800 bytes.
size_t table_bytes() {
  const char* mb = std::getenv("TW_BENCH_TABLE_MB");
  return static_cast<size_t>(mb && std::atoi(mb) > 0 ? std::atoi(mb) : 200) << 20;
}

// A workbook of one sheet of 20,000 rows of 10 cells (200,000 cells).
void write_workbook(const fs::path& path, Rng& r) {
  // The caller makes no folder for the workbook, so it is made here.
  fs::create_directories(path.parent_path());
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"" + main + "\"><sheetData>";
  for (int row = 1; row <= 20000; ++row) {
    std::string first = r.pick(FIRST), last = r.pick(LAST), boss = r.pick(FIRST) + " " + r.pick(LAST);
    // The ranges keep each value's width fixed: the phone's last part runs from 10000 to 99998,
    // and months 01 to 09 with days 10 to 19 give only real dates, such as 2019-03-17. The note
    // repeats the row's own name inside running text.
    std::vector<std::string> cells = {first + " " + last, boss, "Called " + first + " " + last + " about order " + std::to_string(r.next() % 99999),
                                      first + "." + last + "@example.com", "07700 9" + std::to_string(10000 + r.next() % 89999),
                                      r.pick(DEPT), "Floor " + std::to_string(r.next() % 9), std::to_string(20000 + r.next() % 80000),
                                      "2019-0" + std::to_string(1 + r.next() % 9) + "-1" + std::to_string(r.next() % 10),
                                      "K-" + std::to_string(row)};
    // The header replaces the first row after its random values are drawn, so the sheet holds
    // 19,999 staff rows below it.
    if (row == 1) cells = {"Name", "Manager", "Note", "Email", "Phone", "Department", "Office", "Salary", "Started", "Code"};
    sheet += "<row r=\"" + std::to_string(row) + "\">";
    // Column letters are counted up from 'A', which holds for up to 26 columns: the tenth cell of
    // row 12 becomes J12. The text goes in unescaped, so cell values must stay free of & and <.
    for (size_t c = 0; c < cells.size(); ++c)
      sheet += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(row) + "\" t=\"inlineStr\"><is><t>" +
               cells[c] + "</t></is></c>";
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  // The parts find each other by relationship: the root one names xl/workbook.xml, and the sheet's
  // r:id "rId1" must match the Id in the workbook's own relationships, whose target is relative to
  // xl/.
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                              "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" +
                          rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                              "\"><sheets><sheet name=\"Staff\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"" + pkg +
                                         "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                         "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  tw::zip::FileSink sink(path);
  tw::zip::Writer zw(sink);
  for (const auto& [name, data] : parts) {
    tw::zip::NewMember m;
    m.raw_name = name;
    zw.add(m, data);
  }
  zw.finish("");
  sink.close();
}

// The generated sources, each a folder holding one big file.
const fs::path& work() {
  // Built by the first call and kept for the process, so all benchmarks read the same files.
  // mkdtemp writes the unique name into tmpl in place, which is why the path is taken from it
  // afterwards.
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tw-bench-tables-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fs::path w(tmpl);
    fs::create_directories(w / "csv");
    fs::create_directories(w / "jsonl");
    fs::create_directories(w / "json");
    Rng r{0x9E3779B97F4A7C15ull};
    std::ofstream csv(w / "csv/staff.csv", std::ios::binary), lines(w / "jsonl/export.jsonl", std::ios::binary);
    std::ofstream array(w / "json/export.json", std::ios::binary);
    csv << "Employee,Email,Phone,Department,Salary\n";
    array << "[\n";
    // Starts at 2 for the "[\n" already written.
    size_t array_size = 2;
    // One record per turn feeds all three files, so row n names the same person in each. A file
    // that has reached its size is skipped while the others go on, and each passes the limit by
    // less than one row.
    for (size_t n = 0, csv_size = 0, json_size = 0;
         csv_size < table_bytes() || json_size < table_bytes() || array_size < table_bytes(); ++n) {
      std::string first = r.pick(FIRST), last = r.pick(LAST), dept = r.pick(DEPT);
      std::string mail = first + "." + last + std::to_string(n % 97) + "@example.com";
      std::string phone = "07700 9" + std::to_string(10000 + r.next() % 89999);
      if (csv_size < table_bytes()) {
        std::string row = first + " " + last + "," + mail + "," + phone + "," + dept + "," +
                          std::to_string(20000 + r.next() % 80000) + "\n";
        csv << row;
        csv_size += row.size();
      }
      if (json_size < table_bytes()) {
        std::string row = "{\"id\": " + std::to_string(n) + ", \"name\": \"" + first + " " + last + "\", \"email\": \"" +
                          mail + "\", \"team\": \"" + dept + "\"}\n";
        lines << row;
        json_size += row.size();
      }
      if (array_size < table_bytes()) {
        // The separator goes before each record except the first, so no comma is left hanging
        // before the closing bracket: n = 0 writes only the object, n = 1 writes ",\n" and then
        // the object.
        std::string row = std::string(n ? ",\n" : "") + "  {\"id\": " + std::to_string(n) + ", \"name\": \"" + first +
                          " " + last + "\", \"email\": \"" + mail + "\", \"phone\": \"" + phone + "\", \"team\": \"" +
                          dept + "\"}";
        array << row;
        array_size += row.size();
      }
    }
    array << "\n]\n";
    // Goes on with the same generator, so the workbook's values depend on how many draws the
    // tables took, and thus on their size.
    write_workbook(w / "xlsx/staff.xlsx", r);
    return w;
  }();
  return dir;
}

// Resident memory now and at its peak (which clear_refs "5" resets), in MB.
double status_mb(const char* key) {
  // A line looks like "VmRSS:   204800 kB": the key must stand at its start, stod skips the blanks
  // and stops before the unit, and 204800 / 1024 gives 200. A key that isn't found gives 0.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  return 0;
}
// The temporary stream is closed at the end of the statement, so the write is done before the
// caller takes its next reading.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Filled by the one-worker run of each kind and read by the later ones as the base of their
// speedup.
std::map<std::string, double> one_thread_seconds;

void run_table(benchmark::State& state, const std::string& kind) {
  fs::path src = work() / kind;
  // A kept run's key stays in the keeping folder, so two builds' copies agree.
  const char* keep = std::getenv("TW_BENCH_KEEP");
  ::setenv("TW_CONFIG_DIR", (keep && *keep ? fs::path(keep) / "cfg" : work() / "cfg").c_str(), 1);
  tw::Registry registry;
  tw::install_format_handlers(registry);
  int workers = static_cast<int>(state.range(0));
  // Plans one sentence once per process, ahead of the loop, so that whatever the engine sets up on
  // first use does not count against the one-thread run, which comes first.
  static const bool warm = [] {
    tw::Engine engine;
    return !engine.plan(U"Warm up: John Smith, john@example.com, London.").empty();
  }();
  benchmark::DoNotOptimize(warm);
  double total = 0, added = 0;
  long long blocks = 0;
  for (auto _ : state) {
    // The engine is made before the peak is reset and the clock started, so neither its memory nor
    // its construction counts as the run's.
    tw::Engine engine;
    reset_peak();
    double before = status_mb("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    tw::RunSettings settings;
    settings.dst = work() / "run";
    settings.registry = &registry;
    settings.workers = workers;
    tw::Report report = tw::run_folder(src, engine, settings);
    total += bench_folder::seconds_since(t0);
    // Peak during the run less resident memory just before it: 850 after 300 gives 550 added. The
    // largest value over the iterations is kept.
    added = std::max(added, status_mb("VmHWM:") - before);
    // Each source folder holds one file, so any other count means that the run went wrong. A file
    // that reports no "table_blocks" leaves the counter at 0.
    if (report.files.size() != 1 || report.files[0].status == tw::FileStatus::error)
      state.SkipWithError("the table was not read");
    else if (report.files[0].extra.contains("table_blocks"))
      blocks = report.files[0].extra["table_blocks"].get<long long>();
    state.PauseTiming();
    // TW_BENCH_KEEP names a folder that keeps each run's copy, to compare
    // the outputs of 1 and 4 threads or of two builds byte for byte.
    if (keep && *keep) {
      fs::path into = fs::path(keep) / (kind + "-" + std::to_string(workers));
      // The copy below has no overwrite option and would fail on files left by an earlier run, so
      // the old folder goes first.
      fs::remove_all(into);
      fs::create_directories(into.parent_path());
      fs::copy(work() / "run", into, fs::copy_options::recursive);
    }
    // All kinds and thread counts write to this one folder, so it is emptied before the next run.
    fs::remove_all(work() / "run");
    state.ResumeTiming();
  }
  double per_run = total / static_cast<double>(state.iterations());
  if (workers == 1) one_thread_seconds[kind] = per_run;
  state.counters["run_s"] = per_run;
  double file_mb = 0;
  // Divides by 1 << 20, the same unit as the memory figures, so added_mb can be set against
  // file_mb directly. For the workbook this is the size of the archive, not of the sheet's XML.
  for (const auto& e : fs::directory_iterator(src)) file_mb += static_cast<double>(e.file_size()) / (1 << 20);
  state.counters["file_mb"] = file_mb;
  state.counters["added_mb"] = added;
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["mb_per_s"] = file_mb / per_run;
  // With one worker this is 1; 12 s on one thread against 4 s gives 3. If a filter leaves out the
  // one-thread run, the lookup yields 0 and no speedup is reported.
  if (one_thread_seconds[kind] > 0) state.counters["speedup"] = one_thread_seconds[kind] / per_run;
}

// The kind must be the name of a folder under work().
void BM_StaffListCsv(benchmark::State& state) { run_table(state, "csv"); }
void BM_JsonLinesExport(benchmark::State& state) { run_table(state, "jsonl"); }
void BM_JsonArrayExport(benchmark::State& state) { run_table(state, "json"); }
void BM_Workbook200000Cells(benchmark::State& state) { run_table(state, "xlsx"); }
// Arg(1) has to come before Arg(4), which needs its time for the speedup. Wall time is used
// because the work is spread over several threads.
BENCHMARK(BM_StaffListCsv)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_JsonLinesExport)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_JsonArrayExport)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Workbook200000Cells)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code form keeps a failed clean-up from throwing after the results are out.
  fs::remove_all(work(), ec);
  return 0;
}
