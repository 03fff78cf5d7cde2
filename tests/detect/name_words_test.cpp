// Name-word tests, name vocabularies and name-shape tests, on the compiled-in
// word lists and the English language layer's name scores.
#include <gtest/gtest.h>

#include <random>

#include "core/text.h"
#include "detect/name_words.h"

namespace tw::detail {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }

std::string trimmed(const std::u32string& text, std::optional<Range> r) {
  return r ? to_utf8(text.substr(r->first, r->second - r->first)) : "<none>";
}

TEST(TrimName, KeepsTheNameWordsOfACandidate) {
  struct Case {
    const char* text;
    bool slot_first;
    const char* want;
  } cases[] = {
      {"Dr Anna Kowalczyk's", false, "Anna Kowalczyk"},
      {"Anna Kowalczyk, Warsaw", false, "Anna Kowalczyk"},
      {"Kowalczyk, Anna", false, "Kowalczyk, Anna"},
      {"Anna Kowalczyk 2024", false, "Anna Kowalczyk"},
      {"Anna K.", false, "Anna"},
      {"Anna\nKowalczyk", false, "Anna"},
      {"Anna\tKowalczyk", false, "Anna"},
      {"Piet van Dijk", false, "Piet van Dijk"},
      {"Piet van", false, "Piet"},
      {"Ben", false, "Ben"},  // a given name that is also a particle
      {"Del's", false, "Del"},
      // A possessive ends the name: what follows is the thing owned.
      {"Whitfield's Social Security", false, "Whitfield"},
      {"Anna Kowalczyk’s Silver Street", false, "Anna Kowalczyk"},
      {"Anna O'Neill Smith", false, "Anna O'Neill Smith"},
      {"J. Smith", false, "J. Smith"},
      {"Dr Anna", true, "<none>"},
      {"Secretary Cardona", false, "Cardona"},  // a role word before a name is passed over
      {"President Vladimir Putin", false, "Vladimir Putin"},
      {"Secretary", false, "<none>"},
      {"Secretary\nCardona", false, "<none>"},
      {"the report", false, "<none>"},
      // A run of particles stays inside a name; a run with nothing after it does not.
      {"Ramón de la Cruz Villanueva", false, "Ramón de la Cruz Villanueva"},
      {"Ludwig van der Berg", false, "Ludwig van der Berg"},
      {"Juan de los Santos", false, "Juan de los Santos"},
      {"Mac Carthy", false, "Mac Carthy"},  // a family-name prefix written apart
      {"Ó Briain", false, "Ó Briain"},
      {"Maria de las Nieves", false, "Maria de las Nieves"},
      {"Ramón de la", false, "Ramón"},
      {"Ramón de la\nCruz", false, "Ramón"},
      // A two-letter given name that is also a common word closes a name that
      // opens with a family name, and nowhere else.
      {"Li Na", false, "Li Na"},
      {"Nguyen Van An", false, "Nguyen Van An"},
      {"Li NA", false, "Li"},
      {"Li. Na", false, "Li"},
      {"Li Na Smith", false, "Li"},
      {"Anna Na", false, "Anna"},
      {"Li Wei Na", false, "Li Wei"},
      {"Tran Thi My", false, "Tran Thi My"},  // a Vietnamese middle name is no second head
      {"Tran Hong My", false, "Tran Hong"},
      {"Le An", false, "Le An"},  // a family name that is also a particle heads the name
      // In capitals only as a person field's value.
      {"NGUYEN VAN AN", true, "NGUYEN VAN AN"},
      {"NGUYEN VAN AN", false, "NGUYEN"},
      {"Nguyen Van AN", true, "Nguyen"},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    EXPECT_EQ(trimmed(t, _trim_name(t, 0, t.size(), c.slot_first)), c.want) << c.text;
  }
}

TEST(NameyTrim, StopsAtContractionsAndOrdinaryWords) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Ines I've been", "Ines"},
      {"Ines Varga Hardware", "Ines Varga"},
      {"Kowalski Olga", "Kowalski Olga"},
      {"Table Ines", "<none>"},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    EXPECT_EQ(trimmed(t, _namey_trim(t, {0, t.size()}, {})), c.want) << c.text;
  }
}

TEST(NameWords, ThresholdsOnTheNameScore) {
  // Name scores: Table -0.47, Mary -0.03, Kowalski 0.90; "Wojciechowska" has no vector.
  EXPECT_TRUE(_wordlike(U"Table"));
  EXPECT_TRUE(_wordlike(U"Mary"));
  EXPECT_FALSE(_wordlike(U"Kowalski"));
  EXPECT_FALSE(_wordlike(U"Wojciechowska"));  // no vector: not word-like
  EXPECT_TRUE(_ordinary_word(U"Table."));
  EXPECT_FALSE(_ordinary_word(U"Smith"));  // a listed family name never is
  EXPECT_FALSE(_ordinary_word(U"to"));     // too short
  EXPECT_TRUE(_common_given(U"will"));     // a common lower-case word first
  EXPECT_FALSE(_common_given(U"Ines"));
  EXPECT_TRUE(_common_given(U"Summer"));  // -0.60 lower-case: mostly a word
  EXPECT_FALSE(_common_given(U"Jim"));    // -0.18: a frequent name, not a word
  EXPECT_TRUE(_namey(U"Kowalski"));
  EXPECT_TRUE(_namey(U"Ines-Li"));  // a short part passes inside a longer name
  EXPECT_TRUE(_namey(U"Li"));    // a listed family name of any length
  EXPECT_FALSE(_namey(U"Zq"));   // unlisted, no vector and under 3 letters
  EXPECT_FALSE(_namey(U"Road"));  // a street type that is no listed family name
  EXPECT_FALSE(_namey(U"Total"));
  EXPECT_FALSE(_namey(U"Hardware"));
  EXPECT_TRUE(_namey(U"Varga's"));
}

// A found given name's first letters name its bearer only where they are no
// word and read well as a name: "gav" (0.99) of Gavin; not "sim" (0.39) of
// Simon, the month "jul" (0.53) of Julia, the English "mar" of Marcus, nor
// any clipping of a word that is no listed given name.
TEST(NameWords, GivenNameClippings) {
  const struct {
    const char32_t* given;
    std::vector<std::u32string> want;
  } cases[] = {
      {U"gavin", {U"gav"}}, {U"Gavin", {U"gav"}}, {U"simon", {}}, {U"julia", {}},
      {U"marcus", {}},      {U"mark", {}},        {U"gavel", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(_given_clippings(c.given), c.want) << to_utf8(c.given);
}

// The words of a text are exactly its non-blank runs.
TEST(NameWords, WordsOfAreTheBlankSeparatedRuns) {
  const std::u32string cases[] = {U"",        U" ",          U"Ann",   U"  Ann  Lee ", U"Ann\tLee\nBo",
                                  U"a\u00A0b", U"\x1C x \x1F", U"Zoë-Li", U"one two three four five six"};
  for (const std::u32string& t : cases) {
    std::vector<std::u32string> plain;
    for (auto [a, b] : blank_words(t, 0, t.size())) plain.push_back(t.substr(a, b - a));
    EXPECT_EQ(words_of(t), plain) << to_utf8(t);
  }
  EXPECT_EQ(words_of(U" Ann  Lee "), (std::vector<std::u32string>{U"Ann", U"Lee"}));
}

// How a word is cut into parts for the name test: possessives and outer
// punctuation go first, empty parts between marks count for nothing, and a
// part that is not all letters fails the word.
TEST(NameWords, NameyPartsOfAWord) {
  const struct {
    const char* word;
    bool strong;
    bool namey;
  } cases[] = {
      {"O'Brien", false, true},  {"(Kowalski),", false, true}, {"Kowalski's.", true, true}, {"-Kowalski", false, true},
      {"Kowalski-", false, true}, {"Ines--Li", false, true},   {"Ines-Li", true, true},     {"Mary-2", false, false},
      {"x1", false, false},       {"'s", false, false},         {"--", false, false},         {"", false, false},
      {"Li's", false, true},      {"Table-Mary", false, false}, {"Ngozi’s", false, true},    {"Zq-Li", false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(_namey(from_utf8(c.word), c.strong), c.namey) << c.word << " " << c.strong;
}

TEST(NameWords, VocativeWords) {
  FixedTextSet given{U"ines"}, family{U"varga"};
  EXPECT_TRUE(_vocative_word(U"Ines", given, family));
  EXPECT_TRUE(_vocative_word(U"Wojciechowska", given, family));  // no vector: name-like
  EXPECT_FALSE(_vocative_word(U"JPK", given, family));
  EXPECT_FALSE(_vocative_word(U"Ltd", given, family));
  EXPECT_FALSE(_vocative_word(U"I'm", given, family));
  EXPECT_FALSE(_vocative_word(U"Table", given, family));
  EXPECT_FALSE(_vocative_word(U"Mary", given, family, true));  // -0.03 is below 0.0 even when loose
}

TEST(NameWords, CompoundWordsOfBusinessPaperwork) {
  EXPECT_TRUE(_compound_word(U"Timesheet"));
  EXPECT_TRUE(_compound_word(U"Workbooks"));
  EXPECT_FALSE(_compound_word(U"Smith"));     // shorter than 6
  EXPECT_FALSE(_compound_word(U"Kowalski"));  // halves are no words
  EXPECT_FALSE(_compound_word(U"Hughes"));    // a census surname
}

TEST(NameValues, WordyThingAndLowerCaseNames) {
  EXPECT_TRUE(_wordy_name(U"Desk Chair"));
  EXPECT_FALSE(_wordy_name(U"Nadia Varga"));
  EXPECT_FALSE(_wordy_name(U"Jack England"));  // a country that is a common family name
  EXPECT_TRUE(_wordy_name(U"Team England"));
  EXPECT_TRUE(_thing_value(U"Desk Chair"));
  EXPECT_TRUE(_thing_value(U"Chair"));
  EXPECT_FALSE(_thing_value(U"Nadia Varga"));
  EXPECT_TRUE(_lower_full_name(U"nadia", U"varga"));
  EXPECT_TRUE(_lower_full_name(U"mary", U"jones"));    // frequent names score low
  EXPECT_TRUE(_lower_full_name(U"john", U"smith"));
  EXPECT_FALSE(_lower_full_name(U"summer", U"smith"));  // mostly a word
  EXPECT_FALSE(_lower_full_name(U"ines", U"varga"));  // no English given name
  EXPECT_FALSE(_lower_full_name(U"will", U"varga"));  // a common word first
  EXPECT_FALSE(_lower_full_name(U"ines", U"way"));    // a street word
  EXPECT_TRUE(_lower_full_name(U"mary-jane", U"smith"));  // each given part passes
  EXPECT_FALSE(_lower_full_name(U"mary-will", U"smith"));
  EXPECT_TRUE(_lower_full_name(U"liam", U"o'connor"));
  EXPECT_TRUE(_lower_full_name(U"liam", U"o’brien"));
  EXPECT_FALSE(_lower_full_name(U"liam", U"o'clock"));
}

TEST(NameValues, OrganisationEnds) {
  std::u32string t = U"Ines Varga Ltd and more";
  EXPECT_EQ(_org_end(t, 0, 14), std::optional<size_t>(14));
  EXPECT_EQ(_org_end(t, 0, 10), std::optional<size_t>(14));
  EXPECT_EQ(_org_end(t, 15, 23), std::nullopt);
}

TEST(Vocabularies, CensusRanksAndRareSurnames) {
  EXPECT_EQ(census_rank_of(U"smith"), 0);  // listed twice: the first position wins
  EXPECT_EQ(census_rank_of(U"varga"), std::optional<int>(4180));
  EXPECT_EQ(census_rank_of(U"kowalczyk"), std::nullopt);
  EXPECT_TRUE(_surname_like(U"hughes"));
  EXPECT_TRUE(_rare_surname(U"Kowalczyk"));
  EXPECT_FALSE(_rare_surname(U"Varga"));   // census rank 4,180: common enough
  EXPECT_FALSE(_rare_surname(U"Reyes"));   // a common census name
  EXPECT_FALSE(_rare_surname(U"Ely"));     // short, and a place
  EXPECT_FALSE(_rare_surname(U"London"));  // a place
  EXPECT_FALSE(_rare_surname(U"Nowak2"));
  EXPECT_TRUE(_listed_name(U"Garcia,"));  // a census surname no name list holds
  EXPECT_TRUE(_given_any().count(U"olga"));  // Latin spellings of Cyrillic given names count
}

TEST(NameShape, UncasedScripts) {
  EXPECT_TRUE(_uncased_name(u("王小明")));
  EXPECT_FALSE(_uncased_name(u("王小明王小明")));  // six characters in one word
  EXPECT_TRUE(_uncased_name(u("محمد بن عبد الله الحسن")));
  EXPECT_FALSE(_uncased_name(u("משה בן דוד לוי כהן")));  // five Hebrew words
  EXPECT_FALSE(_uncased_name(u("株式会社 田中")));        // an organisation word
  EXPECT_TRUE(_uncased_name(u("Γιώργος Παπαδόπουλος")));
  // Cyrillic is cased, as Latin is: neither alone nor beside another script.
  EXPECT_FALSE(_uncased_name(u("Глеб Ветров")));
  EXPECT_FALSE(_uncased_name(u("Γιώργος Ветров")));
}

TEST(NameShape, Verdicts) {
  struct Case {
    const char* val;
    const char* want;
  } cases[] = {
      {"Ines Varga", "yes"},       {"Ana de Souza", "yes"},     {"Ines J. Varga", "yes"},
      {"Desk Lamp", "maybe"},      {"Ines Varga Ltd", ""},      {"Ines St Varga", ""},
      {"Ines", ""},                {"Ana Maria de la Souza Costa", ""}, {"Ines Ipswich", "maybe"},
      {"Ines Leeds", "yes"},  // Leeds is a census family name too: a given and family name pair
      // Each list that vetoes a word, and the brands common enough as family names that do not.
      {"Mr Ines Varga", ""},       {"Ines Hotel", ""},          {"Ines Varga Holdings", ""},
      {"Anna Account", ""},        {"Ines Ferrari", ""},        {"Ines Dyson", "yes"},
      {"Ines Disney", "maybe"},    {"Grace Varga", "yes"},      {"Faith Hope", "maybe"},
  };
  for (const auto& c : cases) EXPECT_EQ(_name_shaped(u(c.val)), c.want) << c.val;
}

TEST(NameShape, SlotStrengthAndCues) {
  EXPECT_EQ(_slot_strength(U"Mobile"), "other");
  EXPECT_EQ(_slot_strength(U"Ship to"), "person");
  EXPECT_EQ(_slot_strength(U"Colour"), "");
  std::u32string t = U"Parcel for Ines. Dear Ines. We called Ines.";
  EXPECT_EQ(_person_cue_before(t, t.find(U"Ines")), "weak");
  EXPECT_EQ(_person_cue_before(t, t.find(U"Ines", 16)), "strong");
  EXPECT_EQ(_person_cue_before(t, t.rfind(U"Ines")), "strong");
  EXPECT_EQ(_person_cue_before(t, 0), "");
}

// Where a known name's word stands for a place or a thing instead: the word
// is the last occurrence of `word` in `text`.
TEST(NameShape, PlaceAndArticleContexts) {
  const struct {
    const char* text;
    const char* word;
    bool given_name;
    bool place;
    bool article;
  } cases[] = {
      {"She moved to Georgia", "Georgia", true, true, false},
      {"He flew back to Jordan", "Jordan", true, true, false},
      {"She relocated from Virginia", "Virginia", true, true, false},
      {"She lives in Georgia", "Georgia", true, true, false},
      {"Offices in Austin, TX", "Austin", true, true, false},
      {"They moved to North Carolina", "Carolina", true, true, false},
      {"She met East Kelly", "Kelly", true, false, false},   // no place of that name
      {"In Georgia's view", "Georgia", true, false, false},  // someone's view
      {"a photo of Georgia", "Georgia", true, false, false},
      {"a photo of Georgia", "Georgia", false, true, false},
      {"She went to Georgia", "Georgia", true, false, false},
      {"I called Georgia", "Georgia", true, false, false},
      {"He bought a Ford", "Ford", true, false, true},
      {"An Ford", "Ford", true, false, true},
      {"Sold. A Ford", "Ford", true, false, true},
      {"the Crystal", "Crystal", true, false, true},
      {"J A Kelly", "Kelly", true, false, false},  // an initial
      {"He said that Kelly", "Kelly", true, false, false},
      {"Dear Kelly", "Kelly", true, false, false},
  };
  for (const auto& c : cases) {
    const std::u32string t = u(c.text);
    const size_t a = t.rfind(u(c.word));
    const size_t b = a + u(c.word).size();
    EXPECT_EQ(_town_context(t, a, b, c.given_name), c.place) << c.text;
    EXPECT_EQ(_article_before(t, a), c.article) << c.text;
  }
}

TEST(NameShape, KnownNamePartsAndTitleEdges) {
  std::u32string t = U"Ines Varga\nNOWAK\nLi\n";
  auto parts = _known_name_parts(t, {{0, 10}, {11, 16}, {17, 19}});
  EXPECT_TRUE(parts.given.count(U"Ines"));
  EXPECT_TRUE(parts.family.count(U"Varga"));
  EXPECT_TRUE(parts.family_alone.count(U"Nowak"));
  EXPECT_EQ(parts.family_alone.size(), 1u);
  EXPECT_TRUE(_known_name_parts(t, {{0, 16}}).given.empty());  // a span over a line break is skipped
  EXPECT_FALSE(title_edge_word(U"Ines"));
  EXPECT_TRUE(title_edge_word(U"Report"));
  EXPECT_TRUE(_at_title_edge(U"HR | Reyes", 5));
  EXPECT_FALSE(_at_title_edge(U"met Reyes", 4));
}

// The word views, and the first and last word, are the words words_of copies.
TEST(NameShape, WordViewsAreTheWordsOf) {
  for (const char32_t* text : {U"", U"   ", U"Ann", U"  Ann  Lee ", U"Ann\tLee\nSmith", U"a\u00A0b  c", U"x,  y. z!"}) {
    const std::vector<std::u32string> words = words_of(text);
    const std::vector<std::u32string_view> views = word_views(text);
    ASSERT_EQ(views.size(), words.size()) << to_utf8(text);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(views[i], words[i]) << to_utf8(text);
    EXPECT_EQ(first_word_of(text), words.empty() ? U"" : words.front()) << to_utf8(text);
    EXPECT_EQ(last_word_of(text), words.empty() ? U"" : words.back()) << to_utf8(text);
  }
}

// The union kept by RangeCover must answer every question as the plain list
// does: touching, nested and overlapping ranges, empty ranges and empty
// questions, after each range added.
TEST(NameShape, RangeCoverAnswersAsTheList) {
  const std::vector<Range> ranges = {{4, 7}, {7, 9}, {12, 13}, {2, 5}, {15, 15}, {11, 18}, {20, 22}, {3, 3}, {21, 21},
                                   {8, 11}, {0, 1}, {23, 24}, {1, 2}};
  RangeCover cover;
  std::vector<Range> list;
  for (Range r : ranges) {
    cover.add(r.first, r.second);
    list.push_back(r);
    for (size_t s = 0; s < 25; ++s)
      for (size_t e = 0; e < 25; ++e)
        ASSERT_EQ(cover.overlaps(s, e), _overlaps(s, e, list)) << "after " << list.size() << " ranges: " << s << "-" << e;
  }
  EXPECT_FALSE(RangeCover().overlaps(0, 5));
}

// The per-text index must give exactly the answers of the scan it replaces.
TEST(NameShape, NameHeadsAnswersAsTheScan) {
  struct Case {
    const char* text;
    const char* word;
    bool heads;
  } cases[] = {
      {"Visit Tesla Motors today", "Tesla", true},
      {"Ines Varga called", "Ines", false},              // a family name follows
      {"Ines Varga and later Ines Group", "Ines", true},  // any one mention is enough
      {"the Ines\tGroup", "Ines", true},
      {"Ines   Group", "Ines", true},
      {"x-Ines Group", "Ines", false},  // not standing on its own
      {"Ines, Group", "Ines", false},   // no blank right after it
      {"Ines Group", "Ine", false},     // only part of a word
      {"Group Ines", "Ines", false},
      {"O'Brien Holdings", "O'Brien", true},
      {"O'Brien Holdings", "Brien", false},
      {"Ines Group Holdings", "Ines Group", true},  // several words: looked for as written
      {"Ines group", "Ines", false},
      {"", "Ines", false},
      {"Ines Group", "", false},
      // The speaker's "I" is no word of the name; a ruler's number before
      // "of", or ending the text, still is.
      {"Tell Jordan I said thanks", "Jordan", false},
      {"Ask Will I'll wait", "Will", false},
      {"Ask Will I’m here", "Will", false},
      {"Henry I of England", "Henry", true},
      {"Jordan I", "Jordan", true},
      {"Jordan Index rose", "Jordan", true},
      {"Tell Jordan I said it and see Jordan Travel", "Jordan", true},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text), w = u(c.word);
    EXPECT_EQ(_heads_a_name(t, w), c.heads) << c.text << " / " << c.word;
    NameHeads heads(t);
    EXPECT_EQ(heads(w), c.heads) << c.text << " / " << c.word;
    EXPECT_EQ(heads(w), c.heads) << c.text << " / " << c.word << " (asked twice)";
  }
}

// The look-up form must hold the very word lower_word gives, on either side
// of its in-place length and outside ASCII; the view form of strip_ends the
// very text strip_ends gives.
TEST(NameWords, LowerWordForLookUpAndStrippedView) {
  const std::u32string exact(32, U'Q'), over(33, U'Q');
  const std::u32string cases[] = {
      U"",      U"a",      U"ANN",      U"McDonald", U"O'BRIEN-SMITH", U"Zoë",     U"ÉMILE",  U"STRASSE",
      U"Straße", U"İstanbul", U"ΣΟΦΙΑ", U"a1_B2.",   exact,          over,       U"ЖЕНЯ", U"Ann LEE",
      U"ANNA-ЖЕНЯ", U"MCİ",
  };
  for (const std::u32string& w : cases) {
    const LowerWord lw(w);
    EXPECT_EQ(lw.view(), lower_word(w)) << to_utf8(w);
    EXPECT_EQ(std::u32string_view(lw), lower_word(w)) << to_utf8(w);
  }
  const TextSet set{U"ann", std::u32string(33, U'q'), U"zoë"};
  EXPECT_TRUE(set.contains(LowerWord(U"ANN").view()));
  EXPECT_TRUE(set.contains(LowerWord(over).view()));
  EXPECT_TRUE(set.contains(LowerWord(U"ZOË").view()));
  EXPECT_FALSE(set.contains(LowerWord(exact).view()));

  const std::u32string stripped_cases[] = {U"", U".", U"..,", U"Ann.", U",Ann,", U"A.B.", U"'s'", U".,x;:"};
  for (const std::u32string& w : stripped_cases)
    EXPECT_EQ(stripped(w, U".,;:'"), strip_ends(w, U".,;:'")) << to_utf8(w);
}

// The last lower-case words before a name are read by a loop: on every text
// they are what the pattern's search finds.
TEST(NameWords, TrailingLowerWordsAreThePatternsMatch) {
  std::vector<std::u32string> texts;
  for (const char* t : {"spoke with ", "called  ", "Name: the contact person ", "x.abc ", "Xabc\t", "a b c d ",
                        "first name\t ", "o’neil-x ", "a_b 1c ", "Ann ", "", " ", "abc", "ab\ncd ", "\u00E9t\u00E9 x ",
                        "a.b c ", "-ab cd ", "ABC def ", "aB c ", "a1 b2 c3 d4 "})
    texts.push_back(from_utf8(t));
  std::mt19937 rng(47);
  const std::u32string chars = U"abzAZ  \t\t.-'\u2019_1\n\u00E9:";
  for (int n = 0; n < 20000; ++n) {
    std::u32string text;
    for (size_t len = rng() % 24; len > 0; --len) text += chars[rng() % chars.size()];
    texts.push_back(text);
  }
  for (const std::u32string& text : texts) {
    Match m;
    const bool found = TRAILING_LOWER_WORDS_RX().search(text, m);
    const auto fast = _trailing_lower_words(text);
    ASSERT_EQ(fast.has_value(), found) << to_utf8(text);
    if (found) EXPECT_EQ(to_utf8(*fast), to_utf8(m.str(text, 1))) << to_utf8(text);
  }
}

}  // namespace
}  // namespace tw::detail
