// Result records: canonical shapes, merging and the gap reading.
#include <gtest/gtest.h>

#include "run/results.h"

namespace tw {
namespace {

TEST(FileStatsFromDict, CountsGivenAsMapOrListBecomeByType) {
  auto a = FileStats::from_dict(Json::parse(R"({"replacements": {"PERSON": 2, "EMAIL": 0}})"));
  EXPECT_EQ(a.replacements, 2);
  EXPECT_EQ(a.by_type, (TypeCounts{{"PERSON", 2}}));

  auto b = FileStats::from_dict(Json::parse(R"({"replacements": [{"etype": "PHONE"}, {}]})"));
  EXPECT_EQ(b.replacements, 2);
  EXPECT_EQ(b.by_type, (TypeCounts{{"PHONE", 1}, {"OTHER", 1}}));

  EXPECT_EQ(FileStats::from_dict(Json::parse(R"({"by_type": {"PHONE": 3}})")).replacements, 3);
  EXPECT_EQ(FileStats::from_dict(Json::parse(R"({"by_type": {"PHONE": 3}, "replacements": 5})")).replacements, 5);
}

TEST(FileStatsFromDict, UnknownMembersLandInExtraAndNotesBecomeLists) {
  auto s = FileStats::from_dict(Json::parse(R"({"pages": 4, "notes": "x", "status": "ok"})"));
  EXPECT_EQ(s.extra, Json::parse(R"({"pages": 4})"));
  EXPECT_EQ(s.notes, std::vector<std::string>{"x"});
  EXPECT_TRUE(FileStats::from_dict(Json::parse(R"({"notes": ""})")).notes.empty());
  EXPECT_EQ(FileStats::from_dict(Json()).status, FileStatus::ok);
}

TEST(FileStatsStatus, RecordsNameTheStatusAndNeverClaimASuccessTheyWereNotGiven) {
  const std::pair<const char*, FileStatus> CASES[] = {
      {"ok", FileStatus::ok},           {"", FileStatus::ok},         {"Unsupported", FileStatus::unsupported},
      {"skipped", FileStatus::skipped}, {"error", FileStatus::error}, {"FAILED", FileStatus::error},
      {"done?", FileStatus::error},
  };
  for (const auto& [text, status] : CASES) {
    EXPECT_EQ(FileStats::from_dict(Json{{"status", text}}).status, status) << text;
    FileStats s;
    s.status = status;
    EXPECT_EQ(FileStats::from_dict(s.to_dict()).status, status) << text;
  }
}

TEST(FileStatsFlags, SetFlagsAreTrueMembersOfExtraAndAnyValueReadsAsYesOrNo) {
  FileStats s;
  s.set(FileFlag::cut_off);
  s.extra["encoding_uncertain"] = {"utf-8", "cp1252"};
  s.extra["unchecked_attachments"] = 0;
  EXPECT_EQ(s.to_dict()["extra"], Json::parse(R"({"cut_off": true, "encoding_uncertain": ["utf-8", "cp1252"],
                                                  "unchecked_attachments": 0})"));
  EXPECT_TRUE(s.flag(FileFlag::cut_off));
  EXPECT_TRUE(s.flag(FileFlag::encoding_uncertain));
  EXPECT_FALSE(s.flag(FileFlag::unchecked_attachments));
  EXPECT_FALSE(s.flag(FileFlag::link));
}

TEST(FileStatsMerge, AddsCountsAndBoxesOnlyWhenTheOtherHasThem) {
  FileStats outer, with_boxes, without;
  with_boxes.boxes = 2;
  with_boxes.count("PERSON", 3);
  outer.merge(without);
  EXPECT_FALSE(outer.boxes);
  outer.merge(with_boxes);
  EXPECT_EQ(outer.boxes, 2);
  EXPECT_EQ(outer.replacements, 3);
}

TEST(FileStatsToDict, KeepsTheFourteenFieldsInOrder) {
  std::vector<std::string> keys;
  Json j = FileStats{}.to_dict();
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"src", "dst", "status", "replacements", "by_type", "seconds", "error",
                                            "message", "converted_to", "output", "ocr", "boxes", "notes", "extra"}));
}

struct GapCase {
  const char* record;
  bool copied, partial;
  long long left_out, unchecked;
  const char* words;
};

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
