// Letterhead company lines and the holder test.
#include "detect/org/letterheads.h"

#include <gtest/gtest.h>

#include <random>

#include "core/text.h"
#include "detect/org/org_names.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

std::vector<std::string> lines_found(const char* utf8) {
  std::u32string text = from_utf8(utf8);
  std::vector<std::string> out;
  for (auto [s, e] : trade_lines(text, 0, text)) out.push_back(to_utf8(std::u32string_view(text).substr(s, e - s)));
  return out;
}

using Texts = std::vector<std::string>;

TEST(Letterheads, TradeLines) {
  EXPECT_TRUE(trade_line(U"Harbour Glass Roofing"));
  EXPECT_TRUE(trade_line(U"Müller Maschinenbau\r"));
  EXPECT_FALSE(trade_line(U"Harbour Glass Thatchwork"));  // a craft word no trade list holds
  EXPECT_FALSE(trade_line(U"Harbour 2 Roofing"));
  EXPECT_FALSE(trade_line(U"Roofing"));                    // two words at least
  struct Case {
    const char* text;
    Texts expected;
  };
  const Case cases[] = {
      {"Harbour Glass Roofing\n14 Harbour Road", {"Harbour Glass Roofing"}},
      {"Bill to:\nHarbour Glass Roofing\n14 Harbour Road", {}},          // under a recipient label
      {"Tom Glass\nHarbour Glass Roofing\n14 Harbour Road", {}},         // repeats the family name above
      {"Northwind Logistics Ltd\n14 Harbour Road", {"Northwind Logistics Ltd"}},
      {"Northwind Holdings\n14 Harbour Road", {"Northwind Holdings"}},   // a trade-noun line, not a name before an address
      {"Manchester Refugee Support Network\nUnit 6, Hulme Business Park", {"Manchester Refugee Support Network"}},
      {"**Lister Medical Centre**\nLister House, 11 Sutton Road", {"Lister Medical Centre"}},  // in bold type
      {"Our depot: Harbour Logistics, 14 Mill Road", {"Harbour Logistics"}},  // inline: a trade noun is enough
      {"Harbour Logistics, 14 mill road", {}},                            // inline needs a house number and a capital
      {"Zentrovix PA\n14 Harbour Road", {}},                             // a state code, not a legal form
      {"Mary Okafor Ltd\n14 Harbour Road", {}},                          // named after a person
  };
  for (const auto& c : cases) EXPECT_EQ(lines_found(c.text), c.expected) << c.text;
}

struct Holder {
  const char* text;
  const char* company;
  const char* value;
  const char* etype;
  std::vector<const char*> persons;
  bool expected;
};

bool holds(const Holder& h) {
  std::u32string text = from_utf8(h.text);
  std::u32string company = from_utf8(h.company), value = from_utf8(h.value);
  size_t cs = text.find(company), vs = text.rfind(value);
  std::vector<Range> persons;
  for (const char* p : h.persons) {
    std::u32string pn = from_utf8(p);
    size_t at = text.find(pn);
    persons.emplace_back(at, at + pn.size());
  }
  return holder_between(text, cs + company.size(), vs, persons, h.etype, cs);
}

TEST(Letterheads, HolderTest) {
  const Holder cases[] = {
      {"Northwind Logistics Ltd c/o Jane Doe, 14 Harbour Road", "Northwind Logistics Ltd", "14 Harbour Road",
       "STREET_ADDRESS", {"Jane Doe"}, true},                               // a party joined by c/o
      {"Northwind Logistics Ltd c/o Jane Doe Street, 14 Harbour Road", "Northwind Logistics Ltd", "14 Harbour Road",
       "STREET_ADDRESS", {"Jane Doe"}, false},                              // a street after the person
      {"Northwind Logistics Ltd\nJane Doe\n14 Harbour Road", "Northwind Logistics Ltd", "14 Harbour Road",
       "STREET_ADDRESS", {"Jane Doe"}, true},                               // a holder named below the company
      {"Northwind Logistics Ltd\nAttn: Jane Doe\n14 Harbour Road", "Northwind Logistics Ltd", "14 Harbour Road",
       "STREET_ADDRESS", {"Jane Doe"}, false},                              // the company's attention line
      {"Name: John Okafor\nOkafor Plumbing Ltd\n14 Harbour Road", "Okafor Plumbing Ltd", "14 Harbour Road",
       "STREET_ADDRESS", {"John Okafor"}, true},                            // the owner in a labelled field above
      {"John Okafor\nOkafor Plumbing Ltd\n14 Harbour Road", "Okafor Plumbing Ltd", "14 Harbour Road",
       "STREET_ADDRESS", {"John Okafor"}, false},                           // a signature without a label
      {"Northwind Logistics Ltd, Jane Doe 0113 496 0000", "Northwind Logistics Ltd", "0113 496 0000", "PHONE",
       {"Jane Doe"}, true},                                                 // the phone's owner on its line
      {"Northwind Logistics Ltd, Jane Doe, Switchboard 0113 496 0000", "Northwind Logistics Ltd", "0113 496 0000",
       "PHONE", {"Jane Doe"}, false},
      {"Jane Doe, Head of People at Northwind Logistics Ltd 0113 496 0000", "Northwind Logistics Ltd",
       "0113 496 0000", "PHONE", {"Jane Doe"}, true},                       // a person and their role at the company
      {"Northwind Logistics Ltd\nTel 0113 496 0000", "Northwind Logistics Ltd", "0113 496 0000", "PHONE", {}, false},
      {"NORTHWIND LOGISTICS LIMITED\n(2) JANE DOE of 9 Chapel Row, Swansea SA1 3EF", "NORTHWIND LOGISTICS LIMITED",
       "Swansea", "CITY", {"JANE DOE"}, true},                               // a party's address after its name
      {"Northwind Logistics Ltd\nJane Doe of and residing at 9 Chapel Row", "Northwind Logistics Ltd",
       "9 Chapel Row", "STREET_ADDRESS", {"Jane Doe"}, true},
      {"Northwind Logistics Ltd\nJane Doe, 14 Harbour Road", "Northwind Logistics Ltd", "14 Harbour Road",
       "STREET_ADDRESS", {"Jane Doe"}, false},                              // a contact beside the company's address
      {"for and on behalf of NORTHWIND LOGISTICS LIMITED\nWitness: Jane Doe, 11 Mill Lane, Swansea SA2 9XY",
       "NORTHWIND LOGISTICS LIMITED", "SA2 9XY", "ZIP", {"Jane Doe"}, true},  // a witness's own address
      {"John Smith Plumbing Ltd\n14 Harbour Road", "John Smith Plumbing Ltd", "14 Harbour Road", "STREET_ADDRESS",
       {}, true},                                                           // a sole trader's letterhead
  };
  for (const auto& c : cases) EXPECT_EQ(holds(c), c.expected) << c.text;
}

// Trade lines are tried only on lines made of the pattern's characters.
TEST(Letterheads, TradeLineScanFindsThePatternsMatches) {
  const char* texts[] = {"Harbour Glass Roofing\nUnit 4", "> Acme, Widgets & Sons Ltd\r\nx", "Ann Lee: Roofing\n",
                         "A B\u000BC D\nE F\n", "\u00C4pfel & Birnen Handel\r", "\u0410\u0411 \u0412\u0433 Co\n",
                         "A  B\t \n\nC-D O\u2019Neil.\n", "x (A B)\nA B\u2028C D\n", "A1 B2\n", "AB\u0301 C D"};
  for (const char* t : texts) {
    const std::u32string text = from_utf8(t);
    EXPECT_TRUE(same_matches(_trade_line_matches(text), TRADE_LINE_RX().find_all(text))) << t;
  }
  std::mt19937 rng(37);
  const std::u32string chars = U"AZ\u00C4\u0410az  \t&,>\r\n\n\n.-'\u2019_1:(\u000B\u2028\u0301";
  for (int n = 0; n < 5000; ++n) {
    std::u32string text;
    for (size_t len = rng() % 40; len > 0; --len) text += chars[rng() % chars.size()];
    ASSERT_TRUE(same_matches(_trade_line_matches(text), TRADE_LINE_RX().find_all(text))) << to_utf8(text);
  }
}

// The names before an address are read by a loop: on every text it finds
// what the pattern's find_all finds.
TEST(Letterheads, LineEndNamesAreThePatternsMatches) {
  const char* texts[] = {
      "Acme Widgets Ltd\n12 High Street", "Acme Widgets Ltd, 12 High Street", "A B C D E F\nG H I J K L M\n",
      "Harbour & Glass Roofing\r\nUnit 4", "Bo & \nx", "& Co\n", "Acme &Co\n", "xAcme Ltd\n", "McDonald's Ltd.\n",
      "Acme Ltd\r", "Acme Ltd\rx", "Acme Ltd \t\r\n", "Acme Ltd ,x", "Acme\u00A0Ltd\n", "Acme Ltd\u2028x",
      "Ann Lee, Bo Wu, Eli Berg,", "one Two three Four\n", "A1 B-2 C.D O'Neil O\u2019Hara\n", "A  B\t&\tC\n", "Z",
      "", ",", "\n\n", "\u00C9cole Ltd\n", "AB\u0301C D\n", "A\u0663 B\n"};
  for (const char* t : texts) {
    const std::u32string text = from_utf8(t);
    EXPECT_TRUE(same_matches(_line_end_names(text), LINE_END_NAME_RX().find_all(text))) << t;
  }
  std::mt19937 rng(31);
  const std::u32string chars = U"AZaz  \t\t&&,\r\n\n.-'\u2019_1\u00C9\u0301\u0663\u00A0";
  for (int n = 0; n < 5000; ++n) {
    std::u32string text;
    for (size_t len = rng() % 50; len > 0; --len) text += chars[rng() % chars.size()];
    ASSERT_TRUE(same_matches(_line_end_names(text), LINE_END_NAME_RX().find_all(text))) << to_utf8(text);
  }
}

}  // namespace
}  // namespace tw::detail
