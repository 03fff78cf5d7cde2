// The field detection pipeline with a fake engine: batches, labels, duplicates,
// sampling and the cutting of long text.
#include <gtest/gtest.h>

#include "formats/text/fields.h"

namespace tw {
namespace {

// Finds each listed word and stands in "X" + the word; counts its plan calls.
struct FakeEngine {
  // Matches are collected word by word, so the order of this list is not the order in the text.
  std::vector<std::u32string> names;
  int calls = 0;
  FieldEngine get() {
    return {[this](std::u32string_view t) {
              ++calls;
              std::vector<Edit> out;
              for (const auto& n : names)
                for (size_t p = t.find(n); p != std::u32string_view::npos; p = t.find(n, p + 1))
                  out.push_back({p, p + n.size(), U"X" + n, "PERSON"});
              // Restores text order after the search by word.
              std::sort(out.begin(), out.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
              return out;
            },
            [](std::u32string_view v, std::string_view) { return std::optional<std::u32string>(U"V" + std::u32string(v)); }};
  }
};

Field field(std::u32string text, std::optional<std::u32string> label = std::nullopt) {
  return Field({U(PLAIN, text, text)}, std::move(label));
}

TEST(RedactFields, LabelsGiveContextAndAreNeverReplaced) {
  // "Name" is listed as well, so the engine also hits the label in "Name: Anna Berg".
  FakeEngine fake{{U"Anna Berg", U"Name"}};
  std::vector<Field> fields{field(U"Anna Berg", U"Name"), field(U"nothing here", U"note")};
  FileStats stats;
  redact_fields(fake.get(), fields, &stats);
  ASSERT_EQ(fields[0].result.size(), 1u);
  // Offsets count from the start of the value: the six characters of "Name: " are taken off the
  // position found in the batch.
  EXPECT_EQ(fields[0].result[0], (Edit{0, 9, U"XAnna Berg", "PERSON"}));
  EXPECT_TRUE(fields[1].result.empty());
  // Both fields travelled in one batch text.
  EXPECT_EQ(fake.calls, 1);
  EXPECT_EQ(stats.replacements, 1);
}

TEST(RedactFields, EditFromLabelIntoValueIsDetectedAgainAlone) {
  // The match runs over the label prefix "Mr: " and the first four characters of the value.
  FakeEngine fake{{U"Mr: Anna"}};
  std::vector<Field> fields{field(U"Anna Berg", U"Mr")};
  redact_fields(fake.get(), fields, nullptr);
  ASSERT_EQ(fields[0].result.size(), 1u);
  EXPECT_EQ(fields[0].result[0], (Edit{0, 4, U"VAnna", "PERSON"}));
}

TEST(RedactFields, SameValueUnderSameLabelIsPlannedOnceAndCountedEverywhere) {
  FakeEngine fake{{U"Anna Berg"}};
  std::vector<Field> fields;
  for (int i = 0; i < 500; ++i) fields.push_back(field(U"Anna Berg", U"Name"));
  FileStats stats;
  redact_fields(fake.get(), fields, &stats);
  EXPECT_EQ(fake.calls, 1);
  // The single planned result is copied to all 500 fields, and each copy counts as a replacement.
  EXPECT_EQ(stats.replacements, 500);
  EXPECT_EQ(fields[499].render(), U"XAnna Berg");
}

TEST(RedactFields, LargeGroupsOfLikeValuesAreSampled) {
  auto run = [](bool hit_in_sample) {
    FakeEngine fake{{hit_in_sample ? U"user 0 " : U"user 7 "}};
    std::vector<Field> fields;
    // The ids 100 to 195 make every value distinct, so that duplicates are not merged, while
    // digits shrink to the same shape and put all 96 in one group.
    for (int i = 0; i < 96; ++i) {
      std::string n = std::to_string(100 + i);
      fields.push_back(field(U"user " + std::u32string(1, U'0' + i % 10) + U" id " + std::u32string(n.begin(), n.end())));
    }
    redact_fields(fake.get(), fields, nullptr);
    size_t with = 0;
    // Ten fields hold "user 0 ": positions 0, 10 and so on to 90. Samples hit two of them, 0 and
    // 80.
    for (auto& f : fields) with += !f.result.empty();
    return with;
  };
  // 96 fields of one shape: 6 samples (positions 0, 16, 32, ...); "user 0"
  // is in a sample, so the whole group is detected; "user 7" is in none.
  EXPECT_EQ(run(true), 10u);
  // Nine fields do hold "user 7 ", at 7, 17 and so on to 87, but the sampled positions are all
  // even. This is the price of sampling: a value missed by the samples stays.
  EXPECT_EQ(run(false), 0u);
}

TEST(RedactFields, BatchTextsCarryEveryFieldsOwnLabelPrefix) {
  // Columns repeat a few labels; free text can bring a new label with every
  // field, past any number of labels met before. Labels that differ only in
  // their blanks or marks share a prefix; a field may have no label.
  std::vector<std::optional<std::u32string>> labels{U"Name", U"Name ", U"  Name", U"@Name", std::nullopt, U"#$@", U""};
  // The letter repeats after 26 labels and the run of "x" then grows by one, so all 150 labels
  // differ.
  for (int k = 0; k < 150; ++k) labels.push_back(U"label " + std::u32string(1, U'A' + k % 26) + std::u32string(k / 26 + 1, U'x'));
  std::vector<Field> fields;
  for (int round = 0; round < 3; ++round)
    for (size_t k = 0; k < labels.size(); ++k)
      fields.push_back(field(U"value " + std::u32string(1, U'a' + round) + std::u32string(k % 7 + 1, U'z') + U" 12345", labels[k]));
  std::u32string planned;
  FieldEngine engine;
  // Appending over all calls makes the check independent of where batches are split. No edits are
  // returned, so the engine needs no other callback.
  engine.plan = [&](std::u32string_view t) {
    planned += t;
    return std::vector<Edit>{};
  };
  redact_fields(engine, fields, nullptr);
  std::u32string expected;
  for (const Field& f : fields) expected += detail::_label_prefix(f.label) + f.dec() + std::u32string(SEP);
  // Also fixes the order: fields must be planned in the order given, each followed by SEP.
  EXPECT_EQ(planned, expected);
}

TEST(RedactFields, PunctuationAndShortNumbersAreNotDetected) {
  FakeEngine fake{{U"12"}};
  std::vector<Field> fields{field(U"--12--")};
  redact_fields(fake.get(), fields, nullptr);
  // The engine would find "12", so zero calls proves that the field was dropped before planning.
  EXPECT_EQ(fake.calls, 0);
}

TEST(FieldHelpers, LabelPrefixAndShape) {
  EXPECT_EQ(detail::_label_prefix(std::nullopt), U"");
  EXPECT_EQ(detail::_label_prefix(U"  @user   name "), U"user name: ");
  // A label with nothing left after cleaning gives no prefix at all, not a bare ": ".
  EXPECT_EQ(detail::_label_prefix(U"#$@"), U"");
  // The short number shrinks to "0", the six-digit one keeps its length as six \x01, and the mixed
  // hex run becomes one NUL. That NUL is appended separately because it would end a literal.
  EXPECT_EQ(detail::_shape(U"id 12 at 123456 hash 3fa9c2d1"),
            U"id 0 at \x01\x01\x01\x01\x01\x01 hash " + std::u32string(1, U'\0'));
  // "deadbeef" has no digit, so it counts as a word and stays.
  EXPECT_EQ(detail::_shape(U"x7 deadbeef"), U"x0 deadbeef");
}

TEST(FieldHelpers, LongLinesAreCutAtGoodBreaks) {
  std::u32string line;
  while (line.size() < 25000) line += U"record=value; ";
  auto pieces = detail::_split_long({line}, 10000);
  std::u32string joined;
  for (auto& p : pieces) {
    EXPECT_LE(p.size(), 10000u);
    // Half the limit is the least size here, so a good break is not taken too early.
    EXPECT_GE(p.size(), 5000u);
    joined += p;
  }
  EXPECT_EQ(joined, line);
  EXPECT_EQ(pieces[0].substr(pieces[0].size() - 2), U"; ");
  std::u32string solid(25000, U'a');
  auto cut = detail::_split_long({solid}, 10000);
  // With no break to use, the cut falls exactly at the limit: 10000, 10000 and 5000.
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[0].size(), 10000u);
}

TEST(FieldHelpers, LineChunksJoinToTheText) {
  std::u32string text;
  // Alternates a lone CR with CRLF, about 43,500 characters in all, so several chunks are needed.
  for (int i = 0; i < 3000; ++i) text += U"line number " + std::u32string(1, U'a' + i % 26) + (i % 2 ? U"\r\n" : U"\r");
  auto chunks = detail::_line_chunks(text);
  std::u32string joined;
  for (auto& c : chunks) {
    EXPECT_LE(c.size(), 10000u);
    joined += c;
  }
  EXPECT_EQ(joined, text);
  // Without this, returning the text whole would satisfy the join check.
  EXPECT_GT(chunks.size(), 1u);
}

}  // namespace
}  // namespace tw
