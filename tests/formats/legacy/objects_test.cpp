// Embedded objects: a packaged document is redacted by its own handler with
// its stored names and paths, objects that cannot be rewritten fail, and
// property sets holding personal data are dropped.
#include <gtest/gtest.h>

#include "app/format_handlers.h"
#include "core/text.h"
#include "formats/cfb/cfb.h"
#include "formats/legacy/objects.h"
#include "formats/legacy/rtf.h"
#include "formats/zip/zip.h"
#include "run/registry.h"
#include "tests/run/helpers.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using legacy::Context;
using legacy::ObjFail;

// Appends v low byte first, whatever the byte order of the machine: 0x0501 becomes 01 05 00 00.
// Each other builder in this file that needs a length or a number goes through here.
void put32(std::string& o, uint32_t v) {
  for (int k = 0; k < 4; ++k) o += static_cast<char>(v >> (8 * k));
}
// The prefix counts the bytes of s and nothing else, so a caller whose field needs a closing zero
// byte must put it into s, as ole1 does for the class name.
std::string lp(const std::string& s) {
  std::string o;
  put32(o, static_cast<uint32_t>(s.size()));
  return o + s;
}
// The prefix counts characters, not bytes: "ab" gives 02 00 00 00 61 00 62 00. Putting a zero
// after each char is UTF-16 only for ASCII text, so pass nothing else.
std::string wide(const std::string& s) {
  std::string o;
  put32(o, static_cast<uint32_t>(s.size()));
  for (char c : s) o += std::string{c, '\0'};
  return o;
}
// Builds an embedded object in the old OLE 1 layout: version, format, then class, topic and item
// names, then the native data. A second version with format 0 closes it and says that no picture
// follows. Passing format 1 makes a linked object instead.
std::string ole1(const std::string& cls, const std::string& native, uint32_t format = 2) {
  std::string o;
  put32(o, 0x0501);
  put32(o, format);
  o += lp(cls + '\0') + lp("") + lp("") + lp(native);
  put32(o, 0x0501);
  put32(o, 0);
  return o;
}

// The fixture knows one name, Anna Berg. Installing the format handlers matters because context()
// hands the registry to the inner runner, which needs a handler for the packaged docx. The engine
// is declared before the shared engine built on it, and must stay so.
class ObjectsTest : public ::testing::Test {
 protected:
  ObjectsTest() : engine({{U"Anna Berg", "PERSON"}}), shared(engine) {
    install_format_handlers(registry);

  }
  // Each call gives a new Context, so counts and warnings of one case do not reach the next.
  Context context() { return Context(shared, legacy::inner_runner(registry)); }
  test::ListEngine engine;
  SharedEngine shared;
  Registry registry;

};

TEST_F(ObjectsTest, PackagedDocumentIsRedactedWithItsNamesAndPaths) {
  std::string docx = test::read_file(fs::path(OFFICE_FIXTURES) / "letter.docx");
  // Lays out a package by hand: label, original path, temporary path, the document, then the same
  // three names again as wide strings. Every copy carries a personal value, so a single copy left
  // alone fails the test. Literals holding zero bytes are given their length, as they would
  // otherwise end at the first zero.
  std::string native = std::string("\x02\x00", 2) + "Anna Berg notes.docx" + '\0' +
                       "C:\\Users\\jsmith\\Desktop\\Anna Berg notes.docx" + '\0' + std::string("\x00\x00\x03\x00", 4) +
                       lp("C:\\Users\\jsmith\\AppData\\Local\\Temp\\notes.docx" + std::string(1, '\0')) + lp(docx) +
                       wide("C:\\Users\\jsmith\\AppData\\Local\\Temp\\notes.docx") + wide("Anna Berg notes.docx") +
                       wide("C:\\Users\\jsmith\\Desktop\\Anna Berg notes.docx");
  Context ctx = context();
  std::string out = legacy::objdata_redact(ole1("Package", native), ctx);
  EXPECT_EQ(out.find("jsmith"), std::string::npos);
  EXPECT_EQ(out.find("Anna Berg"), std::string::npos);
  // The wide copies need their own search, since the 8-bit one cannot match them. The length is
  // 11: six letters and the five zeros between them.
  EXPECT_EQ(out.find(std::string("j\0s\0m\0i\0t\0h", 11)), std::string::npos);
  // Only the personal parts of a path may go; a folder name such as Desktop has to survive.
  EXPECT_NE(out.find("Desktop"), std::string::npos);
  // The four bytes before the ZIP signature are the length prefix of the document. Reading it back
  // from the output, instead of using docx.size(), proves that it was rewritten to fit the
  // redacted document; a wrong one would hand the reader a cut or overlong archive.
  size_t pk = out.find("PK\x03\x04");
  ASSERT_NE(pk, std::string::npos);
  uint32_t size = 0;
  for (int k = 0; k < 4; ++k) size |= static_cast<uint32_t>(static_cast<uint8_t>(out[pk - 4 + k])) << (8 * k);
  zip::Reader z(zip::memory_source(std::string_view(out).substr(pk, size)));
  for (const auto& e : z.entries())
    if (e.name == "word/document.xml") EXPECT_EQ(z.read(e, 1 << 24).find("Anna Berg"), std::string::npos);
  EXPECT_GE(ctx.stats().replacements, 1);
}

TEST_F(ObjectsTest, ObjectsThatCannotBeRewrittenFail) {
  Context ctx = context();
  EXPECT_THROW(legacy::objdata_redact(ole1("Package", "x", 1), ctx), ObjFail);  // linked
  cfb::Node root;
  root.name = "Root Entry";
  cfb::Node word;
  word.name = "WordDocument";
  word.stream = true;
  // The text holds no known name, so the failure comes from the kind of object and not from a
  // finding.
  word.data = "some text of the document";
  root.kids.push_back(word);
  EXPECT_THROW(legacy::objdata_redact(cfb::write(root), ctx), ObjFail);
  // Bytes that are no object at all fail only when they name someone; the next line shows that
  // harmless ones come back unchanged.
  EXPECT_THROW(legacy::objdata_redact("notes about Anna Berg", ctx), ObjFail);
  EXPECT_EQ(legacy::objdata_redact("plain words only", ctx), "plain words only");
}

TEST_F(ObjectsTest, PropertySetHoldingPersonalDataIsDropped) {
  cfb::Node root;
  root.name = "Root Entry";
  cfb::Node props, data;
  props.name = "\x05SummaryInformation";
  props.stream = true;
  // The name starts at offset 16 and has zeros on both sides, 33 bytes in all. The other stream
  // holds nothing personal and must stay.
  props.data = std::string(16, '\0') + "Anna Berg" + std::string(8, '\0');
  data.name = "CONTENTS_DATA";
  data.stream = true;
  data.data = std::string(40, '\x01');
  root.kids = {props, data};
  Context ctx = context();
  std::string out = legacy::objdata_redact(cfb::write(root), ctx);
  cfb::Node back = cfb::read(out);
  // Stops the test here if the count is wrong, because the next line indexes the first child.
  ASSERT_EQ(back.kids.size(), 1u);
  EXPECT_EQ(back.kids[0].name, "CONTENTS_DATA");
}

// Overwrites four bytes in place, low byte first, so offsets found earlier stay valid. The caller
// must make sure that at + 3 lies inside b.
void set32(std::string& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
}

// Hostile objects in an RTF file: a packaged file named to climb out of its
// folder is read inside it; a packaged document that unpacks without bound
// and a compound file whose directory loops are replaced by their picture
// with a warning. No planted value stays either way.
TEST_F(ObjectsTest, HostileObjectsStayInTheirFolderAndFailClearly) {
  auto packaged = [](const std::string& name, const std::string& data) {
    std::string native = std::string("\x02\x00", 2) + name + '\0' + name + '\0' + std::string("\x00\x00\x03\x00", 4) +
                         lp(name + std::string(1, '\0')) + lp(data);
    return ole1("Package", native);
  };
  // A package whose document part claims almost 4 GB: 10 MB of zeros.
  zip::StringSink sink;
  {
    zip::Writer w(sink);
    zip::NewMember m;
    m.raw_name = "word/document.xml";
    w.add(m, std::string(10 << 20, '\0') + "Anna Berg");
    w.finish("");
  }
  std::string bomb = sink.bytes;
  size_t central = bomb.find(std::string("PK\x01\x02", 4));
  // The unpacked size stands at offset 22 of the local header and at offset 24 of the central one.
  // Both get the same claim, so that the size is at issue and not a mismatch. 0xFFFFFFF0 stays
  // below 0xFFFFFFFF, which would mean a ZIP64 size.
  set32(bomb, 22, 0xFFFFFFF0);
  set32(bomb, central + 24, 0xFFFFFFF0);
  // A compound file whose only stream is its own left sibling.
  cfb::Node root;
  root.name = "Root Entry";
  cfb::Node contents;
  contents.name = "CONTENTS";
  contents.stream = true;
  contents.data = "notes about Anna Berg";
  root.kids = {contents};
  std::string loop = cfb::write(root);
  // Byte 48 of the header gives the first directory sector, and sector n starts at 512 * (n + 1)
  // because the header fills the first 512 bytes: sector 1 is at 1024. Reading one byte is enough
  // while sector numbers stay below 256.
  size_t dir_at = 512 * (1 + static_cast<size_t>(static_cast<uint8_t>(loop[48])));
  uint32_t child = static_cast<uint8_t>(loop[dir_at + 76]);
  // Directory entries are 128 bytes long. The root's child number is at offset 76, an entry's left
  // sibling at 68. For child 1 the write lands at dir_at + 196, and a walk that follows left
  // siblings would never end.
  set32(loop, dir_at + 128 * child + 68, child);

  std::string docx = test::read_file(fs::path(OFFICE_FIXTURES) / "letter.docx");
  const std::string replaced = "an embedded object could not be checked and was replaced by its picture";
  struct Case {
    std::string what, objdata;
    bool flattened;
  } cases[] = {
      {"climbing name", packaged("../../x.doc", docx), false},
      {"unpacks without bound", packaged("notes.docx", bomb), true},
      {"looping directory", loop, true},
  };
  fs::path tmp = fs::temp_directory_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string src = "{\\rtf1 A{\\object\\objemb{\\*\\objdata " + test::hex(c.objdata) +
                      "}{\\result{\\pict\\pngblip 89504e47}}}B}";
    Context ctx = context();
    ctx.set_dry(true);
    legacy::rtf_redact(src, ctx);
    // Both passes run over the same source with the same Context; only the output of the real pass
    // is checked.
    ctx.begin_real_pass();
    std::string out = legacy::rtf_redact(src, ctx);
    EXPECT_EQ(out.find(test::hex("Anna Berg")), std::string::npos);
    std::string message = ctx.stats().message.value_or("");
    EXPECT_EQ(message.find(replaced) != std::string::npos, c.flattened) << message;
    // The whole object group shrinks to a group with the result picture, while the text A and B
    // around it stays.
    if (c.flattened) EXPECT_EQ(out, "{\\rtf1 A{{\\pict\\pngblip 89504e47}}B}");
    // Two steps up from a folder directly in the temporary folder lead to its parent, and from one
    // a level deeper to the temporary folder itself, so both places are checked.
    EXPECT_FALSE(fs::exists(tmp / "x.doc"));
    EXPECT_FALSE(fs::exists(tmp.parent_path() / "x.doc"));
  }
}

TEST_F(ObjectsTest, ProbeTextOverTheLimitCountsAsPersonal) {
  Context ctx = context();
  // The limit itself is still probed and found harmless. One character more counts as personal
  // although the text names nobody, so text too long to probe is never passed as harmless.
  EXPECT_FALSE(ctx.has_pii({std::u32string(Context::PROBE_LIMIT, U'a')}));
  EXPECT_TRUE(ctx.has_pii({std::u32string(Context::PROBE_LIMIT + 1, U'a')}));
}

}  // namespace
}  // namespace tw
