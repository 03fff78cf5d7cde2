// Russian and Ukrainian name grammar: declension, the lexicon's analysis of
// any word, readings of unlisted surnames and patronymics, Latin spellings.
#include "core/tables/ru_morph.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "core/text.h"

namespace tw::ru_morph {
namespace {

// Forms iterates as pairs of case code and written form. This keeps the forms in their order, and
// codes() below does the same for the case codes, so the two can be compared separately.
std::vector<std::u32string> values(const Forms& f) {
  std::vector<std::u32string> out;
  for (const auto& [c, v] : f) out.push_back(v);
  return out;
}
std::vector<std::string> codes(const Forms& f) {
  std::vector<std::string> out;
  for (const auto& [c, v] : f) out.push_back(c);
  return out;
}
// Used in failure messages only: Марине would print as "given/Марина/f/dat given/Марина/f/pre ".
std::string show(const std::vector<Reading>& rs) {
  std::string out;
  for (const Reading& r : rs) out += r.kind + "/" + to_utf8(r.lemma) + "/" + r.gender + "/" + r.grammatical_case + " ";
  return out;
}

TEST(RuMorph, GivenNamesDeclineByClass) {
  struct Row {
    std::u32string name;
    const char* gender;
    std::vector<std::u32string> forms;  // nom..pre, then voc when the class has one
  };
  // Neighbouring rows differ in the class they reach. Мария has -ии in the dative and
  // prepositional where Дарья has -ье. Ольга, Маша and Никита lose their last vowel in the
  // vocative, and Таня turns it into a soft sign, Тань. Андрій keeps its і in the stem but takes
  // Russian endings, hence Андріем.
  const Row rows[] = {
      {U"Мария", "f", {U"Мария", U"Марии", U"Марии", U"Марию", U"Марией", U"Марии"}},
      {U"Анастасія", "f", {U"Анастасія", U"Анастасії", U"Анастасії", U"Анастасію", U"Анастасією", U"Анастасії"}},
      {U"Дарья", "f", {U"Дарья", U"Дарьи", U"Дарье", U"Дарью", U"Дарьей", U"Дарье"}},
      {U"Ольга", "f", {U"Ольга", U"Ольги", U"Ольге", U"Ольгу", U"Ольгой", U"Ольге", U"Ольг"}},
      {U"Маша", "f", {U"Маша", U"Маши", U"Маше", U"Машу", U"Машей", U"Маше", U"Маш"}},
      {U"Таня", "f", {U"Таня", U"Тани", U"Тане", U"Таню", U"Таней", U"Тане", U"Тань"}},
      {U"Никита", "m", {U"Никита", U"Никиты", U"Никите", U"Никиту", U"Никитой", U"Никите", U"Никит"}},
      {U"Юрий", "m", {U"Юрий", U"Юрия", U"Юрию", U"Юрия", U"Юрием", U"Юрии"}},
      {U"Андрій", "m", {U"Андрій", U"Андрія", U"Андрію", U"Андрія", U"Андріем", U"Андріи"}},
      {U"Андрей", "m", {U"Андрей", U"Андрея", U"Андрею", U"Андрея", U"Андреем", U"Андрее"}},
      {U"Игорь", "m", {U"Игорь", U"Игоря", U"Игорю", U"Игоря", U"Игорем", U"Игоре"}},
      {U"Любовь", "f", {U"Любовь", U"Любови", U"Любови", U"Любовь", U"Любовью", U"Любови"}},
      {U"Иван", "m", {U"Иван", U"Ивана", U"Ивану", U"Ивана", U"Иваном", U"Иване"}},
      {U"Франц", "m", {U"Франц", U"Франца", U"Францу", U"Франца", U"Францем", U"Франце"}},
      // the last vowel drops out of the other cases
      {U"Павел", "m", {U"Павел", U"Павла", U"Павлу", U"Павла", U"Павлом", U"Павле"}},
      {U"Лев", "m", {U"Лев", U"Льва", U"Льву", U"Льва", U"Львом", U"Льве"}},
      {U"Нелли", "f", {U"Нелли", U"Нелли", U"Нелли", U"Нелли", U"Нелли", U"Нелли"}},
      {U"Ирэн", "f", {U"Ирэн", U"Ирэн", U"Ирэн", U"Ирэн", U"Ирэн", U"Ирэн"}},
  };
  for (const Row& r : rows) {
    Forms f = given_forms(r.name, r.gender);
    EXPECT_EQ(values(f), r.forms) << to_utf8(r.name);
    std::vector<std::string> want = {"nom", "gen", "dat", "acc", "ins", "pre"};
    // A seventh form in the row stands for the vocative. Rows with six forms thereby also assert
    // that no vocative code is produced.
    if (r.forms.size() == 7) want.push_back("voc");
    EXPECT_EQ(codes(f), want) << to_utf8(r.name);
  }
}

TEST(RuMorph, SurnamesAndPatronymicsDecline) {
  struct Row {
    // The surname is handed over in its masculine form even for a woman; the gender argument picks
    // the forms, so Петров with "f" starts at Петрова.
    std::u32string masc;
    const char* gender;
    std::vector<std::u32string> forms;
  };
  // With "f", a surname in -ов or -ий changes its endings, but one ending in a consonant such as
  // Мельничук stays the same in all six cases. Шевченко does not change either. Ажажа declines
  // like a short form and so has a seventh, vocative form.
  const Row rows[] = {
      {U"Петров", "m", {U"Петров", U"Петрова", U"Петрову", U"Петрова", U"Петровым", U"Петрове"}},
      {U"Петров", "f", {U"Петрова", U"Петровой", U"Петровой", U"Петрову", U"Петровой", U"Петровой"}},
      {U"Тихий", "m", {U"Тихий", U"Тихого", U"Тихому", U"Тихого", U"Тихим", U"Тихом"}},
      {U"Тихий", "f", {U"Тихая", U"Тихой", U"Тихой", U"Тихую", U"Тихой", U"Тихой"}},
      {U"Достоевский", "m", {U"Достоевский", U"Достоевского", U"Достоевскому", U"Достоевского", U"Достоевским", U"Достоевском"}},
      {U"Толстой", "m", {U"Толстой", U"Толстого", U"Толстому", U"Толстого", U"Толстым", U"Толстом"}},
      {U"Мельничук", "m", {U"Мельничук", U"Мельничука", U"Мельничуку", U"Мельничука", U"Мельничуком", U"Мельничуке"}},
      {U"Мельничук", "f", {U"Мельничук", U"Мельничук", U"Мельничук", U"Мельничук", U"Мельничук", U"Мельничук"}},
      {U"Москаль", "m", {U"Москаль", U"Москаля", U"Москалю", U"Москаля", U"Москалем", U"Москале"}},
      {U"Шевченко", "f", {U"Шевченко", U"Шевченко", U"Шевченко", U"Шевченко", U"Шевченко", U"Шевченко"}},
      {U"Ажажа", "m", {U"Ажажа", U"Ажажи", U"Ажаже", U"Ажажу", U"Ажажей", U"Ажаже", U"Ажаж"}},
  };
  for (const Row& r : rows) EXPECT_EQ(values(surname_forms(r.masc, r.gender)), r.forms) << to_utf8(r.masc) << r.gender;

  // The class is chosen by the ending. -ёв counts as possessive, and Гордій falls among the
  // consonant surnames although -ський, which also ends in -ій, is adjectival.
  EXPECT_EQ(sur_class(U"Королёв"), "poss");
  EXPECT_EQ(sur_class(U"Шевченківський"), "adj2");  // Ukrainian -ський reads by its -ий
  EXPECT_EQ(sur_class(U"Гордій"), "cons");
  EXPECT_EQ(sur_class(U"Черных"), "indecl");

  // No gender is passed here, so the ending alone decides between the masculine -ич and the
  // feminine -на pattern.
  EXPECT_EQ(values(patronymic_forms(U"Сергеевич")),
            (std::vector<std::u32string>{U"Сергеевич", U"Сергеевича", U"Сергеевичу", U"Сергеевича", U"Сергеевичем", U"Сергеевиче"}));
  EXPECT_EQ(values(patronymic_forms(U"Сергеевна")),
            (std::vector<std::u32string>{U"Сергеевна", U"Сергеевны", U"Сергеевне", U"Сергеевну", U"Сергеевной", U"Сергеевне"}));
  // The Ukrainian stem gets Russian endings, so the genitive is Петрівны. patronymic_reading,
  // tested below, is stricter in one place and wider in another: it refuses Петрівни but accepts
  // Петрівною.
  EXPECT_EQ(values(patronymic_forms(U"Петрівна")),
            (std::vector<std::u32string>{U"Петрівна", U"Петрівны", U"Петрівне", U"Петрівну", U"Петрівной", U"Петрівне"}));
}

TEST(RuMorph, FoldReadsYoAsYe) {
  // fold lower-cases as well as replacing ё, so the result can serve as one lookup key for every
  // spelling of a name.
  EXPECT_EQ(fold(U"АЛЁНА"), U"алена");
  EXPECT_EQ(fold(U"Алёна"), fold(U"Алена"));
}

// Cyrillic words change case without ICU's string services: every letter of
// the Cyrillic blocks, and a word mixing them with other letters, must come
// out as ICU's own lower and upper case make them.
TEST(RuMorph, FoldAndCaseRestoringMatchIcuOnEveryCyrillicLetter) {
  // The reference result. char32_t and UChar32 are both 32 bits wide, which is what the casts rely
  // on.
  auto icu = [](std::u32string_view s, bool up) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()), int32_t(s.size()));
    if (up) u.toUpper();
    else u.toLower();
    // ICU holds the text in UTF-16, so the buffer is sized by code points, and only after the case
    // change, because that can alter the length.
    std::u32string out(u.countChar32(), U'\0');
    UErrorCode err = U_ZERO_ERROR;
    u.toUTF32(reinterpret_cast<UChar32*>(out.data()), int32_t(out.size()), err);
    return out;
  };
  // Runs over U+0400 to U+052F, the Cyrillic block and its supplement, including code points that
  // have no case.
  for (char32_t c = 0x0400; c < 0x0530; ++c) {
    for (const std::u32string& w : {std::u32string(1, c), U"\u0416" + std::u32string(1, c) + U"\u0430",
                                    U"I\u0130" + std::u32string(1, c)}) {
      std::u32string want = icu(w, false);
      // The replacement of ё is the one difference allowed between fold and ICU. It is made after
      // lower-casing, so Ё is covered as well.
      std::replace(want.begin(), want.end(), U'\u0451', U'\u0435');
      EXPECT_EQ(fold(w), want) << int(c);
      // A word written in capitals puts the form in capitals.
      EXPECT_EQ(restore_case(U"\u0416\u0416", w), icu(w, true)) << int(c);
    }
  }
}

TEST(RuMorph, AnalysisFindsEveryCaseOfListedNames) {
  const Lex& lex = lexicon();
  struct Row {
    std::u32string word;
    std::vector<Reading> want;  // a prefix of the readings, in order
  };
  // The men's readings of Петрова come before the woman's, each in case order, and a form shared
  // by two cases gives two readings. ЛЕНЫ shows that the input's case is ignored while the lemma
  // comes back as Лена.
  const Row rows[] = {
      {U"Марине", {{"given", U"Марина", "f", "dat"}, {"given", U"Марина", "f", "pre"}}},
      {U"Олегу", {{"given", U"Олег", "m", "dat"}}},
      {U"Павлом", {{"given", U"Павел", "m", "ins"}}},
      {U"Петрова", {{"sur", U"Петров", "m", "gen"}, {"sur", U"Петров", "m", "acc"}, {"sur", U"Петров", "f", "nom"}}},
      {U"Петрову", {{"sur", U"Петров", "m", "dat"}, {"sur", U"Петров", "f", "acc"}}},
      {U"ЛЕНЫ", {{"dim", U"Лена", "f", "gen"}}},
      {U"Москаля", {{"sur", U"Москаль", "m", "gen"}, {"sur", U"Москаль", "m", "acc"}}},
  };
  for (const Row& r : rows) {
    const std::vector<Reading>& got = lex.analyze(r.word);
    // This has to stop the test, because the comparison below takes want.size() readings from the
    // start of got and would run past the end of a shorter list.
    ASSERT_GE(got.size(), r.want.size()) << to_utf8(r.word) << ": " << show(got);
    EXPECT_EQ(std::vector<Reading>(got.begin(), got.begin() + static_cast<long>(r.want.size())), r.want)
        << to_utf8(r.word) << ": " << show(got);
  }
  // A word with no name reading, and a Ukrainian instrumental the "ij" class does not write.
  EXPECT_TRUE(lex.analyze(U"стол").empty());
  // The class writes Андріем, with a Russian е, as the declension table above shows. Only written
  // forms are found, so this spelling has no reading.
  EXPECT_TRUE(lex.analyze(U"Андрієм").empty());
  EXPECT_TRUE(lex.analyze(U"").empty());
  // ё and е analyse alike.
  EXPECT_EQ(lex.analyze(U"Алёне"), lex.analyze(U"Алене"));
  // Every reading of a case form carries a case, and given names never the vocative.
  for (const auto& [key, readings] : lex.forms)
    for (const Reading& r : readings) EXPECT_FALSE(r.kind == "given" && r.grammatical_case == "voc") << to_utf8(key);
}

TEST(RuMorph, SurnameReadingsDependOnTheEnding) {
  const Lex& lex = lexicon();
  // Шевченко: the six cases of a man's and then a woman's surname.
  const auto& sh = lex.analyze(U"Шевченко");
  // Two genders times six cases. Equal spellings are not merged, although all twelve readings come
  // from the same written form.
  ASSERT_EQ(sh.size(), 12u) << show(sh);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(sh[i].gender, i < 6 ? "m" : "f");
    // i % 6 starts the case order again for the woman's half: reading 7 is "f" with CASES[1].
    EXPECT_EQ(sh[i].grammatical_case, CASES[i % 6]);
  }
  // A Ukrainian consonant surname is found as a man's only.
  for (const Reading& r : lex.analyze(U"Москаль")) EXPECT_EQ(r.gender, "m");
  // Short forms carry the vocative.
  bool saw_voc = false;
  // Саш is Саша without its last vowel, the same vocative pattern as Маш in the declension table.
  // Other readings may stand beside it, so one match is enough.
  for (const Reading& r : lex.analyze(U"Саш")) saw_voc = saw_voc || (r.kind == "dim" && r.lemma == U"Саша" && r.grammatical_case == "voc");
  EXPECT_TRUE(saw_voc) << show(lex.analyze(U"Саш"));
}

TEST(RuMorph, ShortFormsAndFamiliarForms) {
  const Lex& lex = lexicon();
  // Тема reads as Тёма and is ambiguous, and so are Тёма's familiar forms.
  const auto& tema = lex.analyze(U"Тема");
  ASSERT_FALSE(tema.empty());
  // The lookup goes through the folded key, but the lemma keeps the listed spelling, so the ё
  // comes back even though the word was written with е.
  EXPECT_EQ(tema[0], (Reading{"dim", U"Тёма", "m", "nom"}));
  // The set is searched directly and not through analyze, so the words must already be folded:
  // lower case, with е for ё.
  for (std::u32string w : {U"тема", U"темка", U"теменька", U"темуля", U"темон"})
    EXPECT_TRUE(lex.ambiguous.count(w)) << to_utf8(w);
  // Full name to short forms, listed ones first, then their familiar forms.
  const auto* maria = lex.short_forms(U"Мария");
  // short_forms returns a pointer, so null has to end the test before the list is read.
  ASSERT_NE(maria, nullptr);
  std::vector<std::u32string> want = {U"Маша", U"Машка", U"Машенька", U"Машуля", U"Маха"};
  // Only forms beginning with Ма are compared, so other short forms of Мария do not disturb the
  // check, while the order of these five still counts.
  std::vector<std::u32string> got;
  for (const std::u32string& s : *maria)
    if (s.rfind(U"Ма", 0) == 0) got.push_back(s);
  EXPECT_EQ(got, want);
  // The name in capitals must find the same entry, so the lookup cannot depend on the case of its
  // argument.
  const auto* alex = lex.short_forms(U"АЛЕКСАНДР");
  ASSERT_NE(alex, nullptr);
  ASSERT_GE(alex->size(), 4u);
  // Only the four listed forms at the front are fixed; whatever familiar forms follow are left
  // open. The size check above keeps begin() + 4 within the list.
  EXPECT_EQ(std::vector<std::u32string>(alex->begin(), alex->begin() + 4),
            (std::vector<std::u32string>{U"Саша", U"Шура", U"Саня", U"Шурик"}));
  // A line that names itself (Нина: Нина) yields no short form.
  for (const Reading& r : lex.analyze(U"Нина")) EXPECT_NE(r.kind, "dim");
  // Саша names men only.
  for (const Reading& r : lex.analyze(U"Саша")) {
    // Other kinds of reading are left unchecked, so the word may also be read as something other
    // than a short form.
    if (r.kind == "dim") {
      EXPECT_EQ(r.gender, "m");
    }
  }
  // Familiar forms: Коля gives Колька, Колечка, Колюша, Колёк, Колян.
  for (std::u32string w : {U"Колька", U"Колечка", U"Колюша", U"Колёк", U"Колян", U"Танюш"}) EXPECT_FALSE(lex.analyze(w).empty()) << to_utf8(w);
}

// What the lexicon is for: every listed name, short form and surname is read
// back as one, and every listed given name has its gender.
TEST(RuMorph, LexiconReadsEveryListedNameAsOne) {
  const Lex& lex = lexicon();
  // A word may have several readings, so one of the wanted kind is enough. Asking for the first
  // reading would fail wherever two lists share a spelling.
  auto read_as = [&](const std::u32string& word, const char* kind) {
    const auto& rs = lex.analyze(word);
    return std::any_of(rs.begin(), rs.end(), [&](const Reading& r) { return r.kind == kind; });
  };
  for (const auto* names : {&lex.given_m, &lex.given_f}) {
    ASSERT_FALSE(names->empty());
    for (const std::u32string& n : *names) {
      EXPECT_TRUE(read_as(n, "given")) << to_utf8(n);
      // The gender table is keyed by folded names, so a listed name has to be folded before the
      // lookup.
      EXPECT_TRUE(lex.gender.contains(fold(n))) << to_utf8(n);
    }
  }
  ASSERT_FALSE(lex.dims.empty());
  // Each entry pairs a short form with its full name. Only the short form must read as "dim"; the
  // full name is covered by the given-name lists.
  for (const auto& [short_form, full] : lex.dims) EXPECT_TRUE(read_as(short_form, "dim")) << to_utf8(short_form);
  for (const auto* names : {&lex.sur_ru, &lex.sur_m, &lex.uk_sur}) {
    ASSERT_FALSE(names->empty());
    for (const std::u32string& n : *names) EXPECT_TRUE(read_as(n, "sur")) << to_utf8(n);
  }
  EXPECT_FALSE(lex.ambiguous.empty());
  EXPECT_FALSE(lex.known_sur.empty());
}

TEST(RuMorph, OneLexiconForConcurrentFirstUse) {
  // The vector has its full size before the threads start. Each thread then writes its own element
  // and nothing is reallocated, so no lock is needed.
  std::vector<const Lex*> seen(4);
  std::vector<std::thread> ts;
  // i is captured by value because the loop goes on changing it while the threads run.
  for (size_t i = 0; i < seen.size(); ++i) ts.emplace_back([&, i] { seen[i] = &lexicon(); });
  // The results may be compared only after every join; before that, reading seen would race with
  // the threads writing it.
  for (auto& t : ts) t.join();
  for (const Lex* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(RuMorph, SurnameReadingsOfUnlistedWords) {
  struct Row {
    std::u32string word;
    // No value means the word is not accepted as a surname. A gender of "?" means that both are
    // possible, or that the form does not tell.
    std::optional<SurnameReading> want;
  };
  // The lemma is always masculine. Петрова gives "?" because it is a man's genitive or accusative
  // and a woman's nominative, while Петровой can only be a woman's. The lemma follows the word's
  // own case, so ПЕТРОВОЙ gives ПЕТРОВ. Shape decides here, so Марина also reads as a form of
  // Марин, yet the similar Нина is refused. Ковальчук is read in its base form only; Ковальчука
  // gives nothing.
  const Row rows[] = {
      {U"Литвиновым", SurnameReading{U"Литвинов", "m", {"ins"}}},
      {U"Петровой", SurnameReading{U"Петров", "f", {"gen", "dat", "ins", "pre"}}},
      {U"Петрова", SurnameReading{U"Петров", "?", {"gen", "acc", "nom"}}},
      {U"ПЕТРОВОЙ", SurnameReading{U"ПЕТРОВ", "f", {"gen", "dat", "ins", "pre"}}},
      {U"петрову", SurnameReading{U"петров", "?", {"dat", "acc"}}},
      {U"Достоевского", SurnameReading{U"Достоевский", "m", {"gen", "acc"}}},
      {U"Достоевская", SurnameReading{U"Достоевский", "f", {"nom"}}},
      {U"Троцкой", SurnameReading{U"Троцкий", "m", {"nom"}}},
      {U"Шевченко", SurnameReading{U"Шевченко", "?", {"nom"}}},
      {U"Ковальчук", SurnameReading{U"Ковальчук", "?", {"nom"}}},
      {U"Абрамян", SurnameReading{U"Абрамян", "?", {"nom"}}},
      {U"Ирине", SurnameReading{U"Ирин", "m", {"pre"}}},
      {U"Марина", SurnameReading{U"Марин", "?", {"gen", "acc", "nom"}}},
      {U"Ковальчука", std::nullopt},
      {U"Бойко", std::nullopt},
      {U"Королёв", std::nullopt},
      {U"Нина", std::nullopt},
      {U"Дину", std::nullopt},
      {U"Ова", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(surname_reading(r.word), r.want) << to_utf8(r.word);
}

TEST(RuMorph, StrongSurnameIsShapeOnly) {
  // These two tests accept different words: Ковальчука and Королёв pass here but have no
  // surname_reading. The ordinary word слова passes as well, because its ending looks like a
  // surname's, so a caller cannot take a match as proof of a name.
  for (std::u32string w : {U"Петровым", U"Ковальчука", U"Королёва", U"Гелашвили", U"Марина", U"слова", U"Королёв"})
    EXPECT_TRUE(strong_surname(w)) << to_utf8(w);
  // The reverse also holds: Достоевского and Абрамян have a surname_reading but are not strong.
  // Асов fails despite its -ов, though longer words with that ending pass.
  for (std::u32string w : {U"Достоевского", U"Абрамян", U"Шевченка", U"Мельник", U"Асов"})
    EXPECT_FALSE(strong_surname(w)) << to_utf8(w);
}

TEST(RuMorph, PatronymicReadings) {
  struct Row {
    std::u32string word;
    std::optional<PatronymicReading> want;
  };
  // A reading holds one case, so a shared form reports a single one: Петровича is genitive though
  // the accusative is spelled alike, and Сергеевне is dative rather than prepositional. A plural,
  // a bare stem such as Ивановн, or a feminine ending on a masculine stem gives no reading.
  const Row rows[] = {
      {U"Сергеевич", PatronymicReading{U"Сергеевич", "m", "nom"}},
      {U"Петровича", PatronymicReading{U"Петрович", "m", "gen"}},
      {U"Сергеевичем", PatronymicReading{U"Сергеевич", "m", "ins"}},
      {U"Ивановной", PatronymicReading{U"Ивановна", "f", "ins"}},
      {U"Сергеевне", PatronymicReading{U"Сергеевна", "f", "dat"}},
      {U"Сергеевну", PatronymicReading{U"Сергеевна", "f", "acc"}},
      {U"Петрівною", PatronymicReading{U"Петрівна", "f", "ins"}},
      {U"ИВАНОВНА", PatronymicReading{U"ИВАНОВНА", "f", "nom"}},
      {U"Кузьмич", PatronymicReading{U"Кузьмич", "m", "nom"}},
      {U"Ильич", std::nullopt},
      {U"Ивановн", std::nullopt},
      {U"Сергеевичи", std::nullopt},
      {U"Петрівни", std::nullopt},
      {U"Сергеевичой", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(patronymic_reading(r.word), r.want) << to_utf8(r.word);
}

TEST(RuMorph, LatinSpellings) {
  using S = std::set<std::string>;
  // Comparing as sets ignores the order of the spellings. The size checks below use the returned
  // vector itself, where order and cap matter.
  auto set = [](const std::vector<std::string>& v) { return S(v.begin(), v.end()); };
  // The choices multiply: two spellings of Ю times three of the final ия (ia, iya, iia) give six.
  EXPECT_EQ(set(translits(U"Юлия")), (S{"yulia", "yuliya", "yuliia", "iulia", "iuliya", "iuliia"}));
  // Two choices again: кс as ks or x, and the final й as y or i, which makes four.
  EXPECT_EQ(set(translits(U"Алексей")), (S{"aleksey", "aleksei", "alexey", "alexei"}));
  EXPECT_EQ(set(translits(U"Николай")), (S{"nikolay", "nikolai", "nikolaj", "nykolay", "nykolai", "nykolaj"}));
  EXPECT_EQ(set(translits(U"Александр")), (S{"aleksandr", "alexandr"}));
  EXPECT_EQ(set(translits(U"Ксения")), (S{"ksenia", "kseniya", "kseniia", "xenia", "xeniya", "xeniia"}));
  EXPECT_EQ(set(translits(U"Наталья")), (S{"natalya", "natalia"}));
  EXPECT_EQ(set(translits(U"Ольга")), (S{"olga", "olha"}));
  EXPECT_EQ(set(translits(U"Андрій")), (S{"andrii", "andriy", "andry"}));
  // The count is taken from the raw vector, so a repeated spelling would raise it and fail the
  // test.
  EXPECT_EQ(translits(U"Евгений").size(), 16u);
  EXPECT_TRUE(set(translits(U"Евгений")).count("yevheniy"));
  // The cap keeps the first 24 partial spellings: hryhoriy is cut off.
  const auto gr = translits(U"Григорий");
  EXPECT_EQ(gr.size(), 24u);
  EXPECT_FALSE(set(gr).count("hryhoriy"));
  EXPECT_TRUE(set(gr).count("grigoriy"));
  // A letter outside the table gives nothing.
  EXPECT_TRUE(translits(U"Анна-Мария").empty());
  EXPECT_TRUE(translits(U"Ivan").empty());

  // Belarusian has its own letter values: г is always h here, where translits offers g for Russian
  // names. я as ia or ya and й as i or y give the four spellings.
  EXPECT_EQ(set(translits_by(U"Сяргей")), (S{"siarhei", "siarhey", "syarhei", "syarhey"}));
  // Unlike translits, this one leaves кс as ks, so there is no form with x.
  EXPECT_EQ(set(translits_by(U"Аляксандр")), (S{"aliaksandr", "alyaksandr"}));
  // The apostrophe adds no letter and does not void the result, while in translits a character
  // outside the table empties it.
  EXPECT_EQ(set(translits_by(U"Дар'я")), (S{"daria", "darya"}));
  EXPECT_EQ(set(translits_by(U"Уладзіслаў")), (S{"uladzislau"}));
  EXPECT_EQ(set(translits_by(U"Вольга")), (S{"volha"}));
  EXPECT_EQ(set(translits_by(U"Яўген")), (S{"yauhen", "yauhien", "iauhen", "iauhien"}));

  // The set gathers more than translits gives: "aleksander" is not among the spellings of
  // Александр above, "siarhei" is a Belarusian form, and "kolyan" and "masha" come from short
  // forms.
  const auto& latin = latin_given();
  for (const char* s : {"aleksandr", "aleksander", "yulia", "siarhei", "kolyan", "masha"}) EXPECT_TRUE(latin.count(s)) << s;
  EXPECT_FALSE(latin.count("ia"));
  for (const std::string& s : latin) {
    EXPECT_GE(s.size(), 3u) << s;
    // With plain a to z only, a word must be lower-cased before it is looked up in this set.
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << s;
  }
}

TEST(RuMorph, CyrillicTest) {
  // One matching letter anywhere is enough, so a mixed Latin and Cyrillic text counts.
  EXPECT_TRUE(has_cyrillic(U"John Иванов"));
  EXPECT_TRUE(has_cyrillic(U"Ґ"));
  // The test covers Russian and Ukrainian letters, not the whole Cyrillic block, so a word made up
  // solely of letters from other alphabets is refused.
  EXPECT_FALSE(has_cyrillic(U"ў"));      // Belarusian only
  EXPECT_FALSE(has_cyrillic(U"ђћџ"));    // Serbian only
  EXPECT_FALSE(has_cyrillic(U"Ivanov"));
  // The first argument is only the model for the case and the second supplies the letters.
  // Capitals give capitals, a leading capital gives a leading capital, and a model without letters
  // leaves the word as it is.
  EXPECT_EQ(restore_case(U"ИВАНОВ", U"иванов"), U"ИВАНОВ");
  EXPECT_EQ(restore_case(U"Иванову", U"иванов"), U"Иванов");
  EXPECT_EQ(restore_case(U"иванову", U"иванов"), U"иванов");
  EXPECT_EQ(restore_case(U"123", U"иванов"), U"иванов");
}

}  // namespace
}  // namespace tw::ru_morph
