// Refusing non-text content, sniffing the kind of unknown content, the family
// choice and the byte-level entry around a family handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "formats/text/codecs.h"
#include "formats/text/entry.h"
#include "formats/text/sniff.h"

namespace tw {
namespace {

// Returns the reason check_text gives when it throws NotText, and an empty string when it accepts
// the content, so a comparison with "" below means "taken as text". With text left null, only the
// raw bytes are handed in for judging.
std::string not_text_reason(std::string_view raw, const std::u32string* text = nullptr) {
  try {
    check_text(raw, text);
  } catch (const NotText& e) {
    // The exception carries its reason twice, as a field and through what(); both must stay the
    // same wording.
    EXPECT_EQ(e.tw_reason, e.what());
    return e.tw_reason;
  }
  return "";
}

TEST(CheckText, SignaturesAndControlCharacters) {
  EXPECT_EQ(not_text_reason(std::string("PK\x03\x04rest", 8)), "not a text file: the content is a zip archive");
  EXPECT_EQ(not_text_reason("%PDF-1.7"), "not a text file: the content is a PDF document");
  EXPECT_EQ(not_text_reason("\x89PNG\r\n\x1A\n"), "not a text file: the content is an image");
  EXPECT_EQ(not_text_reason("\x1F\x8B\x08"), "not a text file: the content is gzip-compressed");
  EXPECT_EQ(not_text_reason("BZh91AY&SY"), "not a text file: the content is bzip2-compressed");
  // The bytes "x" match no signature, so the verdict rests on the decoded text. Here 20 of 100
  // characters are controls, a share of 20%, and the text is refused.
  std::u32string hundred(80, U'a');
  hundred += std::u32string(20, U'\x01');
  EXPECT_EQ(not_text_reason("x", &hundred), "not a text file: the content is binary data");
  // The same 20 control characters among 1000 are 2%, and the text passes: the share decides, not
  // the number.
  std::u32string thousand(980, U'a');
  thousand += std::u32string(20, U'\x01');
  EXPECT_EQ(not_text_reason("x", &thousand), "");
  // Tabs are control characters by code point but must not count as such, or a file made mostly of
  // tabs would be refused.
  std::u32string tabs(100, U'\t');
  EXPECT_EQ(not_text_reason("x", &tabs), "");
}

TEST(SniffKind, Readings) {
  struct Row {
    std::string raw;
    std::optional<std::string> kind;
  };
  // An empty kind means the content is not text. Strings holding a NUL are built with an explicit
  // length, since the literal alone would end at it. Each line of the Smith, Doe and Li register
  // has two commas, one in the name and one in the amount, yet the aligned columns must read as
  // .txt and not as .csv.
  const Row ROWS[] = {
      {"", ".txt"},
      {"{\"a\": 1}", ".json"},
      {"{\"a\": 1}\n{\"a\": 2}\n", ".jsonl"},
      {"<!DOCTYPE HTML><p>x</p>", ".html"},
      {"<?xml version=\"1.0\"?><a/>", ".xml"},
      {"<root>\n<x/></root>", ".xml"},
      {"From: a@b.c\nTo: d@e.f\nSubject: hi\n\nbody", ".eml"},
      {"a,b,c,d\n1,2,3,4\n5,6,7,8\n", ".csv"},
      {"a\tb\tc\n1\t2\t3\n4\t5\t6\n", ".tsv"},
      {"Smith, John    10,00   Oslo\nDoe, Jane      20,00   Bergen\nLi, Mia        30,00   Bodo\n", ".txt"},
      {std::string("abc\0def", 7), std::nullopt},
      {std::string("PK\x03\x04", 4), std::nullopt},
      {"just some words\n", ".txt"},
  };
  for (const Row& r : ROWS) EXPECT_EQ(sniff_kind(r.raw), r.kind) << r.raw << " -> " << sniff_kind(r.raw).value_or("none");
  // {"a": 1} as UTF-16 little-endian without a byte-order mark: 8 characters, 16 bytes. The 1 is
  // preceded by \000 in full, because a shorter octal escape would swallow the digit.
  std::string utf16("{\0\"\0a\0\"\0:\0 \0001\0}\0", 16);
  EXPECT_EQ(sniff_kind(utf16), ".json");
  // A large JSON document is cut and never taken for one whole document.
  std::string big = "[";
  while (big.size() < 300000) big += "{\"k\": \"value value value\"},\n";
  // Closing the array makes the whole string valid JSON, so a refusal of .json here comes from its
  // length and not from broken syntax.
  big += "{}]";
  EXPECT_NE(sniff_kind(big), ".json");
}

// Extensions match in either case, and .vcf decides even for empty text. A byte-order mark and
// blank lines before BEGIN:VCARD do not hide a card in a .txt, while the Markdown text that opens
// with a heading stays plain.
TEST(TextFamily, ByExtensionAndFirstLine) {
  EXPECT_EQ(text_family(".CSV", U""), "csv");
  EXPECT_EQ(text_family(".vcf", U""), "folded");
  EXPECT_EQ(text_family(".txt", U"\uFEFF\n\nBEGIN:VCARD\r\nFN:x"), "folded");
  EXPECT_EQ(text_family(".md", U"# Contacts\nBEGIN:VCARD\n"), "plain");
  EXPECT_EQ(text_family(".eml", U"x"), "plain");
}

TEST(RedactTextBytes, UnchangedTextGivesTheSameBytesAndChangesStayLocal) {
  // The dispatch lambdas ignore the engine, so an empty one is enough.
  FieldEngine engine;
  FamilyDispatch none = [](std::u32string_view t, std::string_view, const FieldEngine&, FileStats*) {
    return std::u32string(t);
  };
  std::string cp1251 = encode_codec(U"Иванов пишет письмо Петрову\r\n", "cp1251").value();
  FileStats stats;
  EXPECT_EQ(redact_text_bytes(cp1251, ".TXT", engine, &stats, none), cp1251);
  FamilyDispatch swap = [](std::u32string_view t, std::string_view kind, const FieldEngine&, FileStats*) {
    EXPECT_EQ(kind, ".txt");
    std::u32string s(t);
    // Replaces six letters with six; cp1251 writes each Cyrillic letter as one byte, which is why
    // the expected bytes resume at offset 6.
    s.replace(s.find(U"Иванов"), 6, U"Łukasz");
    return s;
  };
  EXPECT_EQ(redact_text_bytes(cp1251, ".txt", engine, &stats, swap),
            "Lukasz" + cp1251.substr(6));  // a letter the page lacks is folded
  // The dispatch would return any text unchanged, so the refusal has to come from the entry
  // function itself.
  EXPECT_THROW(redact_text_bytes("%PDF-1.4 ...", ".txt", engine, &stats, none), NotText);
}

TEST(RedactTextBytes, StrayPageIsInForceAndNotesFollow) {
  std::string raw = "Grüße aus Köln, schöne \xE9 Grüße von Jürgen aus Zürich und Genève";
  FileStats stats;
  std::string seen_page;
  FamilyDispatch probe = [&](std::u32string_view t, std::string_view, const FieldEngine&, FileStats* s) {
    // Read inside the dispatch because the page for stray bytes has to be set while the family
    // handler runs.
    seen_page = tw_stray_codec();
    s->notes.emplace_back("family note");
    return std::u32string(t);
  };
  EXPECT_EQ(redact_text_bytes(raw, ".log", FieldEngine{}, &stats, probe), raw);
  EXPECT_FALSE(seen_page.empty());
  // The handler's note comes first and the entry adds its own about the stray byte after it. The
  // size is asserted so that the indexing below stays in range.
  ASSERT_EQ(stats.notes.size(), 2u);
  EXPECT_EQ(stats.notes[0], "family note");
  EXPECT_EQ(stats.extra["stray_bytes"], 1);
}

TEST(SecondReading, NamesOfTheRunnerUpReadingAreReplacedToo) {
  // Mac Roman bytes read as cp1252: "Dupré" shows as "DuprŽ".
  std::string raw = encode_codec(U"Lettre de Jean Dupré et de Dupré-Martin", "mac-roman").value();
  std::u32string text = decode_codec(raw, "cp1252").value();
  Enc enc;
  enc.codec = "cp1252";
  enc.alt = "mac_roman";
  FieldEngine engine;
  // Finds the name only where é is read correctly. The cp1252 text shows Ž there, so a hit can
  // come only from the Mac Roman reading.
  engine.plan = [](std::u32string_view t) {
    std::vector<Edit> out;
    for (size_t p = t.find(U"Dupré"); p != std::u32string_view::npos; p = t.find(U"Dupré", p + 1))
      out.push_back({p, p + 5, U"Moreau", "PERSON"});
    return out;
  };
  engine.replace_value = [](std::u32string_view v, std::string_view) {
    return v == U"Dupré" ? std::optional<std::u32string>(U"Moreau") : std::nullopt;
  };
  FileStats stats;
  std::u32string out = detail::_second_reading(raw, text, text, enc, ".txt", engine, &stats, redact_text);
  EXPECT_EQ(out, U"Lettre de Jean Moreau et de Moreau-Martin");
  EXPECT_EQ(stats.extra["encoding_uncertain"], nlohmann::ordered_json({"cp1252", "mac_roman"}));
  // One replacement is counted although the name changes in two places, alone and inside
  // Dupré-Martin.
  EXPECT_EQ(stats.replacements, 1);
  ASSERT_EQ(stats.notes.size(), 1u);
  // A close call between a CJK page and another gets the note but no second detection.
  Enc cjk;
  cjk.codec = "gb18030";
  cjk.alt = "big5";
  FileStats s2;
  EXPECT_EQ(detail::_second_reading(raw, text, text, cjk, ".txt", engine, &s2, redact_text), text);
  EXPECT_EQ(s2.notes.size(), 1u);
  EXPECT_EQ(s2.replacements, 0);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Gives an empty directory under TW_TEST_TMP, or /tmp when that is unset. Whatever an earlier run
// left is deleted first, so an old output file cannot upset the checks; each test therefore needs
// its own name.
std::filesystem::path test_dir(const char* name) {
  const char* base = std::getenv("TW_TEST_TMP");
  std::filesystem::path p = std::filesystem::path(base ? base : "/tmp") / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

// Binary mode keeps \r\n and stray bytes as given. The temporary stream closes at the end of the
// statement, so the bytes are on file before the next call reads them.
void write(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a
// mismatch with the expected bytes.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RedactTextFile, BinaryUnderATextNameFailsAndWritesNothing) {
  auto dir = test_dir("text_file_binary");
  const std::pair<std::string, std::string> CASES[] = {
      {std::string("PK\x03\x04\x14\x00\x00\x00", 8), "not a text file: the content is a zip archive"},
      {"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "not a text file: the content is a PDF document"},
      {std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16), "not a text file: the content is an image"},
  };
  for (const auto& [bytes, reason] : CASES) {
    write(dir / "in.txt", bytes);
    FileStats stats;
    try {
      redact_text_file(dir / "in.txt", dir / "out" / "in.txt", FieldEngine{}, stats);
      // Reached only if nothing was thrown, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << reason;
    } catch (const NotText& e) {
      EXPECT_EQ(e.tw_reason, reason);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "in.txt"));
  }
}

TEST(RedactTextFile, UnchangedFileIsAnExactCopyAndStatusFollowsTheNotes) {
  auto dir = test_dir("text_file_copy");
  // Mixes what a rewrite could easily lose: a byte-order mark, \r\n endings and a lone \xE9 within
  // UTF-8 text.
  std::string raw = "\xEF\xBB\xBFline one\r\nline two \xE9\r\nGrüße aus Köln, schöne Grüße von Jürgen\r\n";
  write(dir / "a.log", raw);
  FileStats stats;
  // The folder "sub" does not exist yet, so the call has to create it.
  redact_text_file(dir / "a.log", dir / "sub" / "a.log", FieldEngine{}, stats);
  EXPECT_EQ(read(dir / "sub" / "a.log"), raw);
  EXPECT_EQ(text_status(stats), FileStatus::ok);
  // Overwrites the notes of the run to check the message alone: repeats are dropped and the
  // first-seen order is kept, so a, b, a gives "a; b".
  stats.notes = {"a", "b", "a"};
  EXPECT_EQ(text_message(stats), "a; b");
  // Notes and a stray byte leave the status ok; an uncertain encoding is what turns it to
  // unsupported.
  stats.extra["encoding_uncertain"] = {"cp1252", "mac_roman"};
  EXPECT_EQ(text_status(stats), FileStatus::unsupported);
}

}  // namespace
}  // namespace tw
