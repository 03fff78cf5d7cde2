// Business references and figures: reference labels, reference values, the
// label in front of a value, a file's memory of its codes, and the shapes of
// money, dates, versions and spreadsheet references.
#include "formats/references.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw {
namespace {

TEST(ReferenceLabel, BusinessRecordsButNoPersonalNumbers) {
  // In these rows the document answer is never wider than the plain one: Sort code and EIN count
  // as references by themselves but not for a business document, and nothing goes the other way.
  const std::tuple<const char*, bool, bool> cases[] = {
      // label, plain answer, answer when a business document is asked for
      {"Order no.", true, true},       {"Contract #", true, true},     {"Lease number", true, true},
      {"Quotation:", true, true},      {"Vertragsnummer", true, true}, {"Rechnungsnr.", true, true},
      {"Amount overdue", true, true},  {"Account number", false, false}, {"Passport No.", false, false},
      {"Employee ID", false, false},   {"Tax ref", false, false},      {"Phone", false, false},
      {"Sort code", true, false},      {"EIN", true, false},           {"Bank loan number", false, false},
      {"Contract date", false, false}, {"Invoice date", true, true},   {"Order email", false, false},
      {"Project budget", false, false}, {"Client project", true, true},
      // The immigration authorities' reference is the person's own.
      {"Home Office reference", false, false}, {"Visa application reference", false, false},
  };
  for (const auto& [label, plain, doc] : cases) {
    EXPECT_EQ(reference_label(from_utf8(label)), plain) << label;
    EXPECT_EQ(reference_label(from_utf8(label), true), doc) << label << " (document)";
  }
}

TEST(ReferenceValue, CodesButNotOwnerNumbersIbansOrCards) {
  // The two sixteen-digit rows differ in the last digit: ending in 1 the number passes the Luhn
  // check of cards, ending in 2 it does not and is a plain code.
  const std::pair<const char32_t*, bool> cases[] = {
      {U"INV-2024-0042", true},          {U"123-45-6789", false},
      {U"DE89 3704 0044 0532 0130 00", false}, {U"4111111111111111", false},
      {U"4111111111111112", true},       {U"no digits", false},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(detail::_reference_value(v), want) << to_utf8(v);
}

TEST(LeftLabel, SameLineBarCellOrLineAbove) {
  std::u32string a = U"Order no.: A-1234";
  // Marks between label and value are cut off here, while a table cell keeps its own full stop.
  EXPECT_EQ(left_label(a, a.find(U"A-")), U"Order no");
  std::u32string b = U"| Order no. | A-1234 |";
  EXPECT_EQ(left_label(b, b.find(U"A-")), U"Order no.");
  std::u32string c = U"Invoice\nA-1234";
  // left_label stops at the line break; finding the line above is label_above's part.
  EXPECT_EQ(left_label(c, c.find(U"A-")), std::nullopt);
  EXPECT_EQ(label_above(c, c.find(U"A-")), U"Invoice");
}

TEST(LeftLabel, LongLinesGiveTheirLastFiftyOddCharacters) {
  // line, the value's first characters, its label: a letter and at most fifty
  // more characters, then a note in brackets and marks up to the value.
  const std::tuple<const char32_t*, const char32_t*, const char32_t*> cases[] = {
      {U"We met the whole team of the client for the quarterly review of the Order no.: A-1234", U"A-",
       U"the client for the quarterly review of the Order no"},
      {U"Notes from the long meeting with the supplier about the Invoice (paper copy) -- A-1234", U"A-",
       U"he long meeting with the supplier about the Invoice"},
      {U"and the draft approved delivery week schedule the draft next schedule project quarter project 94421.",
       U"94421", U"ule the draft next schedule project quarter project"},
      {U"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx Order no: A-1234", U"A-",
       U"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx Order no"},
      {U"Meeting notes, Invoice    A-1234", U"A-", U"Invoice"},
  };
  for (const auto& [line, value, label] : cases) {
    std::u32string t(line);
    // The cut goes by length, not by word: of "the long meeting" the label keeps "he long
    // meeting", 51 characters up to Invoice. In the last row the comma ends it sooner.
    EXPECT_EQ(left_label(t, t.find(value)), std::u32string(label)) << to_utf8(t);
  }
}

TEST(References, RemembersLabelledCodesForTheFile) {
  References refs;
  std::u32string text = U"Order no.: A-1234 and ref AB1";
  // Half-open offsets: the label takes 11 characters and the code six, up to 17. The result holds
  // the indexes of the spans that had a reference label.
  auto idx = refs.label(text, {{11, 17, "ID_NUMBER"}});
  EXPECT_EQ(idx, std::set<size_t>{0});
  EXPECT_TRUE(refs.repeated(U"A-1234", "ID_NUMBER"));
  EXPECT_FALSE(refs.repeated(U"A-1234", "PERSON"));
  refs.add(U"ABC");  // too short to remember
  EXPECT_FALSE(refs.repeated(U"ABC", "ID_NUMBER"));
  // An SSN reading counts only for a code a business document labelled.
  References docs;
  docs.add(U"123456789", false);
  EXPECT_FALSE(docs.repeated(U"123456789", "SSN"));
  docs.add(U"987654321", true);
  EXPECT_TRUE(docs.repeated(U"987654321", "SSN"));
}

TEST(References, APersonsOwnNumberIsNoFirmReference) {
  // text, the code read there, whether the file takes it as its own reference
  const std::tuple<const char32_t*, const char32_t*, bool> cases[] = {
      {U"My client #IE-ID-8283547 is on file.", U"IE-ID-8283547", false},
      {U"ref: CA-DL-1280665", U"CA-DL-1280665", false},
      {U"Customer no. AB-12-3344", U"AB-12-3344", false},
      {U"Client ref QX-77-120", U"QX-77-120", false},
      {U"Order no.: AB-12-3344", U"AB-12-3344", true},
      {U"ref: INV-2024-0042", U"INV-2024-0042", true},
      {U"Client #: 40211977", U"40211977", true},
      {U"Client ref AB1234567", U"AB1234567", true},
  };
  // AB-12-3344 is refused behind Customer no. and taken behind Order no., so the label decides
  // there; the IE-ID and CA-DL codes are refused, the latter even behind a bare ref. Behind
  // Client, a plain run of digits or a code without hyphens passes.
  for (const auto& [text, code, firms] : cases) {
    std::u32string t(text);
    size_t at = t.find(code);
    const size_t end = at + std::u32string_view(code).size();
    // Detected spans and the search for undetected codes have to agree, or a number refused on one
    // path would be taken on the other.
    EXPECT_EQ(reference_spans(t, {{at, end, "ID_NUMBER"}}).size(), firms ? 1u : 0u) << to_utf8(text);
    EXPECT_EQ(labelled_codes(t).count(code), firms ? 1u : 0u) << to_utf8(text);
  }
}

TEST(References, StreetReadingOnlyAsOneCode) {
  // Same label and type in both: the reading with spaces is an address, the one without is a
  // single code.
  std::u32string a = U"Order no.: 12 High St";
  EXPECT_TRUE(reference_spans(a, {{11, 21, "STREET_ADDRESS"}}).empty());
  std::u32string b = U"Order no.: AB-12/7";
  EXPECT_EQ(reference_spans(b, {{11, 18, "STREET_ADDRESS"}}).size(), 1u);
}

TEST(LabelledCodes, UndetectedCodesUnderReferenceLabels) {
  // The date is a code token too, but Date is no reference label, so one code is left.
  auto codes = labelled_codes(U"Invoice no.: INV-7781\nDate: 2030-02-14\n");
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_TRUE(codes.count(U"INV-7781"));
}

TEST(LabelledCodes, CodeTokensWhereverTheyOpen) {
  // text, the codes read in it
  const std::pair<const char32_t*, std::vector<std::u32string_view>> cases[] = {
      {U"Order no.: INV-7781 and AB12.", {U"INV-7781", U"AB12"}},
      {U"x.1234 a/b-5678 _9999 12 12345/ 1234.5678", {U"x.1234", U"a/b-5678", U"1234.5678"}},
      {U"first.last12@example.com, 2024-03-01 v1.2.3", {U"first.last12", U"2024-03-01", U"v1.2.3"}},
      // The first digit must lie among a token's first forty characters.
      {U"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLM1 ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN1",
       {U"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLM1"}},
      {U"abcdefghijklmnopqrstuvwxyzabcdefghijklmnop-12", {}},
      // Letters and digits past ASCII open, hold and close tokens too.
      {U"ÄB-1234 Ü5678 éa1234 №1234 Zahl ١٢٣٤٥", {U"ÄB-1234", U"Ü5678", U"éa1234", U"1234", U"١٢٣٤٥"}},
  };
  // At the limit, 39 letters put the digit in place 40 and the token is read; 40 letters put it in
  // 41 and it is not. Elsewhere a token gives up its closing full stop, an email address is read
  // up to the @, and №, neither letter nor digit, is left off.
  for (const auto& [text, codes] : cases) EXPECT_EQ(detail::_code_tokens(text), codes) << to_utf8(text);
}

TEST(Figures, MoneyDatesVersionsSheets) {
  for (const char* m : {"-12.40", "(250.00)", "€ 2,500.00", "7.120,55 €", "4321.00"})
    EXPECT_TRUE(money_amount(from_utf8(m))) << m;
  // 4321.00 passes above without grouping, seven digits do not, and one decimal is too few.
  for (const char* m : {"1234567.00", "12.5"}) EXPECT_FALSE(money_amount(from_utf8(m))) << m;
  // A range counts as one date figure, even where its first half leaves out the year.
  for (const char* d : {"14.02.2030", "2030-02-14", "05.03.-19.03.2030", "2030-02-04 – 2030-02-18"})
    EXPECT_TRUE(date_figure(from_utf8(d))) << d;
  // Separators have to match within a date.
  EXPECT_FALSE(date_figure(U"14/02.2030"));
  for (const char* s : {"B2:H48", "Sheet1!$A$1:$C$9", "'Q1 Sales'!B2", "=SUM(B2:B9)", "SUM(A1;B2)"})
    EXPECT_TRUE(sheet_reference(from_utf8(s))) << s;
  // A lone cell name could be any short code; a range, a sheet name or a formula around it is what
  // makes it a reference.
  EXPECT_FALSE(sheet_reference(U"B2"));
}

TEST(BusinessFigure, ByShapeAndPlace) {
  auto fig = [](std::u32string_view text, std::u32string_view v, const char* etype) {
    // Finds the first occurrence, so v has to be in text: npos would make a span outside it.
    size_t p = text.find(v);
    return business_figure(text, p, p + v.size(), etype);
  };
  EXPECT_TRUE(fig(U"Total: 4321.00", U"4321.00", "ACCOUNT_NUMBER"));
  EXPECT_TRUE(fig(U"Due 14.02.2030", U"14.02.2030", "SSN"));
  // Same date and type as above; the birth label in front makes it personal.
  EXPECT_FALSE(fig(U"Date of birth: 14.02.2030", U"14.02.2030", "SSN"));
  EXPECT_TRUE(fig(U"running V2.4.1 now", U"V2.4.1", "ID_NUMBER"));
  EXPECT_FALSE(fig(U"host 10.1.1.4 up", U"10.1.1.4", "IP_ADDRESS"));
  // One four-part number, two readings: behind firmware it is a version, behind host it stays an
  // address.
  EXPECT_TRUE(fig(U"firmware 10.1.1.4", U"10.1.1.4", "IP_ADDRESS"));
  EXPECT_TRUE(fig(U"Mozilla/5.0.1 x", U"5.0.1", "ID_NUMBER"));
  EXPECT_TRUE(fig(U"got 300.1.2", U"300.1.2", "ID_NUMBER"));
  EXPECT_TRUE(fig(U"call (555 0100", U"(555 0100", "PHONE"));
  // With its brackets closed it stays a phone number; with the bracket left open, as above, it is
  // taken as a figure.
  EXPECT_FALSE(fig(U"call (555) 0100", U"(555) 0100", "PHONE"));
  // A North American number written with dots is a phone, not a version.
  EXPECT_FALSE(fig(U"My work phone is 938.948.0533.", U"938.948.0533", "PHONE"));
  EXPECT_FALSE(fig(U"call me on 001.704.473.6457", U"001.704.473.6457", "PHONE"));
  // The same digits as the work phone above, now behind build and read as an ID.
  EXPECT_TRUE(fig(U"build 938.948.0533", U"938.948.0533", "ID_NUMBER"));
}

}  // namespace
}  // namespace tw
