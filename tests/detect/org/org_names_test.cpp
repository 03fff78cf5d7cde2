// Organisation names in a text: capitalised runs, role labels, web hosts,
// quoted Cyrillic names, later mentions, owners' names and person positions.
#include "detect/org/org_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/regex.h"
#include "core/text.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

// The texts of the organisation ranges of `text`.
std::vector<std::string> org_texts(std::string_view utf8, std::vector<OwnerRecord>* people = nullptr) {
  std::u32string text = from_utf8(utf8);
  std::vector<std::string> out;
  for (auto [s, e] : org_ranges(text, nullptr, people)) out.push_back(to_utf8(std::u32string_view(text).substr(s, e - s)));
  return out;
}

using Texts = std::vector<std::string>;

// The hand-read gaps between a name's tokens answer as the patterns they stand for.
TEST(OrgNames, NameGapsAnswerAsTheirPatterns) {
  const Regex gap_rx(UR"([ \t]{1,2}|[ \t]?[-–][ \t]?)");
  const Regex comma_rx(UR"(,[ \t]{1,2})");
  // Every string of up to four characters over the characters that matter.
  const std::u32string alphabet = U" \t-\u2013,.a\u00A0";
  std::vector<std::u32string> gaps = {U""};
  for (size_t len = 1; len <= 4; ++len)
    for (size_t k = 0, count = gaps.size(); k < count; ++k)
      if (gaps[k].size() == len - 1)
        for (char32_t c : alphabet) gaps.push_back(gaps[k] + c);
  for (const std::u32string& g : gaps) {
    EXPECT_EQ(_name_gap(g), gap_rx.full_match(g)) << to_utf8(g);
    EXPECT_EQ(_name_comma_gap(g), comma_rx.full_match(g)) << to_utf8(g);
  }
}

TEST(OrgNames, CapitalisedRuns) {
  struct Case {
    const char* text;
    Texts expected;
  };
  const Case cases[] = {
      {"Letter from Northwind Logistics Ltd about your order.", {"Northwind Logistics Ltd"}},
      {"We hired Jones Roofing Ltd last year.", {}},                 // a family name makes it a person's
      {"We hired Old Mill Roofing Ltd last year.", {"Old Mill Roofing Ltd"}},  // place words
      {"Zentrovix, Inc. will ship it.", {"Zentrovix, Inc."}},       // comma and legal form: one piece
      {"Red, Blue, Zentrovix Ltd", {"Zentrovix Ltd"}},              // cut at the commas
      {"She lives at 12 Capital Way, Leeds.", {}},                  // a trade noun before a street type
      {"The Acme Corp. team", {"Acme Corp."}},
      {"I met the client.  Zentrovix Systems Inc. called.", {"Zentrovix Systems Inc."}},
      {"Payment from Ellison & Hart Solicitors LLP received", {"Ellison & Hart Solicitors LLP"}},
      {"Ellison & Hart L.L.P. acts for us", {"Ellison & Hart L.L.P."}},  // dotted form ends a partner firm
      {"Sparkasse Hannover", {"Sparkasse Hannover"}},
      {"Konto bei der Kreissparkasse", {"Kreissparkasse"}},
      {"Smith & Sons Plumbing Ltd will call.", {}},                 // a family firm stays a person's name
      {"Mary Catering provided lunch.", {}},                        // a given name before a trade noun
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(org_texts(c.text), c.expected) << c.text;
}

TEST(OrgNames, LaterMentionsInAnyCaseAndSpacing) {
  EXPECT_EQ(org_texts("Zentrovix Systems Ltd signed. Later ZENTROVIX   systems paid."),
            (Texts{"Zentrovix Systems Ltd", "ZENTROVIX   systems"}));
}

TEST(OrgNames, SoleTraderOwners) {
  std::vector<OwnerRecord> people;
  std::u32string text = U"Quote from John Smith Plumbing LLC today.";
  EXPECT_TRUE(org_ranges(text, nullptr, &people).empty());
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0], (OwnerRecord{11, 21, "strong", 34}));

  people.clear();
  text = U"Quote from John Cloud Plumbing LLC today.";  // a surname that is an everyday word
  auto ranges = org_ranges(text, nullptr, &people);
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].kind, "weak");
  EXPECT_EQ(ranges, (std::vector<Range>{{11, 34}}));

  people.clear();
  text = U"Quote from John  Smith Plumbing LLC today.";  // two blanks: no owner record
  org_ranges(text, nullptr, &people);
  EXPECT_TRUE(people.empty());
}

TEST(OrgNames, ProviderLabels) {
  struct Case {
    const char* text;
    Texts expected;
  };
  const Case cases[] = {
      {"Counsel: Sutton & Hart\n", {"Sutton & Hart"}},
      {"Auditors - Okafor and Sutton\n", {"Okafor and Sutton"}},
      {"Counsel: Mary Sutton & Hart\n", {}},   // a given name among them
      {"Counsel: Dr Sutton & Hart\n", {}},     // a courtesy title
      {"Counsel: Sutton & Sons\n", {}},        // a family-firm word
  };
  for (const auto& c : cases) EXPECT_EQ(org_texts(c.text), c.expected) << c.text;
}

TEST(OrgNames, WebHostNames) {
  struct Case {
    const char* text;
    Texts expected;
  };
  const Case cases[] = {
      {"Harbour Glass Roofing\nsales@harbourglassroofing.co.uk", {"Harbour Glass Roofing"}},
      {"Bright Harbour\nwww.brightharbourhq.com", {"Bright Harbour"}},  // a short tag after the name
      {"Harbour Glass\nmary.jones@harbourglassroofing.co.uk", {}},  // a personal mailbox names no host
      {"Harbour Glass\nsales@harbourglass.gmail.com", {}},          // free mail
      {"Zentrovix\nhttps://zentrovix.com/about", {"Zentrovix"}},    // one word spelling the host
      {"Dear Mr Zentrovix,\nhttps://zentrovix.com", {}},            // ... unless written as a family name
      // A name with its legal form and a full stop is read whole, never cut to the part that spells the host.
      {"Thanks.\n\nOkafor & Daughters Ltd. Registered in England.\ninfo@okafordaughters.co.uk", {}},
      // The spelling drops a possessive and keeps digits; a run whose opening no host shares is none.
      {"Acme's Roofing\ninfo@acmeroofing.com", {"Acme's Roofing"}},
      {"Route66 Diner\nwww.route66diner.com", {"Route66 Diner"}},
      {"Bright Glass\nHarbour Glass Roofing\nsales@harbourglassroofing.co.uk", {"Harbour Glass Roofing"}},
      {"Harbour Glass\nsales@harbourview.com", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(org_texts(c.text), c.expected) << c.text;
  EXPECT_EQ(host_labels(U"see https://www.acme-roofing.co.uk and info@northwind.com"),
            (OrgWordSet{U"acmeroofing", U"northwind"}));
  EXPECT_TRUE(host_labels(U"no host here").empty());
}

TEST(OrgNames, QuotedCyrillicNames) {
  EXPECT_EQ(org_texts("Договор с ООО «Ромашка» от 1 мая. Ромашка оплатит."), (Texts{"Ромашка", "Ромашка"}));
  EXPECT_EQ(org_texts("Договор с ООО «Иванов и партнёры»"), Texts{});  // a family name in it
}

TEST(OrgNames, PersonPositionWords) {
  struct Case {
    const char* text;
    OrgWordSet expected;
  };
  const Case cases[] = {
      {"Dr Okafor-Sutton called", {U"okafor-sutton", U"okafor", U"sutton"}},
      {"Herr Zentrovix", {U"zentrovix"}},
      {"Mary Okafor wrote", {U"okafor"}},
      {"Sutton & Mary Okafor", {}},                  // a second partner after "&"
      {"Mary Avenue Bakery", {}},                     // a street noun before a capital
      {"at 12 Mary Avenue", {}},                      // ... or after a house number
      {"Okafor, Mary", {U"okafor"}},                  // family name first
      {"Mary Logistics", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(person_position_words(from_utf8(c.text)), c.expected) << c.text;
}

TEST(OrgNames, ProviderLabelGateOpensWhereverTheLabelMatches) {
  const char* texts[] = {
      "Counsel: Halvorsen Brandt", "Company counsel: Keller Rossi", "LEGAL COUNSEL - Reyes & Varga",
      "Outside legal counsel | Novak Berg", "Auditors: Grant Lee", "- Auditor: Brandt Keller",
      "| Law firm: Halvorsen, Brandt", "Tax advisers: Reyes Novak", "Tax Advisor: Reyes Novak",
      "Placement agent: Keller Berg", "\tTransfer agent: Rossi Varga", "Investment bankers: Lee Brandt",
      "Investment bank: Lee Brandt", "Financial advisors - Novak and Reyes", "Custodian: Berg Keller",
      "Fund administrator: Varga Rossi", "Prime broker: Keller Novak", "Solicitors: Brandt Reyes",
      "Paying agent — Rossi Lee", "nothing here",
  };
  for (const char* t : texts) {
    const std::u32string text = from_utf8(t);
    if (PROVIDER_LABEL().contains(text)) {
      EXPECT_TRUE(PROVIDER_LABEL_GATE().open(WordIndex(text), text)) << t;
    }
  }
  const std::u32string none = from_utf8("Kind regards, Ann Lee");
  EXPECT_FALSE(PROVIDER_LABEL_GATE().open(WordIndex(none), none));
}

TEST(OrgNames, WordGatesChangeNoPersonPositionWord) {
  for (const char* t : {"Dear Mr. Lee, Mrs Okafor and (Dr Novak) met Frau Berg.", "Sra Ruiz", "Dame Judi", "no title"}) {
    const std::u32string text = from_utf8(t);
    const WordIndex words(text);
    EXPECT_EQ(person_position_words(text, &words), person_position_words(text)) << t;
  }
  const std::u32string text = from_utf8("Dear Mr. Lee");
  EXPECT_TRUE(person_position_words(text, nullptr).count(U"lee"));
}

TEST(OrgNames, WordGateChangesNoRange) {
  for (const char* t : {"Counsel: Halvorsen Brandt\nAuditors: Grant Lee", "Meeting with Ann Lee at noon."}) {
    const std::u32string text = from_utf8(t);
    const WordIndex words(text);
    EXPECT_EQ(org_ranges(text, nullptr, nullptr, nullptr, &words), org_ranges(text)) << t;
  }
}

TEST(OrgNames, MatchesTriedWhereTheyOpenAreTheWholeTextScansMatches) {
  using Finder = std::vector<Match> (*)(std::u32string_view);
  const std::pair<const Regex*, Finder> finders[] = {
      {&HOST_RX(), _host_matches}, {&BARE_HOST_RX(), _bare_host_matches}, {&SURNAME_COMMA(), _surname_commas},
      {&PROVIDER_LABEL(), _provider_labels}, {&CAP_PAIR(), _cap_pairs}, {&BRAND_CANDIDATE_RX(), _brand_candidates},
      {&CAPITAL_RUN_RX(), _capital_runs}};
  auto same = [&](const std::u32string& text) {
    for (const auto& [rx, finder] : finders)
      if (!same_matches(finder(text), rx->find_all(text))) return false;
    return true;
  };
  const char* texts[] = {
      "Visit https://www.example.com/help, or write to help@example.com.",
      "From: Ann Lee <someone123@example.org>\nTo: other@example.com", "HTTPS://WWW.EXAMPLE.CO.UK/x", "hTtP://a.io", "Visit WWW.EXAMPLE.COM or Www.Example.org",
      "httpſ://long.example.com", "xhttps://glued.example.com", "awww.glued.com and www.free.com", "a.www.c.com",
      "foo@bar", "é@b.com", "ü.x@b.com", "a@b@c.com", "a+b.c@d.co.uk", "mailto:x@y.org", "https://u@h.com/p",
      "-x@y.com", "x-@y.com", ".x@y.com", "_x@y.com", "x@-y.com", "x@y.c0m", "www.", "@", "http://", "",
      "Contact sales@acme-corp.com or www.acme-corp.com; info@ΑΒΓ.gr, 用户@例子.广告 and ２@b.com",
      "acme.com, Acme.IO and shop.acme.co.", "a.b.c.acme.com", "x/acme.com", "-acme.com", "éacme.com", "acme.com-x",
      "acme.com.au", "acme.com. Next", "acme.com.5", "ab.com", "abc.comx", "my-site.dev/path", "see foo.bar.tech!",
      "Lee, Ann and O’Neil, Seán; Smith-Jones,\tBo", "Müller, Jörg", "x1, y", "_a, b", "a,b", "Lee,  Ann", "'Lee, Ann",
      "Ivanov, Ivan; Иванов, Иван", "l33t, x", "-Lee, Ann", "Dana,Eli, Fatima,", ",",
      "Counsel: Halvorsen Brandt\nAuditors: Grant Lee", "a | Law firm: Reyes, Novak | b", "x\t- Custodian: Berg Keller",
      "Company counsel: Keller Rossi (lead)",
      "Ann B. Lee and Bo  X.\tBerg, Eli X.Wu", "Ann B. x", "Ann B.", "Ann B.x", "Ann X. 1b", "the John Smith Jr went",
      "Ann X1y", "Ann 2nd", "Ann _x", "Ann \u0663x", "\u216B Ann", "Ann \u00B2b", "É Ünal", "e\u0301b cd", "O’Neil Lee’s",
      "-Ann Lee", "'Ann Lee", "x’Ann Lee", "Ann\u00A0Lee", "Ann\u2028Lee", "a b c d e f", "Ann Lee-", "Ann -Lee",
      "Zentrovix at zentrovix.com, ACME and ACMEx, Acme.Io, Acme.1, Acme. Next, Abc ABC ABCD Abcd@x", "Ab\u00E9cd",
      "Okafor & Daughters Ltd. and Northwind Logistics and Harbour AND Glass, Acme andrew Co, Acme ANDREW Co",
      "Bo &Co, Bo & co, A B C D E F, A-B C'D E\u2019F@x, Ann and  Bo and\tCy and Di, Ann AND", "x.Ann Lee, Ann Lee-",
  };
  for (const char* t : texts) EXPECT_TRUE(same(from_utf8(t))) << t;
  // Random texts over the characters the openings are made of.
  std::mt19937 rng(28);
  const std::u32string alphabet = U"ahtpsw.@:/-+_ HTPSWéſ1\nxcmoi,’'\t";
  for (int n = 0; n < 3000; ++n) {
    std::u32string text;
    for (size_t len = rng() % 40; len > 0; --len) text += alphabet[rng() % alphabet.size()];
    ASSERT_TRUE(same(text)) << to_utf8(text);
  }
  // And over the characters of names, initials and the words around them.
  const std::u32string name_chars = U"AaBbZ z. .\t’'-_1\u0663\u216B\u00B2\u00C9\u00E9\u03A3\u0301\u00A0,@/AAaa&  ";
  for (int n = 0; n < 3000; ++n) {
    std::u32string text;
    for (size_t len = rng() % 40; len > 0; --len) text += name_chars[rng() % name_chars.size()];
    ASSERT_TRUE(same(text)) << to_utf8(text);
  }
  // And over words and joins, whole.
  const char32_t* tokens[] = {U"Ann", U"and", U"AND", U"&", U" ", U"\t", U"x", U"Bo-", U"@", U".", U"Co", U"ANDY", U"andy"};
  for (int n = 0; n < 3000; ++n) {
    std::u32string text;
    for (size_t len = rng() % 16; len > 0; --len) text += tokens[rng() % std::size(tokens)];
    ASSERT_TRUE(same(text)) << to_utf8(text);
  }
}

}  // namespace
}  // namespace tw::detail
