// The field-label vocabulary: kinds of a label, the type of a labelled value,
// birth labels in running text and party labels.
#include <gtest/gtest.h>

#include "core/regex.h"
#include "core/text.h"
#include "detect/field_labels.h"
#include "detect/pattern_flags.h"

namespace tw {
namespace {

// Pins down how a form's field label is read: which kinds of data it announces, which type a value
// beside it gets, and whether it speaks of birth or of a party. Most tests walk a table or word
// list through one function, with u turning the UTF-8 literals into the UTF-32 text those
// functions take. The tests keep no state between them, so a new row can be added without regard
// to order.
std::u32string u(const char* s) { return from_utf8(s); }

TEST(LabelKinds, ResolvesPhrasesAndConflicts) {
  // A phrase can outweigh its own words: "Payee account" is an account, yet "Account holder" is a
  // person only. "E-mail address" is just email, while "Mail address" keeps both kinds.
  struct Case {
    const char* label;
    std::set<std::string> kinds;
  } cases[] = {
      {"Home phone / E-mail", {"phone", "email"}},
      {"Contact phone", {"phone"}},
      {"Contact / Employee", {"contact"}},
      {"Customer name", {"org"}},
      {"Bank branch", {"org"}},
      {"Store name", {"person"}},
      {"E-mail address", {"email"}},
      {"Email address", {"email"}},
      {"Mail address", {"address", "email"}},
      {"Email-Adresse", {"address", "email"}},
      {"Payee account", {"account"}},
      {"Account holder", {"person"}},
      {"Account holder name", {"person"}},
      {"Sort code", {}},
      {"Company number", {"org"}},
      {"Employer ID", {"org"}},
      {"Sort code / Account number", {}},
      {"Emergency contact", {"person"}},
      {"Employee ID", {"id"}},
      {"Place of birth", {"place"}},
      {"Ф.И.О.", {"person"}},
      {"Holder's name", {"person"}},
      {"firstName", {"person"}},
      {"dateOfBirth", {"dob"}},
      // Phrases opened by a later word of the label, or by a "#".
      {"Your e-mail address", {"email"}},
      {"Patient ID number", {"id"}},
      {"Home phone #", {"phone"}},
      {"Town/City", {"place"}},
      {"one two three four five six seven eight nine", {}},
      {"", {}},
  };
  // Whole sets are compared, so a surplus kind fails as surely as a missing one.
  for (const auto& c : cases) EXPECT_EQ(label_kinds(u(c.label)), c.kinds) << c.label;
  EXPECT_TRUE(label_kinds(std::u32string(61, U'a')).empty());
}

TEST(LabelKinds, PhrasesAreLongestFirstAndNormalised) {
  const auto& phrases = detail::PHRASES();
  ASSERT_FALSE(phrases.empty());
  // Equal lengths may stand in either order; only a longer phrase after a shorter one fails.
  for (size_t i = 1; i < phrases.size(); ++i) EXPECT_GE(phrases[i - 1].first.size(), phrases[i].first.size());
  // The outer spaces make whole-word lookup possible by plain search: " id " is found in " id no "
  // but would not be in " idaho ".
  EXPECT_EQ(detail::_norm(u("  ID # ")), U" id no ");
  EXPECT_EQ(detail::_norm(u("D.O.B")), U" d o b ");
  // Only the possessive ending goes; the apostrophe inside the name stays.
  EXPECT_EQ(detail::_norm(u("O'Sullivan's")), U" o'sullivan ");
}

TEST(ValueType, TypesByKindHeadAndShape) {
  // The kind can overrule the shape: the same IBAN-like run is an IBAN under "account" but a birth
  // date under "dob". The head is expected bare, since "TIN" gives TAX_ID and "TIN:" falls back to
  // ID_NUMBER.
  struct Case {
    const char* head;
    const char* kind;
    const char* run;
    const char* etype;
  } cases[] = {
      {"Account number", "account", "GB82 WEST 1234 5698 7654 32", "IBAN"},
      {"Card number", "account", "4111 1111 1111 1111", "CREDIT_CARD"},
      {"Card number", "account", "1234 5678 9012", "ACCOUNT_NUMBER"},
      {"DL #", "id", "X123", "DRIVER_LICENSE"},
      {"TIN", "id", "123", "TAX_ID"},
      {"TIN:", "id", "123", "ID_NUMBER"},
      {"Passport", "id", "123", "PASSPORT"},
      {"NI number", "id", "123", "ID_NUMBER"},
      {"NINO", "id", "123", "SSN"},
      {"anything", "dob", "GB82 WEST 1234 5698 7654 32", "DATE_OF_BIRTH"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_type(u(c.head), c.kind, u(c.run)), c.etype) << c.head;
}

TEST(NamesBirth, FindsBirthLabelsNotTouchingLetters) {
  for (const char* yes : {"Date_of_Birth", "DOB:", "geb. 1970", "born in", "dateofbirth", "D. O. B."})
    EXPECT_TRUE(names_birth(u(yes))) << yes;
  for (const char* no : {"reborn", "", "date of issue"}) EXPECT_FALSE(names_birth(u(no))) << no;
}

TEST(PartyLabel, PartyNounsAndRecipientPhrases) {
  for (const char* yes : {"Borrower", "Names", "Ship to", "Guardian name", "Prepared for"})
    EXPECT_TRUE(party_label(u(yes))) << yes;
  for (const char* no : {"Ship to:", "", "Co-signer", "Amount"}) EXPECT_FALSE(party_label(u(no))) << no;
}

TEST(RoleAlternation, HolderFormsFirstAndCoPrefix) {
  const std::u32string& alt = role_alternation();
  // No group is added around the alternation, so it has to bring its own; otherwise each \b would
  // bind only to its first or last branch.
  Regex rx(U"\\b" + alt + U"\\b", PCRE2_CASELESS);
  for (const char* w : {"Co-signer", "Cosigner", "unit holder", "Shareholder", "landlord"})
    EXPECT_TRUE(rx.full_match(u(w))) << w;
  EXPECT_FALSE(rx.full_match(u("employee")));
  EXPECT_NE(alt.find(U"holder"), std::u32string::npos);
}

TEST(LabelPatterns, OrgNumberAndDocNumberDoNotTouchLetters) {
  EXPECT_TRUE(ORG_NUMBER().contains(u("Sort code")));
  EXPECT_TRUE(ORG_NUMBER().contains(u("Company registration")));
  // "Vatican" begins with "vat" and "reorder" ends in "order", so both probe for matches inside
  // longer words.
  EXPECT_FALSE(ORG_NUMBER().contains(u("Vatican")));
  EXPECT_TRUE(DOC_NUMBER().contains(u("Policy no")));
  EXPECT_FALSE(DOC_NUMBER().contains(u("reorder")));
  EXPECT_TRUE(IBAN_SHAPE().full_match(u("GB82 WEST 1234 5698 7654 32")));
}

}  // namespace
}  // namespace tw
