// Pictures and drawings of old documents: raster pictures stripped and then
// covered through the picture seam (a scripted one here), the strings of
// WMF and EMF drawings planned as one text and written back into their own
// records, bitmaps covered in place, unreadable pictures that name someone
// removed, and whatever stays unread reported so the file is not checked.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"
#include "formats/contract/pictures.h"
#include "formats/legacy/pictures.h"
#include "formats/legacy/rtf.h"
#include "tests/formats/legacy/picture_fixtures.h"
#include "tests/formats/office/drawing_fixtures.h"
#include "tests/run/helpers.h"

namespace tw::legacy {
namespace {

using test::Answer;
using test::hex;
using test::jpeg;
using test::ScriptedPictures;
using test::segment;

// Reads two digits at a time and drops an odd last one. A pair that does not start as a hex number
// makes stoi throw, which ends the test.
std::string unhex(std::string_view s) {
  std::string out;
  for (size_t k = 0; k + 1 < s.size(); k += 2) out += static_cast<char>(std::stoi(std::string(s.substr(k, 2)), nullptr, 16));
  return out;
}

// A JPEG comment block with the name in it. Its length field is 21, the 19 characters and the
// field's own two bytes. Passed as extra to jpeg(), it sits right after the start marker, where
// the strip has to find it.
const std::string SIGNED = segment(0xFE, "signed by Anna Berg");

// A packed 24-bit bitmap of white pixels, bottom-up.
std::string white_dib(int side) {
  using test::emf::u16;
  using test::emf::u32;
  // Bitmap rows are padded to a multiple of four bytes: a side of 5 needs 15 bytes and takes 16, a
  // side of 16 needs exactly 48. The 16-pixel bitmap therefore has 768 bytes of pixels behind its
  // 40-byte header.
  const size_t row = (size_t(side) * 3 + 3) / 4 * 4;
  return u32(40) + u32(uint32_t(side)) + u32(uint32_t(side)) + u16(1) + u16(24) + u32(0) +
         u32(uint32_t(row * side)) + u32(0) + u32(0) + u32(0) + u32(0) + std::string(row * side, '\xFF');
}

// Runs the picture code against the scripted seam and an engine that knows one name. Tests set
// seam.answer, call rtf() or build a Context themselves, then read the counts and warnings from
// ctx, which stays alive after the call for that purpose.
class LegacyPictures : public ::testing::Test {
 protected:
  LegacyPictures() : engine({{U"Anna Berg", "PERSON"}}), shared(engine) {}
  // Both passes of an RTF file, as the handler runs them.
  std::string rtf(const std::string& in, Pictures* pictures) {
    // A new Context for each call keeps the warnings and counts of one table row out of the next.
    // The seam is set before the dry pass, so both passes see the same one; null stands for a
    // program without picture reading.
    ctx = std::make_unique<Context>(shared);
    ctx->set_pictures(pictures);
    ctx->set_dry(true);
    EXPECT_EQ(rtf_redact(in, *ctx), in) << "the dry pass changes nothing";
    ctx->begin_real_pass();
    return rtf_redact(in, *ctx);
  }
  // Looks for a part of the message, since one message may hold several warnings. An empty warning
  // would match everything, so callers check for that first.
  bool said(const std::string& warning) { return ctx->stats().message.value_or("").find(warning) != std::string::npos; }

  test::ListEngine engine;
  SharedEngine shared;
  ScriptedPictures seam;
  // Declared last and so destroyed first, before the engine and the seam it was given.
  std::unique_ptr<Context> ctx;
};

// Whether a payload still shows the name, as 8-bit or UTF-16 text.
bool names_anna(const std::string& bytes) {
  return bytes.find("Anna Berg") != std::string::npos || bytes.find(office::utf16le(U"Anna Berg")) != std::string::npos;
}

// Each row puts one payload into a picture group, runs both passes and checks the bytes written,
// the warning and the file status. The rule behind the rows: a picture that was covered, cleaned
// or removed leaves the file ok, and one kept without being read makes it unsupported.
TEST_F(LegacyPictures, RtfPicturePayloadsByKind) {
  using test::wmf::text_out;
  const std::string wmf_anna = test::wmf::wmf({text_out(10, 10, "Anna Berg")});
  const std::string emf_anna = test::emf::emf({test::emf::text_w(10, 10, U"Anna Berg")});
  // SAME and CHANGED are markers that the checks below test for first. Any other value of written
  // is compared with the payload byte by byte.
  const std::string SAME = "<same>", CHANGED = "<changed>", GONE = "";
  struct Case {
    std::string name, kind, payload;
    Answer answer;
    bool with_seam;
    std::string written;  // the new payload, SAME, or CHANGED (any bytes without the name)
    std::string warning;
    FileStatus status;
  };
  // The covered JPEG tests two strips: SIGNED must go before the seam sees the picture, and the
  // comment the seam adds to its answer must go afterwards. Unreadable pictures come in pairs,
  // because their raw bytes are searched for names: with a name the picture is replaced or
  // emptied, without one it is kept and reported. Warnings that end in an open bracket leave the
  // reason free.
  const std::vector<Case> cases = {
      {"covered JPEG", "jpegblip", jpeg("tables", SIGNED), Answer::cover, true, jpeg("COVERED"),
       "hidden picture details (author, comments, location) removed", FileStatus::ok},
      {"nothing covered keeps its bytes", "pngblip", jpeg("tables"), Answer::nothing, true, SAME, "", FileStatus::ok},
      {"nothing covered, details stripped", "jpegblip", jpeg("tables", SIGNED), Answer::nothing, true, jpeg("tables"),
       "hidden picture details (author, comments, location) removed", FileStatus::ok},
      {"recogniser missing", "pngblip", jpeg("tables"), Answer::no_reader, true, SAME,
       "embedded pictures not checked (OCR unavailable)", FileStatus::unsupported},
      {"no seam", "jpegblip", jpeg("tables"), Answer::cover, false, SAME,
       "embedded pictures not checked (OCR unavailable)", FileStatus::unsupported},
      {"unreadable, naming someone", "pngblip", "\x89PNG\r\n\x1a\n letter to Anna Berg", Answer::damaged, true,
       std::string(blank_png()), "a picture that could not be read was removed", FileStatus::ok},
      {"unreadable, nothing personal", "pngblip", "\x89PNG\r\n\x1a\n zzzz qqqq", Answer::damaged, true, SAME,
       "a picture was not checked (picture could not be decoded)", FileStatus::unsupported},
      {"WMF naming a person", "wmetafile", wmf_anna, Answer::cover, true, CHANGED, "", FileStatus::ok},
      {"EMF naming a person", "emfblip", emf_anna, Answer::cover, true, CHANGED, "", FileStatus::ok},
      {"damaged WMF naming a person", "wmetafile", std::string("\x01\x00\x09\x00\x00\x03", 6) + "Anna Berg",
       Answer::cover, true, std::string(empty_wmf()), "a drawing that could not be read was removed", FileStatus::ok},
      {"damaged WMF, nothing personal", "wmetafile", std::string("\x01\x00\x09\x00\x00\x03", 6) + "zzzz",
       Answer::cover, true, SAME, "a drawing was not checked (", FileStatus::unsupported},
      {"bitmap covered in place", "dibitmap", white_dib(16), Answer::cover, true, CHANGED, "", FileStatus::ok},
      {"bitmap, recogniser missing", "dibitmap", white_dib(16), Answer::no_reader, true, SAME,
       "embedded pictures not checked (OCR unavailable)", FileStatus::unsupported},
      {"Mac picture naming someone", "macpict", "PICT data for Anna Berg", Answer::cover, true, GONE,
       "a picture that could not be read was removed", FileStatus::ok},
      {"Mac picture, nothing personal", "macpict", "PICT data zzzz", Answer::cover, true, SAME,
       "a picture was not checked (picture of a kind that is not read)", FileStatus::unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seam.answer = c.answer;
    // The seam lives through the whole loop, so the qualities of the row before must be cleared.
    seam.qualities.clear();
    // The blank at the end closes the control word and is not part of the payload.
    const std::string head = "{\\rtf1 Hi{\\pict\\" + c.kind + "\\picw10 ";
    const std::string src = head + hex(c.payload) + "}\\par}";
    const std::string out = rtf(src, c.with_seam ? &seam : nullptr);
    // Stops the test if the picture's keywords changed, since the next line cuts the payload out
    // by the length of head.
    ASSERT_EQ(out.rfind(head, 0), 0u) << out;
    const std::string written = unhex(out.substr(head.size(), out.find('}', head.size()) - head.size()));
    if (c.written == SAME) {
      // Compares the whole file, so the hex digits and the text around the picture must be
      // untouched too.
      EXPECT_EQ(out, src);
    } else if (c.written == CHANGED) {
      // The exact bytes of a rewritten drawing are not fixed here, only that they differ and no
      // longer show the name. For the bitmap, which never held text, the difference alone proves
      // that its white pixels were covered.
      EXPECT_TRUE(written != c.payload && !names_anna(written)) << hex(written);
    } else {
      EXPECT_EQ(written, c.written);
    }
    const FileStats s = ctx->stats();
    EXPECT_EQ(s.status, c.status) << s.message.value_or("");
    if (!c.warning.empty()) {
      EXPECT_TRUE(said(c.warning)) << s.message.value_or("");
    }
    // Removed pictures are left out of this check; only covered or rewritten ones must count a
    // person.
    if (c.written == CHANGED || c.written == jpeg("COVERED")) {
      EXPECT_GE(s.by_type_of("PERSON"), 1);
    }
    // The list is empty for rows that never ask for a JPEG, such as the drawings, and the loop
    // then checks nothing.
    for (int q : seam.qualities) EXPECT_EQ(q, 95);
  }
}

TEST_F(LegacyPictures, ACoveredPictureCountsItsBoxes) {
  rtf("{\\rtf1{\\pict\\jpegblip " + hex(jpeg("tables")) + "}{\\pict\\dibitmap " + hex(white_dib(16)) + "}}", &seam);
  const FileStats s = ctx->stats();
  EXPECT_TRUE(s.ocr);
  // One box comes from the JPEG and one from the bitmap. The seam counts two persons for the first
  // and one for the second, hence three below.
  EXPECT_EQ(s.boxes, 2);
  EXPECT_EQ(s.by_type_of("PERSON"), 3);
  // One entry after two passes shows that the dry pass did not ask. The bitmap is missing from the
  // list because it goes through redact_pixels, which records nothing.
  EXPECT_EQ(seam.seen, std::vector<std::string>{jpeg("tables")}) << "pictures are read in the real pass only";
}

TEST_F(LegacyPictures, DrawnStringsJoinByTheirBaselines) {
  // "Anna" ends one string and " Berg" begins the next: the name is read
  // whole only when the two are joined on one line, without an extra blank.
  // With advances of 10 the baselines may differ by 5, without any by 2.
  struct Case {
    double dy;
    bool advances, one_line;
  };
  for (const Case& c : std::vector<Case>{{4, true, true}, {6, true, false}, {1.5, false, true}, {3, false, false}}) {
    SCOPED_TRACE(c.dy);
    ctx = std::make_unique<Context>(shared);
    std::deque<office::DrawnText> strings;
    // Nine characters with an advance of 10 end at x = 90, exactly where " Berg," starts, so there
    // is no gap that could call for a blank. The empty string between them must neither break the
    // join nor be changed.
    strings.emplace_back(U"Dear Anna", 0, 100, c.advances ? std::vector<double>(9, 10) : std::vector<double>{});
    strings.emplace_back(U"", 0, 100);
    strings.emplace_back(U" Berg,", 90, 100 + c.dy);
    // Called once without a dry pass: a Context that was not set to dry rewrites the strings at
    // once.
    drawn_redact(strings, *ctx);
    EXPECT_EQ(strings[0].changed(), c.one_line);
    EXPECT_EQ(strings[2].changed(), c.one_line);
    EXPECT_FALSE(strings[1].changed());
    // When the baselines lie too far apart, neither half is a known name, nothing is changed and
    // the checks below do not apply.
    if (!c.one_line) continue;
    // The replacement must stay within the name: "Dear " before it and the comma after it keep
    // their places in their own strings. The name counts once although it spans two of them.
    EXPECT_EQ(strings[0].text.rfind(U"Dear ", 0), 0u);
    EXPECT_EQ(to_utf8(strings[0].text + strings[2].text).find("Anna"), std::string::npos);
    EXPECT_EQ(strings[2].text.back(), U',');
    EXPECT_EQ(ctx->stats().by_type_of("PERSON"), 1);
  }
}

// The seam's blank() picks its answer by the words in the picture: white for a normal one, no
// answer for PLAIN, which keeps its bytes, and an error for BROKEN. After an error, or without a
// seam, the fixed blank PNG takes the picture's place.
TEST_F(LegacyPictures, ThumbnailsTurnWhite) {
  struct Case {
    std::string name, data;
    bool with_seam;
    std::string expect;
    bool warned;
  };
  for (const Case& c : std::vector<Case>{{"a picture", jpeg("photo"), true, jpeg("WHITE"), true},
                                         {"already plain", jpeg("PLAIN"), true, jpeg("PLAIN"), false},
                                         {"unreadable", jpeg("BROKEN"), true, std::string(blank_png()), false},
                                         {"no seam", jpeg("photo"), false, std::string(blank_png()), false}}) {
    SCOPED_TRACE(c.name);
    ctx = std::make_unique<Context>(shared);
    ctx->set_pictures(c.with_seam ? &seam : nullptr);
    ctx->set_dry(true);
    // The dry pass must hand back the thumbnail as it came, even where the real pass replaces it.
    EXPECT_EQ(blank_image(c.data, *ctx), c.data);
    ctx->begin_real_pass();
    EXPECT_EQ(blank_image(c.data, *ctx), c.expect);
    // Only a thumbnail whitened by the seam gives this warning; the two that become the blank PNG
    // do not.
    EXPECT_EQ(said("document preview thumbnail blanked"), c.warned);
  }
}

}  // namespace
}  // namespace tw::legacy
