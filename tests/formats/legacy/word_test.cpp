// Word 97-2003 documents: the model read from hand-made streams (refusals,
// piece tables, property walks, styles), the decoders of numbers, colours,
// bitmaps and metafiles, the text-only reading, and office-suite letters
// converted to .docx and redacted with nothing planted left in any member.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/format_handlers.h"
#include "core/errors.h"
#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/word_convert.h"
#include "formats/legacy/word_model.h"
#include "formats/legacy/word_package.h"
#include "formats/legacy/word_pictures.h"
#include "formats/legacy/word_tables.h"
#include "formats/legacy/word_writer.h"
#include "formats/zip/zip.h"
#include "tests/formats/zip/zip_members.h"
#include "run/registry.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using namespace legacy::word;
using namespace std::string_literals;
using test::read_file;
using test::write_file;

// Writes the low 16 bits of v, low byte first, and grows the string with NULs when it is too
// short. Passing b.size() as `at` therefore appends, while an offset inside the string overwrites
// in place.
void put16(std::string& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2, '\0');
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Goes through put16 twice, low half first, so it grows the string in the same way.
void put32(std::string& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
std::string le32(uint32_t v) {
  std::string s;
  put32(s, 0, v);
  return s;
}

// A hand-made Word document: text at byte 2048 of "WordDocument", FIB pairs
// pointing into a "1Table" stream.
struct DocBuilder {
  // build() writes these three as they stand at bytes 0, 2 and 10. The refusal tests change them
  // one by one. 0x0200 belongs with the stream name "1Table" that build() uses.
  uint16_t ident = 0xA5EC, nfib = 193, flags = 0x0200;
  // The zeroed 2048 bytes hold the header fields that build() fills in. What a test appends
  // afterwards starts at byte 2048, the offset its piece table has to name.
  std::string word = std::string(2048, '\0');
  std::string table;
  // Keyed by the index of the offset and size pair in the header. The map's ascending order is
  // also the order in which the structures are laid into the table stream.
  std::map<size_t, std::string> pairs;
  std::map<size_t, uint32_t> lcb_claims;  // an lcb other than the bytes' size
  int32_t ccp_text = 0, ccp_atn = 0;
  bool table_stream = true;
  std::string data;

  // One uncompressed piece per text, laid one after another.
  void unicode_text(const std::u16string& t) {
    // The piece table is a 0x02 byte, a 32-bit length, two character positions and one 8-byte
    // piece. For "Hello\r" the body is 4 + 4 + 8 = 16 bytes and the whole structure 21.
    std::string clx = "\x02";
    std::string body = le32(0) + le32(static_cast<uint32_t>(t.size()));
    // The offset 2048 is fixed, so this must be called once and before anything else is appended
    // to `word`. Without bit 0x40000000 the piece has two bytes a character, which is how the loop
    // below stores it.
    std::string pcd = std::string(2, '\0') + le32(2048) + std::string(2, '\0');
    body += pcd;
    clx += le32(static_cast<uint32_t>(body.size())) + body;
    pairs[33] = clx;
    for (char16_t c : t) word += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    // Counts the whole text as main text. A test that puts comment text after it lowers this value
    // afterwards.
    ccp_text = static_cast<int32_t>(t.size());
  }

  // Works on copies of the streams, so fields may be set in any order before the call and the
  // builder can be built again.
  cfb::Node build() const {
    std::string w = word;
    put16(w, 0, ident);
    put16(w, 2, nfib);
    put16(w, 10, flags);
    // The three counts written here and below fit the offsets used: 14 two-byte values from 34 end
    // at 62, 22 four-byte values from 64 end at 152, and the pairs start at 154.
    put16(w, 32, 14);
    put16(w, 62, 22);
    put32(w, 64 + 12, static_cast<uint32_t>(ccp_text));
    put32(w, 64 + 28, static_cast<uint32_t>(ccp_atn));
    put16(w, 152, 93);
    std::string t = table;
    for (const auto& [index, bytes] : pairs) {
      // The offset is taken from the real size of the stream so far, so a false size claim on one
      // structure doesn't move those laid after it.
      put32(w, 154 + 8 * index, static_cast<uint32_t>(t.size()));
      auto claim = lcb_claims.find(index);
      put32(w, 158 + 8 * index, claim == lcb_claims.end() ? static_cast<uint32_t>(bytes.size()) : claim->second);
      t += bytes;
    }
    cfb::Node root;
    root.name = "Root Entry";
    auto add = [&](const char* name, std::string bytes) {
      cfb::Node s;
      s.name = name;
      s.stream = true;
      s.data = std::move(bytes);
      root.kids.push_back(std::move(s));
    };
    add("WordDocument", w);
    if (table_stream) add("1Table", t);
    if (!data.empty()) add("Data", data);
    return root;
  }
};

// Gives the reason of a ModelError, or "" when the model is built. Other exceptions pass through
// and fail the calling test.
std::string model_error(const DocBuilder& b) {
  try {
    Model m(b.build());
  } catch (const ModelError& e) {
    return e.what();
  }
  return "";
}

TEST(WordModel, RefusalsComeInTheirOrder) {
  struct Case {
    const char* what;
    uint16_t ident, nfib, flags;
    bool table;
    const char* reason;
  };
  // Two rows carry two defects at once to fix the order of the checks: 0x0300 adds the encryption
  // bit 0x0100 to an old version and "encrypted" wins, and an old version without a table stream
  // is reported as old. Versions 104 and 106 mark the two sides of the Word 95 limit.
  const Case cases[] = {
      {"template ident", 0xA5DC, 193, 0x0200, true, ""},
      {"unknown ident", 0x1234, 193, 0x0200, true, "not a Word document"},
      {"encrypted and old", 0xA5EC, 100, 0x0300, true, "encrypted"},
      {"Word 6 without table", 0xA5EC, 100, 0x0200, false, "Word 6/95 document"},
      {"Word 95", 0xA5EC, 104, 0x0200, true, "Word 6/95 document"},
      {"a version after Word 95", 0xA5EC, 106, 0x0200, true, ""},
      {"no table stream", 0xA5EC, 193, 0x0200, false, "no table stream"},
  };
  for (const Case& c : cases) {
    DocBuilder b;
    b.unicode_text(u"Hello\r");
    b.ident = c.ident, b.nfib = c.nfib, b.flags = c.flags, b.table_stream = c.table;
    EXPECT_EQ(model_error(b), c.reason) << c.what;
  }
  // Nothing was put in pair 33, so the table stream is there but empty, and the missing piece
  // table is what gets reported.
  DocBuilder none;
  EXPECT_EQ(model_error(none), "no piece table");
}

// A piece table claiming 2^31 characters is damaged, not a huge NUL fill;
// a piece cut by the end of its stream is filled to its length; overlapping
// pieces keep the earlier characters; compressed text is Windows-1252.
TEST(WordModel, PieceTableIsBoundedByItsStream) {
  // Takes one more position than offsets: piece k covers the characters from cps[k] up to cps[k +
  // 1] and starts at fcs[k].
  auto clx = [](std::vector<int32_t> cps, std::vector<uint32_t> fcs) {
    std::string body;
    for (int32_t cp : cps) body += le32(static_cast<uint32_t>(cp));
    for (uint32_t fc : fcs) body += std::string(2, '\0') + le32(fc) + std::string(2, '\0');
    return "\x02" + le32(static_cast<uint32_t>(body.size())) + body;
  };
  DocBuilder huge;
  huge.pairs[33] = clx({0, 0x7FFFFFFF}, {2048});
  EXPECT_EQ(model_error(huge), "damaged piece table");

  DocBuilder cut;
  cut.word += "A\0B\0"s;
  // Four characters need 8 bytes but only 4 follow byte 2048, so the last two characters come out
  // as NUL.
  cut.pairs[33] = clx({0, 4}, {2048});
  EXPECT_EQ(Model(cut.build()).text, std::u16string(u"AB\0\0", 4));

  // Compressed pieces listed out of order and overlapping: [2, 4) from byte
  // 2051 ("b" "\x81"), an empty one, then [0, 3) from byte 2048 ("\x93" "ab").
  DocBuilder packed;
  // The literal is split because "\x93ab" would be read as one hex escape.
  packed.word += "\x93" "abb\x81";
  // A compressed piece stores its byte offset doubled, with bit 0x40000000 set: 4102 / 2 = 2051
  // and 4096 / 2 = 2048. The middle piece runs from 4 back to 0 and so holds nothing. Byte 0x81
  // has no Windows-1252 character and becomes U+FFFD.
  packed.pairs[33] = clx({2, 4, 0, 3}, {0x40000000u | 4102, 0, 0x40000000u | 4096});
  Model m(packed.build());
  EXPECT_EQ(m.text, u"\u201Cab\uFFFD");

  DocBuilder gap;
  gap.word += "xy";
  // No piece covers characters 0 and 1. They are filled with NUL so that the later characters keep
  // their positions.
  gap.pairs[33] = clx({2, 4}, {0x40000000u | 4096});
  EXPECT_EQ(Model(gap.build()).text, std::u16string(u"\0\0xy", 4));
}

TEST(WordModel, PropertyWalks) {
  DocBuilder b;
  b.unicode_text(u"Hi\r");
  Model m(b.build());
  // Prm0 5 with operand 0 is one justification sprm; an odd prm past the Prc list is nothing.
  EXPECT_EQ(m.prm_sprms(0x0A), std::string("\x03\x24\x00", 3));
  // The low bit of 0x0F selects the Prc list, and the rest gives entry 7. The builder writes no
  // such list.
  EXPECT_EQ(m.prm_sprms(0x0F), "");
  // Toggles against a style that is bold.
  Chp style = m.default_chp();
  style.b = true;
  struct Toggle {
    uint8_t operand;
    bool start, bold;
  };
  // 0x81 inverts the style's value, 0x80 takes it over, 0 and 1 set it outright, and 0x7F leaves
  // the run as it was. In the first four rows the start value is the opposite of the expected one,
  // so a toggle that did nothing would fail.
  for (Toggle t : {Toggle{0x81, true, false}, Toggle{0x80, false, true}, Toggle{0, true, false}, Toggle{1, false, true},
                   Toggle{0x7F, true, true}}) {
    Chp c = m.default_chp();
    c.b = t.start;
    m.apply_chp(c, std::string("\x35\x08", 2) + static_cast<char>(t.operand), style);
    EXPECT_EQ(c.b, t.bold) << int(t.operand);
  }
  // A ChgTabs whose first byte is 255 has its size from its counts, so the
  // sprm after it is read.
  std::string tabs = std::string("\x15\xC6\xFF\x01", 4) + "\x10\x00\x20\x00"s + "\x01" + "\x40\x00\x01"s;
  std::string after = "\x05\x24\x01"s;
  // After the 255 come one deleted stop of 4 bytes and one added stop of 3, each list with its own
  // count byte: 1 + 4 + 1 + 3 = 9 bytes. Taking 255 as the length would run past the end and lose
  // the second sprm.
  auto walked = sprms(tabs + after);
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[1].op, 0x2405);
  // Tab edits of a paragraph: a stop added with its TBD byte.
  Pap p;
  // The operand is 5 bytes long: no deleted stops, one added stop at 0x0168 = 360, and its TBD
  // byte 9.
  m.apply_pap(p, "\x0D\xC6\x05\x00\x01\x68\x01\x09"s);
  ASSERT_EQ(p.tabs.size(), 1u);
  EXPECT_EQ(p.tabs.begin()->first, 360);
  EXPECT_EQ(p.tabs.begin()->second, 9);
  // A huge grpprl naming another huge grpprl is applied once.
  DocBuilder h;
  h.unicode_text(u"Hi\r");
  // At byte 4 lies a length of 10, then a nested 0x6646 naming offset 0, then 0x2405 with operand
  // 1. The nested one must not stop the walk from reaching the 0x2405 that sets `keep`.
  h.data = std::string(4, '\0') + "\x0A\x00"s + "\x46\x66\x00\x00\x00\x00"s + "\x05\x24\x01"s + "\x01\x01";
  Model hm(h.build());
  Pap hp;
  // Operand 4 is the offset of the length field in the "Data" stream set up above.
  hm.apply_pap(hp, "\x46\x66\x04\x00\x00\x00"s);
  EXPECT_TRUE(hp.keep);
}

// Builds a style sheet: a length, an 18-byte header with the style count, then each style after
// its own length. A style's place in the vector is the index by which others name it as their
// base.
std::string stsh(const std::vector<std::string>& stds) {
  std::string stshi(18, '\0');
  put16(stshi, 0, static_cast<uint32_t>(stds.size()));
  // Must agree with the ten fixed bytes that bold_style puts at the start of each style.
  put16(stshi, 2, 10);
  std::string s;
  put16(s, 0, static_cast<uint32_t>(stshi.size()));
  s += stshi;
  for (const auto& d : stds) {
    std::string n;
    put16(n, 0, static_cast<uint32_t>(d.size()));
    s += n + d;
  }
  return s;
}

// A paragraph style with bold in its character grpprl, based on `base`.
std::string bold_style(uint16_t base) {
  std::string d(10, '\0');
  // The low four bits hold the kind, 1 for a paragraph style, and the upper twelve the base: base
  // 2 gives 0x21. 0xFFF means no base.
  put16(d, 2, static_cast<uint32_t>(1 | base << 4));
  // Has to match the number of UPX blocks appended below. The filler byte of the second isn't
  // counted in its length of 3; it keeps the style's size even, at 24 bytes.
  put16(d, 4, 2);
  d += std::string(2, '\0') + std::string(2, '\0');  // empty name and its NUL
  d += "\x02\x00\x00\x00"s;                             // UPX 0: the istd only
  d += "\x03\x00\x35\x08\x01\x00"s;                     // UPX 1: bold, one filler byte
  return d;
}

// A structure running past its stream is absent, whatever it holds.
TEST(WordModel, PlcPastItsStreamIsAbsent) {
  DocBuilder b;
  b.unicode_text(u"One\rTwo\r");
  b.pairs[6] = le32(0) + le32(4) + le32(8) + std::string(12, '\0');
  // Only 24 bytes are really there. The claim reaches far beyond the table stream, while the piece
  // table in pair 33 stays readable, so the model is still built.
  b.lcb_claims[6] = 0x7FFFFFF0;
  Model m(b.build());
  EXPECT_TRUE(m.sections().empty());
  // An out-of-range pair reads as (0, 0), just like one that was never written, so its readers
  // need no range check of their own.
  EXPECT_EQ(m.fclcb(6), std::make_pair(0u, 0u));
  EXPECT_TRUE(m.plc(6, 12).first.empty());
}

TEST(WordModel, StyleChainsEndAtLoopsAndDepth) {
  DocBuilder b;
  b.unicode_text(u"Hi\r");
  std::vector<std::string> stds;
  stds.push_back(bold_style(0xFFF));  // 0: plain bold
  stds.push_back(bold_style(2));      // 1 and 2 base each other
  stds.push_back(bold_style(1));
  stds.push_back(bold_style(3));      // 3: based on itself
  b.pairs[1] = stsh(stds);
  Model m(b.build());
  // Each style sets bold itself, so the value holds wherever a looping chain is cut. A chain
  // followed without a stop would never return here.
  for (int istd : {0, 1, 2, 3}) EXPECT_TRUE(m.style(istd).chp.b) << istd;
  // Index 40 is past the four styles, and its bold value is that of style 0.
  EXPECT_EQ(m.style(40).chp.b, m.style(0).chp.b);
}

TEST(WordDecoders, NumbersColoursAndShading) {
  struct Num {
    int n, nfc;
    std::u16string text;
  };
  // Letters repeat after the alphabet is used up: 28 = 26 + 2 gives the second letter twice, "bb",
  // and 27 gives "AA". Format 22 pads to two digits, 255 writes no number, and 0 has no Roman
  // form.
  for (const Num& c : {Num{14, 1, u"XIV"}, Num{28, 4, u"bb"}, Num{7, 22, u"07"}, Num{3, 255, u""}, Num{0, 2, u""},
                       Num{5, 5, u"5"}, Num{27, 3, u"AA"}})
    EXPECT_EQ(number_text(c.n, c.nfc), c.text) << c.n << " " << c.nfc;
  // Half of 255 is 127.5, which rounds up to 128 = 0x80. Two empty colours below give the same
  // grey as black and white.
  EXPECT_EQ(mix("000000", "FFFFFF", 50), "808080");
  EXPECT_EQ(mix("", "", 50), "808080");
  EXPECT_EQ(shd80_fill(0), std::nullopt);
  // Packs foreground 1 into the low five bits, background 8 into the next five and pattern 1 from
  // bit 10. The solid pattern shows the foreground, black.
  EXPECT_EQ(shd80_fill(1 | 8 << 5 | 1 << 10), "000000");
  EXPECT_EQ(colorref("\x11\x22\x33\x00"s), "112233");
  // A last byte of 0xFF means the automatic colour, returned as an empty string and not as the
  // three bytes before it.
  EXPECT_EQ(colorref("\x11\x22\x33\xFF"), "");
  // Border type 0 is a border explicitly set to none, which differs from the four 0xFF bytes below
  // that give no value at all.
  auto none = brc80("\x08\x00\x01\x00"s);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->none);
  auto line = brc80("\x01\x03\x06\x00"s);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->style, "double");
  // The width byte is 1 but comes back as 2, the smallest border width that is written.
  EXPECT_EQ(line->width, 2);
  EXPECT_EQ(line->color, "FF0000");
  EXPECT_EQ(brc80("\xFF\xFF\xFF\xFF"), std::nullopt);
}

// The table sprms of a row: its cell edges and each cell's merge flags.
std::vector<std::pair<uint16_t, std::string>> row_sprms(const std::vector<int>& edges,
                                                         const std::vector<uint16_t>& flags) {
  // Layout: the cell count, each edge as 16 bits, then 20 bytes a cell, made of the flags, a zero
  // field and 16 bytes of 0xFF. There must be one edge more than there are flags.
  std::string op(1, static_cast<char>(edges.size() - 1));
  for (int e : edges) put16(op, op.size(), static_cast<uint16_t>(e));
  for (uint16_t f : flags) {
    put16(op, op.size(), f);
    put16(op, op.size(), 0);
    // Four borders of 0xFF bytes, the pattern that brc80 reads as no value.
    op += std::string(16, '\xFF');
  }
  std::string arg;
  // The stored length is one more than the bytes that follow it. One cell gives 1 + 4 + 20 = 25
  // bytes and a length of 26.
  put16(arg, 0, static_cast<uint32_t>(op.size() + 1));
  return {{0xD608, arg + op}};
}

// Cell k holds the paragraph "Ck", so a test can tell which cells ended up where. The properties
// go through row_props from encoded bytes, so the decoder is tested along with the table writer.
Row row_of(const std::vector<int>& edges, const std::vector<uint16_t>& flags) {
  Row r;
  for (size_t k = 0; k + 1 < edges.size(); ++k) r.cells.push_back({{"<w:p>C" + std::to_string(k) + "</w:p>", true}});
  r.props = row_props(row_sprms(edges, flags));
  return r;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(WordTables, GridMergesAndNesting) {
  struct Case {
    const char* what;
    std::vector<Row> rows;
    size_t grid_cols, spans, cells;
  };
  // Edges 2000 and 2010 fall together, leaving two columns. With 2020 the lines are 0, 2000, 2020
  // and 4000, so there are three columns, and one cell in each row covers two of them. In the last
  // case edge 1000 disappears with the merge, so no span is needed.
  std::vector<Case> cases = {
      {"edges 10 twips apart share a line", {row_of({0, 2000, 4000}, {0, 0}), row_of({0, 2010, 4000}, {0, 0})}, 2, 0, 4},
      {"edges 20 twips apart do not", {row_of({0, 2000, 4000}, {0, 0}), row_of({0, 2020, 4000}, {0, 0})}, 3, 2, 4},
      {"flags 1, 2, 0 merge the first two cells", {row_of({0, 1000, 2000, 3000}, {1, 2, 0})}, 2, 0, 2},
  };
  for (const Case& c : cases) {
    std::string x = table_xml(c.rows);
    EXPECT_EQ(count(x, "<w:gridCol "), c.grid_cols) << c.what << "\n" << x;
    EXPECT_EQ(count(x, "<w:gridSpan "), c.spans) << c.what;
    EXPECT_EQ(count(x, "<w:tc>"), c.cells) << c.what;
  }
  std::string merged = table_xml({row_of({0, 1000, 2000, 3000}, {1, 2, 0})});
  // The merged cell keeps the paragraphs of both cells, in order; merging must not drop text.
  EXPECT_NE(merged.find("<w:p>C0</w:p><w:p>C1</w:p></w:tc>"), std::string::npos) << merged;

  Row outer = row_of({0, 3000}, {0});
  // The flag in each block tells a paragraph (true) from a nested table (false).
  outer.cells[0] = {{"<w:p>Before</w:p>", true}, {table_xml({row_of({0, 1000}, {0})}), false}};
  std::string nested = table_xml({outer});
  EXPECT_EQ(count(nested, "<w:tbl>"), 2u);
  // A cell in a .docx must end with a paragraph, so an empty one is added after a table that comes
  // last.
  EXPECT_NE(nested.find("</w:tbl><w:p/></w:tc>"), std::string::npos) << nested;
  // A row without cells gives no table at all, not an empty one.
  EXPECT_EQ(table_xml({Row{}}), "");
}

TEST(WordTables, VerticalMergesFromTheCellFlagsAndTheVerticalMergeSprm) {
  // A row's sprms after its cell definitions: the vertical merge of one cell
  // (0xD62B: length, cell, state) and the text flow (0x7629), whose operand
  // looks alike but never merges.
  auto with = [](Row r, std::vector<std::pair<uint16_t, std::string>> more) {
    // Encodes the row's definitions again from its decoded properties and appends the extra sprms,
    // so that row_props meets them after the cells they refer to.
    auto sprms = row_sprms(r.props.bounds, r.props.tc_flags);
    sprms.insert(sprms.end(), more.begin(), more.end());
    r.props = row_props(sprms);
    return r;
  };
  // Each operand is the length 2, cell index 0 and a state: 3 starts a merge, 1 continues it, 0
  // ends it.
  const std::string restart("\x02\x00\x03", 3), cont("\x02\x00\x01", 3), none("\x02\x00\x00", 3);
  const std::string flow("\x00\x01\x01\x00", 4);
  struct Case {
    const char* what;
    std::vector<Row> rows;
    size_t restarts, continues;
  };
  // Flag 0x20 marks a merged cell and 0x40 on top of it the first one, hence 0x60 then 0x20. The
  // merge sprm overrides those flags, and one that names cell 5 of a one-cell row changes nothing.
  const std::vector<Case> cases = {
      {"cell flags 0x60 then 0x20", {row_of({0, 1000}, {0x60}), row_of({0, 1000}, {0x20})}, 1, 1},
      {"merge sprm", {with(row_of({0, 1000}, {0}), {{0xD62B, restart}}), with(row_of({0, 1000}, {0}), {{0xD62B, cont}})}, 1, 1},
      {"merge sprm ends a flagged merge", {row_of({0, 1000}, {0x60}), with(row_of({0, 1000}, {0x20}), {{0xD62B, none}})}, 1, 0},
      {"merge sprm past the cells", {with(row_of({0, 1000}, {0}), {{0xD62B, std::string("\x02\x05\x03", 3)}})}, 0, 0},
      {"text flow never merges", {with(row_of({0, 1000}, {0}), {{0x7629, flow}}), with(row_of({0, 1000}, {0}), {{0x7629, flow}})}, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string x = table_xml(c.rows);
    EXPECT_EQ(count(x, "<w:vMerge w:val=\"restart\"/>"), c.restarts) << c.what << "\n" << x;
    EXPECT_EQ(count(x, "<w:vMerge/>"), c.continues) << c.what << "\n" << x;
  }
}

// Makes an uncompressed bitmap with a 40-byte header, a colour table up to 8 bits a pixel, and
// zeroed pixels. A `used` of 0 means the full table of 2^bits colours. A negative height marks
// rows stored top-down, so the pixel size takes its absolute value.
std::string dib(int w, int h, int bits, uint32_t used) {
  std::string d(40, '\0');
  put32(d, 0, 40);
  put32(d, 4, static_cast<uint32_t>(w));
  put32(d, 8, static_cast<uint32_t>(h));
  put16(d, 12, 1);
  put16(d, 14, static_cast<uint32_t>(bits));
  put32(d, 32, used);
  size_t colours = bits <= 8 ? (used ? used : 1u << bits) : 0;
  for (size_t k = 0; k < colours; ++k) d += std::string("\x00\x00\xFF\x00", 4);
  // Rows are padded to whole 4-byte units: 3 pixels of 1 bit take 4 bytes, and 40 pixels of 24
  // bits take 120.
  size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
  d += std::string(stride * static_cast<size_t>(std::abs(h)), '\0');
  return d;
}

TEST(WordPictures, BitmapsBecomePngOnlyWhenTheirBytesAreThere) {
  for (auto [w, h, bits, used] : std::vector<std::tuple<int, int, int, uint32_t>>{
           {40, 300, 8, 0}, {40, -300, 24, 0}, {3, 2, 1, 2}, {5, 5, 4, 0}, {2, 2, 32, 0}}) {
    auto png = dib_to_png(dib(w, h, bits, used));
    ASSERT_TRUE(png) << w << "x" << h << " " << bits;
    EXPECT_EQ(png->substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<uint8_t>((*png)[19]), static_cast<uint8_t>(w));  // width's low byte in IHDR
  }
  // A header claiming 100,000 x 100,000 pixels over a few bytes is refused before any allocation.
  std::string big = dib(2, 2, 24, 0);
  // At 24 bits these sizes mean rows of 300,000 bytes, 100,000 of them.
  put32(big, 4, 100000);
  put32(big, 8, 100000);
  EXPECT_EQ(dib_to_png(big), std::nullopt);
  // The whole bitmap is 40 + 2 * 8 = 56 bytes, so cutting it at 50 leaves 10 of the 16 pixel
  // bytes.
  EXPECT_EQ(dib_to_png(dib(2, 2, 24, 0).substr(0, 50)), std::nullopt);
  std::string rle = dib(4, 4, 8, 0);
  // Compression 1 is run-length coding. It is refused even though the buffer is long enough for
  // plain pixels.
  put32(rle, 16, 1);
  EXPECT_EQ(dib_to_png(rle), std::nullopt);
}

// The 8-byte record header holds the instance in the upper twelve bits of its first field, then
// the type, then the body's length without the header.
std::string blip_record(uint16_t type, uint16_t instance, std::string body) {
  std::string r;
  put16(r, 0, static_cast<uint32_t>(instance << 4));
  put16(r, 2, type);
  put32(r, 4, static_cast<uint32_t>(body.size()));
  return r + body;
}

TEST(WordPictures, BlipsAndMetafiles) {
  std::string uid(16, 'u');
  // With this instance the image data starts after one 16-byte id and one tag byte, 17 bytes in.
  auto png = blip(blip_record(0xF01E, 0x6E0, uid + "\xFF" + "PNGDATA"), 0, SIZE_MAX);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->ext, "png");
  EXPECT_EQ(png->bytes, "PNGDATA");
  // The instance 0x46B announces a second id, so 33 bytes are skipped. Skipping 17 would leave the
  // second id in front of the picture.
  auto two_uids = blip(blip_record(0xF01D, 0x46B, uid + uid + "\xFF" + "JPG"), 0, SIZE_MAX);
  ASSERT_TRUE(two_uids);
  EXPECT_EQ(two_uids->bytes, "JPG");
  // A metafile stored without compression (byte 0xFE) is returned as it is.
  std::string header(34, '\0');
  header[32] = static_cast<char>(0xFE);
  auto wmf = blip(blip_record(0xF01B, 0x216, uid + header + "WMFBYTES"), 0, SIZE_MAX);
  ASSERT_TRUE(wmf);
  EXPECT_EQ(wmf->ext, "wmf");
  EXPECT_EQ(wmf->bytes, "WMFBYTES");
  // Five bytes after the id can't hold the 34-byte metafile header. In the next case the header is
  // complete and its byte 32 announces deflate, but the data doesn't inflate; both give no
  // picture.
  EXPECT_EQ(blip(blip_record(0xF01A, 0x3D4, uid + "short"), 0, SIZE_MAX), std::nullopt);
  EXPECT_EQ(blip(blip_record(0xF01A, 0x3D4, uid + std::string(34, '\0') + "broken deflate"), 0, SIZE_MAX), std::nullopt);

  // A WMF without a window extent gets the picture's size and 1440 units an inch.
  std::string bare(18, '\0');
  bare += le32(3) + "\x00\x00"s;  // end record
  auto placed = wmf_placeable(bare, 2880, 1440);
  ASSERT_TRUE(placed);
  std::string expect_box;
  // The box is left, top, right and bottom, followed by the units an inch, five 16-bit values at
  // bytes 6 to 15.
  for (uint32_t v : {0u, 0u, 2880u, 1440u, 1440u}) put16(expect_box, expect_box.size(), v);
  EXPECT_EQ(placed->substr(0, 4), "\xD7\xCD\xC6\x9A");
  EXPECT_EQ(placed->substr(6, 10), expect_box);
  uint16_t sum = 0;
  // The checksum at byte 20 is the XOR of the ten 16-bit words before it. The 22-byte header then
  // ends, and the metafile follows unchanged.
  for (size_t k = 0; k < 20; k += 2)
    sum ^= static_cast<uint16_t>(static_cast<uint8_t>((*placed)[k]) | static_cast<uint8_t>((*placed)[k + 1]) << 8);
  EXPECT_EQ(static_cast<uint8_t>((*placed)[20]) | static_cast<uint8_t>((*placed)[21]) << 8, sum);
  EXPECT_EQ(placed->substr(22), bare);
}

TEST(WordText, FieldsKeepTheirResultsAndTrailingBlanksGo) {
  DocBuilder b;
  // 0x13, 0x14 and 0x15 open, separate and close a field. The nested field closes inside the
  // instruction of the outer one, so depth must be counted, or " x" would leak into the text. The
  // literal is split before "Anna" because \x14 would take the A as a hex digit.
  b.unicode_text(u"Dear \x13 HYPERLINK \x13 nested \x15 x\x14" u"Anna\x15 Berg\rLine\x0B two\x07\r cell\r\r  \r");
  auto paras = doc_text(b.build());
  // 0x07 ends a paragraph just as \r does, which gives the empty third entry. The empty and blank
  // paragraphs at the end are dropped, while the blank before "cell" stays.
  ASSERT_EQ(paras.size(), 4u);
  EXPECT_EQ(paras[0], u"Dear Anna Berg");
  EXPECT_EQ(paras[1], u"Line\x0B two");
  EXPECT_EQ(paras[2], u"");
  EXPECT_EQ(paras[3], u" cell");
  DocBuilder none;
  try {
    doc_text(none.build());
    // Reached only if doc_text returned, which must fail the test.
    ADD_FAILURE() << "no piece table read";
  } catch (const Error& e) {
    EXPECT_EQ(e.tw_reason, "damaged Word document (no piece table)");
  }
}

using test::members;

// Every paragraph of the hand-made document reaches the package; a document
// without sections gets the default page.
TEST(WordWriter, HandMadeDocumentConverts) {
  DocBuilder b;
  b.unicode_text(u"Dear Anna\rBerg & <Co>\x0B next\r");
  Package pkg;
  auto warnings = write_docx(b.build(), pkg);
  EXPECT_TRUE(warnings.empty());
  auto m = members(pkg.bytes());
  const std::string& doc = m.at("word/document.xml");
  EXPECT_NE(doc.find(">Dear Anna<"), std::string::npos) << doc;
  // Markup characters are escaped, and 0x0B becomes a line break inside the paragraph, not a new
  // one.
  EXPECT_NE(doc.find("Berg &amp; &lt;Co&gt;</w:t><w:br/>"), std::string::npos) << doc;
  EXPECT_NE(pkg.final_sectpr.find("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>"), std::string::npos);
  EXPECT_NE(pkg.final_sectpr.find("w:top=\"1440\" w:right=\"1800\""), std::string::npos);
  EXPECT_EQ(pkg.final_sectpr.find("<w:type"), std::string::npos);
}

// A comment's author is its owner's name, or "Author" when the owner index
// is beyond the list; the comment's text goes to the comments part.
TEST(WordWriter, CommentAuthors) {
  for (auto [owner, author] : std::vector<std::pair<uint16_t, std::string>>{{0, "Ann Lee"}, {5, "Author"}}) {
    DocBuilder b;
    b.unicode_text(u"Hi\x05 there\rNote\r");
    // The body "Hi", mark, " there\r" is 10 characters and "Note\r" is 5. This replaces the 15
    // that unicode_text counted as body, so the comment's text is not taken for a paragraph of the
    // document.
    b.ccp_text = 10;
    b.ccp_atn = 5;
    // One character-property page making the comment mark special.
    std::string page(512, '\0');
    // Four byte positions bound three runs. Characters are two bytes wide, so the mark, character
    // 2, is the run from 2052 to 2054.
    put32(page, 0, 2048);
    put32(page, 4, 2048 + 4);
    put32(page, 8, 2048 + 6);
    put32(page, 12, 2048 + 30);
    // One byte a run gives its properties' place in the page, halved: 250 * 2 = 500, where a
    // 3-byte list switches on sprm 0x0855. The other two runs have 0, no properties. Byte 511
    // holds the run count.
    page[16] = 0, page[17] = static_cast<char>(250), page[18] = 0;
    page[500] = 3, page[501] = '\x55', page[502] = '\x08', page[503] = 1;
    page[511] = 3;
    // Pages are addressed by number, so the page must start on a multiple of 512: 2078 / 512 + 1 =
    // 5, byte 2560.
    size_t pn = b.word.size() / 512 + 1;
    b.word.resize(pn * 512, '\0');
    b.word += page;
    b.pairs[12] = le32(2048) + le32(2048 + 30) + le32(static_cast<uint32_t>(pn));
    // The record carries the initials as a count and two characters, and the owner index at byte
    // 20. The initials are thus "AL" even when the index finds no name.
    std::string atrd(30, '\0');
    put16(atrd, 0, 2);
    put16(atrd, 2, 'A');
    put16(atrd, 4, 'L');
    put16(atrd, 20, owner);
    // The first position is that of the mark in the body. The positions in pair 5 count from the
    // start of the comment text instead, so 0 to 5 is "Note\r".
    b.pairs[4] = le32(2) + le32(10) + atrd;
    b.pairs[5] = le32(0) + le32(5);
    std::string owners;
    // The list has this one name, its length followed by 16-bit characters, so owner 5 lies beyond
    // it.
    put16(owners, 0, 7);
    for (char c : std::string("Ann Lee")) put16(owners, owners.size(), static_cast<uint8_t>(c));
    b.pairs[36] = owners;
    Package pkg;
    write_docx(b.build(), pkg);
    auto m = members(pkg.bytes());
    EXPECT_NE(m.at("word/document.xml").find("<w:commentReference w:id=\"0\"/>"), std::string::npos);
    ASSERT_TRUE(m.count("word/comments.xml"));
    const std::string& c = m.at("word/comments.xml");
    EXPECT_NE(c.find("w:author=\"" + author + "\" w:initials=\"AL\""), std::string::npos) << c;
    EXPECT_NE(c.find(">Note<"), std::string::npos) << c;
    EXPECT_EQ(m.at("word/document.xml").find("Note"), std::string::npos);
  }
}

class WordConvert : public ::testing::Test {
 protected:
  // Takes the full road of a real run: the streams are packed into a compound file, and the
  // registry's .doc handler reads it and writes to "out". A refusal arrives as an Error.
  FileStats convert(const std::string& name, const cfb::Node& root) {
    write_file(dir / "in" / name, cfb::write(root));
    fs::create_directories(dir / "out");
    return registry.process(*registry.handler_for(".doc"), dir / "in" / name, dir / "out" / name, shared);
  }
  // Returns the reason, or "" when the file was converted. It also requires "out" to be empty, so
  // within one test it must come before any conversion that succeeds.
  std::string refusal(const std::string& name, const cfb::Node& root) {
    try {
      convert(name, root);
    } catch (const Error& e) {
      EXPECT_TRUE(fs::is_empty(dir / "out")) << name;
      return e.tw_reason;
    }
    return "";
  }
  WordConvert() : engine({{U"Anna Berg", "PERSON"}}), shared(engine) { install_format_handlers(registry); }
  test::Scratch dir;
  // Members are built in the order declared here, and `shared` is made from `engine`, so `engine`
  // has to stay above it.
  test::ListEngine engine;
  SharedEngine shared;
  Registry registry;
};

TEST_F(WordConvert, BadFilesGetTheirReasonOrTheTextOnly) {
  DocBuilder locked;
  locked.unicode_text(u"Anna Berg\r");
  locked.flags |= 0x0100;
  EXPECT_EQ(refusal("locked.doc", locked.build()), "password-protected document: cannot be read without its password");
  DocBuilder old;
  old.unicode_text(u"Anna Berg\r");
  old.nfib = 104;
  EXPECT_EQ(refusal("old.doc", old.build()), "Word 6.0/95 document: open it in Word, save it as .docx and run again");
  DocBuilder cut;
  // build() still writes its counts up to byte 153, which grows the stream to 154 bytes, but no
  // pair and no text follow.
  cut.word.resize(100);
  EXPECT_EQ(refusal("cut.doc", cut.build()), "damaged Word document");

  // A model that cannot be built (a piece table beyond its stream) still
  // gives the text, redacted, with the warning of the text-only road.
  DocBuilder huge;
  huge.unicode_text(u"Dear Anna Berg\r");
  std::string& clx = huge.pairs[33];
  // Byte 0 of the structure is its tag, 1 to 4 the length and 5 to 8 the first position, so byte 9
  // is the end of the only piece. The text itself stays whole at byte 2048.
  put32(clx, 5 + 4, 0x7FFFFFFF);
  FileStats r = convert("huge.doc", huge.build());
  ASSERT_TRUE(r.message);
  EXPECT_NE(r.message->find("only the text could be carried over (no formatting or tables)"), std::string::npos);
  std::string docx = read_file(dir / "out" / "huge.docx");
  auto m = members(docx);
  EXPECT_NE(m.at("word/document.xml").find("Dear "), std::string::npos);
  // Text carried over without the model must still pass through redaction.
  EXPECT_EQ(m.at("word/document.xml").find("Anna"), std::string::npos);
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

// An inline picture becomes a picture part at its size, a text box moves to
// the end with its warning, and a name only in deleted text is not written.
TEST(WordFixtures, PicturesTextBoxesAndDeletedText) {
  test::Scratch dir;
  std::vector<std::string> warnings;
  // convert_doc only converts and doesn't redact, so names in visible text are expected below. One
  // that stood only in deleted text must be missing from every member.
  convert_doc(fs::path(LEGACY_FIXTURES) / "extras.doc", dir / "extras.docx", warnings);
  auto m = members(read_file(dir / "extras.docx"));
  ASSERT_TRUE(m.count("word/media/image1.png"));
  EXPECT_EQ(m.at("word/media/image1.png").substr(1, 3), "PNG");
  const std::string& doc = m.at("word/document.xml");
  EXPECT_NE(doc.find("<wp:extent cx=\"720090\" cy=\"539781\"/>"), std::string::npos);  // 2 x 1.5 cm
  EXPECT_NE(doc.find("Boxed note for Anna Berg"), std::string::npos);
  EXPECT_LT(doc.find("After the box."), doc.find("Boxed note"));
  for (const auto& [name, data] : m) EXPECT_EQ(data.find("Svensson"), std::string::npos) << name;
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "text boxes were moved to the end of the document"),
            warnings.end());
}

// The office suite's letter: its paragraph text is all in the unredacted
// conversion (tables, lists, headers, comments and notes included), and the
// redacted copy holds no planted value in any member and opens in the suite.
TEST(WordFixtures, OfficeSuiteLetterConvertsAndIsRedacted) {
  fs::path fixtures(LEGACY_FIXTURES);
  test::Scratch dir;
  std::vector<std::string> warnings;
  // Checked before redaction, so that a text lost in conversion isn't mistaken for one that was
  // redacted.
  convert_doc(fixtures / "letter.doc", dir / "raw.docx", warnings);
  auto raw = members(read_file(dir / "raw.docx"));
  // Headers, comments and notes may sit in different members, so the texts are looked for in all
  // of them joined together.
  std::string all;
  for (const auto& [name, data] : raw) all += data;
  for (const char* text : {"Dear ", "Northwind Traders Ltd.", "Call Maria Lopez", "Before noon", "Contacts",
                           "Mobile", "+46 70 123 45 67", "Two columns of text", "Kind regards", "Prepared for Anna Berg",
                           "Footer by Maria Lopez", "Ask Anna Berg first", "Checked by Tomas Lindqvist",
                           "Confirmed by Maria Lopez", "the page of Anna Berg", "Tomas Lindqvist"})
    EXPECT_NE(all.find(text), std::string::npos) << text;
  const std::string& doc = raw.at("word/document.xml");
  // List numbers are expected as plain text in the paragraphs, since the search is for text runs
  // that hold the label.
  EXPECT_NE(doc.find(">1.</w:t>"), std::string::npos) << "numbered label";
  EXPECT_NE(doc.find(">1.1.</w:t>"), std::string::npos) << "second-level label";
  EXPECT_NE(doc.find("<w:tbl>"), std::string::npos);
  EXPECT_NE(doc.find("<w:gridSpan w:val=\"2\"/>"), std::string::npos);
  EXPECT_NE(doc.find("orient=\"landscape\""), std::string::npos);
  EXPECT_NE(doc.find("w:num=\"2\""), std::string::npos);
  EXPECT_NE(doc.find("<w:commentReference"), std::string::npos);
  // Only a field's result may reach the document, not its instruction.
  EXPECT_EQ(doc.find("HYPERLINK"), std::string::npos);
  for (const char* mark : {"1", "i"})  // footnote 1, endnote i, raised at their references
    EXPECT_NE(doc.find(std::string("<w:vertAlign w:val=\"superscript\"/></w:rPr><w:t xml:space=\"preserve\">") + mark +
                       "</w:t>"),
              std::string::npos)
        << mark;
  EXPECT_NE(raw.at("docProps/core.xml").find("Tomas Lindqvist"), std::string::npos);
  for (const char* w : {"footnotes were moved to the end of the document",
                        "endnotes were moved to the end of the document"})
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), w), warnings.end()) << w;

  test::ListEngine engine({{U"Anna Berg", "PERSON"},
                           {U"Anna", "PERSON"},
                           {U"Tomas Lindqvist", "PERSON"},
                           {U"Maria Lopez", "PERSON"},
                           {U"\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432", "PERSON"},
                           {U"+46 70 123 45 67", "PHONE"}});
  SharedEngine shared(engine);
  Registry registry;
  install_format_handlers(registry);
  fs::create_directories(dir / "out");
  FileStats r = registry.process(*registry.handler_for(".doc"), fixtures / "letter.doc", dir / "out" / "letter.doc", shared);
  EXPECT_EQ(r.converted_to, ".docx");
  std::string bytes = read_file(dir / "out" / "letter.docx");
  // Searches for parts of the values, such as "Berg" alone, so that half a name left behind is
  // found too. The escaped bytes are the first word of the Cyrillic name in UTF-8.
  for (const auto& [name, data] : members(bytes))
    for (const char* planted : {"Anna", "Berg", "Lindqvist", "Maria Lopez", "123 45 67",
                                "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd"})
      EXPECT_EQ(data.find(planted), std::string::npos) << planted << " in " << name;

  // The checks above need no outside program, so a machine without these tools skips only the
  // rendering.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 || std::system("command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the office suite and pdftotext are needed";
  // HOME points into the scratch directory, so the suite keeps its profile there and not in the
  // user's own. The commands are chained with &&, so the first failure gives a nonzero result.
  std::string cmd = "cd " + quote((dir / "out").string()) + " && HOME=" + quote(dir.path().string()) +
                    " soffice --headless --convert-to pdf --outdir " + quote((dir / "pdf").string()) +
                    " letter.docx >/dev/null 2>&1 && pdftotext " + quote((dir / "pdf" / "letter.pdf").string()) + " " +
                    quote((dir / "letter.txt").string());
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string rendered = read_file(dir / "letter.txt");
  // Proves that the rendering holds text; an empty page would pass the searches for planted names
  // below.
  EXPECT_NE(rendered.find("Northwind Traders"), std::string::npos) << rendered;
  for (const char* planted : {"Anna", "Lindqvist", "Lopez"}) EXPECT_EQ(rendered.find(planted), std::string::npos) << planted;
}

}  // namespace
}  // namespace tw
