// The final rules of one planned text: detector noise withdrawn, lead words
// cut off a name, a surname widened to its given name, and the company-name
// tests they lean on.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/office/final_rules.h"
#include "formats/office/legal_forms.h"
#include "formats/office/text_model.h"

namespace tw::office {
namespace {

Rep found(std::u32string_view text, std::u32string_view value, const std::string& type) {
  size_t at = text.find(value);
  EXPECT_NE(at, std::u32string_view::npos) << to_utf8(value);
  return {at, at + value.size(), std::u32string(value), U"#", type};
}

std::u32string fake(std::u32string_view v) { return U"<" + std::u32string(v) + U">"; }

TEST(DetectorNoise, CompanyNumbersAndWeeksAreWithdrawn) {
  struct Case {
    std::u32string text, value;
    std::string type;
    bool kept;
    std::u32string person_before = U"";  // a PERSON find earlier on the line
  } cases[] = {
      {U"Due 2023-W07", U"2023-W07", "ID_NUMBER", false},
      {U"Due 2023-W07", U"2023-W07", "PERSON", true},
      {U"Brackenfield Surveys Ltd, Reg. No.: 04871233", U"04871233", "ID_NUMBER", false},
      {U"Brackenfield Surveys Ltd, VAT No.: GB 04871233", U"04871233", "TAX_ID", false},
      {U"Brackenfield Surveys Ltd 04871233", U"04871233", "ID_NUMBER", false},
      {U"Brackenfield Company 04871233", U"04871233", "ID_NUMBER", true},
      {U"Brackenfield Surveys Ltd, Reg. No.: 123-45-6789", U"123-45-6789", "ID_NUMBER", true},
      {U"Brackenfield Surveys Ltd, Reg. No.: 123456789", U"123456789", "ID_NUMBER", true},
      {U"Dana Whitcombe of Brackenfield Surveys Ltd, Reg. No.: 04871233", U"04871233", "ID_NUMBER", true,
       U"Dana Whitcombe"},
      {U"Brackenfield Surveys Ltd\nReg. No.: 04871233", U"04871233", "ID_NUMBER", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    std::vector<Rep> reps;
    if (!c.person_before.empty()) reps.push_back(found(c.text, c.person_before, "PERSON"));
    reps.push_back(found(c.text, c.value, c.type));
    auto out = detector_noise(c.text, reps, fake);
    EXPECT_EQ(out.size() == reps.size(), c.kept);
  }
}

TEST(DetectorNoise, LeadWordsAreCutOffANameFind) {
  struct Case {
    std::u32string text, value, want;  // want: the text the person change covers afterwards
  } cases[] = {
      {U"Thanks Dana Whitcombe", U"Thanks Dana Whitcombe", U"Dana Whitcombe"},
      {U"so thanks Dana", U"thanks Dana", U"thanks Dana"},  // small first letter
      {U"Dear Dana", U"Dear Dana", U"Dana"},
      {U"Dana Whitcombe", U"Dana Whitcombe", U"Dana Whitcombe"},
  };
  for (const Case& c : cases) {
    auto out = detector_noise(c.text, {found(c.text, c.value, "PERSON")}, fake);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(to_utf8(c.text.substr(out[0].start, out[0].end - out[0].start)), to_utf8(c.want));
  }
}

TEST(WithFirstName, ASurnameIsWidenedToTheGivenNameBeforeIt) {
  struct Case {
    std::u32string text, found, want;
  } cases[] = {
      {U"Signed: Dana Whitcombe", U"Whitcombe", U"Dana Whitcombe"},
      {U"Dana J. Whitcombe", U"Whitcombe", U"Dana J. Whitcombe"},
      {U"Dear Whitcombe", U"Whitcombe", U"Whitcombe"},
      {U"Mark Whitcombe", U"Whitcombe", U"Whitcombe"},        // a common word
      {U"Bank Whitcombe", U"Whitcombe", U"Whitcombe"},        // an organisation word
      {U"Zqxvy Whitcombe", U"Whitcombe", U"Whitcombe"},       // no known given name
      {U"Anne-Marie Whitcombe", U"Whitcombe", U"Anne-Marie Whitcombe"},
      {U"Dana\nWhitcombe", U"Whitcombe", U"Whitcombe"},        // another line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    auto out = with_first_name(c.text, {found(c.text, c.found, "PERSON")}, fake);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(to_utf8(c.text.substr(out[0].start, out[0].end - out[0].start)), to_utf8(c.want));
  }
  // Another change between the given name and the surname stops the widening.
  std::u32string t = U"Dana x@y.example Whitcombe";
  auto out = with_first_name(t, {found(t, U"x@y.example", "EMAIL"), found(t, U"Whitcombe", "PERSON")}, fake);
  EXPECT_EQ(out[1].start, t.find(U"Whitcombe"));
}

TEST(FieldPersonArgs, TheQuotedNameOfAnAuthorFieldIsReplacedWhole) {
  struct Case {
    std::u32string text;
    std::u32string covered;  // the text of the one person change afterwards; empty: the changes stay as given
    std::u32string found = U"";  // a person change detection made before
  } cases[] = {
      {U"AUTHOR \"Dana Whitcombe\"", U"Dana Whitcombe"},
      {U" USERNAME  \" Dana Whitcombe \" \\* MERGEFORMAT ", U"Dana Whitcombe"},
      {U"username \"Dana Whitcombe\"", U"Dana Whitcombe"},
      {U"AUTHOR \"Dana Whitcombe\"", U"Dana Whitcombe", U"Whitcombe"},  // a part found: the whole replaces it
      {U"AUTHOR \"Administrator\"", U""},                             // no person
      {U"AUTHOR \"\"", U""},
      {U"AUTHOR Dana", U""},                                          // no quotes
      {U"REF \"Dana Whitcombe\"", U""},                               // another field
      {U"TITLE AUTHOR \"Dana Whitcombe\"", U""},                      // not at the start
      {U"AUTHOR \"Dana Whitcombe\"", U"", U"Dana Whitcombe"},          // already covered: left as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    std::vector<Rep> reps;
    if (!c.found.empty()) reps.push_back(found(c.text, c.found, "PERSON"));
    auto out = field_person_args(c.text, reps, fake);
    if (c.covered.empty()) {
      EXPECT_EQ(out, reps);
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(to_utf8(c.text.substr(out[0].start, out[0].end - out[0].start)), to_utf8(c.covered));
    EXPECT_EQ(to_utf8(out[0].replacement), to_utf8(fake(c.covered)));
    EXPECT_EQ(out[0].etype, "PERSON");
  }
  // Changes outside the argument stay; no stand-in leaves everything as it was.
  std::u32string t = U"AUTHOR \"Dana Whitcombe\" \\* 2023-W07";
  std::vector<Rep> other = {found(t, U"2023-W07", "ID_NUMBER")};
  EXPECT_EQ(field_person_args(t, other, fake).size(), 2u);
  EXPECT_EQ(field_person_args(t, other, [](std::u32string_view) { return std::u32string(); }), other);
}

TEST(CompanyNames, EndsAndLegalForms) {
  struct Case {
    std::u32string text;
    bool ends;
  } cases[] = {
      {U"invoice to Brackenfield Holdings LLC,", true},
      {U"Dana's team", true},
      {U"LLC members", false},
      {U"Brackenfield Surveys Ltd. | ", true},
      {U"Brackenfield AG", true},
      {U"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(org_ends(c.text), c.ends) << to_utf8(c.text);
  EXPECT_TRUE(is_org(U"Hollow & Sons"));
  EXPECT_TRUE(is_org(U"Kessel GmbH"));
  EXPECT_FALSE(is_org(U"Dana Whitcombe"));
}

}  // namespace
}  // namespace tw::office
