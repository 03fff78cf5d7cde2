// Towns and the personal-place decision: model and gazetteer towns, labelled
// town fields, towns after an address and "patients from X"; dropping the
// towns of an organisation's site or event and the towns with no personal
// data or cue nearby, as the place settings say.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/text.h"
#include "detect/place_rules.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }

// Sets the place settings for one scope.
class SettingsScope {
 public:
  explicit SettingsScope(PlaceSettings settings) : old_(place_settings()) { set_place_settings(settings); }
  ~SettingsScope() { set_place_settings(old_); }

 private:
  PlaceSettings old_;
};

using Found = std::vector<std::tuple<std::string, std::string, std::string>>;  // (text, score/prio, tag)

// CITY candidates of the town rules, with the model's places and organisations
// at the words given.
Found towns(const char* text, std::vector<const char*> model_places = {}, std::vector<const char*> model_orgs = {}) {
  ChunkState st;
  std::u32string t = u(text);
  st.text = t;
  st.words.build(t);  // as the chunk pass does, so the word gates are at work
  for (const char* p : model_places) {
    size_t at = t.find(u(p));
    st.model_places.emplace_back(at, at + u(p).size());
  }
  for (const char* o : model_orgs) {
    size_t at = t.find(u(o));
    st.model_orgs.emplace_back(at, at + u(o).size());
  }
  town_rules(st);
  Found out;
  for (const Cand& c : st.cands) {
    char sp[16];
    std::snprintf(sp, sizeof sp, "%.2f/%d", c.score, c.prio);
    out.emplace_back(to_utf8(t.substr(c.start, c.end - c.start)), sp, c.src);
  }
  return out;
}

TEST(TownRules, FindsTownsWithTheirOrigin) {
  struct {
    const char* text;
    std::vector<const char*> places;
    Found expected;
    std::vector<const char*> orgs = {};
  } cases[] = {
      {"City: Kellbridge", {}, {{"Kellbridge", "0.60/31", "field"}}},
      {"City (Billing): Kellbridge", {}, {{"Kellbridge", "0.60/31", "field"}}},
      {"Town (delivery) - Kellbridge", {}, {{"Kellbridge", "0.60/31", "field"}}},
      {"City (Company): Kellbridge", {}, {}},
      {"Home location: Kellbridge", {}, {{"Kellbridge", "0.60/31", "field"}}},
      {"Location: Remote", {}, {}},
      {"Job title: Leeds", {"Leeds"}, {}},
      {"patients from Kellbridge were seen", {}, {{"Kellbridge", "0.55/31", "rel"}}},
      {"clients from Kellbridge office came", {}, {}},
      {"my address is 14, Kellbridge", {}, {{"Kellbridge", "0.55/31", "field"}}},
      {"we met in Springfield, IL today", {"Springfield, IL"}, {{"Springfield", "0.60/30", "ner"}}},
      {"born in Coventry City Centre", {"Coventry"}, {{"Coventry City Centre", "0.60/30", "ner"}}},
      {"visit Leeds Office soon", {"Leeds"}, {{"Leeds", "0.60/30", "ner"}}},
      {"a place with 1234 in it", {"1234"}, {}},
      {"insured through Leeds", {"Leeds"}, {}},
      {"video Kugluktuk HS students made", {"Kugluktuk H"}, {{"Kugluktuk", "0.60/30", "ner"}}},
      {"held in Meeting Room 2, Tower Place", {"Meeting Room"}, {}},  // a room, not a town
      // A meeting's room and building, though "Room" is also a family name.
      {"Location: Room 4, Main Building", {"Main Building"}, {}},
      {"Location: Room G.04, Ashby Building", {}, {}},
      {"Location: Boardroom", {}, {}},
      // A tower, a house and a post office box are no towns.
      {"Meet me at Kelvin Tower reception", {"Kelvin Tower"}, {}},
      {"The appointment is at Lister House.", {"Lister House"}, {}},
      {"Location: Kelvin Tower", {}, {}},
      {"Patient location: Lister House", {}, {}},
      {"Town: Rocky Mountain House", {}, {{"Rocky Mountain House", "0.60/31", "field"}}},
      {"We climbed the Clock Tower last week.", {"Clock Tower"}, {}},
      {"Write to PO Box 4471 today", {"PO Box"}, {}},
      {"Interviews at Halifax Town Hall, Committee Room 2.", {"Halifax Town Hall"}, {}},
      {"Meet at City Hall.", {}, {}},
      {"Location: Kellbridge", {}, {{"Kellbridge", "0.60/31", "field"}}},
      // A greeting the tagger joined to the town after it.
      {"Hello Cleveland!", {"Hello Cleveland"}, {{"Cleveland", "0.60/30", "ner"}}},
      {"Hi, Leeds and Bradford", {"Hi, Leeds"}, {{"Leeds", "0.60/30", "ner"}}},
      {"Hillingdon was sunny", {"Hillingdon"}, {{"Hillingdon", "0.60/30", "ner"}}},
      // A title the tagger read as a place, with its dot or without.
      {"The consultant is Prof. Hemsworth.", {"Prof. Hemsworth"}, {}},
      {"The consultant is Prof. Hemsworth.", {"Prof."}, {}},
      // A place joined to a body named after a second place opens its name.
      {"Avon and Somerset Police attended.", {"Avon"}, {}, {"Somerset Police"}},
      {"She moved to Leeds and Barclays hired her.", {"Leeds"}, {{"Leeds", "0.60/30", "ner"}}, {"Barclays"}},
      {"Leeds and Leeds City Council", {"Leeds"}, {{"Leeds", "0.60/30", "ner"}}, {"Leeds City Council"}},
  };
  for (const auto& c : cases) {
    Found got = towns(c.text, c.places, c.orgs);
    // The gazetteer may add its own reading of a listed town; keep the rule's own.
    std::erase_if(got, [&](const auto& f) { return std::get<2>(f) == "ner" && std::get<1>(f) == "0.50/30"; });
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(TownRules, GazetteerTownsNeedTheirCue) {
  auto names = [](const Found& f) {
    std::vector<std::string> n;
    for (const auto& x : f) n.push_back(std::get<0>(x));
    return n;
  };
  EXPECT_EQ(names(towns("She moved to Leeds last year")), std::vector<std::string>{"Leeds"});
  // The first word is looked up without its closing dot or comma, in any letter case.
  EXPECT_EQ(names(towns("She moved to Leeds.")), std::vector<std::string>{"Leeds"});
  EXPECT_EQ(names(towns("She moved to Leeds, then to Stoke-on-Trent")),
            (std::vector<std::string>{"Leeds", "Stoke-on-Trent"}));
  EXPECT_TRUE(towns("Dr. Leeds called").empty());
  EXPECT_TRUE(towns("Mr Leeds called").empty());
  // A town opening a body's name is the body's.
  EXPECT_TRUE(towns("Bridgwater Family Centre opens at nine.").empty());
  EXPECT_EQ(names(towns("She moved to Bridgwater last year.")), std::vector<std::string>{"Bridgwater"});
}

struct Decided {
  std::u32string text;
  std::vector<Cand> cands;
};

// The text with a "ner" town over `town` and an anchor of `anchor_type` over `anchor` (when given).
Decided with_town(const char* text, const char* town, const char* anchor = nullptr, const char* anchor_type = "PHONE") {
  Decided d{u(text), {}};
  size_t at = d.text.find(u(town));
  d.cands.push_back({at, at + u(town).size(), "CITY", 0.6, 30, "ner"});
  if (anchor) {
    size_t a = d.text.find(u(anchor));
    d.cands.push_back({a, a + u(anchor).size(), anchor_type, 0.6, 50, ""});
  }
  return d;
}

bool kept(const Decided& d) {
  auto out = _drop_nonpersonal_places(d.text, d.cands, {});
  return std::any_of(out.begin(), out.end(), [](const Cand& c) { return c.etype == "CITY"; });
}

TEST(DropNonpersonalPlaces, DefaultSettings) {
  SettingsScope defaults({});
  struct {
    const char* text;
    const char* town;
    bool keep;
  } cases[] = {
      {"Our Tulsa office is closing.", "Tulsa", false},
      {"Tulsa branch news.", "Tulsa", false},
      {"Tulsa's headquarters moved.", "Tulsa", false},
      {"We are headquartered in Tulsa.", "Tulsa", false},
      {"The summit was held in Tulsa.", "Tulsa", false},
      {"the Tulsa branch of the firm", "Tulsa", false},
      {"She moved to Tulsa last year.", "Tulsa", true},
      {"She works in Tulsa.", "Tulsa", false},  // "She" with a capital is no cue
      {"Tulsa is lovely in spring.", "Tulsa", false},
      {"14 Harrow Road, Tulsa office", "Tulsa", true},
      {"Er wohnt in der Tulsa.", "Tulsa", false},
      // A body named after a place: neither part is where anyone lives.
      {"My landlord is the Duchy of Lancaster.", "Lancaster", false},
      {"My landlord is the Duchy of Lancaster.", "Duchy", false},
      {"I wrote to the Diocese of Leeds.", "Leeds", false},
      {"Her son attends St Mary's Church of England Primary School.", "St Mary", false},
      {"She moved from the County of Durham.", "Durham", true},  // an area, no body
      // A firm named after a town takes "the"; the town does not.
      {"She moved to Halifax last year.", "Halifax", true},
      {"She took out a mortgage with the Halifax last year.", "Halifax", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(with_town(c.text, c.town)), c.keep) << c.text;
  EXPECT_TRUE(kept(with_town("Call 07700 900123 about Tulsa.", "Tulsa", "07700 900123")));
  EXPECT_FALSE(kept(with_town("Call 07700 900123 about the Halifax.", "Halifax", "07700 900123")));
  // A council's or police force's service named after its town, even beside a phone.
  for (const char* town : {"Bradford Children's", "Leeds District", "Halifax Town", "Halifax"}) {
    const char* text = "Referred to Bradford Children's Social Care (01632 960 477), then Leeds District CID and "
                       "Halifax Town Hall.";
    EXPECT_FALSE(kept(with_town(text, town, "01632 960 477"))) << town;
  }
  EXPECT_TRUE(kept(with_town("She moved to Bradford (01632 960 477) in May.", "Bradford", "01632 960 477")));
  // An employer named after its region.
  EXPECT_FALSE(kept(with_town("I am employed by First West Yorkshire as a driver, tel 01632 960 477",
                              "First West Yorkshire", "01632 960 477")));
  // Where a court sits.
  EXPECT_FALSE(kept(with_town("IN THE FAMILY COURT SITTING AT LEEDS\nTel 01632 960 477", "LEEDS", "01632 960 477")));
  EXPECT_FALSE(kept(with_town("In the County Court at Leeds, tel 01632 960 477", "Leeds", "01632 960 477")));
}

// A ward, room or bed with its number is a place inside a building, never a
// town, even when a phone beside it would make a town personal; a town with a
// postal district number stays one.
TEST(DropNonpersonalPlaces, RoomsWithTheirNumbersAreNoTowns) {
  SettingsScope defaults({});
  struct {
    const char* text;
    const char* town;
    bool keep;
  } cases[] = {
      {"Please contact Ward 7B on 01632 960 477.", "Ward", false},
      {"She is in Room 12 today, ring 01632 960 477.", "Room", false},
      {"Bay 3, Bed 4; call 01632 960 477.", "Bay", false},
      {"She moved to Dublin 4, ring 01632 960 477.", "Dublin", true},
      {"Mrs Ward, 7 Mill Lane; ring 01632 960 477.", "Ward", true},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(with_town(c.text, c.town, "01632 960 477")), c.keep) << c.text;
}

TEST(DropNonpersonalPlaces, ModeAndWindowSettings) {
  const std::string far_text = "Tulsa is nice. " + std::string(100, 'x') + " 07700 900123";
  Decided far = with_town(far_text.c_str(), "Tulsa", "07700 900123");
  {
    SettingsScope defaults({});
    EXPECT_TRUE(kept(far));  // the anchor is within 150 characters
  }
  {
    SettingsScope sentence({.cue_window = 0});
    EXPECT_FALSE(kept(far));  // the sentence alone holds no anchor
  }
  {
    SettingsScope org_only({.drop_uncued_places = false});
    EXPECT_TRUE(kept(with_town("Tulsa is lovely in spring.", "Tulsa")));
    EXPECT_FALSE(kept(with_town("Our Tulsa office is closing.", "Tulsa")));
  }
  // The window never crosses a blank line.
  SettingsScope defaults({});
  EXPECT_FALSE(kept(with_town("Tulsa is nice.\n\nCall 07700 900123.", "Tulsa", "07700 900123")));
}

TEST(DropNonpersonalPlaces, ANameFromAFieldMakesTheTownPersonalEverywhere) {
  SettingsScope defaults({});
  Decided d = with_town("Tulsa is lovely.\n\nCity: Tulsa", "Tulsa");
  size_t field = d.text.rfind(U"Tulsa");
  d.cands.push_back({field, field + 5, "CITY", 0.6, 31, "field"});
  auto out = _drop_nonpersonal_places(d.text, d.cands, {});
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const Cand& c) { return c.etype == "CITY"; }), 2);
}

TEST(CleanLoc, PlainProperNounPart) {
  struct {
    const char* text;
    const char* place;  // "" for none
  } cases[] = {
      {"Springfield, IL", "Springfield, IL"},
      {"  12 Leeds\nnext", "Leeds"},
      {"Leeds Office", ""},
      {"Hôtel du Parc", ""},  // a venue's word with its accent
      {"Café de Flore", ""},
      {"Kellbridge and more", "Kellbridge"},
      {"lower case", ""},
      {"Ab", ""},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    auto r = _clean_loc(t, 0, t.size());
    if (std::string(c.place).empty()) {
      EXPECT_FALSE(r.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(t.substr(r->first, r->second - r->first), u(c.place)) << c.text;
  }
}

TEST(ExtendPlace, CarriesOverPlaceWordsOnly) {
  std::u32string t = u("Stoke Newington Road");
  EXPECT_EQ(_extend_place(t, 5, {}, {}), 15u);  // not over "Road"
  t = u("Leeds Office");
  EXPECT_EQ(_extend_place(t, 5, {}, {}), 5u);
  t = u("Coventry City Centre");
  EXPECT_EQ(_extend_place(t, 8, {}, {}), t.size());
}

TEST(ParaWindow, StartsAfterTheLastParagraphBreakBeforeThePlace) {
  // Several breaks inside the window: the window opens after the last one,
  // inside the text (it once counted each break from the previous one and ran
  // past the end).
  std::u32string t = u("One.\n\nTwo.\n\nThree.\n\nShe lives in Leeds now.");
  size_t s = t.find(U"Leeds"), e = s + 5;
  Range r = _para_window(t, s, e, 150);
  EXPECT_EQ(r.first, t.find(U"She"));
  EXPECT_EQ(r.second, t.size());
}

TEST(TownRules, LabelScansSkippedOnlyWhereNoLabelCanStand) {
  expect_scans_agree(_town_scans(), {
      "City: Leeds\nTOWN = York\ncity/state: Austin\nVillage: Ambridge\nhometown - Hull\nHome Town: Bath\n"
      "place of birth: Ely\nbirthplace: Rye\nMunicipality: Delft\n(residence) Oslo\nresiding in Paris\n"
      "LIVES IN Rome\npatient location: Derby\nlocation of office: Kent\ncityscape Leeds\n\u212Aent",
      "address 12, Leeds\nLOCATION: 5, North York\nlocated at 7, Bath\nresiding at 3, Hull\nlives at 9, Ely\n"
      "(home) 4, S York\nliving near 10, Rye\nresides in flat 2, Kew",
      "patients from Leeds\nclients in York\nfamilies of Hull\nchildren from Bath\nsomeone in Ely\n"
      "a man from Rye\nvisitors aged 12 from Kent\nmembers living in Derby\nwitness from Crewe\n"
      "(customer) in Delft\nguest-of Oslo",
      "our headquartered in the \nHQ'd near \nrelocated its Widgets to \nMoving Our \u00dcbung \n"
      "the company is based in \nwe are Located  \ncity of \nbackoffice \nopened a second store in downtown \n"
      "SALES TEAM\t\nthe trade show at \nbased out of \nofficed \nhead office \nx\u017Fales \nits \u00e9 \n"
      "held at \nteams from \nmarkets in greater \nnear the \nits big \nweather in ",
  });
}

// The site-cue test before a place on many short texts built from cue
// words, the words between cue and place, and others.
TEST(TownRules, SiteCueScanFindsWhatThePatternFinds) {
  const std::vector<ScanCheck> scans = _town_scans();
  const auto it = std::find_if(scans.begin(), scans.end(),
                               [](const ScanCheck& c) { return std::string(c.name) == "site cue before a place"; });
  ASSERT_NE(it, scans.end());
  const char32_t* parts[] = {U"office", U"HQ", U"hq'd", U"relocated", U"its", U"Their", U"based", U"company",
                             U"is",     U"in", U"the",  U"new",       U"city",  U"of",    U"x",     U"Leeds",
                             U"sales",  U"\u017Fite", U"\u00e9", U"team", U"moving", U"out", U"show", U"trade"};
  const char32_t* gaps[] = {U" ", U"  ", U"\t", U"\n", U"", U"-"};
  std::mt19937 rng(60);
  size_t matched = 0;
  for (int n = 0; n < 20000; ++n) {
    std::u32string text;
    for (size_t len = 1 + rng() % 5; len > 0; --len) text += std::u32string(parts[rng() % 24]) + gaps[rng() % 6];
    const WordIndex words(text);
    const auto want = it->rx->find_all(text), got = it->fast(words, text);
    ASSERT_EQ(got.size(), want.size()) << to_utf8(text);
    for (size_t k = 0; k < got.size(); ++k)
      ASSERT_EQ(std::make_pair(got[k].start(), got[k].end()), std::make_pair(want[k].start(), want[k].end()))
          << to_utf8(text);
    matched += want.size();
  }
  EXPECT_GT(matched, 1000u);
}

TEST(OrgPlaceBefore, SkipsThePatternOnlyWhereNoWordStands) {
  const auto [rx, fast] = _org_place_before_check();
  const char* befores[] = {"insured by ", "Underwritten with ", "covered: ", "reinsured ", "the bank is ", "banks ",
                           "Banking at ", "banked  ", "invested ", "insurer ", "carrier: ", "underwriter ", "lives in ",
                           "", "bank", "BAN\u212A at ", "in\u017fured ", "my bank\u00a0", "a carrier\tthrough\t"};
  for (const char* b : befores) EXPECT_EQ(fast(from_utf8(b)), rx->contains(from_utf8(b))) << b;
}

TEST(ArticleBefore, SkipsThePatternOnlyWhereNoArticleStands) {
  const auto [rx, fast] = _article_before_check();
  const char* befores[] = {"wohnt in der ", "aus die  ", "la\t", "vive a la ", "place ", "gli ", "het een ", "nel ",
                           "Der ", "DIE ", "x-la ", "\u00e9la ", "_la ", "la", "eine\u00a0", "los ", "il  ", "", "une "};
  for (const char* b : befores) EXPECT_EQ(fast(from_utf8(b)), rx->contains(from_utf8(b))) << b;
}

TEST(GazetteerCandidates, PlainReadingFindsWhatTheWholeSearchFinds) {
  auto spans = [](const std::vector<Match>& ms) {
    std::vector<std::pair<size_t, size_t>> out;
    for (const Match& m : ms) out.emplace_back(m.start(), m.end());
    return out;
  };
  const char* texts[] = {
      "She moved from Leeds to London in May. Stratford-upon-Avon, Newcastle upon Tyne and Bath.",
      "Visit Paris, Rome. York! (Leeds) Leeds.com Leeds@x Leeds9 LeedsX Leeds_ O'Brien D\u2019Arcy Leeds' Leeds\u2019",
      "x.Leeds /York -Bath @Rome 'Paris \u2019Oslo _Lima 9Kiev \u00e9Riga \u0436Baku Leeds.\u00e9 Leeds \u00e9 Leeds-\u00c9",
      "Leeds in Leeds inside Leeds on the Leeds the Leeds then Leeds by Leeds\tLe Mans Leeds-le-Grand Leeds-x York",
      "New York City Hall, Saint Louis. Port Au Prince Mc Donald McDonald Leeds.\nLeeds", "L", "Leeds", "Leeds.",
  };
  size_t found = 0;
  for (const char* t : texts) {
    const std::u32string text = u(t);
    EXPECT_EQ(spans(_gazetteer_candidates(text, false)), spans(_gazetteer_candidates(text, true))) << t;
    found += _gazetteer_candidates(text, true).size();
  }
  EXPECT_GE(found, 10u);
  // Seeded random texts of capitals, small words, joiners and the characters around them.
  const std::u32string pieces[] = {U"Leeds", U"York", U"Paris", U"New", U"L", U"x", U"in", U"on", U"the", U"le",
                                   U" ", U"\t", U"-", U".", U",", U"'", U"\u2019", U"@", U"9", U"_", U"\u00e9",
                                   U"\u00c9", U"\n", U"upon", U"by", U"under", U"ee", U"Bath"};
  uint32_t seed = 3;
  for (int n = 0; n < 1500; ++n) {
    std::u32string text;
    for (int k = 0; k < 10; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    EXPECT_EQ(spans(_gazetteer_candidates(text, false)), spans(_gazetteer_candidates(text, true))) << to_utf8(text);
  }
}

}  // namespace
}  // namespace tw::detail
