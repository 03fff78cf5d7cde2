// The second look at person and town spans: what it trims or drops (brands,
// venues, sites, document labels, merchants, banks) beside the look-alikes
// that are people and must stay, and that it never adds, retypes or moves
// spans of other types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "detect/org/second_look.h"

namespace tw::detail {
namespace {

struct Case {
  const char* text;
  const char* span;  // the span's text (its first occurrence)
  const char* type;
  const char* want;  // the span's text after the look; "" when dropped
};

// Runs the look on one span of `text` between two spans of other types that must come back untouched.
std::string looked(const Case& c) {
  const std::u32string text = from_utf8(c.text);
  const std::u32string span = from_utf8(c.span);
  const size_t at = text.find(span);
  EXPECT_NE(at, std::u32string::npos) << c.span;
  std::vector<Span> spans{{at, at + span.size(), c.type, 0.7}};
  const std::vector<Span> out = refine(text, spans);
  EXPECT_LE(out.size(), 1u) << c.text;
  if (out.empty()) return "";
  EXPECT_EQ(out[0].etype(), c.type);
  EXPECT_EQ(out[0].score(), 0.7);
  EXPECT_GE(out[0].start(), at);
  EXPECT_LE(out[0].end(), at + span.size());
  return to_utf8(text.substr(out[0].start(), out[0].end() - out[0].start()));
}

void expect_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(looked(c), c.want) << c.text << " [" << c.span << "]";
}

TEST(SecondLook, OtherTypesPassThroughAndNothingIsAdded) {
  const std::u32string text = U"Call Ingrid at 555-0100 in May, ingrid@example.org";
  std::vector<Span> spans{{5, 11, "PERSON", 0.8}, {15, 23, "PHONE", 0.9}, {27, 30, "CITY", 0.5}, {32, 50, "EMAIL", 1.0}};
  const auto out = refine(text, spans);
  // The month is no town; everything else keeps its place, extent, type and score.
  EXPECT_EQ(out, (std::vector<Span>{{5, 11, "PERSON", 0.8}, {15, 23, "PHONE", 0.9}, {32, 50, "EMAIL", 1.0}}));
  std::vector<Span> others{{15, 23, "PHONE", 0.9}, {32, 50, "EMAIL", 1.0}};
  EXPECT_EQ(refine(text, others), others);
}

TEST(SecondLook, CyrillicWordsAreConfirmedOneByOne) {
  expect_all({
      {"Компания Acme подписала", "Компания Acme", "PERSON", "Acme"},
      {"Встреча с Иваном Петровым", "Иваном Петровым", "PERSON", "Иваном Петровым"},
      {"Бренд Mагнит", "Mагнит", "PERSON", ""},  // Latin M, Cyrillic rest
  });
}

TEST(SecondLook, TownsThatAreNoHomeTown) {
  expect_all({
      {"Visit Port Ellington today", "Port Ell", "CITY", "Port"},
      {"Visit Port Ellington today", "Port Elli", "CITY", "Port Elli"},
      {"Back in May we met", "May", "CITY", ""},
      {"Sales in Northern California grew", "Northern California", "CITY", ""},
      {"Booth 4 at the Orlando Convention Center", "Orlando", "CITY", ""},
      {"Land at Denver International Airport", "Denver", "CITY", ""},
      {"Ship from our Leeds Warehouse", "Leeds", "CITY", ""},
      {"She lives in Leeds now", "Leeds", "CITY", "Leeds"},
      {"Merchant: Blue Bottle Coffee Oakland", "Oakland", "CITY", ""},
      {"Merchant: Blue Bottle, 300 Webster St, Oakland", "Oakland", "CITY", "Oakland"},
      // A home address in a description is no merchant's line, whatever its street type.
      {"Description: claim of Ann Lee, 22 Aspen Grove, Todmorden OL14 6DR", "Todmorden", "CITY", "Todmorden"},
  });
}

TEST(SecondLook, LabelsTermsAndRecordWords) {
  expect_all({
      {"See Appendix B Halvik for the figures", "Appendix B Halvik", "PERSON", ""},
      {"Schedule 2 John Smith signed", "Schedule 2 John Smith", "PERSON", "John Smith"},
      {"See Appendix B. Halvik for it", "B. Halvik", "PERSON", ""},
      {"We reviewed the Stripe payouts last week", "Stripe", "PERSON", ""},
      {"Stripe payouts were late", "Stripe", "PERSON", "Stripe"},
      {"The Monthly Fees are due", "Fees", "PERSON", ""},
      {"Send it to Fiona Fees", "Fees", "PERSON", "Fees"},
      {"Our Leeds Head Office is open", "Leeds Head Office", "PERSON", ""},
      {"It was agreed pro rata Smith", "pro rata Smith", "PERSON", ""},
      {"We moved everything to Salesforce CRM", "Salesforce", "PERSON", "Salesforce"},
      {"Export from Insight BI daily", "Insight", "PERSON", ""},
  });
}

TEST(SecondLook, BrandListsAndCompanyNames) {
  expect_all({
      {"Suppliers: Acme, Globex, Halvik, Umbrella, and Hooli", "Halvik", "PERSON", ""},
      {"Suppliers: Acme, Halvik, Globex", "Halvik", "PERSON", "Halvik"},
      {"Suppliers: Halvik, Acme, Globex, Umbrella", "Halvik", "PERSON", "Halvik"},
      {"Contacts: Acme, Globex, John Smith, Umbrella, Hooli", "John Smith", "PERSON", ""},
      {"Work by Lumen Studios went live", "Lumen Studios", "PERSON", ""},
      {"Dinner at Maren's Tavern tonight", "Maren", "PERSON", ""},
      {"Dinner at Halvik's Kitchen tonight", "Halvik", "PERSON", "Halvik"},
      {"Contract with Halvik Maren Ltd signed", "Halvik Maren", "PERSON", "Halvik"},
  });
  // Two names side by side, the second a given name that opens a company name.
  const std::u32string text = U"Signed Ingrid Halvik Maren Ltd today";
  std::vector<Span> spans{{7, 20, "PERSON", 0.8}, {21, 26, "PERSON", 0.6}};
  EXPECT_EQ(refine(text, spans), (std::vector<Span>{{7, 20, "PERSON", 0.8}}));
}

TEST(SecondLook, ACompanyWordRunsOnOnlyWhenWrittenAsPartOfTheName) {
  expect_all({
      {"Ingrid Halvik works here.", "Ingrid Halvik", "PERSON", "Ingrid Halvik"},
      {"Mary Halvik works here.", "Mary Halvik", "PERSON", "Mary Halvik"},
      {"Orla Tregarrow works in Finance.", "Orla Tregarrow", "PERSON", "Orla Tregarrow"},
      {"Ingrid Halvik plus two guests came.", "Ingrid Halvik", "PERSON", "Ingrid Halvik"},
      {"Ingrid Halvik first joined in May.", "Ingrid Halvik", "PERSON", "Ingrid Halvik"},
      {"Ingrid Halvik Works is hiring.", "Ingrid Halvik", "PERSON", ""},
      {"Lumen Works is hiring.", "Lumen Works", "PERSON", ""},
  });
}

// A place joined by "and" to the rest of a public body's name opens it; a
// family's name there stays a person's.
TEST(SecondLook, PlaceOpeningABodysName) {
  expect_all({
      {"Junior Analyst, Sandwell and West Birmingham NHS Trust", "Sandwell", "PERSON", ""},
      {"Junior Analyst, Sandwell and West Birmingham NHS Trust", "Sandwell", "CITY", "Sandwell"},
      {"Sandwell and Dudley Council agreed", "Sandwell", "PERSON", ""},
      {"Priya and West Midlands Police attended", "Priya", "PERSON", "Priya"},  // a given name stays
      {"Sandwell and Priya met on Monday", "Sandwell", "PERSON", "Sandwell"},
  });
}

TEST(SecondLook, BanksNeedAMoneyWordAndAnAccountShape) {
  expect_all({
      {"Moved the savings held with Barclays last week", "Barclays", "PERSON", ""},
      {"Dear Barclays, the transfer failed", "Barclays", "PERSON", "Barclays"},
      {"Moved it with Barclays last week", "Barclays", "PERSON", "Barclays"},
      {"Transfer from Barclays CHK to savings", "Barclays CHK", "PERSON", ""},
      // A bank after the payee's name, before the account's details.
      {"Paid to: C Nwosu Barclays sort code 20-32-06", "C Nwosu Barclays", "PERSON", "C Nwosu"},
      {"Paid to: C NWOSU Barclays acc ****4471", "C NWOSU Barclays", "PERSON", "C NWOSU"},
      {"Paid to: John Chase sort code 20-32-06", "John Chase", "PERSON", "John Chase"},  // a family's name too
      {"Paid to: C Nwosu Barclays on Friday", "C Nwosu Barclays", "PERSON", "C Nwosu Barclays"},
  });
}

}  // namespace
}  // namespace tw::detail
