// Run options through the text handler: black bars, hidden phrases, kept
// phrases and switched-off groups reach every file the handler reads.
#include <gtest/gtest.h>

#include "core/text.h"
#include "formats/text/handler.h"
#include "run/shared_engine.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

TEST(TextWithOptions, BlackBarsHideRulesKeepRulesAndSwitchedOffGroups) {
  test::Scratch dir;
  test::ListEngine engine({{U"Anna Berg", "PERSON"},
                           {U"Acme AS", "ORG"},
                           {U"anna@example.no", "EMAIL"},
                           {U"12345678901", "ID_NUMBER"}});
  RunOptions::Fields f;
  f.style = "blocks";
  f.record = false;
  f.categories = {"ids"};
  f.rules = {Rule("hide", U"Project Falcon", U"", "ORG"), Rule("keep", U"Acme AS"),
             Rule("replace", U"Bluebird", U"the client")};
  engine.configure(RunOptions(f));
  SharedEngine shared(engine);
  const std::string in =
      "Anna Berg (anna@example.no) of Acme AS leads\r\nproject falcon for BLUEBIRD; id 12345678901.\r\n";
  const std::string out =
      "█████████ (███████████████) of Acme AS leads\r\n[ORG_1] for the client; id 12345678901.\r\n";
  // The company rules keep "project falcon" (no capitalised word), so the
  // hidden phrase gets a label: a hidden phrase never stays readable.
  for (const char* name : {"notes.txt", "README.md", "app.log", "settings.ini"}) {
    test::write_file(dir / name, in);
    FileStats stats = process_text(dir / name, dir / (std::string("out-") + name), shared);
    EXPECT_EQ(stats.status, FileStatus::ok) << name;
    EXPECT_EQ(test::read_file(dir / (std::string("out-") + name)), out) << name;
  }
}

}  // namespace
}  // namespace tw
