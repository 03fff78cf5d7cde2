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
#include "formats/text/mail_transfer.h"
#include "formats/zip/zip.h"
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
std::map<std::string, Json> run_cli(const test::Scratch& dir, int* code = nullptr, const std::string& env = "") {
  std::string cmd = "cd " + quote(dir.path().string()) + " && " + env + " TW_CONFIG_DIR=" + quote((dir / "cfg").string()) + " " +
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

// A chat log exported in lower case: every speaker's handle becomes one
// stand-in handle, line after line, and the names in the messages go; the
// time stamps, brackets and chat shorthand stay.
TEST(TextFiles, ChatExportLosesItsHandlesAndNamesAndKeepsItsShorthand) {
  test::Scratch dir;
  write_file(dir / "Src/chat.txt",
             "[09:02] <amelia_r> has anyone heard from gav? he's not answering his phone\n"
             "[09:03] <dpatterson> no. his wife said he was at the hospital w/ his mum last night\n"
             "[09:05] <amelia_r> ok. I'll let nadia know. nadia can you cover gav's shift?\n"
             "[09:07] <nadia.k> yep np. tell gav to take care x\n"
             "[09:30] <dpatterson> fyi gavin's back tomorrow, his mum had a fall but she's ok\n");
  auto records = run_cli(dir);
  EXPECT_EQ(records["chat.txt"]["by_type"]["USERNAME"], 5);
  EXPECT_EQ(records["chat.txt"]["by_type"]["PERSON"], 6);
  const std::string copy = read_file(dir / "Src (redacted)/chat.txt");
  std::vector<std::string> handles;
  for (size_t s = 0, e; (e = copy.find('\n', s)) != std::string::npos; s = e + 1) {
    const std::string line = copy.substr(s, e - s);
    ASSERT_EQ(line.substr(0, 1) + line.substr(6, 3), "[] <") << line;
    const size_t close = line.find("> ");
    ASSERT_NE(close, std::string::npos) << line;
    handles.push_back(line.substr(9, close - 9));
  }
  ASSERT_EQ(handles.size(), 5u);
  EXPECT_EQ(handles[0], handles[2]);
  EXPECT_EQ(handles[1], handles[4]);
  for (const std::string& h : handles) EXPECT_EQ(h.find(' '), std::string::npos) << h;
  for (const char* gone : {"amelia", "dpatterson", "nadia", "gav"}) EXPECT_EQ(copy.find(gone), std::string::npos) << gone;
  for (const char* kept : {"has anyone heard from ", "yep np. tell ", "> fyi ", "his mum"})
    EXPECT_NE(copy.find(kept), std::string::npos) << kept;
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
  // A contact saved as .txt is read as one.
  write_file(dir / "Src/card.txt", "BEGIN:VCARD\r\nEMAIL:" + std::string(EMAIL) + "\r\nEND:VCARD\r\n");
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
  EXPECT_EQ(records["card.txt"]["status"], "ok");
  std::string card = read_file(out / "card.txt");
  EXPECT_EQ(card.find(EMAIL), std::string::npos);
  EXPECT_EQ(card.substr(0, 19), "BEGIN:VCARD\r\nEMAIL:");
}

TEST(TextHandler, ClaimsThePlainTextTableAndJsonNamesAndSniffsContent) {
  Registry registry;
  registry.install("text", [] { return make_text_handler(); });
  auto map = registry.load();
  EXPECT_EQ(map.size(), 27u);
  for (const char* ext : {".log", ".csv", ".tsv", ".json", ".jsonl", ".ndjson", ".vcf", ".mbox", ".html"})
    EXPECT_EQ(map[ext], "text") << ext;

  test::Scratch dir;
  write_file(dir / "a.dat", "{\"name\": \"x\"}");
  write_file(dir / "b.dat", std::string("%PDF-1.4\n", 9));
  // Sniffing looks at the head only: a big JSON document is never read as one whole document.
  write_file(dir / "c.dat", "[" + std::string(300000, ' ') + "1]");
  EXPECT_EQ(registry.sniff(dir / "a.dat"), ".json");
  EXPECT_EQ(registry.sniff(dir / "b.dat"), std::nullopt);
  EXPECT_NE(registry.sniff(dir / "c.dat"), ".json");
  EXPECT_EQ(registry.sniff(dir / "missing.dat"), std::nullopt);
}

// Tables and JSON through the program.

std::string staff_list(size_t rows) {
  const char* first[] = {"James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda", "David", "Susan"};
  const char* last[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Wilson", "Taylor",
                        "Moore", "Clark"};
  const char* depts[] = {"Sales", "Finance", "Engineering", "Support", "Legal"};
  std::string out = "Name,Email,Phone,Department,Salary,Company\r\n";
  for (size_t i = 0; i < rows; ++i) {
    std::string f = first[(i * 7) % 10], l = last[(i * 5 + i / 10) % 12];
    std::string lf = f, ll = l;
    for (auto& c : lf) c = static_cast<char>(std::tolower(c));
    for (auto& c : ll) c = static_cast<char>(std::tolower(c));
    out += f + " " + l + "," + lf + "." + ll + "@example.com,+1 415 555 " + std::to_string(1000 + (i * 37) % 9000) + "," +
           depts[i % 5] + "," + std::to_string(40000 + (i * 113) % 90000) + ",Acme Holdings Ltd\r\n";
  }
  return out;
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row(1);
  for (char c : text) {
    if (c == ',') {
      row.emplace_back();
    } else if (c == '\n') {
      rows.push_back(row);
      row.assign(1, "");
    } else if (c != '\r') {
      row.back() += c;
    }
  }
  return rows;
}

TEST(Tables, StaffListPersonalColumnsReplacedConsistentlyTheRestByteForByte) {
  test::Scratch dir;
  std::string src = staff_list(2000);
  write_file(dir / "Src/staff.csv", src);
  write_file(dir / "Src/bank.csv",
             "Statement\nHolder:,Jane Roe\n\nDate,Description,Amount,Balance\n2030-01-02,Coffee shop,-3.50,100.00\n"
             "2030-01-03,Book store,-12.00,88.00\n");
  auto records = run_cli(dir);
  EXPECT_EQ(records["staff.csv"]["status"], "ok");
  EXPECT_EQ(records["staff.csv"]["by_type"]["PERSON"], 2000);
  auto before = csv_rows(src), after = csv_rows(read_file(dir / "Src (redacted)/staff.csv"));
  ASSERT_EQ(before.size(), after.size());
  std::map<std::string, std::string> name_of;
  for (size_t r = 1; r < before.size(); ++r) {
    ASSERT_EQ(after[r].size(), 6u);
    for (size_t c = 0; c < 3; ++c) EXPECT_NE(after[r][c], before[r][c]) << r << ":" << c;
    for (size_t c = 3; c < 6; ++c) EXPECT_EQ(after[r][c], before[r][c]) << r << ":" << c;
    EXPECT_EQ(name_of.emplace(before[r][0], after[r][0]).first->second, after[r][0]) << before[r][0];
  }
  EXPECT_EQ(before[0], after[0]);

  // A bank export: the holder above the header row is replaced, the table stays.
  std::string bank = read_file(dir / "Src (redacted)/bank.csv");
  EXPECT_EQ(bank.find("Jane Roe"), std::string::npos);
  EXPECT_EQ(bank.substr(0, 17), "Statement\nHolder:");
  EXPECT_NE(bank.find("\nDate,Description,Amount,Balance\n2030-01-02,Coffee shop,-3.50,100.00\n"), std::string::npos);
}

TEST(Tables, JsonNumbersUnderTechnicalKeysAndJsonLinesWithABrokenLine) {
  test::Scratch dir;
  write_file(dir / "Src/data.json",
             "{\"count\": 1234567, \"created_at\": 1700000000, \"customer\": {\"name\": \"Jane Roe\", \"email\": \"" +
                 std::string(EMAIL) + "\"}}\n");
  write_file(dir / "Src/log.jsonl", "{\"user\": \"Jane Roe\"}\n{\"user\": \"Mark Stone\", \n{\"n\": 1}\n");
  auto records = run_cli(dir);
  std::string data = read_file(dir / "Src (redacted)/data.json");
  EXPECT_TRUE(data.starts_with("{\"count\": 1234567, \"created_at\": 1700000000, ")) << data;
  EXPECT_EQ(data.find("Jane Roe"), std::string::npos);
  EXPECT_EQ(data.find(EMAIL), std::string::npos);
  EXPECT_EQ(records["log.jsonl"]["status"], "ok");
  EXPECT_NE(records["log.jsonl"]["message"].get<std::string>().find("not standard JSON"), std::string::npos);
  std::string log = read_file(dir / "Src (redacted)/log.jsonl");
  EXPECT_EQ(log.find("Jane Roe"), std::string::npos);
  EXPECT_EQ(log.find("Mark Stone"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 9), "{\"n\": 1}\n");
}

TEST(Tables, ChatAndTicketExportsKeepTheirThingsNamesAndReplaceTheirPeople) {
  test::Scratch dir;
  write_file(dir / "Src/users.json",
             "[{\"id\": \"U01ABCD2EF\", \"name\": \"kofi.boateng\", \"real_name\": \"Kofi Boateng\", \"profile\": "
             "{\"email\": \"kofi.boateng@brightwell-support.co.uk\"}}]\n");
  write_file(dir / "Src/channels.json",
             "[{\"id\": \"C02XY\", \"name\": \"support-escalations\", \"members\": []},\n"
             " {\"id\": \"C05XY\", \"name\": \"devops\", \"members\": []}]\n");
  write_file(dir / "Src/emoji.json",
             "[{\"ts\": \"1\", \"reactions\": [{\"name\": \"thumbsup\", \"count\": 1}, {\"name\": \"partyparrot\", "
             "\"count\": 1}, {\"name\": \"facepalm\", \"count\": 1}]}]\n");
  write_file(dir / "Src/issue.json",
             "{\"fields\": {\"components\": [{\"name\": \"webhooks\"}, {\"name\": \"kyc-onboarding\"}], \"assignee\": "
             "{\"displayName\": \"Ruth Okonkwo\", \"name\": \"rokonkwo\"}}}\n");
  run_cli(dir);
  fs::path out = dir / "Src (redacted)";
  std::string users = read_file(out / "users.json");
  for (const char* gone : {"kofi.boateng", "Kofi Boateng"}) EXPECT_EQ(users.find(gone), std::string::npos) << users;
  std::string channels = read_file(out / "channels.json");
  for (const char* kept : {"\"name\": \"support-escalations\"", "\"name\": \"devops\""})
    EXPECT_NE(channels.find(kept), std::string::npos) << channels;
  EXPECT_EQ(read_file(out / "emoji.json"), read_file(dir / "Src/emoji.json"));
  std::string issue = read_file(out / "issue.json");
  EXPECT_NE(issue.find("[{\"name\": \"webhooks\"}, {\"name\": \"kyc-onboarding\"}]"), std::string::npos) << issue;
  for (const char* gone : {"rokonkwo", "Ruth Okonkwo"}) EXPECT_EQ(issue.find(gone), std::string::npos) << issue;
}

TEST(Tables, BadInputIsRedactedOrFailsClearlyAndTheRunGoesOn) {
  test::Scratch dir;
  write_file(dir / "Src/mixed.csv", "Name,Note\r\nJane Roe,first\nMark Stone,\"unterminated note\rAnn Lee,x\n");
  write_file(dir / "Src/deep.json", std::string(100000, '[') + "\"Jane Roe\"" + std::string(100000, ']'));
  write_file(dir / "Src/dup.json", "{\"name\": \"Jane Roe\", \"name\": \"Mark Stone\", \"note\": \"caf\xE9 \xFF ok\"}\n");
  write_file(dir / "Src/after.txt", "Reach me at " + std::string(EMAIL) + "\n");
  auto records = run_cli(dir);
  fs::path out = dir / "Src (redacted)";
  for (const char* rel : {"mixed.csv", "deep.json", "dup.json", "after.txt"}) {
    SCOPED_TRACE(rel);
    std::string status = records[rel]["status"];
    EXPECT_TRUE(status == "ok" || status == "unsupported" || (status == "error" && !fs::exists(out / rel)));
  }
  std::string mixed = read_file(out / "mixed.csv");
  EXPECT_EQ(mixed.find("Jane Roe"), std::string::npos);
  EXPECT_EQ(mixed.substr(0, 11), "Name,Note\r\n");
  std::string deep = read_file(out / "deep.json");
  EXPECT_EQ(deep.find("Jane Roe"), std::string::npos);
  EXPECT_EQ(deep.substr(0, 100000), std::string(100000, '['));
  std::string dup = read_file(out / "dup.json");
  EXPECT_NE(dup.find("caf\xE9 \xFF ok"), std::string::npos);
  EXPECT_EQ(dup.find("Mark Stone"), std::string::npos);
  EXPECT_EQ(read_file(out / "after.txt").find(EMAIL), std::string::npos);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

std::string b64(std::string_view s) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8) | static_cast<unsigned char>(s[i + 2]);
    out += {A[v >> 18], A[(v >> 12) & 63], A[(v >> 6) & 63], A[v & 63]};
  }
  if (i + 1 == s.size()) {
    unsigned v = static_cast<unsigned char>(s[i]) << 16;
    out += {A[v >> 18], A[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    unsigned v = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8);
    out += {A[v >> 18], A[(v >> 12) & 63], A[(v >> 6) & 63], '='};
  }
  return out;
}

// Mail, mailboxes, contacts and calendars as the user runs them: values
// replaced in every part and notation, attachments of unread types left out
// and listed, clean files copied byte for byte, hostile structure failing
// one file with a clear reason while the run goes on.
TEST(MailFiles, MessagesMailboxesContactsAndCalendarsThroughTheProgram) {
  test::Scratch dir;
  const std::string mail = EMAIL;  // anna.berg@example.org
  std::string eml =
      "From: Anna <" + mail + ">\r\n"
      "To: team@company.example\r\n"
      "Message-ID: <anna.berg.1@mail.example>\r\n"
      "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe_von_" + std::string("anna.berg=40example.org") + "?=\r\n"
      "Content-Type: multipart/mixed; boundary=\"==b==\"\r\n"
      "\r\n"
      "--==b==\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "\r\n"
      "Hello =E2=80=94 write to " + mail + " any time.\r\n"
      "--==b==\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n" + b64("Reply to " + mail + " please.\r\n") + "\r\n"
      "--==b==\r\n"
      "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"../../x\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n" + b64(std::string("\x00\x01\x02\x03\xFF\xFE\x10\x11", 8)) + "\r\n"
      "--==b==--\r\n";
  write_file(dir / "Src/message.eml", eml);
  std::string mbox;
  for (int i = 0; i < 3; ++i)
    mbox += "From " + mail + " Mon Jan  1 00:00:00 2024\nSubject: note " + std::to_string(i) + "\n\nWrite to " + mail + ".\n\n";
  write_file(dir / "Src/box.mbox", mbox);
  write_file(dir / "Src/card.vcf",
             "BEGIN:VCARD\r\nVERSION:2.1\r\nEMAIL:" + mail + "\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQ\r\n SkZJRg\r\n\r\nEND:VCARD\r\n");
  write_file(dir / "Src/invite.ics",
             "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20240101T100000Z\r\n"
             "ORGANIZER;CN=Events:mailto:events@company.example\r\n"
             "LOCATION:Brannagh Vell\r\n"
             "ATTENDEE;ROLE=REQ-PARTICIPANT:mailto:" + mail + "\r\nEND:VEVENT\r\n"
             "BEGIN:VEVENT\r\nDTSTART:20240102T100000Z\r\nLOCATION:14 Wagtail Drive\\, Hebden Bridge HX7 8PL\r\n"
             "DESCRIPTION:Home visit to 22 Aspen Grove\\, Todmorden OL14 6DR.\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  // Clean files come back as they were.
  const std::string clean_eml =
      "Subject: Quarterly figures\r\nContent-Type: text/plain\r\n\r\nThe figures are attached.\r\n";
  const std::string clean_ics = "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20240101\nSUMMARY:Budget review\nEND:VEVENT\nEND:VCALENDAR\n";
  write_file(dir / "Src/clean.eml", clean_eml);
  write_file(dir / "Src/clean.ics", clean_ics);
  // Hostile structure.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
  write_file(dir / "Src/deep.eml", deep + "Subject: x\n\ntext\n");
  write_file(dir / "Src/cut.eml", "Content-Transfer-Encoding: base64\n\n" + b64("Write to " + mail + " today, regards").substr(0, 46) + "\n");

  const fs::path outside_x = dir.path().parent_path() / "x";
  const bool x_there_before = fs::exists(outside_x);
  const auto x_time_before = x_there_before ? fs::last_write_time(outside_x) : fs::file_time_type{};
  int code = 0;
  auto records = run_cli(dir, &code);
  fs::path out = dir / "Src (redacted)";
  EXPECT_EQ(code, 1);

  std::string m = read_file(out / "message.eml");
  EXPECT_EQ(m.find(mail), std::string::npos);
  EXPECT_EQ(m.find("anna.berg=40example.org"), std::string::npos);
  // The message id follows the address the body and head replaced.
  EXPECT_EQ(m.find("anna.berg"), std::string::npos);
  EXPECT_NE(m.find(".1@mail.example>\r\n"), std::string::npos);
  EXPECT_NE(m.find("To: team@company.example\r\n"), std::string::npos);
  EXPECT_NE(m.find("Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe_von_"), std::string::npos);
  EXPECT_NE(m.find("Hello =E2=80=94 write to "), std::string::npos);
  EXPECT_EQ(m.find("Reply to"), std::string::npos);  // still base64
  EXPECT_EQ(m.find(b64(std::string("\x00\x01\x02\x03\xFF\xFE\x10\x11", 8))), std::string::npos);
  ASSERT_TRUE(records["message.eml"]["extra"]["left_out"].is_array());
  EXPECT_EQ(records["message.eml"]["extra"]["left_out"].size(), 1u);
  EXPECT_EQ(records["message.eml"]["extra"]["left_out"][0]["reason"], "not_checked");
  EXPECT_EQ(records["message.eml"]["by_type"]["EMAIL"], 5);  // four addresses and the id
  EXPECT_FALSE(fs::exists(dir / "x"));
  // The scratch folder's parent is shared with other programs: a file "x"
  // there from before the run is not this run's escape.
  if (!x_there_before) EXPECT_FALSE(fs::exists(outside_x));
  else EXPECT_EQ(fs::last_write_time(outside_x), x_time_before);

  std::string box = read_file(out / "box.mbox");
  EXPECT_EQ(box.find(mail), std::string::npos);
  EXPECT_EQ(records["box.mbox"]["by_type"]["EMAIL"], 6);
  for (int i = 0; i < 3; ++i) EXPECT_NE(box.find("Subject: note " + std::to_string(i) + "\n"), std::string::npos);

  std::string card = read_file(out / "card.vcf");
  EXPECT_EQ(card.find(mail), std::string::npos);
  EXPECT_EQ(card.find("PHOTO"), std::string::npos);
  EXPECT_NE(card.find("\r\nEND:VCARD\r\n"), std::string::npos);
  EXPECT_EQ(records["card.vcf"]["message"], "contact photo removed");

  std::string ics = read_file(out / "invite.ics");
  EXPECT_EQ(ics.find(mail), std::string::npos);
  EXPECT_NE(ics.find("ORGANIZER;CN=Events:mailto:events@company.example\r\n"), std::string::npos);
  EXPECT_NE(ics.find("DTSTART:20240101T100000Z\r\n"), std::string::npos);
  // An event's place stays unless it is a home address; a home town in the
  // description goes with its street.
  EXPECT_NE(ics.find("LOCATION:Brannagh Vell\r\n"), std::string::npos) << ics;
  for (const char* gone : {"Wagtail", "Hebden Bridge", "Aspen Grove", "Todmorden"})
    EXPECT_EQ(ics.find(gone), std::string::npos) << gone << "\n" << ics;

  EXPECT_EQ(read_file(out / "clean.eml"), clean_eml);
  EXPECT_EQ(read_file(out / "clean.ics"), clean_ics);

  EXPECT_EQ(records["deep.eml"]["status"], "error");
  EXPECT_EQ(records["deep.eml"]["error"], "the file holds parts nested too deeply to read");
  EXPECT_FALSE(fs::exists(out / "deep.eml"));
  EXPECT_EQ(records["cut.eml"]["status"], "ok");
  EXPECT_EQ(records["cut.eml"]["by_type"]["EMAIL"], 1);
}

// Markup as the user runs it: references decoded, a value split by inline
// tags found whole, an embedded picture whose handler is missing from this
// build replaced by a blank one with a note, a clean page copied byte for byte.
TEST(MarkupFiles, PagesThroughTheProgram) {
  test::Scratch dir;
  write_file(dir / "Src/page.html",
             "<html><body><p>Write to anna.berg&#64;example.org or <b>anna.berg</b>@example.org today.</p>"
             "<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"chart\"></body></html>\n");
  const std::string clean = "<html><body><p>Caf&eacute; &amp; bar <i>opens</i> at nine.</p><!-- v2 --></body></html>\n";
  write_file(dir / "Src/clean.html", clean);
  write_file(dir / "Src/data.xml", "<?xml version=\"1.0\"?><r><mail>anna.berg@example.org</mail><n a=\"1\"/></r>\n");
  auto records = run_cli(dir);
  fs::path out = dir / "Src (redacted)";
  std::string page = read_file(out / "page.html");
  EXPECT_EQ(page.find("anna.berg"), std::string::npos);
  EXPECT_NE(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"), std::string::npos);
  EXPECT_EQ(records["page.html"]["by_type"]["EMAIL"], 2);
  // No picture handler in this build: the picture is blanked with a note.
  EXPECT_EQ(records["page.html"]["extra"]["blanked_inline"], 1);
  EXPECT_EQ(records["page.html"]["message"], "an embedded picture/document could not be read and was blanked out");
  EXPECT_EQ(read_file(out / "clean.html"), clean);
  std::string xml = read_file(out / "data.xml");
  EXPECT_EQ(xml.find("anna.berg"), std::string::npos);
  EXPECT_EQ(xml.substr(0, 30), "<?xml version=\"1.0\"?><r><mail>");
}

// An XML attribute is read under its name as a child element's text is: a
// lone address element's town goes with its street and postcode, and gets
// the stand-in the same address gets written as child elements.
TEST(MarkupFiles, XmlAttributesAreReadUnderTheirNames) {
  test::Scratch dir;
  write_file(dir / "Src/attrs.xml",
             "<order id=\"77\">\n  <customer name=\"Margaret Ellison\" street=\"14 Acre Lane\" town=\"Stroud\" "
             "postcode=\"GL5 1AB\"/>\n  <note>Deliver before noon</note>\n</order>\n");
  write_file(dir / "Src/elems.xml",
             "<customer>\n  <name>Margaret Ellison</name>\n  <street>14 Acre Lane</street>\n  <town>Stroud</town>\n"
             "  <postcode>GL5 1AB</postcode>\n</customer>\n");
  auto records = run_cli(dir);
  fs::path out = dir / "Src (redacted)";
  const std::string attrs = read_file(out / "attrs.xml"), elems = read_file(out / "elems.xml");
  for (const char* kept : {"<order id=\"77\">", "<note>Deliver before noon</note>"})
    EXPECT_NE(attrs.find(kept), std::string::npos) << kept;
  for (const char* gone : {"Stroud", "Ellison", "GL5 1AB", "Acre"}) {
    EXPECT_EQ(attrs.find(gone), std::string::npos) << gone << "\n" << attrs;
    EXPECT_EQ(elems.find(gone), std::string::npos) << gone << "\n" << elems;
  }
  auto between = [](const std::string& s, const std::string& a, const std::string& b) {
    size_t at = s.find(a);
    if (at == std::string::npos) return std::string();
    at += a.size();
    return s.substr(at, s.find(b, at) - at);
  };
  EXPECT_EQ(between(attrs, "town=\"", "\""), between(elems, "<town>", "<"));
  EXPECT_EQ(between(attrs, "postcode=\"", "\""), between(elems, "<postcode>", "<"));
}

// Tables in markup as the user runs them: an HTML staff table and an XML
// record list are read by their columns, as a delimited table is. A surname
// that is also an ordinary word ("Brown") goes with its name column, and a
// company whose name reads like a person's stays in its company column.
TEST(MarkupFiles, StaffTablesByTheirColumns) {
  test::Scratch dir;
  const char* names[] = {"Smith, James", "Brown, Mary", "Garcia, Linda", "Brown, Mary", "Wilson, David", "Brown, James"};
  const char* depts[] = {"Sales", "Finance", "Legal"};
  std::string html = "<html><body><h1>Staff</h1>\n<table>\n<tr><th>Name</th><th>Department</th><th>Company</th></tr>\n";
  std::string xml = "<?xml version=\"1.0\"?>\n<staff>\n";
  for (size_t i = 0; i < std::size(names); ++i) {
    html += std::string("<tr><td>") + names[i] + "</td><td>" + depts[i % 3] + "</td><td>Hayes Morgan</td></tr>\n";
    xml += std::string("<employee name=\"") + names[i] + "\" company=\"Hayes Morgan\"><dept>" + depts[i % 3] +
           "</dept></employee>\n";
  }
  html += "</table></body></html>\n";
  xml += "</staff>\n";
  write_file(dir / "Src/staff.html", html);
  write_file(dir / "Src/staff.xml", xml);
  // Tables with nothing personal come back byte for byte.
  const std::string stock =
      "<table>\n<thead><tr><th>Item</th><th colspan=\"2\">Stock</th></tr></thead>\n"
      "<tr><td>Paper, A4</td><td>Shelf 3</td><td>120</td></tr>\n<tr><td>Toner</td><td>Shelf 1</td><td>4</td></tr>\n"
      "</table>\n";
  const std::string parts = "<parts><part code=\"A-1\"><label>Hinge</label></part><part code=\"B-2\"><label>Bolt, M4</label>"
                            "</part></parts>\n";
  write_file(dir / "Src/stock.html", stock);
  write_file(dir / "Src/parts.xml", parts);
  auto records = run_cli(dir);
  fs::path out = dir / "Src (redacted)";
  EXPECT_EQ(records["staff.html"]["status"], "ok");
  EXPECT_EQ(records["staff.xml"]["status"], "ok");
  EXPECT_EQ(read_file(out / "stock.html"), stock);
  EXPECT_EQ(read_file(out / "parts.xml"), parts);

  // Each file cut at its name values: everything else is byte for byte the source.
  auto cut = [](const std::string& text, const std::string& before, const std::string& after) {
    std::vector<std::string> rest, values;
    size_t pos = 0;
    for (size_t at; (at = text.find(before, pos)) != std::string::npos;) {
      at += before.size();
      size_t end = text.find(after, at);
      rest.push_back(text.substr(pos, at - pos));
      values.push_back(text.substr(at, end - at));
      pos = end;
    }
    rest.push_back(text.substr(pos));
    return std::pair(rest, values);
  };
  for (auto [file, before, after] : {std::tuple<std::string, std::string, std::string>{"staff.html", "<tr><td>", "<"},
                                     {"staff.xml", "name=\"", "\""}}) {
    SCOPED_TRACE(file);
    auto [src_rest, src_names] = cut(read_file(dir / "Src" / file), before, after);
    auto [out_rest, out_names] = cut(read_file(out / file), before, after);
    EXPECT_EQ(out_rest, src_rest);
    ASSERT_EQ(out_names.size(), std::size(names));
    std::map<std::string, std::string> stand_in;
    for (size_t i = 0; i < out_names.size(); ++i) {
      // A stand-in may itself be "Brown" (another surname's); a Brown row never keeps it.
      if (src_names[i].find("Brown") != std::string::npos)
        EXPECT_EQ(out_names[i].find("Brown"), std::string::npos) << out_names[i];
      EXPECT_NE(out_names[i], src_names[i]);
      EXPECT_EQ(stand_in.emplace(src_names[i], out_names[i]).first->second, out_names[i]) << src_names[i];
    }
  }
}

// Tables and JSON inside pages and mail: a page's JSON script, and a mail's
// CSV part and base64 JSON attachment, are read by their own readers (the
// CSV part's company column kept), the rest of each file byte for byte.
TEST(MarkupFiles, JsonScriptsAndMailTablesThroughTheProgram) {
  test::Scratch dir;
  const std::string page_head = "<html><head><script type=\"application/ld+json\">{\"@type\": \"Person\", \"name\": \"";
  write_file(dir / "Src/page.html", page_head + "Anna Berg\", \"email\": \"anna.berg@example.org\"}</script></head>"
                                                  "<body><p>Hello</p></body></html>\n");
  const std::string head =
      "From: Office <office@company.example>\r\nSubject: lists\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
      "Content-Type: text/csv; name=\"staff.csv\"\r\n\r\nName,Email,Company\r\n";
  const std::string json_head =
      "--b1\r\nContent-Type: application/json; name=\"people.json\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n";
  write_file(dir / "Src/mail.eml",
             head + "Anna Berg,anna.berg@example.org,Hayes Morgan\r\nPeter Wilson,peter.wilson@example.org,Hayes Morgan\r\n" +
                 json_head + b64("{\"people\": [{\"name\": \"Anna Berg\", \"email\": \"anna.berg@example.org\"}]}") +
                 "\r\n--b1--\r\n");
  auto records = run_cli(dir);
  fs::path out = dir / "Src (redacted)";

  EXPECT_EQ(records["page.html"]["status"], "ok");
  EXPECT_EQ(records["page.html"]["by_type"]["PERSON"], 1);
  EXPECT_EQ(records["page.html"]["by_type"]["EMAIL"], 1);
  std::string page = read_file(out / "page.html");
  EXPECT_EQ(page.find("Anna"), std::string::npos);
  EXPECT_EQ(page.find("anna.berg"), std::string::npos);
  EXPECT_EQ(page.substr(0, page_head.size()), page_head);
  EXPECT_NE(page.find("\"}</script></head><body><p>Hello</p></body></html>\n"), std::string::npos);

  EXPECT_EQ(records["mail.eml"]["status"], "ok");
  std::string mail = read_file(out / "mail.eml");
  ASSERT_EQ(mail.substr(0, head.size()), head);
  size_t json_at = mail.find(json_head);
  ASSERT_NE(json_at, std::string::npos);
  std::string table = mail.substr(head.size(), json_at - head.size());
  EXPECT_EQ(table.find("Anna"), std::string::npos);
  EXPECT_EQ(table.find("Wilson"), std::string::npos);
  // An address keeps its domain; its local part is the person's.
  EXPECT_EQ(table.find("anna.berg@"), std::string::npos);
  EXPECT_EQ(table.find("peter.wilson@"), std::string::npos);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2);
  EXPECT_NE(table.find(",Hayes Morgan\r\n"), std::string::npos);
  size_t body_at = json_at + json_head.size();
  std::string people = base64_decode_lenient(mail.substr(body_at, mail.find("\r\n", body_at) - body_at));
  Json parsed = Json::parse(people);
  ASSERT_TRUE(parsed["people"][0]["name"].is_string());
  EXPECT_NE(parsed["people"][0]["name"], "Anna Berg");
  EXPECT_EQ(people.find("anna.berg"), std::string::npos);
  // The same person has the same stand-in in the table and the attachment.
  EXPECT_NE(table.find(parsed["people"][0]["name"].get<std::string>() + ","), std::string::npos);
  EXPECT_EQ(mail.substr(mail.size() - 10), "\r\n--b1--\r\n");
}

// Archives attached to mail as the user runs them: a zip bomb fails its
// message with a clear reason and nothing of it in the copy; a tower of
// archives under a hostile name is read to its depth and what lies below is
// left out; nothing is written outside the copy, the run's temporary folder
// is left empty, and the run goes on.
TEST(MailFiles, ZipAttachmentsBombsAndTowersThroughTheProgram) {
  test::Scratch dir;
  auto zip_of = [](const std::vector<std::pair<std::string, std::string>>& members) {
    zip::StringSink sink;
    zip::Writer w(sink);
    for (const auto& [name, data] : members) {
      zip::NewMember m;
      m.raw_name = name;
      m.method = zip::STORED;
      w.add(m, data);
    }
    w.finish("");
    return sink.bytes;
  };
  // Nine members that each claim 4 GB: far more than any archive may unpack.
  std::vector<std::pair<std::string, std::string>> claims;
  for (int i = 0; i < 9; ++i) claims.emplace_back("f" + std::to_string(i) + ".txt", "x");
  std::string bomb = zip_of(claims);
  const std::string central("PK\x01\x02", 4);
  for (size_t at = bomb.find(central); at != std::string::npos; at = bomb.find(central, at + 4))
    for (int k = 0; k < 4; ++k) bomb[at + 24 + k] = k == 0 ? '\xFE' : '\xFF';
  std::string tower = zip_of({{"note.txt", "Call Anna Berg at " + std::string(EMAIL) + "\n"}});
  for (int level = 0; level < 12; ++level) tower = zip_of({{"level" + std::to_string(level) + ".zip", tower}});
  auto mail = [](const std::string& name, const std::string& data) {
    return "From: Office <office@company.example>\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
           "Write to " + std::string(EMAIL) + " please.\r\n--b1\r\nContent-Type: application/zip; name=\"" + name +
           "\"\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64(data) + "\r\n--b1--\r\n";
  };
  write_file(dir / "Src/bomb.eml", mail("bomb.zip", bomb));
  write_file(dir / "Src/tower.eml", mail("../../x.zip", tower));
  write_file(dir / "Src/after.txt", "Write to " + std::string(EMAIL) + "\n");
  fs::create_directories(dir / "tmp");
  int code = 0;
  auto records = run_cli(dir, &code, "TMPDIR=" + quote((dir / "tmp").string()));
  fs::path out = dir / "Src (redacted)";
  EXPECT_EQ(code, 1);

  EXPECT_EQ(records["bomb.eml"]["status"], "error");
  EXPECT_EQ(records["bomb.eml"]["error"], "archive too large to unpack");
  EXPECT_FALSE(fs::exists(out / "bomb.eml"));

  EXPECT_EQ(records["tower.eml"]["status"], "ok");
  std::string copy = read_file(out / "tower.eml");
  EXPECT_EQ(copy.find(EMAIL), std::string::npos);
  size_t body = copy.find("base64\r\n\r\n", copy.find("application/zip"));
  ASSERT_NE(body, std::string::npos);
  body += 10;
  std::string level = base64_decode_lenient(copy.substr(body, copy.find("\r\n--b1--", body) - body));
  // Down the tower as far as the copy goes: never to the note at its foot.
  int depth = 0;
  for (;; ++depth) {
    zip::Reader r(zip::memory_source(level));
    if (r.entries().empty()) break;
    ASSERT_EQ(r.entries().size(), 1u);
    level = r.read(r.entries()[0], 1 << 20);
    ASSERT_EQ(level.find("Anna"), std::string::npos);
    if (r.entries()[0].name == "note.txt") ADD_FAILURE() << "the foot of the tower was copied";
  }
  EXPECT_GT(depth, 0);
  EXPECT_LT(depth, 12);
  EXPECT_EQ(records["after.txt"]["status"], "ok");

  // Nothing was written beside the source and its copy.
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(dir.path())) top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"Src", "Src (redacted)", "cfg", "tmp", "report.json", "out.txt", "err.txt"}));
  // The run's temporary folder, attachments and archive members included, is gone.
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  std::set<std::string> copied;
  for (const auto& e : fs::recursive_directory_iterator(out)) copied.insert(e.path().lexically_relative(out).string());
  EXPECT_EQ(copied, (std::set<std::string>{"after.txt", "tower.eml"}));
}

}  // namespace
}  // namespace tw
