// The first steps of the chunk pass: blocked regions, recogniser vetoes,
// labelled IBANs, e-mail addresses, links and dates; and the shared tests
// (Luhn, formulas, transaction references, cards).
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "detect/chunk_pass.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

// Runs the early steps of the chunk pass one at a time on a hand-built ChunkState and checks what
// each leaves there: candidates with their type, range and score, or blocked ranges that mark text
// as closed. A test points the state at a local string, calls the steps in a set order and then
// reads the state. Positions come from searching the decoded text, so they count code points and
// not UTF-8 bytes. The last tests call the card and reference checks directly and compare the
// anchored scans as a group.
std::u32string u(const char* s) { return from_utf8(s); }

// Ranges are half-open, so the position equal to a range's end counts as free. A word that is
// absent from the text gives npos, which lies in no range; a word checked as not blocked must
// therefore really occur in the text.
bool blocked_at(const ChunkState& st, size_t pos) {
  return std::any_of(st.blocked.begin(), st.blocked.end(), [&](const Range& r) { return r.first <= pos && pos < r.second; });
}

// Keeps the order in which the steps added their candidates, so a comparison checks the order of
// the calls as well as the types.
std::vector<std::string> types(const ChunkState& st) {
  std::vector<std::string> t;
  for (const auto& c : st.cands) t.push_back(c.etype);
  return t;
}

// The string literal inside a formula may hold a name, so the blocked region has to open a gap for
// its contents while the function name and the cell references around it stay covered.
TEST(FormulaSpans, BlocksFormulaButNotInsideStringLiterals) {
  std::u32string text = u("x =VLOOKUP(\"Smith\",Sheet2!A1:B9,2) y");
  auto regions = _formula_spans(text);
  size_t smith = text.find(U"Smith");
  auto covered = [&](size_t p) {
    return std::any_of(regions.begin(), regions.end(), [&](const Range& r) { return r.first <= p && p < r.second; });
  };
  EXPECT_TRUE(covered(text.find(U"VLOOKUP")));
  EXPECT_TRUE(covered(smith - 1));  // the opening quote stays blocked
  EXPECT_FALSE(covered(smith));
  EXPECT_TRUE(covered(text.find(U"Sheet2")));
  // The search finds the space before the y; adding one steps onto the letter after the closing
  // bracket.
  EXPECT_FALSE(covered(text.find(U" y") + 1));

  // An unclosed literal blocks to the end of its line only.
  text = u("=CONCAT(\"Ann Lee\nNext line");
  regions = _formula_spans(text);
  // Stops the test here when no region is found, because back() on an empty list is undefined.
  ASSERT_FALSE(regions.empty());
  // The end is exclusive and equals the start of the second line: the line break at offset 16 is
  // still blocked, the N at 17 is not.
  EXPECT_EQ(regions.back().second, text.find(U"Next"));
}

TEST(ChunkState, PlainSpacedCopyIsMadeOnceAndFollowsTheText) {
  ChunkState st;
  std::u32string text = u("tel 06\u202F12\u00A034 and\u2009a\u2007b");
  st.text = text;
  const std::u32string_view first = plain_spaced(st);
  EXPECT_EQ(first, u("tel 06 12 34 and a b"));
  // Compares addresses, not contents: a copy made afresh would hold equal text and still fail
  // here.
  EXPECT_EQ(plain_spaced(st).data(), first.data());  // the same copy, not a second one
  // A state pointed at another text gets that text's copy.
  std::u32string other = u("x\u00A0y");
  st.text = other;
  EXPECT_EQ(plain_spaced(st), u("x y"));
}

TEST(BlockRegions, PlaceholdersUserAgentsAndFormulas) {
  ChunkState st;
  std::u32string text = u("[NAME_1] {{first_name}} <PERSON_3> Mozilla/5.0 (Windows NT 10.0; Win64) rest");
  st.text = text;
  block_regions(st);
  // The 10.0 stands within the brackets of the user agent, so the block has to run past the
  // browser name and through the bracketed part.
  for (const char* w : {"NAME_1", "first_name", "PERSON_3", "10.0"}) EXPECT_TRUE(blocked_at(st, text.find(u(w)))) << w;
  EXPECT_FALSE(blocked_at(st, text.find(U"rest")));
}

// What follows a password label may be the password itself even if it looks like a formula, so the
// formula rule has to give way and leave the whole list empty.
TEST(BlockRegions, PasswordValueInFormulaIsNotBlocked) {
  ChunkState st;
  std::u32string text = u("password: =SUM(A1) ");
  st.text = text;
  block_regions(st);
  EXPECT_TRUE(st.blocked.empty());
}

// One recogniser hit and the type it should end up with. The value must occur in the text, and its
// first occurrence is the one handed over.
struct RecCase {
  const char* text;
  const char* value;   // the recogniser's range
  const char* entity;
  double score;
  const char* expect;  // resulting candidate type, "" when dropped
};

TEST(RecogniserCandidates, VetoesAndRetyping) {
  // Neighbouring rows mostly differ in one thing. The card ending in 1111 has a Luhn sum of 30 and
  // passes; ending in 1112 it has 31 and is dropped. A transaction label drops the good number
  // too, unless a masked card with the same last four digits stands in the text. A 5-4 digit group
  // given as US_SSN turns into ZIP, but an SSN label keeps it as SSN.
  const RecCase cases[] = {
      {"Card 4111 1111 1111 1111 ok", "4111 1111 1111 1111", "CREDIT_CARD", 1.0, "CREDIT_CARD"},
      {"Card 4111 1111 1111 1112 ok", "4111 1111 1111 1112", "CREDIT_CARD", 1.0, ""},
      {"see REF-4111111111111111", "4111111111111111", "CREDIT_CARD", 1.0, ""},
      {"Card 4111111111111111", "4111111111111111", "CREDIT_CARD", 0.2, ""},
      {"Transaction ref: 4111111111111111", "4111111111111111", "CREDIT_CARD", 1.0, ""},
      {"Transaction ref: 4111111111111111 card ****1111", "4111111111111111", "CREDIT_CARD", 1.0, "CREDIT_CARD"},
      {"Call +44 943 476 5919", "943 476 5919", "UK_NHS", 1.0, ""},
      {"Tel: 943 476 5919", "943 476 5919", "UK_NHS", 1.0, ""},
      {"NHS No: 943 476 5919", "943 476 5919", "UK_NHS", 1.0, "ID_NUMBER"},
      {"Zip 12345-6789", "12345-6789", "US_SSN", 0.5, "ZIP"},
      {"SSN: 12345-6789", "12345-6789", "US_SSN", 0.5, "SSN"},
      {"SSN: 123-45-6789", "123-45-6789", "US_SSN", 0.5, "SSN"},
      {"Routing number: 123-45-6789", "123-45-6789", "US_SSN", 0.5, ""},
      {"Passport: 123456789", "123456789", "US_SSN", 0.5, "PASSPORT"},
      {"Company No: 123-45-6789", "123-45-6789", "US_SSN", 0.5, ""},
      {"mail ann@x.org", "ann@x.org", "EMAIL_ADDRESS", 1.0, "EMAIL"},
      {"ip 10.1.2.3", "10.1.2.3", "IP_ADDRESS", 0.6, "IP_ADDRESS"},
  };
  for (const auto& c : cases) {
    std::u32string text = u(c.text);
    // A fresh state for each row, so that no candidate or block of an earlier row can change the
    // result.
    ChunkState st;
    st.text = text;
    size_t s = text.find(u(c.value));
    // The end is the start plus the length in code points; the byte length of the C string would
    // be wrong for text beyond ASCII.
    recogniser_candidates(st, {{c.entity, s, s + u(c.value).size(), c.score}});
    std::string got = st.cands.empty() ? "" : st.cands[0].etype;
    EXPECT_EQ(got, c.expect) << c.text;
  }
}

TEST(RecogniserCandidates, ModelPersonsAndPlaces) {
  std::u32string text = u("Иван Petrov Anna Smith came from Catalonia, Italian food in Italian");
  ChunkState st;
  st.text = text;
  // The text holds Italian twice; rfind takes the last one, which has no noun after it, so it is
  // turned down as a place without help from the word food.
  size_t cat = text.find(U"Catalonia"), ita = text.rfind(U"Italian");
  // The range handed over runs from the Cyrillic first word up to the verb, and the step has to
  // move its start forward to Petrov.
  recogniser_candidates(st, {{"PERSON", 0, text.find(U" came"), 0.85},
                             {"NRP", cat, cat + 9, 0.85},
                             {"NRP", ita, ita + 7, 0.85}});
  ASSERT_EQ(st.model_persons.size(), 1u);  // only the run of capitalised Latin words
  EXPECT_EQ(st.model_persons[0], Range(text.find(U"Petrov"), text.find(U" came")));
  ASSERT_EQ(st.model_places.size(), 1u);
  EXPECT_EQ(st.model_places[0].first, cat);
}

TEST(FirstCandidates, IbanLabelEmailsAndSharedMailboxes) {
  std::u32string text = u("IBAN: GB82 WEST 1234 5698 7654 32. Write to jane.doe@example.com or payroll@acme.com.");
  ChunkState st;
  st.text = text;
  // The IBAN step runs first, and the expected list of types below relies on that order.
  labelled_ibans(st);
  email_candidates(st);
  // The payroll address is missing from the list: a shared mailbox names no person, so it is
  // blocked and gives no candidate.
  EXPECT_EQ(types(st), (std::vector<std::string>{"IBAN", "EMAIL"}));
  // A label alone earns 0.6, below the 1.0 that a later test gives to a checked value.
  EXPECT_EQ(st.cands[0].score, 0.6);
  EXPECT_TRUE(blocked_at(st, text.find(U"payroll")));
}

TEST(FirstCandidates, PersonalLinksAndBlockedSites) {
  std::u32string text = u("See https://www.linkedin.com/in/ann-lee/. Docs at https://docs.example.com/Ann-Lee, "
                          "code github.com/annlee and mail ann@github.com/x");
  ChunkState st;
  st.text = text;
  email_candidates(st);
  url_candidates(st);
  std::vector<std::u32string> urls;
  // Other steps write to the same list, so only the link candidates are picked out.
  for (const auto& c : st.cands)
    if (c.etype == URL) urls.push_back(text.substr(c.start, c.end - c.start));
  // The profile link keeps its closing slash but not the full stop of the sentence, a link needs
  // no scheme, and the host after ann@ is not taken as a link of its own.
  EXPECT_EQ(urls, (std::vector<std::u32string>{U"https://www.linkedin.com/in/ann-lee/", U"github.com/annlee"}));
  EXPECT_TRUE(blocked_at(st, text.find(U"docs.example")));
}

TEST(FirstCandidates, LabelledIbansByDashesAndBeforeWordsInCapitals) {
  std::u32string text = u("IBAN: BE13 7310 2468 0135 BANK TRANSFER\nIBAN no. GB55-TWNK-4051-6218-3746-28\n");
  ChunkState st;
  st.text = text;
  const size_t be = text.find(U"BE13");
  // Nineteen is four groups of four plus three spaces. The next word, BANK, also has four
  // capitals, so a reading by groups could run on into it.
  st.cands.push_back({be, be + 19, std::string(IBAN), 1.0, 90, ""});  // the recogniser's checked value
  labelled_ibans(st);
  ASSERT_EQ(st.cands.size(), 2u);  // the checked value stands; the dashed one comes from its label
  EXPECT_EQ(text.substr(st.cands[1].start, st.cands[1].end - st.cands[1].start), U"GB55-TWNK-4051-6218-3746-28");
  EXPECT_EQ(st.cands[1].score, 0.6);
}

// The host of a web address is blocked when it is a name but left open when it is an IP address,
// so that an IP address there can still be found. The scheme, brackets, port and path around it
// are blocked.
TEST(FirstCandidates, IpHostsOfWebAddressesStayReadable) {
  std::u32string text = u("See http://[2001:db8:4::12]/status, http://198.51.100.7:8080/x and https://docs.example.com/a.");
  ChunkState st;
  st.text = text;
  url_candidates(st);
  EXPECT_FALSE(blocked_at(st, text.find(U"2001")));
  EXPECT_FALSE(blocked_at(st, text.find(U"::12")));
  EXPECT_FALSE(blocked_at(st, text.find(U"198.51")));
  EXPECT_TRUE(blocked_at(st, text.find(U"status")));
  // This search lands on the bracket itself, one position before the open 2001 checked above, and
  // so pins the exact edge of the gap.
  EXPECT_TRUE(blocked_at(st, text.find(U"[2001")));
  EXPECT_TRUE(blocked_at(st, text.find(U":8080")));
  EXPECT_TRUE(blocked_at(st, text.find(U"docs.example")));
}

TEST(FirstCandidates, DatesOfBirthAndBlockedDates) {
  std::u32string text = u("DOB: 03/04/1990. Invoice date: 14/02/2019.");
  ChunkState st;
  st.text = text;
  // Ages are counted from this year and not from the clock, so the result stays the same in later
  // years.
  st.today_year = 2026;
  date_candidates(st);
  ASSERT_EQ(types(st), std::vector<std::string>{"DATE_OF_BIRTH"});
  EXPECT_EQ(st.cands[0].prio, 80);
  EXPECT_TRUE(blocked_at(st, text.find(U"14/02")));
  // A date of birth must stay unblocked; it lives on as a candidate, while the invoice date is
  // closed off.
  EXPECT_FALSE(blocked_at(st, text.find(U"03/04")));
}

TEST(CardNumber, LengthLuhnAndReference) {
  std::u32string text = u("Card: 4111111111111111");
  // The offset is where the number starts: 6 is the length of the label with its colon and space.
  // The calls below use 13 and 10 for their own labels in the same way.
  EXPECT_TRUE(_card_number(text, 6, U"4111111111111111"));
  EXPECT_FALSE(_card_number(text, 6, U"411111111111"));
  text = u("Booking ref: 4111111111111111");
  EXPECT_FALSE(_card_number(text, 13, U"4111111111111111"));
  text = u("Card ref: 4111111111111111");  // a card head is no reference
  EXPECT_TRUE(_card_number(text, 10, U"4111111111111111"));
  text = u("Patient ref: 12345");
  // Patient ref counts as a reference only with the last argument set; the same text without it is
  // turned down.
  EXPECT_TRUE(_txn_reference(text, 13, U"12345", true));
  EXPECT_FALSE(_txn_reference(text, 13, U"12345", false));
}

TEST(ChunkPass, ScansAroundTheirAnchorsLoseNoMatch) {
  // The samples put matches at line starts, after brackets and next to near misses. The Kelvin
  // sign and the long s fold to k and s when case is ignored, so a scan that looks only for the
  // plain letters would lose those two links.
  expect_scans_agree(_first_step_scans(), {
      "write jo.doe@example.co.uk, o'brien+x@mail.ie, a@b@c.com, x@-y.com, @@, j\u00f6rg@b\u00fccher.de.\n"
      "see linkedin.com/in/jane-doe\nWWW.GitHub.com/jdoe\n(twitter.com/jd)\nx.com/jd\n-instagram.com/jd\n"
      "www.facebook.com/jd.2\nTIKTOK.com/@jd\nmedium.com/@jd\ngitlab.com/jd\nxlinkedin.com/in/no\n"
      "lin\u212Aedin.com/in/k\nin\u017ftagram.com/s",
      "=VLOOKUP(\"Smith\",Sheet2!A1:B9,2)\n'Q1 plan'!C3 and 'a!b'!D4:E5\nData!$A$1, Sheet_1!A:C, x.Sheet!A1\n"
      "Wow! Great!! See Sheet3!ZZZ9( and 'very long sheet name that runs on and on past sixty chars!!'!A1 ok!",
  });
}

}  // namespace
}  // namespace tw::detail
