// The macro probe: VBA decompression on the format's documented examples and
// on hostile tokens, the texts read out of a generated project (literals,
// comments, properties; never attribute lines), code pages, and the reports
// a package gets for a project that holds a name or cannot be read.
#include "formats/office/macros.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"
#include "tests/formats/office/vba_fixtures.h"
#include "tests/formats/zip/zip_members.h"
#include "tests/run/helpers.h"

namespace tw::office {
namespace {

using test::VbaModule;
using test::VbaProject;
using test::vba_compress;
using test::vba_project;

// Each byte takes three characters, two digits and a blank. The blank after the last byte is
// required too, since the step of three would otherwise jump over the terminating zero.
std::string hex(const char* h) {
  std::string out;
  for (const char* p = h; *p; p += 3) out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
  return out;
}

// Returns the reason of the error thrown, or an empty string when nothing was thrown. An exception
// of another type is not caught and fails the calling test.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind, ErrorKind::damaged);
    return e.tw_reason;
  }
  return "";
}

TEST(OvbaDecompress, DocumentedExamples) {
  struct Case {
    const char* compressed;
    std::string plain;
  } cases[] = {
      {"01 19 B0 00 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 00 71 72 73 74 75 76 2E ",
       "abcdefghijklmnopqrstuv."},
      {"01 2F B0 00 23 61 61 61 62 63 64 65 82 66 00 70 61 67 68 69 6A 01 38 08 61 6B 6C 00 20 6D 6E 6F 70 06 71 02 "
       "70 04 00 72 73 74 75 76 10 77 78 79 7A 00 2C ",
       "#aaabcdefaaaaghijaaaaaklaaamnopqaaaaaaaaaaaarstuvwxyzaaa"},
  };
  for (const Case& c : cases) EXPECT_EQ(ovba_decompress(hex(c.compressed)), c.plain);
  // The generator's own literal chunks read back, across chunk boundaries.
  std::string long_text;
  // The text comes to 9,890 bytes (80 + 810 + 9,000 for one, two and three digit numbers), so it
  // needs three chunks of at most 4,096 bytes.
  for (int i = 0; i < 1000; ++i) long_text += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(ovba_decompress(vba_compress(long_text)), long_text);
}

TEST(OvbaDecompress, HostileContainersFail) {
  // Chunks of six bytes, each inflating to 4 KB: a literal and one copy token.
  std::string bomb = "\x01";
  // About 120 KB of input would inflate to some 80 MB, so the size limit has to stop the work
  // while chunks are still being read.
  for (int chunk = 0; chunk < 20000; ++chunk) bomb += hex("03 B0 02 61 FF 0F ");
  struct Case {
    const char* what;
    std::string data;
    const char* reason;
  } cases[] = {
      {"first byte not 1", hex("02 19 B0 00 61 "), "not a compressed VBA container"},
      {"empty", "", "not a compressed VBA container"},
      {"copy before the start", hex("01 02 B0 01 00 10 "), "bad VBA copy token"},
      {"copy further back than the chunk", hex("01 03 B0 02 61 00 10 "), "bad VBA copy token"},
      {"inflates without end", bomb, "VBA stream too large"},
  };
  // Reasons are compared in full, which tells a refused container from a bad token or an exceeded
  // limit.
  for (const Case& c : cases) EXPECT_EQ(failure([&] { ovba_decompress(c.data); }), c.reason) << c.what;
  // Cut containers end early, never read past their end.
  const std::string good = hex("01 2F B0 00 23 61 61 61 62 63 64 65 82 66 00 70 61 67 68 69 6A 01 38 08 ");
  // Cuts at every length, the uncut container included. The result is ignored because a cut may or
  // may not be an error; what fails here is an exception of another type or an Error that is not
  // of the damaged kind.
  for (size_t n = 1; n <= good.size(); ++n) failure([&] { ovba_decompress(good.substr(0, n)); });
}

// Keeps the order and any repeats of the texts, so callers can check both.
std::vector<std::string> texts_of(const VbaProject& p) {
  std::vector<std::string> out;
  for (const auto& t : vba_texts(vba_project(p))) out.push_back(to_utf8(t));
  return out;
}

TEST(VbaTexts, LiteralsCommentsAndPropertiesInOrder) {
  VbaProject p;
  p.description = "Tools for Ada Quill";
  // The module sets traps for the scanner: an apostrophe and doubled quotes inside a literal, a
  // literal of blanks only, Rem in two spellings, and one line that ends without a carriage
  // return.
  p.modules = {{"Module1",
                "Attribute VB_Name = \"Module1\"\r\n"
                "Sub Greet()\r\n"
                "  Dim who As String\r\n"
                "  who = \"Bea Stone\" ' the client's name\r\n"
                "  MsgBox \"It's \"\"quoted\"\" here\"\r\n"
                "  Rem checked by Cy Lamb\r\n"
                "  x = \"   \" 'plain comment\n"
                "End Sub"},
               {"Sheet1", "Attribute VB_Name = \"Sheet1\"\r\nREM  owner Dee Marsh\r\n"}};
  p.project_stream = "Name=\"VBAProject\"\r\nDescription=\"Made by Eve Pike\"\r\nHelpContextID=\"0\"\r\n";
  // The order is the project's description, then the modules in turn, then the project stream. The
  // blank literal, the Attribute lines and the HelpContextID value of "0" give no entry.
  EXPECT_EQ(texts_of(p), (std::vector<std::string>{"Tools for Ada Quill", "Bea Stone", "the client's name",
                                                    "It's \"quoted\" here", "checked by Cy Lamb", "plain comment",
                                                    "owner Dee Marsh", "VBAProject", "Made by Eve Pike"}));
}

TEST(VbaTexts, ModuleTextInTheProjectsCodePage) {
  VbaProject p;
  // The module's bytes are not valid UTF-8, so the expected name appears only if the project's own
  // code page is used to decode them.
  p.code_page = 1251;
  // "Иван Петров" in Windows-1251.
  p.modules = {{"Module1", "s = \"\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2\"\r\n"}};
  // Emptied so that the module's literal is the one text expected.
  p.project_stream = "";
  EXPECT_EQ(texts_of(p), std::vector<std::string>{"Иван Петров"});
}

// A project written by libgsf with modules packed by another compressor,
// one that writes copy tokens (tests/run/office_suite/vba_project_writer.cpp).
TEST(VbaTexts, AProjectWrittenByAnotherLibraryReadsBack) {
  const std::string project = test::members(test::read_file(MACRO_DOCM)).at("word/vbaProject.bin");
  const cfb::Node root = cfb::read(project);
  const cfb::Node* totals = cfb::find(root, {"VBA", "Totals"});
  // Stops the test here, as the stream's data is read through this pointer below.
  ASSERT_NE(totals, nullptr);
  std::string sums;
  // Rebuilds the module's 300 near-identical lines, which differ only in a digit from 0 to 6; such
  // repetition is what copy tokens shorten.
  for (int i = 0; i < 300; ++i) sums += "  total = total + " + std::to_string(i % 7) + " ' running sum\r\n";
  // In this project the compressed source begins 17 bytes into the module's stream. The
  // decompressor must be given the container's first byte, so the part before it is cut off.
  EXPECT_EQ(ovba_decompress(std::string_view(totals->data).substr(17)),
            "Attribute VB_Name = \"Totals\"\r\nFunction Total()\r\n" + sums + "  Total = total\r\nEnd Function\r\n");
  std::vector<std::string> texts;
  for (const auto& t : vba_texts(project)) texts.push_back(to_utf8(t));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Dana Whitcombe"), 1);
  // Equal comments are each reported: 300 lines give 300 texts, not one.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "running sum"), 300);
}

TEST(VbaTexts, UnreadableProjectsFail) {
  VbaProject raw_dir;
  raw_dir.dir_signature = false;
  // A well-formed compound file with a PROJECT stream but no VBA storage, so the failure comes
  // from the missing dir stream and not from the container.
  cfb::Node no_vba;
  no_vba.name = "Root Entry";
  cfb::Node s;
  s.name = "PROJECT";
  s.stream = true;
  s.data = "Name=\"x\"";
  no_vba.kids.push_back(s);
  EXPECT_EQ(failure([&] { vba_texts(vba_project(raw_dir)); }), "not a compressed VBA container");
  EXPECT_EQ(failure([&] { vba_texts(cfb::write(no_vba)); }), "no VBA dir stream");
  // Here the wording is left open: a non-empty answer only shows that an Error was thrown.
  EXPECT_NE(failure([&] { vba_texts("not a compound file"); }), "");
}

TEST(MacroProbe, ReportsNamesAndUnreadableProjectsNeverTheMemberName) {
  OfficeEngine engine;
  // Stands in for the engine's name finder: it reports the first "Bea Stone" as a range whose end
  // is exclusive, nine characters after its start.
  engine.plan = [](std::u32string_view text) {
    std::vector<Replacement> out;
    if (size_t at = text.find(U"Bea Stone"); at != std::u32string_view::npos)
      out.push_back(Replacement(at, at + 9, U"Bea Stone", U"Kim Roe", "PERSON"));
    return out;
  };
  VbaProject named, clean;
  named.modules = {{"Module1", "who = \"Bea Stone\"\r\n"}};
  clean.modules = {{"Module1", "x = 1 ' counts rows\r\n"}};
  struct Case {
    const char* what;
    std::string project;
    std::vector<std::string> unchecked;
  } cases[] = {
      {"a name in a literal", vba_project(named), {"macro code contains personal data and was kept unchanged (word/*.bin)"}},
      {"nothing personal", vba_project(clean), {}},
      {"damaged", "junk", {"macro code could not be read (word/*.bin)"}},
  };
  for (const Case& c : cases) {
    // A new tally for each case keeps one project's report from showing up in the next.
    Tally tally;
    probe_macro(c.project, "word/vbaProject.bin", engine, tally);
    EXPECT_EQ(tally.unchecked, c.unchecked) << c.what;
  }
}

}  // namespace
}  // namespace tw::office
