// Whose address lines a picture shows: a person's are covered, an
// organisation's stay readable, on scripted readings.
#include "ocr/address_blocks.h"

#include <gtest/gtest.h>

#include "scripted.h"

namespace tw::ocr {
namespace {

using testing::at;
using testing::covered;
using testing::has;

std::vector<std::string> run(const std::vector<Line>& lines, std::vector<CoverEntry> cover, CoverInfo* info = nullptr) {
  const Layout layout(lines);
  const Neighbours nb = neighbours(lines, rows_of(lines));
  CoverInfo own;
  address_blocks(layout, nb, cover, info ? *info : own);
  return covered(lines, cover);
}

TEST(AddressBlocks, LinesUnderAPersonAreCoveredAndAPhoneBetweenDoesNotEndTheBlock) {
  const std::vector<Line> lines = {at(U"Ada Quill", 10, 100), at(U"12 Elm Street", 10, 124),
                                   at(U"Tel: 555-201-0100", 10, 148), at(U"Springfield, IL 62704", 10, 172)};
  CoverInfo info;
  const auto c = run(lines, {{0, 0, 9, "PERSON"}}, &info);
  EXPECT_TRUE(has(c, "12 Elm Street|address"));
  EXPECT_TRUE(has(c, "Springfield, IL 62704|address"));
  EXPECT_EQ(c.size(), 3u);  // the phone line stays readable
  EXPECT_EQ(info.label_values, 2);
}

// Small print photographed: the street and town of "of Flat 3, 77 Wensum
// Street, Norwich NR3 1HY" read as garble, with only the flat left to show it
// is an address.
TEST(AddressBlocks, AFlatLineReadAsGarbleUnderAPersonIsCovered) {
  const std::vector<Line> lines = {at(U"Our client: Mrs Gwendolyn Arbuthnot-Sayle", 10, 100),
                                   at(U"of Flat77nsumtreetrwich R3", 10, 124), at(U"Born 17 October 1952", 10, 148)};
  const auto c = run(lines, {{0, 16, 41, "PERSON"}});
  EXPECT_TRUE(has(c, "of Flat77nsumtreetrwich R3|address"));
  EXPECT_FALSE(has(c, "Born 17 October 1952|address"));
}

TEST(AddressBlocks, TheSameLinesUnderACompanyStayReadableUnlessOneShowsAnApartment) {
  std::vector<Line> lines = {at(U"Halvorsen Roofing LLC", 10, 100), at(U"12 Elm Street", 10, 124),
                             at(U"Tel: 555-201-0100", 10, 148), at(U"Springfield, IL 62704", 10, 172)};
  const std::vector<CoverEntry> detected = {{1, 0, 13, "STREET_ADDRESS"}, {2, 5, 17, "PHONE"}, {3, 0, 11, "CITY"}};
  EXPECT_TRUE(run(lines, detected).empty());
  lines[1] = at(U"12 Elm Street Apt 4B", 10, 124);
  const auto c = run(lines, {{1, 0, 13, "STREET_ADDRESS"}});
  EXPECT_TRUE(has(c, "12 Elm Street Apt 4B|address"));
  EXPECT_TRUE(has(c, "Springfield, IL 62704|address"));
}

// A letter scanned a little askew, its lines overlapping, whose home address
// line ends in "Court" and whose postcode was misread: the greeting under it
// keeps its cover.
TEST(AddressBlocks, AGreetingUnderAFlatLineKeepsItsName) {
  auto skewed = [](std::u32string text, std::array<Point, 4> quad) {
    Line l = at(std::move(text), 0, 0);
    l.quad = quad;
    return l;
  };
  const std::vector<Line> lines = {
      skewed(U"Mr Anselm Okwuosa", {Point{125, 250}, Point{348, 256}, Point{348, 288}, Point{124, 282}}),
      skewed(U"Flat 9, Larpool Court", {Point{123, 273}, Point{402, 280}, Point{402, 316}, Point{123, 309}}),
      skewed(U"Whitby Y022' 4NE", {Point{123, 298}, Point{326, 302}, Point{325, 337}, Point{123, 333}}),
      skewed(U"Dear Mr Okwuosa,", {Point{123, 347}, Point{331, 354}, Point{330, 386}, Point{122, 379}})};
  const auto c = run(lines, {{0, 3, 17, "PERSON"},
                             {1, 0, 4, "STREET_ADDRESS"},
                             {1, 8, 21, "STREET_ADDRESS"},
                             {2, 0, 6, "CITY"},
                             {2, 7, 12, "low-confidence"},
                             {3, 8, 15, "PERSON"}});
  EXPECT_TRUE(has(c, "Okwuosa|PERSON")) << ::testing::PrintToString(c);
  // Nor is a greeting right under a firm's name its tag line.
  const std::vector<Line> firm = {at(U"Halvorsen Roofing LLC", 10, 100), at(U"Dear Mr Okwuosa,", 10, 124)};
  EXPECT_TRUE(has(run(firm, {{1, 8, 15, "PERSON"}}), "Okwuosa|PERSON"));
}

TEST(AddressBlocks, ALetterheadColumnLevelWithACompanyNameStaysAndItsPhoneIsReleasedElsewhere) {
  const std::vector<Line> lines = {
      at(U"Cedar Ridge Mortgage Co.", 10, 100),  // 0
      at(U"400 Harbor Blvd", 400, 90),           // 1
      at(U"Portland, OR 97201", 400, 114),       // 2
      at(U"(503) 555-0188", 400, 138),           // 3
      at(U"Questions? Call (503) 555-0188", 10, 400),  // 4
      at(U"Tenant: (503) 555-0188", 10, 500),          // 5
  };
  const std::vector<CoverEntry> detected = {
      {1, 0, 15, "STREET_ADDRESS"}, {3, 0, 14, "PHONE"}, {4, 16, 30, "PHONE"}, {5, 8, 22, "PHONE"}};
  EXPECT_EQ(run(lines, detected), (std::vector<std::string>{"(503) 555-0188|PHONE"}));
}

TEST(AddressBlocks, AnAddressLabelsValueTakesTheTownLineUnderIt) {
  const std::vector<Line> lines = {at(U"Address: 12 Elm Street", 10, 100), at(U"Springfield, IL 62704", 100, 124)};
  const auto c = run(lines, {{0, 9, 22, "STREET_ADDRESS"}});
  EXPECT_TRUE(has(c, "Springfield, IL 62704|address"));
}

TEST(AddressBlocks, AddressEndsBeforeASecondLabel) {
  struct Case {
    std::u32string_view text;
    size_t start, end;
  };
  const Case cases[] = {
      {U"12 Elm St  Phone: 555 0100", 0, 9},
      {U"Address: 12 Elm St", 9, 18},
      {U"12 Elm St", 0, 9},
      {U"Home: 12 Elm St", 0, 15},  // a label at the start itself does not end it
  };
  for (const auto& c : cases) EXPECT_EQ(addr_end(c.text, c.start), c.end) << to_utf8(c.text);
}

TEST(AddressBlocks, LineTests) {
  EXPECT_TRUE(city_like(U"Springfield, IL 62704"));
  EXPECT_TRUE(city_like(U"Springfeld, Il 62704"));  // a state code misread in one letter
  EXPECT_TRUE(city_like(U"London SW1A 1AA"));
  EXPECT_FALSE(city_like(U"Invoice 62704"));
  EXPECT_TRUE(org_name_line(U"Halvorsen Roofing LLC"));
  EXPECT_TRUE(org_name_line(U"Cedar Ridge Mortgage Co. (Head Office)"));
  EXPECT_FALSE(org_name_line(U"Ada Quill"));
  EXPECT_FALSE(org_name_line(U"Employer: Halvorsen LLC"));
  EXPECT_FALSE(org_name_line(U"Flat 9, Larpool Court"));
  EXPECT_TRUE(org_name_line(U"Kingsley Court"));
}

}  // namespace
}  // namespace tw::ocr
