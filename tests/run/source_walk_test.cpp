// The source walk and the choice of the output folder.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"
#include "run/name_fit.h"
#include "formats/contract/inner_files.h"
#include "run/source_walk.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

// Checks which entries of a source folder a run takes up and where its copy may go. The walk sorts
// a real tree into files, folders, links and junk, given as paths relative to the source. For the
// output, choose_output returns a pair whose second part is the chosen folder, numbers names
// already in use, and throws an Error for places it refuses. The marker for an unfinished copy
// ties in with this, since a folder that holds it counts as in use.
std::vector<std::string> strings(const std::vector<fs::path>& v) {
  std::vector<std::string> out;
  for (const auto& p : v) out.push_back(p.string());
  return out;
}

TEST(Junk, SystemAndLockFilesButNotOrdinaryTildeNames) {
  // The tilde names here are junk for more than their first character, as "~notes.txt" below
  // shows: a bare tilde in front does not make a user's file junk.
  for (const char* name : {".DS_Store", "Thumbs.db", "~$Report.docx", "._photo.jpg", "~WRL0001.tmp", "Icon\r", "desktop.ini"})
    EXPECT_TRUE(is_junk(name)) << name;
  EXPECT_FALSE(is_junk("~notes.txt"));
  // The second argument says that the name is a folder's; a plain file called __MACOSX is kept.
  EXPECT_TRUE(is_junk("__MACOSX", true));
  EXPECT_FALSE(is_junk("__MACOSX"));
}

TEST(Walk, ListsCaseInsensitivelySkipsJunkAndNeverFollowsLinks) {
  test::Scratch dir;
  fs::path src = dir / "src";
  for (const char* f : {"b.txt", "a/c.txt", "a/B.txt", ".DS_Store", "a/Thumbs.db", "__MACOSX/x/y.txt", "target/in.txt"})
    test::write_file(src / f, "x");
  // Points at a folder inside the source: a walk that followed it would list in.txt twice, while
  // one pointing outside would bring in foreign files.
  fs::create_directory_symlink(src / "target", src / "dirlink");
  fs::create_symlink(src / "b.txt", src / "a/filelink");
  fs::create_symlink(src / "missing", src / "dangling");
  SourceTree t = walk_source(src);
  EXPECT_EQ(strings(t.files), (std::vector<std::string>{"a/B.txt", "a/c.txt", "b.txt", "target/in.txt"}));
  EXPECT_EQ(strings(t.folders), (std::vector<std::string>{"a", "target"}));
  // A link is listed whether its target is a file, a folder or missing; the dangling one does not
  // count as unreadable.
  EXPECT_EQ(strings(t.links), (std::vector<std::string>{"a/filelink", "dangling", "dirlink"}));
  // The two system files and the __MACOSX folder, which counts once: the walk does not go into it,
  // so y.txt adds nothing.
  EXPECT_EQ(t.junk, 3);
  EXPECT_TRUE(t.unreadable.empty());
}

TEST(OutputFolder, TakenNamesAreNumberedBesideTheSource) {
  test::Scratch dir;
  fs::create_directories(dir / "Accounts");
  auto chosen = [&] { return choose_output(dir / "Accounts", std::nullopt).second.filename().string(); };
  EXPECT_EQ(chosen(), "Accounts (redacted)");
  fs::create_directories(dir / "Accounts (redacted)");  // empty: used as it is
  EXPECT_EQ(chosen(), "Accounts (redacted)");
  mark_unfinished(dir / "Accounts (redacted)");  // only the marker: not empty
  EXPECT_EQ(chosen(), "Accounts (redacted 2)");
  test::write_file(dir / "Accounts (redacted 2)/f", "x");
  EXPECT_EQ(chosen(), "Accounts (redacted 3)");

  test::write_file(dir / "Export/f", "x");
  // A name the caller chose gets a bare number when taken, without the "redacted" tag.
  EXPECT_EQ(choose_output(dir / "Accounts", dir / "Export").second.filename(), "Export (2)");
  test::write_file(dir / "Export (redacted 5)/f", "x");
  // A name that already ends in the tag does not get a second one: its number is dropped and the
  // count starts at 2, so 5 does not lead to 6.
  EXPECT_EQ(choose_output(dir / "Accounts", dir / "Export (redacted 5)").second.filename(), "Export (redacted 2)");
}

TEST(OutputFolder, NeverInsideTheSourceNorAroundIt) {
  test::Scratch dir;
  fs::create_directories(dir / "src/inner");
  auto reason = [&](const fs::path& s, const std::optional<fs::path>& d) {
    try {
      choose_output(s, d);
    } catch (const Error& e) {
      return e.tw_reason;
    }
    // Returned when nothing was thrown, so that a missing refusal shows up as a readable mismatch.
    return std::string("no error");
  };
  EXPECT_EQ(reason(dir / "src", dir / "src"), "the output folder must not be inside the source folder");
  // The folder does not exist yet; the refusal goes by where it would lie.
  EXPECT_EQ(reason(dir / "src", dir / "src/inner/out"), "the output folder must not be inside the source folder");
  EXPECT_EQ(reason(dir / "src/inner", dir / "src"), "the source folder must not be inside the output folder");
  EXPECT_EQ(reason(dir / "missing", std::nullopt), "the source is not a folder");
  test::write_file(dir / "file.txt", "x");
  EXPECT_EQ(reason(dir / "file.txt", std::nullopt), "the source is not a folder");
  fs::create_directory_symlink(dir / "src", dir / "srclink");
  // The source is given through a link, so comparing the paths as written would miss that both lie
  // in the same folder.
  EXPECT_EQ(reason(dir / "srclink", dir / "src/out"), "the output folder must not be inside the source folder");
}

TEST(OutputFolder, LongSourceNameIsCutBeforeTheTag) {
  // 250 letters and the 11 bytes of " (redacted)" make 261, over the 255 bytes that common file
  // systems allow for a name. So the letters are cut, marked by a three-byte ellipsis, and the tag
  // stays whole.
  std::string base(250, 'a');
  std::string name = default_dst(fs::path("/x") / base).filename().string();
  EXPECT_LE(name.size(), 255u);
  EXPECT_NE(name.find("\xE2\x80\xA6 (redacted)"), std::string::npos);
}

TEST(Marker, WrittenWithItsTwoLinesAndRemoved) {
  test::Scratch dir;
  mark_unfinished(dir.path());
  EXPECT_EQ(test::read_file(dir / UNFINISHED_NOTE),
            "Tarnwick stopped before it finished this copy, so some files are missing from it.\n"
            "Delete this folder and redact the original folder again.\n");
  // Needed once a copy is complete: a marker left behind is enough to make choose_output pass the
  // folder over.
  clear_unfinished(dir.path());
  EXPECT_FALSE(fs::exists(dir / UNFINISHED_NOTE));
}

}  // namespace
}  // namespace tw
