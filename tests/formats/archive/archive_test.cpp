// Zip archives through the handler: members redacted by their own handlers,
// names renamed, nothing unchecked or unsafe put into the copy, bombs and
// damage refused with their reasons, and an untouched archive copied exactly.
#include <gtest/gtest.h>

#include "app/format_handlers.h"
#include "formats/archive/archive.h"
#include "formats/nesting.h"
#include "formats/zip/zip.h"
#include "run/registry.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::read_file;
using test::write_file;

// Aggregate, so the tests fill it by position: name, data, method, extra bytes, flags. A new field
// belongs at the end, or the brace lists below would shift.
struct Member {
  std::string name, data;
  uint16_t method = zip::DEFLATED;
  std::string central_extra = {};
  uint16_t flags = 0;
};

// Writes the members in the order given and keeps repeated names as separate entries. A name
// ending in a slash becomes an empty entry and its data is ignored.
std::string make_zip(const std::vector<Member>& members, const std::string& comment = "") {
  zip::StringSink sink;
  zip::Writer w(sink);
  for (const Member& m : members) {
    zip::NewMember n;
    n.raw_name = m.name;
    n.method = m.method;
    n.central_extra = m.central_extra;
    n.keep_flags = m.flags;
    // A fixed date and time, so that the archive's bytes do not depend on when the test runs.
    n.mod_date = 0x5284;
    n.mod_time = 0x6000;
    // The empty check comes first because back() on an empty string is undefined.
    if (!m.name.empty() && m.name.back() == '/') w.add_empty(n);
    else w.add(n, m.data);
  }
  w.finish(comment);
  return sink.bytes;
}

// Keyed by name, so of two entries with equal names the later one wins and the size counts
// distinct names. A test that cares about order or repeats has to read the entries itself.
std::map<std::string, std::string> unzip(const std::string& bytes) {
  zip::Reader r(zip::memory_source(bytes));
  std::map<std::string, std::string> out;
  for (const auto& e : r.entries()) out[e.name] = r.read(e, 1 << 26);
  return out;
}

// A handler that reads its files and answers "unsupported": content it could
// not check.
class PartialHandler : public FormatHandler {
 public:
  std::string name() const override { return "images"; }
  std::vector<std::string> extensions() const override { return {".png"}; }
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine&) override {
    // The output file is written although the answer is "unsupported". A photo that is missing
    // from the archive therefore shows that the status decided, not the lack of a file.
    write_file(dst, read_file(src));
    FileStats s;
    s.status = FileStatus::unsupported;
    return s;
  }
};

class ArchiveTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so the engine must stay declared
  // before the SharedEngine built on it, and both outlive it in reverse on destruction.
  ArchiveTest() : engine({{U"Anna Berg", "PERSON"}}), shared(engine) {
    registry.install("text", [] { return std::make_unique<test::PlainTextHandler>(); });
    registry.install("images", [] { return std::make_unique<PartialHandler>(); });
    // The archive handler gets the same registry it is installed in, which is how a zip inside a
    // zip finds its handler again. The lambda holds this, so it must not be called after the
    // fixture is gone.
    registry.install("archive", [this] { return make_archive_handler(registry); });
  }
  // Input and output sit in different folders under fixed names, so a second run in one test
  // overwrites the first, and output() gives the latest copy. Engine state carries over between
  // such runs. Exceptions from the handler pass through to the test.
  FileStats run(const std::string& bytes) {
    write_file(dir / "in.zip", bytes);
    fs::create_directories(dir / "out");
    return registry.process(*registry.handler_for(".zip"), dir / "in.zip", dir / "out" / "in.zip", shared);
  }
  std::string output() { return read_file(dir / "out" / "in.zip"); }

  test::Scratch dir;
  test::ListEngine engine;
  SharedEngine shared;
  Registry registry;
};

TEST_F(ArchiveTest, AnArchiveWithNothingToReplaceComesBackByteForByte) {
  std::string bytes = make_zip({{"docs/", ""},
                                {"docs/plan.txt", "The depot opens at nine.", zip::STORED},
                                {"docs/more.txt", std::string(5000, 'z'), zip::BZIP2},
                                {"lzma.txt", "Nothing personal here.", zip::LZMA}},
                               "monthly statements");
  FileStats s = run(bytes);
  EXPECT_EQ(s.status, FileStatus::ok);
  // Comparing whole files also covers what a member-by-member check would miss: the archive
  // comment, the folder entry and the compression method of the members.
  EXPECT_EQ(output(), bytes);
  EXPECT_EQ(s.extra["unchecked"], 0);
  EXPECT_FALSE(s.message);
}

TEST_F(ArchiveTest, MembersAndNamesAreRedactedAndWhatCannotBeCheckedIsLeftOut) {
  // Seven members: four are kept, two are left out and reported, and the __MACOSX one is dropped
  // without being listed. The bytes of tool.exe contain NULs, so their length, 14, is passed
  // explicitly; otherwise the string would end after three bytes.
  std::string bytes = make_zip({
      {"Anna Berg/letter.txt", "Dear Anna Berg, thank you."},
      {"plain.txt", "Nothing personal here.", zip::STORED},
      {"../../evil.txt", "climbing out"},
      {"__MACOSX/._letter.txt", "resource fork"},
      {"tool.exe", std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xFF\xFF", 14)},
      {"photo.png", "\x89PNG\r\n\x1a\n but its reader could not check all of it"},
      {"notes.001", "A line of prose about the depot and its opening hours.\n"},
  });
  FileStats s = run(bytes);
  EXPECT_EQ(s.status, FileStatus::ok);
  auto files = unzip(output());
  std::string all;
  // Names and contents go into one text, so a single search finds a leftover name in either.
  for (const auto& [name, data] : files) all += name + "\n" + data + "\n";
  EXPECT_EQ(all.find("Anna Berg"), std::string::npos) << all;
  EXPECT_EQ(files["plain.txt"], "Nothing personal here.");
  EXPECT_EQ(files["evil.txt"], "climbing out");
  EXPECT_EQ(files["notes.001"], "A line of prose about the depot and its opening hours.\n");
  EXPECT_EQ(files.size(), 4u) << all;  // letter, plain, evil, notes
  for (const auto& [name, data] : files) EXPECT_EQ(name.find(".."), std::string::npos);
  // Nothing lands beside the copy.
  std::vector<std::string> beside;
  for (const auto& p : fs::directory_iterator(dir / "out")) beside.push_back(p.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"in.zip"});
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));

  const Json& left = s.extra["left_out"];
  ASSERT_EQ(left.size(), 2u) << left.dump();
  EXPECT_EQ(left[0]["path"], "tool.exe");
  EXPECT_EQ(left[0]["reason"], "not_checked");
  EXPECT_EQ(left[1]["path"], "photo.png");
  EXPECT_EQ(left[1]["reason"], "unreadable");  // its handler answered "unsupported"
  // The two counters split the list by reason: tool.exe is unchecked, photo.png is failed. The
  // message adds them up, 1 + 1 = 2, and names the files in the order of the list.
  EXPECT_EQ(s.extra["unchecked"], 1);
  EXPECT_EQ(s.extra["failed"], 1);
  EXPECT_EQ(*s.message, "2 files inside could not be checked and were left out of the archive: tool.exe, photo.png");
  // The name stands both in the folder name and in the letter, yet the expected count is 1.
  EXPECT_EQ(s.by_type_of("PERSON"), 1);
}

TEST_F(ArchiveTest, BadArchivesFailWithTheirReasonsAndWriteNothing) {
  std::string good = make_zip({{"a.txt", "Dear Anna Berg"}});
  // The flag alone marks the member as encrypted; its data is still a plain "x". The refusal must
  // therefore come from the flag.
  std::string encrypted = make_zip({{"a.txt", "x", zip::STORED, "", zip::FLAG_ENCRYPTED}});
  // A member that claims 10 GB, three times over: 30 GB with one more is past the total.
  std::string huge_extra("\x01\x00\x08\x00", 4);
  // Appends the size as eight little-endian bytes, lowest first: 10 << 30 is 0x280000000, which
  // gives 00 00 00 80 02 00 00 00. The four bytes before it are the field's id, 1, and its length,
  // 8.
  for (int k = 0; k < 8; ++k) huge_extra += static_cast<char>(((10ull << 30) >> (8 * k)) & 0xFF);
  auto huge = [&](const std::string& name) { return Member{name, "x", zip::STORED, huge_extra}; };
  std::string too_big = make_zip({huge("a"), huge("b"), huge("c"), huge("d")});
  // Point every claimed size at the Zip64 field.
  for (size_t at = too_big.find(std::string("PK\x01\x02", 4)); at != std::string::npos;
       at = too_big.find(std::string("PK\x01\x02", 4), at + 4))
    for (int k = 0; k < 4; ++k) too_big[at + 24 + k] = '\xFF';
  // For the truncated case, a zip without a comment ends in a 22-byte end record. Cutting 30 bytes
  // removes that record and the last 8 bytes of the directory before it.
  struct Case {
    std::string label, bytes, reason;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 30), "damaged or not a ZIP archive"},
      {"not a zip", "just some text", "damaged or not a ZIP archive"},
      {"encrypted", encrypted, "password-protected archive: it cannot be read"},
      {"too large", too_big, "archive too large to unpack"},
  };
  for (const Case& c : cases) {
    try {
      run(c.bytes);
      // Reached when run() did not throw. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << c.label;
    } catch (const ArchiveError& e) {
      EXPECT_EQ(e.tw_reason, c.reason) << c.label;
    }
    // run() creates the folder before it calls the handler, so it exists here even after a
    // failure, and an empty one means no partial copy was left behind.
    EXPECT_TRUE(fs::is_empty(dir / "out")) << c.label;
  }
}

// Members that claim 10 GB each (from their Zip64 field), and nothing more.
std::string claiming(const std::vector<std::string>& names) {
  std::string extra("\x01\x00\x08\x00", 4);
  for (int k = 0; k < 8; ++k) extra += static_cast<char>(((10ull << 30) >> (8 * k)) & 0xFF);
  std::vector<Member> members;
  for (const auto& n : names) members.push_back({n, "x", zip::STORED, extra});
  std::string bytes = make_zip(members);
  // Finds the central directory headers by their signature and sets the 32-bit uncompressed size,
  // at offset 24, to FF FF FF FF. That value sends a reader to the Zip64 field; with the real size
  // of 1 left in place, the 10 GB would not count.
  for (size_t at = bytes.find(std::string("PK\x01\x02", 4)); at != std::string::npos;
       at = bytes.find(std::string("PK\x01\x02", 4), at + 4))
    for (int k = 0; k < 4; ++k) bytes[at + 24 + k] = '\xFF';
  return bytes;
}

TEST_F(ArchiveTest, NestedArchivesThatTogetherClaimTooMuchFailTheWholeArchive) {
  // Each level stays under the limit of one archive (30 GB inside, 10 GB outside); together they do not.
  std::string bytes = make_zip({{"inner.zip", claiming({"a", "b", "c"}), zip::STORED}, {"ok.txt", "fine"}});
  std::string outer = claiming({"big"});
  zip::Reader r(zip::memory_source(outer));
  zip::StringSink sink;
  zip::Writer w(sink);
  // Copied from the reader rather than added anew, since adding would write the true size of one
  // byte and lose the claim.
  w.copy(r, r.entries()[0]);
  zip::Reader rb(zip::memory_source(bytes));
  for (const auto& e : rb.entries()) w.copy(rb, e);
  w.finish("");
  try {
    run(sink.bytes);
    ADD_FAILURE() << "a bomb of nested archives was unpacked";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.tw_reason, "archive too large to unpack");
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  // The inner archive alone is read, its claims left out.
  FileStats s = run(bytes);
  EXPECT_EQ(s.extra["left_out"].size(), 3u);
}

// A single 10 GB claim costs the archive that member, not the whole run, because the total stays
// within the limit. The second member holds 10 MiB of zeros but claims 1000 bytes, so it shows up
// as wrong while it is being read.
TEST_F(ArchiveTest, OversizedAndLyingMembersAreLeftOutAndTheRestKept) {
  std::string huge_extra("\x01\x00\x08\x00", 4);
  for (int k = 0; k < 8; ++k) huge_extra += static_cast<char>(((10ull << 30) >> (8 * k)) & 0xFF);
  std::string bytes = make_zip({{"big.txt", "x", zip::STORED, huge_extra},
                                {"liar.txt", std::string(10 << 20, '\0')},
                                {"ok.txt", "fine"}});
  // Directory headers follow the order of the members, so the first signature belongs to big.txt
  // and the next to liar.txt.
  size_t first = bytes.find(std::string("PK\x01\x02", 4));
  for (int k = 0; k < 4; ++k) bytes[first + 24 + k] = '\xFF';  // 10 GB, from the Zip64 field
  size_t second = bytes.find(std::string("PK\x01\x02", 4), first + 4);
  // 1000 is 0x3E8, stored low byte first as E8 03 00 00.
  bytes[second + 24] = '\xE8';  // claims 1000 bytes
  bytes[second + 25] = '\x03';
  bytes[second + 26] = bytes[second + 27] = 0;
  FileStats s = run(bytes);
  auto files = unzip(output());
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files["ok.txt"], "fine");
  const Json& left = s.extra["left_out"];
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]["reason"], "too_large");
  EXPECT_EQ(left[1]["reason"], "unreadable");
  // Both reasons, too_large and unreadable, count as failed.
  EXPECT_EQ(s.extra["failed"], 2);
}

TEST_F(ArchiveTest, NestedArchivesAreReadToTheirDepthAndListTheirGapsUnderTheirPath) {
  std::string inner = make_zip({{"deep.txt", "Dear Anna Berg"}});
  // Each round wraps the previous archive, so the highest number ends up outermost: tower.zip
  // holds level8.zip, and so on inwards to level0.zip, which holds deep.txt.
  for (int level = 0; level < 9; ++level) inner = make_zip({{"level" + std::to_string(level) + ".zip", inner}});
  std::string bytes = make_zip({{"inner.zip", make_zip({{"x.exe", std::string("MZ\0\0\x01", 5)}, {"a.txt", "Anna Berg"}})}, {"tower.zip", inner}});
  FileStats s = run(bytes);
  auto files = unzip(output());
  auto inside = unzip(files["inner.zip"]);
  EXPECT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside["a.txt"].find("Anna"), std::string::npos);
  const Json& left = s.extra["left_out"];
  std::vector<std::string> paths;
  // Path and reason are joined so that one comparison checks both, along with the order and the
  // absence of further entries.
  for (const Json& e : left) paths.push_back(e["path"].get<std::string>() + " " + e["reason"].get<std::string>());
  // The tower's ninth level is too deep: the level below it is left out of the eighth.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "inner.zip/x.exe not_checked",
                       "tower.zip/level8.zip/level7.zip/level6.zip/level5.zip/level4.zip/level3.zip/level2.zip/"
                       "level1.zip unreadable"}));
}

// Archive members count against the one nesting limit that mail parts,
// attachments and embedded data share on a thread: an archive met at the
// limit fails with its reason, and one level above it its inner archive is
// left out.
TEST_F(ArchiveTest, MembersCountAgainstTheNestingLimitSharedWithMailAndEmbeddedContent) {
  std::string bytes = make_zip({{"inner.zip", make_zip({{"a.txt", "Dear Anna Berg"}})}, {"b.txt", "Anna Berg"}});
  // Scopes held here stand in for outer mail or archive levels. They stop one short of the limit,
  // so in.zip takes the last level and inner.zip no longer fits, while b.txt beside it is still
  // redacted.
  std::vector<std::unique_ptr<NestingScope>> held;
  while (NestingScope::depth() < MAX_NESTING - 1) held.push_back(std::make_unique<NestingScope>());
  FileStats s = run(bytes);
  auto files = unzip(output());
  EXPECT_EQ(files.count("inner.zip"), 0u);
  EXPECT_EQ(files["b.txt"].find("Anna"), std::string::npos);
  ASSERT_EQ(s.extra["left_out"].size(), 1u);
  EXPECT_EQ(s.extra["left_out"][0]["path"], "inner.zip");
  EXPECT_EQ(s.extra["left_out"][0]["reason"], "unreadable");

  held.push_back(std::make_unique<NestingScope>());
  // The first run left an in.zip here, which would make the check after the failure below
  // meaningless.
  fs::remove_all(dir / "out");
  try {
    run(bytes);
    ADD_FAILURE() << "an archive was read past the nesting limit";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.tw_reason), NESTING_REASON);
  }
  EXPECT_TRUE(!fs::exists(dir / "out" / "in.zip"));
  // The depth must return to zero once the held scopes go, which also shows that the run that
  // threw gave its own level back. A leftover level would shorten the nesting available to later
  // tests on this thread.
  held.clear();
  EXPECT_EQ(NestingScope::depth(), 0u);
}

TEST_F(ArchiveTest, ASecondCopyOfANameInTheExtraFieldsIsNotCarriedOver) {
  // The Info-ZIP Unicode path field: version, CRC of the header name, the name in UTF-8.
  std::string unicode = "Anna Berg.txt";
  std::string field = std::string("\x75\x70", 2);
  // The length covers one version byte, four CRC bytes and the name: 1 + 4 + 13 = 18. The high
  // byte is fixed at zero, so this works for names of up to 250 bytes.
  field += static_cast<char>((unicode.size() + 5) & 0xFF);
  field += '\0';
  field += '\x01';
  field += std::string(4, '\0');
  field += unicode;
  // With report.txt as the header name, the extra field is the one place where the person's name
  // occurs. Returning such an archive byte for byte would leak it.
  for (const std::string& header : {std::string("Anna Berg.txt"), std::string("report.txt")}) {
    std::string bytes = make_zip({{header, "plain words", zip::DEFLATED, field}});
    run(bytes);
    std::string copy = output();
    EXPECT_EQ(copy.find("Anna"), std::string::npos) << header;
    EXPECT_EQ(unzip(copy).size(), 1u);
  }
  // A local header naming the member otherwise than the directory does.
  std::string bytes = make_zip({{"minutes01.txt", "plain words"}});
  // The fixed part of a local header is 30 bytes and the name follows it. Both names are 13
  // characters long, so the swap moves nothing and the offsets in the directory stay right.
  ASSERT_EQ(bytes.substr(30, 13), "minutes01.txt");
  bytes.replace(30, 13, "Anna Berg.txt");
  run(bytes);
  std::string copy = output();
  EXPECT_EQ(copy.find("Anna"), std::string::npos);
  EXPECT_EQ(unzip(copy), (std::map<std::string, std::string>{{"minutes01.txt", "plain words"}}));
}

TEST_F(ArchiveTest, EqualNewPathsAreNumbered) {
  std::string bytes = make_zip({{"a/Anna Berg.txt", "one"}, {"a/Anna Berg.txt", "two"}});
  run(bytes);
  // Read through the entries, because the check depends on which of the two came first.
  zip::Reader r(zip::memory_source(output()));
  ASSERT_EQ(r.entries().size(), 2u);
  std::string first = r.entries()[0].name, second = r.entries()[1].name;
  EXPECT_EQ(first.find("Anna"), std::string::npos);
  // Dropping four characters removes ".txt", so the number goes before the extension: "a/X.txt" is
  // followed by "a/X (2).txt".
  EXPECT_EQ(second, first.substr(0, first.size() - 4) + " (2).txt");
}

// Member names are named after the members were read, with what they revealed.
TEST(ArchiveNames, AMemberNamedByASurnameALetterInsideRevealsIsRenamed) {
  test::Scratch dir;
  test::ListEngine engine{{{U"Ella Quennevik", "PERSON"}}};
  SharedEngine shared(engine);
  Registry registry;
  registry.install("text", [] { return std::make_unique<test::PlainTextHandler>(); });
  registry.install("archive", [&] { return make_archive_handler(registry); });
  // The folder and the offer come before the letter that holds the full name, so naming members as
  // they are met would leave the surname in place.
  write_file(dir / "in.zip", make_zip({{"quennevik/", ""},
                                       {"quennevik/quennevik_offer.txt", "Terms."},
                                       {"letter.txt", "Offer for Ella Quennevik."}}));
  fs::create_directories(dir / "out");
  registry.process(*registry.handler_for(".zip"), dir / "in.zip", dir / "out" / "in.zip", shared);
  // Asks the SharedEngine the run used, so the expected names follow its replacement instead of a
  // fixed text. Lower case, because the surname is written that way in the paths.
  const std::string s = to_utf8(to_lower(shared.replace_value(U"Quennevik", "PERSON")));
  std::set<std::string> names;
  zip::Reader r(zip::memory_source(read_file(dir / "out" / "in.zip")));
  for (const auto& e : r.entries()) names.insert(e.name);
  EXPECT_EQ(names, (std::set<std::string>{s + "/", s + "/" + s + "_offer.txt", "letter.txt"}));
}

TEST(ArchiveSniff, ContentTellsTheType) {
  test::Scratch dir;
  std::string docx = make_zip({{"[Content_Types].xml", "<x/>"}, {"word/document.xml", "<w/>"}});
  std::string odt = make_zip({{"mimetype", "application/vnd.oasis.opendocument.text", zip::STORED}});
  // An empty ext means no type is given. A zip signature followed by broken data is such a case,
  // so the signature is not enough. Documents, which are zips too, are told from a plain .zip by
  // their members.
  struct Case {
    std::string bytes;
    std::optional<std::string> ext;
  } cases[] = {
      {"%PDF-1.7\n", ".pdf"},
      {"\x89PNG\r\n\x1a\n....", ".png"},
      {"\xFF\xD8\xFF\xE0", ".jpg"},
      {std::string("II*\0", 4) + "abcd", ".tif"},
      {"{\\rtf1 hello}", ".rtf"},
      {docx, ".docx"},
      {odt, ".odt"},
      {make_zip({{"a.txt", "x"}}), ".zip"},
      {std::string("PK\x03\x04", 4) + "broken", std::nullopt},
      {"Plain words in a plain file.\n", ".txt"},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'), std::nullopt},
  };
  int i = 0;
  for (const Case& c : cases) {
    // The file names have no extension, so the content is all there is to go by.
    fs::path p = dir / ("f" + std::to_string(i++));
    write_file(p, c.bytes);
    EXPECT_EQ(sniff_ext(p), c.ext) << i;
  }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

fs::path office_fixture(const std::string& name) { return fs::path(OFFICE_FIXTURES) / name; }

// The program's own handlers: Word and PowerPoint files inside archives
// inside archives, and text beside them.
TEST(ArchiveWithDocuments, DocumentsInsideAreRedactedByTheirHandlersAndUntouchedOnesKeptExactly) {
  test::Scratch dir;
  test::ListEngine engine({{U"Anna Berg", "PERSON"}, {U"Tomas Lindqvist", "PERSON"}});
  SharedEngine shared(engine);
  Registry registry;
  install_format_handlers(registry);
  auto run = [&](const std::string& bytes) {
    write_file(dir / "in.zip", bytes);
    fs::create_directories(dir / "out");
    return registry.process(*registry.handler_for(".zip"), dir / "in.zip", dir / "out" / "in.zip", shared);
  };

  // One document is stored and the other deflated, so the exact copy is checked for both methods.
  std::string plain = make_zip({{"plain.docx", read_file(office_fixture("plain.docx")), zip::STORED},
                                {"plain.pptx", read_file(office_fixture("plain.pptx"))},
                                {"readme.txt", "The depot opens at nine."}});
  run(plain);
  // Compared inside EXPECT_TRUE, so a failure does not print two whole archives of binary data.
  EXPECT_TRUE(read_file(dir / "out" / "in.zip") == plain);

  std::string inner = make_zip({{"deck/review.pptx", read_file(office_fixture("review.pptx"))}});
  FileStats s = run(make_zip({{"letter.docx", read_file(office_fixture("letter.docx"))},
                              {"notes.txt", "Call Tomas Lindqvist."},
                              {"inner.zip", inner}}));
  EXPECT_EQ(s.status, FileStatus::ok);
  EXPECT_TRUE(s.extra["left_out"].empty()) << s.extra.dump();
  auto files = unzip(read_file(dir / "out" / "in.zip"));
  ASSERT_EQ(files.size(), 3u);
  // Office files are zips themselves. Their parts have to be unpacked before the search, since a
  // name inside compressed data would not be found.
  std::map<std::string, std::string> all = unzip(files["letter.docx"]);
  // The prefix keeps the parts of the presentation apart from those of the letter. Both packages
  // have parts of the same name, such as [Content_Types].xml, and one would overwrite the other.
  for (const auto& [name, data] : unzip(unzip(files["inner.zip"])["deck/review.pptx"])) all["deck/" + name] = data;
  all["notes.txt"] = files["notes.txt"];
  for (const auto& [name, data] : all) {
    EXPECT_EQ(data.find("Anna Berg"), std::string::npos) << name;
    // Searching for the surname alone also catches a replacement that changed just the first name.
    EXPECT_EQ(data.find("Lindqvist"), std::string::npos) << name;
  }
  EXPECT_GE(s.by_type_of("PERSON"), 10);
}

}  // namespace
}  // namespace tw
