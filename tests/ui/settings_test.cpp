// The settings sheet: what the page sends turned into run options or refused,
// project names, the put-back texts, the stand-ins' reset and the window's
// preferences file.
#include "ui/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "core/text.h"
#include "run/projects.h"
#include "run/record.h"
#include "tests/run/config_dir.h"
#include "tests/run/helpers.h"
#include "ui/controller.h"

namespace fs = std::filesystem;
using tw::test::read_file;
using tw::test::Scratch;
using tw::test::write_file;

namespace tw::ui {
namespace {

// Builds a rule in the shape the page sends, with all four keys present, so an unused one arrives
// as an empty string and not as a missing key.
Json rule(const std::string& kind, const std::string& text, const std::string& to = "", const std::string& etype = "") {
  return Json{{"kind", kind}, {"text", text}, {"to", to}, {"etype", etype}};
}

// Every rule is valid and has its own words, so 501 of them can only be refused for their number.
Json many_rules(size_t n) {
  Json rules = Json::array();
  for (size_t i = 0; i < n; ++i) rules.push_back(rule("keep", "Word " + std::to_string(i)));
  return rules;
}

TEST(OptionsFromView, RefusalsInTheirOrder) {
  const Json all_off = Json::array();
  // Rules are numbered from 1, so a bad third entry is "Rule 3". Something that is not a list gets
  // the sentence about 500 rules. A keep rule does not make up for having every group off, since
  // it hides nothing, and the quoted words are shown trimmed: " Acme Ltd " becomes “Acme Ltd”.
  const struct {
    Json data;
    std::string sentence;
  } CASES[] = {
      {Json{{"rules", Json{rule("keep", "A"), rule("keep", "B"), "not a map"}}}, "Rule 3 can’t be read."},
      {Json{{"rules", many_rules(501)}}, "Up to 500 rules per project."},
      {Json{{"rules", "not a list"}}, "Up to 500 rules per project."},
      {Json{{"rules", Json{rule("blur", "A")}}}, "Rule 1: choose Replace, Never touch or Always hide."},
      {Json{{"rules", Json{rule("keep", "A"), rule("keep", "  ")}}}, "Rule 2: type the words the rule is about."},
      {Json{{"rules", Json{rule("keep", std::string(201, 'a'))}}}, "Rule 1 is too long (up to 200 characters)."},
      {Json{{"rules", Json{rule("replace", "Acme", std::string(201, 'b'))}}}, "Rule 1 is too long (up to 200 characters)."},
      {Json{{"rules", Json{rule("replace", " Acme Ltd ", " ")}}}, "Rule 1: type what to put instead of “Acme Ltd”."},
      {Json{{"rules", Json{rule("keep", "Acme")}}, {"categories_on", all_off}},
       "Leave at least one kind of detail switched on, or nothing would be hidden."},
      {Json{{"categories_on", all_off}}, "Leave at least one kind of detail switched on, or nothing would be hidden."},
  };
  for (const auto& c : CASES) {
    try {
      options_from_view(std::nullopt, c.data);
      // Reached only when nothing was thrown; without it, a case that is wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << c.data.dump() << " was accepted";
    } catch (const SheetRefusal& e) {
      EXPECT_EQ(e.what(), c.sentence) << c.data.dump();
    }
  }
}

TEST(OptionsFromView, WhatIsSaved) {
  // 500 rules of 200 code points (400 bytes each) are within the limits.
  Json at_limit = Json::array();
  // Each text has 197 + 2 + 1 = 200 characters but 202 bytes, so a limit counted in bytes would
  // refuse it. The last digit gives only ten different texts, and the count of 500 below shows
  // that repeated rules are kept.
  for (int i = 0; i < 500; ++i) at_limit.push_back(rule("keep", std::string(200 - 3, 'e') + "éé" + std::to_string(i % 10)));
  EXPECT_EQ(options_from_view(std::nullopt, Json{{"rules", at_limit}}).rules().size(), 500u);

  RunOptions o = options_from_view(
      "p1", Json{{"rules", Json{rule("hide", "Oslo", "x", "CITY"), rule("keep", " Acme ", "Other", "EMAIL"),
                                rule("replace", "Bo", "Al", "PHONE"), rule("hide", "555", "", "PHONE")}},
                 {"categories_on", Json{"names", "nonsense"}},
                 {"style", "sparkly"},
                 {"report", 1}});
  ASSERT_EQ(o.rules().size(), 4u);
  EXPECT_EQ(o.rules()[0], Rule("hide", U"Oslo", U"", "PERSON")) << "a type a hide rule may not name is a name";
  EXPECT_EQ(o.rules()[1], Rule("keep", U"Acme", U"", "PERSON")) << "a keep rule carries no replacement or type";
  EXPECT_EQ(o.rules()[2], Rule("replace", U"Bo", U"Al", "PERSON"));
  EXPECT_EQ(o.rules()[3], Rule("hide", U"555", U"", "PHONE"));
  // The options hold the groups that are switched off. Only "names" was on and "nonsense" is
  // ignored, which leaves the other four here.
  EXPECT_EQ(o.categories(), (std::set<std::string>{"contacts", "addresses", "ids", "finance"}));
  // An unknown style falls back to the default instead of being refused.
  EXPECT_EQ(o.style(), "realistic");
  // The number 1 counts as yes, and the record, which the data does not mention, stays on.
  EXPECT_TRUE(o.report());
  EXPECT_TRUE(o.record());
  EXPECT_EQ(o.project(), "p1");

  // Every group off with one hide rule is saved; no "categories_on" is all on;
  // data that is not a map is an empty one.
  RunOptions hide_only =
      options_from_view(std::nullopt, Json{{"rules", Json{rule("hide", "Bo")}}, {"categories_on", Json::array()}});
  // All five groups are off, which is allowed here because the hide rule still leaves something to
  // hide.
  EXPECT_EQ(hide_only.categories().size(), 5u);
  // A missing key must not read as an empty list: no group is switched off, whereas an empty list
  // would switch off all of them.
  EXPECT_TRUE(options_from_view(std::nullopt, Json{{"style", "labels"}}).categories().empty());
  EXPECT_EQ(options_from_view(std::nullopt, Json{{"style", "labels"}}).style(), "labels");
  EXPECT_EQ(options_from_view(std::nullopt, Json("text")), RunOptions(RunOptions::Fields{}));

  // The view gives back what was saved, groups in the sheet's order.
  Json view = options_view(o);
  EXPECT_EQ(view["categories_on"], Json{"names"});
  EXPECT_EQ(view["rules"][0], rule("hide", "Oslo", "", "PERSON"));
  // Saving the view unchanged must give the same options, or opening the sheet and pressing save
  // would alter a project.
  EXPECT_EQ(options_from_view("p1", view), o);
}

TEST(ProjectNames, LimitsAndCaseFolding) {
  const std::vector<ProjectEntry> projects = {{"default", "General"}, {"a1", "Straße"}, {"b2", "Smith v Jones"}};
  const std::string eighty = std::string(78, 'x') + "éé";  // 80 code points, 82 bytes
  // `self` is the id of the project being renamed, so that its own name does not count as taken;
  // it is empty for a new project. “Straße” and "STRASSE" clash because folding turns ß into ss.
  // The refusal repeats the name as typed, only trimmed.
  const struct {
    std::string name, self, refusal;
  } CASES[] = {
      {"   ", "", "Give the project a name."},
      {"  " + eighty + "  ", "", ""},
      {eighty + "y", "", "That name is too long (up to 80 characters)."},
      {" STRASSE ", "", "There’s already a project called “STRASSE”."},
      {"smith V JONES", "", "There’s already a project called “smith V JONES”."},
      {"smith V JONES", "b2", ""},  // renaming to its own name in other case
      {"general", "b2", "There’s already a project called “general”."},
      {"Smith v Jones 2", "", ""},
  };
  for (const auto& c : CASES) {
    NameCheck check = check_project_name(c.name, projects, c.self);
    EXPECT_EQ(check.refusal, c.refusal) << c.name;
  }
  // The trimmed name is handed back, and that is the one to store.
  EXPECT_EQ(check_project_name("  Case 7 ", projects).name, "Case 7");
}

TEST(RestoreMessage, Sentences) {
  EXPECT_EQ(restore_message(0, 0), "Nothing to put back: no stand-ins from this project were found in the text.");
  EXPECT_EQ(restore_message(1, 0), "Put back 1 real detail.");
  // From a thousand on the number is grouped with a comma; the verb and nouns follow the singular
  // and plural in both parts.
  EXPECT_EQ(restore_message(1234, 0), "Put back 1,234 real details.");
  EXPECT_EQ(restore_message(2, 1),
            "Put back 2 real details. 1 stand-in was left as it is: this project’s record gives it two different "
            "real values.");
  EXPECT_EQ(restore_message(0, 3),
            "Nothing was put back. 3 stand-ins were left as they are: this project’s record gives each two different "
            "real values.");
}

// Stands in for the real window: it ignores the page and answers a folder choice as if none was
// made.
class FakeHost : public WindowHost {
 public:
  void page_waiting() override {}
  std::optional<std::string> choose_folder() override { return std::nullopt; }
};

// Detects nothing, so the outcome of these tests does not depend on what a real detector would
// find.
struct QuietEngine : WindowEngine {
  using WindowEngine::WindowEngine;
  std::vector<Span> detected(std::u32string_view) override { return {}; }
};

struct SheetTest : ::testing::Test {
  // Gives each test a settings folder of its own; projects and window.json are written there.
  tw::test::ConfigDir config;
  Scratch dir;
  FakeHost host;
  // Atomic because the test sets it while the runner waits on it. Until it becomes true, a started
  // run does not end.
  std::atomic<bool> release{false};
  ControllerOptions opts() {
    ControllerOptions o;
    o.pusher_thread = false;
    o.engine_factory = [](KindCounter* counter, const std::atomic<bool>* cancel) -> std::unique_ptr<Engine> {
      return std::make_unique<QuietEngine>(std::nullopt, counter, cancel);
    };
    // A run that waits until the test lets it end.
    o.runner_factory = [this](const std::atomic<bool>*, std::optional<RunOptions>) -> Runner {
      return [this](const fs::path&, const fs::path& dst, Engine&, const ProgressFn&) {
        fs::create_directories(dst);
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Report r;
        r.dst_dir = dst.string();
        return r;
      };
    };
    return o;
  }
  // Reads the file anew on each call, so the checks see what was saved and not what the controller
  // remembers.
  Json prefs() { return Json::parse(read_file(config.path() / "window.json")); }
};

TEST_F(SheetTest, ProjectsAreMadeChosenRenamedAndDeleted) {
  Controller c(host, std::nullopt, opts());
  Json made = c.create_project("  Smith v Jones ");
  ASSERT_TRUE(made["ok"].get<bool>()) << made.dump();
  const std::string id = made["current"];
  EXPECT_NE(id, "default");
  // The built-in "General" and the new one.
  EXPECT_EQ(made["projects"].size(), 2u);
  EXPECT_EQ(made["meta"]["kinds"][1], (Json{{"id", "keep"}, {"label", "Never touch"}}));
  // Making a project also chooses it, and the choice is saved at once.
  EXPECT_EQ(prefs()["project"], id);
  EXPECT_EQ(c.create_project("SMITH V JONES")["message"], "There’s already a project called “SMITH V JONES”.");

  // Differs from the present name only in case. That is allowed for the project itself, while the
  // same name for a new project was refused just above.
  Json renamed = c.rename_project(id, "smith v jones");
  ASSERT_TRUE(renamed["ok"].get<bool>()) << renamed.dump();
  EXPECT_EQ(renamed["projects"][1]["name"], "smith v jones");

  EXPECT_EQ(c.delete_project("default")["message"], "“General” can’t be deleted.");
  Json after = c.delete_project(id);
  ASSERT_TRUE(after["ok"].get<bool>());
  EXPECT_EQ(after["current"], "default");
  EXPECT_EQ(prefs()["project"], "default") << "deleting the current project writes the default";
  EXPECT_EQ(c.project(), "default");

  // Another window deleted the project this one is about to choose.
  std::string other = create_project("Elsewhere");
  delete_project(std::string_view(other));
  EXPECT_EQ(c.set_project(other), (Json{{"ok", false}, {"message", "That project no longer exists."}}));
}

TEST_F(SheetTest, WindowJsonKeepsOtherKeysOnOneLineAndStaysPrivate) {
  fs::create_directories(config.path());
  // Holds a key the controller does not set, a project that does not exist and a letter outside
  // ASCII, to see what one rewrite does to each.
  write_file(config.path() / "window.json", R"({"zoom": 1.5, "project": "gone", "note": "é"})");
  ::chmod((config.path() / "window.json").c_str(), 0644);
  Controller c(host, std::nullopt, opts());
  EXPECT_EQ(c.project(), "gone") << "read once when the controller is made";
  EXPECT_EQ(c.settings()["current"], "default") << "a project no longer listed counts as the default";
  std::string id = c.create_project("Case")["current"];
  EXPECT_EQ(read_file(config.path() / "window.json"),
            R"({"zoom": 1.5, "project": ")" + id + R"(", "note": "\u00e9"})");
  struct stat st {};
  ASSERT_EQ(::stat((config.path() / "window.json").c_str(), &st), 0);
  // The file was 0644 before, so the save has to narrow the mode and must not carry the old one
  // over.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // A leftover temporary file would mean that the save did not finish its replacement.
  EXPECT_FALSE(fs::exists(config.path() / "window.json.tmp"));

  // Valid JSON that is not a map counts as no preferences at all, not as an error.
  write_file(config.path() / "window.json", "[1, 2]");
  EXPECT_EQ(load_prefs(), nlohmann::ordered_json::object());
}

TEST_F(SheetTest, SettingsAreSavedForTheProjectAndRefusalsLeaveThemAlone) {
  Controller c(host, std::nullopt, opts());
  std::string id = c.create_project("Case")["current"];
  Json saved = c.save_settings(id, Json{{"rules", Json{rule("replace", "Acme", "Firm")}}, {"style", "labels"}});
  ASSERT_TRUE(saved["ok"].get<bool>()) << saved.dump();
  EXPECT_EQ(load_options(std::string_view(id)).style(), "labels");
  Json refused = c.save_settings(id, Json{{"rules", Json{rule("keep", "")}}});
  EXPECT_EQ(refused["message"], "Rule 1: type the words the rule is about.");
  // The rule saved first is still the only one, so a refusal is decided before anything is
  // written.
  EXPECT_EQ(load_options(std::string_view(id)).rules().size(), 1u);
  EXPECT_EQ(c.settings()["options"]["style"], "labels");
  // An id that is not well formed is answered like a deleted project. A well-formed id whose
  // project is gone, tried below, fails only at the save and gets another sentence.
  EXPECT_EQ(c.save_settings("Not An Id!", Json::object())["message"], "That project no longer exists.");
  delete_project(std::string_view(id));
  EXPECT_EQ(c.save_settings(id, Json::object())["message"], "Couldn’t save the settings for this project.");
}

TEST_F(SheetTest, PuttingBackCountsLimitsAndTwoValuedStandIns) {
  Controller c(host, std::nullopt, opts());
  EXPECT_EQ(c.restore_text("default", " \n ")["message"], "Paste some text first.");
  // Two-byte characters: the limit counts characters, not bytes.
  std::string at_limit;
  // A million times "é " is 2,000,000 characters in 3,000,000 bytes. That is exactly at the limit,
  // so the single "x" added below is one too many.
  for (int i = 0; i < 1'000'000; ++i) at_limit += "é ";
  Json fits = c.restore_text("default", at_limit);
  EXPECT_TRUE(fits["ok"].get<bool>());
  EXPECT_EQ(fits["message"], "Nothing to put back: no stand-ins from this project were found in the text.");
  EXPECT_EQ(c.restore_text("default", at_limit + "x")["message"],
            "That text is too long to work on here (up to about 2 million characters).");

  std::vector<RecordPair> pairs;
  std::u32string text;
  for (int i = 0; i < 1234; ++i) {
    pairs.push_back({U"Real" + from_utf8(std::to_string(i)), U"Stand" + from_utf8(std::to_string(i)), "PERSON"});
    text += U"Stand" + from_utf8(std::to_string(i)) + U" ";
  }
  // No project id means the default project here, the same one restore_text("default") reads.
  record_mapping(std::nullopt, pairs, "run-1");
  Json back = c.restore_text("default", to_utf8(text));
  EXPECT_EQ(back["n"], 1234);
  EXPECT_EQ(back["message"], "Put back 1,234 real details.");
  // "Real0 " and "Real1 " take 6 characters each, so the first 12 show both the values and the
  // kept spaces.
  EXPECT_EQ(to_utf8(from_utf8(back["text"].get<std::string>()).substr(0, 12)), "Real0 Real1 ");

  // One stand-in that stood for two people in one run is left, and said so.
  record_mapping(std::nullopt, {{U"Anna Berg", U"Eva Lund", "PERSON"}, {U"Kari Moe", U"Eva Lund", "PERSON"}}, "run-2");
  Json two = c.restore_text("default", "Eva Lund wrote.");
  EXPECT_EQ(two["n"], 0);
  EXPECT_EQ(two["text"], "Eva Lund wrote.");
  EXPECT_EQ(two["message"],
            "Nothing was put back. 1 stand-in was left as it is: this project’s record gives it two different real "
            "values.");
  EXPECT_EQ(c.restore_text("No Such Id!", "Eva")["message"], "That project no longer exists.");
}

TEST_F(SheetTest, ResetIsRefusedWhileWorkingAndThenGivesAnotherStandIn) {
  Controller c(host, std::nullopt, opts());
  std::string id = c.create_project("Case")["current"];
  RunOptions options = load_options(std::string_view(id));
  // An engine kept across runs, as the window's is: each run's options are
  // applied to it again, and the key with them.
  Engine kept(std::nullopt);
  kept.configure(options);
  const std::u32string before = kept.stand_in(U"Anna Berg", PERSON);

  write_file(dir / "case/a.txt", "Anna Berg");
  c.start();
  c.open_folder((dir / "case").string());
  // The runner waits for `release`, so the state cannot move on before the refusal is checked.
  ASSERT_EQ(c.state(), "working");
  EXPECT_EQ(c.reset_stand_ins(), (Json{{"ok", false}, {"message", "Wait until the current folder is finished."}}));
  release = true;
  // The reset is allowed only when the run is over, so the test waits for that instead of trying
  // at once.
  ASSERT_TRUE(c.wait_idle(10));

  EXPECT_EQ(c.reset_stand_ins(), (Json{{"ok", true}, {"project", "Case"}}));
  kept.configure(options);
  const std::u32string after = kept.stand_in(U"Anna Berg", PERSON);
  EXPECT_NE(after, before);
  // A newly made engine agrees with the one that was kept, so both work with the key now stored
  // and not with one of their own.
  EXPECT_EQ(Engine(std::nullopt, options).stand_in(U"Anna Berg", PERSON), after);
}

}  // namespace
}  // namespace tw::ui
