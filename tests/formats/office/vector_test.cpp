// Drawings inside packages: EMF, WMF (with the EMF it carries) and SVG
// members, packed or not, have their strings read with the package's text and
// their stand-ins written into their own records; what cannot be read is
// reported by folder and extension, and a drawing in which nothing changed
// keeps its bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>

#include "formats/contract/pictures.h"
#include "core/text.h"
#include "formats/office/handler.h"
#include "formats/office/vector.h"
#include "formats/office/wmf.h"
#include "formats/text/mail_transfer.h"
#include "formats/zip/codec.h"
#include "formats/zip/zip.h"
#include "tests/formats/zip/zip_members.h"
#include "tests/formats/office/drawing_fixtures.h"
#include "tests/formats/office/zip_fixtures.h"
#include "tests/run/helpers.h"

namespace tw {
namespace {

namespace E = test::emf;
namespace W = test::wmf;
using office::le16;
using office::le32;
using test::read_file;
using test::write_file;
using test::zip_of;

// Compresses in a single deflate call, with no loop, because the output buffer is sized beforehand
// for the worst case.
std::string gz(const std::string& data) {
  z_stream z{};
  // Window bits 31 is 15 for the largest window plus 16 for a gzip wrapper; plain 15 would write a
  // zlib stream instead, which is not what an .emz member holds.
  deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  // The buffer was sized for the worst case, so the unused tail has to go or it would follow the
  // gzip trailer as stray zero bytes.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
// Uses the same window bits as gz(). Data that does not inflate becomes a marker text, so a broken
// packed member fails the caller's search for kept text instead of throwing on an empty optional.
std::string gunzip(std::string_view data) { return zip::inflate_whole(data, 31, 1 << 26).value_or("(not gzip)"); }

const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships";

// A minimal document with extra members added. No relationship points at those members, so the
// tests built on it also show that a drawing is found by its place in the package, not by being
// shown on a page.
std::map<std::string, std::string> docx(std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> parts = {
      {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                              "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + PKG_REL + "\"><Relationship Id=\"rId1\" Type=\"" +
                          REL + "/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                            "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>Quarterly figures</w:t></w:r></w:p>"
                            "</w:body></w:document>"},
  };
  // std::map::merge moves over only keys that are not yet present: an extra member named like one
  // of the three base parts would be left out, not replace it.
  parts.merge(extra);
  return parts;
}

using test::members;

// The length is given because the bytes hold a zero, at which a string built from the bare literal
// would end.
const std::string COVERED_JPEG = std::string("\xFF\xD8\xFF\xDB\x00\x04" "ok" "\xFF\xD9", 10);

// The seam scripted: every picture comes back as another JPEG, every bitmap
// with its first pixel blackened.
class ScriptedPictures : public Pictures {
 public:
  // Ignores its input and returns fixed bytes, so a test can search the output for exactly
  // COVERED_JPEG and know that the picture went through the seam. The stats set here are what the
  // tests later see as the file's ocr flag.
  PictureRedaction redact(std::string_view, const std::string&, HandlerEngine&) override {
    PictureRedaction r;
    r.status = PictureStatus::redacted;
    r.bytes = COVERED_JPEG;
    r.stats.ocr = true;
    r.stats.boxes = 1;
    r.stats.count("PERSON", 1);
    return r;
  }
  // Copies the bitmap and changes only the three bytes of its first pixel, so its dimensions stay
  // and the result can go back into a record of the same size. The bitmap must have at least one
  // pixel.
  PixelRedaction redact_pixels(const Pixels& px, HandlerEngine&) override {
    PixelRedaction r;
    r.status = PictureStatus::redacted;
    r.pixels = px;
    r.pixels.rgb[0] = r.pixels.rgb[1] = r.pixels.rgb[2] = 0;
    r.stats.ocr = true;
    r.stats.boxes = 1;
    return r;
  }
  std::optional<std::string> blank(std::string_view) override { return std::nullopt; }
};

// Each test gets its own scratch folder, engine and scripted pictures. A test calls run() to write
// and process a package, then out() to read the members of the result from disk.
class Drawings : public ::testing::Test {
 protected:
  // "Berg" is listed beside the full name so that a surname standing alone is detected as well.
  // "Tarn Ltd" and "Org chart" are not listed, and the tests use them as text that must survive.
  Drawings()
      : engine({{U"Anna Berg", "PERSON"}, {U"anna.berg@example.com", "EMAIL"}, {U"Berg", "PERSON"}}), shared(engine) {}
  // The input and output paths are fixed, so a test that loops over cases overwrites the previous
  // case's files; out() must be read before the next run().
  FileStats run(const std::map<std::string, std::string>& parts) {
    write_file(dir / "in.docx", zip_of(parts));
    return process_office(dir / "in.docx", dir / "out" / "in.docx", shared, nullptr, &seam);
  }
  std::map<std::string, std::string> out() { return members(read_file(dir / "out" / "in.docx")); }
  // Compares the whole note, so a changed folder pattern or wording fails the test.
  static bool noted(const FileStats& s, const std::string& note) {
    return std::find(s.notes.begin(), s.notes.end(), note) != s.notes.end();
  }

  test::Scratch dir;
  test::ListEngine engine;
  // Must stay declared after engine: members are initialised in declaration order, and this one is
  // built from engine.
  SharedEngine shared;
  ScriptedPictures seam;
};

// The label and the name are separate text records on one line, at y 100, and the text to be kept
// stands on its own line at y 130. "Name:" has five characters and so five advances.
const std::string NAMED_EMF = E::emf({E::text_w(0, 100, U"Name:", {9, 9, 9, 9, 9}), E::text_w(80, 100, U"Anna Berg"),
                                      E::text_w(0, 130, U"Tarn Ltd")});

TEST_F(Drawings, NamesInDrawingsAreReplacedInTheirRecords) {
  // EMF records hold wide text and the WMF text records hold single bytes, so a surviving name has
  // to be looked for in both forms.
  const std::string wide_name = E::w(U"Anna Berg");
  // Here data is the drawing before packing, and packed tells the loop to gzip it. In the WMF with
  // its own text, "Name: Anna Berg" has 15 characters, hence 15 advances; in the last case the EMF
  // is cut into pieces of 100 bytes, so it spans several comment records.
  struct Case {
    const char* what;
    std::string member, data;
    bool packed;
  } cases[] = {
      {"EMF", "word/media/image1.emf", NAMED_EMF, false},
      {"EMZ", "word/media/image1.emz", NAMED_EMF, true},
      {"WMF with its own text", "word/media/image1.wmf",
       W::wmf({W::font(0), W::ext_text_out(0, 100, "Name: Anna Berg", std::vector<int16_t>(15, 7)),
               W::text_out(0, 130, "Tarn Ltd")}), false},
      {"WMF carrying an EMF", "word/media/image2.wmf", W::wmf(W::emf_comments(NAMED_EMF, 100)), false},
  };
  for (const Case& c : cases) {
    const std::string member = c.packed ? gz(c.data) : c.data;
    FileStats s = run(docx({{c.member, member}}));
    EXPECT_EQ(s.status, FileStatus::ok) << c.what << ": " << (s.notes.empty() ? "" : s.notes[0]);
    std::string got = out()[c.member];
    // Without unpacking, the searches below would pass on compressed bytes even if the name were
    // still inside.
    if (c.packed) got = gunzip(got);
    EXPECT_NE(got, c.data) << c.what;
    EXPECT_EQ(got.find(wide_name), std::string::npos) << c.what;
    EXPECT_EQ(got.find("Anna Berg"), std::string::npos) << c.what;
    // The kept text is wide or single-byte depending on the drawing's kind, so either form will
    // do.
    EXPECT_TRUE(got.find("Tarn Ltd") != std::string::npos || got.find(E::w(U"Tarn Ltd")) != std::string::npos)
        << c.what << ": the rest is kept";
    EXPECT_GE(s.by_type_of("PERSON"), 1) << c.what;
  }
}

TEST_F(Drawings, AnUnchangedDrawingKeepsItsBytesPackedOrNot) {
  // The private comment holds no listed name and must pass without a note, unlike the comment
  // naming a person in the next test.
  const std::string plain = E::emf({E::text_w(0, 0, U"Quarterly figures"), E::comment("PRIV binary blob 0000")});
  for (bool packed : {false, true}) {
    const auto parts = docx({{packed ? "word/media/image1.emz" : "word/media/image1.emf", packed ? gz(plain) : plain}});
    FileStats s = run(parts);
    EXPECT_EQ(s.status, FileStatus::ok) << packed;
    // Compares the whole package, so a drawing that was unpacked and packed again with other gzip
    // bytes would fail too. EXPECT_TRUE keeps binary data out of the failure message.
    EXPECT_TRUE(read_file(dir / "out" / "in.docx") == zip_of(parts)) << packed;
  }
}

TEST_F(Drawings, WhatCannotBeReadIsReportedByPlace) {
  std::string cut = NAMED_EMF;
  // Overwrites four bytes in place, so the drawing keeps its length and everything after the
  // damaged value stays at its offset.
  cut.replace(92, 4, E::u32(100000));
  // Two kinds of note are expected: "a drawing could not be read" when the drawing as a whole is
  // refused, and "text in a drawing could not be read" when it parses but holds text that cannot
  // be read or rewritten, such as glyph numbers or a script. The note gives the folder and
  // extension and leaves out the file name.
  struct Case {
    const char* what;
    std::string member, data, note;
  } cases[] = {
      {"a damaged EMF", "word/media/image1.emf", cut, "a drawing could not be read (word/media/*.emf)"},
      {"a WMF record of size 0", "word/media/image1.wmf", W::wmf({std::string(6, '\0') + "xx"}),
       "a drawing could not be read (word/media/*.wmf)"},
      {"a name in a private comment", "word/media/image1.emf", E::emf({E::comment("PRIV made for Anna Berg")}),
       "text in a drawing could not be read (word/media/*.emf)"},
      {"glyph numbers", "word/media/image1.emf", E::emf({E::text_out({{0, 0, E::w(U"\x12\x34"), {}, 0x10}}, true)}),
       "text in a drawing could not be read (word/media/*.emf)"},
      {"an SVG declaring entities", "word/media/image1.svg",
       "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY who \"Anna Berg\">]><svg xmlns=\"http://www.w3.org/2000/svg\">"
       "<text>&who;</text></svg>",
       "a drawing could not be read (word/media/*.svg)"},
      {"a name in an SVG script", "word/media/image1.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>\nvar who = 'Anna Berg';\n</script></svg>",
       "text in a drawing could not be read (word/media/*.svg)"},
      {"a packed member that is not gzip", "word/media/image1.emz", "\x1F\x8B garbage",
       "a drawing could not be read (word/media/*.emz)"},
  };
  for (const Case& c : cases) {
    FileStats s = run(docx({{c.member, c.data}}));
    EXPECT_EQ(s.status, FileStatus::unsupported) << c.what;
    EXPECT_TRUE(noted(s, c.note)) << c.what << ": " << (s.notes.empty() ? "" : s.notes[0]);
    // The member goes into the output unchanged, so the status and the note are the only signs
    // that it was not redacted.
    EXPECT_EQ(out()[c.member], c.data) << c.what << ": kept as it was";
  }
}

TEST_F(Drawings, SvgTextLabelsLinksAndPictures) {
  // 19 bytes, with the length given because of the zeros inside. The content differs from
  // COVERED_JPEG, so the two cannot be confused in the output.
  const std::string jpeg("\xFF\xD8\xFF\xDB\x00\x04" "qt" "\xFF\xDA\x00\x03\x01" "scan" "\xFF\xD9", 19);
  // Puts the name in several places: split over two tspans, where neither half is the full name,
  // in an aria-label, in a mailto link, and as a bare surname in a group outside any text element.
  // The title, the style and the link's scheme hold nothing personal.
  const std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><title>Org chart</title>"
      "<text x=\"0\" y=\"10\"><tspan x=\"0\">Anna</tspan><tspan x=\"40\">Berg</tspan></text>"
      "<g aria-label=\"Anna Berg\"><a xlink:href=\"mailto:anna.berg@example.com\"><rect/></a></g>"
      "<image xlink:href=\"data:image/jpeg;base64," + base64_encode(jpeg) + "\"/>"
      "<defs><style>.a{fill:red}</style></defs><g>Berg</g></svg>";
  FileStats s = run(docx({{"word/media/image1.svg", svg}}));
  EXPECT_EQ(s.status, FileStatus::ok) << (s.notes.empty() ? "" : s.notes[0]);
  const std::string got = out()["word/media/image1.svg"];
  EXPECT_TRUE(got.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << got;
  EXPECT_EQ(got.find("Anna"), std::string::npos) << got;
  EXPECT_EQ(got.find("Berg"), std::string::npos) << got;
  EXPECT_NE(got.find("mailto:"), std::string::npos) << got;
  EXPECT_NE(got.find("Org chart"), std::string::npos) << got;
  // The embedded picture must come back as the seam's JPEG, encoded as base64 again under the same
  // data prefix.
  EXPECT_NE(got.find("data:image/jpeg;base64," + base64_encode(COVERED_JPEG)),
            std::string::npos) << got;
  EXPECT_TRUE(s.ocr);
}

TEST_F(Drawings, BitmapsInsideDrawingsAreCovered) {
  // A row of 64 pixels at 24 bits is 192 bytes, already a multiple of four, so the rows need no
  // padding and the pixel data is exactly 64 * 64 * 3 = 12288 bytes. The grey fill makes one
  // blackened pixel a visible change.
  const std::string dib = E::stretch_dibits(64, 64, 24, 0, "", std::string(64 * 64 * 3, '\x7F'));
  const std::string d = E::emf({dib});
  FileStats s = run(docx({{"word/media/image1.emf", d}}));
  const std::string got = out()["word/media/image1.emf"];
  // The pixels are written back into their own record, so the drawing changes without changing
  // length.
  ASSERT_EQ(got.size(), d.size());
  EXPECT_NE(got, d);
  EXPECT_EQ(s.boxes, 1);
}

// A Word document showing drawings (by relationship id) in its body.
std::map<std::string, std::string> docx_showing(const std::map<std::string, std::string>& drawings) {
  // Both strings grow in the same loop so that each drawing's relationship and the picture in the
  // body share one id. The map is ordered by member name: image1.emf takes rId1 and image2.wmf
  // takes rId2.
  std::string body, rels;
  int n = 0;
  for (const auto& [member, data] : drawings) {
    ++n;
    std::string id = "rId" + std::to_string(n);
    // Targets are relative to the folder of document.xml, so the leading "word/" is cut:
    // "word/media/image1.emf" becomes "media/image1.emf". Every member passed in must therefore
    // start with "word/".
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + REL + "/image\" Target=\"" + member.substr(5) + "\"/>";
    // The extent of 3600000 by 1200000 has the same 3 to 1 shape as the 600 by 200 chart.svg, so
    // the picture is not stretched.
    body += "<w:p><w:r><w:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
            "wordprocessingDrawing\"><wp:extent cx=\"3600000\" cy=\"1200000\"/><wp:docPr id=\"" + std::to_string(n) +
            "\" name=\"d\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
            "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic xmlns:pic=\"http://schemas."
            "openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"" + std::to_string(n) +
            "\" name=\"d\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + id + "\"/><a:stretch>"
            "<a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"3600000\" "
            "cy=\"1200000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
            "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  }
  // Unlike docx(), this declares content types for relationships, EMF, WMF and the main document,
  // because here the office suite itself has to open the package and show the pictures.
  std::map<std::string, std::string> parts = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"emf\" ContentType=\"image/x-emf\"/>"
       "<Default Extension=\"wmf\" ContentType=\"image/x-wmf\"/><Override PartName=\"/word/document.xml\" ContentType="
       "\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + PKG_REL + "\"><Relationship Id=\"rId1\" Type=\"" +
                          REL + "/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/_rels/document.xml.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + PKG_REL + "\">" + rels + "</Relationships>"},
      {"word/document.xml", "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                            "wordprocessingml/2006/main\" xmlns:r=\"" + REL + "\"><w:body><w:p><w:r><w:t>Org chart</w:t>"
                            "</w:r></w:p>" + body + "</w:body></w:document>"},
  };
  for (const auto& [member, data] : drawings) parts[member] = data;
  return parts;
}

// Lets a text be matched when the page reader has put spaces or line breaks between its letters;
// both sides of the comparison must go through it.
std::string without_blanks(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
  return s;
}

TEST_F(Drawings, DrawingsMadeByTheOfficeSuiteShowTheStandIns) {
  // Both tools are needed: soffice makes the drawings and the PDF, and pdftotext reads the page
  // back. Without them the test is skipped, not failed.
  if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the office suite's Draw and Writer packages and pdftotext are needed";
  // Points the suite's profile at the scratch folder, so the run neither reads nor changes the
  // user's own settings.
  const std::string home = "HOME=" + dir.path().string() + " ";
  const std::string in = "cd '" + dir.path().string() + "' && " + home;
  write_file(dir / "chart.svg",
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"200\"><text x=\"20\" y=\"50\" "
             "font-size=\"24\">Name: Anna Berg</text><text x=\"20\" y=\"100\" font-size=\"24\">Tarn Ltd</text></svg>");
  for (const char* to : {"emf", "wmf"})
    ASSERT_EQ(std::system((in + "soffice --headless --convert-to " + to + " chart.svg >/dev/null 2>&1").c_str()), 0);
  const auto parts = docx_showing({{"word/media/image1.emf", read_file(dir / "chart.emf")},
                                   {"word/media/image2.wmf", read_file(dir / "chart.wmf")}});
  FileStats s = run(parts);
  EXPECT_EQ(s.status, FileStatus::ok) << (s.notes.empty() ? "" : s.notes[0]);
  const std::string outdir = (dir / "out").string();
  ASSERT_EQ(std::system(("cd '" + outdir + "' && " + home +
                         "soffice --headless --convert-to pdf in.docx >/dev/null 2>&1 && pdftotext in.pdf in.txt").c_str()),
            0);
  const std::string text = read_file(dir / "out" / "in.txt");
  // The two parts of the name are searched for separately, because text extraction may place them
  // apart.
  EXPECT_EQ(text.find("Anna"), std::string::npos) << text;
  EXPECT_EQ(text.find("Berg"), std::string::npos) << text;
  // The stand-in is drawn at the old mean width, so a reader of the page may
  // see gaps inside it.
  const std::string stand_in = without_blanks(to_utf8(shared.replace_value(U"Anna Berg", "PERSON")));
  size_t shown = 0;
  for (size_t at = without_blanks(text).find(stand_in); at != std::string::npos;
       at = without_blanks(text).find(stand_in, at + 1))
    ++shown;
  EXPECT_EQ(shown, 2u) << text;
  EXPECT_NE(text.find("Tarn Ltd"), std::string::npos) << text;
}

TEST(WmfReader, AnEmfInTwoChunksIsCarriedInFreshChunks) {
  // The 1200-byte comment pushes the EMF past one chunk of 800 bytes but not past two.
  const std::string emf = E::emf({E::text_w(0, 0, U"Anna Berg"), E::comment(std::string(1200, 'z'))});
  const std::vector<std::string> chunks = W::emf_comments(emf, 800);
  ASSERT_EQ(chunks.size(), 2u);
  const std::string d = W::wmf({W::text_out(5, 6, "Tarn"), chunks[0], chunks[1]});
  office::DrawingSink sink;
  office::Wmf wmf(d, sink);
  ASSERT_TRUE(wmf.emf);
  EXPECT_EQ(wmf.items[0].text, U"Tarn");
  EXPECT_EQ(wmf.items[0].x, 5);
  EXPECT_EQ(wmf.items[0].y, 6);
  // The new name has 26 characters against 9, so the carried EMF grows, and the chunks, checksum
  // and sizes of the original can no longer be right.
  wmf.emf->emf_items[0].text = U"Joanna Kowalczyk-Lindqvist";
  const std::string out = wmf.build();

  // The new EMF, its chunks, their checksum and the header's sizes.
  std::string carried;
  uint32_t chunk_count = 0, total = 0;
  uint16_t sum = 0;
  // Records begin after the 22-byte placeable header and the 18-byte WMF header.
  size_t largest = 0, pos = 22 + 18, comments = 0;
  while (pos < out.size()) {
    // A WMF record gives its size in 16-bit words, header included, so it is doubled to get bytes.
    size_t size = size_t{le32(out, pos)} * 2;
    largest = std::max(largest, size / 2);
    // 0x0626 is the escape record, which here carries the EMF chunks. The chunk count, total size
    // and checksum are read from each one, and the last one read is compared below.
    if (le16(out, pos + 4) == 0x0626) {
      ++comments;
      chunk_count = le32(out, pos + 28);
      total = le32(out, pos + 40);
      sum = le16(out, pos + 22);
      // Ten bytes come before the counted data: record size 4, function 2, escape number 2 and
      // byte count 2. An odd count is followed by one padding byte: a count of 35 uses 45 bytes in
      // a record of 46, and 46 - 1 = 45.
      EXPECT_EQ(le16(out, pos + 8) + 10u, size - (size % 2 ? 0 : (le16(out, pos + 8) % 2)));
      carried += out.substr(pos + 44, le32(out, pos + 32));
    }
    pos += size;
  }
  EXPECT_EQ(comments, 2u);
  EXPECT_EQ(chunk_count, 2u);
  EXPECT_EQ(total, carried.size());
  // The expected checksum is the complement of the XOR of all the 16-bit words of the whole
  // reassembled EMF, not of a single chunk.
  uint16_t x = 0;
  for (size_t i = 0; i + 1 < carried.size(); i += 2) x ^= le16(carried, i);
  EXPECT_EQ(sum, uint16_t(~x));
  // The header counts the file in words without the placeable header, hence the 22 bytes taken
  // off; the field at offset 12 gives the largest record, also in words.
  EXPECT_EQ(le32(out, 22 + 6), (out.size() - 22) / 2);
  EXPECT_EQ(le32(out, 22 + 12), largest);
  office::DrawingSink s2;
  office::Emf again(carried, s2);
  EXPECT_EQ(again.emf_items[0].text, U"Joanna Kowalczyk-Lindqvist");
  // The EMF's own header must state its new length too, not just the chunks around it.
  EXPECT_EQ(le32(carried, 48), carried.size());
}

TEST(WmfReader, TextRecordsAreRewrittenInTheirCodePage) {
  // Character set 204 is Russian, so the four bytes are read in Windows-1251 as "Иван". The font
  // record has to come before the text records it governs. The final false leaves out the
  // placeable header, which is why the size is read at offset 6 below, not at 22 + 6.
  const std::string d = W::wmf({W::font(204), W::text_out(1, 2, "\xC8\xE2\xE0\xED"),
                                W::ext_text_out(3, 4, "\xC8\xE2\xE0\xED", {8, 8, 8, 8}, 0x4)},
                               false);
  office::DrawingSink sink;
  office::Wmf wmf(d, sink);
  ASSERT_EQ(wmf.items.size(), 2u);
  EXPECT_EQ(wmf.items[0].text, U"Иван");
  EXPECT_EQ(wmf.items[1].adv, std::vector<double>(4, 8));
  // "Ö" does not exist in the Russian code page and is expected back as a plain "O", while the
  // Cyrillic letters survive.
  wmf.items[0].text = U"Пётр Ö";
  wmf.items[1].text = U"Пётр Ö";
  const std::string out = wmf.build();
  office::DrawingSink s2;
  office::Wmf again(out, s2);
  EXPECT_EQ(again.items[0].text, U"Пётр O");
  EXPECT_EQ(again.items[0].x, 1);
  EXPECT_EQ(again.items[0].y, 2);
  EXPECT_EQ(again.items[1].text, U"Пётр O");
  // Four advances of 8 become six, one for each character of the new text, at the old mean width
  // of 8.
  EXPECT_EQ(again.items[1].adv, std::vector<double>(6, 8));
  EXPECT_EQ(le32(out, 6), out.size() / 2);
  // Building must leave the reader's state as it was, so a second call gives the same bytes.
  EXPECT_EQ(wmf.build(), out);
}

TEST(WmfReader, HostileRecordsFailWithTheirReason) {
  // Each case breaks one thing: a header size of 7, a record of size 0, a record claiming 5000
  // words, or a text count of 400 with four bytes behind it. The first literal ends at its first
  // zero byte, so that input is a single byte long.
  struct Case {
    const char* what;
    std::string data;
    const char* reason;
  } cases[] = {
      {"too short", "\x01\x00\x09\x00", "not a WMF"},
      {"header size", W::wmf({}).replace(22 + 2, 2, W::u16(7)), "not a WMF"},
      {"a record of size 0", W::wmf({std::string(6, '\0')}), "bad WMF record"},
      {"a record past the end", W::wmf({W::u32(5000) + W::u16(0x0521) + "ab"}), "bad WMF record"},
      {"a text count past the record", W::wmf({W::rec(0x0521, W::u16(400) + "abcd")}), "bad text record"},
  };
  for (const Case& c : cases) {
    office::DrawingSink sink;
    // The reader parses in its constructor, so construction alone must throw. Catching the error
    // by hand, not with EXPECT_THROW, gives access to its reason.
    try {
      office::Wmf wmf(c.data, sink);
      ADD_FAILURE() << c.what << ": read";
    } catch (const office::DrawingError& e) {
      EXPECT_EQ(e.tw_reason, c.reason) << c.what;
    }
  }
}

TEST(VectorMember, APackedMemberIsUnpackedOnlyUpToTheCap) {
  office::OfficeEngine engine;
  std::map<std::string, long long> stats;
  std::vector<std::string> warnings, unchecked;
  office::Ctx ctx(engine, stats, warnings, unchecked);
  office::Tally tally;
  // Eight megabytes of zeros inside a valid EMF shrink to a few kilobytes, so the packed size says
  // nothing about the memory needed to open it.
  const std::string bomb = gz(E::emf({E::comment(std::string(8 << 20, '\0'))}));
  EXPECT_LT(bomb.size(), 64u << 10);
  EXPECT_THROW(office::open_vector("word/media/image1.emz", bomb, ctx, {}, tally, 1 << 20), office::DrawingError);
  // The same bytes open under a 16 MiB cap, which shows that the refusal above came from the 1 MiB
  // cap and not from a damaged drawing.
  EXPECT_NO_THROW(office::open_vector("word/media/image1.emz", bomb, ctx, {}, tally, 16 << 20));
}

}  // namespace
}  // namespace tw
