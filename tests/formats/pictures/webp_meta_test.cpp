// WebP chunks laid out again: the profile kept, EXIF rebuilt, XMP redacted,
// unknown chunks dropped, the extended header's flags and sizes right.
#include "formats/pictures/webp_meta.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "exif_blocks.h"
#include "formats/pictures/exif.h"

namespace tw::pictures {
namespace {

using testing::Recorder;

std::string le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(v >> (8 * i) & 0xFF);
  return s;
}

std::string chunk(const std::string& type, const std::string& body) {
  // A body of odd length is padded with a zero byte that the size leaves out, as with the 15 bytes
  // of VP8 and the 7 of ICC.
  return type + le(uint32_t(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string riff(const std::string& body) { return "RIFF" + le(uint32_t(body.size() + 4), 4) + "WEBP" + body; }

std::string vp8x(uint8_t flags, int w, int h) {
  // Sizes are stored less one in three bytes: a width of 300 is 299, written 2B 01 00.
  return chunk("VP8X", std::string(1, char(flags)) + std::string(3, '\0') + le(w - 1, 3) + le(h - 1, 3));
}

const std::string VP8 = chunk("VP8 ", "lossy bitstream");
const std::string ICC = chunk("ICCP", "profile");

TEST(WebpMeta, MetadataRedactedAroundAnUntouchedBitstream) {
  Recorder r{{"Ada Quill", "Bea Stone"}};
  const std::string tiff =
      testing::tiff_block(true, {{315, 2, std::string("Ada Quill") + '\0'}}, {}, {{2, 5, std::string(24, '\1')}}, false);
  const std::string source = riff(vp8x(0x2C, 300, 200) + ICC + VP8 + chunk("EXIF", std::string("Exif\0\0", 6) + tiff) +
                                  chunk("XMP ", "<x>Ada Quill</x>") + chunk("ZZZZ", "Ada Quill"));
  const std::string out = webp_with_metadata(source, source, 300, 200, false, r);
  const auto rebuilt = rebuild_exif(tiff, r);
  ASSERT_TRUE(rebuilt);
  // The source's EXIF chunk had the six-byte Exif prefix, the output's does not. ZZZZ is gone, and
  // the flags 0x2C still match the profile, EXIF and XMP chunks present.
  EXPECT_EQ(out, riff(vp8x(0x2C, 300, 200) + ICC + VP8 + chunk("EXIF", *rebuilt) + chunk("XMP ", "<x>Bea Stone</x>")));
  EXPECT_EQ(testing::tags_of(*rebuilt).first.at(315), std::string("Bea Stone") + '\0');
  EXPECT_TRUE(r.xml.count("<x>Ada Quill</x>"));
}

TEST(WebpMeta, ASimpleFileStaysSimpleAndAFreshPictureTakesTheSourceMetadata) {
  Recorder r;
  const std::string simple = riff(VP8);
  // Without metadata no VP8X is added.
  EXPECT_EQ(webp_with_metadata(simple, simple, 16, 16, false, r), simple);
  const std::string fresh = riff(chunk("VP8L", "lossless"));
  const std::string source = riff(vp8x(0x30, 16, 16) + ICC + chunk("ALPH", "a") + VP8);
  // 0x30 is profile plus alpha. The source's ALPH belongs to its own bitstream and stays behind
  // with it, while the alpha bit is expected where the call passes true.
  EXPECT_EQ(webp_with_metadata(fresh, source, 16, 16, true, r), riff(vp8x(0x30, 16, 16) + ICC + chunk("VP8L", "lossless")));
  EXPECT_TRUE(webp_lossless(fresh));
  EXPECT_FALSE(webp_lossless(source));
}

TEST(WebpMeta, BrokenStreamsFailAsDamaged) {
  Recorder r;
  // A bare tag, a file cut right behind its 12-byte header and the 8-byte header of VP8, and a
  // long enough file with another signature.
  for (const std::string& data : {std::string("RIFF"), riff(VP8).substr(0, 20), std::string("GIF89a") + std::string(20, 'x')}) {
    try {
      webp_with_metadata(data, data, 1, 1, false, r);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind, ErrorKind::damaged);
    }
  }
}

}  // namespace
}  // namespace tw::pictures
