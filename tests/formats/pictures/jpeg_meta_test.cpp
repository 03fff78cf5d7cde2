// JPEG metadata rewritten segment by segment around a scan that stays byte
// for byte: what is kept, rewritten, dropped, and where the EXIF block goes.
#include "formats/pictures/jpeg_meta.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "exif_blocks.h"

namespace tw::pictures {
namespace {

using testing::Recorder;

// Composes JPEG streams from marker segments and compares rewritten streams byte for byte. The
// constants provide one segment of each kind, and the tests join them in differing orders to show
// what is kept, moved, changed or dropped. Two routes are covered: rewriting a stream's own
// metadata, and carrying a source's metadata into a fresh encoding. The Recorder supplies the
// replacements and collects reports of segments left out.
std::string seg(uint8_t marker, const std::string& body) {
  // The stored length includes its own two bytes but not the marker, so a 14-byte body gives 00
  // 10. Two bytes hold at most 65535, which limits a body to 65533.
  const size_t len = body.size() + 2;
  return std::string{char(0xFF), char(marker), char(len >> 8), char(len & 0xFF)} + body;
}

const std::string SOI = "\xFF\xD8";
// The last two bytes are the thumbnail's width and height, zero here. The next constant differs in
// having a 1 × 1 thumbnail with its three bytes of colour, so stripping that must give exactly
// this segment.
const std::string JFIF = seg(0xE0, std::string("JFIF\0\x01\x02\x01\x00\x48\x00\x48\x00\x00", 14));
const std::string JFIF_THUMB = seg(0xE0, std::string("JFIF\0\x01\x02\x01\x00\x48\x00\x48\x01\x01", 14) + "RGB");
const std::string JFXX = seg(0xE0, std::string("JFXX\0\x10", 6) + "thumb");
const std::string ADOBE = seg(0xEE, "Adobe\x00\x64\x00\x00\x00\x00\x01");
const std::string ICC = seg(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + "profile");
const std::string FLASHPIX = seg(0xE2, "FPXR\0data");
const std::string IPTC = seg(0xED, "Photoshop 3.0\0" "8BIM Ada Quill");
const std::string APP3 = seg(0xE3, "anything");
const std::string OLD_EXIF = seg(0xE1, std::string("Exif\0\0", 6) + std::string("II*\0old", 7));
// The explicit length of 29 keeps the terminating zero, which is part of the signature and
// separates it from the packet.
const std::string XMP_SIG("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string XMP = seg(0xE1, XMP_SIG + "<dc:creator>Ada Quill</dc:creator>");
const std::string COM = seg(0xFE, "scanned for Ada Quill");
const std::string DQT = seg(0xDB, std::string(65, '\x01'));
const std::string SOF = seg(0xC0, std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9));
// The data after the scan header holds a stuffed FF 00 and a restart marker FF D0. Neither ends
// the scan, so a rewriter that stopped at any FF would lose bytes.
const std::string SCAN = seg(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) + "\x12\xFF\x00\x34\xFF\xD0\x56" + "\xFF\xD9";

std::string rewritten(const std::string& data, const std::optional<std::string>& exif, Recorder& r) {
  return rewrite_jpeg_metadata(data, exif, r);
}

TEST(JpegMeta, KeepsRewritesOrDropsEachSegmentAndTheScanStaysByteForByte) {
  // The angle brackets show that the redactor's answer is written as it comes: the expected XMP
  // packet contains them unescaped.
  Recorder r({{"Ada Quill", "Bea <Stone>"}});
  const std::string data = SOI + JFIF + OLD_EXIF + ICC + FLASHPIX + IPTC + APP3 + JFXX + XMP + COM + ADOBE + DQT +
                           SOF + SCAN + "trailing bytes after the end";
  const std::string exif("II*\0new", 7);
  const std::string out = rewritten(data, exif, r);
  // The new EXIF segment follows JFIF, and the old one is gone. Kept segments hold their relative
  // order, and the bytes after the end marker are dropped.
  const std::string expected = SOI + JFIF + seg(0xE1, std::string("Exif\0\0", 6) + exif) + ICC +
                               seg(0xE1, XMP_SIG + "<dc:creator>Bea <Stone></dc:creator>") +
                               seg(0xFE, "scanned for Bea <Stone>") + ADOBE + DQT + SOF + SCAN;
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(r.xml.count("<dc:creator>Ada Quill</dc:creator>"));  // the packet is redacted as markup
}

TEST(JpegMeta, ExifGoesAfterTheFirstJfifSegmentOrBeforeTheScan) {
  Recorder r;
  const std::string exif_seg = seg(0xE1, std::string("Exif\0\0", 6) + std::string("II*\0x", 5));
  // With no JFIF segment to follow, EXIF is placed directly before the scan header, behind the
  // tables and frame.
  EXPECT_EQ(rewritten(SOI + DQT + SOF + SCAN, std::string("II*\0x", 5), r), SOI + DQT + SOF + exif_seg + SCAN);
  // A JFIF thumbnail is dropped from its segment.
  EXPECT_EQ(rewritten(SOI + JFIF_THUMB + DQT + SOF + SCAN, std::nullopt, r), SOI + JFIF + DQT + SOF + SCAN);
  // Without a scan nothing of the EXIF is written.
  EXPECT_EQ(rewritten(SOI + DQT, std::string("II*\0x", 5), r), SOI + DQT);
}

TEST(JpegMeta, SegmentsThatOutgrowOneSegmentAreDroppedAndReported) {
  // 70000 bytes exceed the 65533 that fit in a segment, so both the comment and the XMP packet
  // outgrow theirs once the name is replaced.
  Recorder r({{"Ada", std::string(70000, 'x')}});
  EXPECT_EQ(rewritten(SOI + COM + XMP + DQT + SOF + SCAN, std::nullopt, r), SOI + DQT + SOF + SCAN);
  EXPECT_EQ(rewritten(SOI + DQT + SOF + SCAN, std::string(70000, 'e'), r), SOI + DQT + SOF + SCAN);
  // The list spans both calls above, since r keeps collecting. The first call reports in stream
  // order, comment before XMP; the source below has them the other way round, and so do its
  // reports.
  EXPECT_EQ(r.left_out, (std::vector<std::string>{"JPEG comment", "XMP metadata", "EXIF metadata"}));
  // A fresh encoding carrying the source's metadata reports the same.
  Recorder fresh({{"Ada", std::string(70000, 'x')}});
  EXPECT_EQ(carry_jpeg_metadata(SOI + DQT + SOF + SCAN, SOI + XMP + COM + DQT + SOF + SCAN, std::nullopt, fresh),
            SOI + DQT + SOF + SCAN);
  EXPECT_EQ(fresh.left_out, (std::vector<std::string>{"XMP metadata", "JPEG comment"}));
  // What fits is not reported.
  Recorder fits({{"Ada", "Bea"}});
  rewritten(SOI + COM + XMP + DQT + SOF + SCAN, std::string("II*\0x", 5), fits);
  EXPECT_TRUE(fits.left_out.empty());
}

TEST(JpegMeta, BrokenStreamsFailAsDamaged) {
  Recorder r;
  struct Case {
    std::string data, reason;
  };
  const std::vector<Case> cases = {
      {"GIF89a", "not a JPEG"},
      {"", "not a JPEG"},
      {SOI + "\x12\x34", "bad JPEG marker stream"},
      {SOI + "\xFF\xE1\x40\x00short", "bad JPEG marker stream"},  // length past the end
      {SOI + "\xFF\xE1\x00", "bad JPEG marker stream"},
  };
  for (const auto& c : cases) {
    // Reaching ADD_FAILURE means the stream was accepted. Both the reason and the kind are
    // compared, so failing for a different cause does not pass.
    try {
      rewritten(c.data, std::nullopt, r);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.tw_reason, c.reason);
      EXPECT_EQ(e.kind, ErrorKind::damaged);
    }
  }
}

TEST(JpegMeta, AFreshEncodingCarriesTheSourceMetadata) {
  Recorder r({{"Ada Quill", "Bea Stone"}});
  const std::string source = SOI + JFIF_THUMB + OLD_EXIF + ICC + IPTC + XMP + COM + DQT + SOF + SCAN;
  // Its density fields differ from those in JFIF, so the expected output shows that the source's
  // segment replaces the fresh one, without the thumbnail.
  const std::string fresh_jfif = seg(0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
  const std::string fresh = SOI + fresh_jfif + DQT + SOF + SCAN;
  const std::string out = carry_jpeg_metadata(fresh, source, std::string("II*\0y", 5), r);
  EXPECT_EQ(out, SOI + JFIF + seg(0xE1, std::string("Exif\0\0", 6) + std::string("II*\0y", 5)) + ICC +
                     seg(0xE1, XMP_SIG + "<dc:creator>Bea Stone</dc:creator>") + seg(0xFE, "scanned for Bea Stone") +
                     DQT + SOF + SCAN);
  // The result starts after the six-byte Exif prefix, at the byte-order mark.
  EXPECT_EQ(jpeg_exif(source), std::string_view("II*\0old", 7));
  EXPECT_FALSE(jpeg_progressive(source));
  // The frame marker decides: C2 is progressive, while the source's C0 is baseline.
  EXPECT_TRUE(jpeg_progressive(SOI + seg(0xC2, "x") + SCAN));
}

}  // namespace
}  // namespace tw::pictures
