// A company's own address kept across a package: which stretches read as
// addresses, which of them are a company's, the phone after them, and the
// same street recurring elsewhere.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/office/company_places.h"
#include "tests/formats/office/unit_fixtures.h"

namespace tw::office {
namespace {

using fixtures::found;
using fixtures::originals;
using fixtures::unit;

const std::u32string ADDRESS = U"229 Conway Hollow Road, Marlow Ridge, OR 97035";

// The finds detection makes in the invoice address: its street as a person,
// its town, its ZIP and the phone after it.
std::vector<Rep> address_finds(std::u32string_view text) {
  std::vector<Rep> out = {found(text, U"Conway Hollow", "PERSON"), found(text, U"Marlow Ridge", "CITY"),
                          found(text, U"97035", "ZIP")};
  if (text.find(U"555-0100") != std::u32string_view::npos) out.push_back(found(text, U"(503) 555-0100", "PHONE"));
  return out;
}

TEST(AddressSegments, AddressShapedStretchesAndTheirEnds) {
  struct Case {
    std::vector<std::u32string> lines;
    std::vector<std::string> segments;  // each segment's text, lines joined by LF
  } cases[] = {
      {{U"Invoice to Brackenfield Surveys Ltd, " + ADDRESS + U" | Tel: (503) 555-0100"}, {to_utf8(ADDRESS)}},
      {{U"Brackenfield Surveys Ltd", U"229 Conway Hollow Road", U"Marlow Ridge, OR 97035"},
       {"229 Conway Hollow Road\nMarlow Ridge, OR 97035"}},
      {{U"Brackenfield Surveys Ltd", U"Flat 16, Harbour Gardens"}, {"Flat 16, Harbour Gardens"}},
      {{U"4 Harbour Gardens Unit 7B  "}, {"4 Harbour Gardens Unit 7B"}},
      {{U"PO Box 4471, Marlow Ridge, OR 97035"}, {"PO Box 4471, Marlow Ridge, OR 97035"}},
      // A house number whose street has no suffix and no postcode near it.
      {{U"14 Quarry Whitcombe"}, {}},
      // A month right after the number: a date.
      {{U"12 May Street, Marlow Ridge, OR 97035"}, {}},
      {{U"Due 2024 Conway Hollow Road"}, {}},
      // Too far, too many words or an e-mail before the postcode; none of them
      // is a street on its own either.
      {{U"229 Conway Hollow Road, at the back of the old tannery past the second gate on the left side by "
        U"the river, OR 97035"},
       {}},
      {{U"229 Conway Hollow Road a b c d e f g h i j, OR 97035"}, {}},
      {{U"229 Conway Hollow Road dana@example.com OR 97035"}, {}},
      // Not after a company's name.
      {{U"Mr Whitcombe, 229 Conway Hollow Road"}, {}},
      {{U"Brackenfield Surveys Ltd: 229 Conway Hollow Road"}, {"229 Conway Hollow Road"}},
  };
  // A long line of house-number shapes, none an address, is read in one pass.
  std::u32string numbers;
  while (numbers.size() < 1'000'000) numbers += U"12 ab ";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({{numbers, U"Marlow Ridge, OR 97035"}, {}});
  for (const Case& c : all) {
    std::vector<std::u32string_view> lines(c.lines.begin(), c.lines.end());
    SCOPED_TRACE(to_utf8(c.lines.front().substr(0, 80)));
    std::vector<std::string> got;
    for (const AddressSegment& s : address_segments(lines)) {
      std::u32string text;
      for (size_t l = s.line; l <= s.end_line; ++l) {
        size_t a = l == s.line ? s.start : 0, b = l == s.end_line ? s.end : lines[l].size();
        text += std::u32string(lines[l].substr(a, b - a)) + (l < s.end_line ? U"\n" : U"");
      }
      got.push_back(to_utf8(text));
    }
    EXPECT_EQ(got, c.segments);
  }
}

TEST(AddressSegments, TheStreetOfAKeptAddress) {
  struct Case {
    std::u32string text;
    std::optional<std::string> street;
  } cases[] = {
      {ADDRESS, "229 Conway Hollow Road"},
      {U"229 Conway Hollow Road\nMarlow Ridge, OR 97035", "229 Conway Hollow Road"},
      {U"Flat 16, Harbour Gardens", "Flat 16, Harbour Gardens"},
      {U"4 Ok, OR 97035", std::nullopt},  // too short to recognise again
      {U"Conway Hollow Road 229", std::nullopt},
  };
  for (const Case& c : cases) {
    auto key = street_key(c.text);
    EXPECT_EQ(key ? std::optional<std::string>(to_utf8(*key)) : std::nullopt, c.street) << to_utf8(c.text);
  }
}

TEST(CompanyPlaces, ACompanysAddressAndPhoneStayAPersonsGo) {
  struct Case {
    std::u32string text;
    std::string part;
    bool letterhead_org;
    std::vector<std::string> left;
  } cases[] = {
      {U"Invoice to Brackenfield Surveys Ltd, " + ADDRESS + U" | Tel: (503) 555-0100", "word/document.xml", false, {}},
      {U"Home: " + ADDRESS + U" | Tel: (503) 555-0100", "word/document.xml", false,
       {"Conway Hollow", "Marlow Ridge", "97035", "(503) 555-0100"}},
      {U"Mr " + ADDRESS, "word/document.xml", false, {"Conway Hollow", "Marlow Ridge", "97035"}},
      // A phone after the address but past other words is not the company's.
      {U"Brackenfield Surveys Ltd, " + ADDRESS + U", call (503) 555-0100", "word/document.xml", false,
       {"(503) 555-0100"}},
      // In the letterhead of a document whose headers name a company.
      {ADDRESS, "word/header1.xml", true, {}},
      {ADDRESS, "word/header1.xml", false, {"Conway Hollow", "Marlow Ridge", "97035"}},
      {ADDRESS, "word/document.xml", true, {"Conway Hollow", "Marlow Ridge", "97035"}},
      {U"Mr " + ADDRESS, "word/footer2.xml", true, {"Conway Hollow", "Marlow Ridge", "97035"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text) + " in " + c.part);
    std::deque<Unit> units = {unit(c.text, U"", c.part)};
    std::vector<std::vector<Rep>> plans = {address_finds(c.text)};
    auto kept = company_places(units, plans, c.letterhead_org);
    EXPECT_EQ(originals(plans[0]), c.left);
    EXPECT_EQ(units[0].keep.size(), kept[0].size());
  }
}

TEST(CompanyPlaces, AnAddressUnderTheCompanyLineAboveIsKept) {
  // The line above is the story's context: the company's name anchors the
  // address, a person's does not.
  std::u32string text = U"229 Conway Hollow Road\nMarlow Ridge, OR 97035";
  for (auto [above, left] : {std::pair{U"Brackenfield Surveys Ltd", 0u}, std::pair{U"Dana Whitcombe", 3u}}) {
    std::deque<Unit> units = {unit(text, U"\u001E" + std::u32string(above) + U"\n")};
    std::vector<std::vector<Rep>> plans = {address_finds(text)};
    company_places(units, plans, false);
    EXPECT_EQ(plans[0].size(), left) << to_utf8(above);
  }
}

TEST(CompanyPlaces, AKeptStreetStaysWhereverItRecursUnlessSomeonesDetailsLeadIt) {
  std::u32string head = U"Brackenfield Surveys Ltd, " + ADDRESS;
  struct Case {
    std::u32string text;
    std::vector<std::pair<std::u32string, std::string>> finds;
    std::vector<std::string> left;
  } cases[] = {
      {U"Deliveries to 229 Conway Hollow Road before noon.", {{U"229 Conway Hollow Road", "STREET_ADDRESS"}}, {}},
      {U"Home address: 229 Conway Hollow Road", {{U"229 Conway Hollow Road", "STREET_ADDRESS"}},
       {"229 Conway Hollow Road"}},
      {U"Dana Whitcombe\n229 Conway Hollow Road",
       {{U"Dana Whitcombe", "PERSON"}, {U"229 Conway Hollow Road", "STREET_ADDRESS"}},
       {"Dana Whitcombe", "229 Conway Hollow Road"}},
      // A longer street of the same start is another street.
      {U"Deliveries to 229 Conway Hollow Road-East", {{U"229 Conway Hollow Road-East", "STREET_ADDRESS"}},
       {"229 Conway Hollow Road-East"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    std::deque<Unit> units = {unit(head), unit(c.text)};
    std::vector<std::vector<Rep>> plans = {address_finds(head), {}};
    for (const auto& [v, t] : c.finds) plans[1].push_back(found(c.text, v, t));
    company_places(units, plans, false);
    EXPECT_TRUE(plans[0].empty());
    EXPECT_EQ(originals(plans[1]), c.left);
  }
}

TEST(CompanyPlaces, RangesKeptBeforeStayWhenThisPassAddsItsOwn) {
  std::u32string text = U"Brackenfield Surveys Ltd, " + ADDRESS;
  std::deque<Unit> units = {unit(text)};
  units[0].keep.push_back({0, 12, "PERSON"});
  std::vector<std::vector<Rep>> plans = {address_finds(text)};
  company_places(units, plans, false);
  ASSERT_EQ(units[0].keep.size(), 2u);
  EXPECT_EQ(units[0].keep[0].only, "PERSON");
  EXPECT_EQ(units[0].keep[1].only, "");
}

}  // namespace
}  // namespace tw::office
