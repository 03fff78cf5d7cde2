// Organisation office fields and notice addresses of signature blocks.
#include "detect/org/office_addresses.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::detail {
namespace {

// `nth` counts from zero, so the default takes the first occurrence. Each further search starts
// one character past the last hit. The span is half-open and counts code points, not UTF-8 bytes.
Span at(const std::u32string& text, std::u32string_view value, std::string etype, int nth = 0) {
  size_t p = text.find(value);
  while (nth-- > 0) p = text.find(value, p + 1);
  EXPECT_NE(p, std::u32string::npos) << to_utf8(value);
  return Span(p, p + value.size(), std::move(etype));
}

// Gives the text of each span that comes back from keep_entity_addresses, in the order returned.
// An address recognised as the organisation's own is therefore missing from the result, and an
// empty list means that nothing is left to replace.
std::vector<std::string> left_in(const std::u32string& text, const std::vector<Span>& spans) {
  std::vector<std::string> out;
  for (const Span& s : keep_entity_addresses(text, spans))
    out.push_back(to_utf8(std::u32string_view(text).substr(s.start(), s.end() - s.start())));
  return out;
}

using Texts = std::vector<std::string>;

// The first case drops all three spans. The others each vary it and get all three back: a flat
// number, a care-of mark, a sole trader line after the field, or a salutation before it. A
// salutation after the field, as in the first case, does no harm.
TEST(OfficeAddresses, RegisteredOfficeFields) {
  struct Case {
    const char* text;
    Texts expected;  // what is still replaced
  };
  const Case cases[] = {
      {"Registered office: 14 Harbour Road, Leeds LS1 4AB\nDear Sir", {}},
      {"Registered office: Flat 2, 14 Harbour Road, Leeds LS1 4AB\n", {"14 Harbour Road", "Leeds", "LS1 4AB"}},
      {"Registered office: c/o 14 Harbour Road, Leeds LS1 4AB\n", {"14 Harbour Road", "Leeds", "LS1 4AB"}},
      {"Registered office: 14 Harbour Road, Leeds LS1 4AB\nSole trader\n", {"14 Harbour Road", "Leeds", "LS1 4AB"}},
      {"Dear Sir\nRegistered office: 14 Harbour Road, Leeds LS1 4AB\n", {"14 Harbour Road", "Leeds", "LS1 4AB"}},
  };
  for (const auto& c : cases) {
    std::u32string text = from_utf8(c.text);
    // Offsets are looked up afresh for each case because the prefixes shift them: the street
    // starts at 19 in the first text, but at 27 after "Flat 2, ".
    std::vector<Span> spans{at(text, U"14 Harbour Road", "STREET_ADDRESS"), at(text, U"Leeds", "CITY"),
                            at(text, U"LS1 4AB", "ZIP")};
    EXPECT_EQ(left_in(text, spans), c.expected) << c.text;
  }
}

TEST(OfficeAddresses, TableCellsEndAtTheNextBar) {
  // The label and its value sit in neighbouring cells. Jane Doe's address is on the same line but
  // one cell further, so it must not pass as the office.
  std::u32string text = U"| Principal place of business | 14 Harbour Road, Leeds | Jane Doe, 3 Mill Lane |";
  std::vector<Span> spans{at(text, U"14 Harbour Road", "STREET_ADDRESS"), at(text, U"Leeds", "CITY"),
                          at(text, U"3 Mill Lane", "STREET_ADDRESS")};
  EXPECT_EQ(left_in(text, spans), (Texts{"3 Mill Lane"}));
}

TEST(OfficeAddresses, BuildingsNamedAfterPeople) {
  // "Ellison" is marked as a person but names the building, so its span goes with the street. Jane
  // Doe, later in the same field, must still be replaced.
  std::u32string text = U"Registered office: Ellison House, 14 Harbour Road and Jane Doe\n";
  std::vector<Span> spans{at(text, U"Ellison", "PERSON"), at(text, U"14 Harbour Road", "STREET_ADDRESS"),
                          at(text, U"Jane Doe", "PERSON")};
  EXPECT_EQ(left_in(text, spans), (Texts{"Jane Doe"}));
}

TEST(OfficeAddresses, NoticeAddressesOfSignatureBlocks) {
  const std::u32string block =
      U"Northwind Logistics Ltd\nBy: ____________\nName: Jane Doe\nTitle: Director\n"
      U"Address for notices: 14 Harbour Road\nLeeds\nLS1 4AB\nWest Yorkshire\n";
  // After the label's own line, Leeds is the first continuation line, the postcode the second and
  // West Yorkshire the third. The signatory's name stays replaced although the company's address
  // is released.
  std::vector<Span> spans{at(block, U"Jane Doe", "PERSON"), at(block, U"14 Harbour Road", "STREET_ADDRESS"),
                          at(block, U"Leeds", "CITY"), at(block, U"LS1 4AB", "ZIP"),
                          at(block, U"West Yorkshire", "CITY")};
  // Two continuation lines at most: the third stays replaced.
  EXPECT_EQ(left_in(block, spans), (Texts{"Jane Doe", "West Yorkshire"}));

  const std::u32string personal =
      U"Jane Doe\nNorthwind Logistics Ltd\nAddress for notices: 14 Harbour Road\n";  // no signatory field
  std::vector<Span> one{at(personal, U"14 Harbour Road", "STREET_ADDRESS")};
  EXPECT_EQ(left_in(personal, one), (Texts{"14 Harbour Road"}));

  // A following line that opens with a field label ends the range.
  const std::u32string attention =
      U"Northwind Logistics Ltd\nBy: ________\nName: Ann Lee\nAddress for notices: 14 Harbour Road\n"
      U"Attention: 3 Mill Lane\n";
  // The Attention line comes directly after the address, well within the two continuation lines,
  // so only its label can keep 3 Mill Lane out of the range.
  std::vector<Span> two{at(attention, U"14 Harbour Road", "STREET_ADDRESS"), at(attention, U"3 Mill Lane", "STREET_ADDRESS")};
  EXPECT_EQ(left_in(attention, two), (Texts{"3 Mill Lane"}));
  // A signature rule alone records no signatory.
  const std::u32string rule_only = U"Northwind Logistics Ltd\nBy: ________\nAddress for notices: 14 Harbour Road\n";
  std::vector<Span> three{at(rule_only, U"14 Harbour Road", "STREET_ADDRESS")};
  EXPECT_EQ(left_in(rule_only, three), (Texts{"14 Harbour Road"}));
}

TEST(OfficeAddresses, SpansReachingOutsideStayAndTextsWithoutAddressesPass) {
  std::u32string text = U"Registered office: 14 Harbour Road\nLeeds";
  // The street ends at 34, where the line breaks, but this span runs on to 40 and takes in Leeds.
  // A span only partly inside the office field is kept whole, neither dropped nor trimmed.
  Span over(19, 40, "STREET_ADDRESS");
  EXPECT_EQ(keep_entity_addresses(text, {over}).size(), 1u);
  // With no address span in the input, the list comes back unchanged even though the text has an
  // office label.
  std::vector<Span> persons{Span(0, 4, "PERSON")};
  EXPECT_EQ(keep_entity_addresses(U"Jane, registered office: x", persons), persons);
}

}  // namespace
}  // namespace tw::detail
