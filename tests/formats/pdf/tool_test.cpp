// The tw-pdf development tool run as a developer does: every fixture page
// reads with as many characters as MuPDF's own extraction, and the operator
// listing carries ranges, shows and glyph references.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Runs the tool binary through a shell and checks its exit status and line-by-line JSON output
// against fixture PDFs. Each test passes an argument string to tw_pdf, which sorts the output into
// parsed records and leftover text, and then inspects the resulting ToolRun. Tests assert the
// status first, printing the leftover text on failure, because the records mean little when the
// command did not succeed.
struct ToolRun {
  int status = 0;
  std::vector<nlohmann::json> lines;
  std::string err;
};

ToolRun tw_pdf(const std::string& args) {
  ToolRun run;
  // Folding stderr into stdout lets one pipe carry both, so messages and records are told apart
  // later by whether they parse. Arguments reach a shell, which is why callers put paths in single
  // quotes.
  std::string cmd = std::string("'") + TW_PDF_BIN + "' " + args + " 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  std::string out;
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  run.status = WEXITSTATUS(pclose(pipe));
  size_t start = 0;
  for (size_t nl = out.find('\n'); nl != std::string::npos; start = nl + 1, nl = out.find('\n', start)) {
    std::string line = out.substr(start, nl - start);
    // With exceptions switched off, a line that is not JSON comes back as a discarded value and is
    // appended to err without its newline.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) run.err += line;
    else run.lines.push_back(j);
  }
  return run;
}

const std::string DIR = std::string(TW_PDF_FIXTURES) + "/";

TEST(TwPdfTool, TextOfEveryFixtureAgreesWithMuPDF) {
  struct Case {
    std::string file;
    std::vector<int> lines_per_page;
  } cases[] = {{"layout.pdf", {12, 4, 1, 3}}, {"fonts.pdf", {4}}};
  for (const auto& c : cases) {
    ToolRun run = tw_pdf("text '" + DIR + c.file + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<int> lines;
    for (const auto& j : run.lines) {
      // Records without a character count must carry a four-number box instead. The contains check
      // comes first because indexing a const object with an absent key is undefined.
      if (!j.contains("chars")) {
        EXPECT_EQ(j["bbox"].size(), 4u);
        continue;
      }
      lines.push_back(j["lines"]);
      EXPECT_EQ(j["chars"], j["mupdf_chars"]) << c.file << " page " << j["page"];
    }
    // Comparing whole vectors checks the number of pages as well as each page's line count.
    EXPECT_EQ(lines, c.lines_per_page) << c.file;
  }
}

TEST(TwPdfTool, OperatorsWithRangesShowsAndGlyphs) {
  ToolRun run = tw_pdf("ops '" + DIR + "layout.pdf' 4");
  ASSERT_EQ(run.status, 0) << run.err;
  size_t ops = 0, shows = 0, form_glyphs = 0;
  for (const auto& j : run.lines) {
    if (j.contains("start")) ++ops;
    if (j.contains("show")) ++shows;
    // "Form text" has 9 characters including the space, so two paintings give the 18 glyphs
    // expected below.
    if (j.contains("glyph_show") && j["glyph_show"] == -1) ++form_glyphs;
  }
  EXPECT_EQ(ops, 13u);
  EXPECT_EQ(shows, 1u);
  EXPECT_EQ(form_glyphs, 18u);  // "Form text" painted twice
}

TEST(TwPdfTool, EditShowsTheSplicedOperatorsAndTheRoad) {
  ToolRun run = tw_pdf("edit '" + DIR + "letters.pdf' 1 'Margaret Thornbury' 'Jane Doe'");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back()["road"], "in-stream");
  bool spliced = false;
  for (const auto& j : run.lines)
    if (j.contains("build") && j["build"].get<std::string>().find("Dear Margaret Thornbury") != std::string::npos)
      spliced = true;
  EXPECT_TRUE(spliced);
  // Leaving out the replacement text is a usage error, hence status 2.
  EXPECT_EQ(tw_pdf("edit '" + DIR + "letters.pdf' 1 'Margaret'").status, 2);
}

TEST(TwPdfTool, RedactPrintsEachPagesRoadThenTheResult) {
  // Named by the process: the same suite may run from other build trees at once.
  std::string dir = ::testing::TempDir(), id = std::to_string(::getpid());
  std::string list = dir + "/tw-pdf-list-" + id + ".txt", out = dir + "/tw-pdf-out-" + id + ".pdf";
  FILE* f = fopen(list.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("PERSON\tMargaret Thornbury\n", f);
  fclose(f);
  ToolRun run = tw_pdf("redact '" + DIR + "letters.pdf' '" + out + "' '" + list + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // Three page records plus the closing result make four; the assertion also guards the indexing
  // below.
  ASSERT_EQ(run.lines.size(), 4u) << run.err;
  for (int page = 1; page <= 3; ++page) {
    const auto& j = run.lines[static_cast<size_t>(page - 1)];
    EXPECT_EQ(j["page"], page);
    EXPECT_EQ(j["road"], "in-stream");
    EXPECT_EQ(j["reason"], "");
  }
  EXPECT_EQ(run.lines.back()["extra"]["pdf_inline_pages"], 3) << run.lines.back().dump();
  std::remove(list.c_str());
  std::remove(out.c_str());
}

TEST(TwPdfTool, BadUseAndUnreadableFiles) {
  EXPECT_EQ(tw_pdf("frobnicate").status, 2);
  // Page 9 is past the four pages of layout.pdf and counts as bad use, status 2, whereas a file
  // that cannot be read gives 1.
  EXPECT_EQ(tw_pdf("ops '" + DIR + "layout.pdf' 9").status, 2);
  ToolRun missing = tw_pdf("text '" + DIR + "no-such.pdf'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("not a readable PDF"), std::string::npos) << missing.err;
}

}  // namespace
