// PowerPoint 97-2003 presentations: the record walks over crafted streams
// (edit chains, slide lists, drawings, text blocks), the writing of shapes and
// text bodies, the text-only road, hostile files, and the office suite's own
// presentation converted and redacted with no planted value left.
#include <gtest/gtest.h>

#include <regex>

#include "app/format_handlers.h"
#include "core/errors.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/ppt_convert.h"
#include "formats/legacy/ppt_geometry.h"
#include "formats/legacy/ppt_reader.h"
#include "formats/legacy/ppt_text.h"
#include "formats/legacy/word_package.h"
#include "formats/zip/zip.h"
#include "tests/formats/zip/zip_members.h"
#include "run/registry.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using namespace legacy::ppt;
using test::read_file;
using test::write_file;

// Low byte first, and whatever lies above 16 bits is dropped, so a negative int arrives as its
// two's complement: -5 becomes the bytes FB FF. The braces build a string of exactly two chars, so
// zero bytes stay in it.
std::string le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// Every record starts with eight bytes: a word with the instance in its upper 12 bits, the type,
// and the body length. The low four bits stay 0 here, which marks a record holding data; an
// instance of 3 gives the word 0x0030.
std::string atom(uint16_t type, const std::string& body, uint16_t inst = 0) {
  return le16(inst << 4) + le16(type) + le32(static_cast<uint32_t>(body.size())) + body;
}
// Same header as atom(), but the low four bits are 0xF, which tells a reader that the body is
// itself a run of records. The body must already be encoded, because the length written covers all
// children with their headers.
std::string box(uint16_t type, const std::string& body, uint16_t inst = 0) {
  return le16((inst << 4) | 0xF) + le16(type) + le32(static_cast<uint32_t>(body.size())) + body;
}
std::string utf16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += le16(c);
  return out;
}
std::string chars(const std::u16string& s) { return atom(0x0FA0, utf16(s)); }
// Gives the type of the text block whose characters follow, so it has to be written directly
// before chars().
std::string header(uint32_t type) { return atom(0x0F9F, le32(type)); }

// One shape property. A non-empty `complex` wins over `value`: fopt() then writes the length of
// the data in place of the value.
struct Opt {
  Opt(uint16_t id, uint32_t value, std::string complex = {}) : id(id), value(value), complex(std::move(complex)) {}
  uint16_t id;
  uint32_t value;
  std::string complex;
};
// The property table comes first, six bytes an entry, and the variable data of all entries follows
// in the same order. A reader finds each piece by adding up the lengths before it, so table and
// data must be filled in one pass. The number of entries travels in the record's instance.
std::string fopt(const std::vector<Opt>& opts) {
  std::string table, data;
  for (const Opt& o : opts) {
    // Bit 0x8000 of the id says that the four bytes after it are a length and not a value.
    table += le16(o.id | (o.complex.empty() ? 0 : 0x8000)) + le32(o.complex.empty() ? o.value : o.complex.size());
    data += o.complex;
  }
  return atom(0xF00B, table + data, static_cast<uint16_t>(opts.size()));
}

// The parts of one shape, with defaults that give a positioned shape of type 202. An empty `at`
// leaves the position out, a negative `ph` leaves the placeholder out, and empty strings add no
// records.
struct ShapeSpec {
  ShapeSpec() = default;
  ShapeSpec(int spt, std::vector<Opt> opts, uint32_t flags = 0xA00) : spt(spt), flags(flags), opts(std::move(opts)) {}
  int spt = 202;
  uint32_t flags = 0xA00;
  std::optional<std::array<int, 4>> at = std::array<int, 4>{100, 100, 1100, 600};  // l, t, r, b
  std::vector<Opt> opts;
  int ph = -1;
  std::string text_records;  // ClientTextbox children
  std::string extra;         // further records of the SpContainer
};
std::string shape(const ShapeSpec& s) {
  // The shape type has no field of its own: it is the instance of this record, while the flags are
  // the second word of the body.
  std::string body = atom(0xF00A, le32(0) + le32(s.flags), static_cast<uint16_t>(s.spt));
  if (!s.opts.empty()) body += fopt(s.opts);
  // The slide position is stored as top, left, right, bottom, while `at` holds left, top, right,
  // bottom, hence the swapped first two indexes.
  if (s.at) body += atom(0xF010, le16((*s.at)[1]) + le16((*s.at)[0]) + le16((*s.at)[2]) + le16((*s.at)[3]));
  // The placeholder type is the single byte at offset 4 of an eight-byte body; the three zeros
  // after it fill the body up.
  if (s.ph >= 0) body += box(0xF011, atom(0x0BC3, le32(0) + std::string(1, static_cast<char>(s.ph)) + std::string(3, '\0')));
  if (!s.text_records.empty()) body += box(0xF00D, s.text_records);
  return box(0xF004, body + s.extra);
}
ShapeSpec with_records(const std::string& records) {
  ShapeSpec s;
  s.text_records = records;
  return s;
}
// The type and the characters are put before any records already in the spec, because link ranges
// count characters of the text that precedes them.
std::string text_shape(const std::u16string& text, int type = 4, ShapeSpec s = {}) {
  s.text_records = header(type) + chars(text) + s.text_records;
  return shape(s);
}
std::string drawing(const std::string& shapes) {
  // The first shape of a group stands for the group itself, so the outermost group needs this one
  // ahead of the real shapes; without it the first real shape would take that place.
  std::string patriarch = box(0xF004, atom(0xF009, std::string(16, '\0')) + atom(0xF00A, le32(0) + le32(0x5)));
  return box(0x040C, box(0xF002, box(0xF003, patriarch + shapes)));
}
// The body is 24 bytes: 12 that no test here uses, then the master's slide id at 12, the notes id
// at 16 and the flags at 20. An id of 0 names no master or notes page.
std::string slide(uint32_t master_id, uint32_t notes_id, uint16_t flags, const std::string& inner) {
  return box(0x03EE, atom(0x03EF, std::string(12, '\0') + le32(master_id) + le32(notes_id) + le16(flags) + le16(0)) + inner);
}
// Ties an object number of the edit's directory to a slide id. Masters and notes pages refer to
// the slide id, whereas the object number only serves to find the bytes.
std::string persist_atom(uint32_t ref, uint32_t slide_id) { return atom(0x03F3, le32(ref) + le32(0) + le32(0) + le32(slide_id) + le32(0)); }

// A presentation: objects numbered from 1 in order, the document first.
struct Deck {
  // The document itself takes number 1, so objects[0] is persist 2, objects[1] is persist 3 and so
  // on; persist_atom() must be given these numbers.
  std::vector<std::string> objects;
  std::string slide_list;  // children of the slides' SlideListWithText
  std::string master_list, notes_list, doc_extra;
  uint32_t notes_master = 0;
  int first_slide = 1;

  std::string document() const {
    // The first two words are the slide size in master units, 5760 by 4320. At 1587.5 EMU a unit
    // the height is 6858000 EMU, from which the tests for standard boxes work out their positions.
    std::string docatom = le32(5760) + le32(4320) + std::string(16, '\0') + le32(notes_master) + le32(0) +
                          le16(static_cast<uint16_t>(first_slide)) + std::string(6, '\0');
    // The three lists share one record type and differ only by instance: 0 for slides, 1 for
    // masters, 2 for notes. The slide list is written even when empty, the other two only when
    // they hold something.
    std::string lists = box(0x0FF0, slide_list, 0);
    if (!master_list.empty()) lists += box(0x0FF0, master_list, 1);
    if (!notes_list.empty()) lists += box(0x0FF0, notes_list, 2);
    return box(0x03E8, atom(0x03E9, docatom) + doc_extra + lists);
  }

  // The PowerPoint Document stream with one edit; `tamper` may change the
  // edit's fields (previous edit offset, directory offset) before writing.
  std::string stream(std::optional<uint32_t> prev = std::nullopt, std::optional<uint32_t> dir_at = std::nullopt,
                     uint32_t* edit_at = nullptr) const {
    std::vector<std::string> all = {document()};
    all.insert(all.end(), objects.begin(), objects.end());
    std::string s, offsets;
    // The offset has to be noted before the object is appended, since it is the position where the
    // object starts.
    for (const auto& o : all) offsets += le32(static_cast<uint32_t>(s.size())), s += o;
    uint32_t dir = static_cast<uint32_t>(s.size());
    // The directory's first word packs the first object number, 1, into the low 20 bits and the
    // number of offsets into the upper 12. A document and one slide give 0x00200001, followed by
    // two offsets.
    s += atom(0x1772, le32(1 | (static_cast<uint32_t>(all.size()) << 20)) + offsets);
    uint32_t edit = static_cast<uint32_t>(s.size());
    if (edit_at) *edit_at = edit;
    // With the eight-byte header counted, the previous edit's offset sits at byte 16 of this
    // record and the directory's offset at byte 20. Tests that patch an edit by substr() depend on
    // these two positions. A previous offset of 0 ends the chain.
    s += atom(0x0FF5, le32(0) + le32(0) + le32(prev.value_or(0)) + le32(dir_at.value_or(dir)) + le32(1) + le32(0) +
                          le32(0));
    return s;
  }
};

// Wraps the document stream together with the small stream that tells a reader where to start: the
// newest edit's offset lies at byte 16 of "Current User". The offset is passed in and not searched
// for, so a test may append records after the edit or patch it.
std::string compound(const std::string& doc, uint32_t edit, const std::vector<cfb::Node>& extra = {}) {
  cfb::Node root;
  root.name = "Root Entry";
  cfb::Node d{"PowerPoint Document", true, {}, doc, {}};
  cfb::Node cu{"Current User", true, {}, std::string(16, '\0') + le32(edit) + std::string(8, '\0'), {}};
  root.kids = {d, cu};
  root.kids.insert(root.kids.end(), extra.begin(), extra.end());
  return cfb::write(root);
}

std::string file_of(const Deck& deck) {
  uint32_t edit = 0;
  std::string s = deck.stream(std::nullopt, std::nullopt, &edit);
  return compound(s, edit);
}

using test::members;

struct Converted {
  std::map<std::string, std::string> parts;
  std::vector<std::string> warnings;
  const std::string& slide(int n) const { return parts.at("ppt/slides/slide" + std::to_string(n) + ".xml"); }
  // Gives an empty string when the slide has no notes page, so a test can search the result
  // directly. slide() throws instead, which fails a test whose slide is missing.
  std::string notes(int n) const {
    auto it = parts.find("ppt/notesSlides/notesSlide" + std::to_string(n) + ".xml");
    return it == parts.end() ? "" : it->second;
  }
};
// The date is fixed, so tests can look for exactly this text where a date field shows the current
// day.
Converted convert(const std::string& file) {
  Converted c;
  c.parts = members(pptx_bytes(file, "01/02/2026", c.warnings));
  return c;
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // The search moves on by one character, so overlapping matches count too: "aa" is found twice in
  // "aaa".
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// One slide (persist 2, slide id 256) with the given drawing and outline.
Deck one_slide(const std::string& shapes, const std::string& outline = {}, const std::string& slide_extra = {}) {
  Deck d;
  d.objects = {slide(0, 0, 0, drawing(shapes) + slide_extra)};
  d.slide_list = persist_atom(2, 256) + outline;
  return d;
}

// --- the record walks -------------------------------------------------------

TEST(PptEdits, TheNewestEditWinsAndLoopsOrBrokenChainsEnd) {
  Deck d = one_slide(text_shape(u"Newest text"));
  // An older edit's directory sends the slide's id to a different slide.
  std::string old_slide = slide(0, 0, 0, drawing(text_shape(u"Old text")));
  uint32_t edit = 0;
  std::string s = d.stream(std::nullopt, std::nullopt, &edit);
  // The old slide, its directory and its edit are appended behind the newest edit. Position in the
  // stream therefore cannot decide which edit is newer; only the start offset and the chain can.
  uint32_t old_at = static_cast<uint32_t>(s.size());
  s += old_slide;
  uint32_t old_dir = static_cast<uint32_t>(s.size());
  // This directory covers a single object, number 2, which is the number the newest directory
  // gives to the new slide. If the older entry overwrote the newer one, "Old text" would appear.
  s += atom(0x1772, le32(2 | (1u << 20)) + le32(old_at));
  uint32_t old_edit = static_cast<uint32_t>(s.size());
  s += atom(0x0FF5, le32(0) + le32(0) + le32(0) + le32(old_dir) + le32(1) + le32(0) + le32(0));
  // The newest edit points back at the old one.
  std::string newest = s.substr(edit);
  // Replaces the four bytes at 16 to 19 of the edit record, the previous edit's offset. The length
  // stays the same, so the offsets of everything behind it remain right.
  std::string patched = s.substr(0, edit) + newest.substr(0, 16) + le32(old_edit) + newest.substr(20);
  Converted c = convert(compound(patched, edit));
  EXPECT_NE(c.slide(1).find("Newest text"), std::string::npos);
  EXPECT_EQ(c.slide(1).find("Old text"), std::string::npos);

  // An edit whose previous edit is itself ends the walk and still reads.
  std::string loop = s.substr(0, edit) + newest.substr(0, 16) + le32(edit) + newest.substr(20);
  EXPECT_NE(convert(compound(loop, edit)).slide(1).find("Newest text"), std::string::npos);

  // A directory offset past the stream breaks the chain: the text-only road.
  std::string broken = s.substr(0, edit) + newest.substr(0, 20) + le32(0x7FFFFFF0) + newest.substr(24);
  Converted f = convert(compound(broken, edit));
  EXPECT_NE(f.slide(1).find("Newest text"), std::string::npos);
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_EQ(f.warnings[0],
            "the presentation's structure could not be read: slide text and comments kept, layout, pictures and notes "
            "were not carried over");
}

TEST(PptEdits, FilesThatCannotBeReadGiveTheirReason) {
  Deck d = one_slide(text_shape(u"x"));
  uint32_t edit = 0;
  std::string s = d.stream(std::nullopt, std::nullopt, &edit);
  // Added beside a presentation that is readable in itself, so the password reason has to come
  // from the presence of this stream alone.
  cfb::Node enc{"EncryptedSummary", true, {}, "x", {}};
  // The cases fail at different depths: no compound file at all, an encrypted one, a compound file
  // without a presentation stream, and one that has the stream but nothing in it. The last is
  // recognised as a presentation and so gives a different reason from the third.
  struct Case {
    std::string file, reason;
  } cases[] = {
      {"plain text, not a presentation", legacy::ppt::NOT_PPT},
      {compound(s, edit, {enc}), legacy::ppt::PASSWORD},
      {cfb::write(cfb::Node{"Root Entry", false, {}, {}, {cfb::Node{"Other", true, {}, "x", {}}}}), legacy::ppt::NOT_PPT},
      {compound("", 0), "no slides could be read from this presentation"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> w;
    try {
      pptx_bytes(c.file, "01/02/2026", w);
      // Reached only when the conversion returns without throwing, so a file that is silently
      // accepted fails the test too.
      ADD_FAILURE() << "no error for " << c.reason;
    } catch (const Error& e) {
      EXPECT_EQ(e.tw_reason, c.reason);
    }
  }
}

TEST(PptText, OutlineTextIsTakenByItsPlaceholderOnce) {
  ShapeSpec title;
  title.ph = 13;
  // The placeholder holds no characters, only the index 0, which points at the first text block of
  // this slide in the document's outline. That block must then not be placed a second time as
  // loose text.
  title.text_records = atom(0x0F9E, le32(0));
  std::string outline = header(0) + chars(u"Outline title") + header(1) + chars(u"Loose body");
  Converted c = convert(file_of(one_slide(shape(title), outline)));
  const std::string& s = c.slide(1);
  EXPECT_EQ(count(s, "Outline title"), 1u);
  EXPECT_NE(s.find("name=\"Title"), std::string::npos);
  // The unused block has no position: it is flowed into the body box.
  EXPECT_NE(s.find("Loose body"), std::string::npos);
}

TEST(PptText, TextWithoutPositionGoesToStandardBoxes) {
  struct Case {
    std::string outline;
    std::string title, body, footer;
  } cases[] = {
      // Only a body block: promoted to the title.
      {header(1) + chars(u"Only body"), "Only body", "", ""},
      // A short block of type 4 goes to the footer.
      {header(0) + chars(u"Heading") + header(4) + chars(u"Page foot"), "Heading", "", "Page foot"},
      {header(0) + chars(u"Heading") + header(1) + chars(u"Long\rbody"), "Heading", "Long", ""},
  };
  for (const Case& k : cases) {
    Converted c = convert(file_of(one_slide("", k.outline)));
    const std::string& s = c.slide(1);
    // Cuts out the piece from the given vertical position to the end of its shape. If no shape
    // sits at that height the result is empty, and the search for the expected text in it fails.
    auto box_at = [&](const std::string& y) {
      size_t at = s.find("y=\"" + y + "\"");
      return at == std::string::npos ? std::string() : s.substr(at, s.find("</p:sp>", at) - at);
    };
    // The three boxes start at 5, 25 and 88 percent of the slide height of 6858000 EMU: 342900,
    // 1714500 and 6035040.
    EXPECT_NE(box_at(std::to_string(int64_t(4320 * 1587.5 * 0.05))).find(k.title), std::string::npos) << k.title;
    if (!k.body.empty()) {
      EXPECT_NE(box_at(std::to_string(int64_t(4320 * 1587.5 * 0.25))).find(k.body), std::string::npos) << k.body;
    }
    if (!k.footer.empty()) {
      EXPECT_NE(box_at(std::to_string(int64_t(4320 * 1587.5 * 0.88))).find(k.footer), std::string::npos);
    }
    EXPECT_NE(c.warnings.at(0).find("text without a stored position was placed in standard title / body boxes"),
              std::string::npos);
  }
}

TEST(PptText, ShortStyleRunsKeepWhatWasRead) {
  // Two paragraph runs announced, the second's mask names a field cut off.
  std::string body = le32(3) + le16(1) + le32(0x0800) + le16(2) + le32(5) + le16(0) + le32(0x0800);
  Runs pf, cf;
  // The text length is 8, which the two announced runs cover as 3 + 5. The first reads fully:
  // level 1, then a mask with one field, whose value is 2. The second has its mask but no bytes
  // for the field, so it is dropped whole, and nothing is left for character runs.
  style_runs(body, 8, pf, cf);
  ASSERT_EQ(pf.size(), 1u);
  EXPECT_EQ(pf[0].first, 3u);
  EXPECT_EQ(pf[0].second.at("align"), 2);
  EXPECT_EQ(pf[0].second.at("level"), 1);
  EXPECT_TRUE(cf.empty());
}

TEST(PptText, LinksNeedAKnownSchemeAndSplitTheirRun) {
  // An entry of the document's link list: the id that clicks refer to, and the target as a string
  // of instance 1.
  auto link = [](uint32_t id, const std::u16string& target) {
    return box(0x0FD7, atom(0x0FD3, le32(id)) + atom(0x0FBA, utf16(target), 1));
  };
  auto click = [](uint32_t id) {
    return box(0x0FF2, atom(0x0FF3, le32(0) + le32(id) + std::string(1, 4) + std::string(7, '\0')));
  };
  Deck d = one_slide("");
  // Each click record is followed by the range it covers, counted in characters: 4 to 12 is "www
  // site" and 17 to 21 is "file". Link 2 points to a bare file name, so it is dropped and its run
  // stays in one piece.
  d.objects[0] = slide(0, 0, 0,
                       drawing(text_shape(u"See www site and file here", 4,
                                          with_records(click(1) + atom(0x0FDF, le32(4) + le32(12)) + click(2) +
                                                       atom(0x0FDF, le32(17) + le32(21))))));
  d.doc_extra = box(0x0409, link(1, u" www.example.org ") + link(2, u"notes.txt"));
  Converted c = convert(file_of(d));
  const std::string& s = c.slide(1);
  EXPECT_EQ(count(s, "<a:hlinkClick"), 1u);
  EXPECT_NE(s.find("<a:t>See </a:t>"), std::string::npos);
  EXPECT_NE(s.find("<a:t>www site</a:t>"), std::string::npos);
  EXPECT_NE(s.find("<a:t> and file here</a:t>"), std::string::npos);
  EXPECT_NE(c.parts.at("ppt/slides/_rels/slide1.xml.rels").find("Target=\"http://www.example.org\""), std::string::npos);
}

TEST(PptNotes, NotesComeFromTheScanLooseAtomsAndComments) {
  // The page names slide 256, but the slide's own notes id is 0, so the link can only be found
  // from the page's side. Its text also lies outside any shape and has no type record before it.
  std::string notes_page =
      box(0x03F0, atom(0x03F1, le32(256) + le16(0) + le16(0)) + box(0x0FF0, chars(u"Loose note text")));
  // The two strings differ only by instance: 0 is the author and 1 the comment's text, which the
  // notes join as "Ann Smith / Check it".
  std::string comment = box(0x2EE0, atom(0x0FBA, utf16(u"Ann Smith"), 0) + atom(0x0FBA, utf16(u"Check it"), 1));
  Deck d = one_slide(text_shape(u"Slide"), {}, comment);
  d.objects.push_back(notes_page);  // persist 3, not named by the slide
  Converted c = convert(file_of(d));
  std::string n = c.notes(1);
  EXPECT_NE(n.find("Loose note text"), std::string::npos);
  EXPECT_NE(n.find("Comments: Ann Smith / Check it"), std::string::npos);
  EXPECT_NE(c.warnings.at(0).find("speaker notes, comments (moved into the notes) kept"), std::string::npos);
}

// --- shapes ---------------------------------------------------------------

TEST(PptShapes, GroupsScaleTheirChildrenIntoPlace) {
  // The group's own shape comes first and carries two rectangles: the coordinate space of the
  // children, as left, top, right, bottom in 32 bits, and the place on the slide, as top, left,
  // right, bottom in 16 bits.
  auto group = [](std::array<int, 4> child_rect, std::array<int, 4> at, const std::string& kids) {
    std::string g = box(0xF004, atom(0xF009, le32(child_rect[0]) + le32(child_rect[1]) + le32(child_rect[2]) +
                                                 le32(child_rect[3])) +
                                    atom(0xF00A, le32(0) + le32(0x201)) +
                                    atom(0xF010, le16(at[1]) + le16(at[0]) + le16(at[2]) + le16(at[3])));
    return box(0xF003, g + kids);
  };
  // A child is placed by a rectangle in its group's coordinates, in a record type of its own, not
  // by a slide position.
  auto child = [](std::array<int, 4> r) {
    return box(0xF004, atom(0xF00A, le32(0) + le32(0xA02), 1) + fopt({{0x01BF, 0x100010}}) +
                           atom(0xF00F, le32(r[0]) + le32(r[1]) + le32(r[2]) + le32(r[3])));
  };
  // The group spans 1000 × 500 master units on the slide for a 100 × 50 child space.
  std::string shapes = group({0, 0, 100, 50}, {1000, 1000, 2000, 1500}, child({50, 0, 100, 50}));
  std::string flat = group({0, 0, 0, 50}, {1000, 1000, 2000, 1500}, child({10, 0, 20, 50}));
  // The reader is used directly, so the rectangles can be compared in master units before they are
  // turned into XML.
  Reader rd(file_of(one_slide(shapes + flat)));
  auto slides = rd.slides();
  ASSERT_EQ(slides.size(), 1u);
  const auto& s = slides[0].sheet->shapes;
  ASSERT_EQ(s.size(), 2u);
  // The scale is 1000 / 100 = 10 across and 500 / 50 = 10 down. The child's left edge 50 lands at
  // 1000 + 50 × 10 = 1500, its right edge 100 at 2000 and its bottom 50 at 1000 + 500 = 1500.
  EXPECT_DOUBLE_EQ(s[0].rect->l, 1500);
  EXPECT_DOUBLE_EQ(s[0].rect->r, 2000);
  EXPECT_DOUBLE_EQ(s[0].rect->b, 1500);
  // A zero-width child space keeps scale 1.
  EXPECT_DOUBLE_EQ(s[1].rect->l, 1010);
  EXPECT_DOUBLE_EQ(s[1].rect->r, 1020);
}

TEST(PptShapes, GeometryRotationFlipsAndPictures) {
  // An array property starts with the item count, written twice, and the item size. The size
  // 0xFFF0 goes with points packed as two 16-bit numbers, so each takes four bytes.
  auto verts = [](std::vector<std::pair<int, int>> v) {
    std::string a = le16(v.size()) + le16(v.size()) + le16(0xFFF0);
    for (auto [x, y] : v) a += le16(static_cast<uint16_t>(x)) + le16(static_cast<uint16_t>(y));
    return a;
  };
  std::vector<Opt> filled = {{0x01BF, 0x100010}, {0x01FF, 0x80008}};
  ShapeSpec freeform(0, filled);
  // These two set the width and height of the drawing's own coordinate space to 100; without them
  // it is 21600 each way, as the next test shows.
  freeform.opts.push_back({0x0142, 100});
  freeform.opts.push_back({0x0143, 100});
  freeform.opts.push_back({0x0145, 0, verts({{0, 0}, {150, 50}, {-5, 100}})});
  ShapeSpec empty_freeform(0, filled);
  ShapeSpec rotated(1, filled);
  rotated.at = std::array<int, 4>{0, 0, 200, 100};
  // The angle is fixed point with 16 fraction bits, so 90 << 16 is 90 degrees, written as 90 ×
  // 60000 = 5400000. The box 200 × 100 has its centre at (100, 50); swapping the sides about that
  // centre gives left 50, top -50, width 100 and height 200, which times 1587.5 are the expected
  // numbers.
  rotated.opts.push_back({0x0004, 90u << 16});
  // The flags differ from the default 0xA00 by bit 0x80, the vertical flip, which must come out as
  // flipV.
  ShapeSpec line(20, {{0x01FF, 0x80008}, {0x01D1, 1}, {0x01CE, 6}}, 0xA80);
  ShapeSpec picture(75, {{0x0104, 1}});
  ShapeSpec hidden(1, {{0x03BF, 0x20002}});
  // The text is stored with a closing zero character, which must not reach the written run.
  ShapeSpec word_art(136, {{0x00C0, 0, utf16(u"ABCD") + le16(0)}, {0x00FF, 0x200020}});
  word_art.at = std::array<int, 4>{0, 0, 800, 400};
  Deck d = one_slide(shape(freeform) + shape(empty_freeform) + shape(rotated) + shape(line) + shape(picture) +
                     shape(hidden) + shape(word_art));
  // The picture store holds one entry that is not a picture record.
  d.doc_extra = box(0x040B, box(0xF000, box(0xF001, atom(0xF00A, std::string(8, '\0')))));
  Converted c = convert(file_of(d));
  const std::string& s = c.slide(1);
  // The vertex beyond the coordinate space is clamped to its edge.
  EXPECT_NE(s.find("<a:path w=\"100\" h=\"100\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo><a:pt x=\"100\" "
                   "y=\"50\"/></a:lnTo><a:lnTo><a:pt x=\"0\" y=\"100\"/></a:lnTo>"),
            std::string::npos);
  // 90 degrees: the stored 200 × 100 box is that of the turned shape.
  EXPECT_NE(s.find("<a:xfrm rot=\"5400000\"><a:off x=\"79375\" y=\"-79375\"/><a:ext cx=\"158750\" cy=\"317500\"/>"),
            std::string::npos);
  EXPECT_NE(s.find("<a:xfrm flipV=\"1\">"), std::string::npos);
  EXPECT_NE(s.find("<a:prstDash val=\"dash\"/><a:tailEnd type=\"triangle\"/>"), std::string::npos);
  EXPECT_EQ(s.find("<p:pic>"), std::string::npos);
  EXPECT_NE(s.find("sz=\"4200\" b=\"1\""), std::string::npos);
  EXPECT_NE(s.find("<a:t>ABCD</a:t>"), std::string::npos);
  EXPECT_EQ(count(s, "<p:sp>"), 4u);  // freeform, rectangle for the empty one, rotated, WordArt
  EXPECT_NE(c.warnings.at(0).find("1 picture(s) in a format that could not be carried over"), std::string::npos);
  EXPECT_NE(c.warnings.at(0).find("1 freeform drawing(s) simplified to rectangles"), std::string::npos);
}

TEST(PptShapes, CustomGeometryFollowsSegments) {
  // The item size decides how the values are packed: 2 bytes for segments, 4 for vertices. A
  // vertex given as one number has x in the low half and y in the high half.
  auto arr = [](int item, std::vector<uint32_t> v) {
    std::string a = le16(v.size()) + le16(v.size()) + le16(item);
    for (uint32_t x : v) a += item == 2 ? le16(x) : le32(x);
    return a;
  };
  Opts o;
  std::string verts = arr(4, {0, 0x00100010, 0x00200000, 0x00000020});  // (0,0) (16,16) (0,32) (32,0)
  // Segments use up the vertices in order: the move takes one and the single curve three, two
  // control points and an end point, so the four vertices fit exactly.
  std::string segs = arr(2, {0x4000, 0x2001, 0x6001, 0x8000});           // move, one curve, close, end
  o.cx[0x0145] = verts;
  o.cx[0x0146] = segs;
  EXPECT_EQ(custom_geometry(o),
            "<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/>"
            "<a:pathLst><a:path w=\"21600\" h=\"21600\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:cubicBezTo>"
            "<a:pt x=\"16\" y=\"16\"/><a:pt x=\"0\" y=\"32\"/><a:pt x=\"32\" y=\"0\"/></a:cubicBezTo><a:close/>"
            "</a:path></a:pathLst></a:custGeom>");
  // Segments without vertices draw nothing, and the empty result lets the caller choose another
  // outline, such as the rectangle of the previous test.
  o.cx.erase(0x0145);
  EXPECT_EQ(custom_geometry(o), "");
}

// --- text bodies --------------------------------------------------------------

struct Body {
  // Styles are indexed by text type and then by level; `env` holds defaults by level alone.
  Styles styles;
  LevelStyles env;
  std::vector<std::u16string> fonts = {u"Arial"};
  std::map<uint32_t, std::string> links;
  HeadersFooters hf;
  // The scope holds pointers into this object, so a change to the settings between two calls shows
  // up in the next result.
  std::string xml(const TextBlock& b, bool with_hf = true) {
    TextScope s;
    s.styles = &styles;
    s.env = &env;
    s.fonts = &fonts;
    s.links = &links;
    s.slide_no = 7;
    s.hf = with_hf ? &hf : nullptr;
    s.today = "01/02/2026";
    return text_paragraphs(b, s);
  }
};

TEST(PptTextBody, InheritanceBulletsNumberingAndSpacing) {
  Body body;
  // Only types 0, 1 and 4 get a style, so the cases show where others look: type 6 takes its size
  // from 0, types 3 and 9 from 4, and type 5 its indent from 1. The 18 in `env` would show as 1800
  // if a style were missed.
  body.styles[0][0].second["size"] = 44;
  // The indent of 100 master units is written as 100 × 1587.5 = 158750 EMU. It is set for level 0
  // only, so the level-two case also shows that deeper levels inherit it.
  body.styles[1][0].first = {{"bullet", 1}, {"bchar", 0x2013}, {"marl", 100}};
  body.styles[1][0].second["size"] = 32;
  body.styles[4][0].second["size"] = 12;
  body.env[0].second["size"] = 18;
  // Run lengths in the cases count the paragraph's end as one character: "Level two" has 9 and its
  // run covers 10. A negative line spacing is an absolute height: 96 of 576 units to the inch is
  // 12 points, written as 1200.
  struct Case {
    int type;
    std::u16string text;
    Runs pf;
    std::vector<Numbering> pp9;
    std::string want;
  } cases[] = {
      {6, u"Centred title", {}, {}, "sz=\"4400\""},
      {3, u"Type three", {}, {}, "sz=\"1200\""},
      {9, u"Type nine", {}, {}, "sz=\"1200\""},
      {5, u"Level two", {{10, {{"level", 2}}}}, {}, "lvl=\"2\" marL=\"158750\""},
      {1, u"Dash", {}, {}, "<a:buChar char=\"\xE2\x80\x93\"/>"},
      {1, u"   ", {}, {}, "<a:buNone/>"},
      {1, u"Numbered", {}, {Numbering{true, 3, 4}}, "<a:buAutoNum type=\"arabicPeriod\" startAt=\"4\"/>"},
      {1, u"Spaced", {{7, {{"lnspc", -96}, {"spcbef", 0}}}}, {}, "<a:lnSpc><a:spcPts val=\"1200\"/></a:lnSpc><a:buChar"},
      {1, u"", {}, {}, "<a:p><a:pPr marL=\"158750\"><a:buNone/></a:pPr><a:endParaRPr sz=\"3200\""},
  };
  for (const Case& c : cases) {
    TextBlock b;
    b.type = c.type;
    b.text = c.text;
    b.pf = c.pf;
    b.pp9 = c.pp9;
    std::string x = body.xml(b);
    EXPECT_NE(x.find(c.want), std::string::npos) << legacy::word::utf8_of(c.text) << "\n" << x;
  }
}

TEST(PptTextBody, FieldsShowTheirSettings) {
  Body body;
  TextBlock b;
  b.text = u"* | * | * | *";
  // Fields are keyed by character position, and each position here is that of an asterisk, which
  // the field's text replaces.
  b.fields = {{0, "slidenum"}, {4, "date"}, {8, "footer"}, {12, "header"}};
  body.hf.flags = 0x2;
  body.hf.header = u"Head";
  std::string x = body.xml(b);
  EXPECT_NE(x.find("type=\"slidenum\"><a:rPr b=\"0\" i=\"0\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>"
                   "<a:latin typeface=\"Arial\"/></a:rPr><a:t>7</a:t>"),
            std::string::npos);
  EXPECT_NE(x.find("type=\"datetime1\""), std::string::npos);
  EXPECT_NE(x.find("<a:t>01/02/2026</a:t>"), std::string::npos);
  EXPECT_NE(x.find("<a:t>Head</a:t>"), std::string::npos);
  EXPECT_EQ(count(x, "<a:t> | </a:t>"), 3u);  // the empty footer left nothing
  // The flags choose where the date comes from: 0x2 shows the day of the conversion, 0x4 the text
  // stored with the presentation.
  body.hf.flags = 0x4;
  body.hf.date = u"Spring";
  EXPECT_NE(body.xml(b).find("<a:t>Spring</a:t>"), std::string::npos);
  EXPECT_EQ(body.xml(b, false).find("<a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2C}\""), std::string::npos);
}

// --- hostile files --------------------------------------------------------------

TEST(PptBadInput, DeepGroupsAndManyShapesStayBounded) {
  std::string nested = box(0xF004, atom(0xF00A, le32(0) + le32(0xA00), 1) + fopt({{0x01BF, 0x100010}}) +
                                       atom(0xF00F, le32(0) + le32(0) + le32(10) + le32(10)));
  // Each level costs the file only one eight-byte header, so nesting this deep fits in a few
  // kilobytes; a reader that recursed without a bound could exhaust its stack.
  for (int k = 0; k < 1000; ++k) nested = box(0xF003, nested);
  Converted deep = convert(file_of(one_slide(nested)));
  EXPECT_EQ(count(deep.slide(1), "<p:sp>"), 0u);  // below the group bound: not read

  std::string many;
  ShapeSpec r(1, {{0x01BF, 0x100010}});
  std::string one = shape(r);
  // Reserving the full size first avoids copying the growing string again and again.
  many.reserve(one.size() * 100000);
  for (int k = 0; k < 100000; ++k) many += one;
  Converted wide = convert(file_of(one_slide(many)));
  // Number alone is no reason to drop anything: every one of the shapes has to be written.
  EXPECT_EQ(count(wide.slide(1), "<p:sp>"), 100000u);
}

TEST(PptBadInput, AMasterThatIsItsOwnMasterReadsAsNothingMore) {
  Deck d = one_slide(text_shape(u"On slide"));
  // The slide's master (persist 3, id 2147483648) names itself as its master.
  d.objects[0] = slide(0x80000000u, 0, 0x1, drawing(text_shape(u"On slide")));
  // Following master ids from here leads back to the same page, so the walk must notice a master
  // it has already visited, and still take over the shapes this page holds.
  d.objects.push_back(slide(0x80000000u, 0, 0x7, drawing(text_shape(u"Master logo", 4))));
  // The slide names its master by slide id; this list is what turns that id into object 3.
  d.master_list = persist_atom(3, 0x80000000u);
  Converted c = convert(file_of(d));
  EXPECT_NE(c.slide(1).find("On slide"), std::string::npos);
  EXPECT_NE(c.slide(1).find("Master logo"), std::string::npos);
}

// --- the office suite's own presentation -----------------------------------------

class PptFixtureTest : public ::testing::Test {
 protected:
  PptFixtureTest()
      : engine({{U"Margaret Holloway", "PERSON"},
                {U"Holloway", "PERSON"},
                {U"margaret.holloway@example.com", "EMAIL"},
                {U"020 7946 0321", "PHONE"}}),
        shared(engine) {
    install_format_handlers(registry);
  }
  test::Scratch dir;
  // Declared before `shared`, which is built from it: members are initialised in the order of
  // their declaration.
  test::ListEngine engine;
  SharedEngine shared;
  Registry registry;
};

TEST_F(PptFixtureTest, SuitePresentationsBecomeRedactedPptxWithNoPlantedValueLeft) {
  std::string deck = read_file(fs::path(LEGACY_FIXTURES) / "deck.ppt");
  for (const char* name : {"deck.ppt", "deck.pps", "deck.pot"}) {
    // The same bytes go in under three names, since the handler is chosen by the extension.
    write_file(dir / "in" / name, deck);
    fs::create_directories(dir / "out");
    FormatHandler* h = registry.handler_for(fs::path(name).extension().string());
    ASSERT_TRUE(h);
    // The requested output name keeps the old extension, but the result is a .pptx, so the file is
    // read from the path in `r.output` and not from the one passed in.
    FileStats r = registry.process(*h, dir / "in" / name, dir / "out" / name, shared);
    EXPECT_EQ(r.converted_to, ".pptx") << name;
    ASSERT_TRUE(r.output) << name;
    EXPECT_GE(r.replacements, 4) << name;
    // The package is unpacked first: its members may be compressed, and a search of the raw file
    // could then miss a value that is still there.
    for (const auto& [member, data] : members(read_file(*r.output)))
      for (const char* planted : {"Holloway", "margaret.holloway@example.com", "020 7946 0321"})
        EXPECT_EQ(data.find(planted), std::string::npos) << name << " " << member << " holds " << planted;
  }
}

TEST_F(PptFixtureTest, ConversionKeepsSlidesTextNotesAndPictures) {
  std::vector<std::string> w;
  Converted c;
  c.parts = members(pptx_bytes(read_file(fs::path(LEGACY_FIXTURES) / "deck.ppt"), "01/02/2026", w));
  EXPECT_EQ(c.parts.count("ppt/slides/slide3.xml"), 1u);
  EXPECT_EQ(c.parts.count("ppt/slides/slide4.xml"), 0u);
  for (const char* text : {"Review of Margaret Holloway", "Contact margaret.holloway@example.com", "Phone 020 7946 0321",
                           "the Holloway file", "First step for Holloway"})
    EXPECT_NE(c.slide(1).find(text), std::string::npos) << text;
  EXPECT_NE(c.slide(1).find("<a:t>01/02/2026</a:t>"), std::string::npos);
  EXPECT_NE(c.slide(1).find("Prepared by Margaret Holloway"), std::string::npos);
  EXPECT_NE(c.notes(1).find("Speaker: call Margaret Holloway on Tuesday"), std::string::npos);
  EXPECT_NE(c.slide(2).find("custGeom"), std::string::npos);
  EXPECT_NE(c.slide(2).find("<a:gradFill"), std::string::npos);
  EXPECT_NE(c.slide(2).find("<a:blipFill rotWithShape=\"1\">"), std::string::npos);
  EXPECT_EQ(count(c.slide(3), "<p:pic>"), 3u);
  size_t metafiles = 0;
  // Each comparison gives true or false, which adds 1 or 0 to the count.
  for (const auto& [name, data] : c.parts) metafiles += name.starts_with("ppt/media/") && name.ends_with(".emf");
  EXPECT_EQ(metafiles, 1u);
  EXPECT_NE(c.parts.at("docProps/core.xml").find("Plan for Margaret Holloway"), std::string::npos);
}

// The redacted copy opens in the office suite: converted to PDF, it shows the
// slides without a planted value.
TEST_F(PptFixtureTest, RedactedCopyOpensInTheOfficeSuite) {
  // A missing tool skips the test instead of failing it, as the rest of the suite does not need
  // either program.
  if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the office suite and poppler-utils are needed";
  write_file(dir / "in" / "deck.ppt", read_file(fs::path(LEGACY_FIXTURES) / "deck.ppt"));
  fs::create_directories(dir / "out");
  FileStats r = registry.process(*registry.handler_for(".ppt"), dir / "in" / "deck.ppt", dir / "out" / "deck.ppt", shared);
  ASSERT_TRUE(r.output);
  // HOME points into the scratch directory so the office suite keeps its profile there and not in
  // the user's own. The steps are joined with &&, so a failure in any of them gives a status other
  // than 0.
  std::string cmd = "cd '" + (dir / "out").string() + "' && HOME='" + dir.path().string() +
                    "' soffice --headless --convert-to pdf deck.pptx >/dev/null 2>&1 && pdftotext deck.pdf deck.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string text = read_file(dir / "out" / "deck.txt");
  // Text that must be present is checked first; an empty PDF would otherwise pass the check that
  // no name is left.
  EXPECT_NE(text.find("Review of"), std::string::npos) << text;
  EXPECT_EQ(text.find("Holloway"), std::string::npos) << text;
}

}  // namespace
}  // namespace tw
