// Identifier and password labels and the label-type reader.
#include <gtest/gtest.h>

#include "core/text.h"
#include "detect/id_labels.h"
#include "detect/phrase_alternation.h"

namespace tw::detail {
namespace {

// Checks how the text just before a value tells what the value is, or that it is no identifier at
// all. The first tests fix what the patterns accept, on strings that mostly end where the value
// would begin, which is why trailing spaces matter. The later ones hold the quick checks against
// those patterns, taking the pattern's own answer as the expected one. A change to a pattern
// therefore has to be matched in its quick check.
std::u32string u(const char* s) { return from_utf8(s); }

TEST(CtxType, LabelStartingLastWins) {
  // In "Tax ID: " the word "ID" starts at offset 4, after "Tax" at 0, so the plain identifier type
  // wins over the tax one. Letter case matters for "INN", because "Inn" is also an ordinary word.
  struct Case {
    const char* pre;
    const char* type;
  } cases[] = {
      {"Tax ID: ", "ID_NUMBER"},
      {"SSN: ", "SSN"},
      {"Passport No.: ", "PASSPORT"},
      {"INN ", "TAX_ID"},
      {"Inn ", ""},
      {"инн ", "TAX_ID"},
      {"Phone: ", "PHONE"},
      {"Springfield, IL 62704 ", ""},          // a state-and-ZIP tail is no label
      {"Email ap@firm.com, ", ""},               // nor an e-mail address
      {"Sort code: ", "ACCOUNT_NUMBER"},
      {"Hospital No.: ", "ID_NUMBER"},             // a patient's number at a hospital
      {"Hospital number ", "ID_NUMBER"},
      {"Hospital: ", ""},                          // the hospital's own numbers stay
      {"IRD no. ", "TAX_ID"},                      // New Zealand's tax number
      {"Nothing here ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(_ctx_type(u(c.pre)), c.type) << c.pre;
  // The second argument is the answer when no label is found; without it the result is empty, as
  // in the rows above.
  EXPECT_EQ(_ctx_type(u("no label "), "SSN"), "SSN");
}

TEST(BankCodeCtx, AtTheEndOfTheLabelOnly) {
  for (const char* yes : {"Sort-code: ", "Routing #", "BIC:  ", "Sortcode ", "БИК "})
    EXPECT_TRUE(BANK_CODE_CTX().contains(u(yes))) << yes;
  // The bank word is there, but other words stand between it and the end, so it no longer labels
  // what follows.
  EXPECT_FALSE(BANK_CODE_CTX().contains(u("Routing for payroll: ")));
}

TEST(CompanyIdCtx, CompanyLabelsWithShortTail) {
  EXPECT_TRUE(COMPANY_ID_CTX().contains(u("Company No: ")));
  EXPECT_TRUE(COMPANY_ID_CTX().contains(u("Registered in England and Wales no. ")));
  EXPECT_TRUE(COMPANY_ID_CTX().contains(u("ОГРН ")));
  // Same label as in the first check; only the length of the tail turns the answer.
  EXPECT_FALSE(COMPANY_ID_CTX().contains(u("Company No: and a long tail of words ")));
}

TEST(NotIdCtx, ReferenceAndCommerceLabels) {
  for (const char* yes : {"Invoice No: ", "SKU ", "Order #", "Line ", "Doc # ", "Practice code: "})
    EXPECT_TRUE(NOT_ID_CTX().contains(u(yes))) << yes;
  // The word in front can undo a match: "Line " is a commerce label but "Direct line " is not.
  for (const char* no : {"Direct line ", "Identity document ", "Patient ID: "}) EXPECT_FALSE(NOT_ID_CTX().contains(u(no))) << no;
}

TEST(NumberLabels, SkippedOnlyWhereNoLabelCanEnd) {
  // The labels read as plain texts, so the gate checks the words before the tail.
  ASSERT_TRUE(literal_phrases(NOT_ID_LABELS()).has_value());
  const char* nears[] = {
      "Invoice No: ", "SKU ", "Order #", "Line ", "Doc # ", "Direct line ", "Patient ID: ", "Ref no.: ", "ref NR. - ",
      "x0@example.net, ", "Ann Lee, ", "(", "tel 020 ", "\n", "", " ", "Sort code: ", "ROUTING NUMBER = ",
      "aba\t#", "SWIFT-", "BIC:", "Routing for payroll: ", "БИК ", "к/с ", "корр. счёт: ", "stoc\u212A no: ",
      "unit\u017f: ", "Unit\u017f ", "order\u00a0no ", "order no\u00a0", "Order 12, ", "Order 12 ", "item-", "item- ",
      "ITEM: #", "Item(s): ", "number: ", "code", "Code: ", "asset tag ", "Asset\ttag ", "stoc\u212A",
      "Phone: ", "Card: ", "Work  order ", "claim form: ", "Asset Tag #", "sto\u212A no", "documents: ", "PO#",
      "Transaction ID: ", "authorization code: ", "Auth No. ", "trans-", "travel document ", "ship po ", "epo ",
      "catalogue nr.", "CATALOG", "discount code = ", "rmn:", "fedex # ", "USPS", "ups", "Phone no: ", "Name: ",
  };
  for (const char* n : nears) {
    const std::u32string near = u(n);
    EXPECT_EQ(not_id_label(near), NOT_ID_CTX().contains(near)) << n;
    EXPECT_EQ(bank_code_label(near), BANK_CODE_CTX().contains(near)) << n;
  }
  // Seeded random label ends.
  const std::u32string pieces[] = {U"order", U"sku", U"bic", U"aba", U" ", U"\t", U"no", U"#", U":", U"-",
                                   U".", U"=", U"ID", U"code", U"1", U",", U"(", U"\u212A", U"\u017f", U"x",
                                   U"doc", U"ument", U"tag", U"line", U"direct ", U"trans", U"action", U"p", U"o"};
  // A fixed seed makes a failing string come back on every run. Pieces such as "doc" and "ument"
  // or "p" and "o" can join into whole words, so label words also arise across piece borders.
  uint32_t seed = 7;
  for (int n = 0; n < 600; ++n) {
    std::u32string near;
    for (int k = 0; k < 6; ++k) {
      // Unsigned arithmetic wraps, as this generator needs. From seed 7 the first step gives
      // 3429651764.
      seed = seed * 1103515245u + 12345u;
      // The low bits of such a generator repeat quickly, so the upper half is used: 3429651764 >>
      // 16 is 52332, and modulo the 29 pieces that is 16, the "(".
      near += pieces[(seed >> 16) % std::size(pieces)];
    }
    EXPECT_EQ(not_id_label(near), NOT_ID_CTX().contains(near)) << to_utf8(near);
    EXPECT_EQ(bank_code_label(near), BANK_CODE_CTX().contains(near)) << to_utf8(near);
  }
}

TEST(PwdLabel, CapturesTheValue) {
  // Group 1 must hold the bare value: the full stop after 4821 and the quotes around s3cr3t! stay
  // outside.
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"password: hunter22", "hunter22"},
      {"Your PIN is 4821.", "4821"},
      {"passcode = \"s3cr3t!\" ok", "s3cr3t!"},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    Match m;
    bool found = PWD_LABEL_RX().search(t, m);
    if (*c.value == 0) {
      EXPECT_TRUE(!found || m.str(t, 1) != U"") << c.text;
      continue;
    }
    // Stops the test here on a miss, since the match object is read next.
    ASSERT_TRUE(found) << c.text;
    EXPECT_EQ(to_utf8(m.str(t, 1)), c.value) << c.text;
  }
  Match m;
  EXPECT_FALSE(PWD_LABEL_RX().search(u("passwords are stored"), m));
}

TEST(PwdLabel, GateOpensWhereverTheLabelMatches) {
  const char* texts[] = {
      "Password: hunter2", "Password123 was set", "PASSWORD = Tr0ub4dor", "pwd: abc123", "Passcode 4455", "pass code: 991122",
      "PIN1234 is it", "pin code: 8812", "Credentials: admin/admin", "the ſecret is opensesame",
      "Security answer: Fluffy", "(access code: 7781)", "-login code 554433", "passphrase was horse-battery",
      "nothing here at all",
  };
  for (const char* t : texts) {
    const std::u32string text = u(t);
    // The check runs one way only. A gate that opens without a match costs just a wasted search,
    // but one that stays shut on a match would lose a password.
    if (PWD_LABEL_RX().contains(text)) {
      EXPECT_TRUE(PWD_LABEL_GATE().open(WordIndex(text), text)) << t;
    }
  }
  // A gate that opened on everything would pass the loop above, so one plain text has to keep it
  // shut.
  const std::u32string none = u("Kind regards, Ann");
  EXPECT_FALSE(PWD_LABEL_GATE().open(WordIndex(none), none));
}

TEST(IdLabels, SkipThePatternOnlyWhereNoLabelWordStands) {
  // Besides the Kelvin sign and long s, the rows hold capital and small Cyrillic and an umlaut,
  // where lowering ASCII letters alone would not be enough.
  const char* texts[] = {"SSN: ", "Social Security No", "NI number ", "nin: ", "being ", "TIN ", "INN ", "inn ",
                         "\u0418\u041d\u041d ", "Passport No.: ", "\u041f\u0410\u0421\u041f\u041e\u0420\u0422 ",
                         "Driver's licence", "DL# ", "F\u00dcHRERSCHEIN", "Card: ", "CC ", "Visa ", "a/c no ",
                         "\u0441\u0447\u0451\u0442 ", "\u0421\u0427\u0415\u0422:", "Phone: ", "tel. ", "TEL:",
                         "\u0442\u0435\u043b. ", "Member ID: ", "ID: ", "id", "Name: ", "x0@example.net, ", "",
                         "ban\u212A ", "\u017focial ", "Kreditkarte ", "Konto ", "mobile/cell ", "Customer ref "};
  const std::string_view types[] = {"SSN", "TAX_ID", "PASSPORT", "DRIVER_LICENSE", "CREDIT_CARD", "ACCOUNT_NUMBER",
                                     "PHONE", "ID_NUMBER"};
  // Each text is tried against all eight types, so a quick check that answers for a neighbouring
  // type's label fails too.
  for (const char* t : texts)
    for (std::string_view type : types)
      EXPECT_EQ(id_label_in(type, u(t)), id_ctx_of(type).contains(u(t))) << type << ": " << t;
}

}  // namespace
}  // namespace tw::detail
