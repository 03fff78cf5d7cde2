// Legacy formats: RTF tokenised and re-joined with a change in every
// paragraph (the goal is 100 MB/s or more), and, apart from that goal, read
// whole through a context whose engine finds nothing; 200 RTF letters end to end against
// the same text through the text handler (goal within 1.3 times), a 50 MB
// compound-file tree written
// and read back (300 MB/s or more), and OpenDocument files end to end through
// the run's engine: a folder of 200 letters (the same letters as
// bench_office's BM_DocxFolder, goal within 1.25 times its time) and a staff
// spreadsheet of 20,000 rows (the cells of bench_office's BM_LargeXlsx/20000,
// goal within 1.5 times its time; and of BM_LargeXlsxPlainNames/20000), with
// peak memory; a Word 97-2003 document
// of 200 pages converted to a package without detection (goal: under 0.5 s)
// and 200 letters as .doc end to end against the same letters as .docx (goal
// within 1.3 times);
// and a 200,000-cell Excel 97-2003 workbook converted to .xlsx without
// detection (goal 500,000 cells a second or more); a generated PowerPoint
// 97-2003 presentation of 300 slides converted to .pptx without detection
// (goal 200 slides a second or more), and 50 such decks end to end against
// the same decks as .pptx (goal within 1.3 times). Run one benchmark at a time
// (--benchmark_filter=...) for its own peak.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <chrono>
#include <cstring>
#include <map>
#include <fstream>

#include "bench/peak_memory.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/handler.h"
#include "formats/legacy/ppt_convert.h"
#include "formats/zip/zip.h"
#include "run/engine.h"
#include "run/shared_engine.h"
#include "formats/legacy/rtf.h"
#include "formats/legacy/word_package.h"
#include "formats/legacy/word_writer.h"
#include "formats/legacy/xls.h"
#include "formats/legacy/msg.h"
#include "formats/office/handler.h"
#include "formats/text/handler.h"

namespace tw {
namespace {

// An engine that finds nothing: the bench measures the format's own work.
class QuietEngine : public HandlerEngine {
 public:
  std::vector<Replacement> plan(std::u32string_view) override { return {}; }
  std::vector<Span> spans(std::u32string_view) override { return {}; }
  std::u32string replace_value(std::u32string_view v, std::string_view) override { return std::u32string(v); }
  std::u32string pseudo_replace(std::u32string_view v, std::string_view) override { return std::u32string(v); }
  std::set<std::u32string> file_persons() override { return {}; }
  const Renames& file_renames() const override { return renames_; }

 private:
  Renames renames_;
};

std::string letters(size_t bytes) {
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset0 Times;}{\\f1\\fcharset204 Arial;}}\r\n";
  for (size_t k = 0; out.size() < bytes; ++k)
    out += "\\pard\\plain\\f0\\fs24 Paragraph " + std::to_string(k) +
           " of the letter, with {\\b bold} words, an \\'e9l\\'e8ve, \\u8364? and {\\f1 \\'cf\\'f0\\'e8} text.\\par\r\n";
  return out + "}";
}

void BM_RtfTokenize(benchmark::State& state) {
  std::string src = letters(20 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(legacy::rtf_tokenize(src));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_RtfTokenize)->Unit(benchmark::kMillisecond);

// Tokenised and re-joined, as a redacted copy is written: the text token of
// every paragraph that says "letter" is given new bytes, so the join really
// rebuilds the file. Reading the text and planning it are not part of this
// step (BM_RtfReadAndJoin has them).
void BM_RtfTokenizeAndRejoin(benchmark::State& state) {
  std::string src = letters(20 << 20);
  std::vector<std::pair<size_t, std::string>> replaced;
  {
    std::vector<legacy::Token> toks = legacy::rtf_tokenize(src);
    for (size_t i = 0; i < toks.size(); ++i) {
      std::string raw = src.substr(toks[i].start, toks[i].size);
      if (toks[i].kind != legacy::TokenKind::text || raw.find("letter") == std::string::npos) continue;
      raw.replace(raw.find("letter"), 6, "message");
      replaced.emplace_back(i, std::move(raw));
    }
  }
  size_t written = 0;
  for (auto _ : state) {
    std::vector<legacy::Token> toks = legacy::rtf_tokenize(src);
    written += legacy::rtf_rejoin(src, toks, replaced).size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["tokens_changed"] = static_cast<double>(replaced.size());
  state.counters["written_MB"] = static_cast<double>(written) / state.iterations() / 1e6;
}
BENCHMARK(BM_RtfTokenizeAndRejoin)->Unit(benchmark::kMillisecond);

// The whole reading through a context with a quiet engine: tokenised, every
// paragraph's text gathered, decoded and planned (alone and behind the lines
// above it), nothing to join. More than the tokenise and re-join goal covers.
void BM_RtfReadAndJoin(benchmark::State& state) {
  std::string src = letters(20 << 20);
  QuietEngine engine;
  for (auto _ : state) {
    legacy::Context ctx(engine);
    benchmark::DoNotOptimize(legacy::rtf_redact(src, ctx));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_RtfReadAndJoin)->Unit(benchmark::kMillisecond);

// An engine that replaces every "letter" with a longer word: every paragraph
// is rewritten, so the tokens are joined again.
class LetterEngine : public QuietEngine {
 public:
  std::vector<Replacement> plan(std::u32string_view text) override {
    std::vector<Replacement> out;
    for (size_t at = text.find(U"letter"); at != std::u32string_view::npos; at = text.find(U"letter", at + 1))
      out.emplace_back(at, at + 6, U"letter", U"message", "PERSON");
    return out;
  }
};

// The same reading with a change in every paragraph: tokenised, read and
// joined again.
void BM_RtfReadAndJoinEdited(benchmark::State& state) {
  std::string src = letters(20 << 20);
  LetterEngine engine;
  size_t written = 0;
  for (auto _ : state) {
    legacy::Context ctx(engine);
    written += legacy::rtf_redact(src, ctx).size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["written_MB"] = static_cast<double>(written) / state.iterations() / 1e6;
}
BENCHMARK(BM_RtfReadAndJoinEdited)->Unit(benchmark::kMillisecond);

void BM_CompoundWriteRead(benchmark::State& state) {
  cfb::Node root;
  root.name = "Root Entry";
  for (int k = 0; k < 50; ++k) {
    cfb::Node s;
    s.name = "stream" + std::to_string(k);
    s.stream = true;
    s.data.assign(1 << 20, static_cast<char>(k));
    root.kids.push_back(std::move(s));
  }
  for (int k = 0; k < 500; ++k) {
    cfb::Node s;
    s.name = "small" + std::to_string(k);
    s.stream = true;
    s.data.assign(1000, static_cast<char>(k));
    root.kids.push_back(std::move(s));
  }
  // The rate is the tree's bytes per round trip (written, then read back),
  // each byte counted once: the goal's "read and write of a 50 MB tree".
  size_t bytes = 0;
  for (auto _ : state) {
    std::string file = cfb::write(root);
    bytes += file.size();
    benchmark::DoNotOptimize(cfb::read(file));
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / state.iterations() / 1e6;
}
BENCHMARK(BM_CompoundWriteRead)->Unit(benchmark::kMillisecond);

const char* PEOPLE[] = {"Anna Berg", "Tomas Lindqvist", "Maria Gonzalez", "James O'Connor", "Li Wei"};

// A BIFF8 workbook of `rows` rows of ten cells: names, e-mail addresses and
// labels as shared strings and inline labels, numbers as RK and NUMBER
// records, and a formula a row.
std::string staff_xls(size_t rows) {
  auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  auto rec = [&](uint16_t type, const std::string& body) { return le16(type) + le16(body.size()) + body; };
  auto str8 = [&](const std::string& s) { return le16(s.size()) + '\0' + s; };
  auto bof = [&](uint16_t kind) { return rec(0x0809, le16(0x0600) + le16(kind) + std::string(12, '\0')); };
  std::string sst = le32(5) + le32(5);
  for (const char* p : PEOPLE) sst += str8(p);
  std::string sheet = bof(0x10);
  for (size_t i = 0; i < rows; ++i) {
    auto cell = [&](uint16_t col) { return le16(static_cast<uint16_t>(i)) + le16(col) + le16(15); };
    double salary = 30000.5 + static_cast<double>(i % 40000);
    std::string number(8, '\0');
    std::memcpy(number.data(), &salary, 8);
    std::string formula = std::string("\x24", 1) + le16(static_cast<uint16_t>(i)) + le16(0xC004) + "\x1E" + le16(2) + "\x05";
    sheet += rec(0x00FD, cell(0) + le32(i % 5)) + rec(0x0204, cell(1) + str8("staff" + std::to_string(i) + "@example.org")) +
             rec(0x0204, cell(2) + str8("+44 20 7946 " + std::to_string(1000 + i % 9000))) +
             rec(0x027E, cell(3) + le32(static_cast<uint32_t>(25000 + i % 9000) << 2 | 2)) +
             rec(0x0203, cell(4) + number) + rec(0x00FD, cell(5) + le32((i + 1) % 5)) +
             rec(0x027E, cell(6) + le32(static_cast<uint32_t>(i % 100) << 2 | 2)) +
             rec(0x0204, cell(7) + str8("Logistics")) + rec(0x0203, cell(8) + number) +
             rec(0x0006, cell(9) + number + le16(0) + le32(0) + le16(formula.size()) + formula);
  }
  sheet += rec(0x000A, "");
  std::string globals = bof(5) + rec(0x00FC, sst);
  std::string bound = rec(0x0085, le32(0) + std::string(2, '\0') + std::string(1, 5) + '\0' + "Staff");
  uint32_t at = static_cast<uint32_t>(globals.size() + bound.size() + 4);
  globals += rec(0x0085, le32(at) + std::string(2, '\0') + std::string(1, 5) + '\0' + "Staff") + rec(0x000A, "");
  cfb::Node root;
  root.name = "Root Entry";
  cfb::Node stream;
  stream.name = "Workbook";
  stream.stream = true;
  stream.data = globals + sheet;
  root.kids.push_back(std::move(stream));
  return cfb::write(root);
}

void BM_XlsConvert(benchmark::State& state) {
  size_t rows = 20000;
  std::string file = staff_xls(rows);
  size_t written = 0;
  for (auto _ : state) {
    std::vector<std::string> warnings;
    legacy::biff::Workbook wb = legacy::biff::read_file_bytes(file);
    written += legacy::xlsx::write(legacy::xls_book(wb, warnings)).size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows * 10));
  state.counters["xlsx_MB"] = static_cast<double>(written) / state.iterations() / 1e6;
  state.counters["peak_MB"] = bench_memory::peak_mb();
}
BENCHMARK(BM_XlsConvert)->Unit(benchmark::kMillisecond);

// A typical saved mail: a 20 KB HTML body, its plain text, a 30 KB PDF
// attachment, two recipients; about 64 KB as a compound file.
std::string typical_msg() {
  auto utf16 = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  auto stream = [](const std::string& name, std::string data) {
    cfb::Node n;
    n.name = name;
    n.stream = true;
    n.data = std::move(data);
    return n;
  };
  std::string text, html = "<html><body>";
  for (int k = 0; text.size() < 9000; ++k) {
    std::string line = "Line " + std::to_string(k) + " of the quarterly report for the board meeting.";
    text += line + "\r\n";
    html += "<p>" + line + "</p>";
  }
  html += "</body></html>";
  cfb::Node root;
  root.name = "Root Entry";
  root.kids = {stream("__substg1.0_0037001F", utf16("Quarterly report")),
               stream("__substg1.0_0C1A001F", utf16("Anna Berg")),
               stream("__substg1.0_5D01001F", utf16("anna.berg@example.org")),
               stream("__substg1.0_1000001F", utf16(text)), stream("__substg1.0_10130102", html),
               stream("__properties_version1.0", std::string(32, '\0'))};
  for (int k = 0; k < 2; ++k) {
    cfb::Node r;
    r.name = "__recip_version1.0_#0000000" + std::to_string(k);
    r.kids = {stream("__substg1.0_3001001F", utf16("Reader " + std::to_string(k))),
              stream("__substg1.0_39FE001F", utf16("reader" + std::to_string(k) + "@example.org")),
              stream("__properties_version1.0", std::string(8, '\0'))};
    root.kids.push_back(r);
  }
  cfb::Node a;
  a.name = "__attach_version1.0_#00000000";
  std::string pdf = "%PDF-1.4\n";
  while (pdf.size() < 30000) pdf += static_cast<char>(pdf.size() * 7919 % 251);
  a.kids = {stream("__substg1.0_3707001F", utf16("report.pdf")), stream("__substg1.0_37010102", pdf),
            stream("__properties_version1.0", std::string(8, '\0'))};
  root.kids.push_back(a);
  return cfb::write(root);
}

void BM_MsgConvert(benchmark::State& state) {
  std::string file = typical_msg();
  size_t written = 0;
  for (auto _ : state) {
    std::vector<std::string> warnings;
    written += legacy::msg_to_eml(file, warnings).size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["msg_KB"] = static_cast<double>(file.size()) / 1e3;
  state.counters["eml_KB"] = static_cast<double>(written) / state.iterations() / 1e3;
  state.counters["peak_MB"] = bench_memory::peak_mb();
}
BENCHMARK(BM_MsgConvert)->Unit(benchmark::kMillisecond);

namespace fs = std::filesystem;

const std::string ODF_NS =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"";

// The namespaces and automatic styles of a sheet whose "ce1" cells show
// dates as day/month/year.
const std::string DATE_STYLE =
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"><office:automatic-styles>"
    "<number:date-style style:name=\"N1\"><number:day number:style=\"long\"/><number:text>/</number:text>"
    "<number:month number:style=\"long\"/><number:text>/</number:text><number:year number:style=\"long\"/>"
    "</number:date-style><style:style style:name=\"ce1\" style:family=\"table-cell\" "
    "style:data-style-name=\"N1\"/></office:automatic-styles>";

fs::path scratch(const std::string& tag) {
  fs::path dir = fs::temp_directory_path() / ("tw-bench-odf-" + tag + "-" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  return dir;
}

std::string odf_package(const std::string& mimetype, const std::string& content) {
  zip::StringSink sink;
  zip::Writer w(sink);
  zip::NewMember m;
  m.raw_name = "mimetype";
  m.method = zip::STORED;
  w.add(m, mimetype);
  m.method = zip::DEFLATED;
  m.raw_name = "content.xml";
  w.add(m, content);
  m.raw_name = "META-INF/manifest.xml";
  w.add(m, "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
           "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"" + mimetype +
           "\"/><manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
           "</manifest:manifest>");
  w.finish("");
  return sink.bytes;
}

// The paragraphs of bench_office's letters, as OpenDocument text.
std::string letter(size_t seed, size_t paragraphs) {
  std::string body;
  for (size_t n = 0; n < paragraphs; ++n) {
    size_t i = seed * 31 + n;
    body += "<text:p>Dear " + std::string(PEOPLE[i % 5]) + ", the delivery of order " + std::to_string(40000 + i) +
            " left the depot on Monday. <text:span text:style-name=\"T1\">Please call " + PEOPLE[(i + 2) % 5] +
            " on +44 20 7946 0" + std::to_string(100 + i % 900) + " with any questions.</text:span></text:p>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content" + ODF_NS +
         "><office:body><office:text>" + body + "</office:text></office:body></office:document-content>";
}

void BM_OdtFolder(benchmark::State& state) {
  fs::path dir = scratch("odt");
  size_t bytes = 0;
  for (size_t k = 0; k < 200; ++k) {
    std::string odt = odf_package("application/vnd.oasis.opendocument.text", letter(k, 40));
    std::ofstream(dir / ("letter" + std::to_string(k) + ".odt"), std::ios::binary) << odt;
    bytes += odt.size();
  }
  Engine engine(std::string(32, '\x07'));
  SharedEngine shared(engine);
  long long replaced = 0;
  for (auto _ : state)
    for (size_t k = 0; k < 200; ++k) {
      std::string name = "letter" + std::to_string(k) + ".odt";
      replaced += process_legacy(dir / name, dir / "out" / name, shared, {}).replacements;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = 200;
  state.counters["replacements"] = static_cast<double>(replaced);
  state.counters["peak_MB"] = bench_memory::peak_mb();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_OdtFolder)->Unit(benchmark::kSecond)->Iterations(1);

// The 200 letters of BM_OdtFolder end to end through the run's engine: as
// RTF written the way a word processor saves it (a font and colour table,
// paragraph and character formatting, a name in bold) with Arg 0, and the
// same text as plain text through the text handler with Arg 1. Goal: the RTF
// folder within 1.3 times the text folder.
void BM_RtfFolder(benchmark::State& state) {
  const bool as_text = state.range(0) == 1;
  const size_t count = 200, paragraphs = 40;
  fs::path dir = scratch(as_text ? "txt" : "rtf");
  size_t bytes = 0;
  for (size_t k = 0; k < count; ++k) {
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
        "{\\f1\\fswiss\\fcharset0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}\r\n"
        "{\\*\\generator Writer;}\\viewkind4\\uc1\r\n";
    std::string text;
    for (size_t n = 0; n < paragraphs; ++n) {
      size_t i = k * 31 + n;
      std::string first = "Dear ", name = PEOPLE[i % 5], order = std::to_string(40000 + i);
      std::string rest = ", the delivery of order " + order + " left the depot on Monday. Please call " +
                         PEOPLE[(i + 2) % 5] + " on +44 20 7946 0" + std::to_string(100 + i % 900) +
                         " with any questions.";
      std::string escaped;
      for (char c : name) escaped += c == '\'' ? std::string("\\rquote ") : std::string(1, c);
      rtf += "\\pard\\sa200\\sl276\\slmult1\\f0\\fs24 " + first + "{\\b " + escaped + "}" + rest + "\\par\r\n";
      text += first + name + rest + "\n\n";
    }
    rtf += "}";
    std::string file = as_text ? text : rtf;
    std::ofstream(dir / ("letter" + std::to_string(k) + (as_text ? ".txt" : ".rtf")), std::ios::binary) << file;
    bytes += file.size();
  }
  Engine engine(std::string(32, '\x07'));
  SharedEngine shared(engine);
  auto run = [&](const std::string& name, const fs::path& out) {
    return as_text ? process_text(dir / name, out / name, shared) : process_legacy(dir / name, out / name, shared, {});
  };
  // The engine loads its tables on first use: once, before the clock runs.
  fs::create_directories(dir / "warm");
  run(std::string("letter0") + (as_text ? ".txt" : ".rtf"), dir / "warm");
  long long replaced = 0;
  for (auto _ : state)
    for (size_t k = 0; k < count; ++k) {
      std::string name = "letter" + std::to_string(k) + (as_text ? ".txt" : ".rtf");
      replaced += run(name, dir / "out").replacements;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(count);
  state.counters["replacements"] = static_cast<double>(replaced);
  state.counters["peak_MB"] = bench_memory::peak_mb();
  state.SetLabel(as_text ? "as .txt" : "as .rtf");
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_RtfFolder)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// bench_office's staff sheet, cell for cell (its headers, its department,
// its serial dates shown under a day/month/year style): names with a
// number, or with `plain_names` given names and surnames alone
// (BM_LargeXlsxPlainNames).
void LargeOds(benchmark::State& state, bool plain_names) {
  fs::path dir = scratch("ods");
  size_t rows = static_cast<size_t>(state.range(0));
  auto str = [](const std::string& t) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>";
  };
  std::string sheet = "<table:table table:name=\"Staff\"><table:table-row>" + str("Name") + str("Email") +
                      str("Phone") + str("Date of birth") + str("Salary") + str("Department") + "</table:table-row>";
  for (size_t i = 0; i < rows; ++i) {
    static const char* GIVEN[] = {"Anna", "Tomas", "Maria", "James", "Li", "Sofia", "Erik", "Nora", "Jonas", "Ella"};
    static const char* SURNAMES[] = {"Berg", "Lindqvist", "Gonzalez", "Holm", "Wei", "Nilsson", "Dahl", "Strand",
                                     "Moberg", "Forsberg", "Hedlund", "Sandberg"};
    std::string person = plain_names ? std::string(GIVEN[i % 10]) + " " + SURNAMES[(i / 10) % 12]
                                     : std::string(PEOPLE[i % 5]) + " " + std::to_string(i % 97);
    int serial = static_cast<int>(25000 + i % 9000);  // days after 1899-12-30
    std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::year{1899} / 12 / 30} + std::chrono::days{serial}};
    int y = static_cast<int>(date.year()), mo = static_cast<int>(static_cast<unsigned>(date.month())),
        d = static_cast<int>(static_cast<unsigned>(date.day()));
    char iso[16], shown[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, mo, d);
    std::snprintf(shown, sizeof shown, "%02d/%02d/%04d", d, mo, y);
    std::string salary = std::to_string(30000 + i % 40000);
    sheet += "<table:table-row>" + str(person) + str("staff" + std::to_string(i) + "@example.org") +
             str("+44 20 7946 " + std::to_string(1000 + i % 9000)) +
             "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"" + iso +
             "\"><text:p>" + shown +
             "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"" + salary +
             "\"><text:p>" + salary + "</text:p></table:table-cell>" + str("Finance") + "</table:table-row>";
  }
  sheet += "</table:table>";
  std::string ods = odf_package("application/vnd.oasis.opendocument.spreadsheet",
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content" + ODF_NS +
                                    DATE_STYLE + "<office:body><office:spreadsheet>" + sheet +
                                    "</office:spreadsheet></office:body></office:document-content>");
  sheet.clear();
  sheet.shrink_to_fit();
  fs::path src = dir / "staff.ods";
  std::ofstream(src, std::ios::binary) << ods;
  size_t size = ods.size();
  ods.clear();
  ods.shrink_to_fit();
  Engine engine(std::string(32, '\x07'));
  SharedEngine shared(engine);
  double before = bench_memory::peak_mb();
  long long replaced = 0;
  for (auto _ : state) replaced += process_legacy(src, dir / "out" / "staff.ods", shared, {}).replacements;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["cells"] = static_cast<double>(rows * 6 + 6);
  state.counters["replacements"] = static_cast<double>(replaced);
  state.counters["peak_MB"] = bench_memory::peak_mb();
  state.counters["peak_before_MB"] = before;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
void BM_LargeOds(benchmark::State& state) { LargeOds(state, false); }
void BM_LargeOdsPlainNames(benchmark::State& state) { LargeOds(state, true); }
BENCHMARK(BM_LargeOds)->Arg(3000)->Arg(20000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_LargeOdsPlainNames)->Arg(20000)->Unit(benchmark::kSecond)->Iterations(1);

// A Word 97-2003 document of `text` (paragraphs ended by carriage returns)
// in one piece, a character run every 60 characters alternating bold, made
// from its streams.
cfb::Node doc_of(const std::u16string& text) {
  auto put = [](std::string& b, size_t at, uint32_t v, size_t n) {
    if (b.size() < at + n) b.resize(at + n, '\0');
    for (size_t k = 0; k < n; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  const uint32_t text_at = 4096;
  std::string word(text_at, '\0');
  for (char16_t c : text) word += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  word.resize((word.size() + 511) / 512 * 512, '\0');
  // Character property pages: 80 runs a page, each run one bold toggle.
  std::string plc_fc, plc_pn;
  const size_t run_chars = 60, per_page = 80;
  uint32_t fc = text_at, end = text_at + static_cast<uint32_t>(2 * text.size());
  while (fc < end) {
    std::string page(512, '\0');
    uint32_t first = fc;
    size_t n = std::min<size_t>(per_page, (end - fc + 2 * run_chars - 1) / (2 * run_chars));
    for (size_t k = 0; k < n; ++k) {
      put(page, 4 * k, fc, 4);
      fc = std::min<uint32_t>(end, fc + 2 * run_chars);
      page[4 * (n + 1) + k] = static_cast<char>(k % 2 ? 0 : 250);
    }
    put(page, 4 * n, fc, 4);
    page[500] = 3, page[501] = '\x35', page[502] = '\x08', page[503] = 1;  // the bold CHPX at 250 * 2
    page[511] = static_cast<char>(n);
    std::string item;
    put(item, 0, first, 4);
    plc_fc += item;
    put(item, 0, static_cast<uint32_t>(word.size() / 512), 4);
    plc_pn += item;
    word += page;
  }
  std::string last;
  put(last, 0, end, 4);
  std::string table;
  std::map<size_t, std::string> pairs;
  pairs[12] = plc_fc + last + plc_pn;
  std::string clx = "\x02";
  std::string body;
  put(body, 0, 0, 4);
  put(body, 4, static_cast<uint32_t>(text.size()), 4);
  put(body, 8, 0, 2);
  put(body, 10, text_at, 4);
  put(body, 14, 0, 2);
  put(clx, 1, static_cast<uint32_t>(body.size()), 4);
  pairs[33] = clx + body;
  put(word, 0, 0xA5EC, 2);
  put(word, 2, 193, 2);
  put(word, 10, 0x0200, 2);
  put(word, 32, 14, 2);
  put(word, 62, 22, 2);
  put(word, 76, static_cast<uint32_t>(text.size()), 4);
  put(word, 152, 93, 2);
  for (const auto& [index, bytes] : pairs) {
    put(word, 154 + 8 * index, static_cast<uint32_t>(table.size()), 4);
    put(word, 158 + 8 * index, static_cast<uint32_t>(bytes.size()), 4);
    table += bytes;
  }
  cfb::Node root;
  root.name = "Root Entry";
  for (auto [name, data] : {std::pair<const char*, std::string*>{"WordDocument", &word}, {"1Table", &table}}) {
    cfb::Node s;
    s.name = name;
    s.stream = true;
    s.data = *data;
    root.kids.push_back(s);
  }
  return root;
}

std::u16string u16_of(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// About 200 pages: 600,000 characters of letters.
cfb::Node long_doc() {
  std::u16string text;
  for (size_t k = 0; text.size() < 600000; ++k)
    text += u16_of("Paragraph " + std::to_string(k) + " of the letter to " + PEOPLE[k % 5] +
                   " about the delivery of order " + std::to_string(40000 + k) + ", sent on Monday.\r");
  return doc_of(text);
}

// Converting the 200-page document to a package, without detection (goal:
// under 0.5 s on one core).
void BM_DocConvert(benchmark::State& state) {
  cfb::Node root = long_doc();
  size_t paragraphs = 0;
  for (auto _ : state) {
    legacy::word::Package pkg;
    legacy::word::write_docx(root, pkg);
    std::string bytes = pkg.bytes();
    paragraphs = 0;
    for (size_t at = pkg.body.find("<w:p>"); at != std::string::npos; at = pkg.body.find("<w:p>", at + 1)) ++paragraphs;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["paragraphs"] = static_cast<double>(paragraphs);
  state.counters["peak_MB"] = bench_memory::peak_mb();
}
BENCHMARK(BM_DocConvert)->Unit(benchmark::kMillisecond);

// The 200 letters of BM_OdtFolder (bench_office's letters) end to end through
// the run's engine: as Word 97-2003 documents (converted, then redacted by the
// Office handler) with Arg 0, and the same letters as our converter's .docx
// with Arg 1. Goal: the .doc folder within 1.3 times the .docx folder.
void BM_DocFolder(benchmark::State& state) {
  const bool as_docx = state.range(0) == 1;
  const size_t count = 200, paragraphs = 40;
  fs::path dir = scratch(as_docx ? "docx" : "doc");
  size_t bytes = 0;
  for (size_t k = 0; k < count; ++k) {
    std::u16string text;
    for (size_t n = 0; n < paragraphs; ++n) {
      size_t i = k * 31 + n;
      text += u16_of("Dear " + std::string(PEOPLE[i % 5]) + ", the delivery of order " + std::to_string(40000 + i) +
                     " left the depot on Monday. Please call " + PEOPLE[(i + 2) % 5] + " on +44 20 7946 0" +
                     std::to_string(100 + i % 900) + " with any questions.\r");
    }
    cfb::Node root = doc_of(text);
    std::string file;
    if (as_docx) {
      legacy::word::Package pkg;
      legacy::word::write_docx(root, pkg);
      file = pkg.bytes();
    } else {
      file = cfb::write(root);
    }
    std::ofstream(dir / ("letter" + std::to_string(k) + (as_docx ? ".docx" : ".doc")), std::ios::binary) << file;
    bytes += file.size();
  }
  // The converted letter goes to the Office handler, as in the program.
  legacy::InnerRunner office = [](const std::string& ext, const fs::path& src, const fs::path& dst,
                                  HandlerEngine& engine) -> std::optional<FileStats> {
    if (ext != ".docx") return std::nullopt;
    return process_office(src, dst, engine, nullptr);
  };
  Engine engine(std::string(32, '\x07'));
  SharedEngine shared(engine);
  auto run = [&](const std::string& name, const fs::path& out) {
    return as_docx ? process_office(dir / name, out / name, shared, nullptr)
                   : process_legacy(dir / name, out / name, shared, office);
  };
  // The engine loads its tables on first use: once, before the clock runs.
  fs::create_directories(dir / "warm");
  run(std::string("letter0") + (as_docx ? ".docx" : ".doc"), dir / "warm");
  long long replaced = 0;
  for (auto _ : state)
    for (size_t k = 0; k < count; ++k) {
      std::string name = "letter" + std::to_string(k) + (as_docx ? ".docx" : ".doc");
      replaced += run(name, dir / "out").replacements;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(count);
  state.counters["replacements"] = static_cast<double>(replaced);
  state.counters["peak_MB"] = bench_memory::peak_mb();
  state.SetLabel(as_docx ? "as .docx" : "as .doc");
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_DocFolder)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// A presentation of `slides` slides, each a title, a body of five bulleted
// paragraphs (the first naming the slide, then four given by `item`) with
// their own character runs, and three filled shapes.
std::string long_ppt(size_t slides, const std::function<std::string(size_t slide, int item)>& item) {
  auto le16 = [](uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; };
  auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  auto rec = [&](uint16_t type, const std::string& body, uint16_t inst = 0, bool box = false) {
    return le16((inst << 4) | (box ? 0xF : 0)) + le16(type) + le32(static_cast<uint32_t>(body.size())) + body;
  };
  auto chars = [&](const std::string& ascii) {
    std::string b;
    for (char c : ascii) b += le16(static_cast<uint8_t>(c));
    return rec(0x0FA0, b);
  };
  auto sp = [&](int spt, int ph, int top, const std::string& text_records) {
    std::string body = rec(0xF00A, le32(0) + le32(0xA00), static_cast<uint16_t>(spt)) +
                       rec(0xF00B, le16(0x01BF) + le32(0x100010) + le16(0x0181) + le32(0x336699), 2) +
                       rec(0xF010, le16(top) + le16(300) + le16(5000) + le16(top + 600));
    if (ph >= 0) body += rec(0xF011, rec(0x0BC3, le32(0) + std::string(1, static_cast<char>(ph)) + std::string(3, '\0')), 0, true);
    if (!text_records.empty()) body += rec(0xF00D, text_records, 0, true);
    return rec(0xF004, body, 0, true);
  };
  std::vector<std::string> objects;
  std::string list;
  for (size_t k = 0; k < slides; ++k) {
    std::string n = std::to_string(k + 1);
    std::string body_text = "Quarterly results for region " + n;
    std::string runs;
    for (int p = 0; p < 4; ++p) body_text += "\r" + item(k, p);
    size_t len = body_text.size() + 1;
    runs = le32(static_cast<uint32_t>(len)) + le16(0) + le32(0x000F) + le16(0x000F);
    for (size_t at = 0; at < len; at += 20)
      runs += le32(static_cast<uint32_t>(std::min<size_t>(20, len - at))) + le32(0x20003) + le16(at % 40 ? 1 : 2) + le16(24);
    std::string shapes = sp(1, 13, 200, rec(0x0F9F, le32(0)) + chars("Slide title " + n)) +
                         sp(1, 14, 1000, rec(0x0F9F, le32(1)) + chars(body_text) + rec(0x0FA1, runs));
    for (int s = 0; s < 3; ++s) shapes += sp(2 + s, -1, 2000 + 400 * s, "");
    std::string patriarch = rec(0xF004, rec(0xF009, std::string(16, '\0')) + rec(0xF00A, le32(0) + le32(5)), 0, true);
    std::string drawing = rec(0x040C, rec(0xF002, rec(0xF003, patriarch + shapes, 0, true), 0, true), 0, true);
    objects.push_back(rec(0x03EE, rec(0x03EF, std::string(20, '\0') + le16(0) + le16(0)) + drawing, 0, true));
    list += rec(0x03F3, le32(static_cast<uint32_t>(k + 2)) + le32(0) + le32(0) + le32(static_cast<uint32_t>(256 + k)) + le32(0));
  }
  std::string doc = rec(0x03E8, rec(0x03E9, le32(5760) + le32(4320) + std::string(26, '\0')) + rec(0x0FF0, list, 0, true), 0, true);
  objects.insert(objects.begin(), doc);
  std::string stream, offsets;
  for (const auto& o : objects) offsets += le32(static_cast<uint32_t>(stream.size())), stream += o;
  uint32_t dir = static_cast<uint32_t>(stream.size());
  stream += rec(0x1772, le32(1 | (static_cast<uint32_t>(objects.size()) << 20)) + offsets);
  uint32_t edit = static_cast<uint32_t>(stream.size());
  stream += rec(0x0FF5, le32(0) + le32(0) + le32(0) + le32(dir) + le32(1) + le32(0) + le32(0));
  cfb::Node root;
  root.name = "Root Entry";
  root.kids.push_back(cfb::Node{"PowerPoint Document", true, {}, stream, {}});
  root.kids.push_back(cfb::Node{"Current User", true, {}, std::string(16, '\0') + le32(edit) + std::string(8, '\0'), {}});
  return cfb::write(root);
}

void BM_PptConvert(benchmark::State& state) {
  const size_t slides = 300;
  std::string file = long_ppt(slides, [](size_t k, int p) {
    return "Item " + std::to_string(p) + " of slide " + std::to_string(k + 1) + " with some more words";
  });
  size_t written = 0;
  for (auto _ : state) {
    std::vector<std::string> warnings;
    written = legacy::ppt::pptx_bytes(file, "01/02/2026", warnings).size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * slides));
  state.counters["pptx_MB"] = static_cast<double>(written) / 1e6;
  state.counters["peak_MB"] = bench_memory::peak_mb();
}
BENCHMARK(BM_PptConvert)->Unit(benchmark::kMillisecond);

// 50 decks of 20 slides whose bodies name people and their phones, end to end
// through the run's engine: as .ppt (converted, then redacted by the Office
// handler) with Arg 0, and the same decks as our converter's .pptx with Arg 1.
// Goal: the .ppt folder within 1.3 times the .pptx folder.
void BM_PptFolder(benchmark::State& state) {
  const bool as_pptx = state.range(0) == 1;
  const size_t decks = 50, slides = 20;
  fs::path dir = scratch(as_pptx ? "pptx" : "ppt");
  size_t bytes = 0;
  for (size_t d = 0; d < decks; ++d) {
    std::string ppt = long_ppt(slides, [d](size_t k, int p) {
      size_t i = d * 97 + k * 4 + static_cast<size_t>(p);
      return "Ask " + std::string(PEOPLE[i % 5]) + " about order " + std::to_string(40000 + i) + " on +44 20 7946 0" +
             std::to_string(100 + i % 900);
    });
    std::string name = "deck" + std::to_string(d);
    std::vector<std::string> warnings;
    std::string file = as_pptx ? legacy::ppt::pptx_bytes(ppt, "01/02/2026", warnings) : ppt;
    std::ofstream(dir / (name + (as_pptx ? ".pptx" : ".ppt")), std::ios::binary) << file;
    bytes += file.size();
  }
  // The converted deck goes to the Office handler, as in the program.
  legacy::InnerRunner office = [](const std::string& ext, const fs::path& src, const fs::path& dst,
                                  HandlerEngine& engine) -> std::optional<FileStats> {
    if (ext != ".pptx") return std::nullopt;
    return process_office(src, dst, engine, nullptr);
  };
  Engine engine(std::string(32, '\x07'));
  SharedEngine shared(engine);
  auto run = [&](const std::string& name, const fs::path& out) {
    return as_pptx ? process_office(dir / name, out / name, shared, nullptr)
                   : process_legacy(dir / name, out / name, shared, office);
  };
  // The engine loads its tables on first use: once, before the clock runs.
  fs::create_directories(dir / "warm");
  run(std::string("deck0") + (as_pptx ? ".pptx" : ".ppt"), dir / "warm");
  long long replaced = 0;
  for (auto _ : state)
    for (size_t d = 0; d < decks; ++d) {
      std::string name = "deck" + std::to_string(d) + (as_pptx ? ".pptx" : ".ppt");
      replaced += run(name, dir / "out").replacements;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["decks"] = static_cast<double>(decks);
  state.counters["replacements"] = static_cast<double>(replaced);
  state.counters["peak_MB"] = bench_memory::peak_mb();
  state.SetLabel(as_pptx ? "as .pptx" : "as .ppt");
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_PptFolder)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace tw
