// File-name redaction: the name plan, its filters and name fitting.
#include <gtest/gtest.h>

#include "core/text.h"
#include "detect/joined_names.h"
#include "run/name_fit.h"
#include "run/name_plan.h"
#include "run/text_views.h"
#include "detect/word_tests.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

std::u32string fake(std::u32string_view v, std::string_view t) { return Pseudonymizer(test::TEST_KEY).replace(v, t); }

TEST(WordTests, OrdinaryAndDocumentTypeWords) {
  for (auto w : {U"Invoices", U"SUMMARY", U"Kontoauszug", U"payslip", U"r\u00e9sum\u00e9"}) EXPECT_TRUE(generic_word(w));
  EXPECT_FALSE(generic_word(U"Heskeland"));
  EXPECT_TRUE(doc_type_word(U"(Rechnung)"));
  EXPECT_TRUE(doc_type_word(U"RECHNUNG,"));
  // The cut leaves the name alone: the type word and its blank take 0 to 8, so 8 to 15 remains. An
  // empty extent means nothing is left, while nullopt means no cut applies, as with a type word
  // between two names.
  EXPECT_EQ(doc_type_cut(U"Mahnung Kessler", 0, 15), std::make_pair(size_t{8}, size_t{15}));
  EXPECT_EQ(doc_type_cut(U"Mahnung", 0, 7), std::make_pair(size_t{0}, size_t{0}));
  EXPECT_EQ(doc_type_cut(U"Kessler Mahnung Voss", 0, 20), std::nullopt);
  EXPECT_TRUE(generic_handle(U"receipt2023"));
  EXPECT_FALSE(generic_handle(U"mlarsen7"));
}

TEST(NameTokens, TechnicalGenericAndDateTokensAreNeverNames) {
  for (auto t : {U"utf8", U"UTF-16LE BOM", U"v2", U"cp1252", U"iso-8859-1", U"latin1", U"rfc822", U"shift_jis", U"xlsx2"})
    EXPECT_TRUE(technical_token(t)) << to_utf8(t);
  EXPECT_FALSE(technical_token(U"export"));
  for (auto t : {U"IMG_0042", U"scan 3", U"Screenshot", U"clip_image001"}) EXPECT_TRUE(generic_file_token(t)) << to_utf8(t);
  // Eight digits and six digits both pass as dates; the last case fails on its trailing letter as
  // well as on a month 13.
  EXPECT_TRUE(all_date_groups(U"20240315"));
  EXPECT_TRUE(all_date_groups(U"150324"));
  EXPECT_FALSE(all_date_groups(U"20241315x"));
  EXPECT_TRUE(year_month_stamped(U"2023-11"));
  EXPECT_FALSE(year_month_stamped(U"2023-13"));
  // A month run together with digits is too weak to count as a handle, but the hyphenated form is
  // not caught by this test.
  EXPECT_TRUE(weak_file_handle(U"jan24"));
  EXPECT_FALSE(weak_file_handle(U"jan-24"));
}

TEST(SafeStandIns, FollowUnderscoresAndLoseForbiddenCharacters) {
  EXPECT_EQ(fit_style(U"maria_heskeland", U"Nora Quist"), U"Nora_Quist");
  EXPECT_EQ(fit_style(U"maria heskeland", U"Nora Quist"), U"Nora Quist");
  EXPECT_EQ(fit_style(U"Maria-Heskeland", U"Nora Quist"), U"Nora-Quist");
  EXPECT_EQ(fit_style(U"Maria Heskeland-Berg", U"Nora Quist"), U"Nora Quist");
  EXPECT_EQ(clean_fake(U"a/b:c", U"x"), U"a-b-c");
  EXPECT_EQ(clean_fake(U"  ", U"x"), U"x");
}

TEST(NameFit, SizesSplitsAndCuts) {
  // Sizes are counted on the decomposed form: one accented letter becomes a plain letter of 1 byte
  // and a combining accent of 2, so 300 letters make 900 bytes and not the 600 of the composed
  // form. The next line gives the same sum for text decomposed beforehand.
  EXPECT_EQ(name_bytes(std::u32string(300, U'\u00e9')), 900u);
  EXPECT_EQ(name_bytes(nfd(std::u32string(300, U'\u00e9'))), 900u);
  EXPECT_EQ(split_ext(U"report.tar.gz", true).second, U".gz");
  // Only a plausible last suffix is split off: a long one stays in the stem, as does a name that
  // starts with its only dot. With the flag false even .pdf is part of the stem.
  EXPECT_EQ(split_ext(U"notes.markdown", true).second, U"");
  EXPECT_EQ(split_ext(U".env", true).second, U"");
  EXPECT_EQ(split_ext(U"a.pdf", false).second, U"");
  EXPECT_EQ(fit_name(U"short.pdf", 255), U"short.pdf");
  std::u32string long_name = std::u32string(300, U'a') + U".pdf";
  // The ellipsis takes 3 bytes and the extension 4, which leaves 248 of the 255 for the stem.
  EXPECT_EQ(fit_name(long_name, 255), std::u32string(248, U'a') + U"\u2026.pdf");
}

TEST(NameFit, CutsNeverSplitAnAccentAndBackUpToAWordBoundary) {
  std::u32string accents;
  for (int i = 0; i < 100; ++i) accents += U"e\u0301";
  // Each pair of letter and accent is 3 bytes, so with the ellipsis 15 pairs fit into 50 (48
  // bytes) and a sixteenth does not. The text kept before the ellipsis must end on an accent, or a
  // letter has lost its own.
  std::u32string fitted = fit_name(accents, 50, false);
  EXPECT_LE(name_bytes(fitted), 50u);
  std::u32string kept = fitted.substr(0, fitted.size() - 1);
  EXPECT_EQ(kept.back(), U'\u0301');
  std::u32string words = U"alpha beta gamma delta epsilon zeta";
  // Of 24 bytes the ellipsis leaves 21, which would end inside the fourth word, so the cut goes
  // back to the 16 bytes before it.
  std::u32string cut = fit_name(words, 24, false);
  EXPECT_EQ(cut, U"alpha beta gamma\u2026");
}

TEST(NameFit, ReplacedValuesStayWholeUntilNothingElseIsLeft) {
  Segments segs = {{std::u32string(60, U'b') + U" ", false}, {U"NoraQuist", true}, {U" " + std::u32string(60, U'a'), false}};
  // The text after the value is cut first, keeping 12 bytes, then the text before it.
  EXPECT_EQ(fit_segments(segs, U".pdf", 100), std::u32string(60, U'b') + U" NoraQuist " + std::u32string(22, U'a') + U"\u2026");
  // Both sides are now down to 12 bytes and an ellipsis each: 15 + 1 + 9 + 1 + 15 makes 41, and
  // the extension brings it to 45.
  EXPECT_EQ(fit_segments(segs, U".pdf", 45),
            std::u32string(12, U'b') + U"\u2026 NoraQuist " + std::u32string(12, U'a') + U"\u2026");
  std::u32string stem = fit_segments(segs, U".pdf", 30);
  EXPECT_LE(name_bytes(stem + U".pdf"), 30u);
  EXPECT_NE(stem.find(U"NoraQuist"), std::u32string::npos);
  // With no surrounding text left to give up, the value itself is cut, since the size limit
  // outranks keeping it whole.
  std::u32string tiny = fit_segments({{std::u32string(100, U'z'), true}}, U".pdf", 40);
  EXPECT_LE(name_bytes(tiny + U".pdf"), 40u);
  EXPECT_EQ(tiny.back(), U'\u2026');
}

TEST(RedactNamePart, ReplacesDetectedNamesAndKeepsTheRestOfTheName) {
  // The engine reports the date as a phone number and the encoding as a user name on purpose: both
  // must be dropped by the filters for names, which the single count for PERSON confirms.
  test::ListEngine engine({{U"Maria Heskeland", "PERSON"}, {U"20240315", "PHONE"}, {U"utf8", "USERNAME"}});
  SharedEngine shared(engine);
  NameCounts counts;
  std::u32string out = redact_name_part(U"Maria_Heskeland_Payslip_20240315.pdf", shared, true, &counts);
  std::u32string expect = fake(U"Maria Heskeland", "PERSON");
  std::replace(expect.begin(), expect.end(), U' ', U'_');
  EXPECT_EQ(out, clean_fake(expect, U"Maria_Heskeland") + U"_Payslip_20240315.pdf");
  EXPECT_EQ(counts, (NameCounts{{"PERSON", 1}}));
  // The value is remembered with a blank, not with the underscore of the file name, so that it is
  // the same value as in running text.
  EXPECT_EQ(*shared.seen.find(U"Maria Heskeland"), "PERSON");
  std::replace(expect.begin(), expect.end(), U'_', U'-');
  EXPECT_EQ(redact_name_part(U"CV-Maria-Heskeland.pdf", shared, true), U"CV-" + clean_fake(expect, U"x") + U".pdf");
  EXPECT_EQ(redact_name_part(U"utf8_export_v2.csv", shared, true), U"utf8_export_v2.csv");
  EXPECT_EQ(redact_name_part(U"Invoices", shared, false), U"Invoices");
}

TEST(RedactNamePart, NumbersInNamesNeedAReasonThatHoldsForAName) {
  test::ListEngine engine({{U"005", "USERNAME"},
                           {U"0007", "USERNAME"},
                           {U"000123", "ZIP"},
                           {U"2.1", "PASSWORD"},
                           {U"20240312 0001", "PHONE"},
                           {U"4711", "USERNAME"},
                           {U"123-45-6789", "SSN"},
                           {U"07700900123", "PHONE"},
                           {U"8283547", "ID_NUMBER"}});
  SharedEngine shared(engine);
  // Must come before the names are read: 4711 then counts as a value already met when
  // login-4711.txt is judged. The 005 and 0007 entries have the same type but are not registered,
  // and their names stay.
  shared.seen.add(U"4711", "USERNAME");
  // (name, kept as written)
  const std::pair<std::u32string, bool> cases[] = {
      {U"profile-005.html", true},         {U"scan-0007.jpg", true},
      {U"invoice-000123.pdf", true},       {U"notes-v2.1.txt", true},
      {U"IMG_20240312_0001.jpg", true},    {U"2024-03-report.pdf", true},
      {U"login-4711.txt", false},          {U"ssn_123-45-6789.pdf", false},
      {U"call_07700900123.txt", false},    {U"client-8283547.pdf", false},
  };
  for (const auto& [name, kept] : cases)
    EXPECT_EQ(redact_name_part(name, shared, true) == name, kept) << to_utf8(name);
}

TEST(RedactNamePart, EscapedNamesStayEscaped) {
  test::ListEngine engine({{U"Maria Heskeland", "PERSON"}});
  SharedEngine shared(engine);
  std::u32string out = redact_name_part(U"Maria%20Heskeland%20Zeugnis.pdf", shared, true);
  std::u32string f = clean_fake(fake(U"Maria Heskeland", "PERSON"), U"Maria Heskeland");
  std::u32string escaped;
  for (char32_t c : f) escaped += c == U' ' ? std::u32string(U"%20") : std::u32string(1, c);
  EXPECT_EQ(out, escaped + U"%20Zeugnis.pdf");
  // Unescaping for good would put a path separator into the name, so the escape has to survive.
  EXPECT_EQ(redact_name_part(U"a%2Fb.pdf", shared, true), U"a%2Fb.pdf");
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

TEST(JoinedNames, CaseChangesAndWritingStyles) {
  EXPECT_EQ(camel_boundaries(U"EllaMarshW"), (std::vector<size_t>{4, 9}));
  // The capital after Mc starts no new word, so the only boundary is 7, where Reid begins.
  EXPECT_EQ(camel_boundaries(U"McKennaReid"), (std::vector<size_t>{7}));
  // The numbers are the lengths of the name's parts. A two-letter first part may be all capitals
  // and still be camel, but a longer mix of styles such as the last one has no style and yields
  // nullopt.
  EXPECT_EQ(joined_style(U"JoMarsh", {2, 5}), "camel");
  EXPECT_EQ(joined_style(U"JOMarsh", {2, 5}), "camel");
  EXPECT_EQ(joined_style(U"ellaMarsh", {4, 5}), "lcamel");
  EXPECT_EQ(joined_style(U"ELLAMARSH", {4, 5}), "upper");
  EXPECT_EQ(joined_style(U"EllaMARSH", {4, 5}), std::nullopt);
  EXPECT_EQ(join_fake(U"Nora Quist", "lcamel"), U"noraQuist");
  EXPECT_EQ(join_fake(U"Nora Quist", "upper"), U"NORAQUIST");
}

TEST(JoinedNames, TriePatternPrefersTheLongestWord) {
  Regex rx(trie_pattern({U"ab", U"abc", U"b.d"}));
  Match m;
  ASSERT_TRUE(rx.search(U"xabcx", m));
  // The match starts at 1, so an end of 4 means the three-letter word won; the shorter one would
  // end at 3.
  EXPECT_EQ(m.end(), 4u);
  EXPECT_FALSE(rx.contains(U"bxd"));
  EXPECT_TRUE(rx.contains(U"b.d"));
}

// Letters that fold alike without being each other's plain upper or lower
// case (the Kelvin and Angstrom signs, long s, final sigma, micro sign,
// capital sharp s), the dotted and dotless i that fold to nothing else, and
// characters words never hold: the search must agree with the prefix-tree
// pattern of the same words, compiled caseless, at every starting place.
TEST(JoinedNames, CaselessWordsFindWhatTheCaselessTriePatternFinds) {
  const std::u32string letters = U"abksKS\u212a\u017fs\u03c3\u03c2\u03a3\u00df\u1e9e\u0130\u0131iI\u00e9\u00c9"
                                 U"\u00b5\u03bc\u039c\u00e5\u212b";
  const std::u32string others = U" -1_\u0301";
  // Two words matching at one place that differ by letters folding alike:
  // the pattern takes the one its alternatives reach first, not the longest.
  struct Case {
    std::vector<std::u32string> words;
    std::u32string text;
    size_t end;
  };
  // In the second case the plain k branch is reached before the Kelvin sign though its word was
  // added later, so the short word ends the match at 2. In the third both words share one branch,
  // and the longer one wins with 3.
  for (const Case& c : std::vector<Case>{{{U"sk", U"\u017fkk"}, U"skk", 2},
                                         {{U"\u212aab", U"ka"}, U"KAB", 2},
                                         {{U"ka", U"kab"}, U"\u212aAB", 3},
                                         {{U"\u03c2a", U"\u03c3ab"}, U"\u03a3AB", 2}}) {
    CaselessWords set;
    for (const auto& w : c.words) set.add(w);
    // The set is closed after the last add and before the first search, here and in the random
    // rounds below.
    set.finish();
    Match m;
    ASSERT_TRUE(Regex(trie_pattern(c.words), 0x00000008u).search(c.text, m));
    EXPECT_EQ(m.end(), c.end);
    const auto got = set.search(c.text, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->end, c.end);
  }
  // A fixed seed makes a failing round repeat exactly. It must not be zero, since shifts and
  // exclusive ors would then give zero for ever.
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  auto next = [&](size_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<size_t>(seed % n);
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::u32string> words;
    CaselessWords set;
    for (size_t w = 0, n = 1 + next(12); w < n; ++w) {
      std::u32string word;
      for (size_t k = 0, len = 1 + next(5); k < len; ++k) word += letters[next(letters.size())];
      words.push_back(word);
      // The word is already in the list here, so a count of 1 means it is new. Spellings are
      // compared exactly: k and K are two words, though they match the same text.
      EXPECT_EQ(set.add(word), std::count(words.begin(), words.end(), word) == 1);
    }
    set.finish();
    const Regex rx(trie_pattern(words), 0x00000008u /* caseless */);
    std::u32string text;
    for (size_t k = 0, len = next(40); k < len; ++k)
      text += next(4) ? letters[next(letters.size())] : others[next(others.size())];
    // Starts inside a match and at the very end of the text are included, and an empty text still
    // gets one search.
    for (size_t from = 0; from <= text.size(); ++from) {
      Match m;
      const bool want = rx.search(text, from, m);
      const auto got = set.search(text, from);
      ASSERT_EQ(got.has_value(), want) << "round " << round << " from " << from;
      if (want) {
        EXPECT_EQ(got->start, m.start()) << "round " << round << " from " << from;
        EXPECT_EQ(got->end, m.end()) << "round " << round << " from " << from;
      }
    }
    for (const auto& w : words) EXPECT_TRUE(set.contains(w));
    // Random words have at most five letters, so these six can never be among them.
    EXPECT_FALSE(set.contains(U"\u212a\u212a\u212a\u212a\u212a\u212a"));
  }
}

TEST(JoinedNames, FindsKnownNamesWrittenAsOneWordInAnyFold) {
  JoinedNames names({U"Bj\u00f6rn Sch\u00e4fer", U"Ella Marsh", U"J Marsh", U"Al Li", U"A B C D"});
  std::vector<std::pair<std::u32string, std::string>> got;
  // One text holds the three foldings of the umlauts, the surname put first, capitals, and a name
  // after a lower-case word. The last word gives no hit: in plain lower case nothing marks where
  // the name starts after the x.
  for (const auto& f : names.find(U"BjoernSchaefer BjornSchafer Bj\u00f6rnSch\u00e4fer MarshElla ELLAMARSH scanEllaMarsh xellamarsh"))
    got.emplace_back(f.name, f.fold + "/" + f.style + (f.surname_first ? "/rev" : ""));
  EXPECT_EQ(got, (std::vector<std::pair<std::u32string, std::string>>{
                     {U"Bj\u00f6rn Sch\u00e4fer", "de/camel"},
                     {U"Bj\u00f6rn Sch\u00e4fer", "ascii/camel"},
                     {U"Bj\u00f6rn Sch\u00e4fer", "/camel"},
                     {U"Ella Marsh", "/camel/rev"},
                     {U"Ella Marsh", "/upper"},
                     {U"Ella Marsh", "/camel"}}));
  EXPECT_EQ(JoinedNames::fake(nullptr, U"Nora Quist", U"Ella Marsh", true, "", "lower"), U"quistnora");
  // Names this short are not searched for when joined, and a set left with nothing to search
  // converts to false.
  EXPECT_FALSE(JoinedNames({U"Al Li", U"J Marsh"}));
}

TEST(RedactNamePart, CamelCaseNamesAreReplacedJoined) {
  test::ListEngine engine({{U"Maria Heskeland", "PERSON"}});
  SharedEngine shared(engine);
  std::u32string f = fake(U"Maria Heskeland", "PERSON");
  EXPECT_EQ(redact_name_part(U"MariaHeskelandW2.pdf", shared, true), join_fake(f, "camel") + U"W2.pdf");
  EXPECT_EQ(redact_name_part(U"scanForMariaHeskeland.pdf", shared, true), U"scanFor" + join_fake(f, "camel") + U".pdf");
}

}  // namespace
}  // namespace tw
