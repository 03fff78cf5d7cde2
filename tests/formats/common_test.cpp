// Shared format helpers: word tests and file helpers.
#include <gtest/gtest.h>

#include <fstream>

#include "formats/common.h"
#include "formats/contract/files.h"

namespace tw {
namespace {

// Checks the shared word tests with examples on both sides of each boundary, then runs the folder
// and file helpers on real files.
TEST(LooksLikeLogin, Shapes) {
  EXPECT_TRUE(looks_like_login(U"jsmith"));
  EXPECT_TRUE(looks_like_login(U" j.o'neil-2 "));
  // A capital, a leading digit, an inner space or a single letter is enough to fail, while the
  // padded name above still passes.
  for (auto v : {U"j", U"1abc", U"j smith", U"Admin", U"Canon", U"a12"}) EXPECT_FALSE(looks_like_login(v));
}

TEST(DistinctiveSurname, Cases) {
  EXPECT_TRUE(distinctive_surname(U"Kowalczyk"));
  EXPECT_TRUE(distinctive_surname(U"O'Brien"));
  EXPECT_TRUE(distinctive_surname(U"Smith-Jones"));
  EXPECT_FALSE(distinctive_surname(U"kowalczyk"));
  EXPECT_FALSE(distinctive_surname(U"Lee"));
  EXPECT_FALSE(distinctive_surname(U"Walker2"));
  EXPECT_FALSE(distinctive_surname(U"Office"));
}

TEST(FileHelpers, TempDirAndReplace) {
  std::filesystem::path kept;
  {
    TempDir d("tw-test-");
    kept = d.path();
    EXPECT_TRUE(std::filesystem::is_directory(kept));
    EXPECT_EQ(kept.filename().string().rfind("tw-test-", 0), 0u);
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // move.
    std::ofstream(kept / "a") << "new";
    std::ofstream(kept / "b") << "old";
    replace(kept / "a", kept / "b");
    std::ifstream in(kept / "b");
    std::string s;
    in >> s;
    EXPECT_EQ(s, "new");
    EXPECT_FALSE(std::filesystem::exists(kept / "a"));
  }
  // Leaving the inner block destroyed d, and its folder went with it; kept is a copy, so the path
  // outlives it.
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace tw
