// Files saved by the office suite (tests/formats/opendocument/make_fixtures.sh):
// no planted value stays in any member of the copy nor in its rendered
// text, the copies open in the office suite, and formula results survive.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/format_handlers.h"
#include "core/text.h"
#include "run/registry.h"
#include "tests/formats/opendocument/odf_fixtures.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw::odf {
namespace {

using tw::test::read_file;

// Four documents, each saved as a package, a template and a flat XML file. The names are relative
// to ODF_FIXTURES, and the part before the dot must also stand in the stem list further down, or
// the rendered PDF of a new document is not checked.
const std::vector<std::string> FILES = {"letter.odt", "letter.ott", "letter.fodt", "book.ods",    "book.ots",
                                        "book.fods",  "deck.odp",   "deck.otp",    "deck.fodp",   "drawing.odg",
                                        "drawing.otg", "drawing.fodg"};
// Fragments searched for as plain bytes, shorter than what the engine is given, so half a name or
// the tail of the phone number counts as a leak. 1980-03-04 is the ISO form of the date the engine
// knows only as 04.03.1980.
const std::vector<std::string> PLANTED = {"Anna", "Berg", "Lindqvist", "123 45 67", "1980-03-04", "04.03.1980"};

// Wraps a shell argument in single quotes and escapes nothing, so the string must not hold a
// single quote itself.
std::string quote(const std::string& s) { return "'" + s + "'"; }

TEST(OdfFixtures, SavedFilesLoseEveryPlantedValueAndStillOpen) {
  tw::test::ListEngine engine({{U"Anna Berg", "PERSON"},
                               {U"Tomas Lindqvist", "PERSON"},
                               {U"anna.berg@example.com", "EMAIL"},
                               {U"+46 70 123 45 67", "PHONE"},
                               {U"04.03.1980", "DATE_OF_BIRTH"}});
  SharedEngine shared(engine);
  Registry registry;
  install_format_handlers(registry);
  tw::test::Scratch dir;
  fs::path fixtures(ODF_FIXTURES);
  fs::create_directories(dir / "out");
  for (const std::string& name : FILES) {
    // The handler is looked up by the source's extension and dereferenced at once, which relies on
    // install_format_handlers having registered all twelve extensions.
    FileStats r = registry.process(*registry.handler_for(fs::path(name).extension().string()), fixtures / name,
                                   dir / "out" / name, shared);
    EXPECT_NE(r.status, FileStatus::error) << name;
    // A minimum count keeps the searches below from passing on a file in which nothing was found.
    EXPECT_GE(r.replacements, 3) << name;
    std::string bytes = read_file(dir / "out" / name);
    // A flat file counts as one member under its own name. A package starts with "PK" and is
    // unpacked first, because a search of its deflated bytes would miss a value left inside.
    std::vector<std::pair<std::string, std::string>> members = {{name, bytes}};
    if (bytes.starts_with("PK")) members = test::members_of(bytes);
    for (const auto& [member, data] : members)
      for (const std::string& planted : PLANTED)
        EXPECT_EQ(data.find(planted), std::string::npos) << name << " " << member << " keeps " << planted;
  }
  // The skip stands after the member checks, so those run on machines without these programs too.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 || std::system("command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the office suite and pdftotext are needed";
  std::string all;
  for (const std::string& name : FILES) all += " " + quote(name);
  // HOME points into the scratch directory, so the office suite keeps its profile there and not in
  // the user's own. All names are relative to out, hence the cd.
  std::string cmd = "cd " + quote((dir / "out").string()) + " && HOME=" + quote(dir.path().string()) +
                    " soffice --headless --convert-to pdf --outdir " + quote((dir / "pdf").string()) + all +
                    " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Templates and flat files of one document render under the same stem; the
  // last one written is read.
  for (const char* stem : {"letter", "book", "deck", "drawing"}) {
    fs::path pdf = dir / "pdf" / (std::string(stem) + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << stem;
    std::string txt = (dir / (std::string(stem) + ".txt")).string();
    ASSERT_EQ(std::system(("pdftotext " + quote(pdf.string()) + " " + quote(txt)).c_str()), 0);
    std::string rendered = read_file(txt);
    // Empty text would pass each search for a planted value, so it counts as a failure.
    EXPECT_FALSE(rendered.empty()) << stem;
    for (const std::string& planted : PLANTED)
      EXPECT_EQ(rendered.find(planted), std::string::npos) << stem << " shows " << planted << "\n" << rendered;
    if (std::string(stem) == "book") {
      for (const char* result : {"100000", "42"}) EXPECT_NE(rendered.find(result), std::string::npos) << rendered;
    }
  }
}

}  // namespace
}  // namespace tw::odf
