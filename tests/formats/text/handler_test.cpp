// Text files through the program as the user runs it: every character set and
// line ending comes back byte for byte outside the replaced values, bytes that
// are not text never reach the copy, and files of unknown type are read by
// their content.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "core/text.h"
#include "formats/text/codecs.h"
#include "formats/text/handler.h"
#include "run/registry.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::read_file;
using test::write_file;

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs "tarnwick --cli -q Src" in `dir` and gives the JSON report's records by
// source path.
std::map<std::string, Json> run_cli(const test::Scratch& dir, int* code = nullptr) {
  std::string cmd = "cd " + quote(dir.path().string()) + " && TW_CONFIG_DIR=" + quote((dir / "cfg").string()) + " " +
                    quote(TARNWICK_BIN) + " --cli -q Src --json report.json --with-originals >out.txt 2>err.txt";
  int status = std::system(cmd.c_str());
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::map<std::string, Json> records;
  Json report = Json::parse(read_file(dir / "report.json"));
  for (const Json& f : report["files"]) records[f["src"].get<std::string>()] = f;
  return records;
}

struct Sample {
  const char* label;
  const char* codec;
  std::string bom;
  const char* text;  // UTF-8, lines joined by \n
};

const Sample SAMPLES[] = {
    // Salutations and weekdays are left out: the English tagger reads "am Montag", "Damen und Herren" and
    // "Chère Madame" as persons (Montag and Herren are family names too), and these texts must come back unchanged.
    // No town either: a town a few lines above the contact address is read as the person's.
    {"utf8", "utf-8", "", "Die Brücke ist schön und groß\nwir sehen uns morgen. «Ça va?» 東京"},
    {"utf8_bom", "utf-8", "\xEF\xBB\xBF", "Die Brücke ist schön und groß\nwir sehen uns morgen."},
    {"utf16le", "utf-16-le", "\xFF\xFE", "Die Brücke ist schön und groß\nwir sehen uns morgen."},
    {"utf16be", "utf-16-be", "\xFE\xFF", "Die Brücke ist schön und groß\nwir sehen uns morgen."},
    {"cp1252", "cp1252", "",
     "Guten Tag,\nich möchte Ihnen für die schöne Zusammenarbeit danken.\nDie Brücke ist schön und groß"},
    {"cp1251", "cp1251", "", "Уважаемые коллеги,\nсообщаем вам о переводе средств.\nС уважением, бухгалтерия"},
    {"koi8r", "koi8-r", "", "Уважаемые коллеги,\nсообщаем вам о переводе средств.\nС уважением, бухгалтерия"},
    {"shift_jis", "shift_jis", "", "いつもお世話になっております。\n東京都の件でご連絡いたします。\nよろしくお願いします。"},
    {"gb18030", "gb18030", "", "您好\n关于合同的事情，请尽快回复。\n谢谢！"},
    {"mac_roman", "mac-roman", "",
     "Bonjour,\nje vous écris au sujet de la réunion à Genève.\nBien à vous, le secrétariat"},
};
const char* ENDINGS[] = {"\r\n", "\n", "\r"};
const char* EMAIL = "anna.berg@example.org";

std::string encoded(std::string_view utf8, const char* codec, const char* ending) {
  std::u32string text;
  for (char32_t c : from_utf8(utf8)) text += c == '\n' ? from_utf8(ending) : std::u32string(1, c);
  return encode_codec(text, codec).value();
}

TEST(TextFiles, EveryCharacterSetAndLineEndComesBackByteForByte) {
  test::Scratch dir;
  struct Written {
    std::string rel, codec, head, tail;  // the mail file's bytes around the address
  };
  std::vector<Written> mails;
  std::vector<std::string> plain;
  for (size_t i = 0; i < std::size(SAMPLES); ++i) {
    const Sample& s = SAMPLES[i];
    const char* ending = ENDINGS[i % 3];
    std::string rel = std::string("plain_") + s.label + ".txt";
    write_file(dir / "Src" / rel, s.bom + encoded(s.text, s.codec, ending));
    plain.push_back(rel);
    Written w{std::string("mail_") + s.label + ".log", s.codec, s.bom + encoded(s.text, s.codec, ending),
              encoded(std::string("\n") + "Bitte schreiben Sie an", s.codec, ending)};
    w.head += encoded(std::string("\nKontakt: "), s.codec, ending);
    write_file(dir / "Src" / w.rel, w.head + encoded(EMAIL, s.codec, ending) + w.tail);
    mails.push_back(w);
  }
  // Stray bytes of another page inside UTF-8 stay as they were.
  std::string stray = "Die Brücke ist schön und groß, caf\xE9 au lait\r\nKontakt: ";
  // (lower case: the tagger reads a capitalised "Ende" with the stray letter as a person)
  write_file(dir / "Src/stray.md", stray + EMAIL + "\r\nende\xFF\r\n");
  mails.push_back({"stray.md", "utf-8", stray, "\r\nende\xFF\r\n"});

  auto records = run_cli(dir);
  fs::path out = dir / "Src (redacted)";
  for (const std::string& rel : plain) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(read_file(out / rel), read_file(dir / "Src" / rel));
    EXPECT_EQ(records[rel]["replacements"], 0);
    EXPECT_NE(records[rel]["status"], "error");
  }
  for (const Written& w : mails) {
    SCOPED_TRACE(w.rel);
    std::string copy = read_file(out / w.rel);
    ASSERT_GE(copy.size(), w.head.size() + w.tail.size());
    EXPECT_EQ(copy.substr(0, w.head.size()), w.head);
    EXPECT_EQ(copy.substr(copy.size() - w.tail.size()), w.tail);
    std::string middle = copy.substr(w.head.size(), copy.size() - w.head.size() - w.tail.size());
    auto stand_in = decode_codec(middle, w.codec);
    ASSERT_TRUE(stand_in.has_value());
    EXPECT_NE(to_utf8(*stand_in), EMAIL);
    EXPECT_NE(stand_in->find(U'@'), std::u32string::npos);
    EXPECT_EQ(records[w.rel]["by_type"]["EMAIL"], 1);
  }
  EXPECT_EQ(records["stray.md"]["extra"]["stray_bytes"], 2);
}

// Each kind of value detection finds so far, behind its label, in a page and
// line ending of their own: only the values change, line by line.
TEST(TextFiles, LabelledValuesAreReplacedAndTheirLabelsKept) {
  test::Scratch dir;
  const std::vector<std::pair<std::string, std::string>> LINES = {
      {"Уважаемые коллеги, реквизиты ниже.", ""},
      {"E-mail: ", "anna.berg@example.org"},
      {"IBAN: ", "DE89 3704 0044 0532 0130 00"},
      {"Profile: ", "https://www.linkedin.com/in/anna-berg-123"},
      {"Date of birth: ", "12.03.1985"},
      {"С уважением", ""},
  };
  std::string utf8;
  for (const auto& [label, value] : LINES) utf8 += label + value + "\n";
  write_file(dir / "Src/card.txt", encoded(utf8, "cp1251", "\r\n"));
  auto records = run_cli(dir);
  Json by_type = records["card.txt"]["by_type"];
  for (const char* etype : {"EMAIL", "IBAN", "URL", "DATE_OF_BIRTH"}) EXPECT_EQ(by_type[etype], 1) << etype;

  std::u32string copy = decode_codec(read_file(dir / "Src (redacted)/card.txt"), "cp1251").value();
  std::vector<std::u32string> lines;
  for (size_t s = 0, e; (e = copy.find(U"\r\n", s)) != std::u32string::npos; s = e + 2) lines.push_back(copy.substr(s, e - s));
  ASSERT_EQ(lines.size(), LINES.size());
  for (size_t i = 0; i < LINES.size(); ++i) {
    std::u32string label = from_utf8(LINES[i].first), value = from_utf8(LINES[i].second);
    EXPECT_EQ(lines[i].substr(0, label.size()), label);
    if (value.empty())
      EXPECT_EQ(lines[i], label);
    else
      EXPECT_NE(lines[i].substr(label.size()), value);
  }
}

TEST(TextFiles, BytesThatAreNoTextFailAndStayOutOfTheCopy) {
  test::Scratch dir;
  const std::pair<const char*, std::string> FILES[] = {
      {"archive.txt", std::string("PK\x03\x04\x14\x00\x00\x00", 8) + "payload"},
      {"scan.txt", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj"},
      {"photo.log", std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR", 16)},
      {"dump.md", "Name: x\n" + std::string(100, '\x01')},
  };
  const char* REASONS[] = {"not a text file: the content is a zip archive", "not a text file: the content is a PDF document",
                           "not a text file: the content is an image", "not a text file: the content is binary data"};
  for (const auto& [rel, bytes] : FILES) write_file(dir / "Src" / rel, bytes);
  int code = 0;
  auto records = run_cli(dir, &code);
  EXPECT_EQ(code, 1);
  for (size_t i = 0; i < std::size(FILES); ++i) {
    SCOPED_TRACE(FILES[i].first);
    EXPECT_EQ(records[FILES[i].first]["status"], "error");
    EXPECT_EQ(records[FILES[i].first]["error"], REASONS[i]);
    EXPECT_FALSE(fs::exists(dir / "Src (redacted)" / FILES[i].first));
  }
}

TEST(TextFiles, UnknownTypesAreReadByTheirContent) {
  test::Scratch dir;
  std::string notes = "Meeting notes\nReach me at " + std::string(EMAIL) + " any time.\n";
  write_file(dir / "Src/notes.dat", notes);
  write_file(dir / "Src/blob.bin", std::string("\x00\x01\x02\xFF\x10", 5));
  // Families whose readers are not built fail rather than being read as plain text.
  write_file(dir / "Src/table.csv", "name,mail\nAnna," + std::string(EMAIL) + "\n");
  write_file(dir / "Src/card.txt", "BEGIN:VCARD\r\nFN:Anna Berg\r\nEND:VCARD\r\n");
  auto records = run_cli(dir);
  fs::path out = dir / "Src (redacted)";

  EXPECT_EQ(records["notes.dat"]["status"], "ok");
  EXPECT_EQ(records["notes.dat"]["extra"]["read_as"], ".txt");
  EXPECT_EQ(records["notes.dat"]["dst"], "notes.dat");
  std::string copy = read_file(out / "notes.dat");
  EXPECT_EQ(copy.find(EMAIL), std::string::npos);
  EXPECT_EQ(copy.substr(0, 26), notes.substr(0, 26));
  EXPECT_EQ(copy.substr(copy.size() - 11), " any time.\n");

  EXPECT_EQ(records["blob.bin"]["status"], "unsupported");
  EXPECT_EQ(read_file(out / "blob.bin"), read_file(dir / "Src/blob.bin"));
  for (const char* failed : {"table.csv", "card.txt"}) {
    EXPECT_EQ(records[failed]["error"], "support for this file type failed to load") << failed;
    EXPECT_FALSE(fs::exists(out / failed)) << failed;
  }
}

TEST(TextHandler, ClaimsThePlainTextNamesAndSniffsContent) {
  Registry registry;
  registry.install("text", [] { return make_text_handler(); });
  auto map = registry.load();
  EXPECT_EQ(map.size(), 11u);
  EXPECT_EQ(map[".log"], "text");
  EXPECT_EQ(map.count(".csv"), 0u);
  EXPECT_TRUE(registry.is_known_but_unavailable(".json"));
  EXPECT_TRUE(registry.is_known_but_unavailable(".vcf"));

  test::Scratch dir;
  write_file(dir / "a.dat", "{\"name\": \"x\"}");
  write_file(dir / "b.dat", std::string("%PDF-1.4\n", 9));
  // Sniffing looks at the head only: a big JSON document is never read as one whole document.
  write_file(dir / "c.dat", "[" + std::string(300000, ' ') + "1]");
  EXPECT_EQ(registry.sniff_type(dir / "a.dat"), ".json");
  EXPECT_EQ(registry.sniff_type(dir / "b.dat"), std::nullopt);
  EXPECT_NE(registry.sniff_type(dir / "c.dat"), ".json");
  EXPECT_EQ(registry.sniff_type(dir / "missing.dat"), std::nullopt);
}

}  // namespace
}  // namespace tw
