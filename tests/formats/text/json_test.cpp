// JSON, JSON lines and JSON-like text: untouched documents come back byte
// for byte, broken lines are read on their own, escapes and numbers are
// written back as JSON, records say whether they are companies or persons,
// and deep nesting never brings a crash.
#include "formats/text/json.h"

#include <gtest/gtest.h>

#include "tests/formats/text/fake_engine.h"

namespace tw {
namespace {

using testing::TypedFake;

// The last two parameters stand in the opposite order to redact_json's, so that a test can name an
// extension without passing stats. Without an extension the text is read as a ".json" file.
std::u32string redact(TypedFake& fake, std::u32string text, std::string_view ext = ".json", FileStats* stats = nullptr) {
  return redact_json(std::move(text), fake.get(), stats, ext);
}

// Looks for the piece anywhere inside the texts the fake was asked to plan, not for a whole text.
// With it a test can check what context, such as a key, went to detection along with a value.
bool planned_with(const TypedFake& fake, std::u32string_view piece) {
  for (const auto& t : fake.planned)
    if (t.find(piece) != std::u32string::npos) return true;
  return false;
}

TEST(Json, NothingFoundComesBackByteForByte) {
  // Each case holds something a parse and a fresh print would lose: a tab beside blanks, an
  // escaped letter, blanks alone, single quotes with a comment and a trailing comma, or two
  // documents in one text.
  const char32_t* cases[] = {
      U"{\n  \"a\": [1, 2.5, -3, true, null],\n\t\"b\": \"x\\u00e9\\n\" }\n",
      U"",
      U"  \n",
      U"{'a': 1, // note\n b: 'c', }",
      U"{\"a\": 1}\n{\"a\": 2}\n",
  };
  for (const char32_t* text : cases) {
    // A fresh fake without listed values, so that a difference can only come from reading and
    // writing the text.
    TypedFake fake{};
    EXPECT_EQ(redact(fake, text), text) << to_utf8(text);
  }
}

TEST(Json, RegionsOfJsonLines) {
  using detail::_json_regions;
  // Joins the modes in document order, each followed by a blank, which is why the expected strings
  // end in one.
  auto modes = [](std::u32string_view text) {
    std::string out;
    for (const auto& r : _json_regions(text, ".jsonl")) out += r.mode + " ";
    return out;
  };
  // The second line lacks its closing brace. It must become a loose region of its own and not
  // swallow the third line, which is still strict.
  EXPECT_EQ(modes(U"{\"a\": 1}\n{\"a\": 2\n{\"a\": 3}\n"), "strict loose strict ");
  EXPECT_EQ(modes(U"{\"a\": 1}\nhello there\n{\"a\": 3}\n"), "strict plain strict ");
  EXPECT_EQ(_json_regions(U"{\"a\": 1}", ".json")[0].mode, "strict");
  // An unquoted key and a missing brace still count as JSON-like, while text with no JSON
  // structure at all is plain.
  EXPECT_EQ(_json_regions(U"{a: 1", ".json")[0].mode, "loose");
  EXPECT_EQ(_json_regions(U"just words", ".json")[0].mode, "plain");
}

TEST(Json, BrokenLineIsNotedOnceAndStillRedacted) {
  TypedFake fake{{{U"Jane Roe", "PERSON"}}};
  FileStats stats;
  // The second record breaks off after its comma. Its name is still replaced, and the comma, the
  // blank and the line end stay where they were.
  std::u32string out = redact(fake, U"{\"name\": \"Jane Roe\"}\n{\"name\": \"Jane Roe\", \n{\"x\": 1}\n", ".jsonl", &stats);
  EXPECT_EQ(out, U"{\"name\": \"Mia Kent\"}\n{\"name\": \"Mia Kent\", \n{\"x\": 1}\n");
  EXPECT_EQ(std::count(stats.notes.begin(), stats.notes.end(), LOOSE_JSON_NOTE), 1);
  // Fresh stats, because the first run has already left its note in the others. A line of prose
  // between records is plain and not broken JSON, so it must not raise the note.
  FileStats plain;
  redact(fake, U"{\"a\": 1}\nJane Roe wrote this\n{\"a\": 2}\n", ".jsonl", &plain);
  EXPECT_TRUE(plain.notes.empty());
}

TEST(Json, EscapesStayAndStandInsAreWrittenAsJson) {
  TypedFake fake{{{U"Zoë Müller", "PERSON"}}};
  EXPECT_EQ(redact(fake, U"{\"n\": \"Dr. Zo\\u00eb M\\u00fcller\"}"), U"{\"n\": \"Dr. \\u00c5sa \\u00d6berg\"}");
  EXPECT_EQ(redact(fake, U"{\"n\": \"Zoë Müller\"}"), U"{\"n\": \"Åsa Öberg\"}");
  TypedFake quote{{{U"Jane Roe", "PERSON"}}};
  quote.words[U"Roe"] = U"O\"Kent";
  EXPECT_EQ(redact(quote, U"{\"n\": \"Jane Roe\"}"), U"{\"n\": \"Mia O\\\"Kent\"}");
}

TEST(Json, StandInsLandOnTheirValuesInStringsWithWideGaps) {
  // Exports pad a value's parts with two or more blanks (an address line);
  // the stand-in must replace the value, not a shifted piece.
  struct Case {
    const char32_t* in;
    const char32_t* out;
    std::string_view ext;
  };
  const Case cases[] = {
      {U"{\"note\": \"Met  Jane Roe  today\"}", U"{\"note\": \"Met  Mia Kent  today\"}", ".json"},
      {U"[\"Hill   Farm  Jane Roe  Kent\", \"x\"]", U"[\"Hill   Farm  Mia Kent  Kent\", \"x\"]", ".json"},
      {U"{\"a\": \"Jane Roe\"}\n{\"b\": \"Met  Jane Roe  today\"}\n", U"{\"a\": \"Mia Kent\"}\n{\"b\": \"Met  Mia Kent  today\"}\n",
       ".jsonl"},
  };
  for (const Case& c : cases) {
    // A new fake for each case keeps the rows independent of each other.
    TypedFake fake{{{U"Jane Roe", "PERSON"}}};
    EXPECT_EQ(redact(fake, c.in, c.ext), c.out) << to_utf8(c.in);
  }
}

TEST(Json, NumbersUnderTheirKeys) {
  TypedFake fake{{{U"4155550100", "PHONE"}, {U"12345678", "ACCOUNT_NUMBER"}, {U"98765", "ID_NUMBER"}}};
  fake.exact[U"4155550100"] = U"415-555-0199";
  fake.exact[U"12345678"] = U"0123-4567";
  fake.exact[U"98765"] = U"123456";
  // The fake knows both numbers, but neither "count" nor "rowId" is a key under which a number is
  // taken for personal data, so both stay.
  EXPECT_EQ(redact(fake, U"{\"count\": 4155550100, \"rowId\": 98765}"), U"{\"count\": 4155550100, \"rowId\": 98765}");
  // The punctuation of 415-555-0199 is dropped and the value stays a bare JSON number, 4155550199.
  EXPECT_EQ(redact(fake, U"{\"phone\": 4155550100}"), U"{\"phone\": 4155550199}");
  EXPECT_EQ(redact(fake, U"{\"account_id\": 12345678}"), U"{\"account_id\": \"0123-4567\"}");
  // Five digits became six, and the result is quoted here as well, although 123456 alone would be
  // a valid JSON number.
  EXPECT_EQ(redact(fake, U"{\"user_id\": 98765}"), U"{\"user_id\": \"123456\"}");
  // The number was planned together with its key. The fake keeps its planned texts over several
  // runs, so this still finds the text of an earlier call.
  EXPECT_TRUE(planned_with(fake, U"account_id: 12345678"));
}

TEST(Json, RecordsThatSayTheyAreCompaniesOrPersons) {
  // Both values are listed as persons, so the output stays unchanged only if the record's own type
  // overrules the detection. That has to reach the short form in "note" and the second record,
  // which states no type.
  TypedFake org{{{U"Novak", "PERSON"}, {U"Novak Plumbing", "PERSON"}}};
  std::u32string out = redact(org,
                              U"[{\"type\": \"company\", \"name\": \"Novak Plumbing\", \"note\": \"call Novak\"},"
                              U" {\"text\": \"ask Novak Plumbing\"}]");
  EXPECT_EQ(out, U"[{\"type\": \"company\", \"name\": \"Novak Plumbing\", \"note\": \"call Novak\"},"
                 U" {\"text\": \"ask Novak Plumbing\"}]");
  EXPECT_TRUE(planned_with(org, U"company name: Novak Plumbing"));
  // Nothing is listed here. The name is replaced because the record says it is an individual, and
  // the replacement then also reaches the free text under "bio".
  TypedFake person{};
  EXPECT_EQ(redact(person, U"{\"kind\": \"individual\", \"display_name\": \"Jane Roe\", \"bio\": \"Jane Roe runs\"}"),
            U"{\"kind\": \"individual\", \"display_name\": \"Mia Kent\", \"bio\": \"Mia Kent runs\"}");
}

TEST(Json, ABareNameOfAThingIsKeptAndAUsersLoginReplaced) {
  // Detection takes a lone lower-case word under "name" for a login: right in
  // a user's record, wrong for a channel, a component or an emoji.
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      // Things: no member tells of a person.
      {U"{\"name\": \"webhooks\"}", U"{\"name\": \"webhooks\"}"},
      {U"[{\"id\": \"C02\", \"name\": \"support-escalations\", \"created\": 1600000001, \"creator\": \"U02\"}]",
       U"[{\"id\": \"C02\", \"name\": \"support-escalations\", \"created\": 1600000001, \"creator\": \"U02\"}]"},
      {U"{\"components\": [{\"name\": \"kyc-onboarding\"}, {\"name\": \"sprint-42\"}]}",
       U"{\"components\": [{\"name\": \"kyc-onboarding\"}, {\"name\": \"sprint-42\"}]}"},
      {U"{\"reactions\": [{\"name\": \"heart_eyes\", \"users\": [\"U01\"], \"count\": 1}]}",
       U"{\"reactions\": [{\"name\": \"heart_eyes\", \"users\": [\"U01\"], \"count\": 1}]}"},
      {U"{\"name\": \"devops\", \"channel_name\": \"devops\"}", U"{\"name\": \"devops\", \"channel_name\": \"devops\"}"},
      // Logins: under a key of people, beside a person's details or name, or
      // written with a dot.
      {U"{\"assignee\": {\"name\": \"rokonkwo\"}}", U"{\"assignee\": {\"name\": \"Vrokonkwo\"}}"},
      {U"{\"members\": [{\"name\": \"rokonkwo\"}]}", U"{\"members\": [{\"name\": \"Vrokonkwo\"}]}"},
      {U"{\"displayName\": \"Jane Roe\", \"name\": \"rokonkwo\"}", U"{\"displayName\": \"Mia Kent\", \"name\": \"Vrokonkwo\"}"},
      {U"{\"name\": \"rokonkwo\", \"real_name\": \"\"}", U"{\"name\": \"Vrokonkwo\", \"real_name\": \"\"}"},
      {U"{\"name\": \"okonkwo\", \"email\": \"r.okonkwo@x.com\"}", U"{\"name\": \"Vokonkwo\", \"email\": \"r.okonkwo@x.com\"}"},
      {U"{\"name\": \"rokonkwo\", \"note\": \"mail r@x.com\"}", U"{\"name\": \"Vrokonkwo\", \"note\": \"mail r@x.com\"}"},
      {U"{\"name\": \"rokonkwo\", \"phone\": 4155550100}", U"{\"name\": \"Vrokonkwo\", \"phone\": 4155550100}"},
      {U"{\"name\": \"rokonkwo\", \"owner_name\": \"Ruth\"}", U"{\"name\": \"Vrokonkwo\", \"owner_name\": \"Ruth\"}"},
      {U"{\"type\": \"person\", \"name\": \"rokonkwo\"}", U"{\"type\": \"person\", \"name\": \"Wrokonkwo\"}"},
      {U"{\"name\": \"kofi.boateng\"}", U"{\"name\": \"wkofi.wboateng\"}"},
      // A capitalised name is no thing's name.
      {U"{\"name\": \"Jane Roe\"}", U"{\"name\": \"Mia Kent\"}"},
  };
  for (const auto& [in, want] : cases) {
    TypedFake fake{{{U"Jane Roe", "PERSON"}}};
    // Lets the fake report lone lower-case names as logins. The clue beside a name need not be
    // replaced itself: an empty "real_name", an unlisted address or the unlisted "Ruth" is enough
    // to mark the record as a person's.
    fake.name_logins = true;
    EXPECT_EQ(redact(fake, in), want) << to_utf8(in);
  }
}

TEST(Json, KeysThatAreNoIdentifiersAreRedacted) {
  TypedFake fake{{{U"Jane Roe", "PERSON"}}};
  // A key with a blank in it is read like a value, since maps are often keyed by a person's name.
  // The plain key "age" stays.
  EXPECT_EQ(redact(fake, U"{\"Jane Roe\": {\"age\": 40}}"), U"{\"Mia Kent\": {\"age\": 40}}");
}

TEST(Json, SingleQuotedLiteralsKeepTheirStyle) {
  TypedFake fake{{{U"Jane Roe", "PERSON"}}};
  fake.words[U"Roe"] = U"O'Kent";
  EXPECT_EQ(redact(fake, U"{name: 'Jane Roe', /* by Jane Roe */ n: 2}"),
            U"{name: 'Mia O\\'Kent', /* by Mia O'Kent */ n: 2}");
}

TEST(Json, DeepNestingIsReadWithoutACrash) {
  // The brackets balance, so this is valid JSON, but a reader that recursed once for each of the
  // 100000 levels could run out of stack.
  std::u32string deep(100000, U'[');
  deep += U"\"Jane Roe\"";
  deep += std::u32string(100000, U']');
  // The strict reader refuses the depth instead of descending, and the name must still be found
  // when the text is read another way.
  EXPECT_FALSE(detail::_json_strict(deep));
  TypedFake fake{{{U"Jane Roe", "PERSON"}}};
  FileStats stats;
  std::u32string out = redact(fake, deep, ".json", &stats);
  EXPECT_NE(out.find(U"\"Mia Kent\""), std::u32string::npos);
  // "Jane Roe" and "Mia Kent" both have eight characters, so an equal size shows that no bracket
  // was dropped or added.
  EXPECT_EQ(out.size(), deep.size());
}

TEST(Json, LongArraysAreReadInPiecesWithTheSameResult) {
  std::u32string doc = U"{\"data\": [";
  for (int i = 0; i < 40; ++i) {
    if (i) doc += U", ";
    // Mixes 14 bare strings with 26 objects. The elements and their separators take 946
    // characters, far above the limit of 100 used below, so the array has to be split.
    doc += i % 3 ? U"{\"name\": \"Jane Roe\", \"n\": 1}" : U"\"Jane Roe\"";
  }
  doc += U"], \"after\": \"Jane Roe\"}";
  // The second text puts the document twice inside an outer array, so that the long array to split
  // is not at the top level.
  for (const std::u32string& text : {doc, U"[" + doc + U", " + doc + U"]"}) {
    // Two fakes, so that the run in pieces cannot draw on anything the whole run left behind.
    TypedFake whole{{{U"Jane Roe", "PERSON"}}}, pieces{{{U"Jane Roe", "PERSON"}}};
    std::u32string expected = redact(whole, text);
    auto regions = detail::_split_long_arrays(text, {0, text.size(), "strict"}, 100);
    EXPECT_GE(regions.size(), 2u);
    // The last region must reach the end of the text, or the part after the array, with its
    // "after" member, would be lost.
    EXPECT_EQ(regions.back().end, text.size());
    EXPECT_EQ(detail::_redact_json_blocks(text, pieces.get(), nullptr, ".json", 20, 100), expected);
    // A bare string cut off from the start of its array must still be planned under the array's
    // key, here "data".
    EXPECT_TRUE(planned_with(pieces, U"data: Jane Roe"));
  }
}

TEST(Json, StrictReaderTakesTheConstants) {
  // These three constants are outside the JSON standard, but common writers such as Python's json
  // module produce them. Repeated keys pass as well, while a trailing comma does not.
  EXPECT_TRUE(detail::_json_strict(U"[NaN, Infinity, -Infinity]"));
  EXPECT_TRUE(detail::_json_strict(U"{\"a\": 1, \"a\": 2}"));
  EXPECT_FALSE(detail::_json_strict(U"{\"a\": 1,}"));
}

}  // namespace
}  // namespace tw
