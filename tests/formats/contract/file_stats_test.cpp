// The file record: canonical shapes, status names, flags, merging and the map form.
#include <gtest/gtest.h>

#include "formats/contract/file_stats.h"

namespace tw {
namespace {

// Reads file records from JSON in their several accepted shapes and checks that each ends in one
// canonical form. Later tests write records back with to_dict, fold one into another and fix the
// order of the written members. Flags have no field of their own: they travel inside extra, so
// reading and writing them goes through that object.
TEST(FileStatsFromDict, CountsGivenAsMapOrListBecomeByType) {
  // The zero EMAIL count is dropped from by_type instead of being stored as 0, so the map holds
  // just PERSON.
  auto a = FileStats::from_dict(Json::parse(R"({"replacements": {"PERSON": 2, "EMAIL": 0}})"));
  EXPECT_EQ(a.replacements, 2);
  EXPECT_EQ(a.by_type, (TypeCounts{{"PERSON", 2}}));

  // In list form each entry counts as one replacement, and an entry without an etype goes under
  // OTHER: two entries give 1 + 1.
  auto b = FileStats::from_dict(Json::parse(R"({"replacements": [{"etype": "PHONE"}, {}]})"));
  EXPECT_EQ(b.replacements, 2);
  EXPECT_EQ(b.by_type, (TypeCounts{{"PHONE", 1}, {"OTHER", 1}}));

  EXPECT_EQ(FileStats::from_dict(Json::parse(R"({"by_type": {"PHONE": 3}})")).replacements, 3);
  // A total that is given wins over the sum of by_type: 5 stays 5, though the types add up to 3.
  EXPECT_EQ(FileStats::from_dict(Json::parse(R"({"by_type": {"PHONE": 3}, "replacements": 5})")).replacements, 5);
}

TEST(FileStatsFromDict, UnknownMembersLandInExtraAndNotesBecomeLists) {
  auto s = FileStats::from_dict(Json::parse(R"({"pages": 4, "notes": "x", "status": "ok"})"));
  EXPECT_EQ(s.extra, Json::parse(R"({"pages": 4})"));
  EXPECT_EQ(s.notes, std::vector<std::string>{"x"});
  EXPECT_TRUE(FileStats::from_dict(Json::parse(R"({"notes": ""})")).notes.empty());
  // A null JSON value is accepted and gives a record with the default status.
  EXPECT_EQ(FileStats::from_dict(Json()).status, FileStatus::ok);
}

TEST(FileStatsStatus, RecordsNameTheStatusAndNeverClaimASuccessTheyWereNotGiven) {
  // Case does not matter, and an empty status means ok, but an unknown word such as "done?" reads
  // as an error.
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
  // A flag is judged by the value found under its name: a filled list counts as yes, 0 as no, and
  // a missing member as no.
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
  // Unset boxes differ from zero boxes: merging a record that has none must leave the outer one
  // unset.
  EXPECT_FALSE(outer.boxes);
  outer.merge(with_boxes);
  EXPECT_EQ(outer.boxes, 2);
  EXPECT_EQ(outer.replacements, 3);
}

TEST(FileStatsToDict, KeepsTheFourteenFieldsInOrder) {
  std::vector<std::string> keys;
  Json j = FileStats{}.to_dict();
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The comparison is by position, so adding, dropping or moving a member in to_dict fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"src", "dst", "status", "replacements", "by_type", "seconds", "error",
                                            "message", "converted_to", "output", "ocr", "boxes", "notes", "extra"}));
}

}  // namespace
}  // namespace tw
