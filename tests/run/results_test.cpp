// Run records: the gap reading of a file's record.
#include <gtest/gtest.h>

#include "run/results.h"

namespace tw {
namespace {

// One record and the reading expected from it. The record is kept as JSON text so that each case
// shows the stored form.
struct GapCase {
  const char* record;
  bool copied, partial;
  long long left_out, unchecked;
  const char* words;
};

// Test output then shows a case by its words instead of a dump of the struct's bytes. It has to
// stay in the namespace of GapCase to be found.
void PrintTo(const GapCase& c, std::ostream* os) { *os << c.words; }

class FileGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(FileGaps, ReadsWhatTheUserMustStillLookAt) {
  const auto& c = GetParam();
  Gaps g = file_gaps(Json::parse(c.record));
  EXPECT_EQ(g.copied, c.copied);
  EXPECT_EQ(g.partial(), c.partial);
  EXPECT_EQ(g.left_out, c.left_out);
  EXPECT_EQ(g.unchecked, c.unchecked);
  EXPECT_EQ(gap_words(g), c.words);
}

// A failed or skipped file is not partial, even with a count of failed items. A plain copy is
// `copied`, not partial, but an unsupported file without that mark is partial. Six entries in
// left_out show four and "and 2 more", and the 5 unchecked beside them read as 0. The list is
// accepted inside extra or at the top level. One item takes the singular, 1204 gets a thousands
// comma, and a message alone can make an ok file partial. Cases are named by index, since test
// names allow no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileGaps,
    ::testing::Values(
        GapCase{R"({"status": "error", "message": "m", "extra": {"failed": 3}})", false, false, 0, 0, "m"},
        GapCase{R"({"status": "skipped", "extra": {"link": true}})", false, false, 0, 0, "part of it could not be checked"},
        GapCase{R"({"status": "unsupported", "message": "not checked: file type not supported, copied unchanged",
                   "extra": {"copied_unchanged": true}})",
                true, false, 0, 0, "not checked: file type not supported, copied unchanged"},
        GapCase{R"({"status": "unsupported", "extra": {"encoding_uncertain": ["cp1252", "cp1250"]}})", false, true, 0, 0,
                "character set guessed"},
        GapCase{R"({"status": "unsupported", "replacements": 3})", false, true, 0, 0, "part of it could not be checked"},
        GapCase{R"({"status": "ok", "extra": {"left_out": [{"path": "Box/File 2.dat", "reason": "unreadable"}, "b", "c",
                   "d", "e", {"path": "f", "text": "own words"}], "unchecked": 5}})",
                false, true, 6, 0,
                "Box/File 2.dat (could not be read, left out); b (left out); c (left out); d (left out); and 2 more"},
        GapCase{R"({"status": "ok", "extra": {"failed": 1}})", false, true, 1, 0,
                "1 item inside could not be read and was left out"},
        GapCase{R"({"status": "ok", "extra": {"failed": 3}})", false, true, 3, 0,
                "3 items inside could not be read and were left out"},
        GapCase{R"({"status": "ok", "left_out": [{"path": "x", "reason": "link"}]})", false, true, 1, 0,
                "x (link, left out)"},
        GapCase{R"({"status": "ok", "message": "two pages could not be read"})", false, true, 0, 0,
                "two pages could not be read"},
        GapCase{R"({"status": "ok", "extra": {"unchecked": 1204}})", false, true, 0, 1204,
                "1,204 items inside not checked, kept unchanged"}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tw
