// Ownership of contact values: an organisation's own phone, account,
// register and licence numbers, bank codes and role mailboxes stay; a
// person's are replaced; an owner that cannot be settled is a person.
#include "detect/org/org_contact.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::detail {
namespace {

// The span of the n-th occurrence of `value` in `text`.
Span span_of(const std::u32string& text, std::u32string_view value, std::string etype, int nth = 0) {
  size_t at = text.find(value);
  while (nth-- > 0) at = text.find(value, at + 1);
  EXPECT_NE(at, std::u32string::npos) << to_utf8(value);
  return Span(at, at + value.size(), std::move(etype));
}

// Whether the value stays as written (its span left out).
bool stays(const std::u32string& text, std::vector<Span> spans, const Span& value) {
  auto kept = keep_org_contact(text, std::move(spans));
  return std::find(kept.begin(), kept.end(), value) == kept.end();
}

struct PhoneCase {
  const char* text;
  bool expected;
};

TEST(OrgContact, PhonesUnderACompanyLine) {
  const PhoneCase cases[] = {
      {"Northwind Logistics Ltd\nTel: 0113 496 0000\n", true},
      {"Northwind Logistics Ltd\n14 Harbour Road\nTel: 0113 496 0000\n", true},   // a street line between
      {"Northwind Logistics Ltd\n\nTel: 0113 496 0000\n", false},                  // a blank line ends the block
      {"Northwind Logistics Ltd\na\nb\nc\nd\ne\nf\ng\nh\ni\nTel: 0113 496 0000\n", false},  // beyond nine lines
      {"Northwind Logistics Ltd\nMobile: 0113 496 0000\n", false},                 // a personal cue
      {"Northwind Logistics Ltd\nTel: 0113 496 0000 (home)\n", false},
      {"Harbour Glass Roofing\nTel: 0113 496 0000\n", true},                       // a trade-noun line
      {"Call me on 0113 496 0000\n", false},                                       // nobody owns it: a person's
  };
  for (const auto& c : cases) {
    std::u32string text = from_utf8(c.text);
    Span phone = span_of(text, U"0113 496 0000", "PHONE");
    EXPECT_EQ(stays(text, {phone}, phone), c.expected) << c.text;
  }
}

// Values of one line share its items: a cue read for one value still holds
// for the next in the same item, and a separator starts a new item, however
// many values the line holds.
TEST(OrgContact, PhonesOfOneLineEachReadTheirOwnItem) {
  std::u32string text = U"Northwind Logistics Ltd\nTel 0113 496 0000, 0113 496 0001, mobile 0113 496 0002, "
                        U"0113 496 0003 \u00B7 0113 496 0004\n";
  const std::pair<const char32_t*, bool> phones[] = {
      {U"0113 496 0000", true}, {U"0113 496 0001", true}, {U"0113 496 0002", false},  // after "mobile"
      {U"0113 496 0003", false},                                                      // the same item
      {U"0113 496 0004", true},                                                       // a new item
  };
  std::vector<Span> spans;
  for (const auto& [value, company] : phones) spans.push_back(span_of(text, value, "PHONE"));
  auto kept = keep_org_contact(text, spans);
  for (size_t k = 0; k < spans.size(); ++k)
    EXPECT_EQ(std::find(kept.begin(), kept.end(), spans[k]) == kept.end(), phones[k].second) << k;
}

TEST(OrgContact, SignatureBlocks) {
  // Person, company, phone: a personal e-mail signature.
  std::u32string text = U"Jane Doe\nNorthwind Logistics Ltd\nT: 0113 496 0000\n";
  Span person(0, 8, "PERSON");
  Span phone = span_of(text, U"0113 496 0000", "PHONE");
  EXPECT_FALSE(stays(text, {person, phone}, phone));
  // The same phone on the company's address line, or labelled "Main", stays.
  text = U"Jane Doe\nNorthwind Logistics Ltd\n14 Harbour Road, T: 0113 496 0000\n";
  phone = span_of(text, U"0113 496 0000", "PHONE");
  EXPECT_TRUE(stays(text, {person, phone}, phone));
  text = U"Jane Doe\nNorthwind Logistics Ltd\nMain: 0113 496 0000\n";
  phone = span_of(text, U"0113 496 0000", "PHONE");
  EXPECT_TRUE(stays(text, {person, phone}, phone));
}

// Right under a person's name, a phone whose own item names the company's
// line or the firm, or that is marked so after it, is the company's.
TEST(OrgContact, CompanyLinesUnderASignature) {
  const PhoneCase cases[] = {
      {"Thanks,\nJane Doe\nMain: 0113 496 0000\n", true},
      {"Thanks,\nJane Doe\nSwitchboard 0113 496 0000\n", true},
      {"Thanks,\nJane Doe\nReception: 0113 496 0000\n", true},
      {"Thanks,\nJane Doe\nOffice: 0113 496 0000\n", true},
      {"Thanks,\nJane Doe\nNorthwind Logistics Ltd: 0113 496 0000\n", true},
      {"Thanks,\nJane Doe\nT: 0113 496 0000 (switchboard)\n", true},
      {"Thanks,\nJane Doe\nT: 0113 496 0000\n", false},
      {"Thanks,\nJane Doe\nT: 0113 496 0000 - office hours only\n", false},
      {"Thanks,\nJane Doe\nMobile: 0113 496 0000\n", false},
      {"Thanks,\nJane Doe\nMain (mobile): 0113 496 0000\n", false},
      {"Attn: Jane Doe\nFax: 0113 496 0000\n", false},  // may be her own fax
      {"Jane Doe | Main: 0113 496 0000 | Mobile: 07700 900123\n", true},  // an item of its own on her line
      {"Jane Doe | Tel: 0113 496 0000\n", false},
      {"Jane Doe, Main: 0113 496 0000\n", false},  // the label shares her item
  };
  for (const auto& c : cases) {
    std::u32string text = from_utf8(c.text);
    size_t at = text.find(U"Jane Doe");
    Span person(at, at + 8, "PERSON");
    Span phone = span_of(text, U"0113 496 0000", "PHONE");
    EXPECT_EQ(stays(text, {person, phone}, phone), c.expected) << c.text;
  }
}

TEST(OrgContact, OfficersDoNotOwnTheCompanyPhone) {
  std::u32string text = U"Zentrovix GmbH\nGeschäftsführer:\nAnna Weber\nTel. 030 1234567\n";
  Span anna = span_of(text, U"Anna Weber", "PERSON");
  Span phone = span_of(text, U"030 1234567", "PHONE");
  EXPECT_TRUE(stays(text, {anna, phone}, phone));
}

TEST(OrgContact, SameValueStaysWhereItRecurs) {
  std::u32string text = U"Northwind Logistics Ltd\nTel: 0113 496 0000\n\nIf in doubt ring 0113 496 0000.\nMy mobile: 0113 496 0000\n";
  Span first = span_of(text, U"0113 496 0000", "PHONE", 0);
  Span again = span_of(text, U"0113 496 0000", "PHONE", 1);
  Span mine = span_of(text, U"0113 496 0000", "PHONE", 2);
  auto kept = keep_org_contact(text, {first, again, mine});
  EXPECT_EQ(kept, std::vector<Span>{mine});
}

TEST(OrgContact, RoleMailboxes) {
  std::u32string text = U"Write to accounts@northwind.co.uk or sarah.okonkwo@northwind.co.uk";
  Span role = span_of(text, U"accounts@northwind.co.uk", "EMAIL");
  Span own = span_of(text, U"sarah.okonkwo@northwind.co.uk", "EMAIL");
  EXPECT_EQ(keep_org_contact(text, {role, own}), std::vector<Span>{own});
}

TEST(OrgContact, BankCodesAndRegisterNumbers) {
  struct Case {
    const char* text;
    const char* value;
    const char* etype;
    bool expected;
  };
  const Case cases[] = {
      {"Sort code: 401276", "401276", "ACCOUNT_NUMBER", true},
      {"BIC\n40127612", "40127612", "ID_NUMBER", true},                     // label on the line above
      {"Account no. 40127612", "40127612", "ACCOUNT_NUMBER", false},        // an account word ends the label
      {"VAT No. GB123456789", "GB123456789", "TAX_ID", true},
      {"Sole trader\nVAT No. GB123456789", "GB123456789", "TAX_ID", false},  // a sole trader's requisites
      {"Co. Reg. No. 08812345", "08812345", "ID_NUMBER", true},            // abbreviated company labels
      {"Co Registration No: 08812345", "08812345", "ID_NUMBER", true},
      {"Reg. in England No. 08812345", "08812345", "ID_NUMBER", true},
      {"Vehicle Reg. No. 08812345", "08812345", "ID_NUMBER", false},        // "Reg." alone names no company
      {"ИНН 7707083893", "7707083893", "TAX_ID", true},
      {"ИП Иванов\nИНН 7707083893", "7707083893", "TAX_ID", false},
      {"Passport 123456789", "123456789", "PASSPORT", false},               // never an organisation's
      {"Acct 12345678 (Northwind Logistics Ltd)", "12345678", "ACCOUNT_NUMBER", true},
      {"Acct 12345678 (Northwind Logistics Ltd, sole trader)", "12345678", "ACCOUNT_NUMBER", false},
      // The account a letter calls its reader's own is theirs, though the company pays into it.
      {"The Company pays into your account (sort code 20-45-77, account 63849102).", "63849102", "ACCOUNT_NUMBER",
       false},
      {"The Company pays into your account (sort code 20-45-77,\naccount 63849102).", "63849102", "ACCOUNT_NUMBER",
       false},
      {"Your account is closed.\n\nThe Company pays into its account 63849102.", "63849102", "ACCOUNT_NUMBER",
       true},
      {"The Company pays into its account 63849102.", "63849102", "ACCOUNT_NUMBER", true},
  };
  for (const auto& c : cases) {
    std::u32string text = from_utf8(c.text);
    Span v = span_of(text, from_utf8(c.value), c.etype);
    EXPECT_EQ(stays(text, {v}, v), c.expected) << c.text;
  }
}

TEST(OrgContact, RoutingNumbersUnderTheirLabel) {
  std::u32string text = U"Routing number\n021000021\n";
  Span ssn = span_of(text, U"021000021", "SSN");
  EXPECT_TRUE(stays(text, {ssn}, ssn));
  text = U"Routing number\n021000021\n011000015\n";  // two check-passing lines: a column, kept replaced
  ssn = span_of(text, U"021000021", "SSN");
  EXPECT_FALSE(stays(text, {ssn}, ssn));
  text = U"SSN\nRouting number\n021000021\n";
  ssn = span_of(text, U"021000021", "SSN");
  EXPECT_FALSE(stays(text, {ssn}, ssn));
  EXPECT_TRUE(aba_valid(U"021000021"));
  EXPECT_FALSE(aba_valid(U"021000022"));
  EXPECT_FALSE(aba_valid(U"000000000"));
  EXPECT_FALSE(aba_valid(U"991000021"));
}

TEST(OrgContact, LicenceNumbers) {
  std::u32string text = U"Northwind Lending LLC NMLS 123456";
  Span lic = span_of(text, U"123456", "ID_NUMBER");
  EXPECT_TRUE(stays(text, {lic}, lic));
  text = U"Jane Doe NMLS 123456";
  lic = span_of(text, U"123456", "ID_NUMBER");
  EXPECT_FALSE(stays(text, {Span(0, 8, "PERSON"), lic}, lic));
}

TEST(OrgContact, MerchantDescriptors) {
  std::u32string text = U"12/03 CARD PURCHASE, HARBOUR BAKERY 0113 496 0000";
  Span phone = span_of(text, U"0113 496 0000", "PHONE");
  EXPECT_TRUE(stays(text, {phone}, phone));
  text = U"12/03 CARD PURCHASE, Harbour Bakery 0113 496 0000";  // mixed case: not a descriptor
  phone = span_of(text, U"0113 496 0000", "PHONE");
  EXPECT_FALSE(stays(text, {phone}, phone));
}

TEST(OrgContact, NothingToDecide) {
  EXPECT_TRUE(keep_org_contact(U"", {}).empty());
  std::vector<Span> persons{Span(0, 4, "PERSON")};
  EXPECT_EQ(keep_org_contact(U"Jane", persons), persons);
  EXPECT_TRUE(org_line(U"Zentrovix GmbH"));
  EXPECT_FALSE(org_line(U"Zentrovix gmbh"));
  EXPECT_FALSE(org_line(U"Sole trader Zentrovix Ltd"));
  EXPECT_TRUE(org_line(U"ООО «Ромашка»"));
}

}  // namespace
}  // namespace tw::detail
