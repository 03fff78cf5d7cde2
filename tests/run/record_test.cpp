// The record of stand-ins: what is written, privacy, damage, two writers at
// once, the recorder's batches, and putting real values back into a text.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/pseudonymizer.h"
#include "core/text.h"
#include "run/projects.h"
#include "run/record.h"
#include "run/standin_styles.h"
#include "tests/run/config_dir.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

struct Row {
  std::string stand_in, original, etype, run;
  bool operator==(const Row&) const = default;
};

// Opens the file read-only, so looking at a missing record does not create it; a file that cannot
// be opened gives an empty list. Ordering by rowid returns the rows as they were inserted.
std::vector<Row> rows_of(const fs::path& db) {
  sqlite3* h = nullptr;
  std::vector<Row> out;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(h, "SELECT standin, original, etype, run FROM pairs ORDER BY rowid", -1, &s, nullptr);
  auto col = [&](int i) {
    auto* t = sqlite3_column_text(s, i);
    // SQLite hands back a null pointer for a NULL column, and a string must not be built from
    // that.
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  while (sqlite3_step(s) == SQLITE_ROW) out.push_back({col(0), col(1), col(2), col(3)});
  // The statement goes before the connection, because `sqlite3_close` refuses to close while one
  // is open.
  sqlite3_finalize(s);
  sqlite3_close(h);
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

struct Record : ::testing::Test {
  test::ConfigDir cfg;
  std::string id;
  void SetUp() override { id = create_project("Matter"); }
  fs::path db() const { return project_dir(id) / "mapping.sqlite"; }
};

TEST_F(Record, UsablePairsAreWrittenOnceEachPrivatelyAndVerbatim) {
  std::vector<RecordPair> pairs = {
      {U"Anna Berg", U"Eva Lund", "PERSON"},
      {U"same", U"same", "PERSON"},
      {U"  ", U"x", "PERSON"},
      {U"x", U"\t", "PERSON"},
      {U"O'Brien'); DROP TABLE pairs;--", U"Lund \"x\"", ""},
      {U"Cafe\u0301", U"Bar", "ORG"},  // stored composed
  };
  EXPECT_EQ(record_mapping(id, pairs, "run-a"), 3u);
  EXPECT_EQ(mode_of(db()), 0600u);
  EXPECT_EQ(mode_of(project_dir(id)), 0700u);
  EXPECT_EQ(rows_of(db()), (std::vector<Row>{{"Eva Lund", "Anna Berg", "PERSON", "run-a"},
                                             {"Lund \"x\"", "O'Brien'); DROP TABLE pairs;--", "", "run-a"},
                                             {"Bar", "Café", "ORG", "run-a"}}));
  record_mapping(id, {{U"Anna Berg", U"Eva Lund", "PERSON"}}, "run-b");
  auto rows = rows_of(db());
  ASSERT_EQ(rows.size(), 3u);
  // The known pair adds no row: the old one keeps its place and takes the name of the later run.
  EXPECT_EQ(rows[0].run, "run-b");
  // Nothing usable: the database is not touched.
  auto written = fs::last_write_time(db());
  EXPECT_EQ(record_mapping(id, {{U"a", U"a", ""}}), 0u);
  EXPECT_EQ(fs::last_write_time(db()), written);
  // A deleted project's pairs go nowhere: no folder of originals comes back.
  delete_project(id);
  EXPECT_THROW(record_mapping(id, {{U"Anna Berg", U"Eva Lund", "PERSON"}}), ProjectNotFound);
  EXPECT_FALSE(fs::exists(project_dir(id)));
  // Without an id the pair goes to the default project, whose record must be just as private.
  EXPECT_EQ(record_mapping(std::nullopt, {{U"Anna Berg", U"Eva Lund", "PERSON"}}), 1u);
  EXPECT_EQ(mode_of(project_dir("default") / "mapping.sqlite"), 0600u);
}

// Damage of every kind is reported and the file is left exactly as it was.
TEST_F(Record, DamagedRecordIsAClearErrorAndLeftUntouched) {
  std::vector<RecordPair> many;
  // 400 pairs make the file larger than 8192 bytes, so the half kept below is over 4096 and still
  // has SQLite's header. That damage cannot be seen from the first bytes alone.
  for (int i = 0; i < 400; ++i)
    many.push_back({ascii32("Person " + std::to_string(i)), ascii32("Stand " + std::to_string(i)), "PERSON"});
  record_mapping(id, many);
  std::string whole = test::read_file(db());
  ASSERT_GT(whole.size(), 8192u);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"cut inside a page", whole.substr(0, whole.size() - 100)},
      {"emptied", ""},
      {"not a database", "this is a text file, not a record of stand-ins\n"},
  };
  for (const auto& c : cases) {
    test::write_file(db(), c.bytes);
    try {
      record_mapping(id, {{U"Kari", U"Liv", "PERSON"}});
      ADD_FAILURE() << c.what << ": written";
    } catch (const RecordError& e) {
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << c.what;
    }
    EXPECT_THROW(restore_text(id, U"Stand 1"), RecordError) << c.what;
    EXPECT_EQ(test::read_file(db()), c.bytes) << c.what;
    EXPECT_FALSE(fs::exists(db().string() + "-journal")) << c.what;
  }
  // The recorder never fails a run: it keeps the pairs and says why.
  MappingRecorder recorder(id);
  // The file still holds the last case's text at this point, so the flush is bound to fail.
  recorder.add(U"Kari Nordmann", U"Liv Hansen", "PERSON");
  recorder.flush();
  ASSERT_TRUE(recorder.failure().has_value());
  // The reason may be shown to a user or logged, so it must not contain the real name.
  EXPECT_EQ(recorder.failure()->find("Kari"), std::string::npos);
  fs::remove(db());
  // Nothing is added again: the pairs kept from the failed flush are written now, and success
  // clears the failure.
  recorder.flush();
  EXPECT_FALSE(recorder.failure().has_value());
  EXPECT_EQ(rows_of(db()).size(), 3u);  // the pair and its two word pairs
}

TEST_F(Record, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int BATCHES = 20, PER_BATCH = 50;
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    // Nothing has been recorded yet, so the two writers may also meet while the database is being
    // created.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      try {
        for (int b = 0; b < BATCHES; ++b) {
          std::vector<RecordPair> pairs;
          for (int i = 0; i < PER_BATCH; ++i) {
            // Writer, batch and index make every pair different, so none can merge with another
            // and the total must be 2 × 20 × 50 = 2000.
            std::string n = std::to_string(writer) + "-" + std::to_string(b) + "-" + std::to_string(i);
            pairs.push_back({ascii32("Real " + n), ascii32("Stand " + n), "PERSON"});
          }
          record_mapping(id, pairs);
        }
      } catch (...) {
        // A lock that is not waited out would surface as an exception; the exit code carries it to
        // the parent, where assertions count.
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(rows_of(db()).size(), static_cast<size_t>(2 * BATCHES * PER_BATCH));
}

TEST_F(Record, RecorderAddsWordPairsOfRealisticNamesAndWritesFullBatches) {
  {
    MappingRecorder recorder(id);
    // The commas stay in the whole pair but not in the word pairs, which read Anna to Eva and Berg
    // to Lund.
    recorder.add(U"Anna Berg,", U"Eva Lund,", "PERSON");
    // A label has no words to match with those of the name, so only the whole pair is stored.
    recorder.add(U"Ola Nordmann", U"[PERSON_1]", "PERSON");
    recorder.add(U"Per Olsen", U"Per Hansen", "PERSON");  // an unchanged word makes no pair
    recorder.flush();
  }
  std::vector<Row> rows = rows_of(db());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& r : rows) got.emplace_back(r.original, r.etype);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Anna Berg,", "PERSON"},
                                                                   {"Anna", "PERSON_PART"},
                                                                   {"Berg", "PERSON_PART"},
                                                                   {"Ola Nordmann", "PERSON"},
                                                                   {"Per Olsen", "PERSON"},
                                                                   {"Olsen", "PERSON_PART"}}));
  clear_mapping(id);
  MappingRecorder recorder(id);
  // Adds one pair less than a full batch. Values of type ZIP get no word pairs, so each call
  // counts once.
  for (size_t i = 0; i + 1 < RECORD_BATCH; ++i)
    recorder.add(ascii32("v" + std::to_string(i)), ascii32("s" + std::to_string(i)), "ZIP");
  EXPECT_FALSE(fs::exists(db()));
  // This pair fills the batch, and the recorder writes it without a call to `flush`.
  recorder.add(U"last", U"tsal", "ZIP");
  EXPECT_EQ(rows_of(db()).size(), RECORD_BATCH);
}

TEST_F(Record, RestoreFindsStandInsInAnyCaseAndAcrossLines) {
  record_mapping(id, {{U"Anna Berg", U"Eva Lund", "PERSON"}, {U"Oslo", U"Bergen", "CITY"}});
  struct Case {
    std::u32string text, expected;
    size_t count;
  } cases[] = {
      {U"Dear Eva Lund,", U"Dear Anna Berg,", 1},
      {U"DEAR EVA LUND", U"DEAR ANNA BERG", 1},
      {U"eva lund wrote", U"anna berg wrote", 1},
      {U"Eva\n  Lund in Bergen", U"Anna Berg in Oslo", 2},
      {U"Bergenser and EvaLund", U"Bergenser and EvaLund", 0},
      {U"", U"", 0},
  };
  for (const auto& c : cases) {
    Restored r = restore_text(id, c.text);
    EXPECT_EQ(r.text, c.expected) << to_utf8(c.text);
    EXPECT_EQ(r.count, c.count) << to_utf8(c.text);
    EXPECT_TRUE(r.ambiguous.empty());
  }
  // An unknown project simply restores nothing, whereas writing to one throws.
  EXPECT_EQ(restore_text("none-000000", U"Eva Lund").count, 0u);
}

TEST_F(Record, LabelOfTwoRunsRestoresTheLaterAndAWholeNameBeatsItsSurname) {
  record_mapping(id, {{U"Anna Berg", U"[PERSON_1]", "PERSON"}}, "run-1");
  ::usleep(20'000);
  // In this run the label stands for both a name and its surname. They are taken as one person, so
  // the fuller form is used and nothing is ambiguous; the label's meaning in the earlier run gives
  // way.
  record_mapping(id, {{U"Ola Nordmann", U"[PERSON_1]", "PERSON"}, {U"Nordmann", U"[PERSON_1]", "PERSON"}}, "run-2");
  Restored r = restore_text(id, U"From [PERSON_1] to [person_1].");
  // The case of the label in the text decides the case of the name, so the second one comes back
  // in lower case.
  EXPECT_EQ(r.text, U"From Ola Nordmann to ola nordmann.");
  EXPECT_EQ(r.count, 2u);
  EXPECT_TRUE(r.ambiguous.empty());
}

TEST_F(Record, StandInSharedByTwoPeopleInOneRunIsReportedNotGuessed) {
  // Both people belong to the same run and neither name contains the other, so no rule can choose
  // between them.
  record_mapping(id, {{U"Anna Berg", U"Eva Lund", "PERSON"}, {U"Kari Moe", U"Eva Lund", "PERSON"},
                      {U"Oslo", U"Bergen", "CITY"}},
                 "run-1");
  Restored r = restore_text(id, U"Eva Lund lives in Bergen.");
  EXPECT_EQ(r.text, U"Eva Lund lives in Oslo.");
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.ambiguous, (std::vector<std::u32string>{U"Eva Lund"}));
}

TEST_F(Record, EveryTypeComesBackFromItsStandIn) {
  const std::pair<std::u32string, std::string_view> VALUES[] = {
      {U"Anna Berg", PERSON},
      {U"Hansen Logistikk", ORG},
      {U"Storgata 12", STREET_ADDRESS},
      {U"Trondheim", CITY},
      {U"7011", ZIP},
      {U"anna.berg@example.no", EMAIL},
      {U"+47 912 34 567", PHONE},
      {U"4111 1111 1111 1111", CREDIT_CARD},
      {U"NO93 8601 1117 947", IBAN},
      {U"1234.56.78903", ACCOUNT_NUMBER},
      {U"123-45-6789", SSN},
      {U"987 654 321", TAX_ID},
      {U"P1234567", PASSPORT},
      {U"D98765432", DRIVER_LICENSE},
      {U"12345678901", ID_NUMBER},
      {U"aberg77", USERNAME},
      {U"Hunter2!x", PASSWORD},
      {U"04.05.1980", DATE_OF_BIRTH},
      {U"192.168.10.24", IP_ADDRESS},
      {U"https://example.no/anna", URL},
  };
  // A new type without a sample value stops the build here, so the table cannot fall behind the
  // list of types.
  static_assert(std::size(VALUES) == ALL_TYPES.size());
  Pseudonymizer base(test::TEST_KEY);
  for (const char* style : {"realistic", "labels"}) {
    clear_mapping(id);
    RunOptions::Fields f;
    f.project = id;
    f.style = style;
    std::u32string original, redacted;
    {
      StandIns maker(base, RunOptions(f), std::make_shared<MappingRecorder>(id));
      for (const auto& [value, etype] : VALUES) {
        original += U"<" + value + U"> ";
        redacted += U"<" + maker.replace(value, etype) + U"> ";
      }
      // `restore_text` reads the database, so pairs still held by the recorder would not be found.
      maker.recorder()->flush();
    }
    // If nothing had been replaced, the comparison after it would succeed without testing
    // anything.
    ASSERT_NE(redacted, original);
    Restored r = restore_text(id, redacted);
    EXPECT_EQ(r.text, original) << style;
    EXPECT_EQ(r.count, ALL_TYPES.size()) << style;
  }
}

}  // namespace
}  // namespace tw
