// Word and PowerPoint files made by an office suite, redacted in place: an
// untouched file comes back byte for byte, a changed one differs only in the
// parts that held the names, split names keep their runs, every story of the
// document is reached, and files that cannot be read fail with their reason.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "app/format_handlers.h"
#include "core/text.h"
#include "formats/nesting.h"
#include "formats/office/handler.h"
#include "formats/office/package.h"
#include "formats/zip/zip.h"
#include "tests/formats/zip/zip_members.h"
#include "run/registry.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::read_file;
using test::zip_of;
using test::write_file;

fs::path fixture(const std::string& name) { return fs::path(OFFICE_FIXTURES) / name; }

using test::members;

// The text a reader sees: the five predefined entities turned back.
std::string unescaped(std::string s) {
  // The ampersand comes last so that text which shows an entity literally survives. "&amp;lt;"
  // holds no "&lt;" when that pair is tried and ends as "&lt;", as a reader sees it. With the
  // ampersand first it would turn into "&lt;" and then, wrongly, into "<".
  for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) s.replace(at, std::strlen(from), to);
  }
  return s;
}

// Pairs of text and type handed to the fixture's ListEngine. Tests state exact counts and look for
// these names by hand, so a new entry here can change what several of them expect.
const std::vector<std::pair<std::u32string, std::string>> NAMES = {{U"Anna Berg", "PERSON"},
                                                                   {U"Tomas Lindqvist", "PERSON"}};

class OfficeTest : public ::testing::Test {
 protected:
  OfficeTest() : engine(NAMES), shared(engine) {}
  // Passes no registry, so tests that need embedded files handed to other format handlers call
  // process_office themselves. Errors are not caught here and reach the test, which the failure
  // cases depend on. The out directory is not made here either.
  FileStats run(const fs::path& src, const std::string& name) {
    fs::path dst = dir / "out" / name;
    return process_office(src, dst, shared, nullptr);
  }
  std::string out(const std::string& name) { return read_file(dir / "out" / name); }

  test::Scratch dir;
  // Must stay declared before shared: members are initialised in the order of their declaration,
  // and shared is constructed from this one.
  test::ListEngine engine;
  SharedEngine shared;
};

TEST_F(OfficeTest, FilesWithNothingToReplaceComeBackByteForByte) {
  for (const char* name : {"plain.docx", "plain.pptx"}) {
    FileStats s = run(fixture(name), name);
    // The comparison sits inside EXPECT_TRUE so that a mismatch prints the file's name, not the
    // bytes of two whole archives.
    EXPECT_TRUE(out(name) == read_file(fixture(name))) << name;
    EXPECT_EQ(s.replacements, 0);
    EXPECT_EQ(s.status, FileStatus::ok);
  }
}

// Checks the result at three depths: which members changed and what they still hold, then the raw
// zip records of the members that did not change, then the text runs of the one name that is split
// by formatting.
TEST_F(OfficeTest, EveryStoryOfALetterIsRedactedAndOnlyItsPartsChange) {
  FileStats s = run(fixture("letter.docx"), "letter.docx");
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  std::string before_bytes = read_file(fixture("letter.docx")), after_bytes = out("letter.docx");
  auto before = members(before_bytes), after = members(after_bytes);
  ASSERT_EQ(before.size(), after.size());
  std::set<std::string> changed;
  for (const auto& [name, data] : before) {
    // Has to come before the first after[name]: indexing a map with a missing key inserts an empty
    // entry, and a lost member would then look like a changed one.
    ASSERT_TRUE(after.count(name)) << name;
    if (after[name] != data) changed.insert(name);
    std::string text = unescaped(after[name]);
    // This search sees a name that stands unbroken in the XML. The name split over several runs
    // has tags between its pieces and would pass unnoticed here, so it is checked through its runs
    // further down.
    EXPECT_EQ(text.find("Anna Berg"), std::string::npos) << name;
    EXPECT_EQ(text.find("Tomas Lindqvist"), std::string::npos) << name;
  }
  // Body (split name, table, text box), footer, footnote, comment and its author, properties.
  EXPECT_EQ(changed, (std::set<std::string>{"word/document.xml", "word/footer1.xml", "word/footnotes.xml",
                                            "word/comments.xml", "docProps/core.xml"}));
  EXPECT_GE(s.by_type_of("PERSON"), 8);

  // Untouched members keep their local records byte for byte, in the same order.
  zip::Reader a(zip::memory_source(before_bytes)), b(zip::memory_source(after_bytes));
  // Fatal on purpose, since the loop indexes both lists with the same i. Pairing by position and
  // not by name is what also proves the order of the members.
  ASSERT_EQ(a.entries().size(), b.entries().size());
  for (size_t i = 0; i < a.entries().size(); ++i) {
    const auto& ea = a.entries()[i];
    const auto& eb = b.entries()[i];
    EXPECT_EQ(ea.name, eb.name);
    EXPECT_EQ(ea.mod_date, eb.mod_date);
    EXPECT_EQ(ea.mod_time, eb.mod_time);
    EXPECT_EQ(ea.method, eb.method);
    EXPECT_EQ(ea.external_attr, eb.external_attr);
    // A changed member has new data, so its record cannot match. Its name, date, time, method and
    // attributes have already been compared above, so those must hold for changed members too.
    if (changed.count(ea.name)) continue;
    // Each side is cut with its own offsets. A changed member earlier in the archive may have
    // another length, which moves all later records, so equal records can start at different
    // places in the two files.
    EXPECT_EQ(before_bytes.substr(ea.local_offset, a.record_end(ea) - ea.local_offset),
              after_bytes.substr(eb.local_offset, b.record_end(eb) - eb.local_offset))
        << ea.name;
  }

  // The given name and the two formatted pieces of the surname keep their runs.
  std::string doc = after["word/document.xml"];
  // The search wants "<w:p>" with its closing bracket, so "<w:pPr>" does not match, but neither
  // would a paragraph tag with attributes. The first plain paragraph of the fixture has to be the
  // salutation.
  size_t p = doc.find("<w:p>"), end = doc.find("</w:p>", p);
  std::string first = doc.substr(p, end - p);
  std::vector<std::string> runs;
  // The tag is left open so that "<w:t xml:space=\"preserve\">" is found as well as "<w:t>". Other
  // tags that begin the same way, such as "<w:tab/>", would match too and upset the count asserted
  // below, so the fixture's first paragraph must not gain one.
  for (size_t at = first.find("<w:t"); at != std::string::npos; at = first.find("<w:t", at + 1)) {
    size_t open = first.find('>', at) + 1;
    runs.push_back(first.substr(open, first.find("</w:t>", open) - open));
  }
  // The expected runs are "Dear " with the first part of the name, two further pieces of the name,
  // and the comma. Fatal because the lines below index all four.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].substr(0, 5), "Dear ");
  EXPECT_FALSE(runs[1].empty());
  EXPECT_FALSE(runs[2].empty());
  EXPECT_EQ(runs[3], ",");
  std::u32string stand_in = shared.replace_value(U"Anna Berg", "PERSON");
  EXPECT_EQ(runs[0].substr(5) + runs[1] + runs[2], to_utf8(stand_in));
  EXPECT_NE(first.find("<w:b/><w:i/>"), std::string::npos);

  // The comment's author and the properties hold the same stand-ins as the text.
  EXPECT_NE(after["word/comments.xml"].find("w:author=\"" + to_utf8(shared.replace_value(U"Tomas Lindqvist", "PERSON"))),
            std::string::npos);
  EXPECT_NE(after["docProps/core.xml"].find("<dc:creator>" + to_utf8(stand_in) + "</dc:creator>"), std::string::npos);
}

TEST_F(OfficeTest, ACompanysLetterheadAddressStaysWhileTheAddresseesHomeIsReplaced) {
  // Detection reads the company's street and town as persons and misses the
  // addressee's street line.
  test::ListEngine reads({{U"Conway Hollow", "PERSON"},
                          {U"Marlow Ridge", "PERSON"},
                          {U"Anna Berg", "PERSON"},
                          {U"Westbury", "CITY"}});
  // Hides the fixture's member of the same name. run() would still use the fixture's own engine
  // and its list, so process_office is called directly here.
  SharedEngine engine(reads);
  FileStats s = process_office(fixture("addresses.docx"), dir / "out" / "addresses.docx", engine, nullptr);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  auto before = members(read_file(fixture("addresses.docx")));
  auto after = members(out("addresses.docx"));
  std::string body = unescaped(after["word/document.xml"]);
  for (const char* kept : {"Brackenfield Surveys Ltd", "229 Conway Hollow", "Marlow Ridge, OR 97035"})
    EXPECT_NE(body.find(kept), std::string::npos) << kept;
  for (const char* gone : {"Anna Berg", "Orchard Rise", "Westbury"}) EXPECT_EQ(body.find(gone), std::string::npos) << gone;
  // The list has no entry of this type, so this find must come from the handling of addresses and
  // not from the engine. In the same way the two listed "persons" in the company's address must be
  // dropped, or the PERSON count below would exceed 2.
  EXPECT_EQ(s.by_type_of("STREET_ADDRESS"), 1);
  EXPECT_EQ(s.by_type_of("CITY"), 1);
  EXPECT_EQ(s.by_type_of("PERSON"), 2);  // the addressee, twice
  EXPECT_TRUE(after["word/header1.xml"] == before["word/header1.xml"]);
}

TEST_F(OfficeTest, SlidesNotesAndPropertiesOfAPresentation) {
  FileStats s = run(fixture("review.pptx"), "review.pptx");
  auto before = members(read_file(fixture("review.pptx"))), after = members(out("review.pptx"));
  std::set<std::string> changed;
  for (const auto& [name, data] : before) {
    if (after[name] != data) changed.insert(name);
    // Looks for single words and not full names, so a given name or surname left over from a
    // half-replaced name is caught as well.
    EXPECT_EQ(unescaped(after[name]).find("Anna"), std::string::npos) << name;
    EXPECT_EQ(unescaped(after[name]).find("Lindqvist"), std::string::npos) << name;
  }
  EXPECT_EQ(changed, (std::set<std::string>{"ppt/slides/slide1.xml", "ppt/notesSlides/notesSlide1.xml",
                                            "docProps/core.xml"}));
  EXPECT_NE(after["ppt/slides/slide1.xml"].find("Quarterly review"), std::string::npos);
  EXPECT_EQ(s.by_type_of("PERSON"), 4);
}

// Returns a list of pairs and not a map so that callers can append members with push_back. To
// alter an existing member a caller walks the list and matches on the name; appending a second
// pair of the same name would not replace the first.
std::vector<std::pair<std::string, std::string>> members_of_plain() {
  auto m = members(read_file(fixture("plain.docx")));
  return {m.begin(), m.end()};
}

// Each case goes through the same steps: write the bytes as in.docx, expect an Error with exactly
// the given reason, and find no output. Most inputs start from a readable letter and spoil one
// thing, so that the reason can be pinned to that one change.
TEST_F(OfficeTest, FilesThatCannotBeReadFailWithTheirReasonAndWriteNothing) {
  // Widens ASCII to UTF-16 with the low byte first, so "En" becomes E, 0, n, 0. Compound files
  // keep the names of their streams in this form, and the names are what sets the encrypted case
  // apart from the old-format case.
  auto utf16 = [](const std::string& s) {
    std::string o;
    for (char c : s) o += std::string(1, c) + '\0';
    return o;
  };
  // Eight signature bytes and 504 zeros make 512, the size of a compound file's header. The stream
  // names added in the table below therefore stand directly behind the header.
  std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
  std::string letter = read_file(fixture("letter.docx"));
  // Swaps the main document and leaves every other member of the letter as it was, so a failure
  // must stem from the XML passed in.
  auto with_document = [&](const std::string& xml) {
    auto m = members(letter);
    m["word/document.xml"] = xml;
    return zip_of(m);
  };
  // The entities here are harmless in size: b is six times a, and a is ten letters, so the text
  // would grow to 60 characters. The file must be refused because it declares entities at all, not
  // because of how far they expand.
  std::string bomb = with_document(
      "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>&b;"
      "</w:t></w:r></w:p></w:body></w:document>");
  // The 1500 elements are all closed again, so the XML is well formed and depth is the one thing
  // wrong with it. The number has to stay above the limit that NESTING_REASON reports.
  std::string nest;
  for (int i = 0; i < 1500; ++i) nest += "<w:sdt>";
  nest += "<w:p><w:r><w:t>Jane Roe</w:t></w:r></w:p>";
  for (int i = 0; i < 1500; ++i) nest += "</w:sdt>";
  std::string deep = with_document(
      "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>" + nest + "</w:body></w:document>");
  std::string lzma_odd = letter;
  {
    zip::Reader r(zip::memory_source(letter));
    for (const auto& e : r.entries())
      if (e.name == "word/document.xml") {
        // The method is a two-byte number with its low byte first, at offset 8 of a local header
        // and offset 10 of a central record. Writing the low byte is enough, as the high byte is
        // zero for the usual methods.
        lzma_odd[e.local_offset + 8] = 9;  // deflate64 in both headers
        lzma_odd[lzma_odd.find(std::string("PK\x01\x02", 4) + e.central_raw.substr(4, 6)) + 10] = 9;
      }
  }
  // A font member whose Zip64 size brings the sum of the package's sizes
  // round past 2^64 to nothing.
  std::string wrapped;
  {
    zip::StringSink sink;
    zip::Writer w(sink);
    // Adds up the real sizes while the members are written, so that the font's size can be chosen
    // to cancel them exactly.
    uint64_t sum = 0;
    for (const auto& [name, data] : members(letter)) {
      zip::NewMember m;
      m.raw_name = name;
      w.add(m, data);
      sum += data.size();
    }
    zip::NewMember font;
    font.raw_name = "word/fonts/font1.ttf";
    font.method = zip::STORED;
    // Head of a Zip64 extra field: id 1, then a length of 8 for the single number that follows.
    // The explicit 4 is needed because the literal holds zero bytes, at which a plain C string
    // would end.
    font.central_extra = std::string("\x01\x00\x08\x00", 4);
    // Appends 2^64 minus sum, low byte first. Unsigned arithmetic wraps, so for a sum of 1000 the
    // font claims 18446744073709550616 bytes, and adding the 1000 gives 0. A check that compares
    // just the total with a limit would let this through.
    for (int i = 0; i < 8; ++i) font.central_extra += static_cast<char>((0 - sum) >> (8 * i));
    w.add(font, "");
    w.finish("");
    wrapped = sink.bytes;
    // The font was added last, so the last central signature in the archive belongs to its record.
    size_t central = wrapped.rfind(std::string("PK\x01\x02", 4));
    // Bytes 24 to 27 of a central record are the unpacked size. All ones there tell a reader to
    // take the size from the Zip64 field; without this step the font would count as empty and the
    // sum would not wrap. The other size and the offset stay as they are, so the field must hold
    // one number.
    for (int i = 0; i < 4; ++i) wrapped[central + 24 + i] = '\xff';
  }
  struct Case {
    std::string label, bytes, reason;
  } cases[] = {
      {"sizes that wrap", wrapped, "a part of the file is too large to unpack; could not be read"},
      {"encrypted", ole + utf16("EncryptionInfo") + utf16("EncryptedPackage"), "password-protected or encrypted"},
      {"old format", ole + utf16("WordDocument"), "an older Office format saved under a new extension; could not be read"},
      {"truncated", letter.substr(0, letter.size() / 2), "file looks damaged or incomplete"},
      {"not office", "plain words", "not an Office file (damaged or a different format)"},
      {"entity bomb", bomb, "file holds XML entity declarations (a possible entity bomb); could not be read"},
      {"odd method", lzma_odd, "file uses an unsupported compression; could not be read"},
      {"nested too deeply", deep, NESTING_REASON},
  };
  for (const Case& c : cases) {
    write_file(dir / "in.docx", c.bytes);
    try {
      run(dir / "in.docx", "in.docx");
      // Reached when run() returns without an error. The failure is not fatal, so the remaining
      // cases are still tried.
      ADD_FAILURE() << c.label;
    } catch (const Error& e) {
      EXPECT_EQ(e.tw_reason, c.reason) << c.label;
    }
    // The output directory may have been created before the error came up, so an empty one is
    // accepted. Any file in it, even a partial one, fails the case.
    EXPECT_FALSE(fs::exists(dir / "out") && !fs::is_empty(dir / "out")) << c.label;
  }
}

TEST_F(OfficeTest, ContentThatCannotBeCheckedIsKeptAndNamed) {
  auto m = members(read_file(fixture("plain.docx")));
  std::vector<std::pair<std::string, std::string>> files(m.begin(), m.end());
  files.push_back({"word/media/image1.png", "\x89PNG\r\n\x1a\nAnna Berg"});
  files.push_back({"word/media/image2.png", "\x89PNG\r\n\x1a\nmore"});
  files.push_back({"word/embeddings/oleObject1.bin", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)});
  files.push_back({"word/vbaProject.bin", "macro"});
  write_file(dir / "in.docm", zip_of(files));
  FileStats s = run(dir / "in.docm", "in.docm");
  EXPECT_EQ(s.status, FileStatus::unsupported);
  // Items of the same kind are merged with a count, here the two pictures as "(x2)", and a kind
  // that occurs once has no count.
  EXPECT_EQ(*s.message,
            "not checked: a picture could not be checked (x2); an embedded object could not be checked; macro code "
            "could not be read \u2014 kept unchanged");
  // Unlike the message, the notes are not merged by kind: two pictures, one object and one macro
  // part make four.
  EXPECT_EQ(s.notes.size(), 4u);
  // The place is given as a pattern, so the member's own file name does not show up in the note.
  EXPECT_EQ(s.notes[0], "a picture could not be checked (word/media/*.png)");
}

TEST_F(OfficeTest, EmbeddedPackagesAndFilesAreRedactedToTheirDepth) {
  // The embedded files are passed on through this registry, so it needs the handlers installed
  // before process_office runs.
  Registry registry;
  install_format_handlers(registry);
  auto m = members_of_plain();
  // A letter embedded four levels down: the fourth level is kept and reported.
  std::string nested = read_file(fixture("letter.docx"));
  // Each pass wraps the last result in another plain document. After three passes the letter lies
  // inside three packages, and adding the outermost as deep.docx makes them levels one to three
  // and the letter level four.
  for (int level = 0; level < 3; ++level) {
    auto p = m;
    p.push_back({"word/embeddings/inner.docx", nested});
    nested = zip_of(p);
  }
  auto top = m;
  top.push_back({"word/embeddings/letter.docx", read_file(fixture("letter.docx"))});
  top.push_back({"word/embeddings/notes.txt", "Call Anna Berg."});
  top.push_back({"word/embeddings/deep.docx", nested});
  write_file(dir / "in.docx", zip_of(top));
  FileStats s = process_office(dir / "in.docx", dir / "out" / "in.docx", shared, &registry);
  auto after = members(out("in.docx"));
  EXPECT_EQ(after["word/embeddings/notes.txt"].find("Anna"), std::string::npos);
  for (const auto& [name, data] : members(after["word/embeddings/letter.docx"]))
    EXPECT_EQ(unescaped(data).find("Anna Berg"), std::string::npos) << name;
  // Levels one to three are redacted; the letter at the fourth stays as it was.
  std::string level = after["word/embeddings/deep.docx"];
  // Starts at deep.docx, which is level one, and opens three packages, which leads to the letter
  // at level four.
  for (int depth = 1; depth <= 3; ++depth) level = members(level)["word/embeddings/inner.docx"];
  EXPECT_TRUE(level == read_file(fixture("letter.docx")));
  EXPECT_EQ(s.status, FileStatus::unsupported);
  EXPECT_EQ(s.notes, std::vector<std::string>{"an embedded object could not be checked (word/embeddings/*.docx)"});
}

// The link spells the bookmark in lower case, and Word ignores case in bookmark names. Both must
// end up with the same new name, or the link would lead nowhere; the link takes over the
// bookmark's spelling, including the capital "_CV".
TEST_F(OfficeTest, BookmarksNamedForAPersonAreRenamedWithTheLinksToThem) {
  auto m = members_of_plain();
  for (auto& [name, data] : m)
    if (name == "word/document.xml")
      data = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
             "<w:body><w:p><w:bookmarkStart w:id=\"0\" w:name=\"Anna_Berg_CV\"/><w:r><w:t>Curriculum</w:t></w:r>"
             "<w:bookmarkEnd w:id=\"0\"/></w:p><w:p><w:hyperlink w:anchor=\"anna_berg_cv\"><w:r><w:t>see above</w:t>"
             "</w:r></w:hyperlink><w:bookmarkStart w:id=\"1\" w:name=\"_GoBack\"/></w:p></w:body></w:document>";
  write_file(dir / "in.docx", zip_of(m));
  FileStats s = run(dir / "in.docx", "in.docx");
  std::string doc = members(out("in.docx"))["word/document.xml"];
  EXPECT_EQ(doc.find("Anna"), std::string::npos);
  EXPECT_EQ(doc.find("anna"), std::string::npos);
  std::u32string stand_in = shared.replace_value(U"Anna Berg", "PERSON");
  std::string renamed = to_utf8(stand_in);
  std::replace(renamed.begin(), renamed.end(), ' ', '_');
  EXPECT_NE(doc.find("w:name=\"" + renamed + "_CV\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("w:anchor=\"" + renamed + "_CV\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("w:name=\"_GoBack\""), std::string::npos);
  // The bookmark and the link to it count as one replacement, although two attributes change.
  EXPECT_EQ(s.by_type_of("PERSON"), 1);
}

// Reads only part of its file: what it wrote holds no original, but not all was checked.
class PartReader : public FormatHandler {
 public:
  std::string name() const override { return "legacy"; }
  std::vector<std::string> extensions() const override { return {".rtf", ".odt"}; }
  // Reports the same status for both extensions but writes an output just for .rtf. That gives the
  // test below its two situations: a partial result, and none at all.
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine&) override {
    if (src.extension() == ".rtf") write_file(dst, "{\\rtf1 partly redacted}");
    FileStats s;
    s.status = FileStatus::unsupported;
    return s;
  }
};

// Differs from content that no handler reads, which is kept as it was. Once a reader has taken the
// file and reports it as not fully checked, the original must not go back into the package: the
// reader's output takes its place, or an empty member if there is none.
TEST_F(OfficeTest, AnEmbeddedFileReadOnlyInPartNeverKeepsItsOriginal) {
  Registry registry;
  registry.install("legacy", [] { return std::make_unique<PartReader>(); });
  auto m = members_of_plain();
  m.push_back({"word/embeddings/note.rtf", "{\\rtf1 Anna Berg at home}"});
  m.push_back({"word/embeddings/note.odt", "PK Anna Berg at home"});
  write_file(dir / "in.docx", zip_of(m));
  FileStats s = process_office(dir / "in.docx", dir / "out" / "in.docx", shared, &registry);
  auto after = members(out("in.docx"));
  EXPECT_EQ(after["word/embeddings/note.rtf"], "{\\rtf1 partly redacted}");
  EXPECT_EQ(after["word/embeddings/note.odt"], "");  // its reader wrote nothing
  EXPECT_EQ(s.status, FileStatus::unsupported);
  EXPECT_EQ(s.notes.size(), 2u);
}

TEST_F(OfficeTest, CommentAuthorsTakeTheInitialsOfTheirStandIns) {
  auto m = members_of_plain();
  const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  m.push_back({"word/comments.xml",
               "<w:comments " + w + "><w:comment w:id=\"0\" w:author=\"Anna Berg\" w:initials=\"ab\"><w:p><w:r>"
               "<w:t>Fine.</w:t></w:r></w:p></w:comment><w:comment w:id=\"1\" w:author=\"Anna Berg\" "
               "w:initials=\"XY\"><w:p><w:r><w:t>Ok.</w:t></w:r></w:p></w:comment></w:comments>"});
  write_file(dir / "in.docx", zip_of(m));
  run(dir / "in.docx", "in.docx");
  std::string comments = members(out("in.docx"))["word/comments.xml"];
  std::u32string stand_in = shared.replace_value(U"Anna Berg", "PERSON");
  std::string initials;
  // Takes the first letter of each word in capitals, so "Mia Falk" gives "MF". The test for i == 0
  // comes first and keeps stand_in[i - 1] from reading before the start.
  for (size_t i = 0; i < stand_in.size(); ++i)
    if (i == 0 || stand_in[i - 1] == U' ') initials += to_utf8(to_upper(stand_in.substr(i, 1)));
  // The old initials were "ab" in small letters, so they must be matched to Anna Berg without
  // regard to case, while the new ones are expected in capitals.
  EXPECT_NE(comments.find("w:author=\"" + to_utf8(stand_in) + "\" w:initials=\"" + initials + "\""), std::string::npos)
      << comments;
  // Initials that were not the old name's stay as they were.
  EXPECT_NE(comments.find("w:initials=\"XY\""), std::string::npos);
}

// A text box of one paragraph a line, for the decks below.
std::string deck_box(const std::vector<std::string>& lines) {
  // The lines go into the XML as they are, so they must not contain "&" or "<".
  std::string x = "<p:sp><p:txBody>";
  for (const auto& l : lines) x += "<a:p><a:r><a:t>" + l + "</a:t></a:r></a:p>";
  return x + "</p:txBody></p:sp>";
}

// A presentation whose slides, in showing order, are the given (member,
// boxes) pairs.
std::string deck_of(const std::vector<std::pair<std::string, std::string>>& slides) {
  const std::string a = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const std::string p = "http://schemas.openxmlformats.org/presentationml/2006/main";
  const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string rel = r + "/slide";
  std::string ids, rels;
  std::map<std::string, std::string> parts;
  // A slide is tied in by three entries: its id in the presentation's list, the relationship with
  // the same rId, and the part itself. The order of the list sets the showing order, whatever the
  // parts are called. Slide ids start at 256, the lowest value the format allows.
  for (size_t i = 0; i < slides.size(); ++i) {
    const std::string rid = "rId" + std::to_string(i + 1);
    ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"" + rid + "\"/>";
    rels += "<Relationship Id=\"" + rid + "\" Type=\"" + rel + "\" Target=\"slides/" + slides[i].first + "\"/>";
    parts["ppt/slides/" + slides[i].first] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p:sld xmlns:a=\"" + a +
                                             "\" xmlns:p=\"" + p + "\"><p:cSld><p:spTree>" + slides[i].second +
                                             "</p:spTree></p:cSld></p:sld>";
  }
  parts["[Content_Types].xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  parts["ppt/presentation.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p:presentation xmlns:p=\"" + p +
                                  "\" xmlns:r=\"" + r + "\"><p:sldIdLst>" + ids + "</p:sldIdLst></p:presentation>";
  // Targets in this part are relative to the folder of presentation.xml, so "slides/slide3.xml"
  // means ppt/slides/slide3.xml, the key used for the part above.
  parts["ppt/_rels/presentation.xml.rels"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/"
      "package/2006/relationships\">" + rels + "</Relationships>";
  return zip_of(parts);
}

// A deck whose first slide is the firm's letterhead, its name in one box and
// its address in another: the address stays and the letter to a person on the
// next slide is redacted.
TEST(OfficeDeck, TheFirstSlideIsReadAsTheLetterhead) {
  const std::string head = deck_box({"Brightwater Energy Ltd"}) +
                           deck_box({"14 Quayside Road", "Bristol BS1 4QA", "Tel 0117 496 0321"});
  const std::string letter = deck_box({"Dear Ms Okafor,", "Thank you for your letter about 7 Larch Close, Bath BA2 6QT.",
                                       "Yours sincerely,", "Harriet Lindqvist"});
  test::Scratch dir;
  // The slides' file names need not follow their order.
  write_file(dir / "deck.pptx", deck_of({{"slide3.xml", head}, {"slide1.xml", letter}, {"slide2.xml", head}}));
  // The full engine and not a list of names: what counts as a person, a firm or an address has to
  // be worked out from the text of the slides.
  Engine engine(test::TEST_KEY);
  SharedEngine shared(engine);
  FileStats s = process_office(dir / "deck.pptx", dir / "out.pptx", shared, nullptr);
  ASSERT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  auto out = members(read_file(dir / "out.pptx"));
  const std::string& first = out["ppt/slides/slide3.xml"];
  for (const char* kept : {"Brightwater Energy Ltd", "14 Quayside Road", "Bristol BS1 4QA"})
    EXPECT_NE(first.find(kept), std::string::npos) << kept;
  for (const char* gone : {"Okafor", "Larch Close", "Lindqvist"})
    EXPECT_EQ(out["ppt/slides/slide1.xml"].find(gone), std::string::npos) << gone;
}

// The firm's switchboard under its name and address on a deck's first slide
// is the firm's; a number under a person named there, or under lines that make
// no letterhead, is still replaced.
TEST(OfficeDeck, TheLetterheadPhoneOnTheFirstSlideStaysAndOthersGo) {
  struct Case {
    std::vector<std::string> under_name;  // the second box of the first slide
    std::string phone;
    bool kept;
  };
  // The first and last cases have the same firm and address and differ in the phone line alone, so
  // an address above a number is not enough to keep it.
  const std::vector<Case> cases = {
      {{"14 Quayside Road", "Bristol BS1 4QA", "Tel 0117 496 0321"}, "0117 496 0321", true},
      {{"Harriet", "Tel 0117 496 0788"}, "0117 496 0788", false},       // a presenter named under the firm
      {{"Quarterly results", "0117 496 0788"}, "0117 496 0788", false},  // no letterhead
      {{"14 Quayside Road", "Bristol BS1 4QA", "Mobile 07700 900123"}, "07700 900123", false},
  };
  for (const Case& c : cases) {
    test::Scratch dir;
    // The firm's name without a legal form: only the letterhead reading of the slide tells it is a firm.
    write_file(dir / "deck.pptx",
               deck_of({{"slide1.xml", deck_box({"Brightwater Energy"}) + deck_box(c.under_name)},
                        {"slide2.xml", deck_box({"Dear Ms Okafor,", "Thank you for your letter.", "Yours sincerely,",
                                                 "Harriet Lindqvist"})}}));
    Engine engine(test::TEST_KEY);
    SharedEngine shared(engine);
    FileStats s = process_office(dir / "deck.pptx", dir / "out.pptx", shared, nullptr);
    ASSERT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
    auto out = members(read_file(dir / "out.pptx"));
    // Compares two truth values, whether the number is still there and whether it should be, so
    // one line covers both kinds of case.
    EXPECT_EQ(out["ppt/slides/slide1.xml"].find(c.phone) != std::string::npos, c.kept) << c.under_name.front();
    EXPECT_EQ(out["ppt/slides/slide2.xml"].find("Lindqvist"), std::string::npos);
  }
}

// A letter whose paragraphs are parted by empty paragraphs (as a typed letter
// is by blank lines): the gap ends the letterhead, so the employee's address,
// account number and phone further down go, while the firm's own lines stay.
TEST(OfficeLetter, AnEmptyParagraphEndsTheLetterhead) {
  // An empty string stands for an empty paragraph. The first one, after the telephone line, is the
  // gap under test: the firm's phone stands above it, the employee's address, account and phone
  // below.
  const std::vector<std::string> lines = {
      "Northgate Logistics Ltd", "14 Harbour Road, Leeds LS1 4AB", "Telephone: 0113 496 0123", "", "12 March 2025", "",
      "Ms Priya Raman", "27 Willow Crescent", "Harrogate HG2 7QT", "", "Dear Ms Raman,", "",
      "We are pleased to offer you the position of Payroll Analyst at Northgate Logistics Ltd.",
      "Your salary will be paid into your account, sort code 20-45-77, account number 41357790.", "",
      "Please call me on 07700 900461 if anything is unclear.", "", "Yours sincerely,", "", "Martin Holloway"};
  // The forms an empty paragraph takes in files from office suites.
  for (const std::string gap : {"<w:p/>", "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr></w:p>",
                                "<w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>"}) {
    std::string body;
    // Swaps every empty string for the form of empty paragraph now being tried, so the three
    // rounds differ in nothing else.
    for (const std::string& l : lines) body += l.empty() ? gap : "<w:p><w:r><w:t>" + l + "</w:t></w:r></w:p>";
    auto m = members_of_plain();
    for (auto& [name, data] : m)
      if (name == "word/document.xml")
        data = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
               "<w:body>" + body + "</w:body></w:document>";
    test::Scratch dir;
    write_file(dir / "letter.docx", zip_of(m));
    Engine engine(test::TEST_KEY);
    SharedEngine shared(engine);
    FileStats s = process_office(dir / "letter.docx", dir / "out.docx", shared, nullptr);
    ASSERT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
    std::string doc = members(read_file(dir / "out.docx"))["word/document.xml"];
    for (const char* kept : {"Northgate Logistics Ltd", "14 Harbour Road", "0113 496 0123"})
      EXPECT_NE(doc.find(kept), std::string::npos) << gap << ": " << kept;
    for (const char* gone : {"Priya", "Willow Crescent", "HG2 7QT", "41357790", "07700 900461", "Holloway"})
      EXPECT_EQ(doc.find(gone), std::string::npos) << gap << ": " << gone;
  }
}

// A partner signs with the firm that bears the partner's family name, on
// lines parted by breaks inside one paragraph: the firm's name stays whole.
TEST(OfficeLetter, AFirmNamedForThePartnerStaysInTheSignature) {
  auto m = members_of_plain();
  for (auto& [name, data] : m)
    if (name == "word/document.xml")
      data = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
             "<w:body><w:p><w:r><w:t>Yours sincerely,</w:t></w:r></w:p><w:p><w:r><w:t>Jonathan Mercer</w:t><w:br/>"
             "<w:t>Partner, Mercer Lyle LLP</w:t></w:r></w:p></w:body></w:document>";
  test::Scratch dir;
  write_file(dir / "letter.docx", zip_of(m));
  // The list gives the partner's full name and not the surname alone. "Mercer" in the firm's name
  // could thus be replaced only by carrying the partner's name over to it, which must not happen
  // here.
  test::ListEngine reads({{U"Jonathan Mercer", "PERSON"}});
  SharedEngine shared(reads);
  FileStats s = process_office(dir / "letter.docx", dir / "out.docx", shared, nullptr);
  ASSERT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  std::string doc = members(read_file(dir / "out.docx"))["word/document.xml"];
  EXPECT_EQ(doc.find("Jonathan Mercer"), std::string::npos) << doc;
  EXPECT_NE(doc.find("Partner, Mercer Lyle LLP"), std::string::npos) << doc;
}

// Zero bytes are no zip archive either, yet this must return normally, unlike the "not office"
// case above.
TEST_F(OfficeTest, AnEmptyFileGivesAnEmptyCopy) {
  write_file(dir / "empty.docx", "");
  FileStats s = run(dir / "empty.docx", "empty.docx");
  EXPECT_EQ(out("empty.docx"), "");
  EXPECT_EQ(s.replacements, 0);
}

// Inside single quotes the shell leaves spaces and "$" alone. A single quote in the text would end
// the quoting, so paths passed in must not contain one.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// The redacted files open in the office suite: converted to PDF, their text
// holds the stand-ins and none of the originals.
TEST_F(OfficeTest, RedactedFilesOpenInTheOfficeSuite) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 || std::system("command -v gs >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the office suite's core, Writer and Impress packages and ghostscript are needed";
  for (const char* name : {"letter.docx", "review.pptx"}) run(fixture(name), name);
  fs::path pdf = dir / "pdf";
  fs::create_directories(pdf);
  // HOME points into the scratch directory so that the suite writes its profile there and neither
  // uses nor alters that of the person running the tests.
  std::string cmd = "cd " + quote((dir / "out").string()) + " && HOME=" + quote(dir.path().string()) +
                    " soffice --headless --convert-to pdf --outdir " + quote(pdf.string()) +
                    " letter.docx review.pptx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string anna = to_utf8(shared.replace_value(U"Anna Berg", "PERSON"));
  std::string tomas = to_utf8(shared.replace_value(U"Tomas Lindqvist", "PERSON"));
  for (const char* stem : {"letter", "review"}) {
    fs::path file = pdf / (std::string(stem) + ".pdf");
    ASSERT_TRUE(fs::exists(file)) << stem;
    std::string txt = (dir / (std::string(stem) + ".txt")).string();
    std::string gs = "gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=" + quote(txt) + " " + quote(file.string()) +
                     " >/dev/null 2>&1";
    ASSERT_EQ(std::system(gs.c_str()), 0);
    std::string text = read_file(txt);
    EXPECT_EQ(text.find("Anna"), std::string::npos) << stem;
    EXPECT_EQ(text.find("Lindqvist"), std::string::npos) << stem;
    EXPECT_NE(text.find(anna.substr(0, anna.find(' '))), std::string::npos) << stem << "\n" << text;
    if (std::string(stem) == "letter") EXPECT_NE(text.find(tomas.substr(tomas.find(' ') + 1)), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tw
