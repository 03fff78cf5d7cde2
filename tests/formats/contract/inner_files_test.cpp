// The road of files inside files: a handler run on bytes or a file under a
// fixed name in a private folder, its output (converted or not) taken back
// only from inside that folder, and nothing taken back from a failed run.
#include <gtest/gtest.h>

#include <fstream>

#include "formats/contract/files.h"
#include "formats/contract/inner_files.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// What the test handler does with its file.
enum class Act { upper, convert, outside, fail_after_writing, write_nothing };

// Writes its input upper-cased (or as `act` says) and remembers the name it
// was given.
class TestHandler : public FormatHandler {
 public:
  Act act = Act::upper;
  // Has to be set before a run with Act::outside, which writes to this path instead of dst.
  fs::path outside;  // where Act::outside writes
  // Starts empty, so a test that finds "in.txt" here also knows that the handler ran.
  std::string seen_name;

  std::string name() const override { return "text"; }
  std::vector<std::string> extensions() const override { return {".txt"}; }
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine&) override {
    seen_name = src.filename().string();
    std::string text = read_bytes(src);
    // toupper is undefined for negative values, and char may be signed, so each byte passes
    // through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FileStats s;
    switch (act) {
      case Act::upper: write_bytes(dst, text); break;
      case Act::convert:
        // The extension is changed on a copy of dst, so nothing is written at dst itself;
        // converted_to below tells the caller of the new type.
        write_bytes(fs::path(dst).replace_extension(".md"), text);
        s.converted_to = "md";
        break;
      case Act::outside:
        write_bytes(outside, text);
        // The status stays ok here, so the location of the output is the only ground for refusing
        // it.
        s.output = outside.string();
        break;
      case Act::fail_after_writing:
        write_bytes(dst, text);
        // The output already exists when the error is reported, which shows that the status
        // decides and not the presence of a file.
        s.status = FileStatus::error;
        break;
      case Act::write_nothing: break;
    }
    return s;
  }
};

// Supplies the lookups InnerFiles leaves to its subclass: .txt has a handler, .pdf is known but
// has none, and everything else is unknown. Its process passes the call straight to the handler,
// and sniff answers .txt whatever the file holds.
class OneHandler : public InnerFiles {
 public:
  TestHandler handler;
  FormatHandler* handler_for(const std::string& ext) override { return ext == ".txt" ? &handler : nullptr; }
  bool unavailable(const std::string& ext) override { return ext == ".pdf"; }
  std::optional<std::string> sniff(const fs::path&) override { return ".txt"; }
  FileStats process(FormatHandler& h, const fs::path& src, const fs::path& dst, HandlerEngine& e) override {
    return h.process(src, dst, e);
  }
};

// An engine that finds nothing, so whatever differs between input and output comes from the
// handler alone. file_renames returns a reference to the member, which is valid as long as the
// engine lives.
class NoEngine : public HandlerEngine {
 public:
  std::vector<Replacement> plan(std::u32string_view) override { return {}; }
  std::vector<Span> spans(std::u32string_view) override { return {}; }
  std::u32string replace_value(std::u32string_view, std::string_view) override { return {}; }
  std::u32string pseudo_replace(std::u32string_view, std::string_view) override { return {}; }
  std::set<std::u32string> file_persons() override { return {}; }
  const Renames& file_renames() const override { return renames; }
  Renames renames;
};

TEST(InnerFiles, OutputComesBackOnlyFromARunThatSucceededInsideItsFolder) {
  TempDir elsewhere("tw-test-");
  struct Case {
    Act act;
    // No value means that nothing was taken back, which is different from an output of zero bytes.
    std::optional<std::string> bytes;
    std::string ext;
  };
  const Case CASES[] = {
      {Act::upper, "CALL ANNA", ".txt"},
      {Act::convert, "CALL ANNA", ".md"},
      {Act::outside, std::nullopt, ""},
      {Act::fail_after_writing, std::nullopt, ""},
      {Act::write_nothing, std::nullopt, ""},
  };
  for (const Case& c : CASES) {
    OneHandler files;
    NoEngine engine;
    files.handler.act = c.act;
    files.handler.outside = elsewhere.path() / "taken.txt";
    InnerRun run = files.run_bytes(files.handler, "call anna", ".txt", engine);
    EXPECT_EQ(run.bytes, c.bytes) << static_cast<int>(c.act);
    EXPECT_EQ(run.ext, c.ext) << static_cast<int>(c.act);
    // Checked for the failing cases too, since the handler is run in each of them.
    EXPECT_EQ(files.handler.seen_name, "in.txt");
  }
}

TEST(InnerFiles, AFileIsReadAsTheTypeAskedUnderAFixedNameAndItsOutputMovedToTheDestination) {
  TempDir dir("tw-test-");
  write_bytes(dir.path() / "Anna Berg notes.dat", "call anna");
  for (Act act : {Act::upper, Act::convert, Act::fail_after_writing}) {
    OneHandler files;
    NoEngine engine;
    files.handler.act = act;
    fs::path dst = dir.path() / "out.dat";
    // The source ends in .dat, but the type asked for is .txt, so the handler sees "in.txt" and
    // never the name with a person in it.
    InnerRun run = files.run_file(files.handler, dir.path() / "Anna Berg notes.dat", ".txt", dst, engine);
    EXPECT_EQ(files.handler.seen_name, "in.txt");
    // The handler may not change the source, whichever way the run ends.
    EXPECT_EQ(read_bytes(dir.path() / "Anna Berg notes.dat"), "call anna");
    if (act == Act::fail_after_writing) {
      EXPECT_TRUE(run.written.empty());
      EXPECT_FALSE(fs::exists(dst));
      continue;
    }
    // A converted output takes the destination's name with its own extension: out.dat becomes
    // out.md.
    fs::path expected = act == Act::convert ? dir.path() / "out.md" : dst;
    EXPECT_EQ(run.written, expected);
    EXPECT_EQ(read_bytes(expected), "CALL ANNA");
    // Clears the output before the next act; a leftover out.dat would make the check after the
    // failed run meaningless.
    fs::remove(expected);
  }
}

TEST(InnerFiles, ATypeIsClaimedWhenReadOrExpectedAndBytesAreSniffedThroughAFile) {
  OneHandler files;
  EXPECT_TRUE(files.claimed(".txt"));
  // No handler reads .pdf, but unavailable() names it, and that is enough to claim it.
  EXPECT_TRUE(files.claimed(".pdf"));
  EXPECT_FALSE(files.claimed(".xyz"));
  EXPECT_EQ(files.sniff_bytes("anything", ".xyz"), ".txt");
}

// An engine that finds "Anna" wherever it stands.
class AnnaEngine : public NoEngine {
 public:
  std::vector<Replacement> plan(std::u32string_view text) override {
    std::vector<Replacement> out;
    // The search resumes after the four letters just found, so matches never overlap:
    // "Anna_and_Anna.txt" gives 0 to 4 and 9 to 13.
    for (size_t at = text.find(U"Anna"); at != std::u32string_view::npos; at = text.find(U"Anna", at + 4))
      out.emplace_back(at, at + 4, U"Anna", U"Lena", "PERSON");
    return out;
  }
};

TEST(HandlerEngineNames, WithoutTheRunsNameFittingANameIsReadAsText) {
  AnnaEngine engine;
  FileStats stats;
  EXPECT_EQ(engine.name_part(U"Anna_and_Anna.txt", true, &stats), U"Lena_and_Lena.txt");
  EXPECT_EQ(stats.by_type_of("PERSON"), 2);
  // Null stats are allowed when the caller wants no counts.
  EXPECT_EQ(engine.name_part(U"plan.txt", true, nullptr), U"plan.txt");
}

}  // namespace
}  // namespace tw
