// Composed-form and name-gap views.
#include <gtest/gtest.h>

#include "run/text_views.h"

namespace tw {
namespace {

TEST(NfcView, OnlyMadeWhenTheTextIsNotComposed) {
  EXPECT_FALSE(NfcView::of(U"plain ascii"));
  EXPECT_FALSE(NfcView::of(U"Ren\u00e9"));
  EXPECT_FALSE(NfcView::of(U""));
  EXPECT_TRUE(NfcView::of(U"Rene\u0301"));
}

TEST(NfcView, MapsRangesBackToWholeClusters) {
  auto v = NfcView::of(U"Rene\u0301 X");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text, U"Ren\u00e9 X");
  EXPECT_EQ(v->span(0, 4), std::make_pair(size_t{0}, size_t{5}));  // the accent comes along
  EXPECT_EQ(v->span(3, 4), std::make_pair(size_t{3}, size_t{5}));
  EXPECT_EQ(v->span(5, 6), std::make_pair(size_t{6}, size_t{7}));
  // Positions past the end of the view land on the end of the source, here 7, as an empty range.
  EXPECT_EQ(v->span(9, 9), std::make_pair(size_t{7}, size_t{7}));
  // The replaced piece spells its accent as a separate mark, so the replacement takes the same
  // spelling. X on the next line has no mark to follow, and the composed letter stays.
  EXPECT_EQ(v->fit(U"Rene\u0301", U"Andr\u00e9"), U"Andre\u0301");
  EXPECT_EQ(v->fit(U"X", U"\u00e9"), U"\u00e9");
}

TEST(NfcView, ConjoiningJamoComposeIntoOneSyllable) {
  auto v = NfcView::of(U"\u1100\u1161");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text, U"\uAC00");
  EXPECT_EQ(v->span(0, 1), std::make_pair(size_t{0}, size_t{2}));
}

TEST(GapView, ClosesWideGapsBeforeACapitalOnly) {
  auto v = GapView::of(U"Anna  Berg");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text, U"Anna Berg");
  EXPECT_EQ(v->span(0, 9), std::make_pair(size_t{0}, size_t{10}));
  EXPECT_TRUE(GapView::of(U"Anna\tBerg"));
  EXPECT_FALSE(GapView::of(U"Anna Berg"));
  EXPECT_FALSE(GapView::of(U"Anna  berg"));
  // The gap has an upper width: a run of 33 spaces yields no view, even before a capital.
  EXPECT_FALSE(GapView::of(U"Anna" + std::u32string(33, U' ') + U"Berg"));
}

TEST(FitGaps, CarriesThePieceSeparatorsOverWhenWordCountsMatch) {
  EXPECT_EQ(fit_gaps(U"Anna  Berg", U"Nora Quist"), U"Nora  Quist");
  // Two words against three leave a gap without a partner, so the replacement keeps its own
  // spacing.
  EXPECT_EQ(fit_gaps(U"Anna  Berg", U"Nora Lee Quist"), U"Nora Lee Quist");
  EXPECT_EQ(fit_gaps(U"Anna Berg", U"Nora Quist"), U"Nora Quist");
}

}  // namespace
}  // namespace tw
