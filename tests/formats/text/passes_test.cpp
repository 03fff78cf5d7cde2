// The file-level passes through the field pipeline: key and quote syntax,
// code ticks, joined names, readings that only break things, business
// references, runs over columns of amounts, company parties and name-part
// labels.
#include "formats/text/passes.h"

#include <gtest/gtest.h>

#include "tests/formats/text/fake_engine.h"

namespace tw {
namespace {

using testing::plain_field;
using testing::TypedFake;

std::vector<std::u32string> rendered(const std::vector<Field>& fields) {
  std::vector<std::u32string> out;
  for (const Field& f : fields) out.push_back(f.render());
  return out;
}

// Runs the whole pipeline over a single field, with the label standing outside the text, and
// returns the result. redact_fields changes the fields in place, so the text is rendered from the
// vector afterwards.
std::u32string run_one(TypedFake& fake, std::u32string text, std::optional<std::u32string> label = std::nullopt) {
  std::vector<Field> fields{plain_field(std::move(text), std::move(label))};
  redact_fields(fake.get(), fields, nullptr);
  return fields[0].render();
}

// The first reading swallows the key and the opening quote. Once these are cut off, Zoë is left
// next to Müller and the two are replaced as one name, although they came in with different types.
// In the second text only hunter22 gets the fake's V, and the key stays.
TEST(KeyValueTrim, KeySyntaxLeavesReadingsAndNamesJoin) {
  TypedFake fake{{{U"user=\"Zoë", "PASSWORD"}, {U"Müller", "PERSON"}}};
  EXPECT_EQ(run_one(fake, U"login ok user=\"Zoë Müller\" from host"), U"login ok user=\"Åsa Öberg\" from host");
  TypedFake secret{{{U"password=hunter22", "PASSWORD"}}};
  EXPECT_EQ(run_one(secret, U"password=hunter22"), U"password=Vhunter22");
}

TEST(FalsePositives, MachineKeysFiguresPicturesAndProse) {
  const std::tuple<std::u32string, std::u32string, std::string> cases[] = {
      {U"done job_id=48213 ok", U"job_id=48213", "PASSWORD"},
      {U"took duration=35ms", U"duration=35ms", "USERNAME"},
      {U"see logo@2x.png here", U"logo@2x.png", "EMAIL"},
      {U"we will see", U"will", "PERSON"},
      {U"Total 1,234.50 due", U"1,234.50", "ACCOUNT_NUMBER"},
      {U"running V2.4.1", U"V2.4.1", "ID_NUMBER"},
  };
  for (const auto& [text, found, type] : cases) {
    // Each row gets a fake that reports just its own reading, so unchanged text means that this
    // reading was withdrawn.
    TypedFake fake{{{found, type}}};
    EXPECT_EQ(run_one(fake, text), text) << to_utf8(text);
  }
}

TEST(FalsePositives, InsideLinksPiecesGoAndProfilesStay) {
  // A profile link is personal as a whole; a reading cut out of a link's
  // path or query only breaks the link.
  const std::u32string text = U"see https://www.linkedin.com/in/jane-roe-1 and https://x.org/a?id=48213";
  TypedFake fake{{{U"https://www.linkedin.com/in/jane-roe-1", "URL"}, {U"a?id=48213", "ID_NUMBER"}}};
  std::vector<Field> fields{plain_field(text)};
  // The ranges are half-open offsets: the profile link has 38 characters and runs from 4 to 42,
  // and after the five characters of " and " the second runs from 47 to 71.
  fields[0].links = std::vector<LinkRange>{{4, 42, "link"}, {47, 71, "link"}};
  FileStats stats;
  redact_fields(fake.get(), fields, &stats);
  EXPECT_EQ(fields[0].render(), U"see Vhttps://www.linkedin.com/in/jane-roe-1 and https://x.org/a?id=48213");
  EXPECT_EQ(stats.by_type_of("URL"), 1);
  // A withdrawn reading must not be counted either.
  EXPECT_EQ(stats.by_type_of("ID_NUMBER"), 0);
}

TEST(CodeTicksAndJoinedNames, ReadingsCutAndRewritten) {
  // The backticks belong to the reading but not to the address, so they are cut off and stay in
  // the text.
  TypedFake ticks{{{U"`jane@x.com`", "EMAIL"}}};
  EXPECT_EQ(run_one(ticks, U"mail `jane@x.com` now"), U"mail `Vjane@x.com` now");
  // Both spellings lead to the same new name, each written with the separator and letter case of
  // its source.
  TypedFake joined{{{U"jane_roe", "USERNAME"}, {U"Jane.Roe", "PERSON"}}};
  EXPECT_EQ(run_one(joined, U"by jane_roe and Jane.Roe"), U"by mia_kent and Mia.Kent");
}

// A chat mention of an account code takes the reading the code gets on its
// own, so "<@U024BE7LH>" and "user": "U024BE7LH" share one stand-in; handles
// that are no codes keep their own reading.
TEST(CodeMentions, AMentionedCodeReadsAsTheCodeAlone) {
  struct Case {
    std::u32string text, handle, out;
  };
  const Case cases[] = {
      {U"Thanks <@U024BE7LH>, ok", U"@U024BE7LH", U"Thanks <@VU024BE7LH>, ok"},
      {U"cc @W0G9QF9C6 now", U"@W0G9QF9C6", U"cc @VW0G9QF9C6 now"},
      {U"cc @jane.roe now", U"@jane.roe", U"cc @H now"},
      {U"cc @u024be7lh now", U"@u024be7lh", U"cc @H now"},
      {U"cc @ABCDEFGH now", U"@ABCDEFGH", U"cc @H now"},
  };
  for (const Case& c : cases) {
    // The lower-case code and ABCDEFGH are listed as well, so their mentions keep @H because of
    // their form and not because the fake lacks a reading.
    TypedFake fake{{{U"U024BE7LH", "ID_NUMBER"}, {U"W0G9QF9C6", "ID_NUMBER"}, {U"ABCDEFGH", "ID_NUMBER"},
                    {U"u024be7lh", "ID_NUMBER"}}};
    std::vector<Field> fields{plain_field(c.text)};
    size_t at = c.text.find(c.handle);
    // The pass is called directly, so the earlier result is set by hand. It covers the at sign
    // too: the first handle runs from 8 to 18, and the output still has to keep that sign.
    fields[0].result = {{at, at + c.handle.size(), U"@H", "USERNAME"}};
    _code_mentions(fake.get(), fields, nullptr);
    EXPECT_EQ(fields[0].render(), c.out) << to_utf8(c.text);
  }
}

TEST(BusinessReferences, LabelledOnceKeptEverywhere) {
  TypedFake fake{{{U"INV-22318", "ID_NUMBER"}}};
  // Only the first field has the label that marks the number as a business reference. Both fields
  // go through one call, so the second keeps the number too.
  std::vector<Field> fields{plain_field(U"Invoice no.: INV-22318"), plain_field(U"paid INV-22318 today")};
  FileStats stats;
  redact_fields(fake.get(), fields, &stats);
  EXPECT_EQ(rendered(fields), (std::vector<std::u32string>{U"Invoice no.: INV-22318", U"paid INV-22318 today"}));
  EXPECT_EQ(stats.by_type_of("ID_NUMBER"), 0);
}

TEST(GappedAmounts, ReadingsStopAtTheColumn) {
  // The account reading runs across the two spaces into the first digit of 1,234.56. It is cut at
  // the gap, so the amount stays whole. The second reading consists of two amounts and is dropped
  // entirely.
  TypedFake fake{{{U"12345678  1", "ACCOUNT_NUMBER"}, {U"12.00  13.50", "PHONE"}}};
  EXPECT_EQ(run_one(fake, U"Acct 12345678  1,234.56"), U"Acct V12345678  1,234.56");
  EXPECT_EQ(run_one(fake, U"fees 12.00  13.50"), U"fees 12.00  13.50");
}

TEST(PartySegments, CompanyPartiesKeepTheirDetails) {
  TypedFake fake{{{U"503 555 0100", "PHONE"}, {U"503 555 0199", "PHONE"}}};
  // The company named as Lessor makes its phone a business detail, which is kept. The home phone
  // has the same party in its label but is still replaced.
  EXPECT_EQ(run_one(fake, U"Lessor: Harbor Lights LLC | Lessor phone: 503 555 0100 | Lessor home phone: 503 555 0199"),
            U"Lessor: Harbor Lights LLC | Lessor phone: 503 555 0100 | Lessor home phone: V503 555 0199");
}

TEST(SchemaNames, NamePartLabelsMakePersons) {
  // This fake reports nothing, so the names below are found by their labels alone, whether the
  // label is in the text or passed beside it.
  TypedFake none{};
  EXPECT_EQ(run_one(none, U"Nom: Dupont\nPrénom: Marie\n"), U"Nom: Moreau\nPrénom: Lena\n");
  EXPECT_EQ(run_one(none, U"body {\n  font-family: Arial\n}\n"), U"body {\n  font-family: Arial\n}\n");
  // Here both the reading and the label speak for a person, yet n/a means an absent value and
  // stays.
  TypedFake nullish{{{U"n/a", "PERSON"}}};
  EXPECT_EQ(run_one(nullish, U"n/a", U"Surname"), U"n/a");
  EXPECT_EQ(run_one(none, U"Dupont", U"Last name"), U"Moreau");
}

TEST(SchemaLabel, StrongWeakAndNone) {
  // The flag separates labels that settle the matter alone from ones like a bare Last, which can
  // mean other things. A namespace prefix or a remark in brackets does not weaken a label.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"lastName", "last", true},    {"Vorname", "first", true},       {"Customer first name", "first", true},
      {"Last", "last", false},       {"ns:givenName", "first", true},  {"Surname (as on passport)", "last", true},
  };
  for (const auto& [label, part, strong] : cases) {
    auto got = _schema_label(from_utf8(label));
    // The result is optional, so the test has to stop here before got is dereferenced.
    ASSERT_TRUE(got) << label;
    EXPECT_EQ(got->part, part) << label;
    EXPECT_EQ(got->strong, strong) << label;
  }
  // A bare Name does not say which part it holds, so it gives no result, just like the empty
  // label.
  for (const char* label : {"Name", "Address line 2", "font family", ""}) EXPECT_FALSE(_schema_label(from_utf8(label))) << label;
}

}  // namespace
}  // namespace tw
