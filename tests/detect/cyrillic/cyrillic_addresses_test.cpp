// Cyrillic home addresses: flats, offices and residence labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "detect/cyrillic/cyrillic_names.h"

namespace tw::detail {
namespace {

// Checks which Cyrillic addresses count as homes and where their ranges begin and end. A flat
// number or a residence label is enough on its own, while an address marked as an office or a
// warehouse gives nothing.
TEST(CyrHomeAddresses, FlatsOfficesAndLabels) {
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"адрес регистрации: г. Примерск, ул. Садовая, д. 5, кв. 12",
       {"г. Примерск, ул. Садовая, д. 5, кв. 12"}},
      {"Офис: ул. Садовая, д. 5, оф. 3", {}},
      {"Склад: ул. Садовая, д. 5", {}},
      {"Место жительства: ул. Садовая, д. 5", {"ул. Садовая, д. 5"}},
      {"Проживає за адресою вул. Шевченка, буд. 10, кв. 7, м. Київ, 01001",
       {"вул. Шевченка, буд. 10, кв. 7, м. Київ, 01001"}},
      {"ул. Садовая д. 5 к. 2, кв. 40", {"ул. Садовая д. 5 к. 2, кв. 40"}},
  };
  for (const auto& c : cases) {
    std::u32string t = from_utf8(c.text);
    std::vector<std::string> got;
    // The ranges are cut from the decoded text, since their offsets count code points. The label
    // in front must stay outside the range.
    for (auto [s, e] : cyr_home_addresses(t)) got.push_back(to_utf8(t.substr(s, e - s)));
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tw::detail
