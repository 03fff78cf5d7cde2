// Entity types and the Span and Replacement records.
#include "core/types.h"

#include <set>
#include <string>
#include <type_traits>
#include <unordered_set>

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(EntityTypes, EachConstantIsItsOwnNameInTheFixedOrder) {
  const char* expected[] = {"PERSON", "ORG", "STREET_ADDRESS", "CITY", "ZIP", "EMAIL", "PHONE",
                            "CREDIT_CARD", "IBAN", "ACCOUNT_NUMBER", "SSN", "TAX_ID", "PASSPORT",
                            "DRIVER_LICENSE", "ID_NUMBER", "USERNAME", "PASSWORD", "DATE_OF_BIRTH",
                            "IP_ADDRESS", "URL"};
  // The size is asserted first because the loop below indexes twenty entries.
  ASSERT_EQ(ALL_TYPES.size(), 20u);
  // A set drops duplicates, so twenty entries here mean that no two constants share a name.
  std::set<std::string_view> seen(ALL_TYPES.begin(), ALL_TYPES.end());
  EXPECT_EQ(seen.size(), 20u);
  // Compares by position, so moving a constant within the list fails even when the names stay the
  // same.
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(ALL_TYPES[i], expected[i]);
  EXPECT_EQ(PERSON, "PERSON");
  EXPECT_TRUE(is_entity_type("URL"));
  EXPECT_FALSE(is_entity_type("NAME"));
}

TEST(Records, SpanScoreDefaultsToOneAndTakesPartInEquality) {
  EXPECT_EQ(Span(3, 8, "PERSON").score(), 1.0);
  EXPECT_EQ(Span(3, 8, "PERSON"), Span(3, 8, "PERSON", 1.0));
  // The score counts in equality: 0.6 against the default 1.0 makes two spans of the same range
  // and type differ.
  EXPECT_NE(Span(3, 8, "PERSON"), Span(3, 8, "PERSON", 0.6));
  EXPECT_EQ(Span(4, 4, "CITY").start(), Span(4, 4, "CITY").end());  // empty spans are valid
}

TEST(Records, EqualRecordsCountOnceInSets) {
  // The first two spans are equal and merge; the third differs only in its score and stays, which
  // gives 2.
  std::unordered_set<Span> spans{Span(1, 2, "ZIP"), Span(1, 2, "ZIP"), Span(1, 2, "ZIP", 0.5)};
  EXPECT_EQ(spans.size(), 2u);
  // Here the type alone separates the third record from the two equal ones.
  std::unordered_set<Replacement> reps{Replacement(0, 3, U"Ann", U"Eve", "PERSON"),
                                       Replacement(0, 3, U"Ann", U"Eve", "PERSON"),
                                       Replacement(0, 3, U"Ann", U"Eve", "CITY")};
  EXPECT_EQ(reps.size(), 2u);
}

TEST(Records, FieldsCannotBeChangedOrLeftOut) {
  // Read-only accessors only, and every Replacement field is required.
  static_assert(!std::is_lvalue_reference_v<decltype(std::declval<Span&>().start())>);
  // These four arguments lack the entity type, so the constructor must not accept them. The check
  // runs at compile time, and a breach stops the build.
  static_assert(!std::is_constructible_v<Replacement, size_t, size_t, std::u32string, std::u32string>);
  // Span may leave out its score, the one optional field.
  static_assert(std::is_constructible_v<Span, size_t, size_t, std::string>);
}

}  // namespace
}  // namespace tw
