// EMF drawings: the strings of every text record, EMF+ record and
// description read with their places, joined into units the way they are
// drawn, written back into their own records (re-encoded, re-spaced,
// re-sized) while every other record keeps its bytes; hostile records fail
// with their reason instead of being read past their end.
#include <gtest/gtest.h>

#include "formats/office/emf.h"
#include "formats/office/readers.h"
#include "formats/office/vector.h"
#include "formats/text/codecs.h"
#include "tests/formats/office/drawing_fixtures.h"

namespace tw::office {
namespace {

namespace E = test::emf;

// The records of a drawing as (type, bytes).
std::vector<std::pair<uint32_t, std::string>> records(std::string_view d) {
  std::vector<std::pair<uint32_t, std::string>> out;
  // A record starts with its type and size, four bytes each, and the size counts from the type
  // onward, so adding it to pos lands on the next record. The + 8 keeps both reads inside the
  // drawing.
  for (size_t pos = 0; pos + 8 <= d.size();) {
    uint32_t type = le32(d, pos), size = le32(d, pos + 4);
    out.emplace_back(type, std::string(d.substr(pos, size)));
    pos += size;
    // Type 14 is the end record of an EMF. Bytes behind it belong to no record, so they are left
    // out and back() of the list is the end record in a whole drawing.
    if (type == 14) break;
  }
  return out;
}

std::vector<int32_t> advances_of(const DrawnText& t) {
  std::vector<int32_t> out;
  for (double a : t.adv) out.push_back(int32_t(a));
  return out;
}

// The state add_drawn_text and apply_unit work on, kept together so that a test gets a fresh set
// with one declaration.
struct Units {
  OfficeEngine engine;
  std::map<std::string, long long> stats;
  std::vector<std::string> warnings, unchecked;
  // Members are initialised in the order they are declared, so ctx has to stay below the four it
  // is built from.
  Ctx ctx{engine, stats, warnings, unchecked};
  std::vector<std::u32string> texts() const {
    std::vector<std::u32string> out;
    for (const Unit& u : ctx.units) out.push_back(u.text);
    return out;
  }
};

// Each case is drawn into its own Units and the texts of the resulting units are compared in
// order, so a wrong blank, line break or split between units shows up.
TEST(DrawnText, StringsJoinIntoLinesAndLinesIntoUnits) {
  struct S {
    std::u32string text;
    double x, y;
    // One width per character, so x plus their sum is where the string ends. "Name:" at 0 with
    // five widths of 8 ends at 40, and a start at 80 leaves a gap that becomes a blank; "J" at 100
    // ends at 110, just where "o" starts, so nothing goes between. An empty list leaves the end
    // unknown.
    std::vector<double> adv;
  };
  // Two of these and their line break make 1500 + 1 + 1500 = 3001 characters in one unit; the
  // third string then opens a new one. The case pins that the split falls on a line break and not
  // inside a line.
  std::u32string long_line(1500, U'a');
  // In the case with "EU El", 30 + 31 = 61 is where "-" starts and 61 + 4 = 65 where "Kala" does,
  // so the three join without blanks. "HU" at 29 lies left of the end of "Kala" at 92 and starts a
  // line although its baseline is the same.
  struct Case {
    const char* what;
    std::vector<S> strings;
    std::vector<std::u32string> units;
  } cases[] = {
      {"a name drawn letter by letter", {{U"J", 100, 50, {10}}, {U"o", 110, 50, {10}}, {U"h", 120, 50, {10}}, {U"n", 130, 50, {10}}},
       {U"John"}},
      {"label and value with a gap", {{U"Name:", 0, 50, {8, 8, 8, 8, 8}}, {U"Anna Berg", 80, 51, {}}}, {U"Name: Anna Berg"}},
      {"label and value on two baselines", {{U"Name:", 0, 50, {}}, {U"Anna Berg", 0, 70, {}}}, {U"Name:\nAnna Berg"}},
      {"runs without advances get a blank", {{U"Anna", 0, 50, {}}, {U"Berg", 41, 50, {}}}, {U"Anna Berg"}},
      {"a trailing blank needs no other", {{U"Anna ", 0, 50, {}}, {U"Berg", 300, 50, {}}}, {U"Anna Berg"}},
      {"empty strings do not count", {{U"Anna", 0, 50, {10, 10, 10, 10}}, {U"", 0, 90, {}}, {U"Berg", 40, 50, {}}},
       {U"AnnaBerg"}},
      {"labels drawn at one point in their own transforms stay apart",
       {{U"20", 233, 12, {7, 7}}, {U"40", 233, 12, {7, 7}}, {U"100", 230, 12, {7, 7, 7}}},
       {U"20\n40\n100"}},
      {"a string starting left of the last one's end starts a line",
       {{U"EU El", 30, 12, {8, 9, 3, 8, 3}}, {U"-", 61, 12, {4}}, {U"Kala", 65, 12, {10, 7, 3, 7}},
        {U"HU", 29, 12, {}}, {U"Total", 29, 12, {}}},
       {U"EU El-Kala\nHU\nTotal"}},
      {"a long unit is closed at a line break",
       {{long_line, 0, 0, {}}, {long_line, 0, 20, {}}, {U"tail", 0, 40, {}}},
       {long_line + U"\n" + long_line, U"tail"}},
  };
  for (Case& c : cases) {
    // Declared ahead of u and so destroyed after it: a unit leads back to the strings it was
    // joined from, which is how apply_unit can change a drawing.
    std::deque<DrawnText> strings;
    for (const S& s : c.strings) strings.emplace_back(s.text, s.x, s.y, s.adv);
    Units u;
    add_drawn_text(strings, "word/media/image1.emf", u.ctx);
    EXPECT_EQ(u.texts(), c.units) << c.what;
  }
}

TEST(DrawnText, SmallOperations) {
  // With an unchanged count the old widths come back as they were, uneven ones included, and not
  // their mean of 10.
  EXPECT_EQ(respace({10, 12, 8}, 3), (std::vector<int32_t>{10, 12, 8}));
  EXPECT_EQ(respace({10, 10, 10, 10}, 6), (std::vector<int32_t>(6, 10)));
  // Mean 2.5: halves round to the even neighbour, the span stays round(n x mean).
  EXPECT_EQ(respace({2, 3}, 4), (std::vector<int32_t>{2, 3, 3, 2}));
  // Without old widths there is no mean to spread, so the result is zeros in the number asked for.
  EXPECT_EQ(respace({}, 2), (std::vector<int32_t>{0, 0}));

  // An accent can be dropped where Unicode splits the letter into a base and a mark, as with Ž, ó
  // and ź. Ł has no such split, so it turns into "?" on a page that lacks it.
  struct Enc {
    std::u32string text;
    const char* page;
    std::string bytes;
  } encs[] = {
      {U"Пётр", "cp1251", "\xCF\xB8\xF2\xF0"},
      {U"Žofia", "cp1251", "Zofia"},       // a letter the page lacks loses its accent
      {U"Ωmega", "cp1251", "?mega"},       // one with no plain form becomes "?"
      {U"Łódź", "cp1250", "\xA3\xF3\x64\x9F"},
      {U"Łódź", "no-such-page", "?odz"},  // an unknown page: cp1252 without accents
  };
  for (const Enc& e : encs) EXPECT_EQ(encode_page(e.text, e.page), e.bytes) << e.page;
  EXPECT_EQ(decode_page("\xC8\xE2\xE0\xED", "cp1251"), U"Иван");
  // Byte 0x81 has no character in cp1252 and gives U+FFFD, which keeps one character per byte. The
  // literal is in two pieces because "c" is a hex digit and would otherwise be taken into the
  // escape.
  EXPECT_EQ(decode_page("ab\x81" "c", "cp1252"), U"ab\uFFFDc");

  // The wide text starts at byte 2 + 17 + 1 + 7 + 2 = 29, an odd offset, so a search that looked
  // for UTF-16 at even offsets would miss it.
  std::string blob = std::string("\x01\x02") + "Anna Berg, Flat 2" + '\0' + "xy12345" + std::string("\0\0", 2) +
                     E::w(U"Peter Smith") + "ab";
  // "xy12345" and the closing "ab" are printable too but are not reported: a run with two letters
  // is too little to count as text.
  EXPECT_EQ(printable_runs(blob), (std::vector<std::u32string>{U"Anna Berg, Flat 2", U"Peter Smith"}));
  EXPECT_TRUE(printable_runs("12345678 ;;;;;;").empty());

  // A cut never leaves half a surrogate pair.
  EXPECT_EQ(fixed_utf16(U"ab\U0001F600", 6), E::w(U"ab") + std::string(2, '\0'));
  // Two characters take 4 bytes and the other 4 are zeros, so the result has the length asked for
  // whether the text was cut or filled.
  EXPECT_EQ(fixed_utf16(U"ab", 8), E::w(U"ab") + std::string(4, '\0'));
}

// The full path of a change: the constructor reads the strings, add_drawn_text joins them into a
// unit, apply_unit puts the new text back into the strings, and build writes the records. Reading
// the result again checks it from outside.
TEST(Emf, ANameDrawnLetterByLetterIsWrittenBackAtTheOldMeanWidth) {
  // The last width is 12 and the others 10, so a width carried over from a record can be told from
  // one made up.
  const std::string d = E::emf({E::text_w(100, 50, U"J", {10}), E::text_w(110, 50, U"o", {10}),
                                E::text_w(120, 50, U"h", {10}), E::text_w(130, 50, U"n", {12})});
  DrawingSink sink;
  Emf emf(d, sink);
  Units u;
  add_drawn_text(emf.emf_items, "ppt/media/image1.emf", u.ctx);
  ASSERT_EQ(u.texts(), std::vector<std::u32string>{U"John"});
  // The change covers characters 0 up to but not including 4 of the unit, that is, all four
  // records at once. Eight letters then have to be shared out among records that held one each.
  apply_unit(u.ctx.units[0], {Rep{0, 4, U"John", U"Peterson", "PERSON"}}, u.stats);
  // The path given to add_drawn_text comes back here: changing a unit marks the file it was read
  // from.
  EXPECT_TRUE(u.ctx.dirty.count("ppt/media/image1.emf"));

  const std::string out = emf.build();
  DrawingSink again_sink;
  Emf again(out, again_sink);
  std::u32string joined;
  for (const DrawnText& t : again.emf_items) {
    joined += t.text;
    // Each record's advances are as many as its letters, at its old width.
    ASSERT_EQ(t.adv.size(), t.text.size());
    // With one old width per record the mean is that width, so more letters in a record repeat 10
    // or 12 and no third value may appear.
    for (double a : t.adv) EXPECT_TRUE(a == 10 || a == 12);
  }
  EXPECT_EQ(joined, U"Peterson");
  // Bytes 48 to 51 of the EMF header hold the size of the whole file, which has to follow when
  // records grow.
  EXPECT_EQ(le32(out, 48), out.size());
  // Longer text goes into the existing records and adds none, so the number of records stays what
  // it was.
  EXPECT_EQ(records(out).size(), records(d).size());
}

// Each case changes one string directly, without units, then looks for the expected bytes in the
// output and reads the output again, so writer and reader are checked against each other.
TEST(Emf, EachTextRecordKindIsRewrittenInItsOwnEncoding) {
  struct Case {
    const char* what;
    // May hold several records in a row. The font cases put a font in front because its charset
    // decides the page of the 8-bit text after it: 204 gives cp1251 and 136 gives cp950, where a
    // character can take two bytes.
    std::string record;
    size_t which;           // the string changed
    std::u32string before;  // as read
    std::u32string after;   // written
    std::string bytes;      // expected inside the rebuilt record
  } cases[] = {
      {"wide", E::text_w(0, 0, U"Anna Berg", {7, 7, 7, 7, 7, 7, 7, 7, 7}), 0, U"Anna Berg", U"Jo Li", E::w(U"Jo Li")},
      {"8-bit cp1252", E::text_out({{0, 0, "Jos\xE9", {9, 9, 9, 9}}}, false), 0, U"José", U"Zoë Kell", "Zo\xEB Kell"},
      {"8-bit after a Cyrillic font", E::font(204) + E::text_out({{0, 0, "\xC8\xE2\xE0\xED", {}}}, false), 0, U"Иван",
       U"Žofia Пётр", "Zofia \xCF\xB8\xF2\xF0"},
      {"8-bit after a Traditional Chinese font", E::font(136) + E::text_out({{0, 0, "\xA4\xFD\xA4\x70\xA9\xFA", {}}}, false),
       0, U"王小明", U"碁€", "\xF9\xD6\xA3\xE1"},
      {"several strings", E::text_out({{0, 0, E::w(U"Tel"), {}}, {40, 0, E::w(U"0123 456"), {5, 5, 5, 5, 5, 5, 5, 5}},
                                        {0, 20, E::w(U"end"), {}}}, true, true),
       1, U"0123 456", U"0999 111 222", E::w(U"0999 111 222")},
      {"small text 8-bit", E::small_text(5, 6, "Anna", true), 0, U"Anna", U"Jürgen", "J\xFCrgen"},
      {"small text 8-bit takes UTF-16", E::small_text(5, 6, "Anna", true), 0, U"Anna", U"Łukasz", E::w(U"Łukasz")},
      {"small text wide", E::small_text(5, 6, E::w(U"Anna"), false), 0, U"Anna", U"Ola", E::w(U"Ola")},
  };
  for (Case& c : cases) {
    // A second text follows the one changed, to show that a record of a new size leaves what comes
    // after it alone.
    const std::string d = E::emf({c.record, E::text_w(0, 90, U"unchanged")});
    DrawingSink sink;
    Emf emf(d, sink);
    ASSERT_GT(emf.emf_items.size(), c.which) << c.what;
    EXPECT_EQ(emf.emf_items[c.which].text, c.before) << c.what;
    // Assigning text is all it takes to request a rewrite; orig still holds the string as read,
    // which the loop below compares the other strings with.
    emf.emf_items[c.which].text = c.after;
    const std::string out = emf.build();
    EXPECT_NE(out.find(c.bytes), std::string::npos) << c.what;
    DrawingSink s2;
    Emf again(out, s2);
    ASSERT_EQ(again.emf_items.size(), emf.emf_items.size()) << c.what;
    for (size_t i = 0; i < emf.emf_items.size(); ++i) {
      // Text that its page cannot hold does not read back as it was set: the Cyrillic case sets
      // "Žofia" and reads "Zofia". The changed string is therefore compared where its encoding
      // loses nothing.
      if (i == c.which && c.bytes.find('?') == std::string::npos && std::string(c.what).find("Cyrillic") == std::string::npos)
        EXPECT_EQ(again.emf_items[i].text, c.after) << c.what;
      else if (i != c.which)
        EXPECT_EQ(again.emf_items[i].text, emf.emf_items[i].orig) << c.what;
      // Advances stay one per character where there were any.
      if (!emf.emf_items[i].adv.empty()) EXPECT_EQ(again.emf_items[i].adv.size(), again.emf_items[i].text.size()) << c.what;
    }
    // The last records keep their bytes.
    EXPECT_EQ(records(out).back(), records(d).back()) << c.what;
    // The last record is the end record, so the one before it is the text "unchanged".
    EXPECT_EQ(records(out)[records(out).size() - 2], records(d)[records(d).size() - 2]) << c.what;
  }
}

// cp1252 has no Ł, so the new text cannot stay at one byte per character and the record changes to
// UTF-16. Its count, flag and size must all agree with that.
TEST(Emf, TheSmallTextFlagIsClearedForAWideStandIn) {
  DrawingSink sink;
  Emf emf(E::emf({E::small_text(5, 6, "Anna", true)}), sink);
  emf.emf_items[0].text = U"Łukasz";
  // Record 0 is the header, so the first record passed to the fixture has index 1.
  std::string rec = records(emf.build())[1].second;
  // The count is in characters and not bytes: six for "Łukasz", although they take 12 bytes.
  EXPECT_EQ(le32(rec, 16), 6u);
  // Flag 0x200 says that each character takes one byte. Were it left set, a reader would take the
  // first six bytes of the UTF-16 text for six letters.
  EXPECT_EQ(le32(rec, 20) & 0x200, 0u);
  EXPECT_EQ(le32(rec, 4), rec.size());
  // EMF records are a multiple of four bytes long, and the size field checked above counts the
  // padding as well.
  EXPECT_EQ(rec.size() % 4, 0u);
}

TEST(Emf, DescriptionsAreRewrittenAtTheirOldByteLength) {
  // The length is given because the text contains zeros, and a plain literal would end at the
  // first. 8 + 1 + 19 + 2 = 30 characters, or 60 bytes.
  const std::u32string desc = std::u32string(U"Tarn Ltd\0Letter to Anna Berg\0\0", 30);
  const std::string d = E::emf({E::begin_group(U"Anna Berg")}, desc);
  for (std::u32string stand_in : {std::u32string(U"Letter to Maria Kowalczyk-Nowakowska"), std::u32string(U"Letter to Jo")}) {
    DrawingSink sink;
    Emf emf(d, sink);
    // Both strings of the description come first, in their order, followed by the name of the
    // group record.
    ASSERT_EQ(emf.groups.size(), 3u);
    EXPECT_EQ(emf.groups[0].text, U"Tarn Ltd");
    EXPECT_EQ(emf.groups[1].text, U"Letter to Anna Berg");
    EXPECT_EQ(emf.groups[2].text, U"Anna Berg");
    emf.groups[1].text = stand_in;
    emf.groups[2].text = U"Jo";
    const std::string out = emf.build();
    // An equal size shows that the group record kept its length too, although "Jo" is shorter than
    // "Anna Berg".
    ASSERT_EQ(out.size(), d.size());
    std::u32string expect = U"Tarn Ltd" + std::u32string(1, U'\0') + stand_in + std::u32string(1, U'\0');
    std::string want = fixed_utf16(expect, desc.size() * 2);
    // The description starts right behind the 88 bytes of the header.
    EXPECT_EQ(out.substr(88, want.size()), want);
    DrawingSink s2;
    Emf again(out, s2);
    // The zeros that fill the rest of the group's old space are not read back as part of its name.
    EXPECT_EQ(again.groups.back().text, U"Jo");
  }
}

// Each of these records holds something that cannot be read as text. It must be named to the sink,
// must offer no string for change, and must come out of build as it went in.
TEST(Emf, TextItCannotReadIsReportedAndKept) {
  // Option 0x10 marks the values as glyph numbers of a font. They look like UTF-16 but say nothing
  // about the letters drawn.
  const std::string glyphs = E::text_out({{0, 0, E::w(U"\x12\x34"), {}, 0x10}}, true);
  struct Case {
    const char* what;
    std::string record;
    std::vector<std::string> reports;
  } cases[] = {
      {"glyph indexes", glyphs, {"vector"}},
      {"small text of glyph indexes", E::small_text(0, 0, "ab", true, 0x10), {"vector"}},
      {"multiple formats", E::comment("GDIC" + E::u32(0x40000004) + std::string(24, '\0')), {"vector"}},
      {"driver string of glyph numbers", E::plus_comment({E::driver_string(U"ab", 0, 0, 5, false)}), {"vector"}},
      {"picture object", E::plus_comment({E::plus_rec(0x4008, 5 << 8, std::string(16, '\0'))}), {"picture"}},
  };
  for (Case& c : cases) {
    const std::string d = E::emf({c.record});
    DrawingSink sink;
    Emf emf(d, sink);
    EXPECT_EQ(sink.reports, c.reports) << c.what;
    EXPECT_TRUE(emf.emf_items.empty() && emf.plus_items.empty()) << c.what;
    EXPECT_EQ(emf.build(), d) << c.what;
  }
}

// Bytes without a known text layout, here a private comment and the data behind the end record,
// are searched for printable runs, which go to the sink for checking. The GDIC comment is of a
// known kind and gives no probe.
TEST(Emf, HiddenStringsAreProbed) {
  DrawingSink sink;
  const std::string d = E::emf({E::comment("PRIV" + std::string("author Anna Berg")), E::comment("GDIC" + E::u32(3))},
                               U"", "trailing Peter Smith");
  Emf emf(d, sink);
  ASSERT_EQ(sink.probes.size(), 2u);
  // The search starts at the first byte of the comment's data, so the identifier PRIV is joined to
  // the text behind it.
  EXPECT_EQ(sink.probes[0], std::vector<std::u32string>{U"PRIVauthor Anna Berg"});
  EXPECT_EQ(sink.probes[1], std::vector<std::u32string>{U"trailing Peter Smith"});
  EXPECT_EQ(emf.build(), d);
}

TEST(Emf, EmfPlusStringsAreRewrittenInTheirRecords) {
  const std::string d = E::emf({E::plus_comment({E::draw_string(10, 20, U"Anna Berg"),
                                                  E::driver_string(U"0123456789", 100, 40, 6.5f, true, true),
                                                  E::plus_rec(0x4001, 0, "keep")})});
  DrawingSink sink;
  Emf emf(d, sink);
  ASSERT_EQ(emf.plus_items.size(), 2u);
  EXPECT_EQ(emf.plus_items[0].text, U"Anna Berg");
  EXPECT_EQ(emf.plus_items[0].x, 10);
  EXPECT_EQ(emf.plus_items[1].text, U"0123456789");
  // A driver string stores positions and not widths, so these are the steps between neighbours.
  // Ten positions give nine steps, and the last glyph takes the same 6.5.
  EXPECT_EQ(emf.plus_items[1].adv, std::vector<double>(10, 6.5));
  emf.plus_items[0].text = U"Jo Li";
  // Two more digits need two more glyphs and two more positions, so both arrays in the record have
  // to grow.
  emf.plus_items[1].text = U"012345678901";
  const std::string out = emf.build();
  EXPECT_EQ(le32(out, 48), out.size());
  DrawingSink s2;
  Emf again(out, s2);
  ASSERT_EQ(again.plus_items.size(), 2u);
  EXPECT_EQ(again.plus_items[0].text, U"Jo Li");
  EXPECT_EQ(again.plus_items[1].text, U"012345678901");
  EXPECT_EQ(again.plus_items[1].adv, std::vector<double>(12, 6.5));
  EXPECT_EQ(again.plus_items[1].x, 100);
  // The last position is at the old step, the transform kept behind it.
  const std::string comment = records(out)[1].second;
  // The type 0x4036 is stored low byte first. The length of 2 is explicit, and the search finds
  // the record without relying on the size of the string in front of it.
  const size_t driver = comment.find(std::string("\x36\x40", 2));
  ASSERT_NE(driver, std::string::npos);
  std::string_view rec = std::string_view(comment).substr(driver);
  float last;
  // The glyphs start after 12 bytes of record header and 16 of fixed fields. Twelve glyphs of 2
  // bytes take 24, and each position is 8, so the x of the twelfth is at 28 + 24 + 88 = 140.
  uint32_t bits = le32(rec, 28 + 24 + 11 * 8);
  std::memcpy(&last, &bits, 4);
  EXPECT_FLOAT_EQ(last, 100 + 11 * 6.5f);
  // The six floats of the transform follow the twelve positions, at 28 + 24 + 96 = 148. The
  // fixture fills them with 0x11, so a shift by even one byte would show.
  EXPECT_EQ(rec.substr(28 + 24 + 12 * 8, 24), std::string(24, '\x11'));
  EXPECT_NE(out.find("keep"), std::string::npos);
  // A comment record holds type, size and data length ahead of its data, 12 bytes in all. Both
  // lengths must be updated together when an EMF+ record inside it grows.
  EXPECT_EQ(le32(comment, 8) + 12, le32(comment, 4));
}

TEST(Emf, BitmapsGoThroughTheSink) {
  // A row is 64 x 3 = 192 bytes, already a multiple of four, so the pixels need no row padding and
  // come to 12288 bytes.
  const std::string dib = E::stretch_dibits(64, 64, 24, 0, "", std::string(64 * 64 * 3, '\x7F'));
  // Compression 4 means that the bits are a JPEG stream, which goes to the picture handler as a
  // whole.
  const std::string jpeg = E::stretch_dibits(64, 64, 0, 4, "", "\xFF\xD8 old jpeg bytes");
  struct Case {
    const char* what;
    std::string record;
    // Three answers: true when pixels were changed, false when there was nothing to change, and no
    // value when the bitmap could not be read. The last one leads to a report.
    std::optional<bool> covered;
    bool changed;
    std::vector<std::string> reports;
  } cases[] = {
      {"covered bitmap", dib, true, true, {}},
      {"nothing to cover", dib, false, false, {}},
      {"unreadable bitmap", dib, std::nullopt, false, {"picture"}},
      {"JPEG stream replaced", jpeg, true, true, {}},
  };
  for (Case& c : cases) {
    const std::string d = E::emf({c.record, E::text_w(0, 0, U"after")});
    DrawingSink sink;
    // The handler gets a buffer with offsets into it and changes the pixels in place, so a covered
    // bitmap keeps its size. A picture handler instead returns a new stream of any length.
    sink.bitmap = [&](std::string& buf, size_t header, std::optional<size_t> bits, std::optional<size_t> len) -> std::optional<bool> {
      EXPECT_EQ(le32(buf, header), 40u);
      // At 24 bits per pixel there is no colour table, so the pixels follow the 40-byte header
      // directly.
      EXPECT_EQ(*bits, header + 40);
      EXPECT_EQ(*len, 64u * 64 * 3);
      if (c.covered && *c.covered) buf[*bits] = 0;
      return c.covered;
    };
    sink.picture = [](std::string_view s) -> std::optional<std::string> {
      EXPECT_EQ(s, "\xFF\xD8 old jpeg bytes");
      return std::string("\xFF\xD8 new, longer jpeg stream");
    };
    Emf emf(d, sink);
    EXPECT_EQ(sink.reports, c.reports) << c.what;
    const std::string out = emf.build();
    EXPECT_EQ(out != d, c.changed) << c.what;
    EXPECT_EQ(sink.pictures_changed, c.changed) << c.what;
    DrawingSink s2;
    Emf again(out, s2);  // still a readable drawing
    // The text behind the picture is still found, which fails if the size of a longer record is
    // not written back.
    EXPECT_EQ(again.emf_items.back().text, U"after") << c.what;
    if (c.record == jpeg && c.changed) {
      std::string rec = records(out)[1].second;
      const std::string fresh = "\xFF\xD8 new, longer jpeg stream";
      // The stream's length is stored twice, in the record and in the bitmap header that starts at
      // byte 80, and both must follow the new stream.
      EXPECT_EQ(le32(rec, 60), fresh.size());       // bits size
      EXPECT_EQ(le32(rec, 80 + 20), fresh.size());  // the header's image size
      EXPECT_EQ(rec.substr(le32(rec, 56), fresh.size()), fresh);
      // The new stream has 26 bytes, and two more bring it to 28.
      EXPECT_EQ(rec.size(), le32(rec, 56) + 28);    // padded to 4
    }
  }
}

TEST(Emf, HostileRecordsFailWithTheirReason) {
  std::string past_end = E::emf({E::text_w(0, 0, U"x")});
  // The header takes 88 bytes here, so the first record starts at 88 and its size field is at 92.
  past_end.replace(92, 4, E::u32(4000));
  std::string under_eight = E::emf({E::text_w(0, 0, U"x")});
  // A record cannot be smaller than its own type and size fields, which take 8 bytes.
  under_eight.replace(92, 4, E::u32(4));
  std::string count_past = E::text_w(0, 0, U"Anna");
  // Byte 44 of this record holds the character count, so 1000 characters are claimed where four
  // are stored.
  count_past.replace(44, 4, E::u32(1000));
  std::string poly_count = E::text_out({{0, 0, E::w(U"a"), {}}}, true, true);
  // Byte 36 holds the number of strings. A table with this many entries would be larger than 32
  // bits can count, so the check must not overflow on the way to its answer.
  poly_count.replace(36, 4, E::u32(0x7FFFFFFF));
  struct Case {
    const char* what;
    std::string data;
    const char* reason;
  } cases[] = {
      {"too short", "\x01\0\0\0", "not an EMF"},
      {"no signature", std::string(100, '\x01'), "not an EMF"},
      {"record past the end", past_end, "bad EMF record"},
      {"record under 8", under_eight, "bad EMF record"},
      {"text count past the record", E::emf({count_past}), "bad text record"},
      {"string count past the record", E::emf({poly_count}), "bad text record"},
      {"EMF+ record of size 0", E::emf({E::comment("EMF+" + E::u16(0x401C) + E::u16(0) + E::u32(0) + E::u32(0))}),
       "bad EMF+ record"},
      {"EMF+ string past its record", E::emf({E::comment("EMF+" + E::plus_rec(0x401C, 0, E::u32(1) + E::u32(2) + E::u32(500) + std::string(16, '\0')))}),
       "bad EMF+ string"},
      {"EMF+ glyphs past their record", E::emf({E::comment("EMF+" + E::plus_rec(0x4036, 0, E::u32(1) + E::u32(1) + E::u32(0) + E::u32(90)))}),
       "bad EMF+ driver string"},
      {"bitmap bits past the record", [] {
         std::string r = E::stretch_dibits(64, 64, 24, 0, "", std::string(100, '\0'));
         // Byte 60 is the length of the pixel data, set far beyond the 100 bytes present.
         r.replace(60, 4, E::u32(100000));
         return E::emf({r});
       }(), "bad bitmap record"},
  };
  for (const Case& c : cases) {
    DrawingSink sink;
    try {
      Emf emf(c.data, sink);
      // Reached when the constructor returns normally. Without this line a drawing accepted by
      // mistake would pass the test unnoticed.
      ADD_FAILURE() << c.what << ": read";
    } catch (const DrawingError& e) {
      EXPECT_EQ(e.tw_reason, c.reason) << c.what;
    }
  }
}

// Nothing is assigned between reading and building, so this covers the bytes that the reader
// decodes as well as those it merely carries along.
TEST(Emf, AnUnchangedDrawingComesBackAsItsInput) {
  const std::string d = E::emf({E::font(204), E::text_out({{0, 0, "\xC8\xE2\xE0\xED", {5, 5, 5, 5}}}, false),
                                E::plus_comment({E::draw_string(0, 0, U"Anna")}), E::begin_group(U"Group")},
                               std::u32string(U"Title\0", 6), std::string(8, '\0'));
  DrawingSink sink;
  Emf emf(d, sink);
  EXPECT_EQ(emf.build(), d);
  // The eight zeros behind the end record hold no printable text, so they cause no probe.
  EXPECT_TRUE(sink.probes.empty());
}

}  // namespace
}  // namespace tw::office
