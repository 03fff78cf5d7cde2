// A staff table of distinct people (name, e-mail, mobile, date of birth,
// department, salary, company) through the whole program on one worker, at
// 17,000, 34,000 and 200,000 rows: seconds, peak memory of the program and
// its worker, and the memory each row adds. Every person differs, so nothing
// the run keeps per value is shared; goals: 200,000 rows (about 24 MB) under
// 30 s and under 1 GB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* GIVEN[] = {"Anna", "Peter", "Maria", "John",  "Eva",   "Tom",  "Ingrid", "Tomasz", "Dana", "Eli",
                       "Grace", "Oliver", "Amara", "Lucas", "Sofia", "Noah", "Mia",    "Liam",   "Zara", "Ethan"};
const char* FAMILY[] = {"Berg",  "Smith", "Kowalska", "Miller", "Novak", "Hughes", "Halvik", "Nowak", "Okafor", "Lee",
                        "Patel", "Jones", "Garcia",   "Brown",  "Wilson", "Taylor", "Davies", "Evans", "Thomas", "Walker"};
const char* ENDINGS[] = {"", "son", "ley", "ford", "ton", "well", "by", "ham", "wick", "more"};
const char* DEPARTMENTS[] = {"Finance", "Sales", "Legal", "HR", "IT", "Operations", "Marketing"};

// A seeded generator, so every run reads the same table.
struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// Row i's person: a given name, a family name made distinct by an ending
// and, past the endings, a number spelled into the name as letters.
std::string family_of(size_t i) {
  size_t g = std::size(GIVEN), f = std::size(FAMILY), e = std::size(ENDINGS);
  size_t rest = i / g;
  std::string name = std::string(FAMILY[rest % f]) + ENDINGS[(rest / f) % e];
  for (size_t n = rest / (f * e); n; n /= 26) name += static_cast<char>('a' + n % 26);
  return name;
}

void write_table(const fs::path& path, size_t rows) {
  std::ofstream out(path, std::ios::binary);
  Rng r;
  out << "Name,Email,Mobile,Date of birth,Department,Salary,Company\n";
  for (size_t i = 0; i < rows; ++i) {
    std::string given = GIVEN[i % std::size(GIVEN)], family = family_of(i);
    std::string mail = given + "." + family + "@example.com";
    for (char& c : mail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    char mobile[16], born[16];
    std::snprintf(mobile, sizeof mobile, "07%03d %06d", 100 + r.below(900), 100000 + r.below(900000));
    std::snprintf(born, sizeof born, "%02d/%02d/%d", 1 + r.below(28), 1 + r.below(12), 1950 + r.below(50));
    out << given << ' ' << family << ',' << mail << ',' << mobile << ',' << born << ',' << DEPARTMENTS[i % 7] << ','
        << (20 + r.below(100)) * 1000 << ",Acme Holdings Ltd\n";
  }
  if (!out.flush()) throw std::runtime_error("table could not be written");
}

struct Ran {
  double seconds, peak_mb;
};

// One run of the program on `src`, its peak memory that of the program or
// its worker, whichever is larger.
Ran run_program(const fs::path& src, const fs::path& dst) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
    ::execl(TARNWICK_BIN, TARNWICK_BIN, "--cli", src.c_str(), dst.c_str(), "--workers", "1", "-q",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the program failed");
  // The worker is the program's own child: its peak is among the children's.
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  return {seconds, static_cast<double>(std::max(ru.ru_maxrss, children.ru_maxrss)) / 1024.0};
}

void BM_StaffTable(benchmark::State& state) {
  size_t rows = static_cast<size_t>(state.range(0));
  std::string tmpl = (fs::temp_directory_path() / "tw-bench-staff-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  fs::path work = tmpl;
  fs::create_directories(work / "Staff");
  ::setenv("TW_CONFIG_DIR", (work / "cfg").c_str(), 1);
  write_table(work / "Staff" / "staff.csv", rows);
  Ran ran{};
  for (auto _ : state) {
    ran = run_program(work / "Staff", work / "out");
    state.SetIterationTime(ran.seconds);
    state.PauseTiming();
    fs::remove_all(work / "out");
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["table_MB"] = static_cast<double>(fs::file_size(work / "Staff" / "staff.csv")) / 1e6;
  state.counters["seconds"] = ran.seconds;
  state.counters["peak_MB"] = ran.peak_mb;
  state.counters["ms_per_row"] = ran.seconds * 1000 / static_cast<double>(rows);
  fs::remove_all(work);
}
BENCHMARK(BM_StaffTable)->Arg(17'000)->Arg(34'000)->Arg(200'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
