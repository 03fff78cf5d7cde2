// The organisation pass: the text's organisation words, owners' names inside
// company names, trade words trimmed off names, spans inside organisation
// ranges, and lone words that are the company's.
#include "detect/org/org_pass.h"

#include <gtest/gtest.h>

#include <random>

#include "core/regex.h"
#include "core/text.h"
#include "detect/name_words.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

OrgWordSet words_of_text(const char* text) { return org_words(from_utf8(text)); }

TEST(OrgPass, OrganisationWords) {
  struct Case {
    const char* text;
    OrgWordSet expected;
  };
  const Case cases[] = {
      {"Invoice from Zoe Ltd for March.", {U"zoe"}},                        // a company named after a given name
      {"Invoice from Zoe Ltd. Zoe Okafor signed it.", {}},                  // ...the text writes it before a family name
      {"Invoice from Zoe Labs Ltd.", {U"zoe", U"labs"}},
      {"Ask Zoe Labs about it.", {}},                                       // a given name and a business noun only
      {"Invoice from Okafor Logistics Ltd.", {}},                           // a family name in it
      {"Invoice from Zoe Mary Ltd.", {}},                                   // two given names
      {"Okafor & Sutton LLP acts for us.", {U"okafor", U"sutton"}},         // a partnership
      {"Zoe Okafor Sutton LLP acts for us.", {}},                           // no joiner, a given name first
      {"Zentrovix Capital Partners LLP", {U"zentrovix", U"capital", U"partners"}},
      // "Mobile:" after a name is the label of the phone that follows.
      {"Olu Adeyemi      Mobile: 07700 900126", {}},
      {"Olu Adeyemi Mobile : 07700 900126", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(words_of_text(c.text), c.expected) << c.text;
}

TEST(OrgPass, CompanyNamePatternsOfTheFolderScan) {
  const std::u32string text = U"Paid to Zentrovix Systems, Inc. and to Acme Labs for data.";
  Match m;
  ASSERT_TRUE(ORG_RX().search(text, m));
  EXPECT_EQ(m.str(text, 1), U"Zentrovix Systems");
  ASSERT_TRUE(ORG_NOUN_RX().search(text, m.end(), m));
  EXPECT_EQ(m.str(text, 1), U"Acme");
  EXPECT_EQ(m.str(text, 2), U"Labs");
  EXPECT_NE(ORG_NOUNS().find(U"Logistics"), std::u32string::npos);
  // A phone's label after a name is no firm's noun.
  EXPECT_FALSE(ORG_NOUN_RX().contains(U"Olu Adeyemi      Mobile: 07700 900126"));
  EXPECT_TRUE(ORG_NOUN_RX().contains(U"Bought at Adeyemi Mobile, Peckham"));
}

struct Out {
  std::string etype;
  std::string text;
  double score;
  bool operator==(const Out&) const = default;
};

std::vector<Out> show(const std::u32string& text, const std::vector<Span>& spans) {
  std::vector<Out> out;
  for (const Span& s : spans)
    out.push_back({s.etype(), to_utf8(std::u32string_view(text).substr(s.start(), s.end() - s.start())), s.score()});
  return out;
}

std::vector<Out> pass(const std::u32string& text, const std::vector<Span>& spans, const OrgWordSet& words = {}) {
  return show(text, drop_org_persons(text, spans, words, [](std::u32string_view w) { return _surname_like(w); }));
}

TEST(OrgPass, OwnersNamesInsideCompanyNames) {
  const std::u32string strong = U"Quote from John Smith Plumbing LLC today.";
  // A strong owner is added even where detection found no person.
  EXPECT_EQ(pass(strong, {}), (std::vector<Out>{{"PERSON", "John Smith", 0.6}}));
  // A person running over the trade words is cut back to the owner's name.
  EXPECT_EQ(pass(strong, {Span(11, 30, "PERSON", 0.85)}), (std::vector<Out>{{"PERSON", "John Smith", 0.6}}));
  // A place over the owner's words blocks the owner's name.
  EXPECT_EQ(pass(strong, {Span(16, 21, "CITY", 0.5)}), (std::vector<Out>{{"CITY", "Smith", 0.5}}));

  const std::u32string weak = U"Quote from John Cloud Plumbing LLC today.";
  EXPECT_EQ(pass(weak, {}), std::vector<Out>{});  // a weak owner needs a person there
  EXPECT_EQ(pass(weak, {Span(11, 21, "PERSON", 0.85)}), (std::vector<Out>{{"PERSON", "John Cloud", 0.6}}));
}

TEST(OrgPass, LoneWordsOfTheCompany) {
  const std::u32string text = U"We met the Zentrovix team and the Zentrovix family.";
  EXPECT_EQ(pass(text, {Span(11, 20, "PERSON", 0.5), Span(34, 43, "PERSON", 0.5)}),
            (std::vector<Out>{{"PERSON", "Zentrovix", 0.5}}));  // only the one before "family" stays
  const std::u32string okafor = U"We met the Okafor team.";
  EXPECT_EQ(pass(okafor, {Span(11, 17, "PERSON", 0.5)}).size(), 1u);  // a family name stays a person

  const std::u32string acme = U"Acme called. Then Acme Jones called.";
  const OrgWordSet words{U"acme"};
  EXPECT_EQ(pass(acme, {Span(0, 4, "PERSON", 0.5), Span(18, 22, "PERSON", 0.5), Span(23, 28, "PERSON", 0.5)}, words),
            (std::vector<Out>{{"PERSON", "Acme", 0.5}, {"PERSON", "Jones", 0.5}}));  // the one beside a person stays
}

// A word the text's firm shares is the person's where it is the whole value
// of a label asking for a name, and the firm's elsewhere.
TEST(OrgPass, ANameLabelsValueStaysAPersonThoughAFirmSharesIt) {
  const OrgWordSet words{U"halvik"};
  struct Case {
    const char* text;
    size_t start;
    size_t kept;
  };
  const Case cases[] = {
      {"Surname:   HALVIK\nCompany name: Halvik Holdings Ltd", 11, 1},
      {"Forename(s): Halvik", 13, 1},
      {"Last name: Halvik", 11, 1},
      {"Contact: Halvik", 9, 0},                 // no name label
      {"Surname: Halvik Holdings Ltd", 9, 0},    // not the whole value
      {"We thank Halvik for the order.", 9, 0},  // running text
      {"Last name   First name\nHALVIK      INGRID", 23, 1},
      {"Last name\tFirst name\r\nHALVIK\tINGRID", 22, 1},
      {"Employee    First name\nHALVIK      INGRID", 23, 0},  // not a name label
      {"Employee    Surname    Dept\nE-0041      HALVIK     Finance", 40, 1},
      {"Dept\tSurname\nFinance\tHALVIK", 21, 1},
      {"Surname\tDept\nFinance\tHALVIK", 21, 0},  // under another column
      {"Last name   First name\nHALVIK Holdings Ltd", 23, 0},  // not a cell of its own
      {"Last name\n\nHALVIK", 11, 0},                          // not the line right below
      {"Last name           First name\n            Halvik", 43, 0},  // under no name label
  };
  for (const auto& c : cases) {
    const std::u32string text = from_utf8(c.text);
    EXPECT_EQ(pass(text, {Span(c.start, c.start + 6, "PERSON", 0.85)}, words).size(), c.kept) << c.text;
  }
}

TEST(OrgPass, RegisterLabelWordsAreNoNames) {
  struct Case {
    const char* text;
    size_t start;
    size_t kept;
  };
  const Case cases[] = {
      {"Co. Reg. No. 08812345", 4, 0},
      {"VAT Reg No: GB123456789", 4, 0},
      {"Company Reg. Number 08812345", 8, 0},
      {"Signed: Reg Smith, director", 8, 1},  // a man called Reg
      {"Co. Reg Smith", 4, 1},                // no number label after it
  };
  for (const auto& c : cases) {
    const std::u32string text = from_utf8(c.text);
    EXPECT_EQ(pass(text, {Span(c.start, c.start + 3, "PERSON", 0.85)}).size(), c.kept) << c.text;
  }
}

TEST(OrgPass, TradeTailsComeOffNames) {
  struct Case {
    const char* text;
    const char* expected;  // "" when the span goes
  };
  const Case cases[] = {
      {"John Smith Roofing Ltd", "John Smith"},
      {"Landgericht Schmidt", "Schmidt"},  // a German court before the name
      {"Logistics", ""},                   // only a trade noun, no name
      {"John Smith", "John Smith"},
  };
  for (const auto& c : cases) {
    std::u32string text = from_utf8(c.text);
    auto out = show(text, trim_trade_tail(text, {Span(0, text.size(), "PERSON", 0.8)}));
    if (*c.expected == '\0') {
      EXPECT_TRUE(out.empty()) << c.text;
    } else {
      ASSERT_EQ(out.size(), 1u) << c.text;
      EXPECT_EQ(out[0].text, c.expected);
    }
  }
}

TEST(OrgPass, SpansInsideOrganisationRanges) {
  const std::u32string text = U"Call Mary Zentrovix Systems Ltd now";
  const std::vector<Range> ranges{{10, 31}};
  EXPECT_EQ(show(text, drop_inside(text, {Span(5, 19, "PERSON", 0.7)}, ranges)),
            (std::vector<Out>{{"PERSON", "Mary", 0.7}}));
  EXPECT_TRUE(drop_inside(text, {Span(10, 19, "PERSON", 0.7)}, ranges).empty());
  EXPECT_EQ(drop_inside(text, {Span(10, 19, "PERSON", 0.7)}, {}).size(), 1u);

  const std::u32string list = U"3 Harbour Road Ltd is our supplier";
  const std::vector<Range> firm{{2, 18}};
  // A street address with a digit is never dropped; a number alone before a dropped street-named company goes with it.
  EXPECT_EQ(drop_inside(list, {Span(0, 14, "STREET_ADDRESS")}, firm).size(), 1u);
  EXPECT_TRUE(drop_inside(list, {Span(0, 1, "STREET_ADDRESS"), Span(2, 14, "STREET_ADDRESS")}, firm).empty());
  EXPECT_EQ(drop_inside(list, {Span(2, 14, "EMAIL")}, firm).size(), 1u);
}

TEST(OrgPass, LateValuesWithNothingNewStayEmpty) {
  EXPECT_TRUE(keep_org_values(U"text", {Span(0, 4, "PERSON")}, {}).empty());
  const std::u32string text = U"Tel 0113 496 0000";
  EXPECT_EQ(keep_org_values(text, {}, {Span(4, 17, "PHONE")}).size(), 1u);
}

TEST(OrgPass, ClosingWordGatesOpenWhereverTheirPatternsMatch) {
  struct Gated {
    const char* name;
    const Regex& rx;
    const PhraseGate& gate;
  };
  const Gated gated[] = {
      {"legal forms", ORG_CLOSING_RX(), ORG_CLOSING_GATE()},
      {"partnership forms", PARTNERS_CLOSING_RX(), PARTNERS_CLOSING_GATE()},
  };
  const char* texts[] = {
      "Acme Ltd", "Acme Ltd.", "ACME LIMITED", "Foo S.A.", "Foo S.r.l.", "Foo S.p.A", "Bar GmbH", "Baz OÜ", "Baz OU",
      "Ромашка ООО", "Widgets L.L.C.", "Widgets LLC,", "Fund L.P.", "Fund LP", "Clinic P.C.", "Clinic P.A.",
      "(Halvorsen & Brandt LLP)", "Smith, Jones\tLLLP", "Quill PLLC", "Nordic AS", "Nordic Oy", "Holz KG", "Lisboa Lda",
      "Rossi SpA", "Verde Srl", "Bergen AB", "Kobenhavn ApS", "Alpha SPV", "Beta Co.", "Gamma Corp", "Delta Inc.",
      "Omega NV", "Sigma BV", "Vilnius UAB", "Moscow OOO", "Sydney Pty", "Paris SARL", "Lyon SAS", "Bank Plc",
      "nothing of the kind", "Coastal walk",
  };
  for (const Gated& g : gated)
    for (const char* t : texts) {
      const std::u32string text = from_utf8(t);
      if (g.rx.contains(text)) {
        EXPECT_TRUE(g.gate.open(WordIndex(text), text)) << g.name << " on " << t;
      }
    }
  const std::u32string none = from_utf8("Kind regards, Ann Lee of Leeds");
  EXPECT_FALSE(ORG_CLOSING_GATE().open(WordIndex(none), none));
  EXPECT_FALSE(PARTNERS_CLOSING_GATE().open(WordIndex(none), none));
}

TEST(OrgPass, WordGatesChangeNoOrganisationWord) {
  for (const char* t : {"Invoice from Brightwell Holdings Ltd and Halvorsen, Brandt & Reyes LLP.",
                        "Paid Novak Keller GmbH; see Ines Varga S.A. and Quill Partners L.P.",
                        "Nothing but Ann Lee here."}) {
    const std::u32string text = from_utf8(t);
    const WordIndex words(text);
    EXPECT_EQ(org_words(text, nullptr, &words), org_words(text)) << t;
  }
}

TEST(OrgPass, NounGateOpensWhereverTheNounPatternMatches) {
  const char* texts[] = {
      "Brightwell Capital", "Acme Group.", "eBay Group", "ACME  PAYMENTS", "K2\tBank", "O'Neil & Sons Kitchen",
      "Zoë Café", "Acme Asset Management", "Acme asset\tmanagement", "Acme-1 Labs's", "X Ventures", "Acme API",
      "payment is due", "the Group", "Ann Lee wrote", "24 Bank", "(1-800\tGroup)", "",
  };
  for (const char* t : texts) {
    const std::u32string text = from_utf8(t);
    if (ORG_NOUN_RX().contains(text)) {
      EXPECT_TRUE(_noun_after_capital(text)) << t;
    }
  }
  EXPECT_FALSE(_noun_after_capital(from_utf8("The invoice date was 14/02/2019 and payment is due.")));
  // Read from the text's word index, the nouns are the same: in any case, as
  // a Kelvin sign or long s, at the text's start or end, and after a bracket,
  // hyphen or no-break space (where no blank stands before them).
  const char* indexed[] = {
      "Acme GROUP", "Acme Ban\u212A", "ACME SERVICE\u017F", "Acme group", "Group Acme", "Acme (Group)", "Acme-Group",
      "Acme\u00A0Group", "Acme Groupie", "Acme\tBank\nx", "acme bank", "K2 \u017Fervices", "Zo\u00EB Bank", "Bank",
  };
  for (const char* t : indexed) {
    const std::u32string text = from_utf8(t);
    const WordIndex words(text);
    EXPECT_EQ(_noun_after_capital(text, &words), _noun_after_capital(text)) << t;
    // An index of another text leaves the scan to the text itself.
    EXPECT_EQ(_noun_after_capital(text, &words), _noun_after_capital(std::u32string(text), &words)) << t;
  }
  std::mt19937 rng(28);
  const char32_t* words[] = {U"Acme", U"eBay", U"K2", U"ann", U"Group", U"group", U"Bank", U"BANK", U"Pay", U"API",
                             U"api", U"Asset", U"Management", U"Ventures", U"Zoë", U"O'Neil", U"&", U"-", U"x"};
  const std::u32string seps = U" \t\n,.";
  for (int n = 0; n < 3000; ++n) {
    std::u32string text;
    for (size_t len = rng() % 8; len > 0; --len)
      text += std::u32string(words[rng() % 19]) + std::u32string(1, seps[rng() % seps.size()]);
    if (ORG_NOUN_RX().contains(text)) {
      ASSERT_TRUE(_noun_after_capital(text)) << to_utf8(text);
    }
    const WordIndex index(text);
    ASSERT_EQ(_noun_after_capital(text, &index), _noun_after_capital(text)) << to_utf8(text);
  }
}

// Given and family name pairs are read by a loop: on every text it finds
// what the pattern's find_all finds.
TEST(OrgPass, PersonPairsAreThePatternsMatches) {
  const char* texts[] = {"Ann Lee and Bo B. Berg met Eli X.Wu, Dana  Novak-Smith and Gus Lee-Smith2 at Hana Lee’s",
                         "the John Smith Jr", "Ann Lee-x", "Ann Lee-X", "Ann Lee-Xy'", "x-Ann Lee", "Ann B. 2", "Ann B.",
                         "Ann\tB.\tLee", "Ann Lee\u00E9", "\u00C9mile Zola", "Ann LEE", "A Lee", "Ann L", ""};
  for (const char* t : texts) {
    const std::u32string text = from_utf8(t);
    EXPECT_TRUE(same_matches(_person_pairs(text), PERSON_PAIR().find_all(text))) << t;
  }
  std::mt19937 rng(41);
  const std::u32string chars = U"ABZabz  \t.-'\u2019_1\u00E9\u00C9\u0301,";
  for (int n = 0; n < 5000; ++n) {
    std::u32string text;
    for (size_t len = rng() % 40; len > 0; --len) text += chars[rng() % chars.size()];
    ASSERT_TRUE(same_matches(_person_pairs(text), PERSON_PAIR().find_all(text))) << to_utf8(text);
  }
}

}  // namespace
}  // namespace tw::detail
