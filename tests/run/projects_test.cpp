// Projects: listing, creating, renaming and deleting, their keys, their
// stored options and private files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "run/engine.h"
#include "run/projects.h"
#include "run/record.h"
#include "tests/run/helpers.h"
#include "tests/run/config_dir.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// Calls the project functions against a configuration folder made for the test and checks what
// they return together with the files and permissions they leave. `create_project` gives an id,
// and the folder, key, options and record are then all reached through it; no id, an empty one and
// `default` mean the default project. Several tests write damaged or odd files by hand between two
// calls, to pin down what reading them back must give.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// A new fixture, and with it a new `ConfigDir`, is made for each test, so a listing starts with
// the default project alone. `root()` is where tests plant project folders by hand.
struct Projects : ::testing::Test {
  test::ConfigDir cfg;
  fs::path root() const { return cfg.path() / "projects"; }
};

TEST_F(Projects, DefaultProjectIsListedFirstAndTakesItsNewName) {
  EXPECT_EQ(list_projects(), (std::vector<ProjectEntry>{{"default", "General"}}));
  // Blanks around a name are dropped, and the default project can be renamed although nobody
  // created it.
  rename_project(std::nullopt, "  Everyday  ");
  EXPECT_EQ(list_projects(), (std::vector<ProjectEntry>{{"default", "Everyday"}}));
}

TEST_F(Projects, OnlyValidFoldersWithProjectJsonAreListedByName) {
  std::string b = create_project("beta"), a = create_project("Alpha"), c = create_project("alpha");
  // A capital letter or a blank makes a folder name no valid id, even with a good `project.json`
  // inside; `no-meta` fails for lack of that file.
  fs::create_directories(root() / "Upper");
  test::write_file(root() / "Upper/project.json", "{\"name\":\"x\"}");
  fs::create_directories(root() / "with blank");
  test::write_file(root() / "with blank/project.json", "{\"name\":\"x\"}");
  fs::create_directories(root() / "no-meta");
  fs::create_directories(root() / "nameless");
  // The file exists but gives no name, so the project is listed under its id.
  test::write_file(root() / "nameless/project.json", "{}");
  auto got = list_projects();
  std::vector<std::string> ids;
  for (const auto& p : got) ids.push_back(p.id);
  // "Alpha" and "alpha" are equal without regard to case, so their ids decide the order. The
  // endings vary, hence the sort here.
  std::vector<std::string> alphas = {a, c};
  std::sort(alphas.begin(), alphas.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"default", alphas[0], alphas[1], b, "nameless"}));
  EXPECT_EQ(got.back().name, "nameless");
}

TEST_F(Projects, IdsAreSlugsOfTheNameWithSixHexDigits) {
  struct Case {
    // Letters with an ASCII base keep it, as ü gives u; æ and ø have none and drop out. A run of
    // other characters becomes one dash, so " & " gives a single one. The Cyrillic name leaves
    // nothing and falls back to `project`. The last is cut at 40 characters, here just after a
    // dash, so its id has two dashes in a row.
    const char* name;
    std::string slug;
  } cases[] = {{"Ærøskøbing Müller & Søn", "rskbing-muller-sn"},
               {"Дело Иванова", "project"},
               {"  Case 12: Café  ", "case-12-cafe"},
               {"An extremely long matter name that goes on and on", "an-extremely-long-matter-name-that-goes-"}};
  for (const auto& c : cases) {
    std::string id = create_project(c.name);
    // Seven more characters: a dash and the six digits.
    ASSERT_EQ(id.size(), c.slug.size() + 7) << id;
    EXPECT_EQ(id.substr(0, c.slug.size() + 1), c.slug + "-");
    EXPECT_TRUE(is_project_id(id));
  }
  EXPECT_THROW(create_project("   "), std::invalid_argument);
}

TEST_F(Projects, NewProjectIsPrivateWithItsOwnKey) {
  std::string id = create_project("Matter");
  fs::path dir = project_dir(id);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "key.bin"), 0600u);
  EXPECT_EQ(mode_of(dir / "project.json"), 0600u);
  std::string meta = test::read_file(dir / "project.json");
  // The first 20 characters fix the layout: one blank of indent, and the name first.
  EXPECT_EQ(meta.substr(0, 20), "{\n \"name\": \"Matter\",");
  EXPECT_NE(meta.back(), '\n');
  EXPECT_EQ(project_key(id).size(), 32u);
  EXPECT_EQ(project_key(id), project_key(id));
  EXPECT_NE(project_key(id), project_key(std::nullopt));
  // The default project keeps its key directly in the configuration folder, not under `projects`.
  EXPECT_TRUE(fs::exists(cfg.path() / "key.bin"));
}

TEST_F(Projects, ErrorsTheWindowTellsApart) {
  // A malformed id is an invalid argument, while a well-formed id without a folder is
  // `ProjectNotFound`. Here the faults are a capital and a blank, then a leading dash, then 65
  // characters.
  EXPECT_THROW(project_dir("Bad Id"), std::invalid_argument);
  EXPECT_THROW(project_dir("-lead"), std::invalid_argument);
  EXPECT_THROW(project_dir(std::string(65, 'a')), std::invalid_argument);
  EXPECT_EQ(project_dir(""), project_dir("default"));
  EXPECT_THROW(project_key("missing-000000"), ProjectNotFound);
  EXPECT_THROW(rename_project("missing-000000", "x"), ProjectNotFound);
  EXPECT_THROW(save_options("missing-000000", RunOptions()), ProjectNotFound);
  // The message is compared too, so the exception's type alone is not enough here.
  try {
    delete_project("default");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "the default project cannot be deleted");
  }
  try {
    rename_project(std::nullopt, " ");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "a project needs a name");
  }
}

TEST_F(Projects, DeletingRemovesKeyAndRecord) {
  std::string id = create_project("Gone");
  record_mapping(id, {{U"Anna Berg", U"Eva Lund", "PERSON"}});
  // Without this check, the test would also pass if no record had ever been written.
  ASSERT_TRUE(fs::exists(project_dir(id) / "mapping.sqlite"));
  delete_project(id);
  EXPECT_FALSE(fs::exists(project_dir(id)));
  EXPECT_EQ(list_projects().size(), 1u);
}

TEST_F(Projects, OptionsAreSavedPrivateAndReadBack) {
  std::string id = create_project("Rules");
  RunOptions::Fields f;
  f.project = id;
  f.rules = {Rule("keep", U"Acme AS"), Rule("replace", U"Falcon", U"Project X", "ORG")};
  f.categories = {"finance", "contacts"};
  f.style = "labels";
  f.report = true;
  RunOptions o(f);
  save_options(id, o);
  EXPECT_EQ(load_options(id), o);
  EXPECT_EQ(mode_of(project_dir(id) / "settings.json"), 0600u);
  // The categories were given as finance, contacts and are stored sorted. Neither the rules nor
  // the project id appear in this file.
  EXPECT_EQ(test::read_file(project_dir(id) / "settings.json"),
            "{\n \"categories\": [\n  \"contacts\",\n  \"finance\"\n ],\n \"style\": \"labels\",\n \"report\": true,\n"
            " \"record\": true\n}");
  // The default project's options carry no project.
  save_options(std::nullopt, o);
  // `o` still carries the id of the other project, which must not come back through the default
  // project's settings.
  EXPECT_FALSE(load_options("default").project().has_value());
}

TEST_F(Projects, BadStoredSettingsNeverStopARun) {
  std::string id = create_project("Damaged");
  fs::path dir = project_dir(id);
  // Rules are judged one by one. Of the six entries, an unknown kind, a missing kind, a blank text
  // and a bare number drop out, which leaves the first and the last.
  test::write_file(dir / "rules.json",
                   R"({"rules": [{"kind": "keep", "text": "Acme"}, {"kind": "drop", "text": "x"}, {"text": "no kind"},
                      {"kind": "hide", "text": "  "}, 7, {"kind": "hide", "text": "Falcon", "etype": "ORG"}]})");
  // Settings are judged as a whole: the unknown category also discards `names` and the valid
  // style, so both read as defaults below.
  test::write_file(dir / "settings.json", R"({"categories": ["names", "planets"], "style": "labels"})");
  RunOptions o = load_options(id);
  ASSERT_EQ(o.rules().size(), 2u);
  EXPECT_EQ(o.rules()[1], Rule("hide", U"Falcon", U"", "ORG"));
  EXPECT_EQ(o.style(), "realistic");
  EXPECT_TRUE(o.categories().empty());
  EXPECT_EQ(o.project(), id);
  test::write_file(dir / "settings.json", "not json");
  test::write_file(dir / "rules.json", "[1, 2]");
  // With both files unusable, what remains is the id, no rules, no categories, the realistic
  // style, no report, and the record switched on.
  EXPECT_EQ(load_options(id), RunOptions(RunOptions::Fields{id, {}, {}, "realistic", false, true}));
  // A project whose folder is gone reads as the defaults for that id.
  EXPECT_EQ(load_options("gone-123456").project(), "gone-123456");
}

TEST_F(Projects, ResetGivesANewKeyAndEmptiesTheRecord) {
  std::string id = create_project("Reset");
  std::string before = project_key(id);
  record_mapping(id, {{U"Anna Berg", U"Eva Lund", "PERSON"}});
  reset_stand_ins(id);
  EXPECT_NE(project_key(id), before);
  EXPECT_FALSE(fs::exists(project_dir(id) / "mapping.sqlite"));
  EXPECT_FALSE(fs::exists(project_dir(id) / "key.bin.old"));
  std::string def = project_key(std::nullopt);
  reset_stand_ins(std::nullopt);
  EXPECT_NE(project_key(std::nullopt), def);
}

TEST_F(Projects, ResetThatCannotWriteTheKeyKeepsTheOldOne) {
  std::string id = create_project("Stuck");
  std::string before = project_key(id);
  record_mapping(id, {{U"Anna Berg", U"Eva Lund", "PERSON"}});
  // A folder where the new key's temporary file must go stops the write.
  fs::create_directories(project_dir(id) / "key.bin.tmp");
  // Key and record belong together: if the new key cannot be written, the record must not have
  // been emptied yet, and the checks below want both as they were.
  EXPECT_ANY_THROW(reset_stand_ins(id));
  fs::remove(project_dir(id) / "key.bin.tmp");
  EXPECT_EQ(project_key(id), before);
  EXPECT_FALSE(fs::exists(project_dir(id) / "key.bin.old"));
  EXPECT_TRUE(fs::exists(project_dir(id) / "mapping.sqlite"));
}

TEST_F(Projects, EngineTakesTheProjectKeyUnlessGivenOne) {
  std::string a = create_project("A"), b = create_project("B");
  RunOptions::Fields f;
  f.project = a;
  // Without a key of its own the engine takes the project's, and `configure` moves it to the next
  // project's key.
  Engine from_project(std::nullopt, RunOptions(f));
  EXPECT_EQ(from_project.key(), project_key(a));
  f.project = b;
  from_project.configure(RunOptions(f));
  EXPECT_EQ(from_project.key(), project_key(b));
  Engine fixed(test::TEST_KEY, RunOptions(f));
  EXPECT_EQ(fixed.key(), test::TEST_KEY);
  // A key given at construction wins over any project and survives a later `configure`, even one
  // without options.
  fixed.configure(std::nullopt);
  EXPECT_EQ(fixed.key(), test::TEST_KEY);
}

}  // namespace
}  // namespace tw
