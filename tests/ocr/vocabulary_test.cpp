// Tests of the cover vocabulary: word tests, line tests, label patterns and offsets.
#include "ocr/vocabulary.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tw::ocr {
namespace {

// The sizes are pinned exactly, so adding or removing a table word means changing its number here
// too.
TEST(Vocabulary, TablesHoldTheirWords) {
  EXPECT_EQ(TITLES().size(), 14u);
  EXPECT_EQ(FORM_WORDS().size(), 307u);
  EXPECT_EQ(GEO_WORDS().size(), 191u);
  EXPECT_EQ(US_STATES().size(), 51u);
  EXPECT_TRUE(US_STATES().count(U"DC"));
  EXPECT_TRUE(GEO_WORDS().count(U"people's"));
  // norm folds both case and accents, so "Müller" and "MÜLLER" reach the same key.
  EXPECT_EQ(norm(U"Müller"), U"muller");
  EXPECT_EQ(norm(U"MÜLLER"), norm(U"muller"));
}

TEST(Vocabulary, CapitalisedWords) {
  // A capital first letter is not enough: "Mrs", "Li" and "Name" fail too. An apostrophe or hyphen
  // inside a word is accepted, the digits in "R2D2" are not.
  const std::pair<const char32_t*, bool> cases[] = {
      {U"Mrs", false},       {U"Li", false},       {U"Name", false}, {U"O'Brien", true},
      {U"HALVORSEN", true},  {U"halvorsen", false}, {U"Anne-Marie", true}, {U"R2D2", false},
  };
  for (const auto& [w, want] : cases) EXPECT_EQ(cap_word(w), want) << to_utf8(w);
}

TEST(Vocabulary, NameWordsAndSurnames) {
  const auto& [first, last] = names();
  // The accepted names below are looked up in these lists, so the test stops here if the given
  // names did not load.
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(name_word(U"K.", first, last));
  // A true last argument is stricter: the initial "K." passes without it and fails with it.
  EXPECT_FALSE(name_word(U"K.", first, last, true));
  EXPECT_FALSE(name_word(U"Mr.", first, last));
  EXPECT_TRUE(name_word(U"Quill,", first, last));
  EXPECT_TRUE(name_word(U"Jürgen", first, last));  // an accented spelling finds its folded entry
  EXPECT_FALSE(name_word(U"quill", first, last));  // no capital
  EXPECT_FALSE(name_word(U"Jo", first, last, true));

  // The last argument tells on which side of the name the word stands: +1 after it, -1 before it.
  // Before the name, the hyphenated "Quill-Hart" passes and the plain "Whitcombe" does not.
  EXPECT_TRUE(surname_like(U"Quill-Hart", U"", 2, +1));
  EXPECT_TRUE(surname_like(U"Quill-Hart", U"Ada", 2, -1));
  EXPECT_FALSE(surname_like(U"Quill-Roofing", U"", 2, +1));  // an organisation word in it
  EXPECT_FALSE(surname_like(U"Whitcombe", U"", 2, -1));      // before the name, not hyphenated
  EXPECT_TRUE(surname_like(U"Whitcombe", U" .", 3, +1));      // a short sign-off line
  EXPECT_FALSE(surname_like(U"Street", U"", 2, +1));          // a stop word
  EXPECT_FALSE(surname_like(U"Texas", U"", 2, +1));           // a place
  EXPECT_FALSE(surname_like(U"B2", U"", 2, +1));
}

TEST(Vocabulary, AllCapitalNames) {
  EXPECT_FALSE(caps_name({U"JO", U"QUILL"}));    // a two-letter word
  EXPECT_TRUE(caps_name({U"A", U"QUILL"}));
  EXPECT_FALSE(caps_name({U"QUILL", U"TOTAL"}));  // a form word
  EXPECT_FALSE(caps_name({U"A."}));               // an initial alone counts no long word
  EXPECT_FALSE(caps_name({U"Quill"}));            // not all capitals
}

TEST(Vocabulary, LineTests) {
  EXPECT_TRUE(form_words_only(U"Taxpayer Signature / Date"));
  // Digits alone pass, but an empty line does not, so a caller cannot take false to mean that a
  // name is present.
  EXPECT_TRUE(form_words_only(U"12345"));
  EXPECT_FALSE(form_words_only(U""));
  EXPECT_FALSE(form_words_only(U"Ada Quill"));

  EXPECT_TRUE(office_line(U"Notary, State of Texas"));
  EXPECT_FALSE(office_line(U"Notary Ada, State of Texas"));  // a given name
  EXPECT_FALSE(office_line(U"Notary, State of Texas 2024"));  // a digit
  EXPECT_FALSE(office_line(U"State of Texas"));               // no role word

  EXPECT_FALSE(orgish(U"Denver, CO 80202"));  // CO is a state before a ZIP
  EXPECT_TRUE(orgish(U"Halvorsen Roofing Co."));
  EXPECT_TRUE(orgish(U"Quill & Hart LLC"));
  EXPECT_FALSE(orgish(U"Ada Quill"));
}

TEST(Vocabulary, LabelPatterns) {
  // The table keeps the addresses of the patterns, so the accessors must return references to
  // objects that outlive the loop.
  struct Case {
    const Regex* rx;
    const char32_t* text;
    bool want;
  };
  // The false cases guard the word edges: "Renamed" contains "name", "Totally" contains "Total"
  // and "Cardiff" contains "Card", yet none may match. Joined forms such as "Birthdate" and
  // "Accountholder" must.
  const Case cases[] = {
      {&PERSON_LABEL(), U"D.O.B", true},          {&PERSON_LABEL(), U"E-mail address", true},
      {&PERSON_LABEL(), U"References  phone", true}, {&PERSON_LABEL(), U"Birthdate", true},
      {&PERSON_LABEL(), U"Cosigner", true},       {&PERSON_LABEL(), U"Renamed", false},
      {&NOT_PERSON_LABEL(), U"Employers", true},  {&NOT_PERSON_LABEL(), U"Jobsite", true},
      {&NOT_PERSON_LABEL(), U"Bank", true},       {&NOT_PERSON_LABEL(), U"Banking", false},
      {&NOT_PERSON_LABEL(), U"Username", true},   {&MONEY_LABEL(), U"Net Salary", true},
      {&MONEY_LABEL(), U"Totally", false},        {&NONPERS_CTX(), U"Invoice no", true},
      {&NONPERS_CTX(), U"NPl", true},             {&STRONG_ID_CTX(), U"Accountholder", true},
      {&STRONG_ID_CTX(), U"Cardiff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rx->contains(c.text), c.want) << to_utf8(c.text);
}

TEST(Vocabulary, OffsetsAndOwnLabels) {
  const std::u32string t = U"see (ref: AB-1234), thanks";
  const size_t at = t.find(U"1234");
  // The digits at 13 to 17 grow left over "AB-" to 10 and stop at the space. On the right the
  // closing bracket ends the token, so the result is 10 to 17.
  EXPECT_EQ(token_bounds(t, at, at + 4), (std::pair<size_t, size_t>{t.find(U"AB"), at + 4}));
  EXPECT_EQ(token_bounds(U"\"Ada\"", 1, 2), (std::pair<size_t, size_t>{1, 4}));

  // Zero means that no label was split off, either because nothing follows the colon or because
  // the label is refused. With a value, the two spaces after "Name:" are skipped as well, 5 + 2 =
  // 7.
  EXPECT_EQ(value_start(U"Name:"), 0u);
  EXPECT_EQ(value_start(U"Name:  Ada Quill"), 7u);
  EXPECT_EQ(value_start(U"Box 12: 400"), 0u);  // a digit in the label

  // The label loses a leading box number such as "4b" and the value after it. "9 CLASS C" yields
  // no label at all.
  const std::pair<const char32_t*, const char32_t*> labels[] = {
      {U"Payer TIN: on file", U"Payer TIN"}, {U"4b EXP 08/14/2031", U"EXP"}, {U"9 CLASS C", U""},
      {U"Ada Quill", U""},
  };
  for (const auto& [s, want] : labels) EXPECT_EQ(own_label(s), want) << to_utf8(s);
}

}  // namespace
}  // namespace tw::ocr
