// The development tool prints one JSON object per recognised line with the
// line's quad, text, confidences, extents, the page's rotation and scale.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <nlohmann/json.hpp>

namespace {

// The shell splits args itself, so a path with spaces would break apart. Standard error is
// dropped, and an output line counts only once its newline has arrived.
std::pair<std::vector<std::string>, int> run(const std::string& args) {
  const std::string cmd = std::string(TW_OCR_BIN) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::string> lines;
  std::string cur;
  for (int c; (c = fgetc(p)) != EOF;) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(c);
    }
  }
  // pclose waits for the tool to end and returns a wait status, from which WEXITSTATUS takes the
  // exit code.
  const int status = pclose(p);
  return {lines, WEXITSTATUS(status)};
}

TEST(OcrTool, PrintsLineRecordsAsJsonLines) {
  const auto [lines, status] = run(std::string("lines ") + TW_OCR_TEST_DATA + "/twocol.png");
  EXPECT_EQ(status, 0);
  ASSERT_EQ(lines.size(), 10u);
  const auto j = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(j["text"], "Residents may send their");
  EXPECT_EQ(j["quad"].size(), 4u);
  // "Residents may send their" has 24 characters, spaces included, so cconf and frac hold one
  // entry per character.
  EXPECT_EQ(j["cconf"].size(), 24u);
  EXPECT_EQ(j["frac"].size(), 24u);
  EXPECT_EQ(j["rotation"], 0);
  EXPECT_EQ(j["scale"], 1.0);
  EXPECT_GT(j["quad"][0][0].get<double>(), 800);  // the second column
}

// Input that cannot be read as a picture gives 1, a wrong command line gives 2.
TEST(OcrTool, FailsCleanlyOnBadInput) {
  EXPECT_EQ(run("lines /nonexistent.png").second, 1);
  EXPECT_EQ(run(std::string("lines ") + TW_OCR_TEST_DATA + "/letter.txt").second, 1);  // not a picture
  EXPECT_EQ(run("words").second, 2);
}

TEST(OcrTool, PlansAScriptedReading) {
  const std::string file = ::testing::TempDir() + "tw-ocr-plan-lines.jsonl";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    // Both quads span y 100 to 120. The label ends at x 60 and the value starts at x 100, so they
    // read as one row.
    std::fputs("{\"quad\":[[10,100],[60,100],[60,120],[10,120]],\"text\":\"Name:\",\"conf\":0.95}\n", f);
    std::fputs("{\"quad\":[[100,100],[190,100],[190,120],[100,120]],\"text\":\"Ada Quill\",\"conf\":0.95}\n", f);
    std::fclose(f);
  }
  const auto [lines, status] = run("plan --lines " + file);
  EXPECT_EQ(status, 0);
  ASSERT_GE(lines.size(), 2u);
  const auto first = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(first["line"], "Ada Quill");
  EXPECT_EQ(first["covered"], "Ada Quill");
  // The counters come as the last printed line, so the size check above keeps them apart from the
  // first record.
  const auto counters = nlohmann::json::parse(lines.back())["counters"];
  EXPECT_EQ(counters["label_values"], 1);
  EXPECT_EQ(run("plan --lines /nonexistent.jsonl").second, 1);
  EXPECT_EQ(run("plan").second, 2);
}

}  // namespace
