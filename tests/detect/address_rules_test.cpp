// Street addresses and postcodes: named, capital, prose and Continental
// streets with their numbers, units and towns; labelled house numbers; "at"
// and a number; US address lines; and UK, Canadian and US postcodes by shape
// and by what stands around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/text.h"
#include "detect/address_rules.h"
#include "detect/name_patterns.h"
#include "detect/phrase_alternation.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"
#include "tests/detect/scan_checks.h"

namespace tw::detail {
namespace {

// Decodes a UTF-8 literal into code points, the unit in which the rules count their offsets.
std::u32string u(const char* s) { return from_utf8(s); }

using Found = std::vector<std::tuple<std::string, std::string, int>>;  // (type, text, priority)

// Runs street_rules on a fresh state and flattens its candidates in the order they were added. The
// tables compare whole vectors, so a change in the order of the rules fails a case even when the
// same candidates come out. Overlapping and repeated candidates are kept, since nothing here
// resolves them.
Found run(const char* text, std::vector<Range> places = {}) {
  ChunkState st;
  std::u32string t = u(text);
  st.text = t;
  st.words.build(t);  // as the chunk pass does, so the word gates are at work
  // Ranges that stand for places a model has read; most cases pass none, so the rules then work
  // from the text alone.
  st.model_places = std::move(places);
  street_rules(st);
  Found out;
  // Each candidate is a half-open range, so its length is end minus start. The score is left out
  // of the result, and a change to it would go unnoticed by these tables.
  for (const Cand& c : st.cands) out.emplace_back(c.etype, to_utf8(t.substr(c.start, c.end - c.start)), c.prio);
  return out;
}

// Writes candidates as type:text/priority for failure messages, for instance CITY:Manchester/30.
std::string show(const Found& f) {
  std::string s;
  for (const auto& [t, v, p] : f) s += t + ":" + v + "/" + std::to_string(p) + " ";
  return s;
}

// A street named without a street type is read before a known town, where
// the line opens with the house number or an address cue stands before it.
TEST(StreetRules, StreetWithoutTypeBeforeATown) {
  // The house number and the street come out as separate candidates, at 54 and 55, and the town as
  // a third at 30. The empty cases each lack one condition or, like 3 Nights, read as a count, so
  // loosening the rule shows up there first.
  struct {
    const char* text;
    Found expected;
  } cases[] = {
      {"8 Moss Side, Manchester",
       {{"STREET_ADDRESS", "8", 54}, {"STREET_ADDRESS", "Moss Side", 55}, {"CITY", "Manchester", 30}}},
      {"Deliver to:\n4 Kingsway, Manchester",
       {{"STREET_ADDRESS", "4", 54}, {"STREET_ADDRESS", "Kingsway", 55}, {"CITY", "Manchester", 30}}},
      {"Mr J Smith\n8 Moss Side\nManchester\n",
       {{"STREET_ADDRESS", "8", 54}, {"STREET_ADDRESS", "Moss Side", 55}, {"CITY", "Manchester", 30}}},
      {"Flat 2, 8 Moss Side, Manchester",
       {{"STREET_ADDRESS", "8", 54}, {"STREET_ADDRESS", "Moss Side", 55}, {"CITY", "Manchester", 30},
        {"STREET_ADDRESS", "Flat 2", 54}}},
      {"3 Nights, Paris", {}},            // a count of things
      {"3 Nights\nParis", {}},
      {"Room 4 Smith, London", {}},       // no address cue, not at a line start
      {"8 Moss Side, Kellbridge", {}},    // no known town
  };
  // The text is run a second time for the message, which is evaluated only when the comparison
  // fails.
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text << " -> " << show(run(c.text));
  // In a numbered list of people and their towns the name stays a person's.
  ChunkState st;
  // Same shape as the street lines above: a number at the line start, two capitalised words, a
  // comma and a town. Only the person candidate added below tells the two readings apart.
  std::u32string t = u("1 Oliver Twist, London");
  st.text = t;
  // Range 2 to 14 covers Oliver Twist. It must be in the state before street_rules runs, because
  // the rule can only give way to candidates already there.
  st.cands.push_back({2, 14, std::string(PERSON), 0.85, 45, ""});
  street_rules(st);
  // Checks street addresses alone; a candidate of another type, such as the town, would not fail
  // the test.
  EXPECT_TRUE(std::none_of(st.cands.begin(), st.cands.end(), [](const Cand& c) { return c.etype == STREET_ADDRESS; }));
}

// Many cases come in pairs that differ in one feature. Julia Hill is a street after "lives on" but
// not before "said"; Church St needs a house number; North belongs to the street when a number
// precedes it and is left off otherwise. When changing a rule, look at both halves of such a pair.
TEST(StreetRules, FindsEachPartOfTheAddress) {
  // The priority shows which reading made a candidate: in 14 Harrow Road the number before the
  // street has 55, in Harrow Road, 12 the number after it has 54, and a bare number after "at" has
  // 40. One number may be found by several rules, as 42 is in the maple grove case, once inside
  // the street at 55 and again at 40 and 53.
  struct {
    const char* text;
    Found expected;
  } cases[] = {
      {"Call me at 14 Harrow Road", {{"STREET_ADDRESS", "14", 55}, {"STREET_ADDRESS", "Harrow Road", 55}}},
      {"Harrow Road is shut", {{"STREET_ADDRESS", "Harrow Road", 55}}},
      // A sentence's last word is no part of the street the next one names;
      // a short abbreviation is.
      {"on Friday. The Harrow Road office", {{"STREET_ADDRESS", "Harrow Road", 55}}},
      {"in Leeds. Harrow Road is shut", {{"STREET_ADDRESS", "Harrow Road", 55}}},
      {"by 5 Friday. Harrow Road is shut", {{"STREET_ADDRESS", "Harrow Road", 55}}},
      {"she lives on St. James Street", {{"STREET_ADDRESS", "St. James Street", 55}}},
      {"Julia Hill said", {}},
      {"she lives on Julia Hill", {{"STREET_ADDRESS", "Julia Hill", 55}}},
      {"see Church St", {}},
      {"see 12 Church St", {{"STREET_ADDRESS", "12", 55}, {"STREET_ADDRESS", "Church St", 55}}},
      {"Station Bank Road", {{"STREET_ADDRESS", "Station Bank Road", 55}}},
      {"Acme Holdings Road", {}},
      {"12 North Elm Street", {{"STREET_ADDRESS", "12", 55}, {"STREET_ADDRESS", "North Elm Street", 55}}},
      {"North Elm Street", {{"STREET_ADDRESS", "Elm Street", 55}}},
      {"Harrow Road, 12", {{"STREET_ADDRESS", "Harrow Road", 55}, {"STREET_ADDRESS", "12", 54}}},
      {"14 Harrow Road, Kellbridge",
       {{"STREET_ADDRESS", "14", 55}, {"STREET_ADDRESS", "Harrow Road", 55}, {"CITY", "Kellbridge", 30}}},
      {"14 Harrow Road, Flat 3B",
       {{"STREET_ADDRESS", "14", 55}, {"STREET_ADDRESS", "Harrow Road", 55}, {"STREET_ADDRESS", "Flat 3B", 54}}},
      {"12 NORTH ELM ST APT 4", {{"STREET_ADDRESS", "12", 55}, {"STREET_ADDRESS", "NORTH ELM ST APT 4", 55}}},
      {"Ref 9\n12A N. ELM ST", {{"STREET_ADDRESS", "12A", 55}, {"STREET_ADDRESS", "N. ELM ST", 55}}},
      {"near 5th Ave and 12 5th Ave", {{"STREET_ADDRESS", "12", 55}, {"STREET_ADDRESS", "5th Ave", 55}}},
      {"take Route 66 west", {{"STREET_ADDRESS", "Route 66", 55}}},
      {"she lives at 42 maple grove road, springfield ma 01101",
       {{"STREET_ADDRESS", "42 maple grove road", 55},
        {"CITY", "springfield", 31},
        {"ZIP", "01101", 52},
        {"STREET_ADDRESS", "42", 40},     // "at" and a number
        {"STREET_ADDRESS", "42", 53}}},  // a number after "lives"
      {"Flat: 7", {{"STREET_ADDRESS", "7", 54}}},
      {"House No. 12", {{"STREET_ADDRESS", "12", 54}}},
      {"Flat No: 3", {{"STREET_ADDRESS", "3", 54}}},
      // "no" as another label's number word: the number is that label's.
      {"Tel no: 029 2018 0451", {}},
      {"Tel.no.:029 2018 0451", {}},
      {"Flat 7 is free", {}},
      {"Calle de la Paz 15, 2º B", {{"STREET_ADDRESS", "Calle de la Paz", 55}, {"STREET_ADDRESS", "15, 2º B", 54}}},
      {"Calle Mayor 2024", {}},
      {"Lindenstraße 5", {{"STREET_ADDRESS", "Lindenstraße", 55}, {"STREET_ADDRESS", "5", 54}}},
      {"Kirchweg 12a", {{"STREET_ADDRESS", "Kirchweg", 55}, {"STREET_ADDRESS", "12a", 54}}},
      {"5 rue des Lilas", {{"STREET_ADDRESS", "5", 54}, {"STREET_ADDRESS", "rue des Lilas", 55}}},
      {"Siège social : 5 rue des Lilas", {}},
      {"5 rue des Lilas, Acme Holdings", {}},
      {"at 5pm, at 12%, priced at 300, at 15 and at 7, then", {}},
      {"at 221, Baker", {{"STREET_ADDRESS", "221", 40}}},
      {"meet at 1200", {{"STREET_ADDRESS", "1200", 40}}},
      {"my address is 42 Elmwood", {{"STREET_ADDRESS", "42", 53}}},
      {"I live 5 minutes away", {}},
      {"1600 Pennsylvania Ave, Washington, DC 20500",
       {{"STREET_ADDRESS", "1600", 55}, {"STREET_ADDRESS", "Pennsylvania Ave", 55},
        {"STREET_ADDRESS", "1600 Pennsylvania Ave", 54}, {"ZIP", "20500", 52}, {"ZIP", "20500", 51}}},
  };
  // Order matters in this comparison: a case with several candidates lists them as the rules add
  // them, not by their place in the text.
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text << " -> " << show(run(c.text));
}

// A full UK code such as SW1A 2AA is taken after a town, but the Canadian shape needs a place or
// province before it and the bare outward code BS1 needs a label or a known place. Five digits
// need similar support: NY 10001 passes, while $12345 and No. 12345 do not.
TEST(StreetRules, PostcodesByShapeAndContext) {
  // One code can be found twice: in Springfield, IL 62704 it is added at 52 and again at 51. For
  // D-12345 Berlin only the digits are marked, and only under a street line; after Dear Ann the
  // same line gives nothing.
  struct {
    const char* text;
    Found expected;
  } cases[] = {
      {"London SW1A 2AA", {{"ZIP", "SW1A 2AA", 52}}},
      {"Montreal, H3Z 2Y7", {{"ZIP", "H3Z 2Y7", 53}}},
      {"code QC H3Z 2Y7", {{"ZIP", "H3Z 2Y7", 53}}},
      {"text H3Z 2Y7 alone", {}},
      {"Postcode: BS1", {{"ZIP", "BS1", 51}}},
      {"Bristol, BS1", {}},
      {"lives in NY 10001", {{"ZIP", "10001", 51}}},
      {"lives in Boise ID 83702", {{"ZIP", "83702", 51}}},
      {"her employee ID 88213 was issued", {}},  // the label of a person's number, not Idaho
      {"Student ID 88213", {}},
      {"Springfield, 62704", {{"ZIP", "62704", 51}}},
      {"paid $12345 and No. 12345", {}},
      {"Springfield, IL 62704", {{"CITY", "Springfield", 31}, {"ZIP", "62704", 52}, {"ZIP", "62704", 51}}},
      {"Lindenstraße 5\nD-12345 Berlin",
       {{"STREET_ADDRESS", "Lindenstraße", 55}, {"STREET_ADDRESS", "5", 54}, {"ZIP", "12345", 52}}},
      {"Dear Ann\nD-12345 Berlin", {}},
      {"Dublin D02 X285", {{"ZIP", "D02 X285", 52}}},
      {"Co. Cork, P31 KX72", {{"ZIP", "P31 KX72", 52}}},
      {"Raheny, Dublin 5, D05 X2K8", {{"ZIP", "D05 X2K8", 52}}},
      {"Dublin 6W D6W FN78", {{"ZIP", "D6W FN78", 52}}},
      // The code on its own line under the town, as in an address block.
      {"Co. Cork\nT12 X5P8", {{"ZIP", "T12 X5P8", 52}}},
      {"Raheny, Dublin 5\r\nD05 X2K8", {{"ZIP", "D05 X2K8", 52}}},
      {"Ticket 5\nA12 BC34", {}},
      {"Ticket 5, A12 BC34", {}},
      {"Eircode: T12 4567", {{"ZIP", "T12 4567", 52}, {"ZIP", "T12", 51}}},
      {"Ref C12 4567, Part A12 AC34", {}},  // an Eircode's shape alone is no postcode
      {"Toowoomba QLD 4350", {{"ZIP", "4350", 52}}},
      {"Toowoomba, QLD 4350, Australia", {{"ZIP", "4350", 52}}},
      {"Vic 3000 runners", {}},  // a state's code is written in capitals
  };
  // An empty expected list means no candidate of any type, so a stray town or street fails these
  // cases too.
  for (const auto& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text << " -> " << show(run(c.text));
  // A town the model read makes the outward code after it a postcode.
  EXPECT_EQ(run("Bristol, BS1", {{0, 7}}), (Found{{"ZIP", "BS1", 51}}));
}

// The ranges join a street with its number, which the candidates hold apart, and they cover either
// order of the two.
TEST(StreetRules, StreetRangesRunFromTheHouseNumber) {
  ChunkState st;
  std::u32string t = u("at 14 Harrow Road and Kirchweg 12a");
  st.text = t;
  street_rules(st);
  // 14 starts at 3 and Road ends at 17. In the second address the number follows the street, so
  // the range starts at Kirchweg, 22, and ends after 12a, 34.
  EXPECT_EQ(st.street_ranges, (std::vector<Range>{{3, 17}, {22, 34}}));
}

// The gated scans are a shortcut, and the risk is a match lost in silence. The samples therefore
// mix true matches with near misses, such as a street word run on into a digit, an underscore or
// an accented letter.
TEST(StreetRules, SkippedScansLoseNoMatch) {
  // The street words read as plain words, so the named-street scan looks them up in a set.
  auto street_words = literal_phrases(STREET_SUFFIX);
  // Must hold before the list is dereferenced. If an edit to STREET_SUFFIX makes it more than
  // plain words, this fails first.
  ASSERT_TRUE(street_words.has_value());
  // A floor rather than an exact count, so street words may be added without touching the test.
  EXPECT_GT(street_words->size(), 60u);
  // Labels in capitals, after a hyphen or bracket, with a Kelvin sign or long
  // s where the pattern ignores case, and words the gates must not miss.
  expect_scans_agree(_street_scans(), {
      "Building No: 12\nHOUSE NUMBER 7\n(apt: 4B)\nflat# 9\nUnit: 3\n-suite: 210\nROOM: 5\nNo.: 14\nlot: 3\n"
      "\u017fuite: 7\nbldg: 2\nStreet No. 40\nblock: 9\nplot: 11\nste# 4\nbuilding: 8\nxapt: 5 (not a label)",
      "she lives at 12 larch lane\nwe moved to 4 oak road\nhis home: 9 elm st\n(staying at 3 ash way)\n"
      "a house on 5 birch drive\naddress 7 pine court\nresiding at 3 fir place\nLIVING AT 2 yew close",
      "Address: 14 Baker Street\nLIVING at 221 B\nresides near 5 Hill\nlocated at 10 Park\nreside\u017f in 3 Elm\n"
      "lives: 4 Main\nIPv4 address 10 Mill",
      "Ul. Mickiewicza 12\nCalle Mayor 10\nC/ Mayor 3\nul. D\u0142uga 5\nal. Jana 7\nAvda. Sol 4\nVia Roma 12\n"
      "Piazza Navona 3\nCarrer Gran 5\nRua Augusta 9\nViaRoma 12\nAvdaSol 4\nCalleLuna 7\nTraves\u00eda Sur 2",
      "10 rue de Rivoli\n5 bis avenue Foch\n3, place Vend\u00f4me\n12 av. Victor Hugo\n7 boulevard Haussmann\n"
      "4 quai Voltaire\n2 all\u00e9e Verte\n9 impasse Roux\n1 route Blanche\n6 rueGrande",
      "3 Heol y Bont\n12 Calle Mayor\n5 Rue Cler\n9 Avenue de France\n14 Via Roma\n2 Stryd Fawr\n"
      "8 Boulevard du Roi\n4 L\u00f4n Goch",
      "Apt 5, Leeds\nApartment #12, Leeds\nFlat 3B, York\n(Apt. 4, Leeds)\n-Flat 7, Bath\nApt5, Ely",
      "at 12, Leeds\n@ 4B\n(at\t77)\nthat 5\nx@ 9\nAt 12\nat  3rd\n-at 40 Elm\n@\t5",
      "12 Larchmont Way\n14A-2, Old Kent  Road.\nx.Foo Bar Lane\n3/4 St James\t Street\nO'Neil  Close\n"
      "9, \u00c9cole Mews, Leeds\nSt Ann\u2019s Gate\nWay\n12 a b Road\nFoo Road2\n7 Upper High  Green Park\n"
      "1 Two Three Four Five Road\n7 Upper High Lower Road\nMain St. 5\nTHE MALL\nlarch lane\n10 Rue-de-Paris Walk\nfoo\tBar\tBaz Row",
      "4 Elm Road9 x\n5 Elm Hill_ y\n6 Elm Road\u00e9\n7 Elm Park\u212A\n8 Elm Lane\u0301 z\n9 Elm Way\u0661\n"
      "10 Elm St.\n11 Elm Rd, Leeds\n12 Elm ROAD\n13 Elm Roads\n14 Elm Ro\n15 Elm Road\u00a0x\n16 Elm Sq-1\n17 Elm Gardens",
      "Hauptstra\u00dfe 5, Kurf\u00fcrstendamm 12a, Haupt-Stra\u00dfe 7, Am Markt 3, Marktplatz 4-6, \u00d6sterstr. 9",
      "Keizersgracht 123, Vesterbrogade 3, Drottninggatan 5, Mannerheimintie 2, Karl Johans gate 1, Damm 3",
      "London SW1A 1AA, M1 1AE, B33 8TH, CR2 6XH, DN55 1PT, outward SW1A and EC1, W1 or X9",
      "Toronto ON M5V 3L9, K1A 0B1, H3Z2Y7, zip 90210, 12345-6789, 02139 and 123456",
      "Cork P31 KX72, D6W 1234, T12-4567, xA65 F4E2 and D02X285",
      "Fitzroy VIC 3065, Toowoomba QLD\t4350, NSW 2000.5, xSA 5000, ACT 26001, vic 3000 and WA 6000",
      "Line\n10115 Berlin\n  D-80331 M\u00fcnchen\nA-1010 Wien\nAB-1234 Town\n1234 AB\n75001 Paris 1er",
      "8 Moss Side, Manchester\n3 Nights, Paris\nFlat 2, 8a, Moss Side\nLeeds\n12345 Foo, Bar\n1a,\tRose Hill\r\nYork\n"
      "x12 Moss, Leeds\n1.5 Moss, Leeds\n\u0661\u0662 Moss, Leeds\n12\u00a0Moss, Leeds\n4\t\u00c9cole Road, \u00c9vry\n"
      "7 \u212Aent Way, Leeds\n(9 Oak Tree, Bath)-\n2ab Elm, York\n1234 Long Acre Lane, Old Kent Town\n"
      "5 \u00c9cole, Paris\n6 E\u0301cole, Paris\n7 OAK, Leeds\n8 Oak\n9 O\n10 \u0130zmir Yolu, Bursa\n11 Ab, Cd",
  });
}

// Each gate is checked against a slow but plain pattern for the same short part. A gate that
// misses a line would lose addresses, and one that reports extra lines fails here as well, since
// the two sets of lines must be equal.
TEST(StreetRules, LineGatesFindTheLinesTheirPatternsWould) {
  // The short parts the line-gated street patterns need, as patterns: the
  // finders must pick out exactly the lines on which these match.
  std::u32string states;
  // Joins the state codes into one alternation for the last pattern.
  for (const auto& code : tables_seam::US_STATE_ABBR()) {
    // Two ASCII capitals per code mean that nothing in the alternation needs escaping, and that
    // each code also fits the [A-Z]{2} of the state and ZIP pattern.
    EXPECT_TRUE(code.size() == 2 && code[0] >= U'A' && code[0] <= U'Z' && code[1] >= U'A' && code[1] <= U'Z');
    states += (states.empty() ? U"" : U"|") + code;
  }
  // The order must be that of _street_line_gates(), because the loop pairs the two lists by index
  // and checks the names. The gaps are written [ \t] and not \s so that no match runs over a line
  // end, which would blur the line it belongs to.
  const std::vector<std::pair<std::string, std::u32string>> oracles = {
      {"route", UR"((?:Route|Highway|Hwy|Road|Interstate)[ \t]+[0-9])"},
      {"ordinal", UR"([0-9](?:st|nd|rd|th)[ \t])"},
      {"capitals", UR"([0-9][A-Z]?[ \t]+[A-Z][A-Z'.-]*[ \t])"},
      {"state and ZIP", UR"([A-Z]{2}[ \t]+[0-9]{5})"},
      {"town, state and ZIP", U",[ \\t]*(?:" + states + U")[ \\t]+[0-9]{5}"},
  };
  const char* texts[] = {
      "Route 66\nold Highway\t1\nXRoute 5\nHwy9\nRoad  12 and Interstate 95\nroute 7\nRoads 4",
      "on 21st Street\n3rd\tAve\n2nd\n4TH St\n101th x\n1st,\n5 th St",
      "12 MAIN ST\n4B OAK RD\n7 O'NEIL WAY\n9B\tELM\n3 Main St\n12  A \n5B OAK\n8 AB-C.D ",
      "Springfield, IL 62704\nIL  12345\nXIL 1234\nil 12345\nAB 123456\nCA\t90210-1234",
      "Springfield, IL 62704\nAustin,TX 78701\n, ZZ 12345\n,NY  10001\nBoston MA 02101\n, CA 9021",
  };
  const auto gates = _street_line_gates();
  // Equal sizes keep the indexing of both lists in range; a new gate needs its own pattern here.
  ASSERT_EQ(gates.size(), oracles.size());
  for (const char* t : texts) {
    const std::u32string text = from_utf8(t);
    // A line's number is the count of line feeds before the position, so the first line is 0.
    auto line_of = [&](size_t at) { return std::count(text.begin(), text.begin() + at, U'\n'); };
    for (size_t k = 0; k < gates.size(); ++k) {
      // Stops at once when the lists are out of step, since comparing a gate with another gate's
      // pattern would mean nothing.
      ASSERT_EQ(gates[k].first, oracles[k].first);
      // Sets of lines, not of positions: a gate may point anywhere on the line, and several hits
      // on one line count once.
      std::set<long> want, got;
      for (const Match& m : Regex(oracles[k].second).find_all(text)) want.insert(line_of(m.start()));
      for (size_t at : gates[k].second(text)) got.insert(line_of(at));
      EXPECT_EQ(got, want) << gates[k].first << " in: " << t;
    }
  }
}

// The range passed in covers the street part alone, and the answer depends on what stands around
// it as well.
TEST(HouseStreet, StreetPartOfANumberedLine) {
  std::u32string t = u("12 Acme Road, Suite 4");
  // 3 to 12 is Acme Road: the number stands before it and a unit follows the comma.
  EXPECT_TRUE(_house_street(t, 3, 12));
  t = u("12 Acme Road Suite");
  // Here the range takes in the unit word itself and reaches the end of the text.
  EXPECT_TRUE(_house_street(t, 3, 18));
  t = u("12 Acme Road is here");
  // Same range and same words as in the first case; only the text after the range changes the
  // answer.
  EXPECT_FALSE(_house_street(t, 3, 12));  // no unit or town tail after it
  t = u("Acme Road, Suite 4");
  EXPECT_FALSE(_house_street(t, 0, 9));  // no house number
  t = u("12 Acme Holdings, Suite 4");
  // The number and the unit are both present, so the missing street type alone decides.
  EXPECT_FALSE(_house_street(t, 3, 16));  // no street type
}

// The quick check must give the pattern's answer in both directions: a wrong no would lose a
// postcode, a wrong yes would accept one without a label.
TEST(ZipLabel, SkipsThePatternOnlyWhereNoLabelWordStands) {
  // Yields the pattern and the quick check as a pair, so the test compares the two directly and
  // needs no column of expected answers.
  const auto [rx, fast] = _zip_label_check();
  // Besides real labels there are other labels, an empty one, a cut-off one, and words with
  // look-alike letters, such as U+0261 in place of g.
  const char* labels[] = {"ZIP: ", "Zip code ", "Post code:", "postcode#", "POSTAL CODE = ", "PIN code: ", "Region <b>",
                          "area ", "District - ", "zone:", "Outcode ", "Name: ", "Phone: ", "", "zi", "\u017fone ",
                          "re\u0261ion: ", "city, state zip ", "postcode\u00a0", "ZIP:\n"};
  // The pattern is searched for anywhere in the label, not matched against the whole of it.
  for (const char* l : labels) EXPECT_EQ(fast(u(l)), rx->contains(u(l))) << l;
}

TEST(StreetSuffixWord, LookUpAgreesWithThePattern) {
  // The whole word must match, with at most one full stop added, so text such as Rd followed by a
  // space tests that nothing is trimmed. Built once, as it is static.
  static const Regex whole(STREET_SUFFIX + U"\\.?");
  // The variants probe case, stops, blanks and plurals; one spelling of Lane has the Cyrillic
  // U+0430 in place of its a.
  const char* words[] = {"Road", "Rd", "Rd.", "Road.", "road", "ROAD", "Rd..", "Roads", "St", "St.", "Street", "Ro",
                         "", ".", "Gdns", "Cottages", "Lane\u00e9", "L\u0430ne", "Rd ", " Rd", "Way.", "Wynd", "Xyz."};
  for (const char* w : words) EXPECT_EQ(street_suffix_word(u(w)), whole.full_match(u(w))) << w;
  const auto listed = literal_phrases(STREET_SUFFIX);
  ASSERT_TRUE(listed.has_value());
  // Walks the full list, so a street word added to the pattern but unknown to the look-up fails
  // here even when the samples above do not contain it.
  for (const std::u32string& w : *listed) {
    EXPECT_TRUE(street_suffix_word(w)) << to_utf8(w);
    // The optional stop applies to each word, full forms as well as abbreviations.
    EXPECT_TRUE(street_suffix_word(w + U".")) << to_utf8(w);
  }
}

}  // namespace
}  // namespace tw::detail
