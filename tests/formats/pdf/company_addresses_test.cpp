// Person readings of a street or town inside a company's address are
// withdrawn; the same words in a person's address, in a date or beside
// another reading stay replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/pdf/company_addresses.h"

namespace tw::pdf {
namespace {

// Table-driven check of drop_company_addresses, which edits a vector of replacements in place.
// Each row gives a text, the finds in it and the originals that must survive. The helper turns the
// finds into Replacement objects with their positions in the text, the call removes entries from
// that vector, and the originals left over are compared with the row's last list. Rows with an
// empty list expect every find to go; the others expect all of them to stay.
struct Read {
  std::u32string value;
  std::string etype;
};

std::vector<Replacement> reads(std::u32string_view text, const std::vector<Read>& finds) {
  std::vector<Replacement> out;
  for (const Read& f : finds) {
    // The first occurrence is taken, so a row's value must not appear earlier in its text than the
    // place meant. In the first row "Barrow" is found at 23, giving the half-open range 23 to 29.
    size_t at = text.find(f.value);
    EXPECT_NE(at, std::u32string_view::npos);
    out.emplace_back(at, at + f.value.size(), f.value, U"x", f.etype);
  }
  return out;
}

TEST(PdfCompanyAddresses, StreetAndTownReadingsKeptOnlyInACompanysAddress) {
  struct C {
    const char* name;
    std::u32string text;
    std::vector<Read> finds;
    std::vector<std::u32string> left;  // originals still replaced
  } cases[] = {
      {"company block, town on the next line", U"Corliss Widgets Inc\n48 Barrow Way\nFenton, OH 43210",
       {{U"Barrow", "PERSON"}, {U"Fenton", "PERSON"}}, {}},
      {"same line, suite", U"Corliss Widgets Inc, 48 Barrow Way, Suite 200, Fenton, OH 43210-1234.",
       {{U"Barrow", "PERSON"}, {U"Fenton", "PERSON"}}, {}},
      {"UK postcode", U"Halvern Instruments Ltd\n9 Conway Hollow\nBristol BS1 4DJ", {{U"Conway", "PERSON"}}, {}},
      {"town opening its line under the street", U"Halvern Instruments Ltd\n9 Kemble Road\nMarlow SL7 1AB",
       {{U"Marlow", "PERSON"}}, {}},
      {"under a person's name", U"Margaret Thornbury\n48 Barrow Way\nFenton, OH 43210",
       {{U"Margaret Thornbury", "PERSON"}, {U"Barrow", "PERSON"}, {U"Fenton", "PERSON"}},
       {U"Margaret Thornbury", U"Barrow", U"Fenton"}},
      {"a blank line parts the company from the address", U"Corliss Widgets Inc\n\n48 Barrow Way\nFenton, OH 43210",
       {{U"Barrow", "PERSON"}, {U"Fenton", "PERSON"}}, {U"Barrow", U"Fenton"}},
      {"a month in the line is a date", U"Corliss Widgets Inc\n48 Barrow March, Fenton, OH 43210",
       {{U"Barrow", "PERSON"}, {U"Fenton", "PERSON"}}, {U"Barrow", U"Fenton"}},
      {"another reading inside the address", U"Corliss Widgets Inc\n48 Barrow Way\nFenton, OH 43210",
       {{U"Barrow", "PERSON"}, {U"Fenton", "PERSON"}, {U"43210", "ZIP"}}, {U"Barrow", U"Fenton", U"43210"}},
      {"no address core", U"Corliss Widgets Inc\n48 Barrow Way\nFenton", {{U"Barrow", "PERSON"}}, {U"Barrow"}},
  };
  for (const C& c : cases) {
    std::vector<Replacement> reps = reads(c.text, c.finds);
    drop_company_addresses(c.text, reps);
    std::vector<std::u32string> left;
    for (const Replacement& r : reps) left.push_back(r.original());
    // Vector equality checks count and order too, so survivors must keep the order of the row's
    // finds.
    EXPECT_EQ(left, c.left) << c.name;
  }
}

}  // namespace
}  // namespace tw::pdf
