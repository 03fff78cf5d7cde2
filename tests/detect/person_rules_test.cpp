// The person rules of the chunk pass, read on the working list of names
// (part one) and on the PERSON candidates they end in (part two), and the
// person post-passes over whole texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/text.h"
#include "detect/chunk_pass.h"
#include "detect/detect.h"
#include "detect/name_patterns.h"
#include "detect/person_post.h"
#include "detect/person_rules.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }

struct Run {
  std::u32string text;
  ChunkState st;
};

// Runs both halves of the person rules over a text (model entities optional).
// With `indexed` the state holds the text's words, so the rules' word gates are asked.
std::unique_ptr<Run> run_rules(const char* text, std::vector<Range> model_persons = {},
                               std::vector<lang_seam::Entity> entities = {}, bool both = true, bool indexed = false) {
  auto r = std::make_unique<Run>();
  r->text = u(text);
  r->st.text = r->text;
  if (indexed) r->st.words.build(r->text);
  r->st.model_persons = std::move(model_persons);
  r->st.model_entities = std::move(entities);
  person_rules_part_one(r->st);
  if (both) person_rules_part_two(r->st);
  return r;
}

// "text@score" of every working-list entry.
std::vector<std::string> entries(const Run& r) {
  std::vector<std::string> out;
  for (const auto& p : r.st.persons) {
    char buf[16];
    snprintf(buf, sizeof buf, "@%.2f", p.score);
    out.push_back(to_utf8(r.text.substr(p.start, p.end - p.start)) + buf);
  }
  return out;
}

std::vector<std::string> persons(const Run& r) {
  std::vector<std::string> out;
  for (const auto& c : r.st.cands)
    if (c.etype == PERSON) out.push_back(to_utf8(r.text.substr(c.start, c.end - c.start)));
  return out;
}

std::vector<std::string> distinct(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The PERSON spans detection gives for a text.
std::vector<std::string> detected_persons(std::u32string_view t) {
  std::vector<std::string> got;
  for (const Span& s : detect(t))
    if (s.etype() == PERSON) got.push_back(to_utf8(t.substr(s.start(), s.end() - s.start())));
  return got;
}
std::vector<std::string> detected_persons(const char* text) { return detected_persons(u(text)); }

// Every span detection gives for a text, as "TYPE:value".
std::vector<std::string> typed_spans(const std::string& text) {
  const std::u32string t = u(text.c_str());
  std::vector<std::string> out;
  for (const Span& s : detect(t)) out.push_back(s.etype() + ":" + to_utf8(t.substr(s.start(), s.end() - s.start())));
  return out;
}

// A text and every PERSON span detection must give for it, in order.
struct PersonsCase {
  const char* text;
  std::vector<std::string> persons;
};
void expect_persons(std::initializer_list<PersonsCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(detected_persons(c.text), c.persons) << c.text;
}

// A text and whether detection gives `name` as a PERSON somewhere in it.
struct NameCase {
  const char* text;
  const char* name;
  bool person;
};
void expect_name_found(std::initializer_list<NameCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(has(detected_persons(c.text), c.name), c.person) << c.text;
}

TEST(PersonRulesPartOne, SlotsAndPatterns) {
  struct Case {
    const char* text;
    const char* want;  // an entry "text@score" that must be on the working list
  } cases[] = {
      {"Nadia Varga will send the file.", "Nadia Varga@0.55"},
      {"Ana Maria Costa", "Maria Costa@0.55"},  // every word start is tried
      {"Dear Mr. Tobiah Wren,", "Tobiah Wren@0.80"},
      {"MS OLUWAKEMI ADEBAYO-SMITH", "OLUWAKEMI ADEBAYO-SMITH@0.80"},  // a title in capitals
      {"FPO MR K OYELARAN REF RENT JAN", "K OYELARAN@0.80"},            // initials after it
      {"Hi Ines, the file is here.", "Ines@0.70"},
      {"Contact person (please print): Ines Varga\n", "Ines Varga@0.70"},
      {"Last Name (Billing): Pritchard-Oakes\n", "Pritchard-Oakes@0.70"},
      {"First name\nInes\n", "Ines@0.75"},
      {"Best regards,\nInes Varga\n", "Ines Varga@0.60"},
      {"Kind regards, Priya Natarajan, Director", "Priya Natarajan@0.60"},
      {"thanks!\npriya\n", "priya@0.55"},
      {"i talked to nadia varga today", "nadia varga@0.55"},
      {"mary jones called this morning", "mary jones@0.55"},
      {"Zebulon, can you check the file?", "Zebulon@0.55"},
      {"cheers\n- Zebulon", "Zebulon@0.55"},
      {"The report came from van der Wiel yesterday.", "van der Wiel@0.50"},
      {"Reyes, Marcos", "Reyes, Marcos@0.65"},
      {"England, Rupert", "England, Rupert@0.65"},  // a place that is a common family name, alone on its line
      {"We spoke to England, Rupert about it.", "England, Rupert@0.65"},
      {"Mary O'Brien called.", "Mary O'Brien@0.55"},
      {"Dr Anna Kowalczyk-Nowak", "Anna Kowalczyk-Nowak@0.80"},
      {"Dr J. Smith", "J. Smith@0.80"},
      {"VARGA, INES M", "VARGA, INES M@0.65"},
      {"thx - ines", "ines@0.55"},
      {"Ines Varga t/a Quell Hardware", "Ines Varga@0.65"},
      {"RE: SMITH-JONES, Emily (E1014)", "SMITH-JONES, Emily@0.65"},  // each part a family name
      {"Jones-Smith, Emily called.", "Jones-Smith, Emily@0.65"},
      {"Auntie Dot is coming in at 3", "Dot@0.80"},  // a kinship title before a given name
      {"Grandma Rose's birthday is on Sunday", "Rose@0.80"},
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, {}, {}, false);
    EXPECT_TRUE(has(entries(*r), c.want)) << c.text << " -> " << testing::PrintToString(entries(*r));
  }
}

TEST(PersonRulesPartOne, OrdinaryWordsThingsAndPlacesAreNoNames) {
  const char* texts[] = {
      "Product name: Falcon",
      "Name: Desk Lamp",
      "Bill to: Northgate Supplies",
      "Austin, Texas",
      "Back in England, Rupert said hello.",
      "MS EXCEL GUIDE",
      "DR PEPPER",
      "MS T SHIRT",
      "We sold the Varga, Ines account.",
      "hi mark, can you check?",
      "Regards,\nThe Team\n",
      "Varga, Quell, Brandt",  // a list of family names
      "First name\nInes 2\n",
      "Cousin Marriage in Tudor England",  // a kinship title before a word
      "Nan Bread on the menu",
      "company: Hôtel du Parc",  // a particle after a venue's word goes on with its name
      "Dinner at the Restaurant de la Paix",
  };
  for (const char* t : texts) {
    auto r = run_rules(t, {}, {}, false);
    EXPECT_TRUE(r->st.persons.empty()) << t << " -> " << testing::PrintToString(entries(*r));
  }
}

TEST(PersonRulesPartOne, ModelSpansAreSplitAndCompanyTailsBecomeOrganisations) {
  auto r = run_rules("Ines\nVarga and Halvard Ness Consulting", {{0, 10}, {15, 38}}, {}, false);
  EXPECT_EQ(r->st.model_persons, (std::vector<Range>{{0, 4}, {5, 10}, {15, 38}}));
  EXPECT_TRUE(has(entries(*r), "Ines@0.85"));
  EXPECT_TRUE(has(entries(*r), "Varga@0.85"));
  EXPECT_FALSE(has(entries(*r), "Halvard Ness Consulting@0.85"));
  EXPECT_TRUE(std::find(r->st.orgs.begin(), r->st.orgs.end(), Range{15, 38}) != r->st.orgs.end());
}

// A range of weekdays or months the tagger reads as a joined name ("Annual
// leave Thu-Fri") is no person and no model evidence; a name beside it is.
TEST(PersonRulesPartOne, ModelSpanOfWeekdaysOrMonthsIsNoName) {
  const struct {
    const char* text;
    Range model;
    bool person;
  } cases[] = {
      {"Annual leave Thu-Fri (wedding)", {13, 20}, false},
      {"Off Jan\u2013Mar", {4, 11}, false},
      {"Rota: Mon/Wed/Fri", {6, 17}, false},
      {"Covering for Mary-Jane", {13, 22}, true},
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, {c.model}, {}, false);
    EXPECT_EQ(!entries(*r).empty(), c.person) << c.text << " -> " << testing::PrintToString(entries(*r));
  }
}

// An angle bracket of markup never stands inside a name: a model span
// running through one is cut there.
TEST(PersonRulesPartOne, ModelSpanIsCutAtMarkupBrackets) {
  const struct {
    const char* text;
    Range model;
    const char* want;
  } cases[] = {
      {"Kemal Öztürk>Morning.", {0, 20}, "Kemal Öztürk@0.85"},
      {"Morning<Kemal Öztürk", {0, 20}, "Kemal Öztürk@0.85"},
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, {c.model}, {}, false);
    auto got = entries(*r);
    EXPECT_TRUE(has(got, c.want)) << c.text << " -> " << testing::PrintToString(got);
    for (const auto& e : got) EXPECT_EQ(e.find_first_of("<>"), std::string::npos) << c.text << " -> " << e;
  }
}

// The tagger may stop on a particle before a given name it reads as a word;
// the capitalised word after the particle joins the span, and only that one.
TEST(PersonRulesPartOne, ModelSpanEndingOnAParticleTakesTheNextName) {
  const struct {
    const char* text;
    Range model;
    const char* want;
  } cases[] = {
      {"Nguyen Van An called.", {0, 10}, "Nguyen Van An@0.85"},
      {"Met Piet van Dijk today.", {4, 12}, "Piet van Dijk@0.85"},
      {"Nguyen Van called.", {0, 10}, "Nguyen@0.85"},
      {"Nguyen Van An-Binh called.", {0, 10}, "Nguyen@0.85"},
      {"Nguyen Van an called.", {0, 10}, "Nguyen@0.85"},
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, {c.model}, {}, false);
    EXPECT_TRUE(has(entries(*r), c.want)) << c.text << " -> " << testing::PrintToString(entries(*r));
  }
}

// The tagger may start a Vietnamese name on its middle name when the family
// name before it is an English word too; the family name joins the span.
TEST(PersonRulesPartOne, ModelSpanStartingOnAMiddleNameTakesTheFamilyName) {
  const struct {
    const char* text;
    Range model;
    const char* want;
  } cases[] = {
      {"Witness statements from Do Van Hung.", {27, 35}, "Do Van Hung@0.85"},
      {"Do Van Hung called.", {3, 11}, "Do Van Hung@0.85"},
      {"Notes from Ho Thi Lan.", {14, 21}, "Ho Thi Lan@0.85"},
      {"Ask Dick Van Dyke.", {9, 17}, "Van Dyke@0.85"},  // no Vietnamese family name before it
      {"Notes from Do\nVan Hung.", {14, 22}, "Van Hung@0.85"},
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, {c.model}, {}, false);
    EXPECT_TRUE(has(entries(*r), c.want)) << c.text << " -> " << testing::PrintToString(entries(*r));
  }
}

// A Vietnamese family name, Van or Thi and a given name are one name even
// where the model reads none of it.
TEST(PersonRulesPartOne, VietnameseMiddleNameMarksTheWholeName) {
  const struct {
    const char* text;
    const char* want;  // null: no entry
  } cases[] = {
      {"Witness statements from Do Van Hung.", "Do Van Hung@0.60"},
      {"Minutes by Le Thi Thu Ha.", "Le Thi Thu Ha@0.60"},
      {"Tran Thị My called.", "Tran Thị My@0.60"},
      {"The Van Gogh museum.", nullptr},  // no Vietnamese family name before it
      {"Ask Dick Van Dyke.", nullptr},
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, {}, {}, false, true);
    if (c.want) {
      EXPECT_TRUE(has(entries(*r), c.want)) << c.text << " -> " << testing::PrintToString(entries(*r));
    } else {
      EXPECT_TRUE(entries(*r).empty()) << c.text << " -> " << testing::PrintToString(entries(*r));
    }
  }
}

// The tagger may stop before a family name that is an English word too; after
// a given and a middle name it joins the span when it ends the capitalised run.
TEST(PersonRulesPartOne, ModelSpanStoppingBeforeAFamilyNameTakesIt) {
  const struct {
    const char* text;
    Range model;
    const char* want;
  } cases[] = {
      {"Paris Hilton Young", {0, 12}, "Paris Hilton Young@0.85"},
      {"I met Paris Hilton Young yesterday.", {6, 18}, "Paris Hilton Young@0.85"},
      {"Paris Hilton Young Achievers Award", {0, 12}, "Paris Hilton@0.85"},  // the run goes on
      {"Nadia Varga Young", {0, 11}, "Nadia Varga@0.85"},                    // no middle name before it
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, {c.model}, {}, false);
    EXPECT_TRUE(has(entries(*r), c.want)) << c.text << " -> " << testing::PrintToString(entries(*r));
  }
}

TEST(PersonRulesPartOne, HyphenatedFamilyNameNeedsEveryPartListed) {
  for (const char* t : {"RE: NORTH-JONES, Emily", "RE: Coca-Cola, Emily"}) {
    auto r = run_rules(t, {}, {}, false);
    for (const auto& e : entries(*r)) EXPECT_EQ(e.find(','), std::string::npos) << t << " -> " << e;
  }
}

// A double-barrelled family name whose every part is listed vouches for the
// name word before it, even an unlisted one; an ordinary word does not count.
TEST(PersonRulesPartOne, BarrelledFamilyNameVouchesForTheGivenName) {
  const struct {
    const char* text;
    const char* want;  // the entry that must be on the working list, or "" for none
  } cases[] = {
      {"Eluned Pritchard-Jones joined.", "Eluned Pritchard-Jones@0.55"},
      {"OLUWAKEMI SMITH-JONES raised it.", "OLUWAKEMI SMITH-JONES@0.55"},
      {"Eluned North-Jones joined.", ""},  // a part that is no listed family name
      {"Report Pritchard-Jones", ""},
      {"ANNUAL SMITH-JONES REPORT", ""},
      {"Company: Eluned Pritchard-Jones", ""},
      {"Eluned Pritchard-Jones Ltd", ""},
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, {}, {}, false);
    auto got = entries(*r);
    if (*c.want)
      EXPECT_TRUE(has(got, c.want)) << c.text << " -> " << testing::PrintToString(got);
    else
      EXPECT_TRUE(got.empty()) << c.text << " -> " << testing::PrintToString(got);
  }
}

// A family name that is also a street word ("Court") keeps a model span or a
// pair with a known given name, unless the words stand where a street does.
TEST(PersonRulesPartOne, GivenNameAndStreetWordSurname) {
  const struct {
    const char* text;
    size_t s, e;  // the model's person span
    bool person;
  } cases[] = {
      {"Spoke to Margaret Court about the parcel.", 9, 23, true},
      {"Spoke to Glenn Close about it.", 9, 20, true},
      {"He lives at 12 Margaret Court now.", 15, 29, false},
      {"Send it to Margaret Court, Leeds", 11, 25, false},
      {"Meet at Margaret Court.", 8, 22, false},
      {"Tour the Margaret Court Arena.", 9, 23, false},
      {"Spoke to Victoria Road about it.", 9, 22, false},
      {"Spoke to Kings Court about it.", 9, 20, false},
  };
  for (const auto& c : cases) {
    std::string name = to_utf8(u(c.text).substr(c.s, c.e - c.s));
    auto model = run_rules(c.text, {{c.s, c.e}}, {}, false);
    EXPECT_EQ(has(entries(*model), name + "@0.85"), c.person) << c.text << " " << testing::PrintToString(entries(*model));
    auto pair = run_rules(c.text, {}, {}, false);
    EXPECT_EQ(has(entries(*pair), name + "@0.55"), c.person) << c.text << " " << testing::PrintToString(entries(*pair));
  }
}

TEST(PersonRulesPartOne, PairThatTheModelReadsAsAnOrganisationIsAPerson) {
  auto r = run_rules("Nadia Varga signed.", {}, {{0, 11, "ORG"}}, false);
  EXPECT_TRUE(has(entries(*r), "Nadia Varga@0.55"));
  EXPECT_TRUE(r->st.orgs.empty());
}

// A double given name before a family name is a pair when both its parts
// are given names ("Ella-Rose Price", a child in a court order); a hyphenated
// brand or firm is not.
TEST(PersonRulesPartOne, DoubleGivenNamesMakeAPair) {
  const std::pair<const char*, const char*> cases[] = {
      {"and Ella-Rose Price (born 02.11.2019)", "Ella-Rose Price@0.55"},
      {"Lily-Rose Price is six.", "Lily-Rose Price@0.55"},
      {"The Austin-Healey Sprite was sold.", ""},
      {"Rolls-Royce Holdings reported.", ""},
  };
  for (const auto& [text, want] : cases) {
    auto r = run_rules(text, {}, {}, false);
    if (*want) EXPECT_TRUE(has(entries(*r), want)) << text;
    else EXPECT_TRUE(entries(*r).empty()) << text;
  }
}

TEST(PersonRulesPartOne, ParticlesGrowAnEntryWhichThenIsNoSlot) {
  auto r = run_rules("Mr Anouk de Vries", {}, {}, false);
  EXPECT_TRUE(has(entries(*r), "Anouk de Vries@0.80"));
  EXPECT_TRUE(r->st.slot_set.count({3, 8}));
  EXPECT_FALSE(r->st.slot_set.count({3, 17}));
}

// A Welsh or Irish "son of" / "daughter of" particle between name words marks
// the whole name, listed or not; a company form after it keeps it out.
TEST(PersonRulesPartOne, PatronymicParticleJoinsTheWholeName) {
  const struct {
    const char* text;
    const char* want;  // the entry that must be on the working list, or "" for none
  } cases[] = {
      {"Saoirse Ní Bhraonáin sent apologies.", "Saoirse Ní Bhraonáin@0.55"},
      {"Máire Uí Bhriain called.", "Máire Uí Bhriain@0.55"},
      {"Ifan ap Gwilym took notes.", "Ifan ap Gwilym@0.55"},
      {"Note-taker: Ifan ap Gwilym", "Ifan ap Gwilym@0.55"},
      {"Dafydd ap Gruffydd ap Llywelyn signed.", "Dafydd ap Gruffydd ap Llywelyn@0.55"},
      {"Met Mary Saoirse Ní Bhraonáin today.", "Mary Saoirse Ní Bhraonáin@0.55"},  // a listed given name before it
      {"Met Saoirse Ní Bhraonáin today.", "Saoirse Ní Bhraonáin@0.55"},
      {"Gwyn ap Rhys Ltd", ""},
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, {}, {}, false);
    auto got = entries(*r);
    if (*c.want)
      EXPECT_TRUE(has(got, c.want)) << c.text << " -> " << testing::PrintToString(got);
    else
      EXPECT_TRUE(std::none_of(got.begin(), got.end(), [](const std::string& e) { return e.find(" ap ") != std::string::npos; }))
          << c.text << " -> " << testing::PrintToString(got);
  }
}

TEST(PersonRulesPartOne, LabelVerbsAndCompanyEndsAreDropped) {
  auto r = run_rules("Paid by Ines Varga Ltd", {{0, 4}, {8, 18}}, {}, false);
  EXPECT_FALSE(has(entries(*r), "Paid@0.85"));
  EXPECT_TRUE(std::none_of(r->st.persons.begin(), r->st.persons.end(), [](const PersonEntry& p) { return p.start == 8; }));
  EXPECT_TRUE(std::find(r->st.orgs.begin(), r->st.orgs.end(), Range{8, 22}) != r->st.orgs.end());
}

// The model spans of a test: the first occurrence of each word in the text.
std::vector<Range> word_ranges(const char* text, const std::vector<const char*>& words) {
  std::u32string t = u(text);
  std::vector<Range> out;
  for (const char* w : words) {
    std::u32string uw = u(w);
    size_t at = t.find(uw);
    if (at != std::u32string::npos) out.emplace_back(at, at + uw.size());
  }
  return out;
}

// A lone given name that is also an ordinary word stays a name where the
// tagger marks it and the sentence speaks of a person; with the same tagger
// span, the word stays a word where nothing in the sentence does.
TEST(PersonRules, LoneGivenWordsTheTaggerReadsAsPersons) {
  struct Case {
    const char* text;
    std::vector<const char*> model;  // words the tagger marks as persons
    const char* word;
    bool kept;
  } cases[] = {
      {"Steve, Rod and Elyse were there.", {"Steve", "Rod", "Elyse"}, "Rod", true},  // listed with names
      {"Sharon has lost his patience.", {"Sharon"}, "Sharon", true},                 // a pronoun later
      {"Hillary lost because she cheated.", {"Hillary"}, "Hillary", true},
      {"Hillary lost the vote.", {"Hillary"}, "Hillary", true},  // a verb after it
      {"Rod simply told me to wait.", {"Rod"}, "Rod", true},     // an adverb, then the verb
      {"Interesting how Ray wasn't there.", {"Ray"}, "Ray", true},
      {"I miss Rusty in this video.", {"Rusty"}, "Rusty", true},  // a capital inside a sentence
      {"Mark, I thought you would enjoy this.", {"Mark"}, "Mark", true},  // addressed
      {"Earl,\nplease see below.", {"Earl"}, "Earl", true},
      {"You are right, Hillary.", {"Hillary"}, "Hillary", true},
      {"Thanks, Hillary!", {"Hillary"}, "Hillary", true},  // a greeting
      {"We met in Hillary's office.", {"Hillary"}, "Hillary", true},  // a possessive
      {"Everyone said 'Frank, thank you' to him.", {"Frank"}, "Frank", true},  // addressed inside a quote
      {"Rose is my favourite flower.", {"Rose"}, "Rose", false},  // any noun opens a sentence with "is"
      {"Bill is due on Friday.", {"Bill"}, "Bill", false},
      {"Winter was harsh this year.", {"Winter"}, "Winter", false},
      {"Pay the Bill now.", {"Bill"}, "Bill", false},  // a determiner before it
      {"We planted a Rose by the door.", {"Rose"}, "Rose", false},
      {"In Winter the office closes early.", {"Winter"}, "Winter", false},
      {"Rose Garden tour starts at noon.", {"Rose"}, "Rose", false},  // part of a longer title
      {"Santa Is So Awesome Today", {"Santa"}, "Santa", false},        // a title-case line
      {"I accept Christ as my saviour.", {"Christ"}, "Christ", false},  // a word by its score, and no cue
      {"Ray's pizza: my favourite.", {"Ray"}, "Ray", false},  // a shop's name opening a line
      {"BILL is due on Friday.", {"BILL"}, "BILL", false},
      {"Rod and reel for sale.", {}, "Rod", false},  // the tagger saw no person
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, word_ranges(c.text, c.model));
    EXPECT_EQ(has(persons(*r), c.word), c.kept) << c.text << " -> " << testing::PrintToString(persons(*r));
  }
}

// A family name used alone that is no English word ("Putin", "Musharraf")
// stays a name where the tagger marks that very word and the sentence
// speaks of a person, even where its score reads like a word's; a word of
// the language, a place, a people or a rank stays a word with the same span.
TEST(PersonRules, LoneFamilyNamesTheTaggerReadsAsPersons) {
  struct Case {
    const char* text;
    const char* word;  // the one word the tagger marks as a person
    bool kept;
  } cases[] = {
      {"Pravda wrote to Putin about the crash.", "Putin", true},  // a capital inside a sentence
      {"Musharraf has been trying to purge his officer corps.", "Musharraf", true},  // a pronoun later
      {"Musharraf held elections in October.", "Musharraf", true},                    // a verb after it
      {"On the implications of Arafat's passing for the region.", "Arafat", true},   // a possessive
      {"One might argue that Edwards knows more now.", "Edwards", true},  // "that" opens a clause
      {"Year that Cheney said his policy was sound.", "Cheney", true},  // a town, but a common family name
      {"The Putin mercenary boasted about it.", "Putin", false},  // a determiner before it
      {"Putin: no troops in Ukraine.", "Putin", false},           // no cue in the sentence
      {"So much so that Hollywood had alienated the audience.", "Hollywood", false},  // a town only
      {"The number of Arabs in the city grew.", "Arabs", false},  // a plural names a people
      {"Several Lords voted against it.", "Lords", false},  // a rank
      {"Bread was shared, and Lay still waited.", "Lay", false},  // an English word
      {"I accept Christ as my saviour.", "Christ", false},        // a given name takes the given-name cues
      {"Word came from Vatican today.", "Vatican", false},  // a state
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, word_ranges(c.text, {c.word}));
    EXPECT_EQ(has(persons(*r), c.word), c.kept) << c.text << " -> " << testing::PrintToString(persons(*r));
  }
}

TEST(PersonRulesPartTwo, OwnersInsideCompanyNames) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
    bool personal_org;
  } cases[] = {
      {"Invoice from Ines Varga Ltd.", {"Ines", "Varga"}, true},
      {"Halvorsen & Brandt LLP", {"Halvorsen", "Brandt"}, false},
      {"Smith & Sons Ltd", {"Smith"}, false},
      {"Bought at Halvorsen's Hardware.", {"Halvorsen"}, false},
      {"Mass at St Quell's Church", {}, false},
      {"Unit 4 Traders Ltd", {}, false},
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text);
    EXPECT_EQ(distinct(persons(*r)), distinct(c.want)) << c.text;
    EXPECT_EQ(!r->st.personal_orgs.empty(), c.personal_org) << c.text;
  }
}

TEST(PersonRules, WordGatesOpenWhereverTheirPatternsMatch) {
  struct Gated {
    const char* name;
    const Regex& rx;
    const PhraseGate& gate;
  };
  const Gated gated[] = {
      {"firm phrases", FIRM_PHRASE_RX(), FIRM_PHRASE_GATE()},
      {"brand phrases", BRAND_PHRASE_RX(), BRAND_PHRASE_GATE()},
      {"particles", PARTICLE_RX(), PARTICLE_GATE()},
      {"trading-as names", NAME_BEFORE_DBA_RX(), DBA_GATE()},
      {"trading-as marks", DBA_IN_NAME_RX(), DBA_GATE()},
      {"titles", TITLE_RX(), TITLE_GATE()},
  };
  const char* texts[] = {
      "Advice from Freshfields Bruckhaus Deringer today", "(Abercrombie&Fitch)", "-Dr. Oetker", "L.L.Bean order",
      "Ben & Jerry’s", "Harley-Davidson", "Moët & Chandon", "St James's Place", "Jones Day", "Mr Kipling cakes",
      "Johnson and Johnson", "JPMorgan", "J. P. Morgan", "J.P.Morgan", "J P Morgan", "JP. Morgan", "j.p. morgan", "Rolls-Royce", "Hewlett Packard", "M&S", "Dow Jones",
      "Anna van der Berg", "Jan de Vries", "Omar bin Laden", "Maria del Carmen", "Ahmed al-Rashid", "Pieter ter Horst",
      "Jean-Luc de La Tour", "John Smith DBA Smith Plumbing", "Mary Jones t/a Jones Catering", "Ann Lee Trading As Lee Co",
      "Bo Berg trading as Berg", "Bo Berg D/B/A Berg", "Bo Berg d/b/a Berg", "Bo Berg dba Berg", "Bo Berg T/A Berg",
      "Dear Mr. Lee", "(Mrs Okafor)", "Rev Dr Hana Patel", "-Señora Ruiz", "Judge\tNovak", "Capt. Berg", "Hon. Wu",
      "nothing to see here",
  };
  for (const Gated& g : gated)
    for (const char* t : texts) {
      const std::u32string text = u(t);
      if (g.rx.contains(text)) {
        EXPECT_TRUE(g.gate.open(WordIndex(text), text)) << g.name << " on " << t;
      }
    }
}

TEST(PersonRules, EverySpellingOfJPMorganIsABrand) {
  for (const char* t : {"JPMorgan", "JP Morgan", "JP. Morgan", "J.P. Morgan", "J. P. Morgan", "J.P.Morgan", "J P Morgan",
                        "J  P.Morgan", "J.PMorgan"})
    EXPECT_TRUE(BRAND_PHRASE_RX().full_match(u(t))) << t;
  for (const char* t : {"J-P Morgan", "JPP Morgan", "J..P Morgan"}) EXPECT_FALSE(BRAND_PHRASE_RX().full_match(u(t))) << t;
}

// The cheap test before the identifier-label pattern never says no where the
// pattern finds a label at the end; it says no to tails without one.
TEST(PersonRules, IdLabelEndTestPassesEveryLabel) {
  const char* labels[] = {"SSN", "sin", "NINO", "Ni", "TIN", "itin", "EIN", "Tax  ID", "tax no", "Tax No.", "TAX NUMBER",
                          "DOB", "d.o.b", "D.O.B.", "born", "B.", "Passport", "passport no.", "PASSPORT NO", "DL",
                          "Licence", "LICENSE No.", "license no", "ID", "no", "No.", "#", "(SSN", "[dob", "Martin",
                          "\u017F\u017Fn", "pa\u017F\u017Fport", "ID:", "SSN #", "dob :", "no.#", "Ann Lee DOB", "NINO.", "id #:", "x # : #:",
                          "Lic", "lic.", "Driver Lic #:", "Driving licence no", "Drivers' License"};
  for (const char* l : labels)
    for (const char* tail : {"", " ", "\t \t"}) {
      const std::u32string s = from_utf8(std::string(l) + tail);
      EXPECT_TRUE(ID_LABEL_TAIL_RX().contains(s)) << l;  // the table holds labels only
      EXPECT_TRUE(_may_end_with_id_label(s)) << l;
    }
  std::mt19937 rng(7);
  const char32_t* parts[] = {U"s", U"S", U"n", U"N", U"o", U"i", U"t", U"d", U"b", U"l", U"c", U"e", U"r", U"p",
                             U".", U":", U"#", U" ", U"\t", U"(", U"x", U"\u017F", U"\u212A", U"\u00e9", U"-"};
  for (int n = 0; n < 20000; ++n) {
    std::u32string s;
    for (size_t len = rng() % 8; len > 0; --len) s += parts[rng() % 25];
    if (ID_LABEL_TAIL_RX().contains(s)) {
      ASSERT_TRUE(_may_end_with_id_label(s)) << to_utf8(s);
    }
  }
  for (const char* plain : {"Ann Lee", "Ann Lee ", "Ann Lee, 12 High St", "Bo Wu\r", "", " \t", "x"})
    EXPECT_FALSE(_may_end_with_id_label(u(plain))) << plain;
}

// A long run of labels (or of "#") is read in time, whether or not the line
// ends in one; before, such a run hit the pattern's match limit and the file
// failed.
TEST(PersonRules, IdLabelTailReadsLongRunsOfLabels) {
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
  };
  const std::pair<std::string, bool> cases[] = {
      {"o" + times("#", 42) + "rn 12/03/1981", false},
      {"o" + times("#", 58), true},
      {"x " + times("nino", 14) + "x", false},
      {"x " + times("nino", 14), true},
      {times("passport no licence no ", 6) + "q", false},
      {times("passport no: #", 4), true},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(ID_LABEL_TAIL_RX().contains(from_utf8(text)), label) << text;
}

TEST(PersonRules, MatchesTriedWhereTheyOpenAreTheWholeTextScansMatches) {
  using Finder = std::vector<Match> (*)(std::u32string_view);
  const std::pair<const Regex*, Finder> finders[] = {
      {&FIELD_SLOT_RX(), _field_slots},  {&SIGNOFF_RX(), _signoffs},
      {&VOCATIVE_RX(), _vocatives},      {&DASH_SIGNOFF_RX(), _dash_signoffs},
      {&NAME_LABEL_LINE_RX(), _name_label_lines}, {&SPEAKER_RX(), _speakers},
      {&SHORT_GIVEN_PAIR_RX(), _short_given_pairs},
  };
  // Those that read the words a match opens with from the text's index, or
  // from the text when the index is another's.
  using WordFinder = std::vector<Match> (*)(const WordIndex&, std::u32string_view);
  const std::pair<const Regex*, WordFinder> word_finders[] = {
      {&INLINE_SIGNOFF_RX(), _inline_signoffs},
      {&GREET_RX(), _greetings},
      {&LOWER_SIGNOFF_RX(), _lower_signoffs},
  };
  const WordIndex none;
  auto same = [&](const std::u32string& text) {
    for (const auto& [rx, finder] : finders)
      if (!same_matches(finder(text), rx->find_all(text))) return false;
    const WordIndex words(text);
    for (const auto& [rx, finder] : word_finders) {
      const auto every = rx->find_all(text);
      if (!same_matches(finder(words, text), every)) return false;
      finder(none, U"-");  // the one-line sign-offs keep their last answer: a text in between drops it
      if (!same_matches(finder(none, text), every)) return false;
    }
    return true;
  };
  const char* texts[] = {
      "Name: Ann Lee\nEmail: ann@example.com", "Patient: Marcos Reyes | SSN 123-45-6789", "a\tOwner = Bo Berg",
      "Notes  Contact: Dana Novak", "  - Signed by: Eli Wu; date", "Visit https://example.com: now", "x:y",
      "a|Ref/No.: Ann Lee|Tel&Fax = 0207|Tel & Fax: x\tO\u2019Neil's ref-2 : Bo Wu", "  >> * # \u2022 - Line2 Name: Eli Wu",
      "\u00C9l\u00E8ve:  Ann\n\u0663x: Bo\n_x: Cy\n: Di\n>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>Name: Eve",
      "Prose with a colon: here and there.", "Line one\r\nLabel: Value\u2028Next: One", "a |b: c|d: e",
      "Kind regards,\nCyril Okafor", "BEST REGARDS,\r\nHana Patel", "Thank you\n\nDana", "Yours faithfully,\npp Bo Berg",
      "ſincerely,\nEli", "\u212Aind regards, Ann Lee, Director", "Thanks, Bo Wu | CFO", "Cheers, Gus Lee.",
      "Anna, can you call?", "> Bo Lee, please see", "- Ann Lee\n", "text — Gus Berg\n", "~Dana<br>", "x-Ann",
      "Many thanks, Fatima Novak, Cell 555", "best,Ann Lee", "Warmly,\n  Eli Smith\nRespectfully,\nBo",
      "Dear Ann,", "Hi *Wei*, thanks", "HELLO Mr Lee", "Good morning Dana", "this hi there", "Hey @bo",
      "First name:\nAnn Lee\nSurname\n Berg", "x\nLast Names(s):\r\nOkafor Jones",
      "Priya Raman: morning\n> Bo Lee:\tok\nand then Ann Lee: yes", "Q Ann K. Lee : x\nJos\u00e9 \u00c1vila N\u00fa\u00f1ez: s\u00ed",
      "said Ann Lee:\rBo Wu:", "via Ann Lee: yes", "Ann Lee\nBo Wu: a", "ANN LEE: x, said Bo Lee x: no", "x Ann Lee:y Bo Lee:\u2028Eli Wu: z",
      "thx - dana", "Thanks!! \u2014 bo", "cheers,\r\nann.", "TY~eli", "later \u2013 gus!", "xo\nhana", "ta, .\ncyril",
      "thank  you.\tfatima", "THAN\u212A YOU\n\n ann", "be\u017Ft - eli", "that - eli", "xbest - eli", "best - Eli",
      "Li Na", "Tran My's", "Le An.", "Le An. X", "Ann Lee Li Na", "Ng\u00F4 \u00C2n", "\u00C9La Bo", "Li Na Wu", "x-Li Na",
      "Li  Na\tMy Le", "Li NaX", "Li Na2", "O\u2019Li Na", "Li Na\u00E9", "\u0394\u03B9\u03B1 \u0391\u03B2", "McLi Na",
  };
  for (const char* t : texts) EXPECT_TRUE(same(u(t))) << t;
  std::mt19937 rng(28);
  const std::u32string alphabet = U"ab AB:=|\t\n\r-–~>,;•é.sSſ";
  const char32_t* words[] = {U"regards", U"Best", U"thanks", U"Thank you", U"Sincerely", U"cheers", U"Yours truly",
                             U"Kind regards", U"Ann", U"Lee", U"WARMLY", U"\u212Aind regards", U"reſpectfully",
                             U"Dear", U"hello", U"Surname", U"first name", U"thx", U"ty", U"later", U"ann",
                             U"\u2014", U"Li", U"Na", U"Tran", U"\u00C2n", U"My"};
  for (int n = 0; n < 3000; ++n) {
    std::u32string text;
    for (size_t len = rng() % 30; len > 0; --len)
      text += rng() % 4 ? std::u32string(1, alphabet[rng() % alphabet.size()])
                        : std::u32string(words[rng() % std::size(words)]);
    ASSERT_TRUE(same(text)) << to_utf8(text);
  }
}

TEST(PersonRules, WordGatesChangeNoResult) {
  // The rules read the same with the text's words at hand as without them.
  const char* texts[] = {
      "Advice from Freshfields Bruckhaus Deringer and Herbert Smith Freehills, said Anna Berg.",
      "Paid Johnson & Johnson and Marks and Spencer; Dana Novak signed.",
      "Meeting with Anna van der Berg and Jan de Vries at Brightwell Plumbing Ltd.",
      "John Smith DBA Smith Plumbing invoiced Mary Jones t/a Jones Catering.",
      "Halvorsen & Brandt LLP and Keller Roofing wrote to Priya Natarajan.",
      "Kind regards, Cyril Okafor\nHana Patel\nacme holdings",
      "Dear Mr. Lee and Rev Dr Hana Patel, Señora Ruiz wrote.",
  };
  for (const char* t : texts) {
    auto plain = run_rules(t);
    auto gated = run_rules(t, {}, {}, true, true);
    EXPECT_EQ(gated->st.cands, plain->st.cands) << t;
    EXPECT_EQ(gated->st.persons, plain->st.persons) << t;
    EXPECT_EQ(gated->st.orgs, plain->st.orgs) << t;
    EXPECT_EQ(gated->st.firm_ivs, plain->st.firm_ivs) << t;
  }
}

TEST(PersonRulesPartTwo, FinalVetoes) {
  struct Case {
    const char* text;
    std::vector<Range> model;
    std::vector<std::string> want;
  } cases[] = {
      {"P.S. Ines will call.", {{0, 9}}, {"Ines"}},  // the postscript mark is cut off
      {"Ines Varga t/a Quell Brandt", {{15, 27}}, {"Ines Varga"}},
      {"Ines Varga t/a Varga Quell", {{15, 26}}, {"Ines Varga", "Varga Quell"}},
      {"Venmo sent it.", {{0, 5}}, {}},
      {"Passport", {{0, 8}}, {}},
      {"Ines Varga-ID: 4411", {{0, 10}}, {}},
      {"I bank with Wells Fargo today.", {{12, 23}}, {}},   // a brand made of family names
      {"Audit by Grant Thornton, London", {{9, 23}}, {}},  // a firm named after people
      // a rare family name spreads to the list, which then reads as names
      {"Meeting with Nadia Natarajan and (Natarajan, Halvorsen, Hughes) today.", {},
       {"Nadia Natarajan", "Natarajan", "Halvorsen", "Hughes"}},
      {"Nadia Varga wrote. Later Nadia Varga left.", {}, {"Nadia Varga"}},
      {"Mail nadia-varga_2024 from Nadia Varga", {}, {"nadia", "varga", "Nadia Varga"}},
      // "that" and "said" open a clause before a given name the tagger reads as a person
      {"I think that Harry has the file.", {{13, 18}}, {"Harry"}},
      {"Asked again, said Harry it was done.", {{18, 23}}, {"Harry"}},
      {"the Harry mentioned above", {{4, 9}}, {}},
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, c.model);
    EXPECT_EQ(distinct(persons(*r)), distinct(c.want)) << c.text;
  }
  auto r = run_rules("Nadia Varga wrote. Later Nadia Varga left.");
  // The repeated full name, at both places (two rules may name the same place).
  std::set<Range> places;
  for (const auto& c : r->st.cands)
    if (c.etype == PERSON) places.insert({c.start, c.end});
  EXPECT_EQ(places.size(), 2u);
}

TEST(PersonRulesPartTwo, RareFamilyNamesSpread) {
  // (A "Natarajan Ltd" would be read by the organisation rules: its owner's name is a person there.)
  // Natarajan has no census rank and is no English word: a rare family name.
  auto r = run_rules("Nadia Natarajan wrote. Later NATARAJAN and Natarajan-led work, not Natarajan's. xNatarajan");
  std::vector<size_t> starts;
  for (const auto& c : r->st.cands)
    if (c.etype == PERSON) starts.push_back(c.start);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  EXPECT_EQ(starts, (std::vector<size_t>{0, 29, 43, 67})) << testing::PrintToString(persons(*r));
}

// In a list of family names with initials, one person vouches for the other
// items whose family name stands alone as one; every name takes its initial.
TEST(PersonRulesPartTwo, FamilyNamesWithInitialsInAList) {
  struct Case {
    const char* text;
    std::vector<Range> model;
    std::vector<std::string> want;
  } cases[] = {
      {"Ref: Raman P / Bishop G.", {{15, 21}}, {"Raman P", "Bishop G."}},
      {"Authors: Bishop G.; Raman P; Hughes T.", {{9, 15}}, {"Bishop G.", "Raman P", "Hughes T."}},
      {"Grade A / Bishop G.", {{10, 16}}, {"Bishop G."}},  // an ordinary word is no family name
      {"Ref: Mehta P / Patel A", {}, {}},                 // no person in the list
  };
  for (const auto& c : cases) {
    auto r = run_rules(c.text, c.model);
    EXPECT_EQ(distinct(persons(*r)), distinct(c.want)) << c.text;
  }
}

// A known name glued into a login or slug is found there, and so is the
// login's other name part, which would otherwise stay in the copy.
TEST(PersonRulesPartTwo, KnownNamesInsideLoginsAndSlugs) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"hi Priya\nlogin priya.raman today", {"Priya", "priya", "raman"}},
      {"hi Priya\n<raman_priya> morning", {"Priya", "priya", "raman"}},
      {"hi Priya\nsee report_priya_final.pdf", {"Priya", "priya"}},  // an ordinary word beside it stays
      // known in capitals ("RAMAN" is also a Latin spelling of a Belarusian given name,
      // found alone and widened over the given name before it)
      {"Dear PRIYA RAMAN,\nsee grievance_P_Raman.docx", {"PRIYA RAMAN", "Raman"}},
      {"Dear Priya Adebayo-Smith,\nsee grievance_P_Adebayo-Smith.docx", {"Priya Adebayo-Smith", "Adebayo", "Smith"}},
      {"Dear OLUWAKEMI ADEBAYO-SMITH,\nsee grievance_O_Adebayo-Smith.docx", {"OLUWAKEMI ADEBAYO-SMITH", "Adebayo", "Smith"}},
      // Runs that differ from the name only in length, first letter or case.
      {"hi Priya\nlogin PRIYA.RAMAN today", {"Priya", "PRIYA", "RAMAN"}},
      {"hi Priya\nlogins priyanka.raman, pri.raman, briya.raman", {"Priya"}},
      {"hi Priya\nlogin x.Priya_raman.", {"Priya", "Priya", "raman"}},
      // Letters outside ASCII: a run with one is always looked up.
      {"hi André\nlogin andré.raman today", {"André", "andré", "raman"}},
      {"hi André\nlogin ANDRÉ_RAMAN today", {"André", "ANDRÉ", "RAMAN"}},
      {"hi Kate\nlogin \u212Aate.smith today", {"Kate"}},  // Kelvin sign: not the name's own shape
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(distinct(persons(*run_rules(text))), distinct(expected)) << text;
}

TEST(PersonRulesPartTwo, PlacesAndStreetsInsteadOfPersons) {
  auto r = run_rules("Visit Ines Quell-on-Sea soon.\nLives at 12 Ines Varga Road, Leeds", {{6, 16}, {42, 52}});
  std::vector<std::string> types;
  for (const auto& c : r->st.cands) types.push_back(c.etype + ":" + to_utf8(r->text.substr(c.start, c.end - c.start)));
  EXPECT_TRUE(has(types, "CITY:Ines Quell-on-Sea")) << testing::PrintToString(types);
  EXPECT_TRUE(has(types, "STREET_ADDRESS:12 Ines Varga Road")) << testing::PrintToString(types);
}

// ---- post-passes ----

std::vector<std::string> span_texts(const std::u32string& text, const std::vector<Span>& spans) {
  std::vector<std::string> out;
  for (const auto& s : spans) out.push_back(s.etype() + ":" + to_utf8(text.substr(s.start(), s.end() - s.start())));
  return out;
}

Span person(const std::u32string& text, const char* what, size_t from = 0, const char* type = "PERSON") {
  std::u32string w = u(what);
  size_t at = text.find(w, from);
  return Span(at, at + w.size(), type, 0.7);
}

TEST(PersonPostPasses, DocumentTypeWordsAndSignatures) {
  std::u32string t = U"Report Reyes\nMarcos Reyes\n";
  auto out = _drop_doc_type_lead(t, {person(t, "Report Reyes"), person(t, "Marcos Reyes")});
  EXPECT_EQ(span_texts(t, out), (std::vector<std::string>{"PERSON:Reyes", "PERSON:Marcos Reyes"}));

  // A document-type word found as a name of its own, right before a name.
  struct Case {
    const char* text;
    const char* next_type;
    std::vector<std::string> want;
  } cases[] = {
      {"Report Reyes\nMarcos Reyes\n", "PERSON", {"PERSON:Reyes", "PERSON:Marcos Reyes"}},
      {"Report  \tReyes\nMarcos Reyes\n", "PERSON", {"PERSON:Reyes", "PERSON:Marcos Reyes"}},
      {"Report Reyes\nMarcos Reyes\n", "CITY", {"PERSON:Report", "CITY:Reyes", "PERSON:Marcos Reyes"}},
      {"Report     Reyes\nMarcos Reyes\n", "PERSON", {"PERSON:Report", "PERSON:Reyes", "PERSON:Marcos Reyes"}},
  };
  for (const auto& c : cases) {
    std::u32string d = u(c.text);
    auto got = _drop_doc_type_lead(d, {person(d, "Report"), person(d, "Reyes", 0, c.next_type), person(d, "Marcos Reyes")});
    EXPECT_EQ(span_texts(d, got), c.want) << c.text << " / " << c.next_type;
  }

  std::u32string s = U"Kind regards, Priya Natarajan, Director\nThanks, Brightwell Holdings\n";
  EXPECT_EQ(span_texts(s, _keep_signed_names(s, {})), std::vector<std::string>{"PERSON:Priya Natarajan"});
  // A signature that a span already covers in part is left to that span.
  std::u32string two = U"Kind regards, Priya Natarajan\nKind regards, Marcos Reyes\n";
  EXPECT_EQ(span_texts(two, _keep_signed_names(two, {})),
            (std::vector<std::string>{"PERSON:Priya Natarajan", "PERSON:Marcos Reyes"}));
  EXPECT_EQ(span_texts(two, _keep_signed_names(two, {person(two, "Reyes", 0, "CITY")})),
            (std::vector<std::string>{"PERSON:Priya Natarajan", "CITY:Reyes"}));
}

TEST(PersonPostPasses, FirmPossessivesBesideTheirDomain) {
  struct Case {
    const char* text;
    std::vector<std::pair<const char*, const char*>> spans;  // (text, type)
    std::vector<std::string> want;
  } cases[] = {
      {"fyi Hallworth's contact is Bernard Ashby (bernard.ashby@hallworth.co.uk)",
       {{"Hallworth", "PERSON"}, {"Bernard Ashby", "PERSON"}, {"bernard.ashby@hallworth.co.uk", "EMAIL"}},
       {"PERSON:Bernard Ashby", "EMAIL:bernard.ashby@hallworth.co.uk"}},
      {"Hallworth\u2019s offer, see https://www.hallworth.co.uk/team",
       {{"Hallworth\u2019s", "PERSON"}, {"https://www.hallworth.co.uk/team", "URL"}},
       {"URL:https://www.hallworth.co.uk/team"}},
      // Not in its possessive, another firm's domain, or a word of a full name: a person still.
      {"Hallworth agreed (a@hallworth.co.uk)", {{"Hallworth", "PERSON"}, {"a@hallworth.co.uk", "EMAIL"}},
       {"PERSON:Hallworth", "EMAIL:a@hallworth.co.uk"}},
      {"Hallworth's offer (a@brightwell.com)", {{"Hallworth", "PERSON"}, {"a@brightwell.com", "EMAIL"}},
       {"PERSON:Hallworth", "EMAIL:a@brightwell.com"}},
      {"Ashby's view, says Bernard Ashby (b@ashby.co.uk)",
       {{"Ashby", "PERSON"}, {"Bernard Ashby", "PERSON"}, {"b@ashby.co.uk", "EMAIL"}},
       {"PERSON:Ashby", "PERSON:Bernard Ashby", "EMAIL:b@ashby.co.uk"}},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    std::vector<Span> spans;
    for (const auto& [what, type] : c.spans) spans.push_back(person(t, what, 0, type));
    EXPECT_EQ(span_texts(t, _drop_domain_possessives(t, spans)), c.want) << c.text;
  }
}

TEST(PersonPostPasses, FieldLabelsReadAsNames) {
  struct Case {
    const char* text;
    const char* span;
    std::vector<std::string> want;
  } cases[] = {
      {"Maria Lopez DOB: 1990", "Maria Lopez DOB", {"PERSON:Maria Lopez"}},
      {"Patient: Marcos Reyes", "Patient", {}},
      {"Patient Marcos Reyes", "Patient Marcos Reyes", {"PERSON:Marcos Reyes"}},
      {"Invoice No: 4411", "Invoice No", {}},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    EXPECT_EQ(span_texts(t, _field_label_persons(t, {person(t, c.span)})), c.want) << c.text;
  }
  std::u32string t = U"Contact: Marcos Reyes";
  auto out = _field_label_persons(t, {person(t, "Contact", 0, "CITY"), person(t, "Marcos Reyes")});
  EXPECT_EQ(span_texts(t, out), std::vector<std::string>{"PERSON:Marcos Reyes"});
}

TEST(PersonPostPasses, RecordLinesAndSlots) {
  std::u32string t = U"Patient: Marcos Reyes | SSN 123-45-6789\nBrightwell Plumbing | 555-0100\n";
  std::vector<Span> spans{person(t, "123-45-6789", 0, "SSN"), person(t, "555-0100", 0, "PHONE")};
  auto out = _slot_record_persons(t, spans);
  EXPECT_EQ(span_texts(t, out),
            (std::vector<std::string>{"PERSON:Marcos Reyes", "SSN:123-45-6789", "PHONE:555-0100"}));
  std::u32string c = U"Contact Email: Marcos Reyes Ltd";
  EXPECT_TRUE(_slot_record_persons(c, {}).empty());
  // The speaker of a subtitle cue, whose closing ">" touches the spoken text.
  std::u32string v = U"00:00:04.500 --> 00:00:09.000\n<v Kemal Öztürk>Morning. I spoke to him.</v>\n";
  EXPECT_EQ(span_texts(v, _slot_record_persons(v, {person(v, "Kemal")})),
            std::vector<std::string>{"PERSON:Kemal Öztürk"});

  // The spans over a record value decide whether it is added: a part of the
  // name gives way, an exact name stays alone, a span of another kind or one
  // reaching in from before the value keeps it out, a span before it is kept.
  std::u32string r = U"Patient: Marcos Reyes | SSN 123-45-6789\n";
  struct Case {
    std::vector<std::pair<const char*, const char*>> extra;  // text, type
    std::vector<std::string> want;
  } cases[] = {
      {{{"Marcos", "PERSON"}}, {"PERSON:Marcos Reyes", "SSN:123-45-6789"}},
      {{{"Marcos Reyes", "PERSON"}}, {"PERSON:Marcos Reyes", "SSN:123-45-6789"}},
      {{{"Reyes", "ORGANIZATION"}}, {"ORGANIZATION:Reyes", "SSN:123-45-6789"}},
      {{{"Patient: Marcos", "PERSON"}}, {"PERSON:Patient: Marcos", "SSN:123-45-6789"}},
      {{{"Patient", "CITY"}}, {"CITY:Patient", "PERSON:Marcos Reyes", "SSN:123-45-6789"}},
      {{{"Patient", "CITY"}, {"Reyes", "CITY"}}, {"CITY:Patient", "PERSON:Marcos Reyes", "SSN:123-45-6789"}},
  };
  for (const auto& k : cases) {
    std::vector<Span> in;
    for (auto [what, type] : k.extra) in.push_back(person(r, what, 0, type));
    in.push_back(person(r, "123-45-6789", 0, "SSN"));
    std::stable_sort(in.begin(), in.end(), [](const Span& a, const Span& b) { return a.start() < b.start(); });
    EXPECT_EQ(span_texts(r, _slot_record_persons(r, in)), k.want) << testing::PrintToString(span_texts(r, in));
  }
}

// A building's name that opens an address line is no person; a listed given
// name before the same word still is.
TEST(PersonPostPasses, BuildingNamesBeforeTheStreet) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"Harbourline House, 1 Dock Street, Portreath PB1 1HB", {"STREET_ADDRESS:1 Dock Street"}},
      {"Flat 7, Moorside House, 81 Abbey Road", {"STREET_ADDRESS:81 Abbey Road"}},
      {"Gregory House, 1 Dock Street, Portreath PB1 1HB", {"PERSON:Gregory House", "STREET_ADDRESS:1 Dock Street"}},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    const char* street = std::string(c.text).find("Abbey") != std::string::npos ? "81 Abbey Road" : "1 Dock Street";
    EXPECT_EQ(span_texts(t, _slot_record_persons(t, {person(t, street, 0, "STREET_ADDRESS")})), c.want) << c.text;
  }
}

// A name run after a contact verb is a person, also when the verb opens the
// sentence and so reads as the run's first word; a town read there gives way.
TEST(PersonPostPasses, NamesAfterAContactVerb) {
  struct Case {
    const char* text;
    std::vector<std::pair<const char*, const char*>> spans;  // text, type
    std::vector<std::string> want;
  } cases[] = {
      {"Please call Rose Hill tomorrow.", {}, {"PERSON:Rose Hill"}},
      {"Call Rose Hill tomorrow.", {}, {"PERSON:Rose Hill"}},
      {"Call Rose Hill on 020 7946 0123", {{"Rose Hill", "CITY"}, {"020 7946 0123", "PHONE"}},
       {"PERSON:Rose Hill", "PHONE:020 7946 0123"}},
      {"Visit Rose Hill on Friday.", {}, {}},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    std::vector<Span> in;
    for (auto [what, type] : c.spans) in.push_back(person(t, what, 0, type));
    EXPECT_EQ(span_texts(t, _slot_record_persons(t, in)), c.want) << c.text;
  }
}

TEST(PersonPostPasses, LoneGivenNames) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"Priya will send the file.", {"PERSON:Priya"}},
      {"Priya Industries", {}},
      {"Dear Priya,", {"PERSON:Priya"}},
      {"The Priya said", {}},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    EXPECT_EQ(span_texts(t, _lone_given_persons(t, {})), c.want) << c.text;
  }
}

TEST(PersonPostPasses, KnownNamesSpread) {
  std::u32string t = U"Marcos Reyes wrote. Later Reyes and REYES agreed; see Reyes Street. HR-1042 Reyes.";
  auto out = _propagate_known_names(t, {person(t, "Marcos Reyes")});
  EXPECT_EQ(span_texts(t, out), (std::vector<std::string>{"PERSON:Marcos Reyes", "PERSON:Reyes", "PERSON:REYES",
                                                          "PERSON:Reyes"}));
  std::u32string c = U"Marcos Reyes lives in Reyes. Reyes called.";
  auto city = _propagate_known_names(c, {person(c, "Marcos Reyes"), person(c, "Reyes", 15, "CITY"),
                                         person(c, "Reyes", 25, "CITY")});
  EXPECT_EQ(span_texts(c, city), (std::vector<std::string>{"PERSON:Marcos Reyes", "CITY:Reyes", "PERSON:Reyes"}));
  // A name known in capitals spreads in title case, a double-barrelled family name whole.
  std::u32string k = U"OLUWAKEMI ADEBAYO-SMITH wrote. Later Oluwakemi and Adebayo-Smith agreed.";
  EXPECT_EQ(span_texts(k, _propagate_known_names(k, {person(k, "OLUWAKEMI ADEBAYO-SMITH")})),
            (std::vector<std::string>{"PERSON:OLUWAKEMI ADEBAYO-SMITH", "PERSON:Oluwakemi", "PERSON:Adebayo-Smith"}));
  // A given name in capitals spreads only where it labels a speaker at a
  // line's start; elsewhere capitals may be a word ("WILL") or a heading.
  std::u32string sp = U"Agnieszka Nowak joined.\nAGNIESZKA: I started in 2019.\n  AGNIESZKA : yes\n"
                      U"ASK AGNIESZKA NOW\nAGNIESZKA:00 AGNIESZKAS: no";
  EXPECT_EQ(span_texts(sp, _propagate_known_names(sp, {person(sp, "Agnieszka Nowak")})),
            (std::vector<std::string>{"PERSON:Agnieszka Nowak", "PERSON:AGNIESZKA", "PERSON:AGNIESZKA"}));
  std::u32string l = U"Ana, Ben and Carla came.";
  EXPECT_EQ(span_texts(l, _propagate_known_names(l, {person(l, "Ana")})),
            (std::vector<std::string>{"PERSON:Ana", "PERSON:Ben", "PERSON:Carla"}));
}

// The spreading pass alone, from one full name found: where its given or
// family name is found again and where the same word is a thing, a product or
// a place.
TEST(PersonPostPasses, KnownNamesSpreadWhereNoThingOrPlaceStands) {
  const struct {
    const char* text;
    const char* known;
    std::vector<std::string> want;
  } cases[] = {
      {"Sandeep Rao wrote. Ask the Sandeep in sales.", "Sandeep Rao", {"PERSON:Sandeep Rao", "PERSON:Sandeep"}},
      {"Sandeep Rao wrote. Later Sandeep agreed.", "Sandeep Rao", {"PERSON:Sandeep Rao", "PERSON:Sandeep"}},
      {"Crystal Reyes wrote. The Crystal broke.", "Crystal Reyes", {"PERSON:Crystal Reyes"}},
      {"Crystal Reyes wrote. Later Crystal agreed.", "Crystal Reyes", {"PERSON:Crystal Reyes", "PERSON:Crystal"}},
      {"Jordan Reyes wrote. We sailed up the Jordan.", "Jordan Reyes", {"PERSON:Jordan Reyes"}},
      {"Jordan Reyes wrote. She flew back to Jordan.", "Jordan Reyes", {"PERSON:Jordan Reyes"}},
      {"Jordan Reyes wrote. A photo of Jordan came.", "Jordan Reyes", {"PERSON:Jordan Reyes", "PERSON:Jordan"}},
      {"Jordan Reyes wrote. In Jordan's view, fine.", "Jordan Reyes", {"PERSON:Jordan Reyes", "PERSON:Jordan"}},
      {"Carolina Reyes wrote. She moved to North Carolina.", "Carolina Reyes", {"PERSON:Carolina Reyes"}},
      {"Carolina Reyes wrote. Ask North Carolina.", "Carolina Reyes", {"PERSON:Carolina Reyes"}},
      {"Peter Hoover called. We bought a Hoover.", "Peter Hoover", {"PERSON:Peter Hoover"}},
      {"Peter Hoover called. The Hoover family came.", "Peter Hoover", {"PERSON:Peter Hoover", "PERSON:Hoover"}},
      {"Mark Durham wrote. We moved to Durham.", "Mark Durham", {"PERSON:Mark Durham"}},
      // In lower case, a given name that some town also bears is the
      // person's; one that is an English word stays a word.
      {"Gordon Pryce left in 2024.\nalso gordon's DSAR - thomas is on it", "Gordon Pryce",
       {"PERSON:Gordon Pryce", "PERSON:gordon"}},
      {"Grace Rose wrote. the grace period ends; a rose bush.", "Grace Rose", {"PERSON:Grace Rose"}},
      {"Dawn Bill wrote. at dawn we pay the bill.", "Dawn Bill", {"PERSON:Dawn Bill"}},
      // Listed family names of two or three letters spread in title case only;
      // an English word of that length stays a word.
      {"Ngozi Eze chaired. Eze opened the meeting.", "Ngozi Eze", {"PERSON:Ngozi Eze", "PERSON:Eze"}},
      {"Bo Wu wrote. Wu agreed; WU signed.", "Bo Wu", {"PERSON:Bo Wu", "PERSON:Wu"}},
      {"Tom Day called. Day one was fine.", "Tom Day", {"PERSON:Tom Day"}},
      // A Gaelic prefix written apart goes with the family name, accents folded or not.
      {"Aoife Ní Bhriain chaired. Ní Bhriain asked.", "Aoife Ní Bhriain",
       {"PERSON:Aoife Ní Bhriain", "PERSON:Ní Bhriain"}},
      {"Siobhan O Suilleabhain wrote. O Suilleabhain agreed.", "Siobhan O Suilleabhain",
       {"PERSON:Siobhan O Suilleabhain", "PERSON:O Suilleabhain"}},
      // A given name in capitals joins a person in capitals beside it, and no other word.
      {"AGNIESZKA WOJCIECHOWSKA signed. I, WOJCIECHOWSKA AGNIESZKA, state. ASK AGNIESZKA NOW.",
       "AGNIESZKA WOJCIECHOWSKA",
       {"PERSON:AGNIESZKA WOJCIECHOWSKA", "PERSON:WOJCIECHOWSKA", "PERSON:AGNIESZKA"}},
      // A full name is found again whole in capitals or in title case; its
      // words alone in capitals are not.
      {"Kwok Ho King called.\nNOTES ON KWOK HO KING\nKING STREET", "Kwok Ho King",
       {"PERSON:Kwok Ho King", "PERSON:KWOK HO KING"}},
      {"TOMASZ NOWAK\nLater Tomasz Nowak agreed.", "TOMASZ NOWAK",
       {"PERSON:TOMASZ NOWAK", "PERSON:Tomasz Nowak"}},
      // A name found in lower case is found in any case; a name word in
      // lower case is found where it is no ordinary word: a word that is
      // not English anywhere, an English one only where a person stands
      // (opening an item, after a contact verb, before "to" and a verb).
      {"Attendees: raj patel\nActions: raj to send the minutes", "raj patel",
       {"PERSON:raj patel", "PERSON:raj"}},
      {"raj patel joined. Raj agreed; patel and Patel too.", "raj patel",
       {"PERSON:raj patel", "PERSON:Raj", "PERSON:patel", "PERSON:Patel"}},
      {"Tomasz Nowak joined.\n- tomasz to book the room\nnowak's notes", "Tomasz Nowak",
       {"PERSON:Tomasz Nowak", "PERSON:tomasz", "PERSON:nowak"}},
      {"raj patel joined. The raj ended; the raj to come.", "raj patel", {"PERSON:raj patel"}},
      {"Mark Hughes wrote. I will mark it and bill the client.", "Mark Hughes", {"PERSON:Mark Hughes"}},
      {"Will Bill joined. I will bill you.", "Will Bill", {"PERSON:Will Bill"}},
      {"Spoke to kev. kev will confirm.", "kev", {"PERSON:kev", "PERSON:kev"}},
      {"rang eddie today. I rang round.", "rang eddie", {"PERSON:rang eddie"}},
      {"Sunil Gupta wrote. gupta ltd will invoice; sunil will call.", "Sunil Gupta",
       {"PERSON:Sunil Gupta", "PERSON:sunil"}},
      {"Holly Fern wrote. Buy holly and fern for the hall.", "Holly Fern", {"PERSON:Holly Fern"}},
      // A common family name that is no English word, though the language model knows it.
      {"Tom Whitlock called. Please ring mrs whitlock back.", "Tom Whitlock",
       {"PERSON:Tom Whitlock", "PERSON:whitlock"}},
      {"Jane Bright called. A bright idea.", "Jane Bright", {"PERSON:Jane Bright"}},
      // A word on no list that the language model knows, leaning to names,
      // only where a person stands.
      {"Preferred name: Funmi\nNotes: funmi on phased return; ask funmi", "Funmi",
       {"PERSON:Funmi", "PERSON:funmi", "PERSON:funmi"}},
      // A found given name's short forms are the same person's; one that is
      // also an English word is not taken so.
      {"Please see Desmond Okafor, 68. Des had a fall.", "Desmond Okafor",
       {"PERSON:Desmond Okafor", "PERSON:Des"}},
      {"Susan Hill called. Sue will sue them.", "Susan Hill", {"PERSON:Susan Hill"}},
      // Initials stand for the person where the text defines them after the
      // name, or where they once stand as a person does and are no word or
      // common abbreviation; then at every mention.
      {"Hannah Lowther (HL) asked.\nHL: Thanks.\nP07: HL is kind.", "Hannah Lowther",
       {"PERSON:Hannah Lowther", "PERSON:HL", "PERSON:HL", "PERSON:HL"}},
      {"Tobias Wren came. TW confirmed it.\n- notes to TW and HR", "Tobias Wren",
       {"PERSON:Tobias Wren", "PERSON:TW", "PERSON:TW"}},
      {"Nkechi Obi came. NO asked; NO to reply.", "Nkechi Obi", {"PERSON:Nkechi Obi"}},
      {"Nkechi Obi (NO) came. NO asked.", "Nkechi Obi", {"PERSON:Nkechi Obi", "PERSON:NO", "PERSON:NO"}},
      {"Harry Rose came. HR said no.", "Harry Rose", {"PERSON:Harry Rose"}},
      {"Tobias Wren came. TW said so. Part TW-40 and TW.com stay.", "Tobias Wren",
       {"PERSON:Tobias Wren", "PERSON:TW"}},
      // In lower case too: a listed short form, or the first letters of the
      // given name where they are no word and read as a name ("gav", not
      // the "jul" of a date or the "sim" of a card).
      {"Desmond Okafor, 68. des had a fall.", "Desmond Okafor", {"PERSON:Desmond Okafor", "PERSON:des"}},
      {"heard from gav? fyi gavin's back. cover gav's shift", "gavin",
       {"PERSON:gav", "PERSON:gavin", "PERSON:gav"}},
      {"Gavin Reid joined. gav said hi", "Gavin Reid", {"PERSON:Gavin Reid", "PERSON:gav"}},
      {"julia rang. see you 3 jul", "julia", {"PERSON:julia"}},
      {"Simon Reid rang about my sim card.", "Simon Reid", {"PERSON:Simon Reid"}},
      {"Jo Evans wrote. jo said so; et al. and jo-jo.", "Jo Evans", {"PERSON:Jo Evans", "PERSON:jo"}},
      {"Tomasz Nowak wrote. See tomasz.nowak@example.org or /home/tomasz/x.", "Tomasz Nowak",
       {"PERSON:Tomasz Nowak"}},
      {"Tomasz Nowak wrote. Saved in C:\\Users\\tomasz\\notes and \\\\srv\\tomasz", "Tomasz Nowak",
       {"PERSON:Tomasz Nowak"}},
  };
  for (const auto& c : cases) {
    std::u32string t = u(c.text);
    EXPECT_EQ(span_texts(t, _propagate_known_names(t, {person(t, c.known)})), c.want) << c.text;
  }
}

TEST(PersonDetection, CommandLineReplacesNamesInPlainText) {
  EXPECT_EQ(detected_persons("Dear Mr. Tobiah Wren,\nThanks for the report.\nBest regards,\nInes Varga\n"),
            (std::vector<std::string>{"Tobiah Wren", "Ines Varga"}));
}

TEST(PersonDetection, HostileTextIsReadWithoutPatternErrors) {
  auto repeat = [](std::u32string_view piece, size_t n) {
    std::u32string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::u32string texts[] = {
      repeat(U"Mr ", 20000) + U"Ines",              // titles in a row
      repeat(U"A-", 25000),                          // a hyphenated run without end
      repeat(U" ", 50000) + U"Name: Ines Varga",     // a long blank run before a field
      U"Dear Mr Quell" + repeat(U"-on-Sea", 10000),  // a town tail without end
      U"Contact: " + repeat(U"Ab-", 9000),
      U"Regards," + repeat(U"\n", 50000) + U"Ines Varga",
  };
  for (const auto& t : texts) EXPECT_NO_THROW(detect(t)) << t.size();
}

// A name between emphasis marks is found as in plain prose, marks outside.
TEST(PersonDetection, NamesBetweenEmphasisMarks) {
  expect_persons({
      {"Called _Zainab Hussain_ about it.", {"Zainab Hussain"}}, {"Called **Wei Zhang** about it.", {"Wei Zhang"}},
      {"Called * Wei Zhang * about it.", {"Wei Zhang"}},          {"Called *Wei Zhang* about it.", {"Wei Zhang"}},
      {"Called __Wei Zhang__ about it.", {"Wei Zhang"}},          {"- **Zainab Hussain**: owner", {"Zainab Hussain"}},
  });
}

TEST(PersonDetection, WholeNamesAreKept) {
  expect_persons({
      {"Called Li Na about it.", {"Li Na"}},
      {"Nguyen Van An called.", {"Nguyen Van An"}},
      {"RE: SMITH-JONES, Emily (E1014)", {"SMITH-JONES, Emily"}},
      {"Ramón de la Cruz Villanueva", {"Ramón de la Cruz Villanueva"}},
      {"Juan de los Santos called.", {"Juan de los Santos"}},
      {"Ana de las Heras called.", {"Ana de las Heras"}},
      {"Tran Thi My called.", {"Tran Thi My"}},  // the model stops before "My"
      {"Nguyen Thi Hong called.", {"Nguyen Thi Hong"}},
      {"Trần Thị Mỹ called.", {"Trần Thị Mỹ"}},  // read again with the accents folded
  });
}

// Prose wrapped at a line's end can part a given name from its family name;
// a word on the next line that names a town, or more of one, stays apart.
TEST(PersonDetection, NamesWrappedAtALineEndAreReadWhole) {
  expect_persons({
      {"The agent was a woman called Bernadette\nFitzgerald-Hughes from Sefton Lettings.",
       {"Bernadette\nFitzgerald-Hughes"}},
      {"I spoke to Sarah\nLondon is busy today.", {"Sarah"}},
      {"She told Mark\nStratford-upon-Avon was lovely.", {"Mark"}},
  });
}

// A person field's value in capitals is read whole, short parts and all; the
// same short capitals elsewhere, or a thing named in capitals, stay words.
TEST(PersonDetection, PersonFieldValuesInCapitalsAreReadWhole) {
  expect_persons({
      {"Name: CHEUNG KA YAN", {"CHEUNG KA YAN"}},
      {"Name: CHAN KA WING", {"CHAN KA WING"}},
      {"Name: NGUYEN VAN AN", {"NGUYEN VAN AN"}},
      {"Employee: NGUYEN VAN AN", {"NGUYEN VAN AN"}},
      {"Patient: NGUYEN VAN AN", {"NGUYEN VAN AN"}},
      {"Employee: LE THI MY", {"LE THI MY"}},
      {"Name: PROJECT ALPHA", {}},
      {"NAME: IT HELPDESK", {}},
      {"Name: HR AN OVERVIEW", {}},
      {"Contact IT or HR. AN update is due.", {}},
  });
}

// A family name that is also a word or a title ("King") belongs to the name
// where nothing else can start with it: at the end of a person field's
// value, before a verb in running text, or where the tagger read it inside
// the name and no preposition follows.
TEST(PersonDetection, FamilyNamesThatAreWordsCloseTheName) {
  expect_persons({
      {"Name: Kwok Ho King", {"Kwok Ho King"}},
      {"Patient: Kwok Ho King\nDOB: 01/02/1980", {"Kwok Ho King"}},
      {"Employee: Kwok Ho King, Finance", {"Kwok Ho King"}},
      {"Name: KWOK HO KING", {"KWOK HO KING"}},
      {"Kwok Ho King called the office yesterday.", {"Kwok Ho King"}},
      {"Kwok Ho King will call back.", {"Kwok Ho King"}},
      {"I saw Kwok Ho King yesterday.", {"Kwok Ho King"}},  // read in the name by the tagger
      {"Kwok Ho King's office is upstairs.", {"Kwok Ho King"}},
      {"I met Kwok Ho King.", {"Kwok Ho King"}},
      {"I met Kwok Ho King and his wife.", {"Kwok Ho King"}},  // a person's own after "and"
      {"We met John Smith King and Queen.", {"John Smith"}},
      {"Kwok Ho King, the tenant, called.", {"Kwok Ho King"}},
      {"I saw Boris Johnson May yesterday.", {"Boris Johnson"}},
      {"Patient: Kwok Ho King Ward 4", {"Kwok Ho"}},  // the value goes on: not read whole
      {"We met John Smith King of Norway.", {"John Smith"}},
      {"Boris Johnson May resign.", {"Boris Johnson"}},
      {"Name: Amelia Hart MBBS", {"Amelia Hart"}},
  });
}

// A building's name as a place field's value is no person ("Tower",
// "House", "Court", "Centre" closing it), nor is a town naming its own
// service.
TEST(PersonDetection, BuildingsAndTownServicesAreNoPersons) {
  expect_persons({
      {"Bridgwater Family Centre opens at nine.", {}},  // a town's service, no family's firm
      {"Halvik Family Trust paid.", {"Halvik"}},
      {"Lister House\n12 High Street", {}},  // a building's line above its street
      {"Mr Lister House\n12 High Street", {"Lister"}},
      {"Jane Smith\n12 High Street", {"Jane Smith"}},
      {"Kelvin Tower\n4 Dock Road", {}},  // a given name before a building word no family bears
      {"Kelvin Chambers\n4 Dock Road", {"Kelvin Chambers"}},
      {"Mr Kelvin Tower\n4 Dock Road", {"Kelvin Tower"}},
      {"Unit 4, Kelvin Tower\n4 Dock Road", {}},  // after a unit's number
      {"Suite 2B Lister House\n12 High Street", {}},
      {"Location: Kelvin Tower", {}},
      {"Location: Lister House\nTime: 10:00", {}},
      {"Site: Kelvin Court", {}},
      {"Ward: Ryeworth Ward\nConsultant: Dr Fionnuala Keane", {"Fionnuala Keane"}},  // a hospital's ward
  });
}

// A place closing a body's name is where it stands, and the word before
// "of" says what the body is: neither is a person inside it.
TEST(PersonDetection, WordsOfABodysNameAreNoPersons) {
  expect_persons({
      {"She studied at Imperial College London before joining us.", {}},
      {"He holds a PhD from University College London.", {}},
      {"Kings College London offered her a place.", {}},
      {"Jesus College Oxford", {}},
      {"Education: Jesus College Oxford", {}},
      {"Invoice from Ines Varga Ltd.", {"Ines", "Varga"}},  // owners inside a firm's name stay
      {"She teaches at St Mary's Church of England Primary School.", {}},
      {"I spoke to Church of England officials.", {}},
      {"Contact: Church of England", {}},
      {"Contact: Duchy of Lancaster", {}},
      {"Landlord: Diocese of Leeds", {}},
      {"The Bank of England raised rates.", {}},
      {"Contact: Hughes of Leeds", {"Hughes"}},                // a family name before "of" stays one
      {"Invoice from Church Brothers Ltd.", {"Church"}},      // and so does one not before "of"
      // A place before its local government's words is the place the body serves.
      {"Data Analyst, Birmingham City Council, Adult Social Care", {}},
      {"Referee: Olumide Bankole, Birmingham City Council", {"Olumide Bankole"}},
  });
}

// Degrees and honours after a name are no part of it, in running text and
// under a closing alike, in capitals too; a family name spelt as a degree's
// letters ("Ma", "Ba") is no degree.
TEST(PersonDetection, PostNominalLettersEndTheName) {
  expect_persons({
      {"Dr Amelia Hart MBBS MRCGP will see you.", {"Amelia Hart"}},
      {"Prof Daniel Reid PhD gave the talk.", {"Daniel Reid"}},
      {"We met Sir Keith Bland OBE yesterday.", {"Keith Bland"}},
      {"Please ask Ms Joan Pike BSc (Hons) to call.", {"Joan Pike"}},
      {"The surgeon was Ade Okoro FRCS on Monday.", {"Ade Okoro"}},
      {"Kind regards,\nDr Amelia Hart MBBS MRCGP\nGP Partner\n", {"Amelia Hart"}},
      {"Yours sincerely,\nProf Daniel Reid PhD\n", {"Daniel Reid"}},
      {"Best wishes,\nSir Keith Bland OBE\n", {"Keith Bland"}},
      {"Regards,\nMs Joan Pike BSc (Hons)\n", {"Joan Pike"}},
      {"Thanks,\nAde Okoro FRCS\n", {"Ade Okoro"}},
      {"Dear Mr Jack Ma,", {"Jack Ma"}},
      {"Dr AMELIA HART MBBS", {"AMELIA HART"}},
      {"Kind regards,\nDR AMELIA HART MBBS MRCGP\nGP Partner\n", {"AMELIA HART"}},
      {"Best wishes,\nSIR KEITH BLAND OBE\n", {"KEITH BLAND"}},
      {"Dear Mr JACK MA,", {"JACK MA"}},
      {"Dr AMELIA HART MD", {"AMELIA HART"}},  // two letters with no vowel spell no name
      {"Kind regards,\nDr AMELIA HART JP\n", {"AMELIA HART"}},
      {"Name: NGUYEN VAN BA", {"NGUYEN VAN BA"}},
  });
}

// A sign-off's name that is also a function word ("An", "My") or is written
// in lower case on the message's last line is found; ordinary words there,
// a team and the last item of a dashed list are not.
TEST(PersonDetection, ShortAndLowerCaseSignOffNames) {
  expect_persons({
      {"See you then.\nRegards, An", {"An"}},
      {"See you then.\n\nThanks,\nMy\n", {"My"}},
      {"Hi team,\n\nCan you send me the report by Friday?\n\n- jen\n", {"jen"}},
      {"Thanks for the update, see you tomorrow.\n\njo", {"jo"}},
      {"Noted, will do.\n\nsteph.\n", {"steph"}},
      {"> Bring your payslips.\n> x lucy\n", {"lucy"}},  // a kiss, in a quote
      {"Bring the form.\nx ray", {}},
      {"See you then.\nRegards, All", {}},
      {"See you then.\n- me", {}},
      {"See you then.\nRegards, IT", {}},
      {"See you then.\n\nok", {}},
      {"See you then.\n\ntia", {}},
      {"See you then.\n- lol", {}},
      {"See you then.\n- mate", {}},
      {"Shopping:\n- eggs\n- jen\n", {}},
      {"An item\n\njo", {}},  // no finished sentence before the line
      {"Thanks for the update.\n\nCheers, Ed", {"Ed"}},  // the closing stays
      {"See you then.\nThanks, Jo", {"Jo"}},
  });
}

// Two names joined by a slash are each found, with blanks around it or not.
TEST(PersonDetection, NamesJoinedBySlash) {
  expect_persons({
      {"The form was sent to Amir / Khan's office.", {"Amir", "Khan"}},
      {"The form was sent to Amir/Khan's office.", {"Amir", "Khan"}},
      {"Please tick Yes/No and return it.", {}},
  });
}

// Letters A to G before "Major" or "Minor" name a key of music; other
// initials before the family name still name a person.
TEST(PersonDetection, MusicalKeysAreNoInitials) {
  expect_persons({
      {"Play it in G D Major please.", {}},
      {"Thanks to J K Major for the notes.", {"J K Major"}},
      {"Name: G D Major", {"G D Major"}},
  });
}

// A name found once is found at its other mentions, but not where the same
// word is plainly a firm, its product or a place.
TEST(PersonDetection, KnownNamesSpreadOnlyWhereThePersonIs) {
  expect_persons({
      {"Kelly from Kelly Services called about the contract.", {"Kelly"}},
      {"Kelly Jones joined Kelly Services in 2019.", {"Kelly Jones"}},
      {"Kelly Brown called. Kelly from accounts will follow up.", {"Kelly Brown", "Kelly"}},
      {"Georgia Smith moved to Georgia last year.", {"Georgia Smith"}},
      {"Georgia Smith lives in Georgia now.", {"Georgia Smith"}},
      {"Jordan Lee flew to Jordan in March.", {"Jordan Lee"}},
      {"Carolina Diaz moved to North Carolina.", {"Carolina Diaz"}},
      {"I met Georgia Smith. Georgia said she would call back.", {"Georgia Smith", "Georgia"}},
      {"Georgia Smith wrote. In Georgia's view, it works.", {"Georgia Smith", "Georgia"}},
      {"Georgia Smith wrote. We sent a photo of Georgia to her mother.", {"Georgia Smith", "Georgia"}},
      {"Jordan Lee called. Jordan moved to Leeds.", {"Jordan Lee", "Jordan"}},
      {"Name: Kelvin Jones\nLocation: Kelvin Tower", {"Kelvin Jones"}},  // a building named after someone
      {"Kelvin Jones wrote. Meet at Kelvin Tower.", {"Kelvin Jones"}},
      {"Mr Ford bought a Ford.", {"Ford"}},
      {"Mr Dell ordered a Dell.", {"Dell"}},
      {"Mr Ford bought a car. Ford said it was cheap.", {"Ford", "Ford"}},
      {"Mr Dell bought a Dell laptop. Dell said it was slow.", {"Dell", "Dell"}},
      // "Per" opening a sentence is "as per", and names no one.
      {"Per Sandeep, the numbers are final.", {"Sandeep"}},
      {"Per Kelly's note, the deal is done.", {"Kelly"}},
      {"Per Olsen signed the contract.", {"Per Olsen"}},
  });
}

// Whole names that the rules read around the model's misses, end to end.
TEST(PersonDetection, WholeNamesAroundTheModelsMisses) {
  expect_persons({
      {"Saoirse Ní Bhraonáin sent apologies.", {"Saoirse Ní Bhraonáin"}},
      {"Note-taker: Ifan ap Gwilym", {"Ifan ap Gwilym"}},
      {"Gwyn ap Rhys", {"Gwyn ap Rhys"}},
      {"Eluned Pritchard-Jones joined.", {"Eluned Pritchard-Jones"}},
      {"OLUWAKEMI SMITH-JONES raised it.", {"OLUWAKEMI SMITH-JONES"}},
      {"Witness statements from Do Van Hung.", {"Do Van Hung"}},
      {"Ref: Raman P / Bishop G.", {"Raman P", "Bishop G."}},
      {"England, Rupert", {"England, Rupert"}},
      {"Paris Hilton Young", {"Paris Hilton Young"}},
      {"MS OLUWAKEMI ADEBAYO-SMITH\ngrievance_O_Adebayo-Smith.docx", {"OLUWAKEMI ADEBAYO-SMITH", "Adebayo", "Smith"}},
      {"Kemal Öztürk>Morning.", {"Kemal Öztürk"}},
      {"Call Rose Hill on 020 7946 0123", {"Rose Hill"}},
  });
}

// Chat and notes in lower case: a given name joined to a second one and an
// Irish "o'" family name are read whole, not cut down to the plain word.
TEST(PersonDetection, LowerCaseNamesWithJoinedWords) {
  expect_persons({
      {"ask mary-jane o'neill about the invoice", {"mary-jane o'neill"}},
      {"spoke to liam o'connor yesterday", {"liam o'connor"}},
      {"spoke to mary jane o'neill yesterday", {"mary jane o'neill"}},
      {"ping mary-kate smith when ready", {"mary-kate smith"}},
      {"The survey was carried out by jo evans last week.", {"jo evans"}},  // a given name of two letters
      {"The survey was carried out by hand last week.", {}},
      {"a well-known smith said so", {}},
      {"we need follow-up calls", {}},
  });
}

// Team notes typed in lower case: every given name of the list is found,
// and again wherever the note names that person; the labels, departments
// and clipped words of such notes stay.
TEST(PersonDetection, LowerCaseMeetingNotes) {
  expect_persons({
      {"standup 14/12\n"
       "present: marta, joe b, Aoife, kwame (late)\n"
       "- marta: finished the onboarding doc, waiting on legal\n"
       "- joe b: still blocked on the vpn thing\n"
       "- kwame: reviewed the pricing sheet\n"
       "- sent the contract to fiona in finance\n"
       "- leaving drinks for sandra on friday @ the Crown\n"
       "- prof dev day moved to jan\n"
       "apologies: priya, tom\n",
       {"marta", "joe b", "Aoife", "kwame", "marta", "joe b", "kwame", "fiona", "sandra", "priya", "tom"}},
      // A given name the lists lack, written small in a list of people, is
      // found there and wherever the notes name the person again.
      {"eng standup wed\n"
       "attendees: oliwia, sam k, Chidi, ben\n"
       "- oliwia: fixed login bug, pairing w/ chidi on reports\n"
       "- sam k: oncall, 2 pages overnight\n",
       {"oliwia", "sam k", "Chidi", "ben", "oliwia", "chidi", "sam k"}},
      {"cc: oliwia\n- oliwia: fixed it\n", {"oliwia", "oliwia"}},
      {"Team: ops, dev, qa\npresent: all\napologies: none\n- docs: updated\n- infra: done\n- legal: waiting\n"
       "sent to print\nsent to finance\nleaving drinks for everyone\n- review: mark as done\nwill: see below\n"
       "- bill: paid\n- summary: grace period ends\npresent: everyone except ops\n",
       {}},
      // A title that is also a word, written small, may clip a word of a
      // phrase: the pair after it is a name only with a family name that is
      // no English word.
      {"- prof dev day moved to jan", {}},
      {"prof dev patel spoke first", {"dev patel"}},
      {"dr john day called", {"john day"}},
  });
}

// "p.p.", "pp" or "per pro" before a signature: the person signed for is named.
TEST(PersonDetection, NameSignedForOnSomeonesBehalf) {
  expect_persons({
      {"Signed: p.p. H Bishop\n", {"H Bishop"}},
      {"Signed: pp H Bishop\n", {"H Bishop"}},
      {"Signed: per pro H Bishop\n", {"H Bishop"}},
      {"Signed: p.p. Helen Bishop\n", {"Helen Bishop"}},
      {"Yours sincerely,\np.p. H Bishop\n", {"H Bishop"}},
      {"Yours faithfully,\n\npp Helen Bishop\n", {"Helen Bishop"}},
      {"Regards,\nPP Finance\n", {}},
  });
}

// The people fields of a ticket export (Jira, ServiceNow, Zendesk, GitHub)
// hold a login or a name, each read as the assignee's is; a placeholder, the
// tracker's own automation or a team stays under every one of them.
TEST(PersonDetection, TicketPeopleFields) {
  const char* const labels[] = {"Assignee",  "Reporter",   "Creator",   "Requester", "Requested by", "Raised by",
                                "Opened by", "Submitter",  "Watchers",  "Assigned to", "Resolved by", "Closed by"};
  for (const char* label : labels) {
    const std::string l = std::string(label) + ": ";
    EXPECT_EQ(typed_spans(l + "mfarouk"), std::vector<std::string>{"USERNAME:mfarouk"}) << label;
    EXPECT_EQ(typed_spans(l + "Lauren White"), std::vector<std::string>{"PERSON:Lauren White"}) << label;
    for (const char* stays : {"ops", "Ops", "unassigned", "Unassigned", "none", "None", "automation", "Automation",
                              "system", "System", "jira", "Jira", "admin", "Admin", "Service Desk", "service desk",
                              "IT Support", "Payroll Team", "Jira Automation"})
      EXPECT_EQ(typed_spans(l + stays), std::vector<std::string>{}) << l << stays;
  }
}

// A rota's or timesheet's staff field holds a login or a name as an
// employee field does; a head count or a team stays.
TEST(PersonDetection, StaffFieldsHoldAPerson) {
  for (const char* label : {"Staff", "Staff member", "Worker"}) {
    const std::string l = std::string(label) + ": ";
    EXPECT_EQ(typed_spans(l + "mfarouk"), std::vector<std::string>{"USERNAME:mfarouk"}) << label;
    EXPECT_EQ(typed_spans(l + "Lauren White"), std::vector<std::string>{"PERSON:Lauren White"}) << label;
    for (const char* stays : {"12", "4 FTE, 2 vacancies", "Payroll Team", "see rota"})
      EXPECT_EQ(typed_spans(l + stays), std::vector<std::string>{}) << l << stays;
  }
}

// A licence label before its number names no one ("Driver Lic").
TEST(PersonDetection, LicenceLabelIsNoName) {
  expect_persons({
      {"Driver Lic #: S530-4621-8877\n", {}},
      {"Drivers Lic #: S530-4621-8877\n", {}},
  });
}

// A police rank before a full name stays as a courtesy title does: read as
// initials it would be replaced along with the name.
TEST(PersonDetection, PoliceRankBeforeANameStays) {
  expect_persons({
      {"Signed: DC Helen Marsh\n", {"Helen Marsh"}},
      {"Signed: DCI HELEN MARSH\n", {"HELEN MARSH"}},
      {"Officer: PC Amrit Gill\n", {"Amrit Gill"}},
      {"Signed: Dr Helen Marsh\n", {"Helen Marsh"}},
      // "PC" opening the next officer's name is no legal form closing a firm before it.
      {"DS Peter Quayle and PC Amrit Gill attended.\n", {"Peter Quayle", "Amrit Gill"}},
      {"DS Peter Quayle, PC Amrit Gill attended.\n", {"Peter Quayle", "Amrit Gill"}},
  });
}

// A rank with the officer's collar number opens the name after it, a
// surname alone too; a word after a number that is no name stays.
TEST(PersonDetection, NameAfterACollarNumber) {
  expect_persons({
      {"PC 2231 Wojcik and PC Sarah Thornton spoke to me.\n", {"Wojcik", "Sarah Thornton"}},
      {"Statement taken by: DC 5519 Marcus Oyelaran, West Yorkshire Police\n", {"Marcus Oyelaran"}},
      {"Officer: PS 1187 Farooq\n", {"Farooq"}},
      {"We ordered a PC 2000 Series for the office.\n", {}},
  });
}

// A judge's title before the name stays, as a courtesy title does: read as
// initials it was replaced along with the name.
TEST(PersonDetection, JudgesTitleBeforeANameStays) {
  expect_persons({
      {"Final hearing: 2-4 February 2026 before HHJ Kaur\n", {"Kaur"}},
      {"The interim care order was made by HHJ Kaur on 10 June.\n", {"Kaur"}},
      {"| B2 | Interim care order, HHJ Kaur | 10.06.25 |\n", {"Kaur"}},  // where the tagger reads no name
  });
}

// The party of a payment after its field label: an initial and a surname in
// capitals, double-barrelled ones too.
TEST(PersonDetection, PaymentPartyAfterItsFieldLabel) {
  expect_persons({
      {"Payer: D MACPHERSON-OYELOWO\n", {"D MACPHERSON-OYELOWO"}},
      {"Date: 03/03/2026\nPayer: D MACPHERSON-OYELOWO\nAmount: 650.00\n", {"D MACPHERSON-OYELOWO"}},
      {"Remitter: K OYELOWO\n", {"K OYELOWO"}},
  });
}

// A greeting reads a name between emphasis marks as it reads the bare name.
TEST(PersonDetection, GreetingNameBetweenEmphasisMarks) {
  expect_persons({
      {"Dear *Wei*,\n", {"Wei"}},
      {"Dear **Wei**,\n", {"Wei"}},
      {"Dear ***Wei***,\n", {"Wei"}},
      {"Hello *Wei*!\n", {"Wei"}},
      {"Dear _Wei_,\n", {"Wei"}},
      {"Dear __Wei__,\n", {"Wei"}},
      {"Hi _Wei Zhang_, thanks\n", {"Wei Zhang"}},
      {"Dear _valued customer_,\n", {}},
      {"Dear *valued customer*,\n", {}},
      {"Dear * Wei\n", {}},  // no closing mark: no emphasis
  });
}

// Every greeting stays outside the name it greets: "Howdy" left inside the
// span was replaced along with the name and made a two-word stand-in.
TEST(PersonDetection, GreetingWordIsNotPartOfTheName) {
  expect_persons({
      {"Howdy Sarah and welcome back.", {"Sarah"}},
      {"Hiya Sarah and welcome back.", {"Sarah"}},
      {"Howdy Bill, welcome back.", {"Bill"}},
      {"Hey Sarah and welcome back.", {"Sarah"}},
      {"Greetings Sarah and welcome back.", {"Sarah"}},
  });
}

// Chats write a greeted name small: a listed given name that is no English
// word is the person; the words chats greet with stay.
TEST(PersonDetection, SmallGivenNameAfterAGreeting) {
  expect_persons({
      {"hi tomasz, did you send it?", {"tomasz"}},
      {"thanks priya! will do", {"priya"}},
      {"hey siobhan how are you", {"siobhan"}},
      {"hi @tomasz can you check", {}},
      {"hi all, thanks again", {}},
      {"hi team, morning folks", {}},
      {"cheers mate", {}},
  });
}

TEST(PersonDetection, FamilyNamesThatAreStreetWords) {
  expect_persons({
      {"Spoke to Margaret Court about the parcel.", {"Margaret Court"}},
      {"Margaret Court won the title.", {"Margaret Court"}},
      {"Spoke to Glenn Close about it.", {"Glenn Close"}},
      {"Victoria Road is closed.", {}},
      {"We met on Victoria Road.", {}},
      {"Maple Avenue", {}},
      {"He lives at 12 Kings Court now.", {}},
      {"Visit Hampton Court Palace soon.", {}},
      {"She lives in Elizabeth Close.", {}},
      {"Flat 3, Victoria Court", {}},
      {"Elizabeth Close, Leeds LS1 4AB", {}},
  });
}

// An Irish or Scottish family-name prefix written apart belongs to the name,
// also where the model leaves it out.
TEST(PersonDetection, FamilyNamePrefixWrittenApart) {
  expect_persons({
      {"Ó Briain and Ní Bhriain agreed.", {"Ó Briain", "Ní Bhriain"}},
      {"Mac Carthy called.", {"Mac Carthy"}},
      {"Mr Mac Carthy called.", {"Mac Carthy"}},
      {"Thanks, Mac Carthy", {"Mac Carthy"}},
      {"Seán Ó Briain called.", {"Seán Ó Briain"}},
      {"I bought a Mac Pro today.", {}},
  });
}

// A family name before a two-letter given name that is also a common word is
// found where the model passes over it, and only where the pair stands alone.
TEST(PersonDetection, FamilyNameBeforeShortGivenName) {
  expect_persons({
      {"I met Li Na at the airport.", {"Li Na"}},
      {"I met Tran My at the airport.", {"Tran My"}},
      {"Dear Tran My,", {"Tran My"}},
      {"Dear Le An,", {"Le An"}},
      {"Visit Park My Way", {}},      // a capitalised run, not a name
      {"I Love My job", {}},          // an English word before it
      {"the Li Na Group", {}},        // a third capitalised word follows
      {"Li Na Ltd", {}},              // a company form follows
  });
}

// "Family, Given" that opens and ends a line keeps a given name that is also
// a common word; elsewhere the word stays a word.
TEST(PersonDetection, FamilyCommaGivenNameThatIsAWord) {
  expect_persons({
      {"Smith, Jack\n", {"Smith, Jack"}},
      {"Jones, Will\n", {"Jones, Will"}},
      {"Smith, Mark, Director\n", {"Smith, Mark"}},
      // Between a family name and a job title, a word no list holds is the given name.
      {"Agent: Staithes, Peregrine, Lettings Manager", {"Staithes, Peregrine"}},
      {"Contact: Smith, Accounts, Finance Manager", {"Smith"}},
      {"Jones, Will you come?\n", {"Jones"}},
      {"Brown, Bill\n", {}},  // both are words first of all
  });
}

// A name before its job title ends at the comma: the title stays, and the
// name is not cut short.
TEST(PersonDetection, NameBeforeItsJobTitle) {
  expect_persons({
      {"Agent: Peregrine Staithes, Lettings Manager", {"Peregrine Staithes"}},
      {"Signed: Harriet Okonjo, Practice Manager", {"Harriet Okonjo"}},
      {"Kind regards,\nTom Baxter, Head of Finance", {"Tom Baxter"}},
      {"Kind regards,\nPeregrine Staithes, Head of Finance", {"Peregrine Staithes"}},
  });
}

// A common family name that is also an ordinary word or a brand, before a
// comma and a listed given name, is read with the given name as one person;
// clause openers, places, streets and lower-case words stay words.
TEST(PersonDetection, WordFamilyNameCommaGivenName) {
  expect_persons({
      {"Reviewed by Brown, Mary on Monday.", {"Brown, Mary"}},
      {"Young, Sarah called.", {"Young, Sarah"}},
      {"Brown, Mary", {"Brown, Mary"}},
      {"Brown, Mary called.", {"Brown, Mary"}},
      {"White, Emily signed the minutes.", {"White, Emily"}},
      {"Johnson, Sarah called.", {"Johnson, Sarah"}},
      {"Smith, Mary called.", {"Smith, Mary"}},
      {"BROWN, MARY", {"BROWN, MARY"}},
      {"Attendees: Brown, Mary; Baker, John", {"Brown, Mary", "Baker, John"}},
      {"Baker, John", {"Baker, John"}},
      {"However, Mary left.", {"Mary"}},
      {"Yes, Sarah.", {"Sarah"}},
      {"Today, Mark called.", {"Mark"}},  // no pair; the verb makes Mark someone
      {"Still, Mary went home.", {"Mary"}},
      {"Best, John", {"John"}},          // a sign-off, not a family name
      {"Monday, Sarah called.", {"Sarah"}},
      {"Reading, Berkshire", {}},        // a town and its county
      {"brown, mary", {}},
      {"Green, Rose Garden Lane", {}},   // a street follows the comma
      {"Morgan, Stanley", {}},           // both words are brands
  });
}

// A country that is also a common family name is the family name after a
// given name, whether the model reads the pair as a person or as a place.
TEST(PersonDetection, CountryAsFamilyNameAfterGivenName) {
  expect_persons({
      {"Jack England called me.", {"Jack England"}},
      {"I spoke to Jack England yesterday.", {"Jack England"}},
      {"Jack Wales called me.", {"Jack Wales"}},
      {"I spoke to Jack France yesterday.", {"Jack France"}},
      {"Jack Canada called me.", {"Jack Canada"}},
      {"Jack Ireland called me.", {"Jack Ireland"}},
      {"Team England won.", {}},
      {"Visit Wales today", {}},
      {"Will England win the cup?", {}},
      {"We flew from New England to France.", {}},
  });
}

// Lone given names that are also words, read with the tagger: names where
// the sentence speaks of a person, words where it speaks of a thing.
TEST(PersonDetection, LoneGivenNamesThatAreWords) {
  expect_persons({
      {"Steve, Rod and Elyse were there.", {"Steve", "Rod", "Elyse"}},
      {"Sharon has lost his patience.", {"Sharon"}},
      {"Hillary lost because she cheated.", {"Hillary"}},
      {"Interesting how Ray wasn't there.", {"Ray"}},
      {"why did Rose have her kids", {"Rose"}},
      {"I think that Harry has the file.", {"Harry"}},
      {"Rose is my favourite flower.", {}},
      {"Bill is due on Friday.", {}},
      {"The bill is due on Friday.", {}},
      {"Winter was harsh this year.", {}},
      {"Jack was broken so we changed the tyre by hand.", {}},
      {"Mark the date in your calendar.", {}},
  });
}

// Lone given names that are also towns, countries or firms, which the tagger
// reads as the place: persons where a verb addresses them or, opening the
// sentence, they call or tell someone; places and firms everywhere else.
// A given name that no place list holds, read as a town by the tagger,
// stays a person where it is listed with a found one; a town so listed stays a town.
TEST(PersonDetection, GivenNameReadAsATownBesideAPerson) {
  expect_persons({
      {"Hemi and Aroha, 9am\n", {"Hemi", "Aroha"}},
      {"Hemi and Mereana, 9am\n", {"Hemi", "Mereana"}},
      {"Hemi and Paris, 9am\n", {"Hemi"}},
  });
}

TEST(PersonDetection, LoneGivenNamesThatArePlacesOrFirms) {
  for (const char* name : {"Jordan", "Chelsea", "Georgia", "Chase"})
    for (const char* form : {"%s called me about the invoice.", "Please tell %s the invoice is late.",
                             "I asked %s about it and she said no."}) {
      char text[80];
      snprintf(text, sizeof text, form, name);
      EXPECT_EQ(detected_persons(text), std::vector<std::string>{name}) << text;
    }
  expect_name_found({
      {"Please tell Sydney the invoice is late.", "Sydney", true},
      {"Please tell Austin the invoice is late.", "Austin", true},
      {"Please tell Madison the invoice is late.", "Madison", true},
      {"Please tell Florence the invoice is late.", "Florence", true},
      {"Please tell Victoria the invoice is late.", "Victoria", true},
      {"Please tell Dallas the invoice is late.", "Dallas", true},
      {"Please tell Paris the invoice is late.", "Paris", true},
      {"Please tell Lincoln the invoice is late.", "Lincoln", true},
      {"Please tell Morgan the invoice is late.", "Morgan", true},
      {"Sydney called me about the invoice.", "Sydney", true},
      {"Austin called me about the invoice.", "Austin", true},
      {"I asked Madison about it and she said no.", "Madison", true},
      {"I told Austin the meeting moved to Friday.", "Austin", true},  // read as a town before
      {"Thanks Jordan for the update.", "Jordan", true},
      {"Georgia said she had already paid.", "Georgia", true},
      {"Denver just emailed us the figures.", "Denver", true},
      {"Remind Chelsea to send the payslips.", "Chelsea", true},
      {"Dear Sydney, thanks for the note.", "Sydney", true},
      {"cc: Houston", "Houston", true},
      {"I spoke to Jordan yesterday.", "Jordan", true},
      {"We met with Chelsea on Monday.", "Chelsea", true},
      {"I followed up with Sydney.", "Sydney", true},
      {"Yesterday Jordan called me.", "Jordan", true},
      {"Jordan asked whether the NDA was signed.", "Jordan", true},
      {"Florence wondered if the invoice was paid.", "Florence", true},
      {"Yesterday Paris was sunny.", "Paris", false},
      {"We talked to Chase Bank.", "Chase", false},
      {"We flew to Jordan on Tuesday.", "Jordan", false},
      {"She moved to Sydney.", "Sydney", false},
      {"Chase Bank called me about the loan.", "Chase", false},
      {"Paris is lovely in June.", "Paris", false},
      {"Victoria Road is closed.", "Victoria", false},
      {"the Dallas office called me", "Dallas", false},
      {"Georgia Power emailed us", "Georgia", false},
      {"The firm is based in Austin.", "Austin", false},
      {"Call Dallas office", "Dallas", false},
      {"Tell Jordan's embassy", "Jordan", false},
      {"Please call Austin, TX 78701 first.", "Austin", false},
      {"The case was escalated to Houston.", "Houston", false},
      {"Houston said the launch was on time.", "Houston", false},
      {"Ask Phoenix: Your Water Bill Explained", "Phoenix", false},
      // Firms that are no English given names stay firms after a speech verb.
      {"Dell said the laptops are ready", "Dell", false},
      {"Ford told me the company would pay", "Ford", false},
      {"I called Delta about my bags.", "Delta", false},
  });
}

// A full name whose given name is also a town ("Sydney Chan") was read whole
// as a place and left in the copy; a town before a word stays the place's.
TEST(PersonDetection, FullNamesOpenedByATownName) {
  expect_persons({
      {"Sydney Chan joined the team.", {"Sydney Chan"}},
      {"Our new hire is Sydney Chan.", {"Sydney Chan"}},
      {"Sydney Chan flew to Sydney.", {"Sydney Chan"}},
      {"Please welcome Florence Nakamura.", {"Florence Nakamura"}},
      {"The Dallas Cowboys won again.", {}},
      {"We met at London Bridge.", {}},
      {"Victoria Station is busy.", {}},
      {"Phoenix Suns fans cheered.", {}},
  });
}

// Lone given names that are also words, months or verbs, which the tagger
// and the word lists read as the word: persons where a verb addresses them,
// where they open the sentence with a deed only people do, or where they are
// listed with a plain name; the word everywhere else.
TEST(PersonDetection, LoneGivenNamesThatAreWordsNeedAPlainCue) {
  expect_name_found({
      {"Please ask Ivy to call back.", "Ivy", true},
      {"Please ask April to call back.", "April", true},
      {"I emailed Summer yesterday.", "Summer", true},
      {"I will ask June.", "June", true},
      {"Tell Will the meeting moved.", "Will", true},
      {"Remind Crystal to send the payslips.", "Crystal", true},
      {"Thanks Amber, that helps.", "Amber", true},
      {"Dear Faith, thanks for the note.", "Faith", true},
      {"cc Faith", "Faith", true},
      {"June said she would call.", "June", true},
      {"Will called me this morning.", "Will", true},
      {"Miles emailed us the draft.", "Miles", true},  // read as a town before
      {"Marcus and Amber will attend.", "Amber", true},
      {"Marcus and June will attend.", "June", true},
      {"Marcus and Hope will attend.", "Hope", true},
      {"If Marcus or Ivy have questions, ping Grace.", "Ivy", true},
      {"Marcus, Ivy and Dawn signed.", "Ivy", true},
      {"I talked to Hope this morning.", "Hope", true},
      {"Today, June told me the news.", "June", true},
      {"Then Summer came.", "Summer", false},
      {"Will and I reviewed the draft.", "Will", true},
      {"Can you check with June before Monday?", "June", true},
      {"Between March and June I was away.", "June", false},
      {"Will you call me?", "Will", false},
      {"Will and testament are filed.", "Will", false},
      {"We start in June.", "June", false},
      {"The report is due by June.", "June", false},
      {"We wait until April.", "April", false},
      {"April showers bring flowers.", "April", false},
      {"May I ask a question?", "May", false},
      {"Please call May 5th if possible.", "May", false},
      {"Marcus worked in March and June.", "June", false},
      {"Marcus and June 2025 figures are due.", "June", false},
      {"Between May and June we close.", "June", false},
      {"Hope to see you soon.", "Hope", false},
      {"Hi Marcus, Hope you are well.", "Hope", false},
      {"Ask for Hope.", "Hope", false},
      {"Faith in the process matters.", "Faith", false},
      {"Summer is here.", "Summer", false},
      {"Join the Summer sale now.", "Summer", false},
      {"We use a tool called Summer for rotas.", "Summer", false},
      {"An Amber alert was issued.", "Amber", false},
      {"Crystal clear instructions help.", "Crystal", false},
      {"We met in the Rose Garden.", "Rose", false},
      {"Mark the date in your diary.", "Mark", false},
      {"Bill is due on Friday.", "Bill", false},
      {"Frank discussion followed.", "Frank", false},
      {"Miles away from home.", "Miles", false},
      {"Dinner at the Ivy restaurant.", "Ivy", false},
      {"Dawn and dusk are cool.", "Dawn", false},
      {"Thank Heaven for that.", "Heaven", false},
  });
}

// Plain cues that the sentence gives a lone given name that is also a place,
// a firm or a word: the speaker's "I" after it, a clause that "and" opens,
// being looped or copied in, sending one's work, and kin or papers after
// "'s". Each person case was missed before; the others must stay what they
// are, the regnal numbers included.
TEST(PersonDetection, LoneGivenNamesWithAPlainCueInTheirClause) {
  expect_name_found({
      {"Tell Jordan I said thanks.", "Jordan", true},
      {"Please tell Georgia I agree.", "Georgia", true},
      {"Ask Will I'll wait here.", "Will", true},
      {"Tell Jordan Hotels we agree.", "Jordan", false},
      {"Henry I of England ruled long ago.", "Henry", true},
      {"Elizabeth I was queen.", "Elizabeth", true},
      {"May I ask a question?", "May", false},
      {"In June I was away.", "June", false},
      {"Between March and June I was away.", "June", false},
      {"Jordan sent me the final version yesterday.", "Jordan", true},
      {"Sydney sent us the minutes.", "Sydney", true},
      {"Chase sent me a new card.", "Chase", false},
      {"Chase Bank sent me a card.", "Chase", false},
      {"Chase sent me the final version.", "Chase", false},
      {"Jordan sent troops to the border.", "Jordan", false},
      {"Summer sent prices soaring.", "Summer", false},
      {"Marcus reviewed the draft and Hope has signed off.", "Hope", true},
      {"Marcus called and Ivy has replied.", "Ivy", true},
      {"The board met and June has approved the plan.", "June", true},
      {"Budgets for April and May approved by the board.", "May", false},
      {"Figures for April and May reviewed at the meeting.", "May", false},
      {"Will reviewed the contract.", "Will", true},
      {"Hope has signed off on the draft.", "Hope", true},
      {"We signed the deal and Summer has arrived.", "Summer", false},
      {"The bill was paid and Hope remains.", "Hope", false},
      {"Chase has approved the loan.", "Chase", false},
      {"Jordan has signed the accord.", "Jordan", false},
      {"Hope to see you soon.", "Hope", false},
      {"Summer is here.", "Summer", false},
      {"Can you loop in Summer on this thread?", "Summer", true},
      {"Please loop in June on the reply.", "June", true},
      {"Please copy in Amber on the reply.", "Amber", true},
      {"The files were copied in June.", "June", false},
      {"We keep two copies in Sydney.", "Sydney", false},
      {"I cc'd Summer on the email.", "Summer", true},
      {"Let's bring in Summer for the review.", "Summer", true},
      {"We keep two copies in Hope.", "Hope", false},
      {"The rules brought in April apply.", "April", false},
      {"We start in June.", "June", false},
      {"Chelsea's husband called this morning.", "Chelsea", true},
      {"Mum can you pick Isla up at 3? Im stuck at work x", "Isla", true},
      {"Mrs Okonjo here from Isla's school.", "Isla", true},
      {"Could you collect Georgia from nursery?", "Georgia", true},
      {"We pick Chelsea for the final.", "Chelsea", false},
      {"Sydney's schools are shut.", "Sydney", false},
      {"Hope's line manager approved it.", "Hope", true},
      {"Georgia's payslip is wrong.", "Georgia", true},
      {"Summer's maternity leave starts Monday.", "Summer", true},
      {"Georgia's economy grew last year.", "Georgia", false},
      {"Chelsea's stadium was full.", "Chelsea", false},
      {"Chelsea's manager was sacked.", "Chelsea", false},
      {"Sydney's sister city is Portland.", "Sydney", false},
      {"May's payslips are late.", "May", false},
      {"We visited the Chelsea stadium.", "Chelsea", false},
      {"Jordan Valley is dry.", "Jordan", false},
      {"Please chase April invoices before Friday.", "April", false},
      {"Send May invoices by Friday.", "May", false},
      {"Please ask April to call back.", "April", true},
      {"Tell June the meeting moved.", "June", true},
  });
  // The second pairing, mid-sentence after "and later", is found too.
  const char* text = "Will and I reviewed the draft on Monday, and later Will and I met the client.";
  EXPECT_EQ(detected_persons(text), (std::vector<std::string>{"Will", "Will"})) << text;
}

// Family names used alone that are no English words, read with the tagger:
// names where the sentence speaks of a person, words where a determiner
// makes them a label or they name a town or a people.
TEST(PersonDetection, LoneFamilyNamesOutsideTheDictionary) {
  expect_persons({
      {"Trump said Putin was strong.", {"Trump", "Putin"}},
      {"Musharraf has been trying to purge his officer corps.", {"Musharraf"}},
      {"My opinion piece on the implications of Arafat's passing has appeared.", {"Arafat"}},
      {"Another answer is that Edwards certainly knows far more about foreign affairs.", {"Edwards"}},
      {"The Putin mercenary boasted about downing a plane.", {}},
      {"The total number of scientific publications of 300 million Arabs is small.", {}},
      {"Cinema had changed so drastically that Hollywood had alienated the family audience.", {}},
  });
}

TEST(PersonDetection, ModelFindsNamesWithoutPatterns) {
  // No title or greeting: the model's person spans drive the first rule.
  std::vector<std::string> got = detected_persons("Yesterday Kowalski and Olga met at the office");
  EXPECT_TRUE(has(got, "Olga")) << testing::PrintToString(got);
  EXPECT_TRUE(has(got, "Kowalski")) << testing::PrintToString(got);
}

}  // namespace
}  // namespace tw::detail
