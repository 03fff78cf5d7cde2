// Picture files of made-up people's papers (tools/photo_letters.cpp: a
// letter, a form, an ID card, a receipt and a mail screenshot; scanned or
// photographed, upright or turned, one in each picture format) redacted by the
// program with its own recogniser, then read back by an independent one
// (tesseract): every planted value it reads on the original, it can no longer
// read on the copy, and the organisation's own lines still read. With the
// names group switched off, a worker leaves the names readable and still
// covers the rest.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "run/supervisor.h"
#include "tests/run/config_dir.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::have;
using test::output_of;

const fs::path RENDERED = fs::path(PHOTO_LETTERS);

// Letters and digits only, in lower case: how a reading is compared.
std::string squeezed(const std::string& s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whether `text` holds `value` with at most one letter or digit wrong,
// missing or added.
bool reads(const std::string& text, const std::string& value) {
  const std::string t = squeezed(text), v = squeezed(value);
  if (v.empty()) return false;
  for (size_t len = v.size() > 1 ? v.size() - 1 : 1; len <= v.size() + 1; ++len)
    for (size_t at = 0; at + len <= t.size(); ++at) {
      // Edit distance of v and t[at, at + len), stopped once it passes one.
      const std::string_view w(t.data() + at, len);
      std::vector<size_t> prev(w.size() + 1), cur(w.size() + 1);
      for (size_t j = 0; j <= w.size(); ++j) prev[j] = j;
      for (size_t i = 1; i <= v.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= w.size(); ++j)
          cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (v[i - 1] == w[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
      }
      if (prev[w.size()] <= 1) return true;
    }
  return false;
}

class PhotoLetters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new test::Scratch;
    if (!fs::exists(RECOGNITION_MODEL)) return;
    manifest = nlohmann::json::parse(test::read_file(RENDERED / "pictures.json"));
    fs::create_directories(*dir / "Files");
    for (const auto& p : manifest) fs::copy_file(RENDERED / p["picture"].get<std::string>(), *dir / "Files" / p["picture"].get<std::string>());
    const std::string cmd = "cd " + test::shell_quote(dir->path().string()) + " && TW_CONFIG_DIR=" +
                            test::shell_quote((*dir / "cfg").string()) + " " + test::shell_quote(TARNWICK_BIN) +
                            " --cli -q --json report.json Files >/dev/null 2>&1 </dev/null";
    status = std::system(cmd.c_str());
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    if (!fs::exists(RECOGNITION_MODEL)) GTEST_SKIP() << "the recognition model is missing";
    if (!have("tesseract") || !have("convert")) GTEST_SKIP() << "tesseract and ImageMagick are needed";
  }
  // Tesseract's reading of a picture set upright (turned `upright` degrees clockwise).
  static std::string read_back(const fs::path& picture, int upright) {
    const fs::path flat = *dir / "upright.png";
    const std::string turn = "convert " + test::shell_quote(picture.string()) + " -rotate " + std::to_string(upright) +
                             " " + test::shell_quote(flat.string());
    if (std::system(turn.c_str()) != 0) return {};
    return output_of("OMP_THREAD_LIMIT=1 tesseract " + test::shell_quote(flat.string()) + " stdout 2>/dev/null");
  }

  static inline test::Scratch* dir = nullptr;
  static inline int status = -1;
  static inline nlohmann::json manifest;
};

TEST_F(PhotoLetters, PlantedValuesCanNoLongerBeReadAndTheFirmsLinesStill) {
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program failed";
  for (const auto& p : manifest) {
    const std::string name = p["picture"];
    const int upright = p["upright"];
    const fs::path copy = *dir / "Files (redacted)" / name;
    ASSERT_TRUE(fs::exists(copy)) << name;
    const std::string before = read_back(RENDERED / name, upright), after = read_back(copy, upright);
    for (const auto& v : p["planted"]) {
      const std::string value = v;
      // The reading is not blind: the original shows the value.
      EXPECT_TRUE(reads(before, value)) << name << ": tesseract misses " << value << " on the original:\n" << before;
      EXPECT_FALSE(reads(after, value)) << name << ": the copy still shows " << value << ":\n" << after;
    }
    for (const auto& v : p["kept"]) {
      const std::string value = v;
      if (reads(before, value)) {
        EXPECT_TRUE(reads(after, value)) << name << ": " << value << " is gone:\n" << after;
      }
    }
  }
}

// The program's worker, given the run's options, leaves names alone when
// their group is off and still covers the addresses, numbers and contacts.
TEST_F(PhotoLetters, WithNamesSwitchedOffNamesStayReadableAndTheRestIsCovered) {
  test::ConfigDir cfg;
  const fs::path src = cfg.scratch() / "Scans";
  std::string letter;
  int upright = 0;
  for (const auto& p : manifest)
    if (p["picture"].get<std::string>().starts_with("letter-")) {
      letter = p["picture"];
      upright = p["upright"];
    }
  ASSERT_FALSE(letter.empty());
  fs::create_directories(src);
  fs::copy_file(RENDERED / letter, src / letter);
  set_worker_command({TARNWICK_BIN, "--cli", "--worker"});
  RunOptions::Fields f;
  f.categories = {"names"};
  RunSettings settings;
  settings.options = RunOptions(f);
  settings.dst = cfg.scratch() / "copy";
  test::ListEngine engine({});
  run_isolated(src, engine, settings);
  set_worker_command({});
  const fs::path copy = cfg.scratch() / "copy" / letter;
  ASSERT_TRUE(fs::exists(copy));
  const std::string after = read_back(copy, upright);
  for (const char* name : {"Alaric Penhallow", "Rosalind Tremayne"}) EXPECT_TRUE(reads(after, name)) << name << ":\n" << after;
  for (const char* other : {"31 Foxglove Terrace", "HG2 7QP", "70318246", "alaric.penhallow@example.net"})
    EXPECT_FALSE(reads(after, other)) << other << ":\n" << after;
}

}  // namespace
}  // namespace tw
