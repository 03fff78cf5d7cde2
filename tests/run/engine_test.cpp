// The per-user key file, the configuration folder and the engine's plan.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/errors.h"
#include "core/text.h"
#include "detect/place_rules.h"
#include "run/engine.h"
#include "run/environment.h"
#include "run/shared_engine.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(KeyFile, MissingKeyIsCreatedPrivateAndThenKept) {
  test::Scratch dir;
  // The cfg folder does not exist yet, so creating the key has to create its parent folder as
  // well.
  fs::path key = dir / "cfg/key.bin";
  std::string first = load_or_create_key(key);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_FALSE(fs::exists(dir / "cfg/key.bin.tmp"));
  auto written = fs::last_write_time(key);
  EXPECT_EQ(load_or_create_key(key), first);
  // An unchanged write time shows that the second call read the file instead of writing the same
  // bytes again.
  EXPECT_EQ(fs::last_write_time(key), written);
  // Another path gets another key, so a new key is not a fixed default.
  EXPECT_NE(load_or_create_key(dir / "other.bin"), first);
}

TEST(KeyFile, WrongLengthIsRefusedAndLeftUntouched) {
  test::Scratch dir;
  // One byte short, one byte long and empty: an existing empty file counts as a wrong key, not as
  // a missing one.
  for (size_t size : {31u, 33u, 0u}) {
    fs::path key = dir / ("key" + std::to_string(size) + ".bin");
    test::write_file(key, std::string(size, 'k'));
    EXPECT_THROW(load_or_create_key(key), Error) << size;
    EXPECT_EQ(test::read_file(key), std::string(size, 'k'));
  }
}

TEST(ConfigDir, EnvironmentPlacesTheFolderAndEmptyCountsAsUnset) {
  const char* old = std::getenv("TW_CONFIG_DIR");
  // Copied before setenv runs, since later changes to the environment may invalidate the string
  // getenv returned; afterwards old is only tested for null.
  std::string saved = old ? old : "";
  ::setenv("TW_CONFIG_DIR", "/somewhere/tw", 1);
  EXPECT_EQ(app_config_dir(), fs::path("/somewhere/tw"));
  ::setenv("TW_CONFIG_DIR", "", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  // The XDG folder is a shared parent, so a subfolder is added to it, while TW_CONFIG_DIR is taken
  // as it stands.
  EXPECT_EQ(app_config_dir(), fs::path("/xdg/Tarnwick"));
  ::unsetenv("XDG_CONFIG_HOME");
  if (old) ::setenv("TW_CONFIG_DIR", saved.c_str(), 1);
  else ::unsetenv("TW_CONFIG_DIR");
}

// The town switches are read from the environment when an engine is made
// and handed to detection; a value that is not a whole number leaves the
// window at its default.
TEST(EngineEnvironment, HandsTheTownSwitchesToDetection) {
  // Unset and empty must stay apart for the mode: unset switches both drops on, empty switches
  // both off. For the width, blanks around a number are accepted, so " 40\t" gives 40, while a
  // fraction, a negative, an empty or an overlong number leaves 150.
  struct {
    const char* mode;   // nullptr: unset
    const char* width;  // nullptr: unset
    detail::PlaceSettings expected;
  } cases[] = {
      {nullptr, nullptr, {true, true, 150}},
      {"a", nullptr, {true, false, 150}},
      {"b", "0", {false, true, 0}},
      {"", " 40\t", {false, false, 40}},
      {nullptr, "wide", {true, true, 150}},
      {nullptr, "12.5", {true, true, 150}},
      {nullptr, "-3", {true, true, 150}},
      {nullptr, "", {true, true, 150}},
      {nullptr, "99999999999999999999999", {true, true, 150}},
  };
  // The settings are shared by the whole process, so they are kept here and put back after the
  // loop for later tests.
  const detail::PlaceSettings before = detail::place_settings();
  for (const auto& c : cases) {
    if (c.mode) ::setenv("TW_CITY_MODE", c.mode, 1);
    else ::unsetenv("TW_CITY_MODE");
    if (c.width) ::setenv("TW_CITY_W", c.width, 1);
    else ::unsetenv("TW_CITY_W");
    // Built just for its constructor, which passes the switches on; the settings are read back
    // right after it.
    Engine engine(std::string(32, 'k'));
    const detail::PlaceSettings got = detail::place_settings();
    EXPECT_EQ(got.drop_org_places, c.expected.drop_org_places) << (c.mode ? c.mode : "unset");
    EXPECT_EQ(got.drop_uncued_places, c.expected.drop_uncued_places) << (c.mode ? c.mode : "unset");
    EXPECT_EQ(got.cue_window, c.expected.cue_window) << (c.width ? c.width : "unset");
  }
  ::unsetenv("TW_CITY_MODE");
  ::unsetenv("TW_CITY_W");
  detail::set_place_settings(before);
}

TEST(EngineEnvironment, TheBuiltInReaderIsAskedForByNameInAnyCase) {
  for (const auto& [value, asked] : std::vector<std::pair<const char*, bool>>{
           {nullptr, false}, {"rapid", true}, {"RAPID", true}, {"vision", false}, {" rapid", false}}) {
    if (value) ::setenv("TW_OCR", value, 1);
    else ::unsetenv("TW_OCR");
    // Case is ignored but blanks are not trimmed: " rapid" does not count as a request, unlike the
    // width above.
    EXPECT_EQ(env::built_in_reader_requested(), asked) << (value ? value : "unset");
  }
  ::unsetenv("TW_OCR");
}

TEST(EnginePlan, ReplacesEachSpanWithTheStandInOfTheSameKey) {
  test::ListEngine engine({{U"Maria", "PERSON"}});
  Pseudonymizer reference(test::TEST_KEY);
  auto plan = engine.plan(U"Dear Maria,");
  ASSERT_EQ(plan.size(), 1u);
  // Offsets count characters: "Dear " fills 0 to 4, so the name starts at 5.
  EXPECT_EQ(plan[0].start(), 5u);
  EXPECT_EQ(plan[0].original(), U"Maria");
  EXPECT_EQ(plan[0].replacement(), reference.replace(U"Maria", "PERSON"));
  EXPECT_EQ(engine.redact(U"Dear Maria,"), U"Dear " + reference.replace(U"Maria", "PERSON") + U",");
}

TEST(EnginePlan, DebugMappingIsPrivateAndOneJsonLinePerReplacement) {
  test::Scratch dir;
  fs::path log = dir / "map.jsonl";
  ::setenv("TW_DEBUG_MAPPING", log.c_str(), 1);
  test::ListEngine engine({{U"Jöns", "PERSON"}});
  ::unsetenv("TW_DEBUG_MAPPING");
  engine.plan(U"nothing here");
  // A plan without replacements must not even create the file.
  EXPECT_FALSE(fs::exists(log));
  engine.plan(U"to Jöns");
  EXPECT_EQ(mode_of(log), 0600u);
  std::string fake = to_utf8(Pseudonymizer(test::TEST_KEY).replace(U"Jöns", "PERSON"));
  EXPECT_EQ(test::read_file(log), "{\"original\": \"Jöns\", \"replacement\": \"" + fake + "\", \"etype\": \"PERSON\"}\n");
}

TEST(EnginePlan, HandlersAddThePairsTheyMakeThemselvesToTheDebugMapping) {
  test::Scratch dir;
  fs::path log = dir / "map.jsonl";
  {
    test::ListEngine quiet({});
    SharedEngine shared(quiet);
    shared.note_mapping(U"Quillfeather", U"Zoë Ørsted", "PERSON");  // no mapping kept: nothing written
  }
  EXPECT_FALSE(fs::exists(log));
  ::setenv("TW_DEBUG_MAPPING", log.c_str(), 1);
  test::ListEngine engine({{U"Jöns", "PERSON"}});
  ::unsetenv("TW_DEBUG_MAPPING");
  SharedEngine shared(engine);
  shared.plan(U"to Jöns");
  // This pair comes from the caller and not from a plan, yet it lands in the same file, after the
  // planned one.
  shared.note_mapping(U"Quillfeather", U"Zoë Ørsted", "PERSON");
  EXPECT_EQ(mode_of(log), 0600u);
  std::string fake = to_utf8(Pseudonymizer(test::TEST_KEY).replace(U"Jöns", "PERSON"));
  EXPECT_EQ(test::read_file(log), "{\"original\": \"Jöns\", \"replacement\": \"" + fake +
                                      "\", \"etype\": \"PERSON\"}\n"
                                      "{\"original\": \"Quillfeather\", \"replacement\": \"Zoë Ørsted\", \"etype\": \"PERSON\"}\n");
}

TEST(EngineTruth, TruthSpansWinOverlapsAndMatchWholeWordsOnly) {
  test::Scratch dir;
  fs::path truth = dir / "truth.json";
  test::write_file(truth, R"({"entities": [{"etype": "PERSON", "variants": ["Ann", " ", "Ann Lee"]}]})");
  ::setenv("TW_ORACLE_TRUTH", truth.c_str(), 1);
  test::ListEngine engine({{U"Lee Road", "STREET_ADDRESS"}, {U"Anna", "CITY"}, {U"x", "ZIP"}});
  ::unsetenv("TW_ORACLE_TRUTH");
  auto spans = engine.spans(U"ann lee Road, Anna x");
  ASSERT_EQ(spans.size(), 3u);
  // The match ignores case and takes the longer variant: "ann lee" covers 0 to 7, not just the 0
  // to 3 of "Ann".
  EXPECT_EQ(spans[0], Span(0, 7, "PERSON"));
  EXPECT_EQ(spans[1], Span(14, 18, "CITY"));  // "Anna" is no match of "Ann"
  EXPECT_EQ(spans[2], Span(19, 20, "ZIP"));
}

TEST(Splice, PutsReplacementsInOrderAndSkipsOverlaps) {
  // Given out of order on purpose. By start they are 0-2, 4-6 and 5-7; the last begins inside the
  // second and is dropped, so "efg" is copied unchanged after Y.
  std::vector<Replacement> reps = {{4, 6, U"cd", U"Y", "X"}, {0, 2, U"ab", U"Z", "X"}, {5, 7, U"de", U"W", "X"}};
  EXPECT_EQ(splice(U"ab  cdefg", reps), U"Z  Yefg");
}

}  // namespace
}  // namespace tw
