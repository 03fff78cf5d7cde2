// OpenDocument packages and flat files through the legacy handler: members
// kept as they were, names followed across parts, thumbnails blanked,
// embedded objects that cannot be checked removed with every trace of them,
// and bad input refused alone with its reason.
#include <gtest/gtest.h>

#include "app/format_handlers.h"
#include "core/errors.h"
#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/handler.h"
#include "formats/nesting.h"
#include "formats/opendocument/package.h"
#include "run/pipeline.h"
#include "run/registry.h"
#include "tests/formats/legacy/picture_fixtures.h"
#include "tests/formats/office/drawing_fixtures.h"
#include "tests/formats/opendocument/odf_fixtures.h"
#include "tests/formats/thread_copies.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw::odf {
namespace {

using tw::test::read_file;
using tw::test::write_file;

// Gives the data of the first member with this name. The marker for a missing one differs from an
// empty string, so has_member can tell an empty member from one that is gone.
std::string member(const std::vector<std::pair<std::string, std::string>>& ms, const std::string& name) {
  for (const auto& [n, d] : ms)
    if (n == name) return d;
  return "<absent>";
}
bool has_member(const std::vector<std::pair<std::string, std::string>>& ms, const std::string& name) {
  return member(ms, name) != "<absent>";
}

// Builds a compound file with a single stream, Notes, that holds the text in one-byte characters
// followed by 600 spaces. It serves as an embedded object that is not itself an OpenDocument part.
std::string ole_object(const std::string& text) {
  cfb::Node root;
  root.name = "Root Entry";
  cfb::Node s;
  s.name = "Notes";
  s.stream = true;
  s.data = text + std::string(600, ' ');
  root.kids.push_back(s);
  return cfb::write(root);
}

// Members are initialised in the order they are declared, and shared is built from engine, so
// engine must stay above it.
class OdfPackageTest : public ::testing::Test {
 protected:
  OdfPackageTest() : engine({{U"Anna Berg", "PERSON"}, {U"anna@example.com", "EMAIL"}}), shared(engine) {
    install_format_handlers(registry);
  }
  // Writes the bytes to in/ and processes them into out/ under the same name, with the handler
  // chosen by extension. An Error thrown by the handler passes through to the test. The out
  // directory is made beforehand, so a test can check that it is empty after a refusal.
  FileStats run(const std::string& name, const std::string& bytes) {
    write_file(dir / "in" / name, bytes);
    fs::create_directories(dir / "out");
    FormatHandler* h = registry.handler_for(fs::path(name).extension().string());
    EXPECT_TRUE(h && h->name() == "legacy");
    return registry.process(*h, dir / "in" / name, dir / "out" / name, shared);
  }
  std::string out(const std::string& name) { return read_file(dir / "out" / name); }

  tw::test::Scratch dir;
  tw::test::ListEngine engine;
  SharedEngine shared;
  Registry registry;
};

TEST_F(OdfPackageTest, UnchangedPackageKeepsEveryMemberAsItWas) {
  // The text holds nothing the engine knows. The other members are awkward to copy: a directory,
  // an empty file, binary data with a zero byte (hence the explicit length of 3), and entries the
  // manifest does not list.
  std::string src = test::package({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                   {"Configurations2/", ""},
                                   {"Configurations2/accelerator/current.xml", ""},
                                   {"content.xml", test::text_doc("<text:p>Nothing personal here.</text:p>")},
                                   {"styles.xml", "<office:document-styles" + test::NS + "/>"},
                                   {"layout-cache", std::string("\x00\x01\x02", 3)},
                                   {"META-INF/manifest.xml", test::manifest({"content.xml", "styles.xml"})}});
  FileStats r = run("plain.odt", src);
  EXPECT_EQ(r.status, FileStatus::ok);
  std::string copy = out("plain.odt");
  zip::Reader a(zip::memory_source(src)), b(zip::memory_source(copy));
  // The loop indexes both archives by position, so it must not start if the counts differ.
  // Comparing by position also checks that the order was kept.
  ASSERT_EQ(a.entries().size(), b.entries().size());
  for (size_t i = 0; i < a.entries().size(); ++i) {
    const zip::Entry &x = a.entries()[i], &y = b.entries()[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.method, y.method) << x.name;
    EXPECT_EQ(x.mod_time, y.mod_time) << x.name;
    EXPECT_EQ(x.mod_date, y.mod_date) << x.name;
    EXPECT_EQ(x.external_attr, y.external_attr) << x.name;
    // Contents are compared unpacked, so the copy may compress them differently. Directory entries
    // have nothing to read.
    if (!x.is_dir()) EXPECT_EQ(a.read(x, 1 << 20), b.read(y, 1 << 20)) << x.name;
  }
  EXPECT_EQ(b.entries()[0].name, "mimetype");
  EXPECT_EQ(b.entries()[0].method, zip::STORED);
  // The source was written with an archive comment, and this is what the copy does not keep.
  EXPECT_EQ(b.comment(), "");
}

TEST_F(OdfPackageTest, PlantedValuesLeaveEveryPart) {
  // The name is split by a span, so "Anna Berg" appears only when the paragraph's text is joined
  // across its elements. The style and field names carry it in other spellings, Anna_20_Berg and
  // AnnaBerg, which the engine's list does not hold.
  std::string content = test::text_doc(
      "<text:p text:style-name=\"Anna_20_Berg\">Dear <text:span text:style-name=\"T1\">Anna</text:span> Berg,</text:p>"
      "<text:p text:style-name=\"P1\"><text:user-field-get text:name=\"AnnaBerg\"/> anna@example.com</text:p>");
  // The style is declared here but used in content.xml as well, and the footer uses the field both
  // as a name and inside a condition formula. P1 is the control that has to survive.
  std::string styles = "<office:document-styles" + test::NS +
                       "><office:styles><style:style style:name=\"Anna_20_Berg\" style:display-name=\"Anna Berg\" "
                       "style:family=\"paragraph\"/><style:style style:name=\"P1\" style:family=\"paragraph\"/>"
                       "</office:styles><office:master-styles><style:master-page style:name=\"Standard\"><style:footer>"
                       "<text:p text:style-name=\"Anna_20_Berg\">Page by <text:user-field-get text:name=\"AnnaBerg\" "
                       "text:condition=\"ooow:AnnaBerg != 0\"/></text:p></style:footer></style:master-page>"
                       "</office:master-styles></office:document-styles>";
  std::string meta = "<office:document-meta" + test::NS +
                     "><office:meta><dc:creator>Anna Berg</dc:creator></office:meta></office:document-meta>";
  // The field is declared only in the embedded Object 1/content.xml, while content.xml and
  // styles.xml use it. The name therefore has to go from parts that do not declare it.
  std::string decl = test::text_doc(
      "<text:user-field-decls><text:user-field-decl text:name=\"AnnaBerg\" office:value-type=\"string\" "
      "office:string-value=\"x\"/></text:user-field-decls><text:p>x</text:p>");
  std::string src = test::odt(content, {{"styles.xml", styles}, {"meta.xml", meta}, {"Object 1/content.xml", decl}});
  FileStats r = run("letter.odt", src);
  EXPECT_EQ(r.status, FileStatus::ok) << r.message.value_or("");
  auto ms = test::members_of(out("letter.odt"));
  // Walks all members, the manifest included, and looks for each half of the name, since a
  // half-replaced name would still identify the person.
  for (const auto& [name, data] : ms) {
    for (const char* planted : {"Anna", "Berg", "anna@example.com"})
      EXPECT_EQ(data.find(planted), std::string::npos) << name << " keeps " << planted << "\n" << data;
  }
  // Automatic names are never looked at.
  EXPECT_NE(member(ms, "styles.xml").find("style:name=\"P1\""), std::string::npos);
  // The renamed style is the one the paragraphs use, in both parts.
  std::string st = member(ms, "styles.xml");
  // 25 is the length of the searched text up to and including the opening quote, so at points to
  // the first character of the new name. The first style in the part is the renamed one.
  size_t at = st.find("<style:style style:name=\"") + 25;
  std::string renamed = st.substr(at, st.find('"', at) - at);
  EXPECT_NE(member(ms, "content.xml").find("text:style-name=\"" + renamed + "\""), std::string::npos) << renamed;
  EXPECT_NE(st.find("<text:p text:style-name=\"" + renamed + "\""), std::string::npos);
}

TEST_F(OdfPackageTest, PersonNamedSheetIsRenamedWhereverItIsUsed) {
  // The sheet name appears in five kinds of place: its declaration, a formula, a link target, the
  // ranges an object watches and a chart's cell range. Totals is a second sheet whose name must
  // stay.
  std::string content = test::sheet_doc(
      "<table:table table:name=\"Anna Berg\"><table:table-row><table:table-cell office:value-type=\"float\" "
      "office:value=\"2\"><text:p>2</text:p></table:table-cell></table:table-row></table:table>"
      "<table:table table:name=\"Totals\"><table:table-row><table:table-cell table:formula=\"of:=['Anna Berg'.A1]*2\" "
      "office:value-type=\"float\" office:value=\"4\"><text:p><text:a xlink:href=\"#Anna Berg.A1\">4</text:a></text:p>"
      "</table:table-cell></table:table-row></table:table>"
      "<draw:frame><draw:object draw:notify-on-update-of-ranges=\"'Anna Berg'.A1:'Anna Berg'.A1\">"
      "<chart:plot-area table:cell-range-address=\"'Anna Berg'.A1:'Anna Berg'.A1\"/></draw:object></draw:frame>");
  // The view settings repeat the sheet name as the text of ActiveTable and as the name of a map
  // entry. Both must follow the rename, or the settings would point to a sheet that no longer
  // exists.
  std::string settings = "<office:document-settings" + test::NS +
                         "><office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
                         "<config:config-item config:name=\"ActiveTable\" config:type=\"string\">Anna Berg"
                         "</config:config-item><config:config-item-map-named config:name=\"Tables\">"
                         "<config:config-item-map-entry config:name=\"Anna Berg\"/><config:config-item-map-entry "
                         "config:name=\"Totals\"/></config:config-item-map-named></config:config-item-set>"
                         "<config:config-item-set config:name=\"ooo:configuration-settings\"><config:config-item "
                         "config:name=\"PrinterSetup\" config:type=\"base64Binary\">UFJJTlRFUiBBbm5hIEJlcmc="
                         "</config:config-item></config:config-item-set></office:settings></office:document-settings>";
  // settings.xml stands before content.xml, so it uses the sheet name before the part that
  // declares it. The new name has to be known by the time settings.xml is written.
  std::string src = test::package({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                   {"settings.xml", settings},
                                   {"content.xml", content},
                                   {"META-INF/manifest.xml", test::manifest({"content.xml", "settings.xml"})}});
  FileStats r = run("book.ods", src);
  auto ms = test::members_of(out("book.ods"));
  EXPECT_EQ(ms[1].first, "settings.xml");  // the source order stays
  std::string c = member(ms, "content.xml"), s = member(ms, "settings.xml");
  // 12 is the length of the searched text with its opening quote. The first table is the renamed
  // one, and its new name is read from the copy because the test does not fix what it will be.
  size_t at = c.find("table:name=\"") + 12;
  std::string sheet = c.substr(at, c.find('"', at) - at);
  // Stops here if the name is unchanged, because the old name would satisfy the searches below.
  ASSERT_NE(sheet, "Anna Berg");
  // Formulas and ranges keep the quotes around the name, and the link keeps its unquoted form, as
  // in the source.
  for (const std::string& use : {"of:=['" + sheet + "'.A1]*2", "xlink:href=\"#" + sheet + ".A1\"",
                                 "table:cell-range-address=\"'" + sheet + "'.A1:'" + sheet + "'.A1\"",
                                 "draw:notify-on-update-of-ranges=\"'" + sheet + "'.A1:'" + sheet + "'.A1\""})
    EXPECT_NE(c.find(use), std::string::npos) << use << "\n" << c;
  EXPECT_NE(s.find("config:type=\"string\">" + sheet + "</config:config-item>"), std::string::npos) << s;
  EXPECT_NE(s.find("<config:config-item-map-entry config:name=\"" + sheet + "\"/>"), std::string::npos) << s;
  EXPECT_NE(s.find("config:name=\"Totals\""), std::string::npos);
  // The printer item is taken out whole and not edited in place, and the message has to tell the
  // user so.
  EXPECT_EQ(s.find("PrinterSetup"), std::string::npos) << s;
  EXPECT_NE(r.message.value_or("").find("printer settings removed from the view settings (held personal data)"),
            std::string::npos);
  // Searching for the first name alone also catches a use that was only partly replaced.
  EXPECT_EQ(c.find("Anna"), std::string::npos);
}

TEST_F(OdfPackageTest, PicturesAndDrawingsAreReadThroughThePictureSeamAndTheThumbnailTurnsWhite) {
  // The name sits in a JPEG comment segment, apart from the picture data, so it can be removed
  // without reading the image.
  const std::string signed_jpeg = tw::test::jpeg("photo", tw::test::segment(0xFE, "signed by Anna Berg"));
  // This drawing and the next hold the name as text records: one-byte characters in the WMF,
  // UTF-16 in the EMF. The EMF is packed under an .svm name.
  const std::string drawing = tw::test::wmf::wmf({tw::test::wmf::text_out(10, 10, "Anna Berg")});
  const std::string emf_drawing = tw::test::emf::emf({tw::test::emf::text_w(10, 10, U"Anna Berg")});
  std::string src = test::odt(test::text_doc("<text:p>Hello</text:p>"),
                              {{"Thumbnails/thumbnail.png", tw::test::jpeg("thumb")},
                               {"Pictures/1.jpg", signed_jpeg},
                               {"Pictures/2.wmf", drawing},
                               {"Pictures/3.svm", emf_drawing}});
  write_file(dir / "in" / "pics.odt", src);
  fs::create_directories(dir / "out");
  // Stands in for the picture reader and records the pictures it is given. process_legacy is
  // called directly because run has no way to pass it in.
  tw::test::ScriptedPictures seam;
  FileStats r = process_legacy(dir / "in" / "pics.odt", dir / "out" / "pics.odt", shared, {}, &seam);
  EXPECT_EQ(r.status, FileStatus::ok) << r.message.value_or("");
  auto ms = test::members_of(out("pics.odt"));
  // The thumbnail comes back as the seam's white picture, while the photo below comes back
  // covered. A preview shows the document's first page, so it is blanked and not searched.
  EXPECT_EQ(member(ms, "Thumbnails/thumbnail.png"), tw::test::jpeg("WHITE"));
  EXPECT_EQ(member(ms, "Pictures/1.jpg"), tw::test::jpeg("COVERED"));
  // The recorded picture equals the photo without its comment segment, so the hidden details went
  // before the seam saw it. The thumbnail is not in the list, so it was never sent for reading.
  EXPECT_EQ(seam.seen, std::vector<std::string>{tw::test::jpeg("photo")}) << "stripped first, read once";
  for (const char* name : {"Pictures/2.wmf", "Pictures/3.svm"}) {
    EXPECT_EQ(member(ms, name).find("Anna Berg"), std::string::npos) << name;
    // The first search covers one-byte text and this one UTF-16, so the name is caught in
    // whichever form a drawing stores it.
    EXPECT_EQ(member(ms, name).find(office::utf16le(U"Anna Berg")), std::string::npos) << name;
  }
  std::string msg = r.message.value_or("");
  EXPECT_NE(msg.find("document preview thumbnail blanked"), std::string::npos) << msg;
  EXPECT_NE(msg.find("hidden picture details (author, comments, location) removed"), std::string::npos) << msg;
  EXPECT_EQ(r.by_type_of("PERSON"), 4);  // two in the picture, one in each drawing
  EXPECT_TRUE(r.ocr);
  EXPECT_EQ(r.boxes, 1);

  // Without the seam every picture stays unread and the file is not checked.
  r = process_legacy(dir / "in" / "pics.odt", dir / "out" / "pics2.odt", shared, {}, nullptr);
  // With no seam the call still returns a result instead of throwing, but the status must not be
  // ok while a picture is unread.
  EXPECT_EQ(r.status, FileStatus::unsupported);
  EXPECT_NE(r.message.value_or("").find("embedded pictures not checked (OCR unavailable)"), std::string::npos);
}

TEST_F(OdfPackageTest, ObjectsThatCannotBeCheckedLeaveWithPreviewAndManifestEntries) {
  // content_first sets whether the text comes before or after the object in the archive. In the
  // second case the object is met before the text that teaches the name.
  struct Case {
    std::string name, object;
    bool content_first;
  };
  // The second object holds the name in capitals: only the name learned from
  // the text, in the real pass, shows it, so it fails there alone.
  std::vector<Case> cases = {{"unreadable in the dry pass", ole_object("note for anna@example.com"), true},
                             {"failing only in the real pass", ole_object("REPORT ANNA BERG"), false}};
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> members = {
        {"mimetype", "application/vnd.oasis.opendocument.text"}};
    std::pair<std::string, std::string> text = {"content.xml", test::text_doc("<text:p>Anna Berg</text:p>")};
    if (c.content_first) members.push_back(text);
    members.push_back({"Object 1", c.object});
    // The preview is a picture of the object, so it must go with it even though its own bytes hold
    // nothing personal.
    members.push_back({"ObjectReplacements/Object 1", "preview"});
    if (!c.content_first) members.push_back(text);
    members.push_back({"META-INF/manifest.xml", test::manifest({"content.xml", "Object 1", "ObjectReplacements/Object 1"})});
    FileStats r = run("obj.odt", test::package(members));
    auto ms = test::members_of(out("obj.odt"));
    EXPECT_FALSE(has_member(ms, "Object 1")) << c.name;
    EXPECT_FALSE(has_member(ms, "ObjectReplacements/Object 1")) << c.name;
    std::string m = member(ms, "META-INF/manifest.xml");
    // "Object 1" is also the end of the preview's path, so this one search covers both manifest
    // entries. The next check makes sure the rest of the manifest was kept.
    EXPECT_EQ(m.find("Object 1"), std::string::npos) << c.name << "\n" << m;
    EXPECT_NE(m.find("manifest:full-path=\"content.xml\""), std::string::npos) << c.name;
    EXPECT_NE(r.message.value_or("").find("an embedded object could not be checked and was removed"),
              std::string::npos) << c.name;
  }
}

TEST_F(OdfPackageTest, BadInputFailsAloneWithItsReason) {
  // A valid package that the cut, oversized and nested cases are made from, so each of them fails
  // for its one planted fault.
  std::string good = test::odt(test::text_doc("<text:p>Hello</text:p>"));
  std::string huge = good;
  {
    // A content part that declares four gigabytes unpacked.
    zip::Reader r(zip::memory_source(good));
    // Index 1 is content.xml, because odt writes mimetype first.
    const zip::Entry& e = r.entries()[1];
    // Just below 0xFFFFFFFF, the value zip reserves to say that the real size is in a zip64 field,
    // so this one is taken as an ordinary size.
    uint32_t big = 0xFFFFFFF0u;
    // Copies the number's bytes as they lie in memory, which gives the little-endian order zip
    // needs only on a little-endian machine.
    std::string le(reinterpret_cast<const char*>(&big), 4);
    // The unpacked size is at offset 22 of a local header and at offset 24 of a central record.
    // Both are patched, so the two headers agree with each other.
    huge.replace(e.local_offset + 22, 4, le);
    // Central records follow the archive order, so the first hit is mimetype. The next search
    // starts 4 bytes further on, past that signature, and finds content.xml.
    size_t central = huge.find(std::string("PK\x01\x02", 4));
    central = huge.find(std::string("PK\x01\x02", 4), central + 4);  // the second record: content.xml
    huge.replace(central + 24, 4, le);
  }
  // A content part whose 8 MB of data declare 100 bytes, the form a zip
  // bomb takes: the file fails as damaged (the zip reader stops just past
  // the declared size).
  std::string liar = test::odt(test::text_doc("<text:p>" + std::string(8 << 20, ' ') + "</text:p>"));
  {
    zip::Reader r(zip::memory_source(liar));
    const zip::Entry& e = r.entries()[1];
    // Only the declared size is changed; the compressed data still unpacks to more than 8 MB. The
    // fault therefore shows while unpacking, not when the headers are read.
    uint32_t small = 100;
    std::string le(reinterpret_cast<const char*>(&small), 4);
    liar.replace(e.local_offset + 22, 4, le);
    size_t central = liar.find(std::string("PK\x01\x02", 4));
    central = liar.find(std::string("PK\x01\x02", 4), central + 4);
    liar.replace(central + 24, 4, le);
  }
  // Each round packs the previous package as inner.odt, which puts the good file 40 levels down.
  // The count has to stay above the limit behind NESTING_REASON for the case to be refused.
  std::string nested = good;
  for (int i = 0; i < 40; ++i)
    nested = test::package({{"mimetype", "application/vnd.oasis.opendocument.text"},
                            {"content.xml", test::text_doc("<text:p>x</text:p>")},
                            {"inner.odt", nested}});
  // Fully expanded, b is only 4 times 10, or 40 characters. The refusal must therefore come from
  // the entity declarations themselves, not from the size they reach.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                     "<office:document-content" + test::NS + ">&b;</office:document-content>";
  struct Case {
    std::string name, bytes, reason;
  };
  // Reasons are compared word for word, so a changed message must be changed here too. cut.odt
  // still begins like a zip and junk.ods does not, which gives them different reasons. The same
  // entity text is used in a package and as a flat file, and each form has its own wording.
  std::vector<Case> cases = {
      {"cut.odt", good.substr(0, good.size() / 2), "damaged file: it looks like a zip package but cannot be opened"},
      {"junk.ods", "no zip at all", "not a valid OpenDocument file (damaged zip)"},
      {"empty.odt", test::package({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"styles.xml", "<a/>"}}),
       "not an OpenDocument file (no content.xml)"},
      {"locked.odt",
       test::package({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "x"},
                      {"META-INF/manifest.xml", "<manifest:encryption-data/>"}}),
       "password-protected document: cannot be read without its password"},
      {"huge.odt", huge, "a part of the file is too large to unpack; could not be read"},
      {"liar.odt", liar, "not a valid OpenDocument file (damaged zip)"},
      {"deep.odt", nested, NESTING_REASON},
      {"bomb.odt", test::odt(bomb), "file holds XML entity declarations (a possible entity bomb); could not be read"},
      {"broken.odt", test::odt("<office:document-content"), "damaged OpenDocument part (not well-formed XML)"},
      {"broken.fodt", "<?xml version=\"1.0\"?><office:document", "damaged flat OpenDocument file (not well-formed XML)"},
      {"bomb.fods", bomb, "damaged flat OpenDocument file (XML entity declarations)"},
  };
  for (const Case& c : cases) {
    try {
      run(c.name, c.bytes);
      // Reached only if run returns normally. It records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << c.name << " was not refused";
    } catch (const Error& e) {
      EXPECT_EQ(e.tw_reason, c.reason) << c.name;
    }
    // A refused file must leave nothing behind, not even a partial copy. The directory is shared
    // by all cases, so a leftover also fails the ones after it.
    EXPECT_TRUE(fs::is_empty(dir / "out")) << c.name;
  }
}

TEST_F(OdfPackageTest, FlatFilesAndEmbeddedDocumentsAreRead) {
  // A flat file keeps metadata and body in one XML document, so the author and the letter text are
  // both checked in a single output.
  std::string flat = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document" + test::NS +
                     " office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:meta><dc:creator>Anna Berg"
                     "</dc:creator></office:meta><office:body><office:text><text:p>Dear Anna Berg</text:p>"
                     "</office:text></office:body></office:document>";
  FileStats r = run("letter.fodt", flat);
  EXPECT_EQ(r.status, FileStatus::ok);
  EXPECT_EQ(out("letter.fodt").find("Anna Berg"), std::string::npos);
  // The text before the name stays, so the copy was edited and not emptied.
  EXPECT_NE(out("letter.fodt").find("<text:p>Dear "), std::string::npos);
  // A flat file saved under a package's name, and a package inside a package.
  FileStats r2 = run("flat.ott", flat);
  // The .ott name promises a package but the bytes are plain XML, so the form has to be told from
  // the content and not from the extension.
  EXPECT_EQ(out("flat.ott").find("Anna Berg"), std::string::npos);
  std::string inner = test::odt(test::text_doc("<text:p>Anna Berg</text:p>"));
  run("outer.odt", test::odt(test::text_doc("<text:p>x</text:p>"), {{"Attachments/inner.odt", inner}}));
  // Unpacks twice: the inner package is taken out of the outer copy and then opened itself.
  auto ms = test::members_of(member(test::members_of(out("outer.odt")), "Attachments/inner.odt"));
  EXPECT_EQ(member(ms, "content.xml").find("Anna Berg"), std::string::npos);
  EXPECT_EQ(r2.status, FileStatus::ok);
}

TEST_F(OdfPackageTest, TooManyCellsAreRefusedBeforeParsing) {
  std::string cells;
  // One cell is 19 characters, so 1,000,001 of them need about 19,000,019 bytes. Reserving a
  // little more avoids repeated copying while the string grows.
  cells.reserve(20'000'100);
  // The <= gives one cell more than MAX_CELLS, the smallest number that must be refused.
  for (size_t i = 0; i <= MAX_CELLS; ++i) cells += "<table:table-cell/>";
  std::string src = test::package({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                   {"content.xml", test::sheet_doc("<table:table><table:table-row>" + cells +
                                                                   "</table:table-row></table:table>")}});
  try {
    run("big.ods", src);
    ADD_FAILURE() << "not refused";
  } catch (const Error& e) {
    EXPECT_EQ(e.tw_reason, "the workbook holds more than 1,000,000 cells, too many to read; split it into smaller workbooks");
  }
}

// A sheet of 12,000 cells has its cells detected in batches on all the
// run's file threads, and its copy is the same with one file thread and with
// four.
TEST(OdfSheetThreads, ASheetOf12000CellsGivesTheSameBytesWithOneAndFourFileThreads) {
  // The name lists are indexed from 0 to 9 below, so each needs at least ten entries.
  const auto& first = tw::test::STAFF_FIRST;
  const auto& last = tw::test::STAFF_LAST;
  tw::test::ListEngine engine = tw::test::staff_engine();
  auto cell = [](const std::string& t) { return "<table:table-cell><text:p>" + t + "</text:p></table:table-cell>"; };
  std::string rows = "<table:table-row>" + cell("Name") + cell("Manager") + cell("Note") + cell("Email") +
                     cell("Department") + cell("Salary") + "</table:table-row>";
  // Starts at 1 because the header row is the first: 1 + 1999 rows of 6 cells make 12,000.
  for (int r = 1; r < 2000; ++r) {
    // The last digit of r picks the first name and the tens digit the last name, so pairs repeat
    // every 100 rows. Row 57 takes first[7] and last[5].
    std::string name = std::string(first[r % 10]) + " " + last[(r / 10) % 10];
    // Other divisors make the manager differ from the name in the same row: for row 57 they give
    // first[8] and last[9].
    std::string manager = std::string(first[(r / 7) % 10]) + " " + last[(r / 3) % 10];
    // The same name stands alone in one cell and inside a sentence in the note. The address uses
    // the first name with the row number, and the salary is stored both as a value and as text.
    rows += "<table:table-row>" + cell(name) + cell(manager) +
            cell("Called " + name + " about order " + std::to_string(r * 7)) +
            cell(std::string(first[r % 10]) + "." + std::to_string(r) + "@example.org") +
            cell(r % 3 ? "Finance" : "Sales") +
            "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(30000 + r) +
            "\"><text:p>" + std::to_string(30000 + r) + "</text:p></table:table-cell></table:table-row>";
  }
  tw::test::Scratch dir;
  write_file(dir / "Src" / "staff.ods",
             test::package({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                            {"content.xml", test::sheet_doc("<table:table table:name=\"Staff\">" + rows + "</table:table>")}}));
  std::vector<std::string> copies = tw::test::copies_on_one_and_four_threads(dir, "Src", "staff.ods", engine);
  // Both copies must exist before they are indexed.
  ASSERT_EQ(copies.size(), 2u);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two whole archives.
  EXPECT_TRUE(copies[0] == copies[1]);
  std::string sheet = member(test::members_of(copies[1]), "content.xml");
  // Equal copies could also mean that neither was changed. A staff name must be gone, and an
  // ordinary department cell must still be there.
  EXPECT_EQ(sheet.find("Tomas Lindqvist"), std::string::npos);
  EXPECT_NE(sheet.find("<text:p>Finance</text:p>"), std::string::npos);
}

}  // namespace
}  // namespace tw::odf
