// The names of a table's cells found again in its other cells: the words of
// a name written in lower case where a person stands, never inside a cell's
// own finds, never an English word that names someone too seldom.
#include "formats/table_names.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw {
namespace {

TEST(TableNames, MentionsOfTheTablesNamesInACell) {
  TableNames names;
  for (const char* n : {"Rashid Hussain", "Mark Hughes", "raj patel"}) names.add(from_utf8(n));
  struct Case {
    const char* text;
    std::vector<std::pair<size_t, size_t>> found;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"3 days sick (migraine) Oct; RTW done by rashid", {}, {"rashid"}},
      {"spoke to hussain and rashid", {}, {"hussain", "rashid"}},
      // A name found in lower case is met capitalised too.
      {"spoke to Raj", {}, {"Raj"}},
      // Written capitalised, a capitalised name is detection's own find.
      {"RTW done by Rashid", {}, {}},
      {"RTW done by mark", {}, {}},
      // Inside the cell's own finds.
      {"rashid.hussain@example.org", {{0, 26}}, {}},
      {"RTW done by rashid", {{12, 18}}, {}},
      {"no name here", {}, {}},
  };
  for (const Case& c : cases) {
    const std::u32string text = from_utf8(c.text);
    std::vector<std::string> got;
    for (auto [a, b] : names.mentions(text, c.found)) got.push_back(to_utf8(text.substr(a, b - a)));
    EXPECT_EQ(got, c.want) << c.text;
  }
  EXPECT_TRUE(TableNames().mentions(U"RTW done by rashid", {}).empty());
}

}  // namespace
}  // namespace tw
