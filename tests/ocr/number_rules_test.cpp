// Identifiers, payees, cheque lines and ID cards, on scripted readings.
#include "ocr/number_rules.h"

#include <gtest/gtest.h>

#include "scripted.h"

namespace tw::ocr {
namespace {

using testing::at;
using testing::covered;
using testing::has;

TEST(NumberRules, PayeesAreCoveredButAccountsOrganisationsAndLowerCaseAreNot) {
  struct Case {
    std::u32string_view line;
    std::string payee;  // empty: none
  };
  const Case cases[] = {
      {U"VENMO PAYMENT TO ADA QUILL", "ADA QUILL"},
      {U"ZELLE TO Ada Quill REF 4471", "Ada Quill"},
      {U"WIRE FROM HALVORSEN ROOFING LLC", ""},
      {U"ACH TRANSFER TO CHECKING", ""},
      {U"venmo payment to ada quill", ""},
      {U"ZELLE TO ADA BEA CLEO DEE QUILL", "ADA BEA CLEO DEE"},  // at most four words
      {U"CHECK 1042 TO Ada Quill, 14.00", "Ada Quill"},
  };
  // The spans are start and end offsets, and just the first is compared. An empty string stands
  // for no payee, so a missing span and an unwanted one both show up as a mismatch. The name ends
  // before "REF" and before a comma.
  for (const auto& c : cases) {
    const auto spans = payee_spans(c.line);
    std::string got;
    if (!spans.empty()) got = to_utf8(c.line.substr(spans[0].first, spans[0].second - spans[0].first));
    EXPECT_EQ(got, c.payee) << to_utf8(c.line);
  }
}

TEST(NumberRules, MerchantNumbersAndRoutingChecks) {
  // The second argument is where the number starts: 18 is just after "HARBOR FUEL ". A word such
  // as "ACCT" in front, or masking letters in the number, rules a merchant number out.
  EXPECT_TRUE(merchant_number(U"03/14 HARBOR FUEL 40011234 52.10", 18));
  EXPECT_FALSE(merchant_number(U"03/14 ACCT 40011234 52.10", 11));
  EXPECT_FALSE(merchant_number(U"03/14 HARBOR FUEL XX1234 52.10", 18));
  // The routing checksum weights the digits 3, 7, 1 in turn and needs a multiple of 10. Here that
  // is 7 + 1 + 7 + 5 = 20, while 123456789 gives 159.
  EXPECT_TRUE(aba_ok(U"011000015"));
  EXPECT_FALSE(aba_ok(U"123456789"));
  // All zeros sum to 0 and would pass the checksum, so they have to be refused separately.
  EXPECT_FALSE(aba_ok(U"000000000"));
  EXPECT_FALSE(aba_ok(U"01100001"));
  // Both ranges cover "HARBOR FUEL". The words opening the line decide whether it is a card
  // merchant or someone paid by transfer.
  EXPECT_TRUE(card_merchant(U"POS PURCHASE HARBOR FUEL PORTLAND OR", 13, 24));
  EXPECT_FALSE(card_merchant(U"ZELLE TO HARBOR FUEL PORTLAND OR", 9, 20));
}

TEST(NumberRules, ChequeLineKeepsRoutingAndChequeNumberAndCoversTheAccount) {
  const std::vector<Line> lines = {at(U"PAY TO THE ORDER OF", 10, 10), at(U"011000015 4400123456 1042", 10, 300),
                                   at(U"$ 011000015 4400123456 1042", 10, 400)};
  // Both lines with the three numbers start with their routing number covered; the second differs
  // by its dollar sign. One routing cover must go and one account cover must come, so only one of
  // them may be taken for the cheque line. The cheque number 1042 gets no cover.
  std::vector<CoverEntry> cover = {{1, 0, 9, "ID_NUMBER"}, {2, 2, 11, "ID_NUMBER"}};
  CoverInfo info;
  micr_line(Layout(lines), rows_of(lines), cover, info);
  EXPECT_EQ(covered(lines, cover), (std::vector<std::string>{"011000015|ID_NUMBER", "4400123456|account"}));
  ASSERT_EQ(info.pii.size(), 1u);
  EXPECT_EQ(info.pii[0], (std::pair<std::string, int>{"ACCOUNT_NUMBER", 1}));
}

TEST(NumberRules, SlotConsistencyNeedsMostOfTheSlotCovered) {
  const std::vector<Line> lines = {at(U"Acct 1234-5678", 10, 100), at(U"Acct 2234-5678", 10, 130),
                                   at(U"Acct 3234-5678", 10, 160)};
  // Two of the three matching slots are covered, which is enough to cover the third. One of three,
  // tried further down, must add nothing.
  std::vector<CoverEntry> two = {{0, 5, 14, "ACCOUNT_NUMBER"}, {1, 5, 14, "ACCOUNT_NUMBER"}};
  CoverInfo info;
  slot_consistency(Layout(lines), two, info);
  EXPECT_TRUE(has(covered(lines, two), "3234-5678|slot"));
  std::vector<CoverEntry> one = {{0, 5, 14, "ACCOUNT_NUMBER"}};
  slot_consistency(Layout(lines), one, info);
  EXPECT_EQ(one.size(), 1u);
  // Capitals become A and digits 9, while punctuation and the lower-case x stay as they are.
  EXPECT_EQ(slot_shape(U"AB-1234/x"), U"AA-9999/x");
  // The label is the text before offset 12, lower-cased and without "No.:". Where only digits
  // stand before the value the label is empty.
  EXPECT_EQ(slot_label(U"Policy No.: 4471", 12), U"policy");
  EXPECT_EQ(slot_label(U"12 4471", 3), U"");
}

TEST(NumberRules, NumbersLabelledAsSomethingElseAreReleased) {
  const std::vector<Line> lines = {at(U"Invoice No. 44871236", 10, 100), at(U"Account No. 44871236", 10, 200),
                                   at(U"Ref: Ada Quill", 10, 300)};
  // The third cover follows a "Ref:" label too, but it holds a name and no digits, so it must not
  // be released as a number.
  std::vector<CoverEntry> cover = {{0, 12, 20, "ID_NUMBER"}, {1, 12, 20, "ID_NUMBER"}, {2, 5, 14, "label-value"}};
  release_nonpersonal_numbers(Layout(lines), neighbours(lines, rows_of(lines)), cover);
  EXPECT_EQ(covered(lines, cover), (std::vector<std::string>{"44871236|ID_NUMBER", "Ada Quill|label-value"}));
  // Both numbers read the same, so the text alone cannot tell which cover was dropped; the line
  // index shows that the account's stayed.
  EXPECT_EQ(cover[0].line, 1u);
}

TEST(NumberRules, InlineIdentifiersNeedThreeDigits) {
  const std::vector<Line> lines = {at(U"Patient ID: 448712", 10, 100), at(U"Patient ID: 12", 10, 200),
                                   at(U"Member No 4471 2290 3318", 10, 300)};
  std::vector<CoverEntry> cover;
  CoverInfo info;
  inline_ids(lines, cover, info);
  // Groups parted by blanks form one identifier, and the label works without a colon. "12" is too
  // short to be covered.
  EXPECT_EQ(covered(lines, cover),
            (std::vector<std::string>{"448712|labelled-id", "4471 2290 3318|labelled-id"}));
}

TEST(NumberRules, IdentifierColumnsUnderAnIdHeader) {
  std::vector<Line> lines = {at(U"Employee ID", 10, 100)};
  // Builds E-100230 to E-100234, one cell every 30 units under the header.
  for (int k = 0; k < 5; ++k) lines.push_back(at(U"E-10023" + std::u32string(1, U'0' + k), 10, 130 + 30 * k));
  std::vector<CoverEntry> cover;
  CoverInfo info;
  column_ids(Layout(lines), cover, info);
  EXPECT_EQ(cover.size(), 5u);
  EXPECT_FALSE(id_cell(U"e-100230"));
  EXPECT_FALSE(id_cell(U"AB-12"));
}

TEST(NumberRules, LicenceFieldsAndTheBandBetweenNumberAndBirthDate) {
  const std::vector<Line> lines = {
      at(U"DRIVER LICENSE", 100, 20),    at(U"4d DL 12345678", 100, 60), at(U"QUILL-MORROW", 100, 90),
      at(U"1 QUILL", 100, 120),          at(U"2 ADA MARIE", 100, 150),  at(U"8 12 ELM ST", 100, 180),
      at(U"3 DOB 01/02/1980", 100, 210), at(U"9 CLASS C", 100, 240),    at(U"FAR AWAY", 600, 120),
  };
  std::vector<CoverEntry> cover;
  CoverInfo info;
  id_card(Layout(lines), cover, info);
  const auto c = covered(lines, cover);
  // "QUILL-MORROW" has no field number and is covered just for lying between the licence number at
  // y 60 and the birth date at 210. Numbered names are covered twice, by field and by band, and
  // the field number itself stays outside the PERSON cover.
  for (const char* want : {"QUILL|PERSON", "ADA MARIE|PERSON", "12 ELM ST|address", "QUILL-MORROW|id-field",
                           "QUILL|id-field", "ADA MARIE|id-field"})
    EXPECT_TRUE(has(c, want)) << want;
  // This line is level with the surname, inside the band's height, but far to the right, so the
  // band must be bounded sideways too.
  for (const auto& s : c) EXPECT_EQ(s.find("FAR AWAY"), std::string::npos);
  // Without the document's name or two numbered field lines it is no ID card.
  const std::vector<Line> letter = {at(U"1 QUILL", 100, 120), at(U"2 ADA MARIE", 100, 150)};
  cover.clear();
  id_card(Layout(letter), cover, info);
  EXPECT_TRUE(cover.empty());
}

}  // namespace
}  // namespace tw::ocr
