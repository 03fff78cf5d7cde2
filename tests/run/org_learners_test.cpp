// What the folder's pre-scan learns beyond single words (quoted Cyrillic
// company names, company short forms, brand phrases, partner pairs), the one
// pattern of many phrases, the checks the run's engine makes with them, and
// that a phrase learned from one file keeps a company name in another.
#include <gtest/gtest.h>

#include "core/text.h"
#include "run/org_checks.h"
#include "run/org_learners.h"
#include "run/org_scan.h"
#include "run/pipeline.h"
#include "run/shared_engine.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using Words = std::set<std::u32string>;

TEST(OrgLearners, QuotedCyrillicCompanyNames) {
  const std::pair<const char32_t*, Words> cases[] = {
      {U"Поставщик: ООО «Varnek Solvi», Москва", {U"varnek solvi"}},
      {U"Общество с ограниченной ответственностью \"Varnek Solvi\"", {U"varnek solvi"}},
      {U"ТОВ “Кварцлит”", {U"кварцлит"}},
      // A person's name in quotation marks, a name of more than six words,
      // a form glued to a word before it, no quotation mark at all.
      {U"ООО «Иван Петров»", {}},
      {U"ООО «Varnek Solvi Orbe Tarm Qel Brin Dosk»", {}},
      {U"СТОООО «Varnek»", {}},
      {U"ООО Varnek Solvi", {}},
  };
  for (const auto& [text, phrases] : cases) EXPECT_EQ(org_phrases_of({text}), phrases) << to_utf8(text);
}

TEST(OrgLearners, CompanyShortFormsDropTrailingTradeWords) {
  const Words found = company_phrases_of({U"Invoice from Halvard Glass Works Ltd for the panes."});
  EXPECT_TRUE(found.count(U"halvard glass works")) << found.size();
  EXPECT_TRUE(found.count(U"halvard glass"));
  // No short form has fewer than two words.
  for (const auto& p : found) EXPECT_NE(p.find(U' '), std::u32string::npos) << to_utf8(p);
}

TEST(OrgLearners, BrandPhrasesOfAGivenNameAndABusinessNoun) {
  EXPECT_EQ(name_phrases_of({U"Annual Report Of Ingrid Analytics"}), Words{});
  EXPECT_EQ(name_phrases_of({U"Annual Report Of INGRID Analytics"}), Words{U"ingrid analytics"});
  EXPECT_EQ(name_phrases_of({U"the invoice from Ingrid Analytics is due"}), Words{U"ingrid analytics"});
  // The noun must be capitalised.
  EXPECT_EQ(name_phrases_of({U"the invoice from Ingrid analytics is due"}), Words{});
}

TEST(OrgLearners, PartnerPairsAndTheirPattern) {
  const auto pairs = firm_pairs_of({U"Counsel: Pryce & Lindahl Formenbau GmbH, Bremen."});
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs.begin()->first, U"pryce & lindahl");
  EXPECT_EQ(pairs.begin()->second, Words{U"Formenbau GmbH"});
  EXPECT_TRUE(firm_pairs_of({U"no joiner in this text"}).empty());

  const auto rx = org_phrase_rx(Words{U"pryce & lindahl"});
  ASSERT_TRUE(rx);
  const std::pair<const char32_t*, bool> texts[] = {
      {U"pryce_and_lindahl", true}, {U"Pryce and Lindahl", true}, {U"PRYCE+LINDAHL", true},
      {U"Pryce  &  Lindahl", true}, {U"Pryce & Lindahls", false}, {U"xPryce & Lindahl", false},
      {U"Pryce or Lindahl", false},
  };
  for (const auto& [text, found] : texts) EXPECT_EQ(rx->contains(text), found) << to_utf8(text);
}

TEST(OrgLearners, OnePatternForManyPhrases) {
  EXPECT_EQ(org_phrase_rx(Words{}), nullptr);
  EXPECT_EQ(org_phrase_rx(std::vector<std::u32string>{U"  ", U""}), nullptr);
  // Phrases reach the pattern as literals; words apart by any separator.
  const auto rx = org_phrase_rx(Words{U"halvard glass", U"a.b (c)", U"x+y"});
  ASSERT_TRUE(rx);
  const std::pair<const char32_t*, bool> texts[] = {
      {U"HALVARD-GLASS", true}, {U"halvard_glass", true}, {U"halvard glassware", false},
      {U"a.b (c)", true},       {U"axb (c)", false},       {U"x+y", true}, {U"xxy", false},
  };
  for (const auto& [text, found] : texts) EXPECT_EQ(rx->contains(text), found) << to_utf8(text);
  // Thousands of phrases make one pattern that still finds each.
  std::vector<std::u32string> many;
  for (int i = 0; i < 5000; ++i) many.push_back(U"vendor" + from_utf8(std::to_string(i)) + U" supplies");
  const auto big = org_phrase_rx(many);
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->contains(U"paid Vendor4321 Supplies today"));
  EXPECT_FALSE(big->contains(U"paid Vendor5000 Supplies today"));
}

TEST(OrgChecks, OnlyOrganisationWords) {
  const Words orgs{U"halvard", U"freight"};
  struct Case {
    std::u32string_view text;
    size_t a, b;
    bool only;
  };
  const Case cases[] = {
      {U"Halvard", 0, 7, true},
      {U"HALVARD'S", 0, 9, true},
      {U"Halvard Freight Ltd", 0, 19, true},
      {U"Halvard Frei  ", 0, 12, true},     // cut short at the end of a cell
      {U"Halvard Frei said", 0, 12, false},  // ... but not when text follows
      {U"Halvard Fr", 0, 10, false},         // too short to be a cut name
      {U"Frei", 0, 4, false},                // the cut word must not be the first
      {U"Halvard Szabados", 0, 16, false},
      {U"Ltd", 0, 3, false},
      {U"  ", 0, 2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(org_only(c.text, c.a, c.b, orgs), c.only) << to_utf8(c.text);
  EXPECT_FALSE(org_only(U"Halvard", 0, 7, {}));
  // A lone ordinary word names no person, even without a vocabulary; a brand
  // word with one does unless an organisation word is there.
  EXPECT_TRUE(org_phrase(U"Contact", 0, 7, {}, {}));
  EXPECT_TRUE(org_phrase(U"Halvard Contact", 0, 15, orgs, {}));
  EXPECT_FALSE(org_phrase(U"Acme Contact", 0, 12, orgs, {U"acme"}));
}

TEST(OrgChecks, CrossScriptSpansKeepTheirPersonPart) {
  const Words orgs{U"halvard", U"freight"};
  using Cut = std::optional<std::pair<size_t, size_t>>;
  const std::tuple<std::u32string_view, Cut> cases[] = {
      {U"Поставки Halvard Freight", Cut({0, 8})},
      {U"Halvard Freight Петров", Cut({16, 22})},
      {U"Иван Петров", std::nullopt},               // one script
      {U"Поставки Halvard Szabados", std::nullopt},  // neither side is the company
      {U"Поставки", std::nullopt},
      {U"Поставки Halvard Петров", std::nullopt},    // the script changes twice
  };
  for (const auto& [text, cut] : cases) EXPECT_EQ(org_trim(text, 0, text.size(), orgs), cut) << to_utf8(text);
  EXPECT_EQ(org_trim(U"Поставки Halvard Freight", 0, 24, {}), std::nullopt);
}

TEST(OrgChecks, DroppingOrganisationPersons) {
  const Words orgs{U"halvard", U"freight"};
  auto narrow = [](const Span& s, size_t a, size_t b) { return std::optional<Span>(Span(a, b, s.etype(), s.score())); };
  auto kept = [&](std::u32string_view text, std::vector<Span> items) {
    std::vector<std::u32string> out;
    for (const auto& s : drop_org_persons(text, items, orgs, {}, narrow))
      out.push_back(std::u32string(text.substr(s.start(), s.end() - s.start())));
    return out;
  };
  using V = std::vector<std::u32string>;
  // Two pieces of one name on a line stay; alone, the organisation word goes.
  EXPECT_EQ(kept(U"Halvard Szabados", {Span(0, 7, "PERSON", 1), Span(8, 16, "PERSON", 1)}),
            (V{U"Halvard", U"Szabados"}));
  EXPECT_EQ(kept(U"Ship via Halvard today", {Span(9, 16, "PERSON", 1)}), V{});
  EXPECT_EQ(kept(U"user halvard", {Span(5, 12, "USERNAME", 1)}), V{});
  EXPECT_EQ(kept(U"Halvard\nSzabados", {Span(0, 7, "PERSON", 1), Span(8, 16, "PERSON", 1)}), V{U"Szabados"});
  EXPECT_EQ(kept(U"Dear myCORP team", {Span(5, 11, "PERSON", 1)}), V{});         // acronym-shaped
  EXPECT_EQ(kept(U"Dear McDONALD", {Span(5, 13, "PERSON", 1)}), V{U"McDONALD"});  // a Mc name is not
  EXPECT_EQ(kept(U"Поставки Halvard Freight", {Span(0, 24, "PERSON", 1)}), V{U"Поставки"});
  EXPECT_EQ(kept(U"Halvard", {Span(0, 7, "CITY", 1)}), V{U"Halvard"});  // other types stay
}

TEST(OrgChecks, PersonsAndTownsInsideOrganisationPhrases) {
  const auto rx = org_phrase_rx(Words{U"halvard glass"});
  const std::u32string text = U"Contact Halvard Glass about Leipzig; Halvard Glass Ottoline wrote.";
  std::vector<Span> items = {Span(8, 15, "PERSON", 1),     // inside the phrase
                             Span(0, 21, "CITY", 1),       // holds it, and only an ordinary word besides
                             Span(28, 35, "CITY", 1),      // outside
                             Span(37, 59, "PERSON", 1),    // holds it and a name
                             Span(8, 21, "ORG", 1)};       // another type
  std::vector<std::u32string> kept;
  for (const auto& s : drop_in_org_phrases(text, items, rx.get())) kept.push_back(text.substr(s.start(), s.end() - s.start()));
  EXPECT_EQ(kept, (std::vector<std::u32string>{U"Leipzig", U"Halvard Glass Ottoline", U"Halvard Glass"}));
  EXPECT_EQ(drop_in_org_phrases(text, items, nullptr).size(), items.size());

  // A street after a house number stays though a firm has its name; one
  // standing without a number goes.
  const auto bank = org_phrase_rx(Words{U"willow bank"});
  const std::u32string home = U"42 Willow Bank, Norwich; 7b Willow Bank; Willow Bank, Norwich";
  const std::vector<Span> streets = {Span(3, 14, "STREET_ADDRESS", 1), Span(28, 39, "STREET_ADDRESS", 1),
                                     Span(41, 52, "STREET_ADDRESS", 1)};
  std::vector<size_t> starts;
  for (const auto& s : drop_in_org_phrases(home, streets, bank.get())) starts.push_back(s.start());
  EXPECT_EQ(starts, (std::vector<size_t>{3, 28}));
}

TEST(OrgChecks, UserNamesMadeOfDocumentWords) {
  const std::tuple<std::u32string_view, size_t, bool> cases[] = {
      {U"see quote2023 attached", 4, true},
      {U"file invoice_final_v2", 5, true},
      {U"login: quote2023", 7, false},
      {U"Username - quote2023", 11, false},
      {U"@quote2023", 1, false},
      {U"see mlarsen2023", 4, false},
      {U"see 2023", 4, false},  // no letters
  };
  for (const auto& [text, a, handle] : cases) {
    size_t b = a;
    while (b < text.size() && text[b] != U' ') ++b;
    EXPECT_EQ(document_word_handle(text, a, b), handle) << to_utf8(text);
  }
}

TEST(OrgLearners, TheLearnedRecordRoundTrips) {
  OrgVocabulary v;
  v.org_words = {U"halvard"};
  v.name_phrases = Words{U"ingrid analytics"};
  v.firm_pairs = {U"pryce & lindahl"};
  v.firm_tails = {U"Formenbau GmbH"};
  v.firm_files = {"b/x.txt", "a.txt"};
  const Json j = v.to_json();
  std::vector<std::string> keys;
  for (const auto& [k, _] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"org_words", "brand_words", "org_phrases", "name_phrases", "firm_pairs",
                                            "firm_tails", "firm_files"}));
  const OrgVocabulary back = OrgVocabulary::from_json(j);
  EXPECT_EQ(back.to_json(), j);
  OrgVocabulary failed;
  EXPECT_TRUE(failed.to_json()["name_phrases"].is_null());
  EXPECT_FALSE(OrgVocabulary::from_json(failed.to_json()).name_phrases);
}

struct Folder {
  test::Scratch dir;
  fs::path src = dir / "Case";
  Registry registry;
  RunSettings settings;
  Folder() {
    registry.install("text", [] { return std::make_unique<test::PlainTextHandler>(); });
    settings.registry = &registry;
    settings.workers = 1;
    settings.dst = dir / "out";
  }
  std::string copy(const std::string& rel) { return test::read_file(dir / "out" / rel); }
};

TEST(OrgLearners, APhraseLearnedFromOneFileKeepsTheCompanyInAnother) {
  Folder f;
  test::write_file(f.src / "contract.txt", "Поставщик: ООО «Varnek Solvi», Москва.");
  test::write_file(f.src / "memo.txt", "Delivered by Varnek Solvi. Nadia Orlov signed.");
  test::write_file(f.src / "pairs.txt", "Counsel: Pryce & Lindahl Formenbau GmbH.");
  Json learned;
  f.settings.on_learned = [&](const Json& j) { learned = j; };
  test::ListEngine engine({{U"Varnek Solvi", "PERSON"}, {U"Nadia Orlov", "PERSON"}});
  run_folder(f.src, engine, f.settings);
  const std::string memo = f.copy("memo.txt");
  EXPECT_NE(memo.find("Delivered by Varnek Solvi."), std::string::npos) << memo;
  EXPECT_EQ(memo.find("Nadia Orlov"), std::string::npos) << memo;
  const auto& phrases = learned["org_phrases"];
  EXPECT_NE(std::find(phrases.begin(), phrases.end(), Json("varnek solvi")), phrases.end()) << phrases.dump();
  EXPECT_EQ(learned["firm_pairs"], Json::array({"pryce & lindahl"}));
  EXPECT_EQ(learned["firm_files"], Json::array({"pairs.txt"}));
}

TEST(OrgLearners, AResumedRunAppliesTheRecordAndDoesNotScan) {
  Folder f;
  test::write_file(f.src / "memo.txt", "Delivered by Varnek Solvi.");
  OrgVocabulary v;
  v.org_phrases = {U"varnek solvi"};
  f.settings.resume = Json::object({{"learned", v.to_json()}});
  bool scanned = false, told = false;
  f.settings.on_scan = [&](const std::string&) { scanned = true; };
  f.settings.on_learned = [&](const Json&) { told = true; };
  test::ListEngine engine({{U"Varnek Solvi", "PERSON"}});
  run_folder(f.src, engine, f.settings);
  EXPECT_FALSE(scanned);
  EXPECT_FALSE(told);
  EXPECT_EQ(f.copy("memo.txt"), "Delivered by Varnek Solvi.");
}

}  // namespace
}  // namespace tw
