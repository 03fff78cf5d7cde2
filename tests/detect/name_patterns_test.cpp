// The fast forms of the name patterns' scans: on every text each finds what
// its pattern finds when tried at every place.
#include "detect/name_patterns.h"

#include <gtest/gtest.h>

#include <random>

#include "core/text.h"
#include "detect/person_post.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

std::vector<ScanCheck> label_scans() {
  return {
      {"person field labels", &FIELD_PERSON_RX(), [](const WordIndex& w, std::u32string_view t) { return _field_persons(w, t); }},
      {"firm phrases", &FIRM_PHRASE_RX(), [](const WordIndex& w, std::u32string_view t) { return _firm_phrases(w, t); }},
      {"brand phrases", &BRAND_PHRASE_RX(), [](const WordIndex& w, std::u32string_view t) { return _brand_phrases(w, t); }},
  };
}

// Labels in every case and spelling the patterns know, with the characters
// that trip a fast path: a Kelvin sign or long s for k and s, no-break
// spaces, hyphens and brackets before a label, words that only start like one.
const std::vector<const char*>& label_texts() {
  static const std::vector<const char*> texts = {
      "Name: Ann Lee\nSURNAME:  Okafor\nfull_name=Bo Berg\nFullName | Eli Wu\nfirst name (print): Dana Novak",
      "To: Gus Smith <g@x.org>\nFrom:\tHana Patel\ncc: Cyril Jones\nBCC - Fatima Berg\ntoday: nothing\ntoken: 42",
      "Ansprechpartnerin: Frau Weber\nZUSTÄNDIG: Herr Huber\nÉtabli par : Jean Roux\netabli par: Luc Roux\nrédigé par - Anne",
      "Co-Buyer: Ann Lee\ncobuyer: Bo Wu\nco signer: x\nCo-borrower – Eli Berg\n[Tenant]: Pat Lee\n-Witness: Sam Ode",
      "Patient Name: Mr. Ann Lee\nAccount holder name on the card: Bo Berg\nAttn: p.p. Dana Lee\nNext of kin: Ola Berg",
      "\u212Aontaktperson: Uwe Kind\nSigned by: \u017Fam Lee\nSIGNATURE:</b> Ann\nprepared\u00A0by: Ann Lee\nby:\u00A0Bo",
      "imię: Anna\nNazwisko: Nowak\nvoornaam:Jan\nCognome: Rossi\nbearbeitet von: Max Roth\nGeschäftsführer: Ute Sand",
      "Advice from Freshfields Bruckhaus Deringer today, (Abercrombie&Fitch), -Dr. Oetker, L.L.Bean order",
      "Ben & Jerry’s, Harley-Davidson, Moët & Chandon, St James's Place, Jones Day, Mr Kipling cakes, DOM PÉRIGNON",
      "Johnson and Johnson, JPMorgan, J. P. Morgan, J.P.Morgan, J P Morgan, JP. Morgan, j.p. morgan, M&S, Dow Jones",
      "Rolls-Royce and Hewlett Packard; Marks & Spencer; Smith&Wesson; Mjones; Jjones; Mrs&S; JPX Morgan",
      "Patient #: Bo Berg\nname no. - Eli Wu\nNAME NO.: Ann\nTenant (print): Ann Lee\nsigned\tby   :x\nTo the shop.",
      "Last Name (Billing): Ann\nfirst name (Shipping) - Bo Wu\nName (home):Eli\nname (work): Cy",
      "Client No 4: Ann\nclient no.\u2013Bo\nname(s) = Eli\nby:<b>Ann</b>\nby </td> Bo\nto. Bo\nnames| Cy",
      "nothing to see here: no labels, only words like total, bypass, names-list and toast.",
  };
  return texts;
}

TEST(NamePatterns, FastLabelAndPhraseScansFindWhatTheirPatternsFind) { expect_scans_agree(label_scans(), label_texts()); }

// Texts made of label words, names, brand words and separators at random.
std::vector<std::u32string> random_texts(unsigned seed, size_t count) {
  static const char* pieces[] = {"Name", "name", "NAMES", "to", "To", "TO", "from", "cc", "by", "Co", "co-", "Buyer",
                                 "signer", "Ann", "Lee", "Morgan", "J", "P", "JP", "M", "S", "Smith", "Wesson", "Dow",
                                 "Jones", "Freshfields", "Deringer", "Bruckhaus", "first", "given", "last", "your",
                                 "IHR", "Ansprechpartner", "zuständig", "établi", "par", "Mr", "\u212Aontakt", "\u017Figned",
                                 "Patient", "holder", "account", "tenant", "witness", "x1", "42", "_", "Ltd", "Inc",
                                 "Consulting", "Holdings", "Sons", "(Pty)", "payee", "reviewed", "called", "with",
                                 "- ", "12.", "[x]", "•", "Sons", "Son", "Brothers", "Bros", "Family", "and",
                                 "\u00C9mile", "O\u2019Neil", "Lee-Wu", "A.", "B", "SMITH", "\u0141ada"};
  static const char* gaps[] = {" ", "  ", "\t", ": ", ":", " - ", "-", "–", "=", " | ", "&", " & ", "\n", ".", ". ",
                               ",", "(", ")", "[", "]", "\u00A0", "</b>", "'", "’s ", "", "", " ", " ", "\t ", "/", " / ", ";", "; ",
                               ", ", "'s ", "s"};
  std::mt19937 rng(seed);
  std::vector<std::u32string> out;
  for (size_t k = 0; k < count; ++k) {
    std::string t;
    const size_t n = 2 + rng() % 14;
    for (size_t i = 0; i < n; ++i) {
      t += pieces[rng() % std::size(pieces)];
      t += gaps[rng() % std::size(gaps)];
    }
    out.push_back(from_utf8(t));
  }
  return out;
}

TEST(NamePatterns, FastScansAgreeOnRandomTexts) {
  const auto scans = label_scans();
  for (const std::u32string& text : random_texts(11, 3000)) {
    const WordIndex words(text);
    for (const ScanCheck& s : scans)
      EXPECT_TRUE(same_matches(s.fast(words, text), s.rx->find_all(text))) << s.name << " in: " << to_utf8(text);
  }
}

// The label-span tests read the first word before the pattern runs; at every
// place of every text they answer as the pattern does, groups and all.
TEST(NamePatterns, LabelSpanTestsAnswerAsThePattern) {
  std::vector<std::u32string> texts = random_texts(5, 400);
  for (const char* t : label_texts()) texts.push_back(from_utf8(t));
  for (const char* t : {"your name", "IHR Ansprechpartner", "il  vostro referente", "Ann Lee", "to", "Names", "",
                        "\u212Aontaktperson", "\u017Furname", "co-signer", "Tenant", "x"})
    texts.push_back(from_utf8(t));
  for (const std::u32string& text : texts) {
    EXPECT_EQ(_label_span_whole(text), LABEL_SPAN_RX().full_match(text)) << to_utf8(text);
    for (size_t at = 0; at <= text.size(); ++at) {
      Match fast, plain;
      const bool f = _label_span_at(text, at, &fast), p = LABEL_SPAN_RX().match_at(text, at, &plain);
      ASSERT_EQ(f, p) << at << " in: " << to_utf8(text);
      if (f) EXPECT_TRUE(same_matches({fast}, {plain})) << at << " in: " << to_utf8(text);
    }
  }
}

// Windows before a name, as the family-name-first rule cuts them: each test
// that reads the window's end first answers as its pattern does.
TEST(NamePatterns, WindowEndTestsAnswerAsThePattern) {
  std::vector<std::u32string> windows;
  for (const char* t : {"", " ", "\t", "Name: ", "Name:", "name -\t", "Payee = ", "x | ", "Tenant\u2013 ", "a\n",
                        "a\n  ", "a\n- ", "a\n12. ", "a\nb) ", "a\n[x] ", "a\n[] ", "a\t", "a\t b", "foo\t",
                        "Dr. ", "said by ", "Signed by:", "spoke with  ", "called", "check  with\t", "Contact (home): ",
                        "\u212Aontaktperson: ", "reviewed by ", "• ", "text ", "x\n> ", "|", "ab)", "ab]"})
    windows.push_back(from_utf8(t));
  for (const std::u32string& t : random_texts(17, 600)) windows.push_back(t.substr(0, t.size() / 2));
  for (const std::u32string& w : windows) {
    EXPECT_EQ(_slot_label_before(w), LF_SLOT_BEFORE_RX().contains(w)) << to_utf8(w);
    EXPECT_EQ(_contact_verb_before(w), LF_VERB_BEFORE_RX().contains(w)) << to_utf8(w);
  }
}

// The company-form test after a name reads the next two characters first.
TEST(NamePatterns, CompanyAfterTestAnswersAsThePattern) {
  std::vector<std::u32string> texts = random_texts(23, 300);
  for (const char* t : {"Ann Lee Ltd", "Ann Lee, Inc.", "Ann Lee ,LLC", "Bo Berg & Sons Ltd", "Bo Berg (Pty) Ltd",
                        "Eli Wu & Co", "Eli Wu Consulting", "Dana Novak Plumbing", "Gus \u00C9clair GmbH",
                        "Gus \u0141ada Holdings", "Hana Patel said", "Hana Patel, who", "Ann Lee\tLtd", "Ann Lee  Ltd",
                        "Ann Lee O\u2019Neil-Smith & Sons Ltd", "Ann Lee A B C Ltd", "Ann Lee A B C D Ltd",
                        "Ann Lee (Pty.) Ltd", "Ann Lee ,Co", "Ann Lee,Inc", "Ann Lee & Consulting", "Ann Lee Ltdx",
                        "Ann Lee A1 Ltd", "Ann Lee x Ltd", "Ann Lee \u00C9 Ltd", "Ann Lee (Private) Co."})
    texts.push_back(from_utf8(t));
  for (const std::u32string& text : texts)
    for (size_t at = 0; at <= text.size(); ++at) {
      Match fast, plain;
      const bool f = _org_after(text, at, &fast), p = ORG_AFTER_RX().match_at(text, at, &plain);
      ASSERT_EQ(f, p) << at << " in: " << to_utf8(text);
      if (f) EXPECT_TRUE(same_matches({fast}, {plain})) << at << " in: " << to_utf8(text);
    }
}

std::vector<ScanCheck> list_scans() {
  using SV = std::u32string_view;
  return {
      {"family name, given name", &LAST_FIRST_RX(), [](const WordIndex&, SV t) { return _last_firsts(t); }},
      {"slash lists", &SLASH_LIST_RX(), [](const WordIndex&, SV t) { return _slash_lists(t); }},
      {"initial lists", &INITIAL_LIST_RX(), [](const WordIndex&, SV t) { return _initial_lists(t); }},
      {"bracket lists", &PAREN_LIST_RX(), [](const WordIndex&, SV t) { return _paren_lists(t); }},
      {"possessive names", &POSSESSIVE_NAME_RX(), [](const WordIndex&, SV t) { return _possessive_names(t); }},
      {"family firms", &FAMILY_FIRM_RX(), [](const WordIndex& w, SV t) { return _family_firms(w, t); }},
      {"lone capitalised words", &LONE_CAPITAL_RX(), [](const WordIndex&, SV t) { return _lone_capitals(t); }},
      {"letter words", &LETTER_WORD_RX(), [](const WordIndex&, SV t) { return _letter_words(t); }},
      {"runs of name words", &CUE_RUN_RX(), [](const WordIndex&, SV t) { return _cue_runs(t); }},
  };
}

TEST(NamePatterns, FastListScansFindWhatTheirPatternsFind) {
  expect_scans_agree(list_scans(), {
      "Smith, John and Jones, Ann; O’Neil, Seán\nMÜLLER, JÖRG\t\u0141ada, Ewa X.\nx-Lee, Bo, Eli",
      "a very-long-hyphenated-surname-that-runs-on-and-on-forever, Ann\nAbcdefghijklmnopqrstuvwxyzabcdefghijklmno, Bo",
      "Ann/Bo/Cy, Ann / Bo / Cy and x-Dee/Eve/Fay; Raman P / Bishop G.; Lee A.;Wu B\n\u00C9mile/Zo\u00EB/Ada",
      "Raman P / Bishop G. / Okafor C\nL\u00F3pez-Garc\u00EDa M.; O’Brien K / Ng T\nBishop G. / Okafor C",
      "(Ann, Bo and Cy) (Ann & Bo/Cy) ( Dana ; Eli ) (x, Bo)", "Halvorsen's Hardware, O’Neil’s Bar Grill Co, Li's",
      "Smith & Sons, Berg and Daughter Ltd, Okafor Brothers, Wu Bros. Co, Patel Family Dental, O'Hara Sisters",
      "ABC Bros, D’Arcy & Son, SMITH AND SONS, Berg family, Lee Sonsy",
      "Priya said hi. \u00C9lodie, \u0141ucja and Zo\u00EB; x.Ann @Ann Ann@ Ann- -Ann Anna\u00DF Ab \u00DFx Abc\u0101",
      "Call Rose Hill on 020, Ann B. Lee, Ann B Lee x, Ann Lee Wu Berg, Ann Lee & Co, Ann Lee@x, Ann  Lee-Smith-Jo-Al-Bo-Cy",
      "\u0100\u0101 \u0100b, Ab-\u0100 Cd, Ab-\u0100b Cd, Ab-\u00C9 Cd, \u00C9mile Zola \u00C9. Zola, x.Ann Lee, Ann Lee2",
      "_x 1a a1_b O’Neil-Smith's \u03A3\u03BF\u03C6\u03AF\u03B1 \u4E2D\u6587 e\u0301t\u00E9 \u02B0x \u2163x 9",
  });
}

TEST(NamePatterns, FastListScansAgreeOnRandomTexts) {
  const auto scans = list_scans();
  std::vector<std::u32string> texts = random_texts(19, 4000);
  // And texts of single characters that names, initials and joins are made of.
  std::mt19937 rng(43);
  const std::u32string chars = U"ABZabz  \t.-'\u2019&@/;,(\u0100\u0101\u00C9\u00E9\u00DF1_";
  for (int n = 0; n < 4000; ++n) {
    std::u32string text;
    for (size_t len = rng() % 40; len > 0; --len) text += chars[rng() % chars.size()];
    texts.push_back(text);
  }
  for (const std::u32string& text : texts) {
    const WordIndex words(text);
    for (const ScanCheck& s : scans)
      EXPECT_TRUE(same_matches(s.fast(words, text), s.rx->find_all(text))) << s.name << " in: " << to_utf8(text);
  }
}

// Greetings and sign-offs open at a word's start: the fast scans try only
// the words that open like one, read from the text's word index (or, given
// an index of another text, from the text itself), and must still find a
// word after a hyphen, a bracket, a no-break space, a letter or digit beyond
// ASCII (which the pattern rejects itself), at the very start or end of the
// text, and in any letter case, the Kelvin sign and long s standing for k and s.
TEST(NamePatterns, GreetingAndSignatureScansFindWhatTheirPatternsFind) {
  using SV = std::u32string_view;
  const WordIndex none;
  // The one-line sign-offs keep their last answer: another text in between
  // makes each call find its own.
  auto inline_signoffs = [&](const WordIndex& w, SV t) {
    _inline_signoffs(none, U"-");
    return _inline_signoffs(w, t);
  };
  expect_scans_agree(
      {
          {"greetings", &GREET_RX(), [](const WordIndex& w, SV t) { return _greetings(w, t); }},
          {"greetings without an index", &GREET_RX(), [&](const WordIndex&, SV t) { return _greetings(none, t); }},
          {"one-line sign-offs", &INLINE_SIGNOFF_RX(), inline_signoffs},
          {"one-line sign-offs without an index", &INLINE_SIGNOFF_RX(),
           [&](const WordIndex&, SV t) { return inline_signoffs(none, t); }},
          {"lower-case sign-offs", &LOWER_SIGNOFF_RX(), [](const WordIndex& w, SV t) { return _lower_signoffs(w, t); }},
          {"lower-case sign-offs without an index", &LOWER_SIGNOFF_RX(),
           [&](const WordIndex&, SV t) { return _lower_signoffs(none, t); }},
      },
      {
          "Hi Ann", "Dear Bo Lee,\nthis is which, chi Ann, xhi Bo, 2hi Cy, _hi Dee, \u00E9hi Eve, hi", "HELLO Mr Lee",
          "-Hey Bo\n(Dear Ann)\n[hi Cy]\n\"Hiya Dee\"\nsay:hello Eve\nGOOD\tMORNING Fay", "this\thi",
          "Kind regards, Ann Lee", "\u212Aind regards, Bo Wu, Director", "Best regards, Cy Berg | CFO\nx",
          "honestbest, Ann Lee\nx_thanks, Bo Wu\n9cheers, Cy Lee\n\u00E9best, Dee Wu\n-Thanks, Eve Berg",
          "(Regards, Ann Lee)\n[Sincerely, Bo Wu]\nYOURS TRULY, Cy Lee\nyours \u017Fincerely, Dee Wu - Partner",
          "text then Thanks, Ann Lee", "Congrats Ann", "Welcome\u00A0Bo Lee", "bye Ann\nBYE",
          // Words that open like one but are another, and letters past the
          // third written as a Kelvin sign or long s.
          "that Ann, more Bo, every Cy, your, Dee Wu\nkin, Eve Lee\nmany, Fay Wu\nThankful Ann\nHellos Bo",
          "Than\u212As, Ann Lee\nTHAN\u212A YOU Bo\nCongratulation\u017F Cy\nGreeting\u017F Dee\nREGARD\u017F, Eve Lee",
          "\u00A0Dear\u00A0Ann\n\u0663hi Bo\n\u00A0Thanks, Cy Lee\n\u0663thanks, Dee Wu",
          // Lower-case sign-offs.
          "thanks - ann", "THX\n  bob", "cheers ~ cy\nxx\ndee", "best,\n  eve.", "Thank you! \u2014 fay",
          "honestbest - gus\n_thanks - hal\n\u00E9thanks - ian\n\u0663ty - jo\n(thanks - kim)\n-ta - lou",
          "cheer\u017F - mo\nregard\u017F\nned\nTHAN\u212A YOU - oz\n\u00A0later ~ pat", "bestie - quin\nthanksgiving\nray",
      });
}

TEST(NamePatterns, KeptSignatureAnswerIsGivenOnlyForTheSameText) {
  // The answer kept for one text must not be given for other characters in
  // the same buffer, nor for a text cut from it.
  const WordIndex none;
  std::u32string text = U"Thanks, Ann Lee";
  EXPECT_EQ(_inline_signoffs(none, text).size(), 1u);
  EXPECT_EQ(_inline_signoffs(none, text).size(), 1u);
  text[6] = U';';
  EXPECT_TRUE(_inline_signoffs(none, text).empty());
  text[6] = U',';
  EXPECT_EQ(_inline_signoffs(none, text).size(), 1u);
  EXPECT_TRUE(_inline_signoffs(none, std::u32string_view(text).substr(0, 9)).empty());
}


}  // namespace
}  // namespace tw::detail
