// Numbers and identifiers: digit runs typed by shape and label, national
// insurance and licence shapes, the last four of a social security number,
// letter-and-digit codes, and the masked copy that keeps typed values from
// being read twice.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "core/types.h"
#include "detect/match_starts.h"
#include "detect/number_rules.h"
#include "detect/secret_rules.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

// Rule offsets index char32_t strings, so starts and ends in these tests count code points, not
// UTF-8 bytes: a no-break space between two groups takes one position.
std::u32string u(const char* s) { return from_utf8(s); }

// One row of the two classifier tables. With an empty etype the score, prio and span are not
// looked at, so such rows carry zeros and a null span.
struct Expect {
  const char* text;   // the value's line (and the lines above it)
  const char* value;  // the run as the rule hands it over (its last occurrence in text)
  const char* etype;  // "" for no candidate
  double score;
  int prio;
  const char* span;   // the candidate's text when it is not the whole value
};

// The text passed here must be the very string the classifier was given, because got->start and
// got->end are offsets into it.
void check(const Expect& c, std::optional<Cand> got, const std::u32string& text) {
  // An empty etype expects the classifier to decline the run. The return keeps these rows from the
  // dereferences below, and the message reads got->etype just when a candidate is there.
  if (std::string(c.etype).empty()) {
    EXPECT_FALSE(got.has_value()) << c.text << " -> " << (got ? got->etype : "");
    return;
  }
  // A failing ASSERT leaves check alone, not the test that called it. An empty result is therefore
  // not dereferenced, and the rows after it are still tried.
  ASSERT_TRUE(got.has_value()) << c.text;
  EXPECT_EQ(got->etype, c.etype) << c.text;
  EXPECT_DOUBLE_EQ(got->score, c.score) << c.text;
  EXPECT_EQ(got->prio, c.prio) << c.text;
  // Passport rows need a span of their own, since the candidate reaches back over the letters
  // before the digits. In "Passport number\nAB 1234567" the run handed over starts at 19, but the
  // candidate starts at 16 and reads "AB 1234567".
  const char* span = c.span ? c.span : c.value;
  EXPECT_EQ(text.substr(got->start, got->end - got->start), u(span)) << c.text;
}

// The classifier is called directly here, with no scan and no masking, so each row must hand over
// the run as the scan would cut it. Rows that share a shape show what the label adds: "1 250 000"
// gives nothing after "Total" but an ID_NUMBER at 0.4 after "ID no:". Shape can also win over the
// label, as 123-45-6789 stays an SSN after "Phone:".
TEST(ClassifyNumber, ShapeAndLabelDecideTheType) {
  // The time rows need both a label and a plausible value. 1764412800000 milliseconds falls in
  // 2025 and is dropped after "date=", yet is an ACCOUNT_NUMBER after "see". 9999999999999 would
  // fall in 2286, and it stays an ACCOUNT_NUMBER even after "date:".
  const Expect cases[] = {
      {"Tel: (0161) 496 0000", "(0161) 496 0000", "PHONE", 0.6, 50, nullptr},
      {"Mobile: 07700 900123", "07700 900123", "PHONE", 0.6, 50, nullptr},
      {"call +33 1 42 68 53 00", "+33 1 42 68 53 00", "PHONE", 0.6, 50, nullptr},
      {"ring (212) 555-0147", "(212) 555-0147", "PHONE", 0.6, 50, nullptr},
      {"SSN: 123-45-6789", "123-45-6789", "SSN", 0.6, 62, nullptr},
      {"Phone: 123-45-6789", "123-45-6789", "SSN", 0.6, 62, nullptr},
      {"Total 1 250 000", "1 250 000", "", 0, 0, nullptr},
      {"ID no: 1 250 000", "1 250 000", "ID_NUMBER", 0.4, 46, nullptr},
      {"FY 2023-24", "2023-24", "", 0, 0, nullptr},
      {"from 2019-2023", "2019-2023", "", 0, 0, nullptr},
      {"build 10.2.3.45", "10.2.3.45", "", 0, 0, nullptr},
      {"sums 1234.50 2000.00", "1234.50 2000.00", "", 0, 0, nullptr},
      {"EIN: 12-3456789", "12-3456789", "", 0, 0, nullptr},
      {"Individual TIN: 12-3456789", "12-3456789", "TAX_ID", 0.6, 50, nullptr},
      {"Maria Berg, CPA\n12-3456789", "12-3456789", "TAX_ID", 0.55, 60, nullptr},
      {"Invoice No: 4471298", "4471298", "", 0, 0, nullptr},
      {"Routing: 987654320", "987654320", "", 0, 0, nullptr},
      {"Company No. 01234567", "01234567", "", 0, 0, nullptr},
      {"Company registration number: 01234567", "01234567", "", 0, 0, nullptr},
      {"Registered charity no. 1123456", "1123456", "", 0, 0, nullptr},
      {"Student registration number: 210456789", "210456789", "ID_NUMBER", 0.45, 46, nullptr},
      {"Patient ref: 4471298", "4471298", "ID_NUMBER", 0.45, 46, nullptr},
      {"call 0800 123 4567", "0800 123 4567", "", 0, 0, nullptr},
      {"Adult Social Care on 0300 1234 131", "0300 1234 131", "", 0, 0, nullptr},  // grouped as the body writes it
      {"call 1-800-555-0199", "1-800-555-0199", "", 0, 0, nullptr},
      {"paid by 4111 1111 1111 1111", "4111 1111 1111 1111", "CREDIT_CARD", 0.6, 58, nullptr},
      {"Transaction ref: 4111 1111 1111 1111", "4111 1111 1111 1111", "", 0, 0, nullptr},
      {"no. 12345678", "12345678", "ID_NUMBER", 0.45, 46, nullptr},
      {"see 12345678", "12345678", "ID_NUMBER", 0.45, 46, nullptr},
      {"see 1234567890", "1234567890", "ACCOUNT_NUMBER", 0.45, 46, nullptr},
      {"see 12345", "12345", "", 0, 0, nullptr},
      {"Account: 12345", "12345", "ACCOUNT_NUMBER", 0.4, 44, nullptr},
      {"Passport number\nAB 1234567", "1234567", "PASSPORT", 0.6, 57, "AB 1234567"},
      {"Passport No: XY 1234567", "1234567", "PASSPORT", 0.6, 57, "XY 1234567"},
      {"USD 1234567", "1234567", "", 0, 0, nullptr},
      {"Sort code: 20-00-00", "20-00-00", "", 0, 0, nullptr},
      {"Mobile 07700900123", "07700900123", "PHONE", 0.5, 48, nullptr},
      {"Order 88812345", "88812345", "", 0, 0, nullptr},
      {"Intercept: 0.3931 (0.0076", "0.3931 (0.0076", "", 0, 0, nullptr},
      {"Intercept: - 0.3931 ( 0.0076", "0.3931 ( 0.0076", "", 0, 0, nullptr},
      {"Phone (713) 853-3242", "(713) 853-3242", "PHONE", 0.6, 50, nullptr},
      {"(Client) 281.848.1619", "281.848.1619", "ID_NUMBER", 0.6, 50, nullptr},
      // In prose a comma stands for the label's colon; groups of three stay
      // a plain count without an identifier label.
      {"her Social Insurance Number, 046 454 286", "046 454 286", "ID_NUMBER", 0.6, 50, nullptr},
      {"Tax File Number, 123 456 782", "123 456 782", "TAX_ID", 0.6, 50, nullptr},
      {"SIN, 046 454 286", "046 454 286", "SSN", 0.6, 50, nullptr},
      {"in total, 046 454 286", "046 454 286", "", 0, 0, nullptr},
      // A standing order is a payment, not an order's number, also where a
      // narrow column wraps it; an order's own label still releases.
      {"STANDING ORDER\n20-45-77 41234567", "20-45-77 41234567", "PHONE", 0.6, 50, nullptr},
      {"01/03 SO J SMITH STANDING\nORDER\n20-45-77 41234567", "20-45-77 41234567", "PHONE", 0.6, 50, nullptr},
      {"Standing order 41234567", "41234567", "ID_NUMBER", 0.45, 46, nullptr},
      {"Purchase\nORDER\n20-45-77 41234567", "20-45-77 41234567", "", 0, 0, nullptr},
      // Seconds or milliseconds since 1970 under a label of time are a date.
      {"<sms date=\"1764412800000\" ", "1764412800000", "", 0, 0, nullptr},
      {"date_sent: 1764499990000", "1764499990000", "", 0, 0, nullptr},
      {"\"createdAt\": \"1764412800\"", "1764412800", "", 0, 0, nullptr},
      {"ts=1764412800", "1764412800", "", 0, 0, nullptr},
      {"see 1764412800000", "1764412800000", "ACCOUNT_NUMBER", 0.45, 46, nullptr},
      {"date: 9999999999999", "9999999999999", "ACCOUNT_NUMBER", 0.45, 46, nullptr},
  };
  for (const Expect& c : cases) {
    std::u32string text = u(c.text);
    std::u32string value = u(c.value);
    size_t s = text.rfind(value);
    // A value mistyped in a row would give npos, and s + value.size() would then wrap round to a
    // small number. This ASSERT sits in the test body, so it ends the whole table rather than the
    // one row.
    ASSERT_NE(s, std::u32string::npos) << c.text;
    // The run is passed twice, as a range of text and as its own string, and the two must agree.
    // For "FY 2023-24" the range is 3 to 10.
    check(c, _classify_number(text, s, s + value.size(), value), text);
  }
}

// The label may change the type and leave the rank alone: AB123456C is an SSN after "holder" and a
// PASSPORT after "Passport:", both at 0.6 and 57. It may also decide whether there is a candidate
// at all, as K83042 is dropped after "Practice code" and kept after "Patient ID:".
TEST(ClassifyAlnum, CodesInCapitalsWithDigits) {
  const Expect cases[] = {
      {"holder AB123456C", "AB123456C", "SSN", 0.6, 57, nullptr},
      {"Passport: AB123456C", "AB123456C", "PASSPORT", 0.6, 57, nullptr},
      {"code X7K29QP4 here", "X7K29QP4", "ID_NUMBER", 0.45, 45, nullptr},
      {"Phone: X7K29QP4", "X7K29QP4", "ID_NUMBER", 0.45, 45, nullptr},
      {"see INV-2024-0042", "INV-2024-0042", "", 0, 0, nullptr},
      {"in Q3-2024", "Q3-2024", "", 0, 0, nullptr},
      {"was USD250", "USD250", "", 0, 0, nullptr},
      {"dose 1500MG", "1500MG", "", 0, 0, nullptr},
      {"id ab12cd34", "ab12cd34", "", 0, 0, nullptr},
      {"see RECEIPT2023", "RECEIPT2023", "", 0, 0, nullptr},
      {"the RTX3080", "RTX3080", "", 0, 0, nullptr},
      {"Serial No: X7K29QP4", "X7K29QP4", "", 0, 0, nullptr},
      {"see ABCD-123456-1234", "ABCD-123456-1234", "", 0, 0, nullptr},
      {"Practice code K83042", "K83042", "", 0, 0, nullptr},  // a GP surgery's, no patient's
      {"Patient ID: K83042", "K83042", "ID_NUMBER", 0.45, 45, nullptr},
      // A reference the immigration authorities give a person is that person's.
      {"Home Office reference: A1234567/8", "A1234567", "ID_NUMBER", 0.45, 45, nullptr},
      {"Visa application reference: GWF065432187", "GWF065432187", "ID_NUMBER", 0.45, 45, nullptr},
      {"Booking reference: A1234567", "A1234567", "", 0, 0, nullptr},
  };
  for (const Expect& c : cases) {
    std::u32string text = u(c.text);
    std::u32string value = u(c.value);
    // Each value must occur in its row's text, as s goes straight into the range. A value may stop
    // short of the written reference: "A1234567/8" is handed over as "A1234567", and the candidate
    // leaves the "/8" out.
    size_t s = text.rfind(value);
    check(c, _classify_alnum(text, s, s + value.size()), text);
  }
}

// An empty string is the answer for "no label above". Blanks round the label and its closing colon
// are trimmed, but the full stop of an abbreviation is kept, so "  Account No.:\n  " gives
// "Account No.".
TEST(LabelLineAbove, ShortLabelAloneOnItsLine) {
  struct {
    const char* text;
    const char* label;
  } cases[] = {
      {"Passport number\n", "Passport number"},
      {"  Account No.:\n  ", "Account No."},
      {"12 Passport number\n", ""},
      {"This sentence ends with a full stop.\n", ""},
      {"one two three four five six seven eight\n", ""},
      {"no line break here ", ""},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    // The position asked about is the end of the text, where a value would begin. It may lie after
    // some indentation on the value's line, as in the second row.
    EXPECT_EQ(_label_line_above(text, text.size()), u(c.label)) << c.text;
  }
}

TEST(SolePractitioner, CredentialOnTheLineOrAbove) {
  // The second argument is where the value starts. "Maria Berg, CPA" takes 0 to 14 and the line
  // break 15, so the number begins at 16. A change to the name means counting again.
  EXPECT_TRUE(_sole_practitioner_above(u("Maria Berg, CPA\n12-3456789"), 16));
  EXPECT_TRUE(_sole_practitioner_above(u("John A. Smith Esq.: 12-3456789"), 20));
  EXPECT_FALSE(_sole_practitioner_above(u("Acme Berg, CPA\n12-3456789"), 15));  // "Acme" is no given name
  // A long text before the value on its own line keeps the line above out of it.
  std::u32string text = u("Maria Berg, CPA\nOur firm's employer number is 12-3456789");
  EXPECT_FALSE(_sole_practitioner_above(text, text.find(U"12-")));
  text = u("Maria Berg, CPA\nOur number is 12-3456789");
  // Fourteen characters stand before the number on its line here, against thirty in the case
  // above. The limit for looking at the line above lies somewhere between the two.
  EXPECT_TRUE(_sole_practitioner_above(text, text.find(U"12-")));
}

TEST(CustomerRef, OrderAndInvoiceLabelsButNoPersonalWords) {
  // The argument is the text that leads up to a number, without the number, so the label has to
  // stand at its end. The results match the classifier's rows: 4471298 is dropped after "Invoice
  // No:" and kept as an ID_NUMBER after "Patient ref:".
  EXPECT_TRUE(_customer_ref(u("Customer ref: ")));
  EXPECT_TRUE(_customer_ref(u("Invoice no. ")));
  EXPECT_FALSE(_customer_ref(u("Patient ref: ")));
  EXPECT_FALSE(_customer_ref(u("Reference for Ann: ")));  // other words after the label
}

// Hidden characters become NULs and are not removed, so the masked copy is as long as the chunk
// and a position found in one holds in the other. The range 5 to 99 is cut to 5 to 6, the end of
// "abcdef".
TEST(Mask, KeepsOffsetsAndCutsRangesAtTheEnd) {
  std::u32string m = _mask(u("abcdef"), {{1, 3}, {5, 99}});
  // The length 6 has to be given, because a string built from the bare literal would end at the
  // first NUL and hold just "a".
  EXPECT_EQ(m, std::u32string(U"a\0\0de\0", 6));
  EXPECT_EQ(_mask(u("abc"), {}), u("abc"));
}

// Runs the whole number pass over one chunk and hands back its candidates. Blocked ranges are
// half-open and refer to the unmasked text.
std::vector<Cand> run_rules(const std::u32string& text, std::vector<Range> blocked = {}) {
  ChunkState st;
  st.text = text;
  // The words are built from the unmasked text, while the ranges to hide travel separately in
  // blocked. The masked copy can thus hold words this list lacks, which is what the tests with cut
  // words rely on.
  st.words.build(text);  // as the chunk pass does, so the word gates are at work
  st.blocked = std::move(blocked);
  number_rules(st);
  return st.cands;
}

// Looks a candidate up by its text, not its position, and gives the first one in the order the
// rules added them, or null. The result points into cands itself.
const Cand* find(const std::vector<Cand>& cands, const std::u32string& text, const char* value) {
  for (const Cand& c : cands)
    if (text.substr(c.start, c.end - c.start) == u(value)) return &c;
  return nullptr;
}

// These values go through number_rules, which has to find them in the text unaided. Where part of
// a number is written as X, the candidate is just the digits left readable: "XXX-XX-6789" gives
// "6789".
TEST(NumberRules, OtherShapesOfTheChunk) {
  struct {
    const char* text;
    const char* value;
    const char* etype;
    int prio;
  } cases[] = {
      {"NI: JK 12 34 56 C", "JK 12 34 56 C", "SSN", 58},
      {"national insurance no. qq123456c", "qq123456c", "SSN", 58},
      {"licence MORGA753116SM9IJ", "MORGA753116SM9IJ", "DRIVER_LICENSE", 57},
      {"Hospital No.: RX1 448712", "RX1 448712", "ID_NUMBER", 47},
      {"Driver licence no: ISS08/31/2022", "ISS08/31/2022", "DRIVER_LICENSE", 47},
      {"ssn ending in 6789", "6789", "SSN", 60},
      {"SIN last 4: 6789", "6789", "SSN", 60},
      {"SSN (last four digits, 8836)", "8836", "SSN", 60},
      {"Social Security number, last four digits, 8836.", "8836", "SSN", 60},
      {"on file as XXX-XX-6789", "6789", "SSN", 60},
      // No-break and thin spaces part groups as blanks do.
      {"Mobile: 07700\u00A0900123", "07700\u00A0900123", "PHONE", 50},
      {"tel 06\u202F12\u202F34\u202F56\u202F78", "06\u202F12\u202F34\u202F56\u202F78", "PHONE", 50},
      {"SSN: 123\u200945\u20096789", "123\u200945\u20096789", "SSN", 62},
      {"NI: JK\u00A012\u00A034\u00A056\u00A0C", "JK\u00A012\u00A034\u00A056\u00A0C", "SSN", 58},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    auto cands = run_rules(text);
    const Cand* got = find(cands, text, c.value);
    // A missing candidate ends the test at this row, before the null pointer could be read below.
    ASSERT_NE(got, nullptr) << c.text;
    EXPECT_EQ(got->etype, c.etype) << c.text;
    EXPECT_EQ(got->prio, c.prio) << c.text;
  }
}

TEST(NumberRules, LabelScansSkippedOnlyWhereNoLabelCanStand) {
  expect_scans_agree(_number_scans(), {
      "NI: JK 12 34 56 C\nnational insurance no. qq123456c\nNINO - ab123456d\n(nin) AB 12 34 56 A\n"
      "NATIONAL INSURANCE: ce123456a\nx-ni: ab123456c\nantinational insurance: AB123456C",
      "ssn ending in 6789\nSIN last 4: 6789\nSocial Security number, last four digits: 1234\n(ITIN) ending 5678\n"
      "TIN: last 4 4321\n\u017f\u017fn ending with 9999\nantisocial security ending in 1111\nssn-last-4 2222",
      "JK 12 34 56 C, AB123456C, ab123456c, (CE 12\t34 56 D), x-AB 123456 A, QQ12 34 56C and JK1234",
      "licence MORGA753116SM9IJ, 99999753116SM9IJ, A1234-567890-12-345, B123 567890 AB 345, a1234567890, ABCD",
      "Hospital No.: RX1 448712\nDriver licence no: ISS08/31/2022\nxpatient no AB 12\nNHI ZAA 0024 and member#X1-2/3 A",
      "on file as XXX-XX-6789, ***-**-1234, \u2022\u2022\u2022 \u2022\u2022 4321, xxx xx 5555, aXXX-XX-1111, "
      "*XXX-XX-2222, (xXx-xx-3333)",
      "call 020 7946 0010, +44 (0)20 7946 0018, (555) 123-4567 or 555.123.4567; 12 March 2024, 14/02/2019, 2024-2025",
      "x12345678 _1234567 1,234567 $1234567 #1234567 a.1234567 12345 123456 1 2 3 4 5 6 +(12) 3456 ((123)) 45678",
      "card 4111 1111 1111 1111\t00 1234567\n12\u00a034567890 \u0661\u0662\u0663\u0664\u0665\u0666 \u00e91234567 1234567% 12345678/9",
  });
}

// The chunk's word list can rule a label out only while masking makes no new words. A range that
// begins or ends inside a word breaks this, and the label scans must then run whatever the list
// says.
TEST(NumberRules, AMaskedRangeCuttingAWordKeepsTheLabelScans) {
  // Hiding "x" leaves "ssn" and "ni" as words of the masked copy that the chunk's own words ("xssn", "nix") are not.
  EXPECT_TRUE(_masked_copy_gated(u("ab cd"), {{0, 2}, {3, 5}}));
  // The range ends between "x" and "s", two letters of one word, so what is left starts a word of
  // its own. The next case is the mirror image, with a range that begins inside the word.
  EXPECT_FALSE(_masked_copy_gated(u("xssn"), {{0, 1}}));
  EXPECT_FALSE(_masked_copy_gated(u("nix"), {{2, 3}}));
  std::u32string text = u("xssn ending in 6789");
  const Cand* tail = find(run_rules(text, {{0, 1}}), text, "6789");
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail->prio, 60);
  text = u("nix: qq123456c");
  // The masked copy reads "ni", a NUL and then ": qq123456c". The number must still be found
  // although the NUL parts the label from its colon.
  auto cands = run_rules(text, {{2, 3}});
  ASSERT_NE(find(cands, text, "qq123456c"), nullptr);
}

TEST(NumberRules, ShapesTriedAtWordStartsReadTheMaskedCopysWords) {
  // A hidden range that cuts a word opens a word in the masked copy that the
  // chunk's own words lack; one that hides whole words leaves the rest as they were.
  struct {
    const char* text;
    // Half-open ranges: {0, 2} hides the "zz" joined to the value, a cut inside a word, while {0,
    // 7} hides exactly "ref one" and cuts nothing.
    std::vector<Range> hidden;
    const char* value;
    const char* etype;
  } cases[] = {
      {"zzJK 12 34 56 C", {{0, 2}}, "JK 12 34 56 C", "SSN"},
      {"zzMORGA753116SM9IJ", {{0, 2}}, "MORGA753116SM9IJ", "DRIVER_LICENSE"},
      {"[x] JK\u00A012\u00A034\u00A056\u00A0C", {{0, 3}}, "JK\u00A012\u00A034\u00A056\u00A0C", "SSN"},
      {"ref one; licence MORGA753116SM9IJ", {{0, 7}}, "MORGA753116SM9IJ", "DRIVER_LICENSE"},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    auto cands = run_rules(text, c.hidden);
    // The unmasked text can be searched with offsets found in the masked copy because masking
    // keeps every position: after "zz" is hidden, "JK" still starts at 2.
    const Cand* got = find(cands, text, c.value);
    ASSERT_NE(got, nullptr) << c.text;
    EXPECT_EQ(got->etype, c.etype) << c.text;
  }
}

TEST(NumberRules, NothingIsReadInsideMaskedRanges) {
  std::u32string text = u("Paid 03/04/2019; call 07700 900123 and use X7K29QP4");
  size_t date = text.find(U"03/04"), phone = text.find(U"07700"), code = text.find(U"X7K");
  // The lengths 10, 12 and 8 are those of the date, the phone and the code in full, counted by
  // hand. They must change with the text, or the end of a value would be left readable.
  auto cands = run_rules(text, {{date, date + 10}, {phone, phone + 12}, {code, code + 8}});
  EXPECT_TRUE(cands.empty());
  // The same text with two ranges lifted shows that the empty result came from the masking. The
  // date stays hidden, so the two candidates can be no others than the phone and the code.
  cands = run_rules(text, {{date, date + 10}});
  ASSERT_EQ(cands.size(), 2u);
  // Reading by index also fixes the order in which the candidates are added: the phone first, then
  // the code.
  EXPECT_EQ(cands[0].etype, "PHONE");
  EXPECT_EQ(cands[1].etype, "ID_NUMBER");
}

// Without a split before the bracket, "48604 (989) 755-1109" would be one run and the search for
// the phone's own text would fail. Five digits before the bracket part from it here, while the
// leads "+44" and "0161" below stay joined to theirs.
TEST(NumberRules, PhoneAfterAPostcodeIsReadOnItsOwn) {
  std::u32string text = u("Saginaw, Michigan 48604 (989) 755-1109");
  auto cands = run_rules(text);
  const Cand* phone = find(cands, text, "(989) 755-1109");
  ASSERT_NE(phone, nullptr);
  EXPECT_EQ(phone->etype, "PHONE");
  // A bracket after a short lead stays part of the number.
  text = u("call +44 (0) 20 7946 0018 or 0161 (496) 0000");
  cands = run_rules(text);
  ASSERT_NE(find(cands, text, "+44 (0) 20 7946 0018"), nullptr);
  ASSERT_NE(find(cands, text, "0161 (496) 0000"), nullptr);
}

TEST(NumberRules, TabsAndWideGapsPartTableColumns) {
  std::u32string text = u("07700 900123\t12345678");
  // One blank joins the groups of a number and a tab ends it, so the mobile is found without the
  // eight digits of the next column.
  auto cands = run_rules(text);
  ASSERT_NE(find(cands, text, "07700 900123"), nullptr);
  EXPECT_EQ(find(cands, text, "07700 900123")->etype, "PHONE");
  // Every column's number is read, not the first alone: a staff list's
  // mobile after its extension or start year, and a number the run's length
  // limit would cut short.
  const struct {
    const char* text;
    const char* phone;
  } later[] = {
      {"Anna Berg\t201\t07700 900 123", "07700 900 123"},
      {"Anna Berg   2019   07700 900 123", "07700 900 123"},
      {"Tel 0161 496 0734\t0161 496 0735", "0161 496 0735"},
      {"Anna Berg\t201\t07700 900 123\t07700 900 124", "07700 900 124"},
  };
  // Each phone must be a candidate by itself: a span such as "201\t07700 900 123" would not equal
  // the wanted text. In the row with "Tel" the label stands before the first number alone, yet the
  // second must be a PHONE too.
  for (const auto& c : later) {
    text = u(c.text);
    cands = run_rules(text);
    const Cand* phone = find(cands, text, c.phone);
    ASSERT_NE(phone, nullptr) << c.text;
    EXPECT_EQ(phone->etype, "PHONE") << c.text;
  }
}

// The shortcut must give the pattern's own answer on each run. The list crowds round the limit of
// two amounts with cents: "12.50" has one, "1.5 2.5" has one decimal place each, and "12.345 6.78"
// has three places in its first number. One run writes its digits in another script.
TEST(AmountRow, SkipsThePatternOnlyWhereFewerThanTwoCentsStand) {
  const char* runs[] = {"12.50 3.99", "1,234.56 7.00", "1.234,56\t7,89", "12.50", "12.50 3", "020 7946 0010",
                        "4111 1111 1111 1111", "1.5 2.5", "12.345 6.78", "1 234,56 7,89", "12.50  3.99 4.00", "",
                        "1.00 2.00 3.00", ".50 .99", "12.5a 3.99", "\u0661.\u0662\u0663 4.56", "12.50\u00a03.99"};
  for (const char* r : runs) {
    const std::u32string raw = from_utf8(r);
    // The pattern itself is the expected value, so a new run can be added without working out its
    // answer, and a difference in either direction fails.
    EXPECT_EQ(_amount_row(raw), AMOUNT_ROW_RX().contains(raw)) << r;
  }
}

TEST(AlnumCodes, RunsSkippedOnlyWhereNoCodeCanBeTaken) {
  // What the rules take from a text: the codes the pattern finds that the classifier types.
  auto taken = [](const std::u32string& text, bool (*wanted)(std::u32string_view)) {
    std::vector<std::pair<size_t, size_t>> out;
    for (const Match& m : run_matches(ALNUM_ID_RX(), text, wanted))
      if (_classify_alnum(text, m.start(), m.end())) out.emplace_back(m.start(), m.end());
    return out;
  };
  // The broad filter to compare with: it passes any run that holds an ASCII digit. It captures
  // nothing, so it converts to the plain function pointer that taken expects.
  auto any_digit = [](std::u32string_view run) {
    return std::any_of(run.begin(), run.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
  };
  const char* texts[] = {
      "Ref AB12345C and XY-123456, code A1B2C3D4, serial 7QX9920",
      "020 7946 0010, 12 March 2024, 14/02/2019, GB82 WEST 1234",
      "ab12345c Ab123456 AB12345c, AB1234 A12345 AB-12-34, A-1-2-3-4-5-6",
      "\u00c9AB123456 AB123456\u00e9 (AB123456) AB123456. AB123456- -AB123456 x@AB123456 AB123456@x",
      "Sheet2!A1:B9,2) ZX9-8K7-6J5 id:QQ123456C INV-2024-0001 GBP120000 H1-2024",
  };
  size_t codes = 0;
  for (const char* t : texts) {
    const std::u32string text = u(t);
    EXPECT_EQ(taken(text, _alnum_code_run), taken(text, any_digit)) << t;
    codes += taken(text, any_digit).size();
  }
  // Two empty lists would also be equal, so this makes sure the texts really yield codes and the
  // comparison has something to compare.
  EXPECT_GE(codes, 4u);
}

// The runs are what white space of every kind parts, each matched alone.
TEST(RunMatches, RunsLieBetweenWhiteSpaceOfEveryKind) {
  // The pattern takes a whole run at once, so each match shows where run_matches placed the
  // borders of that run.
  const Regex run(U"\\S+");
  auto every = [](std::u32string_view) { return true; };
  for (const char* t : {"", "  ", "a", " a b\tc\u00A0d\u2028e\u3000f\u200Bg  h\n", "x\u0085y\u001Cz\r\n\u00e9\U0001F600 "}) {
    const std::u32string text = u(t);
    std::vector<std::pair<size_t, size_t>> plain, got;
    for (size_t i = 0; i < text.size();) {
      if (pattern_space(text[i])) {
        ++i;
        continue;
      }
      // The character at i is no white space here, so j moves on by at least one, no empty run is
      // recorded and the outer loop comes to an end.
      size_t j = i;
      while (j < text.size() && !pattern_space(text[j])) ++j;
      plain.emplace_back(i, j);
      i = j;
    }
    for (const Match& m : run_matches(run, text, every)) got.emplace_back(m.start(), m.end());
    // For the empty text and the one of blanks alone both lists must be empty; for " a b\tc" and
    // what follows, the leading blank must not open a run.
    EXPECT_EQ(got, plain) << t;
  }
}

}  // namespace
}  // namespace tw::detail
