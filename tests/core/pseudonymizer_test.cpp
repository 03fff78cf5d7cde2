// The stand-in maker's entry: keys, memo, dispatch, early answers and registry.
#include "core/pseudonymizer.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/regex.h"
#include "core/tags.h"
#include "core/types.h"
#include "core/text.h"
#include "probe.h"

namespace tw {
namespace {

std::u32string R(Pseudonymizer& p, std::u32string_view v, std::string_view t) { return p.replace(v, t); }

TEST(Pseudonymizer, EmptyKeyIsRefused) {
  // A plain try block is used so that the message can be checked as well as the exception type. An
  // exception of another type escapes the handler, and the framework reports the test as failed.
  try {
    Pseudonymizer p("");
    // Reached only if the constructor accepts the empty key.
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "key must be non-empty bytes");
  }
}

// One table for every kind of value: the same key always gives the same
// stand-in (under any name of the type), another key another one. Rows marked
// `always` must differ under the other key; of the rest, a few may happen to
// coincide (a date pair or a short number has few stand-ins to choose from).
TEST(Pseudonymizer, SameKeyAgreesAnotherKeyDiffers) {
  // The first two objects share a key but not their state, so their agreement cannot come from one
  // object's memo.
  Pseudonymizer a("k1"), b("k1"), c("k2");
  // All three objects get the same fixed day before the first replacement, because the table holds
  // birth dates and their answers should not hang on the day of the build.
  for (Pseudonymizer* p : {&a, &b, &c}) PseudonymizerProbe(*p).set_today(2026, 6, 15);
  struct Row {
    std::u32string value;
    // The first object is asked under type and the second under alias, so one comparison covers
    // both the equal key and the equal meaning of the two names. Where both fields are the same,
    // only the key is tested.
    std::string type, alias;
    bool always;
  };
  const Row ROWS[] = {
      {U"John Smith", "PERSON", "PERSON", false},
      {U"hunter2", "PASSWORD", "PASSWORD", false},
      {U"ID-99812", "ID_NUMBER", "ID_NUMBER", false},
      {U"4111 1111 1111 1111", "CREDIT_CARD", "CREDIT_CARD", true},
      {U"GB29 NWBK 6016 1331 9268 19", "CREDIT_CARD", "CREDIT_CARD", true},
      {U"12345678", "CREDIT_CARD", "CREDIT_CARD", true},
      {U"03/07/1985", "DOB", "DOB", false},
      {U"June 21st, 1985", "DOB", "DOB", false},
      {U"19850307", "DOB", "DOB", false},
      {U"1970-12-31", "DOB", "DOB", false},
      {U"123-45-6789", "SSN", "SSN", true},
      {U"AB 12 34 56 C", "SSN", "SSN", true},
      {U"12-3456789", "TAX_ID", "TAX_ID", true},
      {U"X1234567", "PASSPORT", "PASSPORT", true},
      {U"192.168.1.10", "IP", "IP", true},
      {U"8.8.8.8", "IP", "IP", true},
      {U"2001:db8::1", "IP", "IP", true},
      {U"555-0100", "PHONE", "PHONE", false},
      {U"+44 20 7946 0000", "PHONE", "TELEPHONE", false},
      {U"(212) 555-0147", "PHONE", "TELEPHONE", false},
      {U"555-0147", "PHONE", "TELEPHONE", false},
      {U"+33 1 23 45 67 89", "PHONE", "TELEPHONE", false},
      {U"AB12 3CD", "ZIP", "ZIP", false},
      {U"43215", "POSTCODE", "ZIP", false},
      {U"SW1A 1AA", "POSTCODE", "ZIP", false},
      {U"90210-1234", "POSTCODE", "ZIP", false},
      {U"M1 1AE", "POSTCODE", "ZIP", false},
  };
  int coincide = 0;
  for (const Row& r : ROWS) {
    std::u32string got = R(a, r.value, r.type);
    EXPECT_EQ(R(b, r.value, r.alias), got) << to_utf8(r.value);
    bool same = R(c, r.value, r.type) == got;
    // The other key is tried under both names, and a match under either one counts as a
    // coincidence.
    if (r.alias != r.type) same = same || R(c, r.value, r.alias) == got;
    if (r.always) EXPECT_FALSE(same) << to_utf8(r.value);
    else coincide += same;
  }
  // Seventeen of the 27 rows are not marked `always`. Up to three of them may coincide under the
  // other key; a fourth fails the test.
  EXPECT_LE(coincide, 3);
  // A text key is its UTF-8 bytes.
  Pseudonymizer d("clé"), e(std::string("cl\xC3\xA9"));
  // The letter é is the two bytes C3 A9 in UTF-8, so both keys are the same four bytes, 63 6C C3
  // A9.
  EXPECT_EQ(R(d, U"Ann", "PERSON"), R(e, U"Ann", "PERSON"));
}

TEST(Pseudonymizer, BlankValuesComeBackUnchanged) {
  // Blank covers more than ASCII spaces: the last value is an ideographic space followed by the
  // control character 1F. The rule holds ahead of the type as well, since an unlisted name and an
  // empty one are tried too.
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
  // A name that no alias list knows gives an empty result, not an error. The next test shows what
  // replace() does with such a type.
  EXPECT_FALSE(Pseudonymizer::canonical_type("CRYPTO"));
}

TEST(Pseudonymizer, UnlistedTypesGetAScrambleTweakedByTheNameAsPassed) {
  Pseudonymizer p("k");
  std::u32string a = R(p, U"bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh", "Crypto");
  std::u32string b = R(p, U"bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh", "CRYPTO");
  EXPECT_EQ(a.size(), b.size());
  // The two type names differ only in case, yet the answers differ. Listed types fold case, as the
  // test above shows, but an unlisted name goes into the scramble exactly as written.
  EXPECT_NE(a, b);
  EXPECT_NE(a, U"bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh");
}

TEST(Pseudonymizer, LetterMarkersAndHouseNumbersStay) {
  Pseudonymizer p("k");
  for (std::string t : {"ORG", "CITY", "STREET_ADDRESS"})
    for (std::u32string v : {U"P.S.", U"Re:", U" cc ", U"Encl."}) EXPECT_EQ(R(p, v, t), v) << t;
  // The same marker is replaced here, so keeping it depends on the type and not on the text alone.
  EXPECT_NE(R(p, U"Re:", "USERNAME"), U"Re:");
  // The blanks around the number come back too. Two digits stay and five are replaced; the test
  // does not pin where between them the limit lies.
  EXPECT_EQ(R(p, U" 42 ", "STREET_ADDRESS"), U" 42 ");
  EXPECT_NE(R(p, U"12345", "STREET_ADDRESS"), U"12345");
}

TEST(Pseudonymizer, MarkerLinesReplaceOnlyTheName) {
  Pseudonymizer p("k");
  const std::u32string name = U"Jane Doe";
  const std::u32string person = R(p, name, "PERSON");
  // Each pair holds the text before the name and what must come back in its place, which is the
  // same text down to the tab and the leading line breaks. "PS." and "Attn:" also work with no
  // space before the name.
  const std::pair<std::u32string, std::u32string> lines[] = {
      {U"Attn: ", U"Attn: "}, {U"PS.", U"PS."}, {U"P.S.", U"P.S."}, {U"P.S", U"P.S"},
      {U"Attn:", U"Attn:"}, {U"\n\nPS ", U"\n\nPS "}, {U"CC:\t", U"CC:\t"}};
  for (const auto& [prefix, kept] : lines) EXPECT_EQ(R(p, prefix + name, "ORG"), kept + person);
  // Later lines belong to the name part.
  EXPECT_EQ(R(p, U"PS " + name + U"\nnext", "ORG"), U"PS " + R(p, name + U"\nnext", "PERSON"));
  // Not marker lines: the whole value goes to the type's own handler.
  for (std::u32string v : {U"Attn: Jane Doe 2", U"ps Jane Doe", U"PSmith", U"Attention Jane", U"Cc: Jane",
                           U"Attn.: Jane", U"PS, Jane"}) {
    PseudonymizerProbe probe(p);
    // handle() goes straight to the company handler, so equal answers show that the marker rule
    // did not step in. Each value is a near miss: a trailing digit, a lower-case "ps", letters
    // running on after "PS", a different word, "Cc:" in mixed case, or an extra dot or comma.
    EXPECT_EQ(R(p, v, "ORG"), probe.handle(ORG, v)) << to_utf8(v);
  }
  // The company handler keeps the marker-like word and replaces the name.
  EXPECT_EQ(R(p, U"Attention Jane", "ORG"), U"Attention " + R(p, U"Jane", "PERSON"));
}

TEST(Pseudonymizer, FallbackScrambleKeepsShape) {
  Pseudonymizer p("k");
  PseudonymizerProbe probe(p);
  std::u32string out = probe.fallback(U"AB-12 cd");
  // Stops the test on a wrong length, because the next check reads index 2.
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
  // Both names lead to one canonical type, so the registry sees the same value again and not a
  // second one.
  R(p, U"AB12CD", "postcode");
  EXPECT_EQ(p.collisions(), 1);
}

TEST(Pseudonymizer, RegistryNormalisation) {
  Pseudonymizer p("k");
  PseudonymizerProbe probe(p);
  // Leading zeros go from each number in the date, so 07/04/1985 and 7/4/1985 count as one value.
  EXPECT_EQ(probe.norm_in(U"07/04/1985", DATE_OF_BIRTH), U"7/4/1985");
  EXPECT_EQ(probe.norm_in(U"1 Jan  2000", DATE_OF_BIRTH), U"1 jan 2000");
  EXPECT_EQ(probe.norm_in(U"0", DATE_OF_BIRTH), U"0");
  // One zero has to remain, or a value made of zeros would normalise to nothing.
  EXPECT_EQ(probe.norm_in(U"00", DATE_OF_BIRTH), U"0");
  // An account number keeps its letters and digits in lower case and loses spaces and hyphens,
  // while a phone number on the next line keeps digits only.
  EXPECT_EQ(probe.norm_in(U"GB82 west-1234", IBAN), U"gb82west1234");
  EXPECT_EQ(probe.norm_in(U"+1 (555) 010-0", PHONE), U"15550100");
  EXPECT_EQ(probe.norm_in(U"  Jane   DOE ", PERSON), U"jane doe");
}

TEST(Pseudonymizer, FullMemoStillAnswersTheSame) {
  Pseudonymizer p("k");
  // The probe is a temporary, but the limit is written to p itself and so outlasts this line.
  PseudonymizerProbe(p).set_memo_max(2);
  R(p, U"a1", "ZIP");
  R(p, U"a2", "ZIP");
  // The third distinct value goes past the limit of two. Asking for it twice must give one answer,
  // whether or not the memo kept it.
  std::u32string first = R(p, U"a3", "ZIP");
  EXPECT_EQ(R(p, U"a3", "ZIP"), first);
}

TEST(Pseudonymizer, ManyThreadsGetTheSameAnswers) {
  Pseudonymizer serial("k"), shared("k");
  std::vector<std::u32string> values;
  // The running number at the end makes all 400 values distinct, although i % 97 repeats.
  for (int i = 0; i < 400; ++i) values.push_back(ascii32("Value " + std::to_string(i % 97) + "-" + std::to_string(i)));
  std::vector<std::u32string> want;
  // The expected answers are complete before any thread starts, so the threads only read them.
  for (const auto& v : values) want.push_back(serial.replace(v, "ID_NUMBER"));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < values.size(); ++i) {
        // 7 and 400 share no factor, so each thread visits every value exactly once, in a shuffled
        // order. The shift by 13 per thread makes them start at different values: thread 1 begins
        // at index 13, thread 2 at 26.
        size_t j = (i * 7 + t * 13) % values.size();
        // Threads only count mismatches in an atomic, and the single check runs after they have
        // all been joined.
        if (shared.replace(values[j], "ID_NUMBER") != want[j]) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Threads that meet a fresh key at once build its name tables, class maps
// and caches side by side while making stand-ins from them: every answer must
// be the one a single thread gives. The key is this test's own, so no earlier
// test has built anything for it.
TEST(Pseudonymizer, ThreadsMakingEveryKindOfStandInAgreeWithOneThread) {
  const std::pair<std::u32string, std::string_view> kinds[] = {
      {U"John Smith", PERSON},           {U"Smith, Mary-Jane", PERSON},      {U"Bill O'Brien", PERSON},
      {U"Dr. Zoë Müller", PERSON},       {U"J. McDonald", PERSON},           {U"Иван Петрович Сидоров", PERSON},
      {U"Оксана Шевченко", PERSON},      {U"Priya Venkataraman", PERSON},    {U"Quillbrook Abernathy", PERSON},
      {U"12 Baker Street", STREET_ADDRESS}, {U"4 Oakfield Road, Leeds LS6 3CD", STREET_ADDRESS},
      {U"Springfield", CITY},            {U"Smith & Partners LLP", ORG},     {U"jane.doe@example.com", EMAIL},
      {U"jsmith84", USERNAME},           {U"https://www.linkedin.com/in/jane-doe", URL},
      {U"Tr0ub4dor&3", PASSWORD},        {U"+44 20 7946 0958", PHONE},       {U"4111 1111 1111 1111", CREDIT_CARD},
      {U"GB82 WEST 1234 5698 7654 32", IBAN}, {U"12345678", ACCOUNT_NUMBER}, {U"078-05-1120", SSN},
      {U"12-3456789", TAX_ID},           {U"123456789", PASSPORT},           {U"MORGA753116SM9IJ", DRIVER_LICENSE},
      {U"AB 12 34 56 C", ID_NUMBER},     {U"SW1A 1AA", ZIP},                 {U"192.168.10.20", IP_ADDRESS},
      {U"14/02/1985", DATE_OF_BIRTH},    {U"Case AB-12", "CASE_REF"}};
  std::vector<std::pair<std::u32string, std::string_view>> values(std::begin(kinds), std::end(kinds));
  // Words no table lists, so each thread also fills the name-word memo.
  for (int i = 0; i < 60; ++i) {
    // The two letters come from i % 26 and i / 26, so all sixty endings differ: 0 gives "aa", 27
    // gives "bb" and 59 gives "hc". With three values for each, the list grows from 30 to 210.
    std::u32string tail(1, static_cast<char32_t>(U'a' + i % 26));
    tail += static_cast<char32_t>(U'a' + i / 26);
    values.push_back({U"Anna Brockle" + tail, PERSON});
    values.push_back({U"Abernathy" + tail + U", Tom", PERSON});
    values.push_back({U"7 Thornbury" + tail + U" Lane", STREET_ADDRESS});
  }
  Pseudonymizer shared("threads meet a fresh key");
  constexpr int THREADS = 8;
  // Every slot exists before the threads start and each thread writes only its own inner vector,
  // so no lock is needed and nothing is resized under another thread.
  std::vector<std::vector<std::u32string>> got(THREADS, std::vector<std::u32string>(values.size()));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      // Each thread reports in and then waits for the other seven, so they reach the unbuilt
      // tables at nearly the same moment. Without this gate an early thread could build everything
      // before the rest began.
      ++ready;
      while (ready.load() < THREADS) std::this_thread::yield();
      // Each thread walks every value, half of them backwards, from its own start.
      const size_t n = values.size();
      for (size_t i = 0; i < n; ++i) {
        // With 210 values, thread 0 starts at index 0 and goes up, while thread 1 starts at (209 +
        // 13) % 210 = 12 and goes down. Either way each index is visited once.
        const size_t j = ((t % 2 ? n - 1 - i : i) + static_cast<size_t>(t) * 13) % n;
        got[static_cast<size_t>(t)][j] = shared.replace(values[j].first, values[j].second);
      }
    });
  for (auto& th : threads) th.join();
  // Made only after the threads have ended, so it cannot build anything for this key that they
  // were meant to build themselves.
  Pseudonymizer serial("threads meet a fresh key");
  for (size_t j = 0; j < values.size(); ++j) {
    const std::u32string want = serial.replace(values[j].first, values[j].second);
    for (int t = 0; t < THREADS; ++t)
      EXPECT_EQ(to_utf8(got[static_cast<size_t>(t)][j]), to_utf8(want)) << to_utf8(values[j].first) << " in thread " << t;
  }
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
  // The hash is 128 bits wide; shifting by 64 keeps the upper half, which fits the 64-bit literal
  // and can be printed by the framework if it fails.
  EXPECT_EQ(static_cast<unsigned long long>(k.h({"tag", 1}) >> 64), 2235051510014210022ULL);
  // Index and tweak are the same in both permutation checks and only the size of the range
  // changes, from 1000 to 1000000. The answers 977 and 230160 each lie inside their range and show
  // that the size takes part in the result.
  EXPECT_EQ(k.perm(1000, 7, "t"), 977u);
  EXPECT_EQ(k.perm(1000000, 7, "t"), 230160u);
  // The ë is scrambled as a letter and comes back as a plain f, while the capital, the space and
  // the digit positions stay in place.
  EXPECT_EQ(to_utf8(k.shape(U"Zoë 42", "x")), "Bif 13");
}

// Every tag, pinned: a changed tag changes every stand-in made with it. The
// header is read too, so a tag added there without a line here fails.
TEST(Pseudonymizer, EveryDecisionTagIsPinned) {
  struct Pin {
    // Must be spelt exactly like the constant in the header, because it is matched against the
    // name read from the header's text.
    const char* name;
    // One is the constant as compiled, the other a literal copy kept here, so editing the header
    // alone makes them differ.
    std::string_view tag, pinned;
  };
  const Pin PINS[] = {
      {"LABEL", tags::LABEL, "tarnwick/pseudonymizer/v1"},
      {"TABLE", tags::TABLE, "tb"},
      {"CHARACTER", tags::CHARACTER, "ch"},
      {"FALLBACK", tags::FALLBACK, "fb"},
      {"UNLISTED", tags::UNLISTED, "ut|"},
      {"LAST4", tags::LAST4, "l4"},
      {"PHONE_SHORT", tags::PHONE_SHORT, "ph.s"},
      {"PHONE_ONE", tags::PHONE_ONE, "ph.1"},
      {"PHONE_REST", tags::PHONE_REST, "ph.r"},
      {"PHONE_NANP10", tags::PHONE_NANP10, "ph.n10"},
      {"PHONE_NANP10_HASH", tags::PHONE_NANP10_HASH, "ph.n10h"},
      {"PHONE_NANP7", tags::PHONE_NANP7, "ph.n7"},
      {"PHONE_NANP7_HASH", tags::PHONE_NANP7_HASH, "ph.n7h"},
      {"PHONE_EXT", tags::PHONE_EXT, "ph.x"},
      {"CARD_TAIL", tags::CARD_TAIL, "cd.t"},
      {"CARD_MIDDLE", tags::CARD_MIDDLE, "~cd.m"},
      {"CARD_SHORT", tags::CARD_SHORT, "cd.s"},
      {"CARD_SHAPE", tags::CARD_SHAPE, "cd.sh"},
      {"CARD_MASKED", tags::CARD_MASKED, "cd.mk"},
      {"IBAN_SHAPE", tags::IBAN_SHAPE, "ib.sh"},
      {"IBAN_BBAN", tags::IBAN_BBAN, "ib.b"},
      {"SORT_CODE", tags::SORT_CODE, "sc"},
      {"ACCOUNT_HEAD", tags::ACCOUNT_HEAD, "~ac.h"},
      {"ACCOUNT_HEAD_ZEROS", tags::ACCOUNT_HEAD_ZEROS, "z"},
      {"GENERIC_ID", tags::GENERIC_ID, "id"},
      {"SSN_PAIR", tags::SSN_PAIR, "~ssn.p"},
      {"SSN_900", tags::SSN_900, "ssn.9"},
      {"SSN_ODD", tags::SSN_ODD, "ssn.o"},
      {"NINO", tags::NINO, "ni"},
      {"NINO_UNALLOCATED", tags::NINO_UNALLOCATED, "ni.u"},
      {"NINO_DIGITS", tags::NINO_DIGITS, "ni.d"},
      {"EIN", tags::EIN, "ein"},
      {"ITIN", tags::ITIN, "itin"},
      {"VAT", tags::VAT, "vat"},
      {"ZIP5", tags::ZIP5, "zp"},
      {"ZIP_SPLIT", tags::ZIP_SPLIT, "s"},
      {"ZIP4", tags::ZIP4, "zp4"},
      {"ZIP_SHAPE", tags::ZIP_SHAPE, "zp.sh"},
      {"UK_AREA", tags::UK_AREA, "uka"},
      {"UK_AREA_SHAPE", tags::UK_AREA_SHAPE, "uka.sh"},
      {"UK_INWARD", tags::UK_INWARD, "ukin"},
      {"IP", tags::IP, "ip"},
      {"DOB_SHAPE", tags::DOB_SHAPE, "dob.sh"},
      {"DOB_CURRENT", tags::DOB_CURRENT, "dob.c"},
      {"DOB_MAY", tags::DOB_MAY, "dob.m"},
      {"DOB_DIAG", tags::DOB_DIAG, "dob.d"},
      {"DOB_PAIR", tags::DOB_PAIR, "dob.p"},
      {"DOB_ORIENT", tags::DOB_ORIENT, "dob.o"},
      {"DOB_LATE", tags::DOB_LATE, "dob.l"},
      {"YEAR_OFFSET", tags::YEAR_OFFSET, "yr.o"},
      {"YEAR", tags::YEAR, "yr"},
      {"BARE_YEAR", tags::BARE_YEAR, "yr.b"},
      {"INITIAL_MAP", tags::INITIAL_MAP, "im"},
      {"EXT_ORDER", tags::EXT_ORDER, "xo"},
      {"PERSON_MAP", tags::PERSON_MAP, "pm"},
      {"LEN_JITTER", tags::LEN_JITTER, "pm.lj"},
      {"COMMON_JITTER", tags::COMMON_JITTER, "pm.cj"},
      {"SPREAD", tags::SPREAD, "pm.sp"},
      {"TIER_STRONG", tags::TIER_STRONG, "pm.t1"},
      {"TIER_SURNAME_LIKE", tags::TIER_SURNAME_LIKE, "pm.t2"},
      {"TIER_RICH", tags::TIER_RICH, "pm.t3"},
      {"TIER_LISTED", tags::TIER_LISTED, "pm.t4"},
      {"TIER_SAME_LETTER", tags::TIER_SAME_LETTER, "pm.t5"},
      {"TIER_DUAL", tags::TIER_DUAL, "pm.du"},
      {"TIER_GAELIC", tags::TIER_GAELIC, "pm.ga"},
      {"TIER_WORLD_LISTED", tags::TIER_WORLD_LISTED, "pm.wl"},
      {"FINAL_STAGE", tags::FINAL_STAGE, "pm.f"},
      {"BORROW", tags::BORROW, "pm.b"},
      {"REPAIR", tags::REPAIR, "pm.r"},
      {"PICK", tags::PICK, "pk"},
      {"DERANGE", tags::DERANGE, "dr"},
      {"SPARE_ORDER", tags::SPARE_ORDER, "st.sp"},
      {"CENSUS_FAMILY_PICK", tags::CENSUS_FAMILY_PICK, "cf"},
      {"CENSUS_PROBE", tags::CENSUS_PROBE, "cp"},
      {"PROPOSAL_ORDER", tags::PROPOSAL_ORDER, "st.po"},
      {"PENDING_ORDER", tags::PENDING_ORDER, "st.pe"},
      {"STATIC_PROBE", tags::STATIC_PROBE, "st.pr"},
      {"DUPLICATE", tags::DUPLICATE, "st.du"},
      {"CENSUS_BIJECTION", tags::CENSUS_BIJECTION, "cb"},
      {"CENSUS_JITTER", tags::CENSUS_JITTER, "cb.j"},
      {"CENSUS_OFFSET", tags::CENSUS_OFFSET, "cb.o"},
      {"CENSUS_REPAIR", tags::CENSUS_REPAIR, "cb.r"},
      {"STREET_CHOICE", tags::STREET_CHOICE, "sw"},
      {"NICK_ORDER", tags::NICK_ORDER, "nk.o"},
      {"NICK_FREE", tags::NICK_FREE, "nk.f"},
      {"URL_SHAPE", tags::URL_SHAPE, "url.sh"},
      {"PASSWORD", tags::PASSWORD, "pw"},
      {"HOUSE", tags::HOUSE, "hs"},
      {"UNIT_LETTER", tags::UNIT_LETTER, "hs.ul"},
      {"UNIT_SHIFT", tags::UNIT_SHIFT, "hs.us"},
      {"COMPASS", tags::COMPASS, "cmp"},
      {"STREET_CLASH", tags::STREET_CLASH, "sw.c"},
      {"CYR_STREET", tags::CYR_STREET, "cy.st"},
      {"CYR_POSTCODE", tags::CYR_POSTCODE, "cy.pc"},
      {"ADDRESS_SHAPE", tags::ADDRESS_SHAPE, "ad.sh"},
      {"US_CITY", tags::US_CITY, "ct.us"},
      {"COMPOSITE_PLACE", tags::COMPOSITE_PLACE, "ct.c"},
      {"PERSON_PIECE", tags::PERSON_PIECE, "pn.o"},
      {"SCRIPT_PICK", tags::SCRIPT_PICK, "sn.pk"},
      {"SCRIPT_GENDER", tags::SCRIPT_GENDER, "sn.g"},
      {"SCRIPT_SCRAMBLE", tags::SCRIPT_SCRAMBLE, "sn.sc"},
      {"CYR_INITIAL", tags::CYR_INITIAL, "cy.i"},
      {"CYR_GIVEN_M", tags::CYR_GIVEN_M, "cy.gm"},
      {"CYR_GIVEN_F", tags::CYR_GIVEN_F, "cy.gf"},
      {"CYR_SURNAME", tags::CYR_SURNAME, "cy.s"},
      {"CYR_PATRONYMIC", tags::CYR_PATRONYMIC, "cy.p"},
      {"LOCAL_DIGITS", tags::LOCAL_DIGITS, "lp.d"},
      {"EMAIL_LOCAL", tags::EMAIL_LOCAL, "em.sh"},
      {"USERNAME_LOCAL", tags::USERNAME_LOCAL, "un.sh"},
  };
  std::set<std::string_view> distinct;
  std::map<std::string, std::string> pinned;
  for (const Pin& p : PINS) {
    EXPECT_EQ(p.tag, p.pinned) << p.name;
    // These two are left out of the uniqueness check. Any other tag must be distinct, since two
    // decisions sharing a tag would no longer draw from separate keyed choices.
    if (p.tag != tags::ACCOUNT_HEAD_ZEROS && p.tag != tags::ZIP_SPLIT) {
      // insert() reports false when the text is already in the set, which marks the later of two
      // equal tags.
      EXPECT_TRUE(distinct.insert(p.tag).second) << p.name;
    }
    pinned[p.name] = std::string(p.pinned);
  }
  // The build has to define this macro as the path of the tags header; the check below stops the
  // test if the file cannot be opened.
  std::ifstream in(TW_TAGS_HEADER);
  ASSERT_TRUE(in) << "cannot read " << TW_TAGS_HEADER;
  std::stringstream text;
  text << in.rdbuf();
  // Matches only a declaration in exactly this form on one line, with single spaces, and captures
  // the name and the quoted text. TABLE declared as "tb" yields the pair TABLE and tb. Keep new
  // tags in the same form, or they will not be picked up here.
  const Regex line(U"inline constexpr std::string_view (\\w+) = \"([^\"]*)\";");
  std::map<std::string, std::string> declared;
  // Kept in a variable because a match is read back against the text it was found in.
  std::u32string all = from_utf8(text.str());
  for (const Match& m : line.find_all(all)) declared[to_utf8(m.str(all, 1))] = to_utf8(m.str(all, 2));
  // Comparing whole maps works in both directions: a tag in the header without a pin, a pin whose
  // tag was not found there, and a changed text all fail.
  EXPECT_EQ(declared, pinned);
}

}  // namespace
}  // namespace tw
