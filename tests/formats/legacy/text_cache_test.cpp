// The per-file text map: texts held one byte a character where they can be
// must still be told apart from texts they would be confused with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/legacy/text_cache.h"

namespace tw {
namespace {

using legacy::TextCache;

TEST(TextCache, EachTextFindsItsOwnValueOnly) {
  // Pairs a careless one-byte copy or a prefix compare would mix up.
  const std::vector<std::u32string> texts = {
      U"",        U"A",          U"\u0141",     U"\u0141a",    U"Aa",       U"Anna Berg", U"Anna Berg ",
      U"Anna",    U"\u00e9l\u00e8ve", U"\u0169l\u00e8ve", U"\U0001F600", U"\u1F600",  U"line\nfeed", U"line\u2028feed"};
  TextCache<int> cache;
  for (size_t k = 0; k < texts.size(); ++k) cache.emplace(texts[k], static_cast<int>(k));
  ASSERT_EQ(cache.size(), texts.size());
  for (size_t k = 0; k < texts.size(); ++k) {
    const int* v = cache.find(texts[k]);
    ASSERT_NE(v, nullptr) << k;
    EXPECT_EQ(*v, static_cast<int>(k)) << k;
  }
  for (const std::u32string& absent : {U"B", U"\u0142", U"Anna Ber", U"\u00e9l\u00e8vE", U"\U0001F601"})
    EXPECT_FALSE(cache.contains(absent));
}

TEST(TextCache, ValuesKeepTheirPlaceAsTheMapGrowsAndFirstValueHolds) {
  TextCache<std::vector<int>> cache;
  std::vector<int>& first = cache.emplace(U"Paragraph 0", {0});
  for (int k = 1; k < 20000; ++k) {
    std::u32string text = U"Paragraph ";
    for (char c : std::to_string(k)) text += static_cast<char32_t>(c);
    if (k % 3 == 0) text += U'\u20AC';  // some texts held four bytes a character
    cache.emplace(text, {k});
  }
  EXPECT_EQ(&first, cache.find(U"Paragraph 0"));
  EXPECT_EQ(cache.emplace(U"Paragraph 0", {99}), std::vector<int>{0});
  cache.assign(U"Paragraph 0", {7});
  EXPECT_EQ(first, std::vector<int>{7});
  EXPECT_EQ(*cache.find(U"Paragraph 19998\u20AC"), std::vector<int>{19998});
  EXPECT_EQ(*cache.find(U"Paragraph 19999"), std::vector<int>{19999});
  EXPECT_FALSE(cache.contains(U"Paragraph 19999\u20AC"));
  EXPECT_EQ(cache.size(), 20000u);
}

}  // namespace
}  // namespace tw
