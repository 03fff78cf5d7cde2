// Reading a pattern's text for the words its matches open with: each case
// gives what a match must open with, and the patterns where a match may open
// otherwise (or cannot be read) give nothing.
#include "detect/opening_words.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::detail {
namespace {

std::string joined(const std::vector<std::u32string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + to_utf8(s);
  return out;
}

TEST(OpeningWords, ReadsLiteralsGroupsClassesAndQuantifiers) {
  struct Case {
    const char* pattern;
    size_t longest;
    const char* prefixes;
    const char* words;
  } cases[] = {
      {"(?<!\\w)(?:to|from|cc)[ \\t]*:", 5, "", "cc from to"},
      {"(?i)Dear|Hi\\b", 5, "dear hi", ""},
      {"name s?:", 5, "", "name"},  // a blank ends the word
      {"names?:", 5, "names", "name"},  // the length ends a word as a prefix
      {"ansprechpartner(?:in)?", 5, "anspr", ""},
      {"[ée]tabli[ \\t]+par", 4, "etab étab", ""},
      {"(?:dossier[ \\t]+)?suivi", 5, "dossi suivi", ""},
      {"(?:co-?)?(?:buyer|lender)", 5, "buyer cobuy colen lende", "co"},
      {"M&S|J\\.P|JP\\.?[ \\t]*Morgan", 5, "jpmor", "j jp m"},
      {"ab(?:c|d)?[ \\t]", 5, "", "ab abc abd"},
      {"ab-|abc?", 5, "ab abc", ""},  // a whole word that a prefix lets in is dropped
      {"Mc[A-Z]\\w+", 5, "mc", ""},             // a range ends the word's known part
      {"ab+c", 5, "ab", ""},                    // a letter that repeats
      {"x{2,3}y", 5, "x", ""},
      {"\\x{C9}cole|\\x{17F}ign", 5, "sign école", ""},  // folded: the long s is an s
      {"KELVIN\\b", 3, "kel", ""},
      {"(?<name>abc)(?=\\d)", 5, "abc", ""},
      {"(?|ab(c)|ab(d))", 5, "abc abd", ""},
      {"(?i:stra(?:ß|ss)e)", 5, "stras straß", ""},
      {"^[ \\t]*x", 5, "", ""},  // may open with a blank: unknown
  };
  for (const Case& c : cases) {
    const OpeningWords o = opening_words(from_utf8(c.pattern), c.longest);
    if (std::string(c.prefixes).empty() && std::string(c.words).empty()) {
      EXPECT_FALSE(o.known) << c.pattern;
      continue;
    }
    ASSERT_TRUE(o.known) << c.pattern;
    EXPECT_EQ(joined(o.prefixes), c.prefixes) << c.pattern;
    EXPECT_EQ(joined(o.words), c.words) << c.pattern;
  }
}

TEST(OpeningWords, GivesUpWhereAMatchMayOpenWithoutAWord) {
  for (const char* p : {"", "a?", "a*", "(?:x|)", "\\w+", "[^a]bc", ".abc", "-on", "(?:a|\\.)", "[-–]x", "\\d{3}",
                        "(?=abc)", "\\bx|(?:\\s)", "(a)\\1", "\\Qab\\E", "(?#c)ab", "(?x) a b", "ab(", "ab)", "a{2",
                        "[[:alpha:]]x", "\\p{Lu}\\p{Ll}+"})
    EXPECT_FALSE(opening_words(from_utf8(p), 5).known) << p;
}

}  // namespace
}  // namespace tw::detail
