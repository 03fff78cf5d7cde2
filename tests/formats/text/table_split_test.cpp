// Big tables and JSON lines exports read in blocks: where the cuts fall, when
// a file is read in one go instead, the join and its sweep, and the program's
// split output against the output read in one go.
#include "formats/text/table_split.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "core/text.h"
#include "formats/text/handler.h"
#include "run/shared_engine.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using namespace detail;
using test::read_file;
using test::write_file;

// A pool of one thread that hands the handler a table-split setting.
class SettingPool : public TaskPool {
 public:
  // An empty optional means the setting is absent, which the handler must tell apart from an empty
  // string or "0".
  explicit SettingPool(std::optional<std::string> split) : split_(std::move(split)) {}
  // Tasks run in order on the caller's thread, so a test's plain counter needs no lock and the
  // second call is the second block. An exception leaves at once and the tasks after it do not
  // run.
  void run(std::vector<Task>& tasks) override {
    for (Task& t : tasks) t();
  }
  // With one thread the machine-based sizing refuses to split, so blocks come about under this
  // pool only through a fixed setting such as "200".
  int threads() const override { return 1; }
  std::optional<std::string> table_split() const override { return split_; }

 private:
  std::optional<std::string> split_;
};

// Eight first and eight last names give 64 full names. The first name changes with each row and
// the last name every eight rows, so the cycle restarts after 64 rows and a block of 200 rows
// holds each name at least three times.
const char* FIRST[] = {"Maria", "Boris", "Anna", "Jonas", "Elif", "Tomas", "Ines", "Karl"};
const char* LAST[] = {"Heskeland", "Lindqvist", "Moreau", "Okafor", "Brandt", "Novak", "Costa", "Weber"};

// A staff list: a header, `rows` records, names repeating in every block.
std::string staff_list(size_t rows, const std::string& eol = "\n") {
  std::string t = "Name,Email,Department,Salary" + eol;
  for (size_t i = 0; i < rows; ++i) {
    std::string first = FIRST[i % 8], last = LAST[(i / 8) % 8];
    t += first + " " + last + "," + to_utf8(casefold(from_utf8(first))) + "." + to_utf8(casefold(from_utf8(last))) +
         "@example.org,Finance," + std::to_string(30000 + i) + eol;
  }
  return t;
}

// A JSON export: one array of `rows` records, pretty-printed, names
// repeating in every block.
std::string json_export(size_t rows) {
  std::string t = "[\n";
  for (size_t i = 0; i < rows; ++i) {
    std::string first = FIRST[i % 8], last = LAST[(i / 8) % 8];
    // The separator is written before each record but the first, so the array has no comma after
    // its last record and stays valid JSON.
    t += std::string(i ? ",\n" : "") + "  {\"id\": " + std::to_string(i) + ", \"name\": \"" + first + " " + last +
         "\", \"mail\": \"" + to_utf8(casefold(from_utf8(first))) + "@example.org\", \"tags\": [\"staff\"]}";
  }
  return t + "\n]\n";
}

// The offsets at which the planned blocks start.
std::vector<uint64_t> block_starts(const SplitPlan& plan) {
  std::vector<uint64_t> out;
  // A block is a pair of byte offsets into the file, the second one past its last byte. The starts
  // alone show where the cuts fall.
  for (auto [from, to] : plan.blocks) out.push_back(from);
  return out;
}

TEST(TablePlan, CutsFallAtRecordEndsOutsideQuotes) {
  test::Scratch dir;
  fs::path p = dir / "t.csv";
  // 640 records of one line each: cuts after records 200 and 400.
  std::string table = staff_list(640);
  write_file(p, table);
  RecordScan scan = _scan_records(p, true);
  // The header counts as a record of its own: 640 + 1 ends. Hence ends[0] is where the data
  // starts, and ends[n] is the end of data record n.
  ASSERT_EQ(scan.ends.size(), 641u);
  auto plan = _plan_csv(p, ".csv", scan, 200);
  ASSERT_TRUE(plan);
  // Three blocks of 200, 200 and 240 records: the 40 left over after the third full block join the
  // last block and do not form a fourth.
  EXPECT_EQ(block_starts(*plan), (std::vector<uint64_t>{scan.ends[0], scan.ends[200], scan.ends[400]}));
  EXPECT_EQ(plan->header, "Name,Email,Department,Salary\n");
  EXPECT_EQ(plan->blocks.back().second, table.size());

  // A quoted cell holding line breaks where the cut would fall: the cut
  // moves past the record that holds it.
  std::string quoted = "Name,Note\n";
  // Records 200 and 201 sit on either side of the expected cut, and each holds a bare and a CRLF
  // line break inside quotes. A cut by counting lines would land inside one of these cells.
  for (int i = 1; i <= 640; ++i)
    quoted += i == 200 || i == 201 ? "Anna Moreau,\"line one\nline two\r\nline three\"\n" : "Boris Novak,plain\n";
  // The byte order mark is put in front only in the file, not in the string, so every file offset
  // below is 3 more than the matching offset in the string.
  write_file(p, "\xEF\xBB\xBF" + quoted);
  scan = _scan_records(p, true);
  EXPECT_EQ(scan.bom, 3u);
  EXPECT_EQ(scan.ends.size(), 641u);
  plan = _plan_csv(p, ".csv", scan, 200);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->header, "\xEF\xBB\xBFName,Note\n");
  // The line breaks inside quotes end no record, so the cut after record 200
  // falls after its closing quote, and every block holds whole quoted cells.
  EXPECT_EQ(block_starts(*plan)[1], scan.ends[200]);
  // Less 3 for the byte order mark, then 12 back for the length of the expected ending, which
  // counts the closing quote and the line break.
  EXPECT_EQ(quoted.substr(block_starts(*plan)[1] - 3 - 12, 12), "line three\"\n");
  for (auto [from, to] : plan->blocks) {
    // An odd number of quotes would mean that a block starts or ends inside a quoted cell.
    std::string block = quoted.substr(from - 3, to - from);
    EXPECT_EQ(std::count(block.begin(), block.end(), '"') % 2, 0);
  }

  // JSON lines are cut at line ends, without a header.
  std::string lines;
  for (int i = 0; i < 500; ++i) lines += "{\"name\": \"Anna Moreau\", \"n\": " + std::to_string(i) + "}\n";
  write_file(p, lines);
  scan = _scan_records(p, false);
  auto line_plan = _plan_lines(scan, 200);
  ASSERT_TRUE(line_plan);
  EXPECT_EQ(line_plan->header, "");
  // With no header record, ends[199] is the end of the 200th line and so the start of the second
  // block. That block takes the remaining 300 lines, as 100 are too few for a third.
  EXPECT_EQ(block_starts(*line_plan), (std::vector<uint64_t>{0, scan.ends[199]}));
  EXPECT_EQ(line_plan->blocks.back().second, lines.size());
}

TEST(TablePlan, JsonArraysAreCutBetweenElements) {
  test::Scratch dir;
  fs::path p = dir / "t.json";
  // Strings that hold brackets, commas, quotes and backslashes end nothing.
  std::string doc = "\xEF\xBB\xBF [\n";
  for (int i = 0; i < 640; ++i)
    doc += std::string(i ? " ,\n" : "") + "{\"note\": \"}], {\\\" \\\\\", \"list\": [{\"n\": " + std::to_string(i) + "}]}";
  doc += "\n]  \n";
  write_file(p, doc);
  ArrayScan scan = _scan_array(p);
  ASSERT_TRUE(scan.array);
  ASSERT_EQ(scan.starts.size(), 640u);
  auto plan = _plan_array(p, scan, 200);
  ASSERT_TRUE(plan);
  // Here the string holds the mark too, so file offsets and string offsets agree and need no
  // correction.
  EXPECT_EQ(block_starts(*plan), (std::vector<uint64_t>{scan.starts[0], scan.starts[200], scan.starts[400]}));
  EXPECT_EQ(plan->header, "\xEF\xBB\xBF [\n");
  EXPECT_EQ(plan->trailer, "\n]  \n");
  // A block ends right behind its last element, and the next starts at its first. The separator
  // between them belongs to neither block, so the join has to supply it.
  EXPECT_EQ(doc.substr(plan->blocks[0].second, plan->blocks[1].first - plan->blocks[0].second), " ,\n");
  for (auto [from, to] : plan->blocks) EXPECT_EQ(doc.substr(to - 2, 2), "]}");
}

TEST(TablePlan, JsonThatIsNoArrayOfRecordsGetsNoPlan) {
  std::string records = json_export(640);
  // The 639 empty records bring the array to 640 elements, enough for three blocks, so that the
  // depth of the first one is what rules out the plan and not the count.
  std::string deep = "[{\"a\": " + std::string(600, '[') + std::string(600, ']') + "}";
  for (int i = 0; i < 639; ++i) deep += ", {}";
  std::string strings = "[\"Maria Costa\"";
  for (int i = 1; i < 640; ++i) strings += ", \"Maria Costa\"";
  // The replacement touches the first "Maria" only. The array stays valid JSON with the same 640
  // records, and the one difference from a file that can be split is that letter.
  std::string one_wide = records;
  one_wide.replace(one_wide.find("Maria"), 5, "M\xC3\xA1ria");  // only the first block holds a letter past ASCII
  // The damage is small and keeps the size nearly the same. Cutting 3 bytes removes the closing
  // bracket with the line breaks around it, and in the UTF-8 case the lead byte C3 is followed by
  // 28, which is no continuation byte.
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"an object", "{\"rows\": " + records + "}"},
      {"an array of strings", strings + "]"},
      {"brackets that do not close", records.substr(0, records.size() - 3)},
      {"text after the array", records + "[]"},
      {"one huge element", "[{\"rows\": " + records + "}]"},
      {"nesting deeper than the strict reader", deep + "]"},
      {"one block past ASCII, the others not", one_wide},
      {"invalid UTF-8", records.substr(0, 4000) + "\xC3\x28" + records.substr(4000)},
  };
  test::Scratch dir;
  for (const auto& c : cases) {
    fs::path p = dir / "t.json";
    write_file(p, c.bytes);
    EXPECT_FALSE(_plan_array(p, _scan_array(p), 200)) << c.label;
  }
  // JSON lines keep to the same rule about letters past ASCII.
  std::string lines;
  // The accented name is in the fourth line, so the first block has a letter past ASCII and the
  // later ones have none.
  for (int i = 0; i < 640; ++i) lines += i == 3 ? "{\"name\": \"M\xC3\xA1ria Costa\"}\n" : "{\"n\": 1}\n";
  fs::path p = dir / "t.jsonl";
  write_file(p, lines);
  EXPECT_FALSE(_plan_lines(_scan_records(p, false), 200));
}

TEST(TablePlan, TablesThatMustBeReadInOneGoGetNoPlan) {
  std::string rows = staff_list(640);
  std::string unbalanced = rows;
  // Three bytes before a line break lies among the five salary digits, so the single quote opens
  // in mid-cell and leaves the file with an odd number of quotes.
  unbalanced.insert(unbalanced.find("\n", 5000) - 3, "\"");
  std::string ragged = "Name,Email\n";
  // Rows alternate between one and three cells under a header of two, so no row agrees with the
  // header.
  for (int i = 0; i < 640; ++i) ragged += i % 2 ? "a,b,c\n" : "a\n";
  // Each entry spoils one property of a table that would otherwise be cut. The last has 398
  // records, too few to fill two blocks of 200.
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"invalid UTF-8", rows.substr(0, 4000) + "\xC3\x28" + rows.substr(4000)},
      {"overlong UTF-8", rows.substr(0, 4000) + "\xC0\xAF" + rows.substr(4000)},
      {"NUL byte", rows.substr(0, 4000) + std::string(1, '\0') + rows.substr(4000)},
      {"unbalanced quotes", unbalanced},
      {"no line break", std::string(2 << 20, 'x')},
      {"header below a preamble", "Payroll export\nQuarter 3\n\n" + rows},
      {"header of one cell", "Name\n" + rows.substr(rows.find('\n') + 1)},
      {"cell counts never agree", ragged},
      {"too few records", staff_list(398)},
  };
  test::Scratch dir;
  for (const auto& c : cases) {
    fs::path p = dir / "t.csv";
    write_file(p, c.bytes);
    EXPECT_FALSE(_plan_csv(p, ".csv", _scan_records(p, true), 200)) << c.label;
  }
}

TEST(TableSizing, SettingAndMachineFixTheBlocks) {
  // An empty result, given by "0", turns splitting off. A result of 0 means that no size is fixed
  // and the machine decides. Settings that are not a plain positive number, such as "-5" or "1e3",
  // count as unset.
  struct Fixed {
    std::optional<std::string> setting;
    std::optional<size_t> per;
  } fixed[] = {{std::nullopt, 0}, {"", 0}, {"0", std::nullopt}, {"200", 200}, {"-5", 0}, {"auto", 0}, {"1e3", 0}};
  for (const auto& f : fixed) EXPECT_EQ(_fixed_block(f.setting), f.per) << f.setting.value_or("(unset)");

  constexpr double GB = 1024.0 * 1024 * 1024;
  // The usable threads are the smaller of threads and processors: 20000 records make 20000 / 4 =
  // 5000 per block, or 20000 / 2 = 10000 with two processors. With four threads memory caps a
  // block near 419,000 bytes: 4194 records of 100 bytes, or 41943 of 10. The smallest block is
  // 4000 records, and 7999 is one short of two of them.
  struct Case {
    size_t records;
    uint64_t bytes;
    int threads;
    MachineFigures machine;
    std::optional<size_t> per;
  } cases[] = {
      {7999, 8'000'000, 4, {8, 10 * GB}, std::nullopt},      // too few records
      {50000, 300'000, 4, {8, 10 * GB}, std::nullopt},       // too few bytes
      {50000, 5'000'000, 1, {8, 10 * GB}, std::nullopt},     // one thread
      {50000, 5'000'000, 4, {1, 10 * GB}, std::nullopt},     // one processor
      {20000, 1'000'000, 4, {8, 10 * GB}, 5000},             // a block per thread
      {20000, 1'000'000, 4, {2, 10 * GB}, 10000},            // the processors bound the threads
      {50000, 5'000'000, 4, {8, 10 * GB}, 4194},             // memory: more blocks than threads
      {20'000'000, 200'000'000, 4, {8, 10 * GB}, 41943},     // the same block size for a big file
      {20'000'000, 200'000'000, 4, {8, 0.1 * GB}, 16777},    // little free memory: smaller blocks
      {20'000'000, 200'000'000, 4, {8, 0.01 * GB}, 4000},    // never below the smallest block
      {20'000'000, 200'000'000, 4, {8, std::nullopt}, 41943}, // free memory unknown
  };
  for (const auto& c : cases)
    EXPECT_EQ(_block_records(c.records, c.bytes, c.threads, c.machine), c.per)
        << c.records << " records, " << c.bytes << " bytes, " << c.threads << " threads";

  // The figure is given in kB and returned in bytes. A missing line or one without a number gives
  // no value, which the sizing accepts as free memory unknown.
  EXPECT_EQ(_mem_available("MemTotal: 16 kB\nMemAvailable:    2048 kB\n"), 2048.0 * 1024);
  EXPECT_EQ(_mem_available("MemTotal: 16 kB\n"), std::nullopt);
  EXPECT_EQ(_mem_available("MemAvailable: lots\n"), std::nullopt);
  // The fixed figures outlast the call, so they are cleared again below. Otherwise later tests in
  // this process would see three processors.
  fix_machine_figures(MachineFigures{3, 1e9});
  EXPECT_EQ(machine_figures().processors, 3);
  fix_machine_figures(std::nullopt);
  EXPECT_GE(machine_figures().processors, 1);
}

TEST(TableSweep, MissedValuesAreReplacedInTheirCellsAndQuotedAsNeeded) {
  std::vector<Swap> swaps = {{U"Maria Heskeland", U"Lund, Eva", "PERSON"},
                             {U"ann@example.org", U"x\"y@example.net", "EMAIL"}};
  struct Case {
    const char32_t* in;
    const char32_t* out;
    long long persons;
  } cases[] = {
      {U"Maria Heskeland,1\n", U"\"Lund, Eva\",1\n", 1},
      {U"\"Maria Heskeland\",1\n", U"\"Lund, Eva\",1\n", 1},
      {U"x,\"met Maria Heskeland \"\"twice\"\"\"\r\n", U"x,\"met Lund, Eva \"\"twice\"\"\"\r\n", 1},
      {U"Maria Heskelandson,Maria Heskeland_x\n", U"Maria Heskelandson,Maria Heskeland_x\n", 0},
      {U"ann@example.org\n", U"\"x\"\"y@example.net\"\n", 0},
  };
  for (const auto& c : cases) {
    FileStats stats;
    EXPECT_EQ(_sweep_cells(c.in, U',', swaps, stats), c.out) << to_utf8(c.in);
    EXPECT_EQ(stats.by_type_of("PERSON"), c.persons) << to_utf8(c.in);
  }
  // A tab-delimited cell needs quoting for a tab, not for a comma.
  FileStats stats;
  EXPECT_EQ(_sweep_cells(U"Maria Heskeland\t2\n", U'\t', swaps, stats), U"Lund, Eva\t2\n");

  auto has = [](const std::vector<std::u32string>& v, const std::u32string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  // The candidates leave out the sentence around them: "Call" does not stick to the name, nor the
  // comma after it, nor the final full stop to the address.
  auto c = _sweep_candidates(U"Call Maria Heskeland, at +44 (20) 7946-0958 or maria.h@mail.example.org.");
  EXPECT_TRUE(has(c, U"Maria Heskeland"));
  EXPECT_TRUE(has(c, U"+44 (20) 7946-0958"));
  EXPECT_TRUE(has(c, U"maria.h@mail.example.org"));
  // Only values distinctive enough to search for elsewhere qualify: a capitalised full name but
  // not a lone first name, an address with a dotted domain, a number of 8 digits but not one of 4.
  // The type counts as well, as the same full name is refused as "ORG".
  struct Value {
    const char32_t* value;
    const char* etype;
    bool sweep;
  } values[] = {{U"Maria Heskeland", "PERSON", true}, {U"Maria", "PERSON", false},   {U"ann lee", "PERSON", false},
                {U"a@b.cd", "EMAIL", true},           {U"a@b", "EMAIL", false},      {U"+44 20 7946", "PHONE", true},
                {U"12-34", "PHONE", false},           {U"Maria Heskeland", "ORG", false}};
  for (const auto& v : values) EXPECT_EQ(_sweep_value(v.value, v.etype), v.sweep) << to_utf8(v.value);
}

// The block reader that fails on one block, and the engine the split reads with.
struct SplitFixture : ::testing::Test {
  test::Scratch dir;
  // Members are built in the order of declaration, so this engine has to stay above the shared one
  // that is made from it.
  test::ListEngine inner{{{U"Maria Heskeland", "PERSON"}, {U"Boris Lindqvist", "PERSON"}}};
  SharedEngine engine{inner};
  std::unique_ptr<FormatHandler> text = make_text_handler();
};

TEST_F(SplitFixture, AFullNameMissedInALaterBlockIsReplacedThereAndCounted) {
  // Detection misses the name in any text that holds "then left": block 3's.
  struct BlindEngine : test::ListEngine {
    BlindEngine() : ListEngine({{U"Maria Heskeland", "PERSON"}}) {}
    std::vector<Span> detected(std::u32string_view text) override {
      // One text with the marker loses every detection, so a name there can only be replaced by
      // the sweep, using what another block found.
      if (text.find(U"then left") != std::u32string_view::npos) return {};
      return ListEngine::detected(text);
    }
  } cells;
  SharedEngine shared(cells);
  std::string table = "Who,Note\n";
  for (int i = 1; i <= 640; ++i)
    table += i == 3 ? "Maria Heskeland,first\n" : i == 450 ? "x,\"saw Maria Heskeland, then left\"\n" : "xxxxxxxx,yyyyyy\n";
  write_file(dir / "t.csv", table);
  SettingPool pool("200");
  // split_table takes no pool as an argument. The scope makes this one current, and with it the
  // setting of 200 records a block.
  TaskPoolScope scope(&pool);
  live_begin("t.csv");
  auto stats = split_table(dir / "t.csv", dir / "out.csv", shared, [&](auto& s, auto& d, auto& e) {
    return text->process(s, d, e);
  });
  live_end("t.csv");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->extra["table_blocks"], 3);
  std::string out = read_file(dir / "out.csv");
  EXPECT_EQ(out.find("Heskeland"), std::string::npos);
  // One detected in record 3 and one swept in record 450. The sweep must add its replacements to
  // the statistics, or the report would count too few.
  EXPECT_EQ(stats->by_type_of("PERSON"), 2);
  EXPECT_EQ(out.substr(0, 9), "Who,Note\n");
  // The search starts past the first byte, so it finds any second copy of the header that the join
  // left between blocks.
  EXPECT_EQ(out.find("Who,Note", 1), std::string::npos);
}

// A pool that runs the tasks on four threads at once, as the run's pool does.
class ThreadedPool : public TaskPool {
 public:
  void run(std::vector<Task>& tasks) override {
    std::atomic<size_t> next{0};
    std::mutex failed;
    std::exception_ptr first;
    auto work = [&] {
      // The atomic increment gives each index to one thread only, and a thread stops when its
      // index is past the end.
      for (size_t i; (i = next++) < tasks.size();) {
        try {
          tasks[i]();
        } catch (...) {
          // An exception that left a helper thread would end the process, so it is held here under
          // the lock. Only the first is kept, and the remaining tasks still run.
          std::lock_guard guard(failed);
          if (!first) first = std::current_exception();
        }
      }
    };
    std::vector<std::thread> helpers;
    // Counting starts at 1 because the caller works too: three helpers and the caller make four.
    for (int t = 1; t < threads(); ++t) helpers.emplace_back(work);
    work();
    // All helpers must have ended before the first exception is read without the lock, and before
    // the locals they share go out of scope.
    for (auto& h : helpers) h.join();
    if (first) std::rethrow_exception(first);
  }
  int threads() const override { return 4; }
  std::optional<std::string> table_split() const override { return "200"; }
};

TEST_F(SplitFixture, NamesMissedInSeveralBlocksAreReplacedAlikeOnOneThreadAndOnFour) {
  // Detection misses the name in any text that holds "then left": blocks 3 and 5.
  struct BlindEngine : test::ListEngine {
    BlindEngine() : ListEngine({{U"Maria Heskeland", "PERSON"}}) {}
    std::vector<Span> detected(std::u32string_view text) override {
      if (text.find(U"then left") != std::u32string_view::npos) return {};
      return ListEngine::detected(text);
    }
  };
  std::string table = "Who,Note\n";
  // Records 450 and 950 fall in blocks 3 (401 to 600) and 5 (801 to 1000), so two separate blocks
  // depend on the name found in block 1.
  for (int i = 1; i <= 1000; ++i)
    table += i == 3                ? "Maria Heskeland,first\n"
             : i == 450 || i == 950 ? "x,\"saw Maria Heskeland, then left\"\n"
                                    : "xxxxxxxx,yyyyyy\n";
  write_file(dir / "t.csv", table);
  SettingPool one("200");
  ThreadedPool four;
  std::vector<std::string> outs;
  for (TaskPool* pool : std::vector<TaskPool*>{&one, &four}) {
    BlindEngine cells;
    SharedEngine shared(cells);
    TaskPoolScope scope(pool);
    fs::path out = dir / ("out" + std::to_string(outs.size()) + ".csv");
    auto stats = split_table(dir / "t.csv", out, shared, [&](auto& s, auto& d, auto& e) {
      return text->process(s, d, e);
    });
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->extra["table_blocks"], 5);
    // One detection in block 1 and one swept value in each of blocks 3 and 5.
    EXPECT_EQ(stats->by_type_of("PERSON"), 3);
    outs.push_back(read_file(out));
    EXPECT_EQ(outs.back().find("Heskeland"), std::string::npos);
  }
  EXPECT_EQ(outs[0], outs[1]);
}

TEST_F(SplitFixture, AFailingBlockLeavesNoPartFileAndNoBlockFile) {
  write_file(dir / "t.csv", staff_list(640));
  fs::create_directories(dir / "tmp");
  // Temporary files go to an empty folder of the test's own, so a block file left behind shows up
  // as an entry in it.
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  SettingPool pool("200");
  TaskPoolScope scope(&pool);
  int calls = 0;
  auto stats = split_table(dir / "t.csv", dir / "out.csv", engine, [&](auto& s, auto& d, auto& e) {
    // The first block succeeds before the second throws, so there is finished work to clear away.
    // The exception does not reach the caller: split_table returns an empty result instead.
    if (++calls == 2) throw std::runtime_error("block broke");
    return text->process(s, d, e);
  });
  unsetenv("TMPDIR");
  EXPECT_FALSE(stats);
  EXPECT_FALSE(fs::exists(dir / "out.csv"));
  EXPECT_FALSE(fs::exists(dir / "out.csv.tw-part"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));

  // An array whose brackets close but whose values are damaged: no block is
  // read, nothing is left.
  std::string damaged = json_export(640);
  // The search starts in the middle of the file, so the damage lies beyond the first block.
  // Without its quotes the word is no JSON value, yet every bracket still closes.
  damaged.replace(damaged.find("\"staff\"", damaged.size() / 2), 7, "staff");
  write_file(dir / "t.json", damaged);
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  calls = 0;
  stats = split_table(dir / "t.json", dir / "out.json", engine, [&](auto& s, auto& d, auto& e) {
    ++calls;
    return text->process(s, d, e);
  });
  unsetenv("TMPDIR");
  EXPECT_FALSE(stats);
  // The 640 records make three blocks, so the bound rules out a run that read them all.
  EXPECT_LT(calls, 3);
  EXPECT_FALSE(fs::exists(dir / "out.json"));
  EXPECT_FALSE(fs::exists(dir / "out.json.tw-part"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));

  // "0" splits nothing, and neither does a run without the setting on one thread.
  for (std::optional<std::string> setting : {std::optional<std::string>("0"), std::optional<std::string>()}) {
    SettingPool off(setting);
    TaskPoolScope off_scope(&off);
    EXPECT_FALSE(split_table(dir / "t.csv", dir / "out.csv", engine, [&](auto& s, auto& d, auto& e) {
      return text->process(s, d, e);
    }));
  }
}

std::string quote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot stand inside a single-quoted shell word, so the word is closed, an
  // escaped quote added and the word opened again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The program run on Src with the given environment and workers: the output
// folder's files by name, and the report's records.
std::pair<std::map<std::string, std::string>, Json> run_program(const test::Scratch& dir, const std::string& env,
                                                                 int workers) {
  // The folder of an earlier run is removed first, or its files would be taken for output of this
  // one.
  fs::remove_all(dir / "Src (redacted)");
  std::string cmd = "cd " + quote(dir.path().string()) + " && " + env + " TW_CONFIG_DIR=" + quote((dir / "cfg").string()) +
                    " " + quote(TARNWICK_BIN) + " --cli -q --workers " + std::to_string(workers) +
                    " Src --json report.json >out.txt 2>err.txt";
  int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status)) << cmd;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir / "Src (redacted)"))
    if (e.is_regular_file()) files[e.path().filename().string()] = read_file(e.path());
  Json report = Json::parse(read_file(dir / "report.json"));
  Json records = Json::object();
  // Records are keyed by output name, the same key as the files, so a test can look up both with
  // one name.
  for (const Json& f : report["files"]) records[f["dst"].get<std::string>()] = f;
  return {files, records};
}

TEST(TableSplitRun, SplitOutputEqualsTheOutputReadInOneGo) {
  test::Scratch dir;
  // This file has a byte order mark and CRLF line ends, which the split output must carry over
  // byte for byte.
  write_file(dir / "Src/staff.csv", "\xEF\xBB\xBF" + staff_list(2000, "\r\n"));
  write_file(dir / "Src/selftest.csv", staff_list(640));
  std::string lines;
  for (size_t i = 0; i < 1200; ++i)
    lines += "{\"id\": " + std::to_string(i) + ", \"name\": \"" + FIRST[i % 8] + " " + LAST[(i / 8) % 8] +
             "\", \"mail\": \"" + to_utf8(casefold(from_utf8(FIRST[i % 8]))) + "@example.org\", \"dept\": \"Finance\"}\n";
  write_file(dir / "Src/export.jsonl", lines);
  write_file(dir / "Src/export.json", json_export(1200));

  auto [whole, whole_report] = run_program(dir, "TW_TABLE_SPLIT=0", 4);
  // Only the setting differs between the two runs. The number of workers is the same, so a
  // difference in the bytes comes from the splitting.
  auto [split, split_report] = run_program(dir, "TW_TABLE_SPLIT=200", 4);
  ASSERT_EQ(whole.size(), 4u);
  // A file absent from the split run reads as an empty string here and fails the comparison.
  for (const auto& [name, bytes] : whole) EXPECT_EQ(split[name], bytes) << name;
  EXPECT_EQ(whole["staff.csv"].find("Heskeland"), std::string::npos);
  EXPECT_EQ(whole["staff.csv"].substr(0, 3), "\xEF\xBB\xBF");
  // 2000 / 200 = 10 blocks. Likewise 640 records make 3, and 1200 make 6 in either JSON form.
  EXPECT_EQ(split_report["staff.csv"]["extra"]["table_blocks"], 10);
  EXPECT_EQ(split_report["selftest.csv"]["extra"]["table_blocks"], 3);
  EXPECT_EQ(split_report["export.jsonl"]["extra"]["table_blocks"], 6);
  EXPECT_EQ(split_report["export.json"]["extra"]["table_blocks"], 6);
  EXPECT_EQ(whole["export.json"].find("Heskeland"), std::string::npos);
  EXPECT_FALSE(whole_report["staff.csv"]["extra"].contains("table_blocks"));
  for (const char* f : {"staff.csv", "selftest.csv", "export.jsonl", "export.json"})
    EXPECT_EQ(split_report[f]["by_type"], whole_report[f]["by_type"]) << f;

  // The self-test's staff list: one stand-in per name across the blocks.
  std::map<std::string, std::set<std::string>> stand_ins;
  std::string out = split["selftest.csv"];
  std::string in = staff_list(640);
  size_t a = in.find('\n') + 1, b = out.find('\n') + 1;
  // Input and output are walked side by side, which relies on one output line for each input line.
  // The name is the text up to the first comma of each line.
  while (a < in.size() && b < out.size()) {
    size_t ea = in.find('\n', a), eb = out.find('\n', b);
    stand_ins[in.substr(a, in.find(',', a) - a)].insert(out.substr(b, out.find(',', b) - b));
    a = ea + 1, b = eb + 1;
  }
  EXPECT_EQ(stand_ins.size(), 64u);
  for (const auto& [name, got] : stand_ins) EXPECT_EQ(got.size(), 1u) << name;
}

}  // namespace
}  // namespace tw
