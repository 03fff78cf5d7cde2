// The per-thread memory of word tests: the answers are the test's own, and a
// word is tested once while it is remembered.
#include "detect/word_answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace tw::detail {
namespace {

TEST(WordAnswers, GivesTheTestsAnswerAndAsksEachWordOnce) {
  std::map<std::u32string, int> asked;
  auto test = [&](std::u32string_view w) {
    ++asked[std::u32string(w)];
    return w.size() % 2 == 0;
  };
  WordAnswers<> answers;
  for (int round = 0; round < 2; ++round)
    for (std::u32string_view w : {U"Okafor", U"Lee", U"", U"okafor"}) EXPECT_EQ(answers.get(w, test), w.size() % 2 == 0);
  for (const auto& [word, times] : asked) EXPECT_EQ(times, 1);
  EXPECT_EQ(asked.size(), 4u);  // case tells words apart
}

TEST(WordAnswers, StaysRightPastItsBoundAndWhenTheTestAsksItAgain) {
  WordAnswers<std::u32string> answers;
  // The test asks the same memory of a shorter word, as one test of a name asks another.
  std::function<std::u32string(std::u32string_view)> test = [&](std::u32string_view w) -> std::u32string {
    return w.size() <= 1 ? std::u32string(w) : answers.get(w.substr(1), test) + w[0];
  };
  for (int n = 0; n < 10'000; ++n) {
    std::u32string w;
    for (int k = n; k > 0; k /= 7) w += static_cast<char32_t>(U'a' + k % 7);
    std::u32string reversed(w.rbegin(), w.rend());
    ASSERT_EQ(answers.get(w, test), reversed) << n;
  }
}

}  // namespace
}  // namespace tw::detail
