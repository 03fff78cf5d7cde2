// Interned values come back exactly as given, and one value always gets one
// number, whatever characters it holds and however many values there are.
#include "core/interned.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace tw {
namespace {

TEST(Interned, EveryValueComesBackUnderOneNumber) {
  // Lone surrogates, the markers of stray bytes, values past U+10FFFF and
  // the largest one, U+0000, the empty value, and one value a prefix of
  // another: packed one after another, none may run into the next.
  const std::u32string letters = std::u32string(U"ab\u00E9\u00DF-.@ \U0001F600\uF780\uF7FF") + char32_t{0xD800} +
                                 char32_t{0xDFFF} + char32_t{0x110000} + char32_t{0xFFFFFFFF} + char32_t{0} +
                                 char32_t{0x7F} + char32_t{0x80} + char32_t{0x3FFF} + char32_t{0x4000};
  std::mt19937 rng(7);
  Interned<std::u32string> interned;
  std::map<std::u32string, uint32_t> given;
  for (int i = 0; i < 30000; ++i) {
    std::u32string v;
    for (size_t n = rng() % 6; n; --n) v += letters[rng() % letters.size()];
    uint32_t id = interned.id(v);
    auto [it, fresh] = given.try_emplace(v, id);
    ASSERT_EQ(id, it->second) << "a value met again keeps its number";
    if (fresh) ASSERT_EQ(id, given.size() - 1) << "numbers are handed out in order";
  }
  // Values too long to be looked up packed on the stack, and their prefixes.
  const std::u32string wide(300, U'\U0001F600');
  given.try_emplace(wide, interned.id(wide));
  given.try_emplace(wide + U"a", interned.id(wide + U"a"));
  ASSERT_EQ(interned.size(), given.size());
  for (const auto& [v, id] : given) {
    ASSERT_EQ(interned.at(id), v);
    ASSERT_EQ(interned.find(v), std::optional<uint32_t>(id));
    ASSERT_TRUE(interned.is(id, v));
    ASSERT_FALSE(interned.is(id, v + U"a")) << "a longer value is another";
    if (!v.empty()) ASSERT_FALSE(interned.is(id, std::u32string_view(v).substr(1))) << "a shorter value is another";
  }
  EXPECT_FALSE(interned.find(wide + U"b"));
  EXPECT_FALSE(interned.find(wide.substr(1)));

  Interned<std::string> etypes;
  EXPECT_EQ(etypes.id("PERSON"), 0u);
  EXPECT_EQ(etypes.id(std::string("\xff\0x", 3)), 1u);
  EXPECT_EQ(etypes.id("PERSON"), 0u);
  EXPECT_EQ(etypes.at(1), std::string("\xff\0x", 3));
  etypes.clear();
  EXPECT_EQ(etypes.id("EMAIL"), 0u);
  EXPECT_EQ(etypes.at(0), "EMAIL");
}

// Pairs packed one after another keep their own keys and values: a key that
// runs into its value ("ab" + "c", "a" + "bc") is still told apart.
TEST(PackedMap, AnswersAsAMapOfFirstValues) {
  std::mt19937 rng(3);
  PackedMap packed;
  std::map<std::string, std::string> given;
  auto text = [&] {
    std::string t;
    for (size_t n = rng() % 4; n; --n) t += "abc\0\xff"[rng() % 5];
    return t;
  };
  for (int i = 0; i < 30000; ++i) {
    std::string k = text(), v = text();
    ASSERT_EQ(packed.insert(k, v), given.emplace(k, v).second);
    std::string q = text();
    auto hit = packed.find(q);
    auto it = given.find(q);
    ASSERT_EQ(hit.has_value(), it != given.end());
    if (hit) ASSERT_EQ(*hit, it->second);
  }
  ASSERT_EQ(packed.size(), given.size());
  for (const auto& [k, v] : given) ASSERT_EQ(packed.find(k), std::optional<std::string_view>(v));
}

}  // namespace
}  // namespace tw
