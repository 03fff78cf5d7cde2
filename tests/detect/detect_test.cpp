// The detection entry: blank texts, chunking, code-point offsets, threads and
// the tw-detect development tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core/text.h"
#include "detect/detect.h"
#include "detect/detect_entry.h"

namespace tw {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }

TEST(Detect, BlankTextsGiveNothing) {
  for (const char* t : {"", "   \t ", "\n\n\n"}) EXPECT_TRUE(detect(u(t)).empty()) << t;
}

TEST(Detect, StandInLabelsAreNeverReported) {
  EXPECT_TRUE(detect(u("Dear [NAME_1], write to [EMAIL_2] or {{first_name}} <PERSON_3>")).empty());
}

TEST(Detect, OffsetsCountCodePointsWithAstralCharactersAndCombiningMarks) {
  std::u32string text = u("😀👍 e\u0301e\u0301 mail ann.lee@example.org now");
  auto spans = detect(text);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].etype(), "EMAIL");
  EXPECT_EQ(spans[0].start(), text.find(U"ann"));
  EXPECT_EQ(spans[0].start(), 13u);
  EXPECT_EQ(text.substr(spans[0].start(), spans[0].end() - spans[0].start()), U"ann.lee@example.org");
}

TEST(Detect, SortedAndNonOverlapping) {
  std::u32string text = u("DOB: 03/04/1990 mail ann@example.org, IBAN GB82 WEST 1234 5698 7654 32 and "
                          "https://linkedin.com/in/ann-lee");
  auto spans = detail::detect_with_year(text, 2026);
  ASSERT_EQ(spans.size(), 4u);
  for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].end(), spans[i].start());
}

TEST(PlainPass, RussianPersonalAccountsStayAndOrganisationAccountsGo) {
  std::u32string text = u("счёт 40817 810 0 9999 1234567 и 40702-810-0-0000-0000001, ID 40702810000000000002");
  auto span_of = [&](const char* what, std::string_view etype) {
    std::u32string w = u(what);
    size_t s = text.find(w);
    return Span(s, s + w.size(), std::string(etype), 0.45);
  };
  Span personal = span_of("40817 810 0 9999 1234567", ACCOUNT_NUMBER);
  Span org = span_of("40702-810-0-0000-0000001", ACCOUNT_NUMBER);
  Span org_id = span_of("40702810000000000002", ID_NUMBER);
  // The organisation pass dropped everything; the personal account comes back, sorted.
  EXPECT_EQ(detail::settle_ru_accounts(text, {personal, org, org_id}, {}), std::vector<Span>{personal});
  EXPECT_EQ(detail::settle_ru_accounts(text, {personal, org, org_id}, {org, org_id}), std::vector<Span>{personal});
}

// A contraction after a greeting is ordinary writing, not a user name.
TEST(Detect, ContractionsAfterAGreetingStay) {
  for (const char* text : {"Fiona says hi, she's back from Crete", "Hey, it's me", "Thanks, we'll see you"}) {
    for (const auto& s : detect(from_utf8(text))) EXPECT_NE(s.etype(), "USERNAME") << text;
  }
}

// A nickname in quotes or brackets between a given name and a family name,
// or quoted right after the full name, is found with them, wherever the
// tagger misses it; a defined term in quotes beside people stays.
TEST(Detect, QuotedNicknamesBetweenGivenAndFamilyNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"I can confirm that Oluwaseun (\"Seun\") Adebayo-Clarke was employed by Kestrel Foods Ltd.", "Seun"},
      {"Nnamdi (\"Nam\") Okafor joined in 2019.", "Nam"},
      {"Margaret (Peggy) Ashcroft joined.", "Peggy"},
      {"Ann Lee (\"Tenant\") and Bob Roe signed.", ""},
      {"Client: Ms Oluwaseun Adebayo-Clarke (\"Seun\")\nDOB: 02.05.1991", "Seun"},
      {"William Hughes (\"Will\") signed.", "Will"},
      {"Keisha Thompson (\"Tenant\") signed.", ""},
  };
  for (const auto& [text, nick] : cases) {
    const std::u32string t = from_utf8(text);
    bool found = false, quoted_term = false;
    for (const auto& s : detect(t)) {
      const std::string v = to_utf8(t.substr(s.start(), s.end() - s.start()));
      if (*nick && s.etype() == "PERSON" && v == nick) found = true;
      if (v.find("Tenant") != std::string::npos) quoted_term = true;
    }
    if (*nick) EXPECT_TRUE(found) << text;
    EXPECT_FALSE(quoted_term) << text;
  }
}

// A given name that only the accent-folded reading knows ("Siobhan" for
// "Siobhán", "Malgorzata" for "Małgorzata", whose stroke has no
// decomposition) joins the family name read before it, which the wider
// person then replaces.
TEST(Detect, FoldedReadingWidensAPersonFoundBefore) {
  for (const char* given : {"Siobhán", "Małgorzata"}) {
    const std::u32string t = u(("From: Oyelaran, Babajide <b.oyelaran@example.com>\nTo: Przybylski, " +
                                std::string(given) + "; Hendrickx, Pieter\nCc: Chidi Nwosu\n")
                                   .c_str());
    std::vector<std::string> persons;
    for (const auto& s : detect(t))
      if (s.etype() == "PERSON") persons.push_back(to_utf8(t.substr(s.start(), s.end() - s.start())));
    EXPECT_NE(std::find(persons.begin(), persons.end(), "Przybylski, " + std::string(given)), persons.end()) << given;
    EXPECT_EQ(std::find(persons.begin(), persons.end(), "Przybylski"), persons.end()) << given;
  }
}

TEST(Chunking, WindowSizesAndCuts) {
  using detail::CHUNK;
  EXPECT_EQ(detail::chunk_windows(std::u32string(CHUNK, U'x')).size(), 1u);
  EXPECT_EQ(detail::chunk_windows(std::u32string(CHUNK + 1, U'x')).size(), 2u);

  std::u32string text(30000, U'x');
  text[15000] = U' ';
  text[19990] = U' ';
  auto w = detail::chunk_windows(text);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], detail::Range(0, 19991));  // the blank stays with the earlier window
  text[12000] = U'\n';
  EXPECT_EQ(detail::chunk_windows(text)[0].second, 12001u);  // a line break wins over a later blank
  text[5000] = U'\n';  // a break in the first half does not count
  EXPECT_EQ(detail::chunk_windows(text)[0].second, 12001u);

  std::u32string solid(30000, U'x');
  EXPECT_EQ(detail::chunk_windows(solid)[0].second, CHUNK);
}

TEST(Chunking, ValueAcrossAHardCutIsFoundInNeitherChunk) {
  std::u32string email = U"jane@example.org";
  std::u32string text = std::u32string(19995, U'#') + email + std::u32string(10000, U'#');
  EXPECT_TRUE(detect(text).empty());
  // With a blank in the second half of the window the cut falls before the address.
  text[19994] = U' ';
  auto spans = detect(text);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start(), 19995u);
  EXPECT_EQ(spans[0].end(), 19995u + email.size());
}

TEST(Chunking, SpansOfLaterChunksAreShifted) {
  std::u32string text;
  while (text.size() < 45000) text += U"Plain words of a long letter follow here.\n";
  size_t at = text.size();
  text += U"Write to ann@example.org please.\n";
  auto spans = detect(text);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start(), at + 9);
}

TEST(Detect, SameResultsFromSeveralThreads) {
  std::u32string text;
  for (int i = 0; i < 50; ++i)
    text += U"Name, Email, Phone\nAnn Lee, ann" + ascii32(std::to_string(i)) +
            U"@example.org, 555\nBo Wu, bo@example.org, 556\nCy Ng, cy@example.org, 557\n\nDOB: 03/04/1990\n";
  const auto expected = detect(text);
  ASSERT_FALSE(expected.empty());
  std::vector<std::thread> threads;
  // One byte per thread: the bits of a std::vector<bool> share words, and
  // threads setting neighbouring bits race.
  std::vector<char> same(4, 0);
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { same[t] = detect(text) == expected; });
  for (auto& th : threads) th.join();
  for (char s : same) EXPECT_TRUE(s);
}

// Card and NHS numbers come from the recogniser framework, with their vetoes.
TEST(Detect, RecogniserNumbersWithTheirVetoes) {
  std::u32string text = u("Card: 4111 1111 1111 1111\nNHS No: 943 476 5919\nTel: +44 943 476 5919\n");
  auto spans = detect(text);
  std::vector<std::string> types;
  for (const auto& s : spans) types.push_back(s.etype());
  // The NHS reading of the number after +44 is vetoed; the number rules read it as the phone it is.
  EXPECT_EQ(types, (std::vector<std::string>{"CREDIT_CARD", "ID_NUMBER", "PHONE"}));
  EXPECT_EQ(spans.back().start(), text.find(U"+44"));
}

// No-break, narrow no-break and thin spaces inside a number part its groups as
// blanks do; the span keeps the characters as written.
TEST(Detect, NumbersGroupedByNoBreakOrThinSpaces) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> spans;  // type, text
  };
  const Case cases[] = {
      {"Mobile: 07700\u00A0900123\n", {{"PHONE", "07700\u00A0900123"}}},
      {"Call +44\u00A020\u00A07946\u00A00958 now.\n", {{"PHONE", "+44\u00A020\u00A07946\u00A00958"}}},
      {"T\u00E9l. 06\u202F12\u202F34\u202F56\u202F78\n", {{"PHONE", "06\u202F12\u202F34\u202F56\u202F78"}}},
      {"Mobile: 07700\u2009900123\n", {{"PHONE", "07700\u2009900123"}}},
      {"Tel: +44\u00A0943\u00A0476\u00A05919\n", {{"PHONE", "+44\u00A0943\u00A0476\u00A05919"}}},
      {"Card: 4111\u00A01111\u00A01111\u00A01111\n", {{"CREDIT_CARD", "4111\u00A01111\u00A01111\u00A01111"}}},
      // A figure grouped in thousands stays a figure, whatever space parts it.
      {"Total: 1\u202F250\u202F000 euros\n", {}},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& s : detect(text)) got.emplace_back(s.etype(), to_utf8(text.substr(s.start(), s.end() - s.start())));
    EXPECT_EQ(got, c.spans) << c.text;
  }
}

// US numbers after a clear cue, with dots, an extension or the "001" prefix:
// the extension is covered with the number; a size or a figure stays.
TEST(Detect, UsPhoneShapesAfterACueWithTheirExtensions) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> spans;  // type, text
  };
  const Case cases[] = {
      {"My work phone is 614.555.0187.\n", {{"PHONE", "614.555.0187"}}},
      {"Mobile: 614.555.0142x31877\n", {{"PHONE", "614.555.0142x31877"}}},
      {"Emergency contact: call me on 001-614-555-0139x512\n", {{"PHONE", "001-614-555-0139x512"}}},
      {"Phone: 614-555-0166 ext. 204\n", {{"PHONE", "614-555-0166 ext. 204"}}},
      {"Phone: (614) 555-0101 extension 12\n", {{"PHONE", "(614) 555-0101 extension 12"}}},
      {"The panel measures 1920x1080 pixels.\n", {}},
      {"Ordered 3 boxes of 12.50 each.\n", {}},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& s : detect(text)) got.emplace_back(s.etype(), to_utf8(text.substr(s.start(), s.end() - s.start())));
    EXPECT_EQ(got, c.spans) << c.text;
  }
}

// A label's colon, or an abbreviated number label's full stop, with no blank
// after it reads as it does with the blank: the number is found and typed by
// its label; a time or a ratio after a digit's colon, and a file name's
// parts, stay.
TEST(Detect, NumbersRightAfterALabelsColonOrFullStop) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> spans;  // type, text
  };
  const Case cases[] = {
      {"SSN:078-05-1120\n", {{"SSN", "078-05-1120"}}},
      {"Mobile:07700 900461\n", {{"PHONE", "07700 900461"}}},
      {"Tel:+1 514-555-0198\n", {{"PHONE", "+1 514-555-0198"}}},
      {"PHONE:(818) 555-0142\n", {{"PHONE", "(818) 555-0142"}}},
      {"SIN:046 454 286\n", {{"SSN", "046 454 286"}}},
      {"Passport No:533380006\n", {{"PASSPORT", "533380006"}}},
      {"NHS number:485 777 3456\n", {{"ID_NUMBER", "485 777 3456"}}},
      {"DRIVER LICENSE:D1234567 (CA)\n", {{"DRIVER_LICENSE", "D1234567"}}},
      {"Started 10:30:45 and ran 12:345678 times.\n", {}},
      {"Tel.no.:029 2018 0451\n", {{"PHONE", "029 2018 0451"}}},
      {"Passport No.533380006\n", {{"PASSPORT", "533380006"}}},
      {"Tel.+49 30 1234567\n", {{"PHONE", "+49 30 1234567"}}},
      {"See IMG.20230115.jpg and report.2023-01-15.pdf\n", {}},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& s : detect(text)) got.emplace_back(s.etype(), to_utf8(text.substr(s.start(), s.end() - s.start())));
    EXPECT_EQ(got, c.spans) << c.text;
  }
}

// Groups of letters and digits joined by hyphens, blanks or slashes after
// the label of a person's identifier are that identifier, a middle that
// reads as a date too; a document's own reference stays.
TEST(Detect, LabelledReferencesOfJoinedGroups) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> spans;  // type, text
  };
  const Case cases[] = {
      {"Please quote client #IE-ID-5512093 on every form.\n", {{"ID_NUMBER", "IE-ID-5512093"}}},
      {"Our ref: CA-DL-7730418\n", {{"ID_NUMBER", "CA-DL-7730418"}}},
      {"Her member no. AB-12-3344 expires soon.\n", {{"ID_NUMBER", "AB-12-3344"}}},
      {"Member ID: KT-90-1174\n", {{"ID_NUMBER", "KT-90-1174"}}},
      {"Employee No.\tHR-448812\n", {{"ID_NUMBER", "HR-448812"}}},  // an employee's code, whatever "HR-" is elsewhere
      {"Invoice No: HR-448812\n", {}},
      // A short code after a person's identifier label: New Zealand's NHI.
      {"NHI: ZAA0024\n", {{"ID_NUMBER", "ZAA0024"}}},
      {"Patient ID: ZAA0024\n", {{"ID_NUMBER", "ZAA0024"}}},
      {"Item ID: ABC1234\n", {}},
      {"Ref: INV-2024-0042\n", {}},
      {"Order ref: PO-55-1234\n", {}},
      {"Hospital No.: RX1 448712\n", {{"ID_NUMBER", "RX1 448712"}}},
      {"Driver licence no: ISS08/31/2022\n", {{"DRIVER_LICENSE", "ISS08/31/2022"}}},
      {"Patient ID: AB12 3456 seen today\n", {{"ID_NUMBER", "AB12 3456"}}},
      {"Invoice No.: RX1 448712\n", {}},
      {"Order no: ISS08/31/2022\n", {}},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& s : detect(text)) got.emplace_back(s.etype(), to_utf8(text.substr(s.start(), s.end() - s.start())));
    EXPECT_EQ(got, c.spans) << c.text;
  }
}

// (type, text) of every span the tw-detect tool prints for `text`.
std::vector<std::pair<std::string, std::string>> tool_spans(const std::string& text) {
  const char* dir = std::getenv("TW_TEST_TMP");
  std::string base = dir ? dir : "/tmp";
  std::string in = base + "/detect-letter-" + std::to_string(getpid()) + ".txt";
  std::string out = base + "/detect-letter-out-" + std::to_string(getpid()) + ".txt";
  std::system(("mkdir -p " + base).c_str());
  std::ofstream(in, std::ios::binary) << text;
  std::string cmd = std::string(TW_DETECT_BIN) + " < " + in + " > " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::pair<std::string, std::string>> spans;
  std::ifstream f(out);
  for (std::string line; std::getline(f, line);) {
    auto j = nlohmann::json::parse(line);
    spans.emplace_back(j["etype"], j["text"]);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return spans;
}

TEST(DetectTool, LetterWithNumbersAddressAndDates) {
  const std::string letter =
      "Dear Mrs Halvorsen,\n\n"
      "Thank you for your call on 3 May 2024. Your date of birth is recorded as 12 March 1984, and our invoice "
      "of 14/02/2019 is now settled. The team meeting is on 21 June 2024.\n\n"
      "We will write to you at your home address:\nFlat 4, 27 Larchmont Way\nKellbridge\nKB4 7QX\n\n"
      "Your mobile 07700 900123 and landline +44 (0)20 7946 0018 are on file. Tel: (212) 555-0147.\n"
      "National Insurance number: QQ 12 34 56 C.\nPassport No: 533401372.\n"
      "Account number 12345678, sort code 20-00-00.\nLogin: halvor84 and user ID kbramwell7.\n"
      "Password: Tr0ub4dor&3 and the backup key x9#Kq!2mZ.\n\n"
      "The conference will be held in Harrogate next spring. You told us you moved to Kellbridge in 2019.\n\n"
      "Order number 88812345 (version 2.14.1) for £1,250.00 was dispatched at 10:30.\n";
  const auto spans = tool_spans(letter);
  auto has = [&](const char* type, const char* text) {
    return std::find(spans.begin(), spans.end(), std::make_pair(std::string(type), std::string(text))) != spans.end();
  };
  auto any_text = [&](const char* text) {
    return std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return s.second.find(text) != std::string::npos; });
  };
  const std::pair<const char*, const char*> found[] = {
      {"DATE_OF_BIRTH", "12 March 1984"}, {"STREET_ADDRESS", "Larchmont Way"}, {"ZIP", "KB4 7QX"},
      {"PHONE", "07700 900123"},          {"PHONE", "+44 (0)20 7946 0018"},  {"PHONE", "(212) 555-0147"},
      {"SSN", "QQ 12 34 56 C"},           {"PASSPORT", "533401372"},         {"ACCOUNT_NUMBER", "12345678"},
      {"USERNAME", "halvor84"},           {"USERNAME", "kbramwell7"},        {"PASSWORD", "Tr0ub4dor&3"},
      {"PASSWORD", "x9#Kq!2mZ"},          {"CITY", "Kellbridge"},
  };
  for (const auto& [type, text] : found) EXPECT_TRUE(has(type, text)) << type << " " << text;
  // Dates of events, an event's venue, an order number, a version, an amount and a time stay.
  for (const char* kept : {"3 May 2024", "14/02/2019", "21 June 2024", "Harrogate", "88812345", "2.14.1", "1,250.00",
                           "10:30"})
    EXPECT_FALSE(any_text(kept)) << kept;
}

TEST(Detect, NumbersOfSeveralLayoutsOnOneLineAndWholeAddresses) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> spans;  // type, text
  };
  const Case cases[] = {
      {"Cards on file: 4694 0479 7662 4340 5315-1931-1870-6805 6011761581508927 and 3796 012118 75826.\n",
       {{"CREDIT_CARD", "4694 0479 7662 4340"},
        {"CREDIT_CARD", "5315-1931-1870-6805"},
        {"CREDIT_CARD", "6011761581508927"},
        {"CREDIT_CARD", "3796 012118 75826"}}},
      {"The gateway is 2001:db8::10.1.2.3 today.\n", {{"IP_ADDRESS", "2001:db8::10.1.2.3"}}},
      {"Status at http://[2001:db8:4::12]/status and https://docs.example.com/help.\n",
       {{"IP_ADDRESS", "2001:db8:4::12"}}},
      {"IBAN: BE13 7310 2468 0135 BANK TRANSFER\n", {{"IBAN", "BE13 7310 2468 0135"}}},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& s : detect(text)) got.emplace_back(s.etype(), to_utf8(text.substr(s.start(), s.end() - s.start())));
    EXPECT_EQ(got, c.spans) << c.text;
  }
}

// A street word that also ends company names ("Bank") neither loses the
// street nor makes the town and postcode after it a company's; a labelled
// address loses its house name and village too; a company's own address
// line stays whole.
TEST(Detect, WholeHomeAddresses) {
  using Spans = std::vector<std::pair<std::string, std::string>>;
  const Spans willow{{"STREET_ADDRESS", "42"}, {"STREET_ADDRESS", "Willow Bank"}, {"CITY", "Norwich"}, {"ZIP", "NR2 4AB"}};
  const std::pair<const char*, Spans> cases[] = {
      {"Address: 3 Bank Terrace, Ely CB7 4AB",
       {{"STREET_ADDRESS", "3"}, {"STREET_ADDRESS", "Bank Terrace"}, {"CITY", "Ely"}, {"ZIP", "CB7 4AB"}}},
      {"Home address: 42 Willow Bank, Norwich NR2 4AB", willow},
      {"Send it to 42 Willow Bank, Norwich NR2 4AB", willow},
      {"She lives at 42 Willow Bank, Norwich NR2 4AB.", willow},
      {"Mr J Smith\n42 Willow Bank\nNorwich\nNR2 4AB\n", {{"PERSON", "J Smith"}, willow[0], willow[1], willow[2], willow[3]}},
      {"Address: 9 The Paddocks, Wymondham NR18 0QJ",
       {{"STREET_ADDRESS", "9"}, {"STREET_ADDRESS", "The Paddocks"}, {"CITY", "Wymondham"}, {"ZIP", "NR18 0QJ"}}},
      {"Address: 42 Willow Lane, Norwich, NR2 4AB",
       {{"STREET_ADDRESS", "42 Willow Lane"}, {"CITY", "Norwich"}, {"ZIP", "NR2 4AB"}}},
      // A company's own address, after its name, stays.
      {"Lloyds Bank, 25 Gresham Street, London EC2V 7HN", {}},
      {"Lloyds Bank\n25 Gresham Street\nLondon\nEC2V 7HN", {}},
      // An Irish county is no company: the Eircode after it stays a person's.
      {"Home: 5 Rose Hill, Co. Cork P31 KX72",
       {{"STREET_ADDRESS", "5"}, {"STREET_ADDRESS", "Rose Hill"}, {"ZIP", "P31 KX72"}}},
      {"Acme Ltd, 1 Bank Street, London EC1A 1AA", {}},
      // The home a letting agent holds a deposit for is the tenant's.
      {"Your deposit is held by Acme Lettings Ltd for 16 Sorrel Way, Brighouse HD6 4JN.",
       {{"STREET_ADDRESS", "16"}, {"STREET_ADDRESS", "Sorrel Way"}, {"CITY", "Brighouse"}, {"ZIP", "HD6 4JN"}}},
      // A count of things before a town is no street without a postcode.
      {"3 Nights, Paris", {}},
      // Under an address label the value up to its postcode is the address.
      {"Address: The Old Rectory, Little Snoring, Norfolk NR21 0HZ",
       {{"STREET_ADDRESS", "The Old Rectory, Little Snoring"}, {"CITY", "Norfolk"}, {"ZIP", "NR21 0HZ"}}},
      {"Address: Flat 2, The Maltings, Norwich NR2 4AB",
       {{"STREET_ADDRESS", "Flat 2, The Maltings"}, {"CITY", "Norwich"}, {"ZIP", "NR2 4AB"}}},
      {"Term address: Room 14, Hartley Hall, Westmarch WM4 7BQ",
       {{"STREET_ADDRESS", "14"}, {"STREET_ADDRESS", "Hartley Hall"}, {"CITY", "Westmarch"}, {"ZIP", "WM4 7BQ"}}},
      {"Office address: Acme Ltd, The Old Mill, Ely CB7 4AB", {}},
      {"Email address: jo@example.org, NR2 4AB", {{"EMAIL", "jo@example.org"}, {"ZIP", "NR2 4AB"}}},
      // An addressee's town stays a town where the letter later names a
      // surgery after it.
      {"Mrs E Pickersgill\n42 Thornhill Crescent\nOssett\nWF5 9DL\n\nThe records from Ossett Health Centre are "
       "enclosed.\n",
       {{"PERSON", "E Pickersgill"},
        {"STREET_ADDRESS", "42"},
        {"STREET_ADDRESS", "Thornhill Crescent"},
        {"CITY", "Ossett"},
        {"ZIP", "WF5 9DL"}}},
  };
  for (const auto& [t, expected] : cases) {
    std::u32string text = u(t);
    Spans got;
    for (const auto& s : detect(text)) got.emplace_back(s.etype(), to_utf8(text.substr(s.start(), s.end() - s.start())));
    EXPECT_EQ(got, expected) << t;
  }
}

TEST(DetectTool, PrintsJsonLinesWithCodePointOffsets) {
  const char* dir = std::getenv("TW_TEST_TMP");
  std::string base = dir ? dir : "/tmp";
  std::string cmd_dir = "mkdir -p " + base;
  ASSERT_EQ(std::system(cmd_dir.c_str()), 0);
  std::string in = base + "/detect-in-" + std::to_string(getpid()) + ".txt";
  std::string out = base + "/detect-out-" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream f(in, std::ios::binary);
    f << "\xF0\x9F\x98\x80 mail ann@example.org";
  }
  std::string cmd = std::string(TW_DETECT_BIN) + " < " + in + " > " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(out);
  std::string line;
  ASSERT_TRUE(std::getline(f, line));
  auto j = nlohmann::json::parse(line);
  EXPECT_EQ(j["start"], 7);
  EXPECT_EQ(j["end"], 22);
  EXPECT_EQ(j["etype"], "EMAIL");
  EXPECT_EQ(j["text"], "ann@example.org");
  EXPECT_TRUE(j.contains("score"));
  EXPECT_FALSE(std::getline(f, line));
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace tw
