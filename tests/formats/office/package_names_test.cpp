// A whole package: a name detection finds once is replaced in every other
// place the package repeats it, a login in a path is replaced wherever it
// stands, and values no reader takes are swept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "core/regex.h"
#include "core/text.h"
#include "formats/office/handler.h"
#include "formats/office/package.h"
#include "formats/zip/zip.h"
#include "tests/formats/zip/zip_members.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::read_file;
using test::write_file;
using test::zip_of;

// Namespace declaration that the word/ parts paste into their root tag. Without it the w: prefix
// is unbound and the part is not well-formed for a namespace-aware parser.
const std::string W = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Builds a word/ part with one paragraph holding one run for each text. The texts go in unescaped,
// so a caller must already have written & and < as entities. An empty body drops the wrapper
// element, as headers and footers need: their paragraphs stand directly under w:hdr or w:ftr.
std::string paras(std::initializer_list<const char*> texts, const std::string& root = "w:document",
                  const std::string& body = "w:body") {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " " + W + ">";
  if (!body.empty()) x += "<" + body + ">";
  for (const char* t : texts) x += std::string("<w:p><w:r><w:t>") + t + "</w:t></w:r></w:p>";
  if (!body.empty()) x += "</" + body + ">";
  return x + "</" + root + ">";
}

using test::members;

// Folds case byte by byte for comparisons. The cast to unsigned char matters: std::tolower is
// undefined for negative values, which the bytes of a UTF-8 sequence are where char is signed.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The smallest package these tests use: content types, the root relationship and a document of two
// paragraphs, the first being the caller's. It comes back as a map of member name to bytes, so a
// test can add or overwrite parts before they are zipped.
std::map<std::string, std::string> letter(const char* body) {
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", paras({body, "The pallets arrive on Monday."})},
  };
}

// The engine is given one value, the full name Dana Whitcombe. A test that sees the bare surname,
// another casing or a login replaced is therefore seeing the package handler's own work, not a
// find of the engine. Members are initialised in the order they are declared, so engine must stay
// above shared, which is built from it.
class PackageNamesTest : public ::testing::Test {
 protected:
  PackageNamesTest() : engine({{U"Dana Whitcombe", "PERSON"}}), shared(engine) {}
  // Takes the parts through real files: zip, process, read the copy back as members. Both file
  // names are fixed, so a second call in the same test overwrites the first pair, while shared
  // lives on between the calls.
  std::map<std::string, std::string> run(const std::map<std::string, std::string>& parts, FileStats* stats = nullptr) {
    write_file(dir / "in.docx", zip_of(parts));
    FileStats s = process_office(dir / "in.docx", dir / "out.docx", shared, nullptr);
    if (stats) *stats = s;
    return members(read_file(dir / "out.docx"));
  }
  test::Scratch dir;
  test::ListEngine engine;
  SharedEngine shared;
};

TEST_F(PackageNamesTest, ANameFoundOnceIsReplacedWhereverThePackageRepeatsIt) {
  auto parts = letter("Signed Dana Whitcombe");
  // None of the added Word parts holds the listed full name: the header has the surname in
  // capitals, the footer has it before a comma, and the comment has it as author and in its text.
  // The document body has to teach it to them.
  parts["word/header1.xml"] = paras({"Prepared for WHITCOMBE"}, "w:hdr", "");
  parts["word/footer1.xml"] = paras({"Whitcombe, page 1"}, "w:ftr", "");
  parts["word/comments.xml"] = "<?xml version=\"1.0\"?><w:comments " + W +
                               "><w:comment w:id=\"0\" w:author=\"Whitcombe\"><w:p><w:r><w:t>Whitcombe to review"
                               "</w:t></w:r></w:p></w:comment></w:comments>";
  parts["docProps/core.xml"] =
      "<?xml version=\"1.0\"?><cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
      "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Whitcombe file</dc:title>"
      "</cp:coreProperties>";
  // The login stands here as the folder after Users. The same word returns in customXml as a plain
  // attribute, where nothing marks it as a login.
  parts["docProps/app.xml"] =
      "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "extended-properties\"><Template>C:\\Users\\mlarsen\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm"
      "</Template></Properties>";
  // One custom part tries each place a value can stand: an XML comment, a whole element, an
  // attribute and the middle of a sentence. The GUID in key is no personal value and has to come
  // through unchanged.
  parts["customXml/item1.xml"] =
      "<?xml version=\"1.0\"?><root><!-- kept for dana whitcombe --><owner>Dana Whitcombe</owner>"
      "<x login=\"mlarsen\" note=\"Ask Whitcombe\" key=\"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}\"/>"
      "<y>Filed for Dana Whitcombe by the team</y></root>";
  FileStats s;
  auto out = run(parts, &s);
  // Goes through the parts of the copy, not just the edited ones. The surname is searched in
  // folded text because the input writes it as WHITCOMBE, Whitcombe and whitcombe; the login has
  // one spelling and is compared as it is.
  for (const auto& [name, data] : out) {
    EXPECT_EQ(lower(data).find("whitcombe"), std::string::npos) << name << ": " << data;
    EXPECT_EQ(data.find("mlarsen"), std::string::npos) << name << ": " << data;
  }
  // The path around the login must survive: both the folders before it and those after it, so
  // replacing the whole Template value would fail here.
  EXPECT_NE(out["docProps/app.xml"].find("<Template>C:\\Users\\"), std::string::npos);
  EXPECT_NE(out["docProps/app.xml"].find("\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm</Template>"),
            std::string::npos);
  EXPECT_NE(out["customXml/item1.xml"].find("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"), std::string::npos);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
}

TEST_F(PackageNamesTest, TheAccountAllowedToEditARangeIsReplacedAsAUserNameWhereverItStands) {
  auto parts = letter("Signed Dana Whitcombe");
  // Two ranges with the same domain: the first names a personal account, the second the built-in
  // Administrator, which must stay both in the attribute and in the sentence that mentions it.
  parts["word/document.xml"] =
      "<?xml version=\"1.0\"?><w:document " + W +
      "><w:body><w:p><w:permStart w:id=\"1\" w:ed=\"HOLLINS\\cbetancourt\"/><w:r><w:t>Open to the manager."
      "</w:t></w:r><w:permEnd w:id=\"1\"/></w:p><w:p><w:permStart w:id=\"2\" w:ed=\"HOLLINS\\Administrator\"/>"
      "<w:r><w:t>Open to the Administrator.</w:t></w:r><w:permEnd w:id=\"2\"/></w:p></w:body></w:document>";
  // The bare login has no path, domain or label that marks it as a user name, so its replacement
  // here depends on what w:ed taught.
  parts["customXml/item1.xml"] = "<?xml version=\"1.0\"?><root><owner>cbetancourt</owner></root>";
  auto out = run(parts);
  const std::string& doc = out["word/document.xml"];
  EXPECT_EQ(doc.find("cbetancourt"), std::string::npos) << doc;
  EXPECT_EQ(out["customXml/item1.xml"].find("cbetancourt"), std::string::npos) << out["customXml/item1.xml"];
  EXPECT_NE(doc.find("w:ed=\"HOLLINS\\Administrator\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("Open to the Administrator."), std::string::npos) << doc;
  // One stand-in for the login in both places, the domain kept.
  const size_t at = doc.find("w:ed=\"HOLLINS\\");
  ASSERT_NE(at, std::string::npos) << doc;
  const size_t from = at + std::strlen("w:ed=\"HOLLINS\\");
  const std::string login = doc.substr(from, doc.find('"', from) - from);
  EXPECT_NE(out["customXml/item1.xml"].find("<owner>" + login + "</owner>"), std::string::npos)
      << login << " / " << out["customXml/item1.xml"];
}

TEST_F(PackageNamesTest, ADatabaseConnectionLosesItsLoginAndSavedPassword) {
  auto parts = letter("Signed Dana Whitcombe");
  // The first string has a login and a password with a space before its semicolon. The second has
  // the generic account Admin and an empty password, two values that leave nothing to replace.
  parts["word/settings.xml"] =
      "<?xml version=\"1.0\"?><w:settings " + W +
      "><w:mailMerge><w:connectString w:val=\"DSN=Staff;UID=cbetancourt;PWD=Summer2024 ;Trusted=no\"/>"
      "<w:query w:val=\"SELECT * FROM staff\"/></w:mailMerge><w:docVars><w:docVar w:name=\"Db\" "
      "w:val=\"DSN=Staff;User=Admin;Password=;\"/></w:docVars></w:settings>";
  FileStats s;
  auto out = run(parts, &s);
  const std::string& settings = out["word/settings.xml"];
  for (const char* gone : {"cbetancourt", "Summer2024"}) EXPECT_EQ(settings.find(gone), std::string::npos) << settings;
  // The kept pieces pin the edges of each replacement: the key UID= before the login, the space
  // and semicolon after the password, and the second string from end to end.
  for (const char* kept : {"w:val=\"DSN=Staff;UID=", " ;Trusted=no\"", "DSN=Staff;User=Admin;Password=;"})
    EXPECT_NE(settings.find(kept), std::string::npos) << kept << "\n" << settings;
  // Exactly one of each type, so neither Admin nor the empty Password= may be counted as a find.
  EXPECT_EQ(s.by_type_of("USERNAME"), 1) << settings;
  EXPECT_EQ(s.by_type_of("PASSWORD"), 1) << settings;
}

// The development view of the planning shows every step in order, the step
// that gave each change, and leaves the copy as it is without the view.
TEST_F(PackageNamesTest, ThePlanningStepsAreShownInOrderWithTheChangesEachMade) {
  auto parts = letter("Signed Dana Whitcombe");
  parts["word/header1.xml"] = paras({"Prepared for WHITCOMBE"}, "w:hdr", "");
  parts["docProps/app.xml"] =
      "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "extended-properties\"><Template>C:\\Users\\mlarsen\\Templates\\Normal.dotm</Template></Properties>";
  const std::string package = zip_of(parts);
  std::vector<std::string> steps;
  // Keeps the texts of each step by its name. A step reported twice would overwrite its entry
  // here, but would still show up twice in steps and fail the comparison below.
  std::map<std::string, std::vector<office::PlannedText>> seen;
  office::PackageEnv env{office_engine(shared), {}, {nullptr, &shared},
                         [&](std::string_view step, const std::vector<office::PlannedText>& texts) {
                           steps.emplace_back(step);
                           seen[std::string(step)] = texts;
                         }};
  office::Tally tally;
  const std::string traced = office::redact_package(package, env, tally);
  // Compares the whole list, so a step that is added, dropped, repeated or moved fails. A change
  // to the planning order has to be made here too.
  EXPECT_EQ(steps, (std::vector<std::string>{"planner", "final rules", "table rules", "company blocks",
                                             "company places", "letterhead phones", "propagation", "swept values"}));
  // Finds the header's plan as it stood after the given step. It uses ADD_FAILURE because the
  // ASSERT macros return without a value, which a lambda that returns a plan cannot do.
  auto header_plan = [&](const std::string& step) {
    for (const auto& t : seen[step])
      if (t.part == "word/header1.xml") return t.plan;
    ADD_FAILURE() << "no header unit at " << step;
    return std::vector<office::Rep>{};
  };
  // The capital surname has no planned change up to the step before propagation and exactly one
  // after it, which ties the replacement to that step.
  EXPECT_TRUE(header_plan("letterhead phones").empty());
  ASSERT_EQ(header_plan("propagation").size(), 1u);
  EXPECT_EQ(header_plan("propagation")[0].original, U"WHITCOMBE");
  // The swept step reports one text, the Template path, although the package has several other
  // parts.
  ASSERT_EQ(seen["swept values"].size(), 1u);
  EXPECT_EQ(seen["swept values"][0].kind, "path");
  EXPECT_EQ(seen["swept values"][0].part, "docProps/app.xml");
  office::Tally quiet;
  env.trace = nullptr;
  EXPECT_EQ(office::redact_package(package, env, quiet), traced);
}

TEST_F(PackageNamesTest, AnAuthorFieldsNameIsReplacedAndItsShownResultFollows) {
  auto parts = letter("The pallets arrive on Tuesday.");
  // The engine does not list Anna Berg, so the fields themselves have to reveal the name. AUTHOR
  // splits it over two instruction runs, "Anna " and "Berg"; USERNAME holds it in one attribute
  // with escaped quotes and shows it in capitals; the last paragraph repeats it as plain text.
  parts["word/document.xml"] =
      "<?xml version=\"1.0\"?><w:document " + W + "><w:body>"
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> AUTHOR \"Anna "
      "</w:instrText></w:r><w:r><w:instrText xml:space=\"preserve\">Berg\" \\* MERGEFORMAT </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>Anna Berg</w:t></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
      "<w:p><w:fldSimple w:instr=\" USERNAME  &quot;Anna Berg&quot; \\* Upper \"><w:r><w:t>ANNA BERG</w:t></w:r>"
      "</w:fldSimple></w:p>"
      "<w:p><w:r><w:t>Anna Berg keeps the keys.</w:t></w:r></w:p></w:body></w:document>";
  std::string doc = run(parts)["word/document.xml"];
  EXPECT_EQ(lower(doc).find("berg"), std::string::npos) << doc;
  // The two runs of the instruction carry the stand-in between them, the
  // switches stay, and the shown result and the body say the same.
  std::string fake = to_utf8(shared.replace_value(U"Anna Berg", "PERSON"));
  size_t space = fake.find(' ');
  ASSERT_NE(space, std::string::npos) << fake;
  EXPECT_NE(doc.find("AUTHOR \"" + fake.substr(0, space + 1) + "</w:instrText></w:r><w:r><w:instrText "
                     "xml:space=\"preserve\">" + fake.substr(space + 1) + "\" \\* MERGEFORMAT </w:instrText>"),
            std::string::npos) << doc;
  EXPECT_NE(doc.find("<w:t>" + fake + "</w:t>"), std::string::npos) << fake << "\n" << doc;
  EXPECT_NE(doc.find("USERNAME  &quot;" + fake + "&quot; \\* Upper "), std::string::npos) << doc;
  EXPECT_NE(doc.find("<w:t>" + fake + " keeps the keys.</w:t>"), std::string::npos) << doc;
}

// A field's path or argument writes a name found in the text with
// underscores: it takes the same stand-in, with underscores.
TEST_F(PackageNamesTest, ANameWrittenWithUnderscoresInAFieldTakesItsStandIn) {
  auto parts = letter("Signed Dana Whitcombe");
  // Two spellings in two kinds of field: capitalised in a Windows path with _2024 attached, and
  // lower case as a whole folder of a file URL. The last paragraph has the spelling the engine
  // knows.
  parts["word/document.xml"] =
      "<?xml version=\"1.0\"?><w:document " + W + "><w:body>"
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> "
      "INCLUDEPICTURE \"C:\\Photos\\Dana_Whitcombe_2024.jpg\" \\d </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
      "<w:p><w:fldSimple w:instr=\" HYPERLINK &quot;file:///S:/Staff/dana_whitcombe/cv.docx&quot; \">"
      "<w:r><w:t>CV</w:t></w:r></w:fldSimple></w:p>"
      "<w:p><w:r><w:t>Signed Dana Whitcombe</w:t></w:r></w:p></w:body></w:document>";
  std::string doc = run(parts)["word/document.xml"];
  EXPECT_EQ(lower(doc).find("whitcombe"), std::string::npos) << doc;
  std::string fake = to_utf8(shared.replace_value(U"Dana Whitcombe", "PERSON"));
  std::replace(fake.begin(), fake.end(), ' ', '_');
  EXPECT_NE(doc.find("C:\\Photos\\" + fake + "_2024.jpg\" \\d "), std::string::npos) << fake << "\n" << doc;
  EXPECT_NE(doc.find("file:///S:/Staff/" + lower(fake) + "/cv.docx"), std::string::npos) << doc;
}

// The bookmark names of a document (first), and every name its fields and
// links point at.
std::pair<std::set<std::string>, std::vector<std::string>> bookmarks_and_refs(const std::string& doc) {
  // Group 1 is the name. [^>] keeps the search inside one tag, so the w:id attribute may come
  // first without the match running into the next element.
  static const Regex names(U"<w:bookmarkStart[^>]*?w:name=\"([^\"]*)\"");
  // One group for each way to point at a bookmark: a REF or PAGEREF field, a hyperlink's anchor
  // and the \l switch of a HYPERLINK field in an attribute, where quotes are written &quot;. A
  // match fills one of the three, so the loop below tests each.
  static const Regex refs(U"(?:REF|PAGEREF) (\\w+)|w:anchor=\"([^\"]*)\"|\\\\l &quot;(\\w+)&quot;");
  std::u32string text = from_utf8(doc);
  std::set<std::string> defined;
  // Definitions are folded to lower case because references match bookmark names whatever their
  // case. Two names that differ in case alone would collapse into one entry and show up in the
  // count.
  for (const Match& m : names.find_all(text)) defined.insert(lower(to_utf8(m.str(text, 1))));
  std::vector<std::string> used;
  for (const Match& m : refs.find_all(text))
    for (int g = 1; g <= 3; ++g)
      if (m.matched(g)) used.push_back(to_utf8(m.str(text, g)));
  return {defined, used};
}

TEST_F(PackageNamesTest, BookmarksNamedForAPersonAreRenamedAndEveryReferenceFollows) {
  auto parts = letter("Signed Dana Whitcombe");
  auto bookmark = [](const char* name, const char* id) {
    return std::string("<w:bookmarkStart w:id=\"") + id + "\" w:name=\"" + name + "\"/><w:bookmarkEnd w:id=\"" + id +
           "\"/>";
  };
  // A field made of a begin mark, its instruction and an end mark, with no separate mark or shown
  // result.
  auto field = [](const char* instr) {
    return std::string("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">") +
           instr + "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  // Some references differ from their definition in case: notes against NOTES, _Whitcombe against
  // _whitcombe, and the CV bookmark in capitals. Renaming by exact spelling would leave those
  // pointing at nothing.
  parts["word/document.xml"] =
      "<?xml version=\"1.0\"?><w:document " + W + "><w:body><w:p>" + bookmark("Dana_Whitcombe_CV", "1") +
      bookmark("dana_whitcombe_notes", "2") + bookmark("_Toc123456", "3") + bookmark("_GoBack", "4") +
      bookmark("Pallets", "5") + bookmark("_Whitcombe", "6") + "<w:r><w:t>Signed Dana Whitcombe</w:t></w:r></w:p><w:p>" +
      field(" REF Dana_Whitcombe_CV \\h ") + field(" PAGEREF dana_whitcombe_NOTES \\h ") + field(" REF _Toc123456 ") +
      field(" REF _whitcombe ") + field(" REF Pallets ") +
      "<w:hyperlink w:anchor=\"Dana_Whitcombe_CV\"><w:r><w:t>see the CV</w:t></w:r></w:hyperlink>"
      "<w:fldSimple w:instr=\" HYPERLINK \\l &quot;DANA_WHITCOMBE_CV&quot; \"><w:r><w:t>CV</w:t></w:r></w:fldSimple>"
      "</w:p></w:body></w:document>";
  FileStats s;
  std::string doc = run(parts, &s)["word/document.xml"];
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
  EXPECT_EQ(lower(doc).find("whitcombe"), std::string::npos) << doc;
  auto [defined, used] = bookmarks_and_refs(doc);
  // Six bookmarks went in, and six distinct names must come out: the renamed ones may not collide
  // with each other or with those that were kept.
  EXPECT_EQ(defined.size(), 6u) << doc;
  for (const char* kept : {"_toc123456", "_goback", "pallets"}) EXPECT_TRUE(defined.count(kept)) << kept << "\n" << doc;
  // A hidden bookmark stays hidden.
  EXPECT_EQ(std::count_if(defined.begin(), defined.end(), [](const std::string& n) { return n[0] == '_'; }), 3);
  // Five REF or PAGEREF fields, one anchor and one \l switch. Checking the number first keeps the
  // loop from passing because the pattern found too few.
  ASSERT_EQ(used.size(), 7u) << doc;
  for (const std::string& name : used) EXPECT_TRUE(defined.count(lower(name))) << name << "\n" << doc;
}

TEST_F(PackageNamesTest, NestedPackagesFindTheNamesOfTheFileAroundThem) {
  // The inner letter has just the surname, which the engine does not list; the full name stands in
  // the outer document.
  auto inner = letter("Ask Whitcombe about it");
  auto parts = letter("Signed Dana Whitcombe");
  parts["word/embeddings/inner.docx"] = zip_of(inner);
  auto out = run(parts);
  auto nested = members(out["word/embeddings/inner.docx"]);
  EXPECT_EQ(nested["word/document.xml"].find("Whitcombe"), std::string::npos);
  EXPECT_NE(nested["word/document.xml"].find("Ask "), std::string::npos);
  // Alone, the inner letter keeps the word: nothing taught it.
  auto alone = run(inner);
  // This run uses the same SharedEngine as the one before, so it also shows that a name learned in
  // one file is not carried into the next.
  EXPECT_NE(alone["word/document.xml"].find("Whitcombe"), std::string::npos);
}

// Names learned at the top reach a package three levels down; the one below
// it is not opened, stays as it was and is reported.
TEST_F(PackageNamesTest, NamesReachThreeLevelsDownAndDeeperPackagesAreReported) {
  std::string below = zip_of(letter("Ask Whitcombe about it"));
  // Wraps from the inside out. below starts as the fourth level, and after the passes for 3, 2 and
  // 1 it is the first-level package, which the top letter then embeds.
  for (int level = 3; level >= 1; --level) {
    auto parts = letter("Ask Whitcombe about it");
    parts["word/embeddings/inner.docx"] = below;
    below = zip_of(parts);
  }
  auto top = letter("Signed Dana Whitcombe");
  top["word/embeddings/inner.docx"] = below;
  FileStats s;
  auto level = run(top, &s);
  // Each pass replaces level with the members of the package one step further down, so after the
  // loop it holds the third level and the next check opens the fourth.
  for (int depth = 1; depth <= 3; ++depth) {
    level = members(level["word/embeddings/inner.docx"]);
    EXPECT_EQ(level["word/document.xml"].find("Whitcombe"), std::string::npos) << depth;
  }
  EXPECT_NE(members(level["word/embeddings/inner.docx"])["word/document.xml"].find("Ask Whitcombe"), std::string::npos);
  EXPECT_EQ(s.status, FileStatus::unsupported);
  EXPECT_NE(s.message.value_or("").find("embedded object"), std::string::npos) << s.message.value_or("");
}

// A find that runs from one folder of a path into the next cannot be written
// back into the path: the value stays and the file says so.
TEST(PackagePaths, AChangeAcrossFoldersIsReportedAsHiddenDataLeft) {
  // The listed value has a line break between the two words, so it can match just where the
  // folders of a path are read as separate lines. The fixture's engine would not give such a find,
  // hence a test with its own engine.
  test::ListEngine engine({{U"Dana\nWhitcombe", "PERSON"}});
  SharedEngine shared(engine);
  test::Scratch dir;
  auto parts = letter("The pallets are late.");
  parts["docProps/app.xml"] =
      "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "extended-properties\"><Template>\\\\depot\\Dana\\Whitcombe\\Normal.dotm</Template></Properties>";
  write_file(dir / "in.docx", zip_of(parts));
  FileStats s = process_office(dir / "in.docx", dir / "out.docx", shared, nullptr);
  EXPECT_EQ(s.status, FileStatus::unsupported);
  EXPECT_EQ(s.message.value_or(""), "not checked: hidden data in the file could not be redacted \u2014 kept unchanged");
  // The path must still be whole in the copy: a change that cannot be written back may not leave
  // half a replacement behind.
  EXPECT_NE(members(read_file(dir / "out.docx"))["docProps/app.xml"].find("\\Dana\\Whitcombe\\"), std::string::npos);
}

TEST_F(PackageNamesTest, HugeOrOddValuesGiveClearResults) {
  auto parts = letter("Signed Dana Whitcombe");
  std::string path = "C:\\Users\\mlarsen\\";
  while (path.size() < 1'000'000) path += "folder\\";
  // 100,000 attributes on 1,000 elements (the XML parser checks one
  // element's attributes against each other, so one element holding them all
  // costs it minutes).
  std::string attrs;
  // Attribute names run from a0 to a99 and start again on the next element, since XML forbids the
  // same name twice on one element. The values repeat v0x to v6x, so many places share few texts.
  for (int e = 0; e < 1'000; ++e) {
    attrs += "<z";
    for (int i = 0; i < 100; ++i) attrs += " a" + std::to_string(i) + "=\"v" + std::to_string(i % 7) + "x\"";
    attrs += "/>";
  }
  // A path of a million characters with the login near its start, and a link base with broken
  // percent escapes: %G1 is not hexadecimal and %C3% breaks off inside a sequence. The second must
  // come back exactly as written.
  parts["docProps/app.xml"] =
      "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "extended-properties\"><Template>" + path + "</Template><HyperlinkBase>file:///srv/%G1%C3%/x</HyperlinkBase>"
      "</Properties>";
  parts["customXml/item2.xml"] = "<?xml version=\"1.0\"?><root>" + attrs + "</root>";
  FileStats s;
  auto out = run(parts, &s);
  EXPECT_EQ(out["docProps/app.xml"].find("mlarsen"), std::string::npos);
  EXPECT_NE(out["docProps/app.xml"].find("file:///srv/%G1%C3%/x"), std::string::npos);
  EXPECT_EQ(out["customXml/item2.xml"], parts["customXml/item2.xml"]);
  EXPECT_EQ(s.status, FileStatus::ok) << s.message.value_or("");
}

}  // namespace
}  // namespace tw
