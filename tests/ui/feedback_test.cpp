// Feedback by mail: the link's encoding and fitting, the summary lines of a
// run, composing through an opener and through the desktop's mail handler,
// and a run over files named after people leaving no source name behind.
#include "ui/feedback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/text.h"
#include "run/pipeline.h"
#include "run/registry.h"
#include "tests/run/helpers.h"
#include "ui/controller.h"
#include "ui/kit/mail_link.h"
#include "ui/platform.h"

namespace fs = std::filesystem;
using tw::test::read_file;
using tw::test::Scratch;
using tw::test::write_file;

namespace tw::ui {
namespace {

// Turns each %XX into one byte, so a multi-byte character comes back together from its parts:
// %C3%A9 gives the two bytes of é. The extra step of 2, with the loop's own increment, passes over
// all three characters of the escape.
std::string decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The decoded body of a link.
std::string body_of(const std::string& link) { return decode(link.substr(link.find("&body=") + 6)); }

// A text of `n` code points mixing letters, CJK, emoji and line breaks.
std::string mixed(size_t n) {
  // Eight code points but 15 bytes in UTF-8. Cutting happens on code points before the conversion,
  // so the result is valid at any length: mixed(10) is one unit followed by "Ab".
  const std::u32string unit = U"Ab 漢字 😀\n";
  std::u32string t;
  while (t.size() < n) t += unit;
  t.resize(n);
  return to_utf8(t);
}

const std::string FOOTER = "Tarnwick 0.1, Linux 6.1";
const std::string CUT_NOTE(kit::CUT);

TEST(MailLink, PercentEncoding) {
  // A space must become %20, since a plus sign in a mailto link is a literal plus. The slash and
  // the marks _ . - ~ stay as they are.
  const std::pair<std::string, std::string> CASES[] = {
      {"a b", "a%20b"}, {"x\ny", "x%0Ay"},     {"a:b", "a%3Ab"},         {"é", "%C3%A9"},
      {"_.-~/", "_.-~/"}, {"a&b=c?", "a%26b%3Dc%3F"}, {"😀", "%F0%9F%98%80"},
  };
  for (const auto& [in, out] : CASES) EXPECT_EQ(kit::percent_encode(in), out) << in;
}

TEST(MailLink, EveryLinkFitsAndTheFooterStaysWhole) {
  // One 8-point unit of mixed() takes 41 characters once encoded, so 200 points of text need 1,025
  // and 400 of extra about 2,050. The user's text has first claim on the room: the extra is
  // shortened or dropped before the text is cut, as the 10/5,000 and 10,000/300 cases show.
  const struct {
    size_t text, extra;
    bool text_whole, extra_kept, extra_whole;
  } CASES[] = {
      {10, 0, true, false, false},     {10, 50, true, true, true},       {10, 5000, true, true, false},
      {10'000, 0, false, false, false}, {10'000, 300, false, false, false}, {200, 400, true, true, false},
  };
  for (const auto& c : CASES) {
    const std::string text = mixed(c.text), extra = c.extra ? "Last run: 3 files\n" + mixed(c.extra) : "";
    const std::string link = kit::mailto("help@example.org", "Tarnwick: problem report", text, extra, FOOTER);
    SCOPED_TRACE(std::to_string(c.text) + "/" + std::to_string(c.extra));
    EXPECT_LE(link.size(), kit::MAX_URL);
    EXPECT_EQ(link.rfind("mailto:help@example.org?subject=Tarnwick%3A%20problem%20report&body=", 0), 0u);
    const std::string body = body_of(link);
    EXPECT_EQ(to_utf8(from_utf8(body)), body) << "never cut inside a character";
    const std::string tail = "\n\n-- \n" + FOOTER;
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    // mixed(200) ends in a line break, which the link drops, so the body is compared with the
    // trimmed text.
    const std::string trimmed = to_utf8(trim(from_utf8(text)));
    EXPECT_EQ(body.rfind(trimmed, 0) == 0, c.text_whole);
    EXPECT_EQ(body.find("Last run: 3 files") != std::string::npos, c.extra_kept);
    // Searching for an empty string succeeds anywhere, so c.extra must also be nonzero for the
    // block to count as present.
    EXPECT_EQ(body.find(extra) != std::string::npos && c.extra, c.extra_whole);
    if (!c.text_whole || (c.extra_kept && !c.extra_whole))
      EXPECT_NE(body.find(CUT_NOTE + "\n\n"), std::string::npos) << "the shortened block ends in the note";
    if (!c.text_whole) {
      // Cut to 8,000 first, then fitted: it stays near the limit.
      EXPECT_GT(link.size(), kit::MAX_URL - 40);
    }
  }
}

TEST(FeedbackSummary, LinesOfARun) {
  const Json run = {{"files", 12},
                    {"statuses", {{"ok", 10}, {"error", 2}}},
                    {"by_type", {{"PERSON", 7}, {"EMAIL", 3}}},
                    {"replacements", 10},
                    {"seconds", 4.2},
                    {"cancelled", false},
                    {"summary", "  2 files failed: report (2).docx  "}};
  // Statuses and kinds come out in alphabetical order, whatever order they are written in above,
  // and the summary loses its outer blanks.
  EXPECT_EQ(report_text(run),
            "Last run: 12 files (error 2, ok 10)\nReplacements: 10; 4.2 s\nKinds: EMAIL 3, PERSON 7\n\n"
            "2 files failed: report (2).docx");
  Report empty;
  empty.cancelled = true;
  // With nothing counted, the brackets after the file count and the whole Kinds line are left out,
  // not shown empty.
  EXPECT_EQ(report_text(feedback_summary(empty)), "Last run: 0 files\nReplacements: 0; 0.0 s; cancelled");
  EXPECT_EQ(report_text(nullptr), "");

  Report big;
  big.summary = mixed(7000);
  // The limit counts code points, not bytes, so the text is converted back before it is measured.
  EXPECT_EQ(from_utf8(feedback_summary(big)["summary"].get<std::string>()).size(), MAX_SUMMARY_TEXT);
}

// feedback_email() hands out a reference to one shared setting. The old value is saved when the
// fixture is built and restored in TearDown, which GoogleTest runs even after a failed ASSERT.
struct AddressSet : ::testing::Test {
  std::string saved = feedback_email();
  void SetUp() override { feedback_email() = "feedback@example.org"; }
  void TearDown() override { feedback_email() = saved; }
};

TEST_F(AddressSet, ComposingRefusesThenHandsTheLinkToTheOpener) {
  std::vector<std::string> opened;
  Opener record = [&](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  using Answer = std::pair<bool, std::string>;
  EXPECT_EQ(compose("question", "Hi", nullptr, record),
            Answer(false, "Please choose whether this is a feature request or a problem."));
  EXPECT_EQ(compose("problem", " \n\t", nullptr, record), Answer(false, "Please write a few words first."));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(compose("problem", "It broke", nullptr, record), Answer(true, OK_MESSAGE));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("subject=Tarnwick%3A%20problem%20report"), std::string::npos);
  // An opener that throws must end as an ordinary refusal that names the address, with no
  // exception reaching the caller.
  EXPECT_EQ(compose("feature", "More", nullptr, [](const std::string&) -> bool { throw std::runtime_error("x"); }),
            Answer(false, "Couldn’t open a mail app. Please write to feedback@example.org."));

  feedback_email() = "";
  EXPECT_EQ(compose("feature", "More", nullptr, record),
            Answer(false, "This copy of Tarnwick was built without a feedback address."));
  // Still the one link from the accepted problem report: without an address the opener is not
  // asked.
  EXPECT_EQ(opened.size(), 1u);
}

// open_url in a child process with its own XDG folders, so the desktop's
// handler table is read fresh: 0 when a program took the link.
int open_in_child(const fs::path& xdg, const std::string& url) {
  // The environment changes stay in the child and leave the other tests alone. It ends with _exit,
  // which skips exit handlers and does not flush stdio buffers copied from the parent.
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("XDG_DATA_HOME", (xdg / "share").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (xdg / "none").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (xdg / "none").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::_exit(open_url(url) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // -1 marks a child ended by a signal, which keeps a crash apart from the plain "no program"
  // answer of 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AddressSet, TheLinkReachesTheDesktopsMailHandlerOrTheUserIsToldWhereToWrite) {
  Scratch dir;
  const std::string link = feedback_link("feature", "Please add ODS charts. Ünïcödé too.", nullptr);
  EXPECT_EQ(open_in_child(dir / "bare", link), 1) << "no mail program: false, so the sentence names the address";

  const fs::path xdg = dir / "desk";
  const fs::path got = dir / "got.txt";
  const fs::path recorder = dir / "recorder.sh";
  // The script stands in for a mail program and stores its first argument. printf '%s' adds no
  // line break, so the file can be compared with the link byte for byte.
  write_file(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > '" + got.string() + "'\n");
  ::chmod(recorder.c_str(), 0755);
  write_file(xdg / "share/applications/recorder.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nMimeType=x-scheme-handler/mailto;\n"
             "Exec=" + recorder.string() + " %u\n");
  // Names the recorder as the default for mailto links; its desktop entry above receives the link
  // through %u.
  write_file(xdg / "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=recorder.desktop\n");
  ASSERT_EQ(open_in_child(xdg, link), 0);
  // The handler runs on its own after open_url has returned, hence the wait of up to ten seconds.
  // The shell creates the file before printf fills it, so existing is not enough and the size is
  // checked too.
  for (int i = 0; i < 500 && (!fs::exists(got) || fs::file_size(got) == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(got));
  EXPECT_EQ(read_file(got), link);
}

TEST(FeedbackSummary, ARunOverFilesNamedAfterPeopleNamesNoSourceFile) {
  Scratch dir;
  Registry registry;
  registry.install("text", [] { return std::make_unique<test::PlainTextHandler>(); });
  test::ListEngine engine{{{U"Maria Heskeland", "PERSON"}, {U"Boris Lindqvist", "PERSON"}}};
  RunSettings settings;
  settings.registry = &registry;
  settings.workers = 1;
  // The names sit in a folder name, in file names and in the text itself, so each route into the
  // summary is tried.
  write_file(dir / "Case/Maria Heskeland/letter.txt", "Dear Boris Lindqvist,");
  write_file(dir / "Case/Boris Lindqvist.bin", std::string("\x01\x02", 2));
  // The length is given because the bytes include a zero, at which a plain C string would end.
  write_file(dir / "Case/Maria Heskeland.txt", std::string("\xff\xfe\x00", 3));
  Report report = run_folder(dir / "Case", engine, settings);
  const std::string lines = report_text(feedback_summary(report));
  EXPECT_NE(lines.find("Last run: 3 files"), std::string::npos) << lines;
  for (const char* name : {"Maria", "Heskeland", "Boris", "Lindqvist"}) EXPECT_EQ(lines.find(name), std::string::npos) << lines;
}

}  // namespace
}  // namespace tw::ui
