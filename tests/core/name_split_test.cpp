// Splitting run-together names into initials and name words.
#include "core/name_split.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/text.h"

namespace tw::detail {
namespace {

std::string show(const std::optional<std::vector<NamePiece>>& r) {
  if (!r) return "-";
  std::string out;
  for (const NamePiece& p : *r) out += (out.empty() ? "" : " ") + std::string(p.kind == NamePiece::initial ? "I:" : "N:") + to_utf8(p.text);
  return out;
}

TEST(NameSplit, RunsSplitIntoInitialsAndNames) {
  struct Row {
    const char* run;
    const char* loose;   // not strict
    const char* strict;
  };
  const Row rows[] = {
      {"jsmith", "I:j N:smith", "I:j N:smith"},                    // an initial and a listed surname, in both modes
      {"johnsmith", "N:john N:smith", "-"},                        // given name and surname: never cut when strict
      {"smithjones", "N:smith N:jones", "N:smith N:jones"},         // two surnames
      {"jksmith", "I:j I:k N:smith", "I:j I:k N:smith"},           // two initials and a surname
      {"harrietwhitfield", "N:harriet N:whitfield", "-"},
      {"johnwalkerson", "N:john N:walkerson", "-"},                // a listed given name and an unlisted surname
      {"greenwood", "-", "-"},                                     // a surname beginning and ending read as one name
      {"smith", "-", "-"},                                         // one name
      {"michaelzzyzx", "-", "-"},                                  // the models do not favour a cut
      {"js", "-", "-"},                                            // too short
      {"abc", "-", "-"},
  };
  for (const Row& r : rows) {
    const std::u32string run = from_utf8(r.run);
    EXPECT_EQ(show(_segment(run, false)), r.loose) << r.run;
    EXPECT_EQ(show(_segment(run, true)), r.strict) << r.run << " strict";
    EXPECT_EQ(show(_segment(run, false)), show(_segment(run, false)));  // the same every time
  }
}

// Splitting tries every cut of a run, so its cost grows with the square of the
// run: a run past the longest local part a mail system takes (64) is never
// cut, while one of 64 still is.
TEST(NameSplit, RunsPastSixtyFourLettersReadAsOneName) {
  const std::string tail = "andersonwhitfieldharringtonmacdonaldfitzgeraldsutherlandworthington";
  const struct {
    std::string head;
    const char* first_piece;
  } rows[] = {{"john", "N:john"}, {"x", "I:x"}};
  for (const auto& r : rows) {
    const std::string at64 = r.head + tail.substr(0, 64 - r.head.size());
    EXPECT_EQ(show(_segment(from_utf8(at64))), std::string(r.first_piece) + " N:" + at64.substr(r.head.size()));
    EXPECT_EQ(show(_segment(from_utf8(at64 + "s"))), "-") << r.head;
  }
  EXPECT_EQ(show(_segment(from_utf8("john" + std::string(1600, 's') + "smith"))), "-");
}

// Each thread remembers its answers: asked strict first, and again after
// more runs than it keeps, a run splits as a thread that never met it splits it.
TEST(NameSplit, RememberedAnswersFollowTheRunAndTheMode) {
  const char* runs[] = {"johnsmith", "harrietwhitfield", "jsmith", "smithjones", "johnwalkerson", "greenwood"};
  std::vector<std::string> fresh;
  std::thread([&] {
    for (const char* r : runs) fresh.push_back(show(_segment(from_utf8(r), false)) + "|" + show(_segment(from_utf8(r), true)));
  }).join();
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(runs); ++i) {
      const std::u32string run = from_utf8(runs[i]);
      const std::string strict = show(_segment(run, true));
      EXPECT_EQ(show(_segment(run, false)) + "|" + strict, fresh[i]) << runs[i] << " round " << round;
    }
    for (int n = 0; n < 5000; ++n) _segment(U"qz" + from_utf8(std::to_string(n)), n % 2 == 0);
  }
}

TEST(NameSplit, PiecesSpellTheRun) {
  for (const char* run : {"jsmith", "johnsmith", "smithjones", "jksmith", "xqzkarlsson", "jbrownsmith", "annabelwright"}) {
    const auto r = _segment(from_utf8(run));
    if (!r) continue;
    std::u32string joined;
    for (const NamePiece& p : *r) {
      if (p.kind == NamePiece::initial) EXPECT_EQ(p.text.size(), 1u);
      joined += p.text;
    }
    EXPECT_EQ(to_utf8(joined), run);
  }
}

TEST(NameSplit, ModelsPreferNameShapedSpellings) {
  EXPECT_GT(name_score('L', U"johnson"), name_score('L', U"xqzjvbk"));
  EXPECT_GT(name_score('F', U"maria"), name_score('F', U"mxrqa"));
  EXPECT_LT(name_score('F', U"maria"), 0.0);
  EXPECT_EQ(name_score('L', U"johnson"), name_score('L', U"johnson"));
}

}  // namespace
}  // namespace tw::detail
