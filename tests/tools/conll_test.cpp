// Tests of how the entity tools rebuild running text from a corpus's tokens.
#include <gtest/gtest.h>

#include "core/text.h"
#include "tools/conll.h"

namespace tw {
namespace {

std::string text_of(std::vector<std::string> words, std::vector<std::string> tags = {}) {
  std::vector<std::u32string> w;
  for (const auto& x : words) w.push_back(from_utf8(x));
  auto d = tools::detokenise(w, tags);
  // Every token is found where the text says it is.
  for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(d.text.substr(d.pos[i].first, d.pos[i].second - d.pos[i].first), w[i]);
  return to_utf8(d.text);
}

TEST(Detokenise, JoinsWhereEnglishWritesNoSpace) {
  EXPECT_EQ(text_of({"Arafat", "'s", "men", "(", "sic", ")", "did", "n't", "."}), "Arafat's men (sic) didn't.");
  EXPECT_EQ(text_of({"a", "well", "-", "known", "al", "-", "Sadr"}), "a well-known al-Sadr");
  // Between two capitalised words, without tags, a hyphen reads as a dash.
  EXPECT_EQ(text_of({"Bryan", "Hull", "-", "Analyst"}), "Bryan Hull - Analyst");
}

TEST(Detokenise, JoinsMarksInsideOneEntity) {
  EXPECT_EQ(text_of({"said", "Joan", "Johnson", "-", "Freese", "."}, {"O", "B-PER", "I-PER", "I-PER", "I-PER", "O"}),
            "said Joan Johnson-Freese.");
  EXPECT_EQ(text_of({"Maureen", "O", "'", "Hara", "won"}, {"B-PER", "I-PER", "I-PER", "I-PER", "O"}), "Maureen O'Hara won");
  // A dash between two entities, or after one, stays a dash; so does an
  // apostrophe that is not an initial's.
  EXPECT_EQ(text_of({"Bryan", "Hull", "-", "Analyst"}, {"B-PER", "I-PER", "O", "O"}), "Bryan Hull - Analyst");
  EXPECT_EQ(text_of({"Austria", "-", "Hungary"}, {"B-LOC", "O", "B-LOC"}), "Austria - Hungary");
  EXPECT_EQ(text_of({"Lorenzo", "de", "'", "Medici"}, {"B-PER", "I-PER", "I-PER", "I-PER"}), "Lorenzo de' Medici");
}

}  // namespace
}  // namespace tw
