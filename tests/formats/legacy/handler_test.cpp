// The legacy handler's routes: blank files copied, mislabelled files read as
// what they hold under their own name, iWork and binary files refused with
// their sentence and nothing written, and converted copies named so that they
// never overwrite another file.
#include <gtest/gtest.h>

#include "app/format_handlers.h"
#include "core/errors.h"
#include "formats/cfb/cfb.h"
#include "core/text.h"
#include "formats/legacy/handler.h"
#include "formats/legacy/rtf.h"
#include "formats/zip/zip.h"
#include "run/registry.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::read_file;
using test::write_file;

// Builds a compound file whose single stream, WordDocument, holds nothing but filler. The bytes
// have the outer form shared by .doc, .xls, .msg and .ppt files, so one helper serves four refusal
// cases, and the sentence that comes back depends on the extension the file is given.
std::string compound_file() {
  cfb::Node root;
  root.name = "Root Entry";
  cfb::Node s;
  s.name = "WordDocument";
  s.stream = true;
  s.data = std::string(600, 'x');
  root.kids.push_back(s);
  return cfb::write(root);
}

// Gives each test its own scratch directory and a registry filled with the format handlers. Tests
// put bytes in through run and look at the result through the returned FileStats and the files
// under out.
class LegacyHandlerTest : public ::testing::Test {
 protected:
  // The engine finds one planted name, so a test that expects a replacement must have "Anna Berg"
  // in its input. The handlers are installed in the body, after the registry member has been
  // constructed.
  LegacyHandlerTest() : engine({{U"Anna Berg", "PERSON"}}), shared(engine) { install_format_handlers(registry); }

  // Runs the file through the registry as the run does.
  FileStats run(const std::string& name, const std::string& bytes) {
    write_file(dir / "in" / name, bytes);
    // Created before processing so that a test may call fs::is_empty on the directory even when
    // the file was refused. On a missing directory that call would throw. Repeated calls within
    // one test are harmless, because an existing directory is not an error.
    fs::create_directories(dir / "out");
    // The handler is picked by the extension in the name, not by the bytes. A name used with run
    // must therefore carry an extension that the legacy handler claims, whatever the file really
    // holds.
    FormatHandler* h = registry.handler_for(fs::path(name).extension().string());
    EXPECT_TRUE(h && h->name() == "legacy");
    return registry.process(*h, dir / "in" / name, dir / "out" / name, shared);
  }
  std::string out(const std::string& name) { return read_file(dir / "out" / name); }
  bool written(const std::string& name) { return fs::exists(dir / "out" / name); }

  test::Scratch dir;
  // Must stay declared before shared: members are constructed in declaration order, and shared is
  // built from engine.
  test::ListEngine engine;
  SharedEngine shared;
  Registry registry;
};

TEST_F(LegacyHandlerTest, BlankFilesAreCopiedWhateverTheirType) {
  for (const char* name : {"empty.doc", "blank.pages", "spaces.xls"}) {
    // The explicit length of 7 keeps the two NUL bytes and the space after them. Built from the
    // bare literal, the string would end at the first NUL and hold just four characters, so blank
    // files with NUL bytes would go untested.
    std::string bytes = std::string(name) == "empty.doc" ? "" : std::string(" \t\r\n\0\0 ", 7);
    FileStats r = run(name, bytes);
    EXPECT_EQ(r.status, FileStatus::ok) << name;
    // An empty converted_to means that the copy kept its format, which is why the next line can
    // look for it under its original name.
    EXPECT_FALSE(r.converted_to) << name;
    EXPECT_EQ(out(name), bytes) << name;
  }
}

TEST_F(LegacyHandlerTest, RefusedFilesAreNeverWritten) {
  struct Case {
    std::string name, bytes, reason;
  };
  // Pairs an extension with bytes that do not fit it and the exact sentence the user gets. The
  // compound file appears under four extensions and must give four different reasons. The two
  // five-byte inputs pass their length because their fourth byte is NUL, which would otherwise cut
  // them to three bytes.
  std::vector<Case> cases = {
      {"deck.pages", "PK\x03\x04 something",
       "Apple Pages / Numbers / Keynote files can't be checked yet: export it as a Word, Excel or PowerPoint file "
       "and run again (it was not copied)"},
      {"report.doc", compound_file(), "damaged Word document"},
      {"book.xls", compound_file(), "not a readable Excel 97-2003 workbook"},
      {"mail.msg", compound_file(), "not an Outlook message"},
      {"talk.ppt", compound_file(), "not a PowerPoint 97-2003 presentation"},
      {"pictures.doc", test::zip_in_order({{"a.png", "\x89PNG"}}), "not a .doc document (it is a zip archive of another kind)"},
      {"broken.doc", "PK\x03\x04 not a zip at all", "damaged file: it looks like a zip package but cannot be opened"},
      {"notes.rtf", std::string("\x01\x02\x03\x00\x04", 5), "not an RTF document"},
      {"bytes.doc", std::string("\x01\x02\x03\x00\x04", 5), "not a Word 97-2003 document"},
      {"sheet.ods", "not a package", "not a valid OpenDocument file (damaged zip)"},
  };
  for (const Case& c : cases) {
    // A refusal arrives as an exception, so reaching the line after run is itself the failure. An
    // exception that is not an Error is not caught here and fails the test through the framework.
    try {
      run(c.name, c.bytes);
      ADD_FAILURE() << c.name << " was not refused";
    } catch (const Error& e) {
      EXPECT_EQ(e.tw_reason, c.reason) << c.name;
    }
    // Checked inside the loop, so the first case that leaves a file behind is named. The directory
    // is shared by all the cases, and one leftover would make the later cases fail as well.
    EXPECT_TRUE(fs::is_empty(dir / "out")) << c.name;
  }
}

TEST_F(LegacyHandlerTest, MislabelledFilesAreReadAsWhatTheyHoldUnderTheirName) {
  struct Case {
    std::string name, bytes, planted;
  };
  // Here the extension is wrong but the content is readable: RTF, an HTML table, tab and comma
  // separated text, XML, a plain mail and plain text. The name is written as plain ASCII in all of
  // them, so a search of the output bytes can find it.
  std::vector<Case> cases = {
      {"letter.doc", "{\\rtf1\\ansi Dear Anna Berg,\\par}", "Anna Berg"},
      {"export.xls", "<html><body><table><tr><td>Anna Berg</td></tr></table></body></html>", "Anna Berg"},
      {"tabs.xls", "name\tnote\nAnna Berg\tok\n", "Anna Berg"},
      {"commas.xls", "name,note\nAnna Berg,ok\n", "Anna Berg"},
      {"page.doc", "<?xml version=\"1.0\"?><note>Anna Berg</note>", "Anna Berg"},
      {"header.msg", "From: Anna Berg <a@example.com>\r\nSubject: hi\r\n\r\nHello Anna Berg\r\n", "Anna Berg"},
      {"plain.ppt", "A note for Anna Berg.\n", "Anna Berg"},
  };
  for (const Case& c : cases) {
    FileStats r = run(c.name, c.bytes);
    // Accepts any status short of error, since these inputs differ in how completely they can be
    // checked. What counts is that the name was replaced and the file kept its own name.
    EXPECT_NE(r.status, FileStatus::error) << c.name;
    EXPECT_FALSE(r.converted_to) << c.name;
    EXPECT_GE(r.replacements, 1) << c.name;
    std::string o = out(c.name);
    // Guards the search that follows: an empty output would contain no planted name either and
    // would pass for the wrong reason.
    EXPECT_FALSE(o.empty()) << c.name;
    EXPECT_EQ(o.find(c.planted), std::string::npos) << c.name << ": " << o;
  }
}

// A surname detection found once, in a full name, is replaced at its other
// mentions too; a stray find in a heading does not carry its word into the
// company names that hold it.
TEST(LegacyNames, ANameFoundOnceIsReplacedAtItsOtherMentionsButNotInACompanysName) {
  // The surname alone is not in the list, so the engine does not report the bare "Lindqvist" in
  // the third paragraph. It can disappear from there only if the handler carries the find "Tomas
  // Lindqvist" over to other mentions of its words.
  test::ListEngine engine({{U"Tomas Lindqvist", "PERSON"}, {U"Sarnoff JND", "PERSON"}});
  SharedEngine shared(engine);
  test::Scratch dir;
  write_file(dir / "in.rtf",
             "{\\rtf1\\ansi{\\pard\\fs36 Sarnoff JND Vision Model\\par}\r\n"
             "\\pard Built at Sarnoff Corporation, licensed by Sarnoff, Inc.\\par\r\n"
             "\\pard Lindqvist agreed to the terms.\\par\r\n"
             "\\pard Signed, Tomas Lindqvist\\par}");
  FileStats r = process_legacy(dir / "in.rtf", dir / "out.rtf", shared, {});
  EXPECT_EQ(r.status, FileStatus::ok);
  std::string o = read_file(dir / "out.rtf");
  EXPECT_EQ(o.find("Lindqvist"), std::string::npos) << o;
  EXPECT_EQ(o.find("Sarnoff JND"), std::string::npos) << o;
  // Searches for the whole sentence in the raw RTF, so it also fails if markup was inserted
  // between the words. "Sarnoff" was found as part of "Sarnoff JND", yet both company names must
  // stay as they were.
  EXPECT_NE(o.find("Built at Sarnoff Corporation, licensed by Sarnoff, Inc."), std::string::npos) << o;
}

TEST_F(LegacyHandlerTest, AWordPackageNamedOdtGoesToTheOfficeHandler) {
  // The bytes are a Word package and the name says OpenDocument. The helper run checks that .odt
  // belongs to the legacy handler, so the replacements counted below show that the content was
  // recognised and still processed.
  FileStats r = run("letter.odt", read_file(fs::path(OFFICE_FIXTURES) / "letter.docx"));
  EXPECT_GE(r.replacements, 1);
  // The output is opened as a zip again because the document text is normally compressed inside
  // the package, where a search of the raw bytes could miss a name that is still there.
  zip::Reader z(zip::memory_source(out("letter.odt")));
  for (const auto& e : z.entries())
    if (e.name == "word/document.xml") EXPECT_EQ(z.read(e, 1 << 24).find("Anna Berg"), std::string::npos);
}

TEST(ConvertedName, NeverOverwritesAnotherFile) {
  test::Scratch dir;
  write_file(dir / "src" / "Report.doc", "x");
  write_file(dir / "src" / "Memo.doc", "x");
  // A neighbour in the source folder whose name differs from the converted name just in the case
  // of its extension. It counts as a clash, because on a file system that ignores case Report.docx
  // and Report.DOCX are one file.
  write_file(dir / "src" / "Report.DOCX", "x");
  fs::create_directories(dir / "dst");
  EXPECT_EQ(legacy::converted_path(dir / "src" / "Memo.doc", dir / "dst" / "Memo.doc", ".docx"), dir / "dst" / "Memo.docx");
  // Nothing has been written to dst yet, so the clash comes from the source folder alone. The old
  // extension goes into the name: Report.doc becomes "Report (doc).docx", while Memo.doc above,
  // with no such neighbour, becomes plain "Memo.docx".
  EXPECT_EQ(legacy::converted_path(dir / "src" / "Report.doc", dir / "dst" / "Report.doc", ".docx"),
            dir / "dst" / "Report (doc).docx");
  // With the first alternative now taken in the destination, the same call has to move on to a
  // numbered name, "Report (doc) (2).docx".
  write_file(dir / "dst" / "Report (doc).docx", "taken");
  EXPECT_EQ(legacy::converted_path(dir / "src" / "Report.doc", dir / "dst" / "Report.doc", ".docx"),
            dir / "dst" / "Report (doc) (2).docx");
}

class ConvertTest : public LegacyHandlerTest {
 protected:
  // Runs legacy::convert with a converter that ignores its source and writes body as the converted
  // file. A test thereby chooses exactly what the handler for ext receives, without needing a real
  // old document.
  FileStats convert_with(const std::string& body, const std::string& ext = ".txt") {
    write_file(dir / "in" / "old.doc", "old");
    fs::create_directories(dir / "out");
    // Passes the converted file on to the handler registered for its new extension, and returns
    // nothing when there is none. This is the step that redacts the text, or throws when the body
    // is not what ext promises.
    auto inner = [this](const std::string& e, const fs::path& s, const fs::path& d,
                        HandlerEngine& en) -> std::optional<FileStats> {
      FormatHandler* h = registry.handler_for(e);
      if (!h) return std::nullopt;
      return h->process(s, d, en);
    };
    return legacy::convert(dir / "in" / "old.doc", dir / "out" / "old.doc", shared, inner, ext,
                           [body](const fs::path&, const fs::path& out, std::vector<std::string>& warnings) {
                             write_file(out, body);
                             // The warning has no effect on the file. It is there so that a test
                             // can see where converter warnings end up in the result.
                             warnings.push_back("a table was simplified");
                           });
  }
};

TEST_F(ConvertTest, ConvertedCopyCarriesItsNewNameAndNote) {
  FileStats r = convert_with("Dear Anna Berg\n");
  EXPECT_EQ(r.converted_to, ".txt");
  EXPECT_EQ(fs::path(*r.output), dir / "out" / "old.txt");
  // The comparison is exact: notes holds the general sentence alone, while the converter's own
  // warning appears in message, after the semicolon.
  EXPECT_EQ(r.notes, std::vector<std::string>{"converted: original format couldn't be kept"});
  EXPECT_EQ(r.message, "converted: original format couldn't be kept (saved as .txt); a table was simplified");
  EXPECT_EQ(read_file(dir / "out" / "old.txt").find("Anna Berg"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "out" / "old.doc"));
}

TEST_F(ConvertTest, InnerFailureLeavesNoCopyAndUncheckedStaysUnchecked) {
  // The body starts like a zip but cannot be opened as one, so the .docx handler fails after the
  // converted file has been written. That file must not remain in the output directory.
  EXPECT_THROW(convert_with("PK\x03\x04 broken", ".docx"), std::exception);
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  // An inner record that left something unchecked stays "unsupported" with
  // its notes and gap lists: nothing unchecked passes as checked.
  auto partial = [](const std::string&, const fs::path&, const fs::path& d, HandlerEngine&) -> std::optional<FileStats> {
    write_file(d, "kept");
    FileStats s;
    s.status = FileStatus::unsupported;
    s.notes = {"a picture was not checked"};
    s.extra["to_check"] = Json::array({"image1.png"});
    return s;
  };
  // Relies on the convert_with call above, which wrote old.doc and created the output directory
  // before it threw.
  FileStats r = legacy::convert(dir / "in" / "old.doc", dir / "out" / "old.doc", shared, partial, ".docx",
                                [](const fs::path&, const fs::path& out, std::vector<std::string>&) { write_file(out, "x"); });
  EXPECT_EQ(r.status, FileStatus::unsupported);
  EXPECT_EQ(r.extra["to_check"], Json::array({"image1.png"}));
  // Searches instead of comparing the whole list, because convert puts its own note about the
  // changed format beside those of the inner record.
  EXPECT_NE(std::find(r.notes.begin(), r.notes.end(), "a picture was not checked"), r.notes.end());
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Keeps a path together as one shell word even when it contains spaces. Nothing inside is escaped,
// so the text must not contain a single quote itself.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// A letter saved as RTF by the office suite, with names over bold and italic
// runs, in a header, a footnote, a comment, a table and in Cyrillic and
// Japanese: none of them is left in the copy's bytes or in what the office
// suite renders of it, and a letter with nothing to replace stays identical.
TEST(LegacyFixtures, OfficeSuiteLettersAreRedactedAndStillOpen) {
  test::ListEngine engine({{U"Anna Berg", "PERSON"},
                           {U"Tomas Lindqvist", "PERSON"},
                           {U"\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432", "PERSON"},
                           {U"\u7530\u4e2d\u592a\u90ce", "PERSON"},
                           {U"+46 70 123 45 67", "PHONE"}});
  SharedEngine shared(engine);
  Registry registry;
  install_format_handlers(registry);
  test::Scratch dir;
  fs::path fixtures(LEGACY_FIXTURES);
  fs::create_directories(dir / "out");
  // Both letters go through the same shared engine. The one without names must come back byte for
  // byte, which rules out any rewriting of RTF that needs no change.
  for (const char* name : {"letter.rtf", "plain.rtf"})
    registry.process(*registry.handler_for(".rtf"), fixtures / name, dir / "out" / name, shared);
  EXPECT_EQ(read_file(dir / "out" / "plain.rtf"), read_file(fixtures / "plain.rtf"));
  std::string out = read_file(dir / "out" / "letter.rtf");
  std::u32string text = legacy::rtf_plain_text(out);
  for (const char* planted : {"Anna", "Berg", "Lindqvist", "123 45 67"}) EXPECT_EQ(out.find(planted), std::string::npos) << planted;
  // RTF normally writes Cyrillic and Japanese letters as escapes, so a search of the file's bytes
  // would miss them. They are looked for in the decoded text instead, while the ASCII names above
  // are searched for in the bytes.
  for (std::u32string planted : {U"\u0418\u0432\u0430\u043d", U"\u7530\u4e2d"})
    EXPECT_EQ(text.find(planted), std::u32string::npos) << to_utf8(text);
  // The checks above have already run by this point, so a machine without these tools loses just
  // the rendering half of the test.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 || std::system("command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the office suite and pdftotext are needed";
  // HOME points into the scratch directory, so the office suite keeps its profile there and not in
  // the user's own. The commands are joined by &&, so a failed conversion gives a nonzero status
  // and pdftotext is not started on a missing file.
  std::string cmd = "cd " + quote((dir / "out").string()) + " && HOME=" + quote(dir.path().string()) +
                    " soffice --headless --convert-to pdf --outdir " + quote((dir / "pdf").string()) +
                    " letter.rtf >/dev/null 2>&1 && pdftotext " + quote((dir / "pdf" / "letter.pdf").string()) + " " +
                    quote((dir / "letter.txt").string());
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string rendered = read_file(dir / "letter.txt");
  // The last two values are the UTF-8 bytes of the Cyrillic first name and the Japanese surname,
  // matching the encoding of the extracted text.
  for (const char* planted : {"Anna", "Berg", "Lindqvist", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", "\xe7\x94\xb0\xe4\xb8\xad"})
    EXPECT_EQ(rendered.find(planted), std::string::npos) << planted << "\n" << rendered;
  // Asks the same shared engine for its replacement, so the test does not depend on which name was
  // chosen. Just the first word is searched for, as a line break in the rendered page could
  // separate it from the next.
  std::string anna = to_utf8(shared.replace_value(U"Anna Berg", "PERSON"));
  EXPECT_NE(rendered.find(anna.substr(0, anna.find(' '))), std::string::npos) << rendered;
}

}  // namespace
}  // namespace tw
