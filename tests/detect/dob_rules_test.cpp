// The date-of-birth decision and the closing steps of the chunk pass, through
// the whole pass with the current year fixed: dates decided by the person data
// beside them, foreign birth labels, identity blocks, Cyrillic passport series,
// issue dates under a document number, and the closing filters.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "detect/dob_rules.h"

namespace tw::detail {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }

// (type, text) of the chunk's spans, the current year being 2026.
std::vector<std::pair<std::string, std::string>> spans(const char* text) {
  std::u32string t = u(text);
  std::vector<std::pair<std::string, std::string>> out;
  for (const Span& s : _detect_chunk_inner(t, {}, 2026))
    out.emplace_back(s.etype(), to_utf8(t.substr(s.start(), s.end() - s.start())));
  return out;
}

bool birth(const char* text, const char* date) {
  auto all = spans(text);
  return std::find(all.begin(), all.end(), std::make_pair(std::string("DATE_OF_BIRTH"), std::string(date))) != all.end();
}

TEST(DobDecision, DatesOfBirthByLabelAndNeighbours) {
  struct {
    const char* text;
    const char* date;
    bool is_birth;
  } cases[] = {
      {"Ola Berg, 123-45-6789, 03/04/2010", "03/04/2010", true},  // an identifier in the sentence
      {"Ola Berg, 03/04/2010", "03/04/2010", true},               // the name right before it
      {"Ola Berg\n03/04/2010 08:28 AM", "03/04/2010", false},     // a time stamp under a sender's name
      {"Ola Berg\n03/04/2010\u00A008:28 AM", "03/04/2010", false},  // joined by a no-break space
      {"Ola Berg\n03/04/2010\u202F08:28", "03/04/2010", false},     // or a narrow one
      {"Ola Berg\n03/04/2010 at\u00A008:28", "03/04/2010", false},
      {"Ola Berg\n03/04/2010 - 08:28", "03/04/2010", false},
      {"Ola Berg\n2000-08-17T11:21:00", "2000-08-17T11:21:00", false},  // an ISO time stamp
      {"Your date of birth is recorded as 12 March 1984.", "12 March 1984", true},
      {"Her birth was registered as 3 May 1990.", "3 May 1990", true},
      {"Дата рождения: 12.05.1980", "12.05.1980", true},
      {"geb. 12.05.1980", "12.05.1980", true},
      {"Passport\nHolder\n12.05.1980\n", "12.05.1980", true},
      {"Passport\nInvoice date\n12.05.1980\n", "12.05.1980", false},
      {"Passport\nHolder\n12.05.2010\n", "12.05.2010", false},  // fewer than 18 years back
      {"The invoice date was 14/02/2019.", "14/02/2019", false},
      {"The meeting is on 3 May 2024.", "3 May 2024", false},
      {"Passport No: XY 1234567\nDate of issue: 12.05.2015", "12.05.2015", true},
      {"Date of issue: 12.05.2015", "12.05.2015", false},  // no document number above
  };
  for (const auto& c : cases) EXPECT_EQ(birth(c.text, c.date), c.is_birth) << c.text;
}

TEST(DobDecision, CyrillicPassportSeriesAndNumber) {
  auto all = spans("паспорт серия 45 06 № 123456");
  EXPECT_NE(std::find(all.begin(), all.end(), std::make_pair(std::string("PASSPORT"), std::string("45 06"))), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), std::make_pair(std::string("PASSPORT"), std::string("123456"))), all.end());
}

TEST(DateIsEventTime, VerbOfTheDateDecides) {
  using Tok = lang_seam::Token;
  // "parcel arrived on 03/04/2003": the date is the object of "on" under "arrive".
  std::u32string t = u("parcel arrived on 03/04/2003");
  std::vector<Tok> toks{{0, 6, "NOUN", U"parcel", 1, "nsubj"},
                        {7, 14, "VERB", U"arrive", 1, "ROOT"},
                        {15, 17, "ADP", U"on", 1, "prep"},
                        {18, 28, "NUM", U"03/04/2003", 2, "pobj"}};
  EXPECT_TRUE(_date_is_event_time(t, toks, 18, 28));
  // "kindly confirm on 03/04/2003": a data verb.
  toks[1].lemma = U"confirm";
  EXPECT_FALSE(_date_is_event_time(t, toks, 18, 28));
  // A date standing alone.
  toks[3].dep = "ROOT";
  toks[3].head = 3;
  EXPECT_FALSE(_date_is_event_time(t, toks, 18, 28));
  EXPECT_FALSE(_date_is_event_time(t, {}, 18, 28));
}

TEST(ClosingFilters, CyrillicTownsOnlyFromFields) {
  ChunkState st;
  std::u32string t = u("Москва и Киев");
  st.text = t;
  st.cands.push_back({0, 6, "CITY", 0.6, 31, "rel"});
  st.cands.push_back({9, 13, "CITY", 0.6, 31, "field"});
  st.cands.push_back({0, 6, "PERSON", 0.6, 45, ""});
  st.firm_ivs.emplace_back(0, 1);
  closing_filters(st);
  ASSERT_EQ(st.cands.size(), 1u);  // the firm phrase takes the person, the rule the model's town
  EXPECT_EQ(st.cands[0].src, "field");
}

TEST(ClosingFilters, EqualReadingsOfOneValueGoOnOnce) {
  ChunkState st;
  std::u32string t = u("at 12 Larchmont Way");
  st.text = t;
  st.cands = {{3, 5, "STREET_ADDRESS", 0.4, 40, ""},
              {3, 5, "STREET_ADDRESS", 0.7, 55, ""},
              {3, 5, "STREET_ADDRESS", 0.5, 55, ""},
              {3, 5, "ID_NUMBER", 0.4, 44, ""}};
  closing_filters(st);
  ASSERT_EQ(st.cands.size(), 2u);
  EXPECT_EQ(st.cands[0].score, 0.7);  // the first of the highest priority, as the resolution would keep
  EXPECT_EQ(st.cands[1].etype, "ID_NUMBER");
}

TEST(ForeignBirthLabel, SkipsThePatternOnlyWhereNoLabelWordStands) {
  const auto [rx, fast] = _foreign_birth_label_check();
  const char* labels[] = {"\u0414\u0430\u0442\u0430 \u0440\u043e\u0436\u0434\u0435\u043d\u0438\u044f: ",
                          "\u0434. \u0440.", "\u0434.\u0440. ", "Geburtsdatum: ", "geb. ", "Geboren am ",
                          "data di nascita:", "Date de naissance : ", "N\u00c9E LE ", "nee le ", "n\u00e9 le",
                          "F\u00f8dselsdato:", "fodselsdato ", "f\u00d6delsedatum", "syntym\u00e4aika ",
                          "narozen\u00ed ", "Narozen: ", "Date of birth: ", "Name: ", "", "geboren 12",
                          "geboren\n", "nato il ", "nata  il ", "fecha de nacimiento:"};
  for (const char* l : labels) EXPECT_EQ(fast(from_utf8(l)), rx->contains(from_utf8(l))) << l;
}

}  // namespace
}  // namespace tw::detail
