// The second reading of a run: a surname alone in one file is replaced where
// another file names the person in full, a file that names the person in full
// is not read again, the copy does not depend on the number of file threads,
// and a second reading that fails keeps the first copy, marked to check.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "core/text.h"
#include "run/pipeline.h"
#include "run/second_reading.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// The plain-text reader, counting its readings per file; `fail_again` names
// files whose second reading writes half a copy and fails.
class CountingHandler : public test::PlainTextHandler {
 public:
  CountingHandler(std::map<std::string, int>* reads, std::mutex* lock, std::string fail_again = {})
      : reads_(reads), lock_(lock), fail_again_(std::move(fail_again)) {}
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) override {
    int n;
    {
      std::lock_guard g(*lock_);
      n = ++(*reads_)[src.filename().string()];
    }
    if (n > 1 && src.filename() == fail_again_) {
      test::write_file(dst, "half");
      throw std::runtime_error("broken");
    }
    return test::PlainTextHandler::process(src, dst, engine);
  }

 private:
  std::map<std::string, int>* reads_;
  std::mutex* lock_;
  std::string fail_again_;
};

struct Folder {
  test::Scratch dir;
  fs::path src = dir / "Case";
  Folder() {
    test::write_file(src / "staff.txt", "Staff list: Orla Tregarrow, finance.\n");
    test::write_file(src / "memo.txt",
                     "Tregarrow approved the budget.\n"
                     "PAYMENT TO TREGARROW\n"
                     "Thanks to ex-Tregarrow staff.\n"
                     "We met on Tregarrow Street.\n"
                     "Invoice from Tregarrow & Co\n");
    test::write_file(src / "letter.txt", "Dear Orla Tregarrow,\nTregarrow will call.\n");
    test::write_file(src / "other.txt", "Nothing to see here.\n");
  }
};

struct Outcome {
  Report report;
  std::map<std::string, int> reads;
  std::map<std::string, std::string> copy;  // relative path -> bytes
};

Outcome run(const Folder& folder, const fs::path& dst, int workers, std::string fail_again = {}) {
  Outcome out;
  std::mutex lock;
  Registry registry;
  registry.install("text", [&] { return std::make_unique<CountingHandler>(&out.reads, &lock, fail_again); });
  RunSettings settings;
  settings.registry = &registry;
  settings.workers = workers;
  settings.dst = dst;
  test::ListEngine engine{{{U"Orla Tregarrow", "PERSON"}}};
  out.report = run_folder(folder.src, engine, settings);
  for (const auto& e : fs::recursive_directory_iterator(dst))
    if (e.is_regular_file()) out.copy[fs::relative(e.path(), dst).string()] = test::read_file(e.path());
  return out;
}

std::string copy_of(const Outcome& o, const std::string& stem) {
  for (const auto& [rel, bytes] : o.copy)
    if (rel.find(stem) != std::string::npos) return bytes;
  return "";
}

const FileStats* result_of(const Report& report, const std::string& src) {
  for (const auto& f : report.files)
    if (f.src == src) return &f;
  return nullptr;
}

TEST(SecondReading, LoneSurnamesKnownFromAnotherFile) {
  Folder folder;
  Outcome one = run(folder, folder.dir / "one", 1);
  const std::string memo = copy_of(one, "memo");
  ASSERT_FALSE(memo.empty());
  EXPECT_EQ(memo.find("Tregarrow approved"), std::string::npos) << memo;
  EXPECT_EQ(memo.find("TO TREGARROW"), std::string::npos) << memo;
  EXPECT_EQ(memo.find("ex-Tregarrow"), std::string::npos) << memo;
  EXPECT_NE(memo.find("Tregarrow Street"), std::string::npos) << memo;
  EXPECT_NE(memo.find("Tregarrow & Co"), std::string::npos) << memo;
  EXPECT_EQ(one.reads["memo.txt"], 2);
  // A file that names her in full stands as its own reading found it.
  EXPECT_EQ(one.reads["letter.txt"], 1);
  EXPECT_EQ(one.reads["staff.txt"], 1);
  EXPECT_EQ(one.reads["other.txt"], 1);
  const FileStats* memo_result = result_of(one.report, "memo.txt");
  ASSERT_NE(memo_result, nullptr);
  EXPECT_EQ(memo_result->status, FileStatus::ok);
  EXPECT_EQ(memo_result->by_type_of("PERSON"), 3);
  for (const auto& [rel, bytes] : one.copy) EXPECT_EQ(rel.find(".tw-again-"), std::string::npos) << rel;

  Outcome four = run(folder, folder.dir / "four", 4);
  EXPECT_EQ(four.copy, one.copy);
}

// The registry is a pattern of every full name of the run: it is built only
// when some file's open words could be one of its words (a name's word, or
// that word in capitals or in lower case).
TEST(SecondReading, TheRegistryIsBuiltOnlyForOpenWordsItCouldHold) {
  test::ListEngine engine{{{U"Orla Tregarrow", "PERSON"}}};
  SharedEngine shared(engine);
  shared.plan(U"Staff list: Orla Tregarrow, finance.");
  EXPECT_NE(person_registry(shared), nullptr);
  const std::vector<std::pair<std::set<std::u32string>, bool>> cases{
      {{}, false}, {{U"Finance", U"Staff"}, false}, {{U"Tregarrows"}, false},
      {{U"Tregarrow"}, true}, {{U"TREGARROW"}, true}, {{U"tregarrow"}, true}, {{U"Orla", U"Finance"}, true}};
  for (const auto& [open, built] : cases)
    EXPECT_EQ(person_registry(shared, &open) != nullptr, built) << (open.empty() ? "" : to_utf8(*open.begin()));
}

TEST(SecondReading, AFailedSecondReadingKeepsTheFirstCopy) {
  Folder folder;
  Outcome first = run(folder, folder.dir / "plain", 1);
  Outcome failed = run(folder, folder.dir / "failed", 2, "memo.txt");
  EXPECT_EQ(failed.reads["memo.txt"], 2);
  const std::string memo = copy_of(failed, "memo");
  EXPECT_NE(memo.find("Tregarrow approved"), std::string::npos) << memo;
  for (const auto& [rel, bytes] : failed.copy) EXPECT_EQ(rel.find(".tw-again-"), std::string::npos) << rel;
  const FileStats* r = result_of(failed.report, "memo.txt");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, FileStatus::unsupported);
  ASSERT_TRUE(r->message);
  EXPECT_NE(r->message->find("second reading"), std::string::npos);
  // The other files' copies are as a run without the failure makes them.
  for (const auto& [rel, bytes] : first.copy)
    if (rel.find("memo") == std::string::npos) EXPECT_EQ(failed.copy[rel], bytes) << rel;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The program as the user runs it, with real detection; `env` goes before it.
int run_program(const test::Scratch& dir, const std::string& env, const std::vector<std::string>& args) {
  std::string cmd = "cd " + quoted(dir.path().string()) + " && TW_CONFIG_DIR=" + quoted((dir / "cfg").string()) + " " +
                    env + " " + quoted(TARNWICK_BIN);
  for (const auto& a : args) cmd += " " + quoted(a);
  cmd += " >/dev/null 2>&1 </dev/null";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, std::string> files_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = test::read_file(e.path());
  return out;
}

// Letters, a memo and a staff list read by the program: the memo's lone
// surnames follow the staff list's full name, the copy is the same with one
// file thread or four, and a worker that crashes in a file's second reading
// leaves that file's first copy, marked to check, and a finished run in
// which a fresh worker still reads the other file waiting for its second
// reading.
TEST(SecondReading, ThroughTheProgram) {
  test::Scratch dir;
  test::write_file(dir / "Case/staff.txt", "Staff list\n\nName: Orla Tregarrow\nRole: Finance Director\n");
  test::write_file(dir / "Case/memo.txt",
                   "Memo\n\nTregarrow approved the budget for next year.\nPAYMENT TO TREGARROW\n"
                   "Thanks to the ex-Tregarrow team.\nInvoice from Tregarrow & Co\n");
  test::write_file(dir / "Case/note.txt", "Memo\n\nTregarrow approved the budget for the year after.\n");
  test::write_file(dir / "Case/letter.txt", "Dear Orla Tregarrow,\n\nThank you for your letter.\n");
  ASSERT_EQ(run_program(dir, "", {"--cli", "-q", "--workers", "1", "Case", "one"}), 0);
  ASSERT_EQ(run_program(dir, "", {"--cli", "-q", "--workers", "4", "Case", "four"}), 0);
  const auto one = files_of(dir / "one");
  EXPECT_EQ(files_of(dir / "four"), one);
  const std::string memo = one.count("memo.txt") ? one.at("memo.txt") : "";
  ASSERT_FALSE(memo.empty());
  EXPECT_EQ(memo.find("Tregarrow approved"), std::string::npos) << memo;
  EXPECT_EQ(memo.find("TO TREGARROW"), std::string::npos) << memo;
  EXPECT_EQ(memo.find("ex-Tregarrow"), std::string::npos) << memo;
  EXPECT_NE(memo.find("Tregarrow & Co"), std::string::npos) << memo;

  const std::string note = one.count("note.txt") ? one.at("note.txt") : "";
  EXPECT_EQ(note.find("Tregarrow approved"), std::string::npos) << note;

  // One file thread: the memo's second reading comes before the note's, and
  // the crash leaves the note's to the fresh worker.
  run_program(dir, "TW_TEST_CRASH_AGAIN_MARKER=memo",
              {"--cli", "-q", "--workers", "1", "--json", (dir / "report.json").string(), "--with-originals", "Case",
               "crashed"});
  const auto crashed = files_of(dir / "crashed");
  ASSERT_TRUE(crashed.count("memo.txt"));
  EXPECT_NE(crashed.at("memo.txt").find("Tregarrow approved"), std::string::npos);
  EXPECT_EQ(crashed.at("staff.txt"), one.at("staff.txt"));
  EXPECT_EQ(crashed.at("note.txt"), note);
  for (const auto& [rel, bytes] : crashed) {
    EXPECT_EQ(rel.find(".tw-again-"), std::string::npos) << rel;
    EXPECT_EQ(rel.find("INCOMPLETE"), std::string::npos) << rel;
  }
  Json report = Json::parse(test::read_file(dir / "report.json"));
  EXPECT_FALSE(report["cancelled"].get<bool>());
  std::map<std::string, Json> by_src;
  for (const auto& f : report["files"]) by_src[f.value("src", "")] = f;
  EXPECT_EQ(by_src["memo.txt"]["status"], "unsupported");
  EXPECT_NE(by_src["memo.txt"].value("message", "").find(AGAIN_CRASH_REASON), std::string::npos) << by_src["memo.txt"];
  EXPECT_EQ(by_src["note.txt"]["status"], "ok");
}

// A staff table names people in full and the notes, written all in lower
// case, mention them by one word: the mentions are replaced as they would be
// in one text, with one file thread or four, while the notes' ordinary words
// that are also given names ("will", "mark") and their other words stay.
TEST(SecondReading, LowerCaseMentionsOfNamesFromAnotherFile) {
  test::Scratch dir;
  test::write_file(dir / "Case/hr.csv",
                   "name,email,team\n"
                   "Fiona Ross,fiona.ross@example.org,finance\n"
                   "Kwame Mensah,k.mensah@example.org,sales\n"
                   "Marta Kowalczyk,m.kowalczyk@example.org,legal\n"
                   "Will Tregarrow,w.tregarrow@example.org,sales\n"
                   "Mark Penwarden,m.penwarden@example.org,finance\n");
  const std::string notes =
      "sent the contract to fiona in finance\n"
      "kwame to chase the invoice\n"
      "marta said she would call\n"
      "mensah signed it\n"
      "we will call the bank and mark the date\n";
  test::write_file(dir / "Case/notes.txt", notes);
  ASSERT_EQ(run_program(dir, "", {"--cli", "-q", "--workers", "1", "Case", "one"}), 0);
  ASSERT_EQ(run_program(dir, "", {"--cli", "-q", "--workers", "4", "Case", "four"}), 0);
  const auto one = files_of(dir / "one");
  EXPECT_EQ(files_of(dir / "four"), one);
  ASSERT_TRUE(one.count("notes.txt"));
  const std::string copy = one.at("notes.txt");
  for (const char* name : {"fiona", "kwame", "marta", "mensah"}) EXPECT_EQ(copy.find(name), std::string::npos) << copy;
  for (const char* kept : {"sent the contract to ", " in finance\n", " to chase the invoice\n",
                           " said she would call\n", " signed it\n", "we will call the bank and mark the date\n"})
    EXPECT_NE(copy.find(kept), std::string::npos) << kept << "\n" << copy;
}

// A ticket export and a chat of the same case: a login is replaced under
// every people column of the export, what the tracker writes for no one
// stays, and the chat's lower-case mention of a name the export gives in
// full is replaced although a town bears that name too.
TEST(SecondReading, TicketExportAndChatThroughTheProgram) {
  test::Scratch dir;
  test::write_file(dir / "Case/jira.csv",
                   "Issue key,Summary,Assignee,Reporter,Watchers\n"
                   "HR-231,Update sickness policy,k.obrien,mfarouk,Service Desk\n"
                   "HR-232,Payroll error,mfarouk,lwhite,Unassigned\n"
                   "HR-233,DSAR from ex-employee,Unassigned,Automation,mfarouk\n"
                   "HR-234,Leaver,lwhite,lwhite,\"Subject access request from Gordon Pryce\"\n");
  test::write_file(dir / "Case/teams.txt",
                   "[10/11/2026 09:21] Farouk, Mona\ngreat thanks. also gordon's DSAR - lauren is on it\n");
  ASSERT_EQ(run_program(dir, "", {"--cli", "-q", "--workers", "1", "Case", "out"}), 0);
  const auto out = files_of(dir / "out");
  ASSERT_TRUE(out.count("jira.csv") && out.count("teams.txt"));
  const std::string jira = out.at("jira.csv"), chat = out.at("teams.txt");
  for (const char* person : {"mfarouk", "lwhite", "k.obrien", "Gordon"})
    EXPECT_EQ(jira.find(person), std::string::npos) << person << "\n" << jira;
  for (const char* kept : {",Service Desk\n", ",Unassigned\n", ",Unassigned,Automation,"})
    EXPECT_NE(jira.find(kept), std::string::npos) << kept << "\n" << jira;
  EXPECT_EQ(chat.find("gordon"), std::string::npos) << chat;
  EXPECT_NE(chat.find("'s DSAR - "), std::string::npos) << chat;
}

}  // namespace
}  // namespace tw
