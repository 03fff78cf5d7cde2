// Rare family names after a given name, and chat-export parties: what a pair
// needs (a known given name or a cue) and what turns it away (a third
// capitalised word, a street, a place code, "&", a cut descriptor, an
// organisation span reaching past it), side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "detect/rare_pairs.h"

namespace tw::detail {
namespace {

std::u32string u(const char* s) { return from_utf8(s); }
using Strings = std::vector<std::string>;

// The find of one text, with the model's organisation spans given as texts
// found in it and the persons found so far likewise.
struct Pairs {
  Strings names;
  Strings noise;
};
Pairs pairs(const char* text, std::vector<const char*> orgs = {}, std::vector<const char*> taken = {}) {
  std::u32string t = u(text);
  ChunkState st;
  st.text = t;
  for (const char* o : orgs) {
    size_t at = t.find(u(o));
    st.model_orgs.emplace_back(at, at + u(o).size());
  }
  for (const char* p : taken) {
    size_t at = t.find(u(p));
    st.persons.push_back({at, at + u(p).size(), 0.8});
  }
  std::vector<Range> exact;
  Pairs out;
  for (const auto& p : _rare_surname_pairs(st, exact)) out.names.push_back(to_utf8(t.substr(p.start, p.end - p.start)));
  for (auto [a, b] : exact) out.noise.push_back(to_utf8(t.substr(a, b - a)));
  return out;
}

TEST(RarePairs, GivenNameAndRareFamilyName) {
  struct Case {
    const char* text;
    Strings want;
  };
  const Case cases[] = {
      {"We met Ingrid Halvik yesterday.", {"Ingrid Halvik"}},
      {"Dear Ingrid Halvik,", {"Ingrid Halvik"}},
      // Three capitalised words: neither overlapping pair survives.
      {"the Ingrid Halvik Tomasz report", {}},
      {"Report Ingrid Halvik was sent", {}},
      {"Ingrid Halvik Street is closed", {}},
      {"Ingrid Halvik 90210", {}},
      {"Ingrid Halvik SW1A 1AA", {}},
      {"Ingrid Halvik & Co", {}},
      // A surname cut from a longer English word by a statement's width.
      {"Ingrid Supermark paid", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pairs(c.text).names, c.want) << c.text;
}

TEST(RarePairs, UnknownGivenWordNeedsACue) {
  struct Case {
    const char* text;
    std::vector<const char*> taken;
    Strings want;
  };
  const Case cases[] = {
      {"We met Zorvath Halvik yesterday.", {}, {}},
      {"Thanks to Zorvath Halvik for the notes.", {}, {"Zorvath Halvik"}},
      {"Zorvath Halvik <z.halvik@example.org>", {}, {"Zorvath Halvik"}},
      {"Maren Oyelaran, Zorvath Halvik", {"Maren Oyelaran"}, {"Zorvath Halvik"}},
  };
  for (const Case& c : cases) EXPECT_EQ(pairs(c.text, {}, c.taken).names, c.want) << c.text;
}

TEST(RarePairs, ModelOrganisationSpans) {
  // An organisation span that is only the name (or it and a possessive or a
  // remark) is noise; one that reaches beyond the name vetoes the pair.
  Pairs only = pairs("We met Ingrid Halvik yesterday.", {"Ingrid Halvik"});
  EXPECT_EQ(only.names, Strings{"Ingrid Halvik"});
  EXPECT_EQ(only.noise, Strings{"Ingrid Halvik"});
  Pairs remark = pairs("We met Ingrid Halvik (consultant) today.", {"Ingrid Halvik (consultant)"});
  EXPECT_EQ(remark.noise, Strings{"Ingrid Halvik (consultant)"});
  Pairs wider = pairs("We met Ingrid Halvik Consulting today.", {"Ingrid Halvik Consulting"});
  EXPECT_TRUE(wider.names.empty());
}

TEST(RarePairs, ListedPersonAndTakenRanges) {
  EXPECT_TRUE(_after_listed_person(u("Maren Oyelaran, Zorvath"), 16, {{0, 14}}));
  EXPECT_TRUE(_after_listed_person(u("Maren Oyelaran and Zorvath"), 19, {{0, 14}}));
  EXPECT_FALSE(_after_listed_person(u("Maren Oyelaran, Zorvath"), 16, {{0, 5}}));
  // A pair over a person already found is not found again.
  EXPECT_TRUE(pairs("We met Ingrid Halvik yesterday.", {}, {"Ingrid Halvik"}).names.empty());
  EXPECT_TRUE(_english_prefix(u("supermark")));
  EXPECT_FALSE(_english_prefix(u("halvik")));
}

TEST(ChatParties, BothSidesOfTheMark) {
  struct Case {
    const char* text;
    Strings want;
  };
  const Case cases[] = {
      {"Ingrid Halvik <> Tomasz Nowak", {"Ingrid Halvik", "Tomasz Nowak"}},
      {"Ingrid <> Tomasz", {"Ingrid", "Tomasz"}},
      {"Ingrid Halvik Nowak <> Tomasz", {"Tomasz"}},
      {"Ingrid Holdings <> Tomasz Plumbing", {}},
      {"Ingrid Halvik and Tomasz Nowak", {}},
  };
  for (const Case& c : cases) {
    std::u32string t = u(c.text);
    Strings got;
    for (auto [a, b] : _chat_party_names(t)) got.push_back(to_utf8(t.substr(a, b - a)));
    EXPECT_EQ(got, c.want) << c.text;
  }
}

}  // namespace
}  // namespace tw::detail
