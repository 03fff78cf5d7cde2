// The stand-in maker's entry: keys, memo, dispatch, early answers and registry.
#include "core/pseudonymizer.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/tags.h"
#include "core/types.h"
#include "core/text.h"
#include "probe.h"

namespace tw {
namespace {

std::u32string R(Pseudonymizer& p, std::u32string_view v, std::string_view t) { return p.replace(v, t); }

TEST(Pseudonymizer, EmptyKeyIsRefused) {
  try {
    Pseudonymizer p("");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "key must be non-empty bytes");
  }
}

TEST(Pseudonymizer, SameKeyAgreesAnotherKeyDiffers) {
  Pseudonymizer a("k1"), b("k1"), c("k2");
  int differ = 0;
  const std::pair<std::u32string, std::string> values[] = {
      {U"John Smith", "PERSON"}, {U"555-0100", "PHONE"}, {U"AB12 3CD", "ZIP"}, {U"hunter2", "PASSWORD"},
      {U"4111 1111 1111 1111", "CREDIT_CARD"}, {U"ID-99812", "ID_NUMBER"}};
  for (const auto& [v, t] : values) {
    EXPECT_EQ(R(a, v, t), R(b, v, t));
    differ += R(a, v, t) != R(c, v, t);
  }
  EXPECT_GE(differ, 5);
  // A text key is its UTF-8 bytes.
  Pseudonymizer d("clé"), e(std::string("cl\xC3\xA9"));
  EXPECT_EQ(R(d, U"Ann", "PERSON"), R(e, U"Ann", "PERSON"));
}

TEST(Pseudonymizer, BlankValuesComeBackUnchanged) {
  Pseudonymizer p("k");
  for (std::string t : {"PERSON", "EMAIL", "whatever", ""})
    for (std::u32string v : {U"", U"   ", U"\n", U"\u3000\x1f"}) EXPECT_EQ(R(p, v, t), v);
}

TEST(Pseudonymizer, AliasesAndCaseShareOneAnswer) {
  Pseudonymizer p("k");
  std::u32string want = R(p, U"Mary Jones", "PERSON");
  for (std::string t : {"person", "Person", "NAME", "FIRST_NAME", "per"}) EXPECT_EQ(R(p, U"Mary Jones", t), want);
  EXPECT_EQ(Pseudonymizer::canonical_type("uk_nino"), SSN);
  EXPECT_EQ(Pseudonymizer::canonical_type("gpe"), CITY);
  EXPECT_FALSE(Pseudonymizer::canonical_type("CRYPTO"));
}

TEST(Pseudonymizer, UnlistedTypesGetAScrambleTweakedByTheNameAsPassed) {
  Pseudonymizer p("k");
  std::u32string a = R(p, U"bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh", "Crypto");
  std::u32string b = R(p, U"bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh", "CRYPTO");
  EXPECT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);
  EXPECT_NE(a, U"bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh");
}

TEST(Pseudonymizer, LetterMarkersAndHouseNumbersStay) {
  Pseudonymizer p("k");
  for (std::string t : {"ORG", "CITY", "STREET_ADDRESS"})
    for (std::u32string v : {U"P.S.", U"Re:", U" cc ", U"Encl."}) EXPECT_EQ(R(p, v, t), v) << t;
  EXPECT_NE(R(p, U"Re:", "USERNAME"), U"Re:");
  EXPECT_EQ(R(p, U" 42 ", "STREET_ADDRESS"), U" 42 ");
  EXPECT_NE(R(p, U"12345", "STREET_ADDRESS"), U"12345");
}

TEST(Pseudonymizer, MarkerLinesReplaceOnlyTheName) {
  Pseudonymizer p("k");
  const std::u32string name = U"Jane Doe";
  const std::u32string person = R(p, name, "PERSON");
  const std::pair<std::u32string, std::u32string> lines[] = {
      {U"Attn: ", U"Attn: "}, {U"PS.", U"PS."}, {U"P.S.", U"P.S."}, {U"P.S", U"P.S"},
      {U"Attn:", U"Attn:"}, {U"\n\nPS ", U"\n\nPS "}, {U"CC:\t", U"CC:\t"}};
  for (const auto& [prefix, kept] : lines) EXPECT_EQ(R(p, prefix + name, "ORG"), kept + person);
  // Later lines belong to the name part.
  EXPECT_EQ(R(p, U"PS " + name + U"\nnext", "ORG"), U"PS " + R(p, name + U"\nnext", "PERSON"));
  // Not marker lines: the whole value goes to the type's own handler.
  for (std::u32string v : {U"Attn: Jane Doe 2", U"ps Jane Doe", U"PSmith", U"Attention Jane", U"Cc: Jane",
                           U"Attn.: Jane", U"PS, Jane"}) {
    std::u32string out = R(p, v, "ORG");
    EXPECT_EQ(out.size(), v.size()) << to_utf8(v);
    EXPECT_NE(out.substr(0, 2), v.substr(0, 2)) << to_utf8(v);
  }
}

TEST(Pseudonymizer, FallbackScrambleKeepsShape) {
  Pseudonymizer p("k");
  PseudonymizerProbe probe(p);
  std::u32string out = probe.fallback(U"AB-12 cd");
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[2], U'-');
  EXPECT_NE(out, U"AB-12 cd");
  EXPECT_EQ(probe.fallback(U"-- / --"), U"-- / --");
}

TEST(Pseudonymizer, RegistryCountsSharedStandIns) {
  Pseudonymizer p("k");
  PseudonymizerProbe probe(p);
  probe.register_value(U"555 0100", U"555 0199", PHONE);
  probe.register_value(U"5550100", U"(555) 0199", PHONE);  // the same number written otherwise
  EXPECT_EQ(p.collisions(), 0);
  probe.register_value(U"555 0111", U"555-0199", PHONE);
  EXPECT_EQ(p.collisions(), 1);
  probe.register_value(U"Leeds", U"York", CITY);
  probe.register_value(U"Hull", U"York", CITY);
  EXPECT_EQ(p.collisions(), 1);
  // One value asked under two aliases of its type counts nothing.
  R(p, U"AB12CD", "ZIP");
  R(p, U"AB12CD", "postcode");
  EXPECT_EQ(p.collisions(), 1);
}

TEST(Pseudonymizer, RegistryNormalisation) {
  Pseudonymizer p("k");
  PseudonymizerProbe probe(p);
  EXPECT_EQ(probe.norm_in(U"07/04/1985", DATE_OF_BIRTH), U"7/4/1985");
  EXPECT_EQ(probe.norm_in(U"1 Jan  2000", DATE_OF_BIRTH), U"1 jan 2000");
  EXPECT_EQ(probe.norm_in(U"0", DATE_OF_BIRTH), U"0");
  EXPECT_EQ(probe.norm_in(U"00", DATE_OF_BIRTH), U"0");
  EXPECT_EQ(probe.norm_in(U"GB82 west-1234", IBAN), U"gb82west1234");
  EXPECT_EQ(probe.norm_in(U"+1 (555) 010-0", PHONE), U"15550100");
  EXPECT_EQ(probe.norm_in(U"  Jane   DOE ", PERSON), U"jane doe");
}

TEST(Pseudonymizer, FullMemoStillAnswersTheSame) {
  Pseudonymizer p("k");
  PseudonymizerProbe(p).set_memo_max(2);
  R(p, U"a1", "ZIP");
  R(p, U"a2", "ZIP");
  std::u32string first = R(p, U"a3", "ZIP");
  EXPECT_EQ(R(p, U"a3", "ZIP"), first);
}

TEST(Pseudonymizer, ManyThreadsGetTheSameAnswers) {
  Pseudonymizer serial("k"), shared("k");
  std::vector<std::u32string> values;
  for (int i = 0; i < 400; ++i) values.push_back(ascii32("Value " + std::to_string(i % 97) + "-" + std::to_string(i)));
  std::vector<std::u32string> want;
  for (const auto& v : values) want.push_back(serial.replace(v, "ID_NUMBER"));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < values.size(); ++i) {
        size_t j = (i * 7 + t * 13) % values.size();
        if (shared.replace(values[j], "ID_NUMBER") != want[j]) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Every stand-in ever made depends on the subkey label and the decision tags:
// these answers must never change.
TEST(Pseudonymizer, GoldenAnswersNeverChange) {
  EXPECT_EQ(tags::LABEL, "tarnwick/pseudonymizer/v1");
  Pseudonymizer p("golden key");
  PseudonymizerProbe k(p);
  // The high half of one keyed hash, checked against an independent BLAKE2b.
  EXPECT_EQ(to_utf8(R(p, U"John Smith", "UNLISTED")), "Lbvh Bcprk");
  // The fallback scramble under its tag (PHONE has a handler of its own now).
  EXPECT_EQ(to_utf8(k.shape(U"AB-12 cd", tags::FALLBACK)), "PU-58 wl");
  EXPECT_EQ(static_cast<unsigned long long>(k.h({"tag", 1}) >> 64), 2235051510014210022ULL);
  EXPECT_EQ(k.perm(1000, 7, "t"), 977u);
  EXPECT_EQ(k.perm(1000000, 7, "t"), 230160u);
  EXPECT_EQ(to_utf8(k.shape(U"Zoë 42", "x")), "Bif 13");
}

}  // namespace
}  // namespace tw
