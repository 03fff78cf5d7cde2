// Code-page guessing: the scoring rules that decide between old pages, the
// close-call runner-up and the doubt about a declared label.
#include <gtest/gtest.h>

#include "formats/text/codecs.h"
#include "formats/text/codepage.h"

namespace tw {
namespace {

using detail::_implausibility;

std::string cp(std::u32string_view text, std::string_view page) { return encode_codec(text, page).value(); }

TEST(GuessLegacy, AsciiReadsAsCp1252WithoutRunnerUp) {
  LegacyGuess g = guess_legacy("just plain words, nothing else\n");
  EXPECT_EQ(g.page, "cp1252");
  EXPECT_FALSE(g.runner_up);
}

TEST(GuessLegacy, LettersAndLanguagesPickTheirOwnPage) {
  struct Row {
    const char* page;
    std::u32string text;
  };
  const Row ROWS[] = {
      {"cp1250", U"Szanowny Panie Kowalski, przesyłam dokumenty dotyczące umowy. Pozdrawiam, Łukasz Wójcik"},
      {"cp1250", U"Vážený pane Dvořáku, zasílám smlouvu. S pozdravem, Jiří Novák, Brno"},
      {"cp1252", U"Señor García, le envío el contrato. Atentamente, José Martínez, Málaga"},
      {"mac_roman", U"Chère Madame, voici le dossier de François Lefèvre à Genève. Cordialement, Hélène"},
      {"cp1251", U"Шановний пане Шевченко, надсилаю договір. З повагою, Олена Коваленко, Київ"},
      {"big5", U"王小明先生您好，關於臺北市的合約，請儘快回覆。謝謝！"},
      {"euc_kr", U"김철수 님께, 서울특별시 계약 건으로 연락드립니다. 감사합니다."},
  };
  for (const Row& r : ROWS) {
    LegacyGuess g = guess_legacy(cp(r.text, r.page));
    EXPECT_EQ(g.page, r.page);
    EXPECT_EQ(g.text, r.text) << r.page;
  }
}

TEST(GuessLegacy, RunnerUpIsAlwaysAPageThatReadsDifferently) {
  // é and ü read the same in cp1252 and cp1250, so cp1250 is never the runner-up.
  LegacyGuess g = guess_legacy(cp(U"Café für Müller", "cp1252"));
  EXPECT_EQ(g.page, "cp1252");
  if (g.runner_up) {
    EXPECT_NE(*g.runner_up, "cp1250");
  }
  EXPECT_EQ(g.text, U"Café für Müller");
}

TEST(GuessLegacy, UndefinedBytesRuleOutThePage) {
  for (char b : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
    LegacyGuess g = guess_legacy(cp(U"Grüße aus Köln ", "cp1252") + b);
    EXPECT_NE(g.page, "cp1252");
    EXPECT_EQ(encode_codec(g.text, g.page), cp(U"Grüße aus Köln ", "cp1252") + b);
  }
  LegacyGuess g = guess_legacy(cp(U"Привет, мир ", "cp1251") + "\x98");
  EXPECT_NE(g.page, "cp1251");
}

TEST(GuessLegacy, SingleByteLimitsTheCandidates) {
  std::string sjis = cp(U"山田太郎様、いつもお世話になっております。", "shift_jis");
  EXPECT_EQ(guess_legacy(sjis).page, "shift_jis");
  std::string page = guess_legacy(sjis, true).page;
  EXPECT_TRUE(page == "cp1252" || page == "mac_roman" || page == "cp1250" || page == "cp1251") << page;
}

TEST(Implausibility, ScoringRules) {
  struct Row {
    std::u32string text;
    double penalty;
  };
  const Row ROWS[] = {
      {U"éł", 2.0},         // letters of no single language: +2, not counted
      {U"cel·la", 0.0},     // Catalan middle dot between l and l
      {U"ca·sa", 1.5},      // middle dot between other letters
      {U"cafÉ", 3.0},       // capital right after a small letter
      {U"École", -0.5},     // capitalised word of one language
      {U"año", -0.5},       // ñ before a vowel costs nothing
      {U"x Ñ", 1.0 + 1.0},  // ñ at a word's end, and a one-letter capital token
      {U"€5", 0.0},         // currency beside a digit
      {U"a€b", 3.0},        // symbol inside a word
  };
  for (size_t i = 0; i < std::size(ROWS); ++i) EXPECT_DOUBLE_EQ(_implausibility(ROWS[i].text).penalty, ROWS[i].penalty) << "row " << i;
}

TEST(Implausibility, LanguageConsistencyAndTokenLimit) {
  // Two German words and one Polish word: the Polish one does not fit the
  // best set and costs 0.7 beyond the per-token scores.
  auto mixed = _implausibility(U"über größer łódź");
  auto german = _implausibility(U"über größer");
  auto polish = _implausibility(U"łódź");
  EXPECT_NEAR(mixed.penalty, german.penalty + polish.penalty + 0.7, 1e-9);
  std::u32string many;
  for (int i = 0; i < 4100; ++i) many += U"é ";
  EXPECT_EQ(_implausibility(many).tokens, 4000u);
}

TEST(Implausibility, ContextLetters) {
  EXPECT_DOUBLE_EQ(detail::_ctx_penalty(U'ñ', U""), 1.0);
  EXPECT_DOUBLE_EQ(detail::_ctx_penalty(U'ñ', U"o"), 0.0);
  EXPECT_DOUBLE_EQ(detail::_ctx_penalty(U'è', U"s"), -0.3);
  EXPECT_DOUBLE_EQ(detail::_ctx_penalty(U'è', U"re"), -0.3);
  EXPECT_DOUBLE_EQ(detail::_ctx_penalty(U'è', U"a"), 0.7);
  EXPECT_DOUBLE_EQ(detail::_ctx_penalty(U'œ', U"u"), 0.0);
  EXPECT_DOUBLE_EQ(detail::_ctx_penalty(U'ć', U"w"), 0.0);
  EXPECT_DOUBLE_EQ(detail::_ctx_penalty(U'ć', U"k"), 0.7);
}

TEST(Tokens, GrowToWhitespaceWithinReach) {
  auto toks = detail::_hi_tokens(U"abc déf ghi é");
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0], std::make_pair(size_t{4}, size_t{7}));
  EXPECT_EQ(toks[1], std::make_pair(size_t{12}, size_t{13}));
  std::u32string line(200, U'a');
  line[100] = U'é';
  auto t = detail::_hi_tokens(line);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], std::make_pair(size_t{52}, size_t{149}));
}

TEST(LabelDoubt, QuestionsOnlySingleBytePagesThatReadMuchWorse) {
  std::string raw = cp(U"Привет, как дела? Отличная погода сегодня в Москве.", "cp1251");
  auto as_1252 = decode_codec(raw, "cp1252");
  ASSERT_TRUE(as_1252);
  EXPECT_EQ(detail::_label_doubt(raw, *as_1252, "cp1252"), "cp1251");
  // Never against the right page, never for multi-byte pages or UTF-8 bytes.
  EXPECT_FALSE(detail::_label_doubt(raw, decode_codec(raw, "cp1251").value(), "cp1251"));
  EXPECT_FALSE(detail::_label_doubt(raw, *as_1252, "gb18030"));
  std::string utf8 = "Grüße";
  EXPECT_FALSE(detail::_label_doubt(utf8, decode_codec(utf8, "cp1252").value(), "cp1252"));
}

TEST(LikelyChar, LettersOfDocumentsAndCommonSymbols) {
  for (char32_t c : {U'é', U'Ж', U'€', U'“', U'한', U'の', U'中', char32_t(0xA0)}) EXPECT_TRUE(detail::_likely_char(c));
  for (char32_t c : {char32_t(0x0301), U'ʃ', U'☃', char32_t(0xF780)}) EXPECT_FALSE(detail::_likely_char(c));
}

}  // namespace
}  // namespace tw
