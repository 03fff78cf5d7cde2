// The format registry and the file dispatch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "core/errors.h"
#include "run/dispatch.h"
#include "run/registry.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// A handler whose behaviour each test sets.
class ScriptedHandler : public FormatHandler {
 public:
  // The extensions are handed over exactly as given, so a test can pass them without a dot or in
  // upper case and leave it to the registry to bring them into one form.
  ScriptedHandler(std::string name, std::vector<std::string> exts, bool safe = true)
      : name_(std::move(name)), exts_(std::move(exts)), safe_(safe) {}
  std::string name() const override { return name_; }
  std::vector<std::string> extensions() const override { return exts_; }
  bool thread_safe() const override { return safe_; }
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) override {
    return script(src, dst, engine);
  }
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: `{"a": 1}` is read as .json, while `x{` or an empty file gives no answer.
  std::optional<std::string> sniff_ext(const fs::path& path) override {
    return test::read_file(path).rfind("{", 0) == 0 ? std::optional<std::string>(".json") : std::nullopt;
  }
  // The default writes a file because a handler that returns normally without output is reported
  // as "no output was written". Tests replace this member to play out other endings.
  std::function<FileStats(const fs::path&, const fs::path&, HandlerEngine&)> script = [](auto&, auto& dst, auto&) {
    test::write_file(dst, "redacted");
    return FileStats{};
  };

 private:
  std::string name_;
  std::vector<std::string> exts_;
  bool safe_;
};

// The engine is declared before the shared engine built from it, so it is constructed first and
// destroyed last. Keep that order when adding members.
struct Dispatch : ::testing::Test {
  test::Scratch dir;
  test::ListEngine engine{{{U"Maria", "PERSON"}}};
  SharedEngine shared{engine};
  Registry registry;
  // Borrowed: the registry owns the handler, and the pointer is good only as long as the registry
  // keeps it.
  ScriptedHandler* text = nullptr;

  // Two handlers are installed before load() runs, so the declared types of the others, such as
  // pdf, count as unavailable in every test of this fixture.
  void SetUp() override {
    registry.install("text", [this] {
      auto h = std::make_unique<ScriptedHandler>("text", std::vector<std::string>{".txt", "JSON"});
      // The address has to be taken before the return, which moves ownership out of the factory.
      text = h.get();
      return h;
    });
    // With no extensions this handler maps to no file, yet it still counts as installed.
    registry.install("archive", [] { return std::make_unique<ScriptedHandler>("archive", std::vector<std::string>{}); });
    registry.load();
  }

  // Plays one file through the dispatch: it is written to src/, and its result is planned under
  // the same name in out/. The source is rewritten on each call, so a test may reuse a name.
  FileStats run(const std::string& name, const std::string& bytes = "content") {
    test::write_file(dir / ("src/" + name), bytes);
    fs::create_directories(dir / "out");
    return process_file(Job{dir / ("src/" + name), name, dir / ("out/" + name), name}, shared, registry);
  }
};

TEST_F(Dispatch, RegistryMapsDeclaredExtensionsAndKnowsWhatFailedToLoad) {
  // Lookup ignores case and the leading dot on both sides: "TXT" finds ".txt", and ".json" finds
  // the handler that declared "JSON".
  EXPECT_EQ(registry.handler_for("TXT"), text);
  EXPECT_EQ(registry.handler_for(".json"), text);
  EXPECT_EQ(registry.handler_for(""), nullptr);
  EXPECT_TRUE(registry.unavailable("pdf"));
  EXPECT_TRUE(registry.unavailable(".HEIC"));
  EXPECT_FALSE(registry.unavailable(".txt"));
  // No handler declares .dat, so it is unknown rather than unavailable. The difference decides
  // whether a file is copied or refused.
  EXPECT_FALSE(registry.unavailable(".dat"));
  EXPECT_TRUE(registry.import_errors().count("pdf"));
  // Here no office handler was installed at all, so even a type that is declared but not expected
  // is unavailable. The next test shows the other case, where the handler was installed and
  // failed.
  EXPECT_TRUE(registry.unavailable(".dotx"));
  EXPECT_TRUE(registry.unavailable(".pages"));
}

TEST(Registry, AHandlerThatFailsToLoadDisablesOnlyItsExpectedTypes) {
  Registry registry;
  // The return type must be spelled out, since a lambda that only throws would otherwise be
  // deduced as returning void. The exception stays inside install(), which records it under the
  // handler's name.
  registry.install("office", []() -> std::unique_ptr<FormatHandler> { throw std::runtime_error("no libxml"); });
  EXPECT_EQ(registry.import_errors().at("office"), "LoadError: no libxml");
  EXPECT_TRUE(registry.unavailable(".docx"));
  EXPECT_FALSE(registry.unavailable(".dotx"));  // declared, but not expected
  EXPECT_TRUE(registry.unavailable(".odg"));    // the legacy handler is not built
}

TEST_F(Dispatch, EveryTypeOfAHandlerNotBuiltFailsAndIsNeverCopied) {
  for (const auto& [handler, exts] : declared_extensions()) {
    // These two were installed by the fixture, so their types do not fail to load.
    if (handler == "text" || handler == "archive") continue;
    for (const auto& ext : exts) {
      FileStats r = run("file" + ext);
      EXPECT_EQ(r.status, FileStatus::error) << ext;
      EXPECT_EQ(r.error, "support for this file type failed to load") << ext;
      // A missing handler must not fall back to the plain copy used for unknown types, or a
      // document would reach the output with its names still in it.
      EXPECT_FALSE(fs::exists(dir / ("out/file" + ext))) << ext;
    }
  }
}

TEST_F(Dispatch, UnknownTypeIsCopiedByteForByteWithModeAndTimes) {
  std::string bytes(300, '\0');
  // 7 and 256 share no factor, so 300 steps run through all 256 byte values, among them zero, line
  // breaks and bytes that are not valid UTF-8. The first byte is 0, not `{`, so the sniffing does
  // not claim the file.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  test::write_file(dir / "src/blob.bin", bytes);
  ::chmod((dir / "src/blob.bin").c_str(), 0640);
  FileStats r = run("blob.bin", bytes);
  EXPECT_EQ(r.status, FileStatus::unsupported);
  EXPECT_EQ(r.message, "not checked: file type not supported, copied unchanged");
  EXPECT_EQ(r.extra, Json::parse(R"({"copied_unchanged": true})"));
  EXPECT_EQ(test::read_file(dir / "out/blob.bin"), bytes);
  struct stat a {}, b {};
  ::stat((dir / "src/blob.bin").c_str(), &a);
  ::stat((dir / "out/blob.bin").c_str(), &b);
  // The mask leaves only the permission bits. Both files are examined after the run, because run()
  // writes the source once more.
  EXPECT_EQ(b.st_mode & 0777, a.st_mode & 0777);
  // Comparing nanoseconds as well catches a copy that keeps only whole seconds.
  EXPECT_EQ(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);
  EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
}

TEST_F(Dispatch, ContentReadAsAnotherTypeKeepsItsOwnPlannedName) {
  fs::path seen_src;
  text->script = [&](const fs::path& src, const fs::path& dst, HandlerEngine&) {
    seen_src = src;
    test::write_file(dst, "as json");
    return FileStats{};
  };
  FileStats r = run("notes.dat", "{\"a\": 1}");
  EXPECT_EQ(r.status, FileStatus::ok);
  EXPECT_EQ(r.extra["read_as"], ".json");
  // The handler is given a source path ending in .json although the file is notes.dat, so it can
  // go by the extension. The output still lands under the planned name.
  EXPECT_EQ(seen_src.extension(), ".json");
  EXPECT_EQ(test::read_file(dir / "out/notes.dat"), "as json");
  EXPECT_EQ(r.dst, "notes.dat");
}

struct FailureCase {
  std::function<FileStats(const fs::path&, const fs::path&)> handler;
  std::string reason;
};

TEST_F(Dispatch, FailuresBecomeShortReasonsAndRemoveWhatWasWritten) {
  // An error status and a foreign exception both end in general words, whatever their text says.
  // An Error with a message of its own is shown as written, an Error with a kind gets that kind's
  // words, and a filesystem error is worded by its code. A normal return without a file is a
  // failure too.
  std::vector<FailureCase> cases = {
      // A handler's own error text may quote the file: it is neither shown nor read for words.
      {[](auto&, auto& dst) { test::write_file(dst, "half"); FileStats s; s.status = FileStatus::error; s.error = "stream damaged at Maria"; return s; },
       "could not be read (RuntimeError)"},
      {[](auto&, auto& dst) -> FileStats { test::write_file(dst, "half"); throw Error(ErrorKind::damaged); },
       "file looks damaged or corrupt (RuntimeError)"},
      {[](auto&, auto&) { FileStats s; s.status = FileStatus::error; return s; }, "could not be read (RuntimeError)"},
      {[](auto&, auto& dst) -> FileStats { test::write_file(dst, "half"); throw Error("password-protected PDF: cannot be read without its password"); },
       "password-protected PDF: cannot be read without its password"},
      {[](auto&, auto&) -> FileStats { throw std::runtime_error("Maria's secret text"); }, "could not be read (RuntimeError)"},
      {[](auto&, auto&) -> FileStats { throw fs::filesystem_error("x", std::make_error_code(std::errc::permission_denied)); },
       "no permission to read it (PermissionError)"},
      {[](auto&, auto&) -> FileStats { throw fs::filesystem_error("x", std::make_error_code(std::errc::no_space_on_device)); },
       "disk is full"},
      {[](auto&, auto&) { return FileStats{}; }, "no output was written"},
  };
  for (const auto& c : cases) {
    // The script refers to the current case by reference, which holds because it is replaced on
    // the next round before it runs again.
    text->script = [&](const fs::path& s, const fs::path& d, HandlerEngine&) { return c.handler(s, d); };
    FileStats r = run("letter.txt");
    EXPECT_EQ(r.status, FileStatus::error);
    EXPECT_EQ(r.error, c.reason);
    EXPECT_EQ(r.replacements, 0);
    // Several cases leave "half" behind, and the dispatch has to remove it so that a partial
    // result is not taken for a finished one.
    EXPECT_FALSE(fs::exists(dir / "out/letter.txt")) << c.reason;
  }
}

TEST_F(Dispatch, OutputUnderAnotherNameIsFollowedAndTheStrayPlannedFileRemoved) {
  text->script = [](const fs::path&, const fs::path& dst, HandlerEngine&) {
    test::write_file(dst, "stray");
    test::write_file(dst.parent_path() / "Report (doc).docx", "converted");
    FileStats s;
    // The handler reports a bare file name, which is looked for beside the planned output.
    s.output = "Report (doc).docx";
    s.message = "converted for Maria";
    return s;
  };
  FileStats r = run("Report.txt");
  EXPECT_EQ(r.dst, "Report (doc).docx");
  EXPECT_FALSE(fs::exists(dir / "out/Report.txt"));
  EXPECT_EQ(r.message, "converted for " + to_utf8(Pseudonymizer(test::TEST_KEY).replace(U"Maria", "PERSON")));
}

TEST(RedactNote, ListedPathsStayWordForWord) {
  test::ListEngine engine({{U"Maria", "PERSON"}});
  SharedEngine shared(engine);
  Json extra = Json::parse(R"({"left_out": [{"path": "Maria/a.bin", "reason": "unreadable"}]})");
  std::string fake = to_utf8(Pseudonymizer(test::TEST_KEY).replace(U"Maria", "PERSON"));
  // The first Maria belongs to a path listed in left_out and stays, so the user can find the file.
  // The second stands outside it and is replaced.
  EXPECT_EQ(redact_note("Maria/a.bin left out for Maria", shared, extra), "Maria/a.bin left out for " + fake);
  // With no listed paths nothing is exempt.
  EXPECT_EQ(redact_note("for Maria", shared, Json::object()), "for " + fake);
}

TEST(DescribeError, WordsTheKindOfFailureNeverItsText) {
  // The brackets name the class of the error, not its cause: a missing permission given as an
  // Error reads RuntimeError, while the filesystem error in the dispatch test above reads
  // PermissionError.
  const std::pair<std::exception_ptr, std::string> CASES[] = {
      {std::make_exception_ptr(std::invalid_argument("Maria")), "file looks damaged or corrupt (ValueError)"},
      {std::make_exception_ptr(Error(ErrorKind::encrypted)), "password-protected or encrypted (RuntimeError)"},
      {std::make_exception_ptr(Error(ErrorKind::no_permission)), "no permission to read it (RuntimeError)"},
      // Words in the text no longer stand for a kind.
      {std::make_exception_ptr(std::runtime_error("the file is encrypted")), "could not be read (RuntimeError)"},
      {std::make_exception_ptr(std::runtime_error("permission denied, corrupt")), "could not be read (RuntimeError)"},
      // The run's setup reasons are shown as they stand; the same words in another error are not.
      {std::make_exception_ptr(Error("the source is not a folder", ErrorKind::setup)), "the source is not a folder"},
      {std::make_exception_ptr(std::runtime_error("the source is not a folder")), "could not be read (RuntimeError)"},
      {std::make_exception_ptr(fs::filesystem_error("x", std::make_error_code(std::errc::filename_too_long))),
       "name or folder path too long (OSError)"},
  };
  for (const auto& [error, words] : CASES) EXPECT_EQ(describe_error(error), words);
}

TEST(GroupLocks, HandlersThatAreNotThreadSafeReadOneFileAtATime) {
  test::Scratch dir;
  test::ListEngine engine({});
  SharedEngine shared(engine);
  Registry registry;
  // `inside` counts the handlers running at this moment, `most` the highest count seen.
  std::atomic<int> inside{0}, most{0};
  auto slow = [&](const fs::path&, const fs::path& dst, HandlerEngine&) {
    int now = ++inside;
    most = std::max(most.load(), now);
    // The pause holds each handler open long enough for the other threads to arrive, so a missing
    // lock would show as a count above 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --inside;
    test::write_file(dst, "x");
    return FileStats{};
  };
  registry.install("pdf", [&] {
    auto h = std::make_unique<ScriptedHandler>("pdf", std::vector<std::string>{".pdf"}, false);
    h->script = slow;
    return h;
  });
  // A second handler that is not thread-safe: the limit spans both handlers, so a.pdf and b.png
  // may not overlap any more than a.pdf and c.pdf.
  registry.install("images", [&] {
    auto h = std::make_unique<ScriptedHandler>("images", std::vector<std::string>{".png"}, false);
    h->script = slow;
    return h;
  });
  std::vector<std::thread> threads;
  for (std::string name : {"a.pdf", "b.png", "c.pdf"}) {
    test::write_file(dir / name, "x");
    // The name is captured by value because the loop variable is gone once the round ends,
    // possibly before the thread reads it.
    threads.emplace_back([&, name] {
      process_file(Job{dir / name, name, dir / ("out-" + name), name}, shared, registry);
    });
  }
  for (auto& t : threads) t.join();
  // Exactly 1 also shows that a handler did run; had none been called, the count would still be 0.
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace tw
