// Folder runs with run options: labels agree across the files of a run and
// start again with each run, a project's run fills its record so the copy
// can be put back, the audit report follows the options, and a supervised
// run hands the options to its worker.
#include <gtest/gtest.h>

#include <regex>

#include "core/text.h"
#include "run/pipeline.h"
#include "run/projects.h"
#include "run/record.h"
#include "run/standin_styles.h"
#include "run/supervisor.h"
#include "tests/run/config_dir.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// Runs a small folder of known names through the pipeline and compares the copies, the report and
// the project record with expected values. This helper covers the common options, while tests that
// need rules or a report fill the fields themselves. Within a test, the fixture shares one engine
// and one settings object: the test sets the options first, then run() sets the destination and
// starts the run. The supervised test goes through run_isolated instead, and the last test
// configures an Engine directly, with no folder.
RunOptions options(std::string style, std::optional<std::string> project = std::nullopt, bool record = false) {
  RunOptions::Fields f;
  f.style = std::move(style);
  f.project = std::move(project);
  f.record = record;
  return RunOptions(f);
}

struct OptionsRun : ::testing::Test {
  // Must stay above src, whose initialiser calls cfg.scratch(): members are initialised in the
  // order of declaration.
  test::ConfigDir cfg;
  Registry registry;
  test::ListEngine engine{{{U"Anna Berg", "PERSON"}, {U"Ola Nordmann", "PERSON"}, {U"ola@example.com", "EMAIL"}}};
  RunSettings settings;
  fs::path src = cfg.scratch() / "Case";

  void SetUp() override {
    registry.install("text", [] { return std::make_unique<test::PlainTextHandler>(); });
    settings.registry = &registry;
    test::write_file(src / "a.txt", "Anna Berg met Ola Nordmann.");
    // Names the two people in the opposite order to a.txt, so numbering each file by itself would
    // give them swapped labels.
    test::write_file(src / "b.txt", "Ola Nordmann wrote to Anna Berg at ola@example.com.");
    test::write_file(src / "c.txt", "Nothing here.");
  }
  Report run(const fs::path& dst) {
    // Only the destination changes here; options and workers set by the test carry over to its
    // next run.
    settings.dst = dst;
    return run_folder(src, engine, settings);
  }
};

TEST_F(OptionsRun, LabelsNumberPeopleConsistentlyAcrossFilesAndAgainEachRun) {
  settings.options = options("labels");
  settings.workers = 3;
  for (const char* copy : {"first", "second"}) {
    run(cfg.scratch() / copy);
    std::string a = test::read_file(cfg.scratch() / copy / "a.txt");
    std::string b = test::read_file(cfg.scratch() / copy / "b.txt");
    std::smatch ma, mb;
    // Either digit is accepted because with three workers b.txt may be labelled before a.txt. The
    // match must be asserted, since the groups are read below.
    ASSERT_TRUE(std::regex_match(a, ma, std::regex(R"((\[PERSON_\d\]) met (\[PERSON_\d\])\.)"))) << a;
    ASSERT_TRUE(std::regex_match(b, mb, std::regex(R"((\[PERSON_\d\]) wrote to (\[PERSON_\d\]) at \[EMAIL_1\]\.)")))
        << b;
    EXPECT_EQ(ma[1], mb[2]) << copy;  // Anna Berg
    EXPECT_EQ(ma[2], mb[1]) << copy;  // Ola Nordmann
    EXPECT_NE(ma[1], ma[2]);
    std::set<std::string> used{ma[1], ma[2]};
    // Both passes share one engine, so a counter carried over from the first would show up here as
    // numbers above 2.
    EXPECT_EQ(used, (std::set<std::string>{"[PERSON_1]", "[PERSON_2]"})) << copy;
  }
}

TEST_F(OptionsRun, ProjectRunFillsItsRecordAndTheCopyCanBePutBack) {
  std::string id = create_project("Matter");
  settings.options = options("realistic", id, true);
  run(cfg.scratch() / "copy");
  std::string copy = test::read_file(cfg.scratch() / "copy" / "b.txt");
  EXPECT_EQ(copy.find("Nordmann"), std::string::npos);
  Restored back = restore_text(id, from_utf8(copy));
  EXPECT_EQ(to_utf8(back.text), "Ola Nordmann wrote to Anna Berg at ola@example.com.");
  // One for each value in b.txt: two people and one address.
  EXPECT_EQ(back.count, 3u);
  EXPECT_EQ(engine.key(), test::TEST_KEY);  // a key given to the engine stays its key
}

TEST_F(OptionsRun, BlackBarsKeepNoRecordAndTheReportFollowsTheOptions) {
  std::string id = create_project("Bars");
  RunOptions::Fields f;
  f.project = id;
  f.style = "blocks";
  f.report = true;
  settings.options = RunOptions(f);
  Report r = run(cfg.scratch() / "copy");
  // One bar per character, the space included: 9 for "Anna Berg", 12 for "Ola Nordmann".
  EXPECT_EQ(test::read_file(cfg.scratch() / "copy" / "a.txt"), "█████████ met ████████████.");
  EXPECT_FALSE(fs::exists(project_dir(id) / "mapping.sqlite"));
  ASSERT_TRUE(r.report_csv.has_value());
  // Bars are all alike: the report lists them by type without counts.
  std::string csv = test::read_file(*r.report_csv);
  EXPECT_NE(csv.find("a.txt,PERSON,█████████,\r\n"), std::string::npos) << csv;
}

TEST_F(OptionsRun, SupervisedRunHandsTheOptionsToItsWorker) {
  set_worker_command({TARNWICK_BIN, "--cli", "--worker"});
  RunOptions::Fields f;
  f.style = "labels";
  f.record = false;
  // Neither word is in the engine's list, so the copy can only change if these rules reach the
  // worker. The hidden word gets a label of its type, the replaced one the given text.
  f.rules = {Rule("hide", U"Bluebird", U"", "ORG"), Rule("replace", U"Falcon", U"the project")};
  settings.options = RunOptions(f);
  settings.registry = nullptr;
  test::write_file(src / "d.txt", "Plans for Bluebird and Falcon.");
  Report r = run_isolated(src, engine, [&] {
    RunSettings s = settings;
    s.dst = cfg.scratch() / "copy";
    return s;
  }());
  // The command is set outside the fixture, so it is cleared here to keep it from later tests.
  set_worker_command({});
  EXPECT_EQ(test::read_file(cfg.scratch() / "copy" / "d.txt"), "Plans for [ORG_1] and the project.");
}

TEST(EngineOptions, ConfigureKeepsWhatItCanAndRecordsOnlyWhereValuesCanComeBack) {
  test::ConfigDir cfg;
  Engine engine(test::TEST_KEY);
  EXPECT_EQ(engine.stand_ins(), nullptr);
  engine.configure(options("labels", std::nullopt, true));
  // Both addresses are kept to tell an object that stayed from one built anew.
  StandIns* maker = engine.stand_ins();
  Pseudonymizer* base = &engine.pseudo();
  ASSERT_NE(maker, nullptr);
  EXPECT_NE(maker->recorder(), nullptr);
  engine.configure(options("labels", std::nullopt, true));
  EXPECT_EQ(engine.stand_ins(), maker);  // equal options change nothing
  // Starts from the options in force, so that only the rules differ.
  RunOptions::Fields f = engine.options()->fields();
  f.rules = {Rule("keep", U"Acme")};
  engine.configure(RunOptions(f));
  EXPECT_EQ(&engine.pseudo(), base);  // same key: the pseudonymiser and all it computed stay
  // Recording is still asked for here; the style alone decides that there is no recorder.
  engine.configure(options("blocks", std::nullopt, true));
  EXPECT_EQ(engine.stand_ins()->recorder(), nullptr);  // black bars leave nothing to put back
  engine.configure(std::nullopt);
  EXPECT_EQ(engine.stand_ins(), nullptr);
  EXPECT_EQ(engine.plan(U"x").size(), 0u);
}

}  // namespace
}  // namespace tw
