// Tests of the language layer: word-vector tests,
// entities, syntax for the event-time test, and use from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <tuple>

#include "core/text.h"
#include "detect/language.h"
#include "detect/language_words.h"
#include "detect/ner.h"
#include "detect/tokenizer.h"
#include "detect/vectors.h"

namespace tw {
namespace {

TEST(Vectors, OutOfVocabulary) {
  EXPECT_FALSE(is_oov(U"the"));
  EXPECT_FALSE(is_oov(U"THE"));  // the lower-cased word is looked up
  EXPECT_FALSE(is_oov(U"London"));
  EXPECT_TRUE(is_oov(U"Qzxvbnmwpt"));
  EXPECT_TRUE(is_oov(U""));
  EXPECT_TRUE(is_oov_safe(U"Qzxvbnmwpt"));
  EXPECT_EQ(detail::vocab_oov()(U"the"), false);
}

// The word index answers every word of the table with its own row (the most
// frequent one, were a word listed twice), and lowers ASCII and other
// scripts alike.
TEST(Vectors, EveryWordFindsItsRow) {
  const lang::VectorTable& t = lang::vector_table();
  ASSERT_GT(t.size(), 100000u);
  size_t wrong = 0;
  for (size_t r = 0; r < t.size(); ++r) wrong += t.find(t.word(static_cast<long>(r))) != static_cast<long>(r);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(t.find_word(U"LONDON"), t.find("london"));
  EXPECT_EQ(t.find_word(U"Zürich"), t.find("zürich"));
  EXPECT_EQ(t.find_word(U"ZÜRICH"), t.find("zürich"));
  EXPECT_EQ(t.find("no-such-word-qzx"), -1);
}

TEST(Vectors, NameScoreLeansTowardsNamesAndHonoursCase) {
  auto score = [](std::u32string_view w) { return detail::name_score(w).value_or(-99); };
  for (auto name : {U"Mary", U"Johnson", U"Ahmed", U"Olga"})
    for (auto word : {U"Table", U"Meeting", U"Account", U"Report"})
      EXPECT_GT(score(name), score(word)) << to_utf8(name) << " vs " << to_utf8(word);
  EXPECT_GT(score(U"Rose"), score(U"rose"));
  EXPECT_NEAR(score(U"Rose") - score(U"ROSE"), detail::CASE_LEAN, 1e-9);
  EXPECT_FALSE(detail::name_score(U"Qzxvbnmwpt").has_value());
  // Answers are kept per thread (bounded) and are the same once forgotten.
  const double rose = score(U"Rose");
  for (int i = 0; i < 9000; ++i) score(U"w" + ascii32(std::to_string(i)));
  EXPECT_EQ(score(U"Rose"), rose);
  EXPECT_GT(score(U"Rose"), score(U"rose"));
}

TEST(Vectors, StopWords) {
  const auto& s = detail::stop_words();
  for (auto w : {U"the", U"and", U"whereas", U"n't"}) EXPECT_TRUE(s.count(w)) << to_utf8(w);
  for (auto w : {U"london", U"invoice", U"The"}) EXPECT_FALSE(s.count(w)) << to_utf8(w);
}

struct Ent {
  std::string label, text;
  bool operator==(const Ent&) const = default;
};

std::vector<Ent> entities(std::string_view text) {
  lang::Doc d = detail::analyzer().parse(from_utf8(text));
  std::vector<Ent> out;
  for (const auto& e : d.ents) out.push_back({e.label, to_utf8(std::u32string_view(d.text).substr(e.start, e.end - e.start))});
  return out;
}

TEST(Entities, PeoplePlacesOrganisationsAndGroups) {
  EXPECT_EQ(entities("John Smith lives in London and works for Microsoft."),
            (std::vector<Ent>{{"PERSON", "John Smith"}, {"LOC", "London"}, {"ORG", "Microsoft"}}));
  EXPECT_EQ(entities("I met Maria Gonzalez at the Italian embassy in Paris."),
            (std::vector<Ent>{{"PERSON", "Maria Gonzalez"}, {"NORP", "Italian"}, {"LOC", "Paris"}}));
  // Handles are never entities: detection reads them as user names.
  for (const auto& e : entities("thanks @MariaGonzalez for the tip")) EXPECT_NE(e.text, "@MariaGonzalez");
}

// Group words are found in whatever case they are written and however
// their lower case is reached (the Kelvin sign lowers to "k"), and only
// whole listed words count.
TEST(Entities, GroupWordsInAnyLetterCase) {
  auto groups = [](const std::string& text) {
    std::vector<std::string> out;
    for (const auto& e : entities(text))
      if (e.label == "NORP") out.push_back(e.text);
    return out;
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"They are Italian.", {"Italian"}},
      {"They are ITALIAN.", {"ITALIAN"}},
      {"They are \u212Aurdish.", {"\u212Aurdish"}},
      {"They met Thai and Sikh friends.", {"Thai", "Sikh"}},
      {"They are Ital.", {}},
      {"They are Italianx.", {}},
      {"They are Ｉｔａｌｉａｎ.", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(groups(text), want) << text;
}

// In a sentence with capitals, the layer drops the tagger's all-lower-case
// runs; a word with a capital behind a mark ("#Kashmir") or inside it
// ("al-Qaida") is not one of them. A link with capitals inside does not make
// a lower-case sentence one with capitals.
TEST(Entities, WordsWithCapitalsInsideAreNotLowerCaseWords) {
  auto has = [](const std::vector<Ent>& ents, const Ent& e) {
    return std::find(ents.begin(), ents.end(), e) != ents.end();
  };
  EXPECT_TRUE(has(entities("Flooding in #Kashmir leaves thousands homeless, says Reuters."), {"LOC", "#Kashmir"}));
  EXPECT_TRUE(has(entities("The attack was claimed by al-Qaida in Baghdad."), {"ORG", "al-Qaida"}));
  auto ents = entities("photo : it's robin williams , how could i http://t.co/BxY0M7Xp");
  EXPECT_TRUE(std::any_of(ents.begin(), ents.end(), [](const Ent& e) { return e.label == "PERSON"; }));
}

TEST(Entities, PersonRangesHoldNoSeparatorsOrTrailingWords) {
  const char* texts[] = {"Bryan Hull - Analyst", "P.S. Tom, Please call", "Joseph retired . Then Mary Ann left",
                         "Regards, Tom Baker | Sales", "Lenhart, Matthew and Jackie Taylor"};
  for (const char* t : texts)
    for (const auto& e : entities(t)) {
      if (e.label != "PERSON") continue;
      std::u32string w = from_utf8(e.text);
      EXPECT_EQ(w.find_first_of(U",|;"), std::u32string::npos) << t << " -> " << e.text;
      EXPECT_EQ(w.find(U" - "), std::u32string::npos) << t << " -> " << e.text;
      EXPECT_TRUE(is_upper(w[0]) && is_upper(w.substr(w.rfind(U' ') + 1)[0])) << t << " -> " << e.text;
    }
}

// A lone word before a comma and a size or part code ("Bolt, M4") is an
// item in a list, not "Surname, Given"; a name before an age or before a
// given name is still a person.
TEST(Entities, ALoneWordBeforeASizeCodeIsNoPerson) {
  auto persons = [](std::string_view text) {
    std::vector<std::string> out;
    for (const auto& e : entities(text))
      if (e.label == "PERSON") out.push_back(e.text);
    return out;
  };
  for (const char* t : {"The Bolt, M4 is fine", "part: Bolt, M4", "Paper, A4, 500 sheets"})
    EXPECT_TRUE(persons(t).empty()) << t;
  EXPECT_EQ(persons("Smith, 42, was arrested."), std::vector<std::string>{"Smith"});
  EXPECT_EQ(persons("I called Maria Gonzalez, M4 team lead."), std::vector<std::string>{"Maria Gonzalez"});
}

// Emphasis marks around a name hide it from no one: the tagger gives the same
// person range as in the plain sentence, the marks outside it.
TEST(Entities, EmphasisMarksAroundANameChangeNothing) {
  const char* texts[] = {"Called _Zainab Hussain_ about it.", "Called **Wei Zhang** about it.",
                         "Called * Wei Zhang * about it.",    "Called *Wei Zhang* about it.",
                         "Called __Wei Zhang__ about it.",    "Called ~~Wei Zhang~~ about it."};
  for (const char* t : texts) {
    std::string plain = t;
    std::erase_if(plain, [](char c) { return c == '*' || c == '_' || c == '~'; });
    const auto want = entities(plain);
    ASSERT_FALSE(want.empty()) << plain;
    EXPECT_EQ(entities(t), want) << t;
  }
}

TEST(Entities, NamesWithLowerCaseParticlesStayWhole) {
  EXPECT_EQ(entities("Yesterday Muqtada al-Sadr spoke to reporters."),
            (std::vector<Ent>{{"PERSON", "Muqtada al-Sadr"}}));
}

// The tagger's decoder: the best-scoring sequence that the tag rules allow
// (an entity's inside or last part only after its beginning, no sentence
// ending inside an entity), not the best tag of each token in turn.
TEST(Entities, DecoderFindsTheBestAllowedSequence) {
  using namespace lang;
  const int O = 0, B = tag_of(0, TAG_B), L = tag_of(0, TAG_L), U = tag_of(0, TAG_U), I = tag_of(0, TAG_I);
  std::vector<float> zeros((NER_TAGS + 1) * NER_TAGS, 0.0f);
  auto decode = [&](const std::vector<std::vector<std::pair<int, float>>>& scores) {
    std::vector<float> emit(scores.size() * NER_TAGS, 0.0f);
    for (size_t i = 0; i < scores.size(); ++i)
      for (auto [tag, v] : scores[i]) emit[i * NER_TAGS + tag] = v;
    return best_tags(emit, std::vector<const float*>(scores.size(), zeros.data()));
  };
  // Greedy would take B first and then be forced into L; the whole sequence U O scores more.
  EXPECT_EQ(decode({{{B, 1.0f}, {U, 0.9f}}, {{O, 2.0f}}}), (std::vector<int>{U, O}));
  // An inside tag cannot start a sentence, and a sentence cannot end inside an entity.
  EXPECT_EQ(decode({{{I, 5.0f}, {O, 0.1f}}, {{B, 5.0f}, {O, 0.1f}}}), (std::vector<int>{O, O}));
  EXPECT_EQ(decode({{{B, 1.0f}}, {{I, 1.0f}}, {{L, 1.0f}}}), (std::vector<int>{B, I, L}));
  EXPECT_TRUE(decode({}).empty());
  // Whatever the scores, the sequence is allowed.
  uint64_t seed = 12345;
  auto next = [&] { return float((seed = seed * 6364136223846793005ull + 1442695040888963407ull) >> 40) / float(1 << 24); };
  for (int round = 0; round < 200; ++round) {
    size_t n = 1 + round % 7;
    std::vector<float> emit(n * NER_TAGS);
    for (float& v : emit) v = next();
    std::vector<int> tags = best_tags(emit, std::vector<const float*>(n, zeros.data()));
    ASSERT_EQ(tags.size(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(tag_may_follow(i ? tags[i - 1] : -1, tags[i]));
    EXPECT_TRUE(tag_may_end(tags.back()));
  }
}

// The decoder against the textbook form it speeds up: for every token and
// tag, each allowed predecessor in ascending order, a later one taken only
// when it scores strictly more. Scores in eighths make sums exact and ties
// common, so the tie rule is tested too; transitions differ per token.
TEST(Entities, DecoderMatchesThePlainViterbi) {
  using namespace lang;
  constexpr size_t TABLE = (NER_TAGS + 1) * NER_TAGS;
  auto plain = [](const std::vector<float>& emit, const std::vector<const float*>& trans) {
    const size_t n = emit.size() / NER_TAGS;
    std::vector<int> tags(n);
    if (n == 0) return tags;
    const float NONE = -1e30f;
    std::vector<float> best(n * NER_TAGS, NONE);
    std::vector<int> back(n * NER_TAGS, -1);
    for (int t = 0; t < NER_TAGS; ++t)
      if (tag_may_follow(-1, t)) best[t] = emit[t] + trans[0][t];
    for (size_t i = 1; i < n; ++i)
      for (int t = 0; t < NER_TAGS; ++t) {
        for (int p = 0; p < NER_TAGS; ++p) {
          const float from = best[(i - 1) * NER_TAGS + p];
          if (!tag_may_follow(p, t) || from == NONE) continue;
          const float v = from + trans[i][(1 + p) * NER_TAGS + t];
          if (v > best[i * NER_TAGS + t]) best[i * NER_TAGS + t] = v, back[i * NER_TAGS + t] = p;
        }
        if (best[i * NER_TAGS + t] != NONE) best[i * NER_TAGS + t] += emit[i * NER_TAGS + t];
      }
    int last = 0;
    for (int t = 1; t < NER_TAGS; ++t)
      if (tag_may_end(t) && best[(n - 1) * NER_TAGS + t] > best[(n - 1) * NER_TAGS + last]) last = t;
    for (size_t i = n; i-- > 0;) {
      tags[i] = last;
      if (i > 0) last = back[i * NER_TAGS + last];
    }
    return tags;
  };
  uint64_t seed = 99;
  auto next = [&] { return (seed = seed * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
  std::vector<float> room;  // shared from call to call, as the tagger shares it
  for (int round = 0; round < 400; ++round) {
    const size_t n = round % 13;
    // Narrow ranges give many ties; wide ones many different winners.
    const int spread = round % 2 ? 3 : 40;
    auto score = [&] { return float(int(next() % (2 * spread + 1)) - spread) / 8.0f; };
    std::vector<float> emit(n * NER_TAGS);
    for (float& v : emit) v = score();
    std::vector<std::vector<float>> tables(n, std::vector<float>(TABLE));
    std::vector<const float*> trans;
    for (auto& table : tables) {
      for (float& v : table) v = score();
      trans.push_back(table.data());
    }
    const std::vector<int> want = plain(emit, trans);
    EXPECT_EQ(best_tags(emit, trans), want) << round;
    std::vector<int> tags(n, -1);
    best_tags(emit.data(), n, trans.data(), room, tags.data());
    EXPECT_EQ(tags, want) << round;
  }
}

// The per-text memo only saves work: a sentence gets the same tags with a
// fresh memo, with one shared by many sentences, and with one that has
// passed its size bound and forgotten what it held.
TEST(Entities, WordMemoChangesNoTag) {
  using namespace lang;
  const NerModel& m = ner_model();
  const std::vector<std::u32string> texts = {
      U"Dear Ms Harper , I spoke with Daniel Okafor at the Leeds office of Northwind Traders .",
      U"The shipment left Rotterdam on Monday for Manchester .",
      U"write to my colleague Priya Natarajan at Acme Ltd in Bristol",
      U"Dear Ms Harper , the Leeds office called ."};
  auto words_of = [](const std::u32string& t) {
    std::vector<std::u32string_view> w;
    for (const auto& tok : tokenize(t)) w.push_back(std::u32string_view(t).substr(tok.start, tok.end - tok.start));
    return w;
  };
  auto tag = [&](const std::vector<std::u32string_view>& w, WordMemo* memo) {
    return tag_sentence(m, sentence_features(w, m.lexicon(), memo), memo);
  };
  std::vector<std::vector<int>> fresh;
  for (const auto& t : texts) fresh.push_back(tag(words_of(t), nullptr));
  EXPECT_TRUE(std::any_of(fresh[0].begin(), fresh[0].end(), [](int t) { return t != 0; }));
  WordMemo shared;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(tag(words_of(texts[i]), &shared), fresh[i]) << i;
  // The text path adds each word's one-word features once per word: the
  // same tags, with a fresh memo and a shared one.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < texts.size(); ++i) {
      WordMemo own;
      EXPECT_EQ(tag_words(m, words_of(texts[i]), own), fresh[i]) << i;
      EXPECT_EQ(tag_words(m, words_of(texts[i]), shared), fresh[i]) << i;
    }
  // More distinct words than the memo keeps, in one sentence.
  std::vector<std::u32string> many;
  for (int i = 0; i < 70000; ++i) many.push_back(U"w" + ascii32(std::to_string(i)) + U"x");
  std::vector<std::u32string_view> long_sentence(many.begin(), many.end());
  long_sentence.insert(long_sentence.end(), {U"Daniel", U"Okafor", U"left", U"Leeds"});
  std::vector<int> long_tags = tag(long_sentence, &shared);
  EXPECT_EQ(long_tags, tag(long_sentence, nullptr));
  EXPECT_EQ(tag_words(m, long_sentence, shared), long_tags);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(tag(words_of(texts[i]), &shared), fresh[i]) << i;
    EXPECT_EQ(tag_words(m, words_of(texts[i]), shared), fresh[i]) << i;
  }
  // A sentence of more distinct short shapes than the memo keeps transition
  // tables for: the tables its words were scored with are forgotten, and
  // the words met before must find theirs again.
  std::vector<std::u32string> shapes;
  for (int i = 0; i < 3000; ++i) {
    std::u32string w;
    int last = -1;
    for (int v = i + 1; v > 0; v /= 4) {
      int c = v % 4;
      if (c >= last && last >= 0) ++c;  // never the class of the character before: no run to shorten
      w += U"aB1-"[c % 4];
      last = c % 4;
    }
    shapes.push_back(w);
  }
  std::vector<std::u32string_view> shape_sentence(shapes.begin(), shapes.end());
  const std::vector<int> shape_tags = tag(shape_sentence, nullptr);
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(tag_words(m, words_of(texts[i]), shared), fresh[i]) << i;
      EXPECT_EQ(tag_words(m, shape_sentence, shared), shape_tags);
    }
}

// Each thread keeps the tagger's tags of the sentences it has met (bounded):
// a sentence gets the entities a fresh thread gives it, met again, after
// sentences of the same letters split into other words, past the length of
// sentence kept, and after the thread has met more sentences than it keeps.
TEST(Entities, RememberedSentencesChangeNothing) {
  std::u32string long_sentence = U"Daniel Okafor wrote";
  for (int i = 0; i < 40; ++i) long_sentence += U" and w" + ascii32(std::to_string(i));
  long_sentence += U" from Leeds.";
  const std::vector<std::u32string> texts = {
      U"Dear Ms Harper, I spoke with Daniel Okafor in Leeds.",
      U"Dear Ms Harper, I spoke with DanielOkafor in Leeds.",
      U"Dear Ms Harper, I spoke with Dan ielOkafor in Leeds.",
      U"Kind regards,\nDaniel Okafor",
      long_sentence};
  using Ents = std::vector<std::tuple<size_t, size_t, std::string>>;
  auto ents = [](const std::u32string& t) {
    Ents out;
    for (const auto& e : detail::analyzer().parse(t).ents) out.emplace_back(e.start, e.end, e.label);
    return out;
  };
  std::vector<Ents> fresh(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) std::thread([&, i] { fresh[i] = ents(texts[i]); }).join();
  EXPECT_FALSE(fresh[0].empty());
  EXPECT_FALSE(fresh.back().empty());
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(ents(texts[i]), fresh[i]) << pass << " " << i;
  std::u32string many;
  for (int i = 0; i < 5000; ++i) many += U"Note " + ascii32(std::to_string(i)) + U" was filed. ";
  detail::analyzer().parse(many);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(ents(texts[i]), fresh[i]) << i;
}

// The table the tagger and the part-of-speech rules keep their per-word
// work in: every word kept is found with its own value, words it does not
// hold (prefixes, extensions, other letter case) are not, and it forgets
// everything when cleared.
TEST(Entities, WordTableFindsWhatItKeeps) {
  lang::WordTable<int> table(4096);
  EXPECT_EQ(table.find(U"Leeds"), nullptr);
  std::vector<std::u32string> words = {U"", U"a", U"ab", U"abc", U"Ab", U"Zoë", U"straße", U"Leeds", U"LEEDS"};
  for (int i = 0; i < 4000; ++i) words.push_back(U"w" + ascii32(std::to_string(i)));
  for (size_t i = 0; i < words.size(); ++i) {
    ASSERT_EQ(table.find(words[i]), nullptr) << i;
    EXPECT_EQ(table.add(words[i], static_cast<int>(i)), static_cast<int>(i));
  }
  EXPECT_EQ(table.size(), words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    const int* v = table.find(words[i]);
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, static_cast<int>(i));
  }
  for (std::u32string_view absent : {U"abcd", U"ABC", U"w4000", U"w", U"Zoe", U"leeds"})
    EXPECT_EQ(table.find(absent), nullptr) << to_utf8(std::u32string(absent));
  const int* kept = table.find(U"abc");
  table.add(U"x1", 1);  // values never move while more are added
  EXPECT_EQ(table.find(U"abc"), kept);
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.find(U"abc"), nullptr);
  EXPECT_EQ(table.add(U"abc", 7), 7);
  EXPECT_EQ(*table.find(U"abc"), 7);
}

// The text path must read every feature the trainer stores: on a page of
// mixed prose, signatures and lists (every word's tag counts, not only the
// names), it gives the tags of the full feature list.
TEST(Entities, OneWordSumsGiveTheTagsOfTheFullFeatureList) {
  using namespace lang;
  const NerModel& m = ner_model();
  const std::u32string page =
      U"Dear Ms Harper, thank you for your letter of 12 March. I spoke with Daniel Okafor at the Leeds office "
      U"yesterday and he confirmed that the contract with Northwind Traders will be signed next week.\n"
      U"KIND REGARDS\nThomas Whitfield | Operations Manager | ACME LOGISTICS LTD\n"
      U"- priya natarajan (accounts), jean-luc o'brien, Dr. A. B. Smith-Jones\n"
      U"Visit www.example.com or call 020 7946 0018; the Rotterdam shipment arrives Monday.\n"
      U"We met at Taco Bell, then at the Hobby Lobby near the State Department, and Accenture paid.\n";
  WordMemo memo;
  size_t tagged = 0;
  std::vector<std::vector<std::u32string_view>> sentences;
  for (const auto& tok : tokenize(page)) {
    if (tok.sent_start || sentences.empty()) sentences.emplace_back();
    sentences.back().push_back(std::u32string_view(page).substr(tok.start, tok.end - tok.start));
  }
  EXPECT_GT(sentences.size(), 3u);
  for (const auto& w : sentences) {
    std::vector<int> full = tag_sentence(m, sentence_features(w, m.lexicon()));
    EXPECT_EQ(tag_words(m, w, memo), full);
    tagged += std::count_if(full.begin(), full.end(), [](int t) { return t != 0; });
  }
  EXPECT_GT(tagged, 5u);
}

// Listed organisation names are found as whole word sequences, in any
// letter case, the longest of those starting leftmost; a listed name's
// first words alone, or with another ending, are no listed name.
TEST(Entities, ListedOrganisationsAreWholeWordSequences) {
  using namespace lang;
  NerLexicon lex;
  for (const std::vector<std::u32string>& name : std::vector<std::vector<std::u32string>>{
           {U"taco", U"bell"},
           {U"bank", U"of", U"america"},
           {U"bank", U"of", U"america", U"merrill", U"lynch"},
           {U"accenture"},
           {U"state", U"department"},
           {U"cia"}})
    list_organisation(lex, name);
  sort_organisations(lex);
  const uint8_t B = 1 + TAG_B, I = 1 + TAG_I, L = 1 + TAG_L, U = 1 + TAG_U;
  struct Case {
    std::u32string text;
    std::vector<uint8_t> want;
  };
  const std::vector<Case> cases = {
      {U"lunch at Taco Bell today", {0, 0, B, L, 0}},
      {U"TACO BELL and taco bell", {B, L, 0, B, L}},
      {U"the Taco truck , Bell", {0, 0, 0, 0, 0}},
      {U"Bank of America Merrill Lynch called", {B, I, I, I, L, 0}},
      {U"Bank of America Merrill called", {B, I, L, 0, 0}},
      {U"Bank of Scotland", {0, 0, 0}},
      {U"Accenture , the CIA and the State Department", {U, 0, 0, U, 0, 0, B, L}},
      {U"Bank Accenture", {0, U}},
  };
  WordMemo memo;
  for (const Case& c : cases) {
    std::vector<uint32_t> keys;
    std::vector<uint8_t> roles;
    for (const auto& tok : tokenize(c.text)) {
      const WordKeys& k = memo.keys(std::u32string_view(c.text).substr(tok.start, tok.end - tok.start), lex);
      keys.push_back(k.org_key);
      roles.push_back(k.org_roles);
    }
    EXPECT_EQ(listed_organisations(keys, roles, lex), c.want) << to_utf8(c.text);
  }
}

// The embedded weights come with the organisation list they were trained on.
TEST(Entities, ModelKnowsListedOrganisations) {
  using namespace lang;
  const NerLexicon& lex = ner_model().lexicon();
  ASSERT_GT(lex.org_names.size(), 10000u);
  WordMemo memo;
  for (std::u32string name : {U"Taco Bell", U"Cracker Barrel", U"Hobby Lobby", U"Accenture", U"State Department"}) {
    std::vector<uint32_t> keys;
    std::vector<uint8_t> roles;
    for (const auto& tok : tokenize(name)) {
      const WordKeys& k = memo.keys(std::u32string_view(name).substr(tok.start, tok.end - tok.start), lex);
      keys.push_back(k.org_key);
      roles.push_back(k.org_roles);
    }
    const std::vector<uint8_t> parts = listed_organisations(keys, roles, lex);
    EXPECT_TRUE(std::all_of(parts.begin(), parts.end(), [](uint8_t p) { return p != 0; })) << to_utf8(name);
  }
}

TEST(Entities, RecogniserMapsModelLabels) {
  const Analyzer& a = detail::analyzer();
  auto results = a.analyze(a.parse(U"Maria Gonzalez from Paris, mail maria@example.com"));
  std::vector<std::string> names;
  for (const auto& r : results) names.push_back(r.entity);
  EXPECT_EQ(names, (std::vector<std::string>{"PERSON", "LOCATION", "EMAIL_ADDRESS"}));
  EXPECT_NEAR(results[0].score, 0.85, 1e-9);
}

TEST(Syntax, DateIsEventTime) {
  struct Case {
    const char* text;
    const char* date;
    bool event;
  };
  const Case cases[] = {
      {"the parcel arrived on 03/04/2003", "03/04/2003", true},
      {"We moved to Leeds in March 2003 .", "March 2003", true},
      {"kindly confirm 03/04/2003", "03/04/2003", false},
      {"Please verify the date of 03/04/2003", "03/04/2003", false},
      {"Please note on 03/04/2003", "03/04/2003", false},  // data verb
      {"03/04/2003", "03/04/2003", false},
      {"Date of birth: 03/04/2003", "03/04/2003", false},
  };
  for (const auto& c : cases) {
    lang::Doc d = detail::analyzer().parse(from_utf8(c.text));
    std::u32string date = from_utf8(c.date);
    size_t s = d.text.find(date);
    ASSERT_NE(s, std::u32string::npos);
    EXPECT_EQ(detail::date_is_event_time(d, s, s + date.size()), c.event) << c.text;
  }
}

TEST(Syntax, LemmasAndPartsOfSpeech) {
  lang::Doc d = detail::analyzer().parse(U"She submitted and verified the forms");
  EXPECT_EQ(d.tokens[1].pos, "VERB");
  EXPECT_EQ(d.tokens[1].lemma, U"submit");
  EXPECT_EQ(d.tokens[3].lemma, U"verify");
  EXPECT_EQ(d.tokens[4].pos, "DET");
}

// Each thread keeps what it has worked out of a word (bounded): a text gets
// the same parts of speech, lemmas and relations after the thread has met
// more distinct words than it keeps.
TEST(Syntax, RememberedWordsChangeNothing) {
  const std::u32string text = U"Paid invoices were sent to Leeds on 3 May; she verified them and left.";
  auto syntax_of = [&] {
    std::vector<std::tuple<std::string, std::u32string, size_t, std::string>> out;
    for (const auto& t : detail::analyzer().parse(text).tokens) out.emplace_back(t.pos, t.lemma, t.head, t.dep);
    return out;
  };
  const auto first = syntax_of();
  EXPECT_EQ(std::get<1>(first[0]), U"pay");
  std::u32string many;
  for (int i = 0; i < 9000; ++i) many += U"w" + ascii32(std::to_string(i)) + U"ing ";
  detail::analyzer().parse(many);
  EXPECT_EQ(syntax_of(), first);
}

TEST(Language, SameAnswersFromManyThreads) {
  const std::u32string text = U"Dear Sarah Connor, your NHS number 943 476 5919 is noted. Regards, Tom Baker (London)";
  const Analyzer& a = detail::analyzer();
  auto expected = a.analyze(a.parse(text));
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      int good = 1;
      for (int i = 0; i < 20; ++i) good &= a.analyze(a.parse(text)) == expected && !is_oov(U"regards");
      ok[t] = good;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, (std::vector<int>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace tw
