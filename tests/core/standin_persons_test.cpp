// Whole person names: every written form of one person agrees, the words
// around a name stay, and names in other scripts keep their script, case and
// gender.
#include <gtest/gtest.h>

#include "core/pseudonymizer.h"
#include "core/tables/ru_morph.h"
#include "core/text.h"
#include "tests/core/probe.h"

namespace tw {
namespace {

std::string U8(std::u32string_view s) { return to_utf8(s); }

// Splits on single blanks.
std::vector<std::u32string> words_of(std::u32string_view s) {
  std::vector<std::u32string> out;
  std::u32string cur;
  for (char32_t c : s) {
    if (c == U' ') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

class PersonNames : public ::testing::Test {
 protected:
  static Pseudonymizer& p() {
    static Pseudonymizer* inst = [] {
      auto* q = new Pseudonymizer("person names key");
      q->warm_up_names();
      return q;
    }();
    return *inst;
  }
  std::u32string R(std::u32string_view v, std::string_view t = "PERSON") { return p().replace(v, t); }
};

TEST_F(PersonNames, EveryFormOfOneNameAgrees) {
  const auto ws = words_of(R(U"John Smith"));
  ASSERT_EQ(ws.size(), 2u);
  const std::u32string john = ws[0], smith = ws[1];
  EXPECT_NE(john, U"John");
  EXPECT_NE(smith, U"Smith");
  EXPECT_EQ(R(U"Smith, John"), smith + U", " + john);
  EXPECT_EQ(R(U"SMITH, JOHN"), to_upper(smith) + U", " + to_upper(john));
  EXPECT_EQ(R(U"JOHN SMITH"), to_upper(john) + U" " + to_upper(smith));
  EXPECT_EQ(R(U"john smith"), to_lower(john) + U" " + to_lower(smith));
  EXPECT_EQ(R(U"Mr. John Smith"), U"Mr. " + john + U" " + smith);
  EXPECT_EQ(R(U"J. Smith"), john.substr(0, 1) + U". " + smith);
  // The run-together forms: an e-mail local part and a profile handle.
  const std::u32string js = to_lower(john.substr(0, 1) + smith);
  EXPECT_EQ(R(U"jsmith@gmail.com", "EMAIL"), js + U"@gmail.com");
  EXPECT_EQ(R(U"jsmith", "USERNAME"), js);
  EXPECT_EQ(R(U"@jsmith", "USERNAME"), U"@" + js);
  EXPECT_EQ(R(U"john.smith@example.org", "EMAIL"), to_lower(john) + U"." + to_lower(smith) + U"@example.org");
  EXPECT_EQ(R(U"johnsmith"), to_lower(john + smith));
}

TEST_F(PersonNames, WordsAroundTheNameStay) {
  const std::u32string jane = R(U"Jane"), berg = R(U"Berg");
  EXPECT_EQ(R(U"Dr. Jane van der Berg Jr., PhD"), U"Dr. " + jane + U" van der " + berg + U" Jr., PhD");
  const std::u32string john = R(U"John"), mary = R(U"Mary"), smith = R(U"Smith");
  EXPECT_EQ(R(U"John & Mary Smith"), john + U" & " + mary + U" " + smith);
  EXPECT_EQ(R(U"Name: Ann Lee"), U"Name: " + R(U"Ann Lee"));
  EXPECT_EQ(R(U"Dear Ann"), U"Dear " + R(U"Ann"));
  EXPECT_EQ(R(U"Smith."), smith + U".");
  EXPECT_EQ(R(U"(Smith)"), U"(" + smith + U")");
  EXPECT_EQ(R(U"  John \t Smith\n"), U"  " + john + U" \t " + smith + U"\n");
  // Irish particles written apart stay, the one-letter "Ó" too.
  EXPECT_EQ(R(U"Ó Briain"), U"Ó " + R(U"Briain"));
  EXPECT_EQ(R(U"Niamh Ní Bhriain"), R(U"Niamh") + U" Ní " + R(U"Bhriain"));
}

TEST_F(PersonNames, ValuesThatStayAsWritten) {
  for (std::u32string v : {U"Maple Avenue", U"Fort Worth", U"Port Talbot", U"Dr.", U"MR", U"Elizabethtown", U"Jamestown"})
    EXPECT_EQ(R(v), v) << U8(v);
}

TEST_F(PersonNames, NameWithStreetWordSurnameIsReplaced) {
  // "Li" and "Wong" are family names that are no ordinary word: the value is a person.
  for (std::u32string v : {U"Anna Strand", U"John Forest", U"Margaret Court", U"Lena Vale", U"Mary Ridge",
                           U"Li Strand", U"Wong Avenue"}) {
    const std::u32string out = R(v);
    EXPECT_NE(out, v) << U8(v);
    EXPECT_EQ(out.find(v.substr(v.find(U' ') + 1)), std::u32string::npos) << U8(v) << " -> " << U8(out);
  }
}

TEST_F(PersonNames, LaterMentionOfAFamilyNameWithParticleAgreesWithTheFullName) {
  // The second mention ("Mr St John-Mildmay said") is the family name alone:
  // it must take the stand-in the full name gave it, never stay as written.
  const std::pair<std::u32string, std::u32string> cases[] = {
      {U"Oliver St John-Mildmay", U"St John-Mildmay"}, {U"Adam St Clair", U"St Clair"},
      {U"Pieter Van der Berg", U"Van der Berg"},       {U"Aoife O'Neill-Hart", U"O'Neill-Hart"},
      {U"Carlos De La Cruz", U"De La Cruz"},           {U"Mary Saint John", U"Saint John"}};
  for (const auto& [full, family] : cases) {
    const std::u32string whole = R(full), alone = R(family);
    EXPECT_NE(whole, full) << U8(full);
    EXPECT_NE(alone, family) << U8(family);
    EXPECT_TRUE(whole.ends_with(U" " + alone)) << U8(whole) << " / " << U8(alone);
  }
}

TEST_F(PersonNames, InitialsFollowTheInitialMap) {
  PseudonymizerProbe k(p());
  const std::u32string j = k.sig_char(U"J"), r = k.sig_char(U"R");
  EXPECT_EQ(R(U"J.R."), j + U"." + r + U".");
  EXPECT_EQ(R(U"JR"), j + r);
  EXPECT_EQ(R(U"DR"), k.sig_char(U"D") + r);
  EXPECT_EQ(R(U"J"), j);
  EXPECT_EQ(R(U"JFK"), j + k.sig_char(U"F") + k.sig_char(U"K"));
  EXPECT_EQ(R(U"Smith, J."), R(U"Smith") + U", " + j + U".");
}

TEST_F(PersonNames, PiecesThatAreNoNameAreScrambledInShape) {
  const auto ann2 = words_of(R(U"Ann Lee2"));
  ASSERT_EQ(ann2.size(), 2u);
  EXPECT_EQ(ann2[0], R(U"Ann"));
  EXPECT_EQ(ann2[1].size(), 4u);
  EXPECT_TRUE(is_decimal(ann2[1][3]));
  const auto phd = words_of(R(U"John Smith Ph.D."));
  ASSERT_EQ(phd.size(), 3u);
  EXPECT_NE(phd[2], U"Ph.D.");
  EXPECT_EQ(phd[2][2], U'.');
  EXPECT_EQ(phd[2].back(), U'.');
}

TEST_F(PersonNames, NeverTheSameNameBack) {
  for (std::u32string v : {U"Olivia Brown", U"Wei Zhang", U"Siobhan O'Neill", U"María José García", U"Zygmunt"}) {
    const std::u32string out = R(v);
    EXPECT_NE(out, v) << U8(v);
    const auto in_w = words_of(v), out_w = words_of(out);
    ASSERT_EQ(in_w.size(), out_w.size()) << U8(out);
    for (size_t i = 0; i < in_w.size(); ++i) {
      EXPECT_NE(casefold(in_w[i]), casefold(out_w[i])) << U8(v);
      EXPECT_TRUE(is_upper(out_w[i][0])) << U8(out);
    }
  }
}

TEST_F(PersonNames, OtherScriptsKeepTheirScript) {
  // Korean: one syllable of family name, two of given name, with or without the blank.
  const std::u32string one = R(U"김민준"), two = R(U"김 민준");
  ASSERT_EQ(one.size(), 3u);
  EXPECT_NE(one, U"김민준");
  EXPECT_EQ(two, one.substr(0, 1) + U" " + one.substr(1));
  for (char32_t c : one) EXPECT_TRUE(c >= 0xAC00 && c <= 0xD7A3);
  // Chinese in one word: 1 + 2 characters; four characters split 2 + 2.
  EXPECT_EQ(R(U"李小龙").size(), 3u);
  EXPECT_EQ(R(U"欧阳小龙").size(), 4u);
  // An Arabic title stays.
  const std::u32string ar = R(U"الدكتور محمد علي");
  EXPECT_NE(ar, U"الدكتور محمد علي");
  // A digit-only piece stays; Sinhala gets a scramble of its own letters.
  const std::u32string gr = R(U"Γιώργος 12");
  EXPECT_EQ(gr.substr(gr.size() - 3), U" 12");
  const std::u32string si = R(U"සුනිල්");
  EXPECT_NE(si, U"සුනිල්");
  EXPECT_EQ(si.size(), 6u);
  for (char32_t c : si) EXPECT_TRUE(c >= 0x0D80 && c <= 0x0DFF) << U8(si);
  // Letters from the nineteenth on take the alphabet's first letter (the
  // keyed hash has no bits left for them), and the name still changes.
  const std::u32string long_si(24, U'\u0D9A');
  const std::u32string long_out = R(long_si);
  ASSERT_EQ(long_out.size(), long_si.size());
  EXPECT_NE(long_out, long_si);
  for (size_t j = 19; j < long_out.size(); ++j) EXPECT_EQ(long_out[j], U'\u0D85') << j;
  // Gurmukhi borrows the Devanagari lists moved into its own block.
  const std::u32string pa = R(U"ਰਾਜ ਕੁਮਾਰ");
  EXPECT_NE(pa, U"ਰਾਜ ਕੁਮਾਰ");
  for (char32_t c : pa) EXPECT_TRUE(c == U' ' || (c >= 0x0A00 && c <= 0x0A7F)) << U8(pa);
}

TEST_F(PersonNames, CyrillicNamesKeepCaseAndGender) {
  namespace rm = ru_morph;
  const auto nom = words_of(R(U"Иван Петров")), dat = words_of(R(U"Ивану Петрову"));
  ASSERT_EQ(nom.size(), 2u);
  ASSERT_EQ(dat.size(), 2u);
  EXPECT_NE(nom[0], U"Иван");
  const auto given = rm::given_forms(nom[0], "m");
  EXPECT_EQ(given[2].first, "dat");
  EXPECT_EQ(given[2].second, dat[0]);
  const auto sur = rm::surname_forms(nom[1], "m");
  EXPECT_EQ(sur[2].second, dat[1]);
  // The feminine genitive of one surname is the feminine genitive of its stand-in.
  const auto fem = words_of(R(U"Анны Петровой"));
  ASSERT_EQ(fem.size(), 2u);
  EXPECT_EQ(rm::surname_forms(nom[1], "f")[1].second, fem[1]);
  // A feminine patronymic decides the gender and gets a feminine stand-in.
  const auto full = words_of(R(U"Анна Сергеевна Петрова"));
  ASSERT_EQ(full.size(), 3u);
  EXPECT_TRUE(full[1].ends_with(U"овна") || full[1].ends_with(U"евна") || full[1].ends_with(U"ична")) << U8(full[1]);
  EXPECT_EQ(full[2], rm::surname_forms(nom[1], "f")[0].second);
  // Initials map within the 19 capitals; capitals stay capitals.
  const std::u32string ini = R(U"А. С. Пушкин");
  EXPECT_NE(ini.substr(0, 5), U"А. С.");
  EXPECT_EQ(R(U"ИВАН ПЕТРОВ"), to_upper(R(U"Иван Петров")));
  // Given names whose own class has no stand-ins still change, keeping gender.
  for (std::u32string v : {U"Любовь", U"Нинель", U"Любови"}) {
    const std::u32string out = R(v);
    EXPECT_NE(rm::fold(out), rm::fold(v)) << U8(v);
  }
  EXPECT_EQ(rm::given_forms(R(U"Любовь"), "f")[1].second, R(U"Любови"));
}

}  // namespace
}  // namespace tw
