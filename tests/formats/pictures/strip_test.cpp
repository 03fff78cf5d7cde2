// Byte-level strips on small crafted pictures: what goes, what stays byte for
// byte, what comes back as the input itself, and damaged containers failing
// with their fixed reasons, never crashing.
#include "formats/pictures/strip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/errors.h"

namespace tw::pictures {
namespace {

std::string le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string be16(uint32_t v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A little-endian TIFF structure: directories in order, each entry's value
// inline, out of line, the offset of another directory or of a blob.
struct Tag {
  uint16_t tag, type;
  // Written as given and not checked against value, which lets a case claim 4000 bytes that are
  // not there.
  uint32_t count;
  std::string value;  // raw little-endian bytes
  // An index into the directories, not an offset. A dir of 0 or more wins over blob, and both win
  // over value.
  int dir = -1;       // value is the offset of this directory
  int blob = -1;      // value is the offset of this blob
};
struct Tiff {
  std::string bytes;
  std::vector<size_t> dirs, blobs;
};
// Lays the file out first and writes it second: once the start of each directory, value and blob
// is known, an entry can point forward. The order is an 8-byte header, directories, long values,
// blobs. next holds, by directory, the index of the one it links to; -1 or a missing item ends the
// chain with a zero link.
Tiff make_tiff(const std::vector<std::vector<Tag>>& dirs, const std::vector<std::string>& blobs,
               const std::vector<int>& next = {}) {
  Tiff t;
  size_t at = 8;
  for (const auto& d : dirs) {
    t.dirs.push_back(at);
    // A two-byte count, twelve bytes per entry and a four-byte link: one directory of two entries
    // at 8 ends at 38.
    at += 2 + 12 * d.size() + 4;
  }
  std::string data;
  std::vector<std::vector<size_t>> value_at(dirs.size());
  for (size_t i = 0; i < dirs.size(); ++i)
    for (const Tag& e : dirs[i]) {
      // Pushed for inline values too, so that value_at[i][k] matches entry k; the inline ones are
      // not read.
      value_at[i].push_back(at + data.size());
      if (e.value.size() > 4) data += e.value;
    }
  for (const std::string& b : blobs) {
    t.blobs.push_back(at + data.size());
    data += b;
  }
  t.bytes = "II*" + std::string(1, '\0') + le32(8);
  for (size_t i = 0; i < dirs.size(); ++i) {
    t.bytes += le16(uint32_t(dirs[i].size()));
    for (size_t k = 0; k < dirs[i].size(); ++k) {
      const Tag& e = dirs[i][k];
      t.bytes += le16(e.tag) + le16(e.type) + le32(e.count);
      // The last field of an entry has four bytes: an offset, or the value itself padded with
      // zeros when it fits.
      if (e.dir >= 0) t.bytes += le32(uint32_t(t.dirs[e.dir]));
      else if (e.blob >= 0) t.bytes += le32(uint32_t(t.blobs[e.blob]));
      else if (e.value.size() > 4) t.bytes += le32(uint32_t(value_at[i][k]));
      else t.bytes += e.value + std::string(4 - e.value.size(), '\0');
    }
    const int n = i < next.size() ? next[i] : -1;
    t.bytes += le32(n >= 0 ? uint32_t(t.dirs[n]) : 0);
  }
  t.bytes += data;
  return t;
}
// The count includes the closing NUL. A text of up to three characters therefore sits inside the
// entry, as the N of the GPS directory does.
Tag ascii(uint16_t tag, const std::string& text) { return {tag, 2, uint32_t(text.size() + 1), text + '\0'}; }
Tag shorts(uint16_t tag, uint16_t v) { return {tag, 3, 1, le16(v)}; }

std::string segment(uint8_t marker, const std::string& body) {
  // The length counts its own two bytes but not the marker: a body of 14 gives 16.
  return std::string{'\xFF', char(marker)} + be16(uint32_t(body.size() + 2)) + body;
}
const std::string SOI = "\xFF\xD8";
const std::string EOI = "\xFF\xD9";
// Tables, a frame, a scan whose data holds stuffed bytes and a restart marker.
const std::string PICTURE = segment(0xDB, std::string(65, '\x01')) + segment(0xC0, std::string("\x08\0\x10\0\x10\x01\x01\x11\0", 9)) +
                            segment(0xDA, std::string("\x01\x01\0\0\x3F\0", 6)) + "scan\xFF" + std::string(1, '\0') +
                            "data\xFF\xD0more";
// The last two bytes are the thumbnail's width and height; zero means there is none.
const std::string JFIF = segment(0xE0, std::string("JFIF\0\x01\x02\0\0\x48\0\x48\0\0", 14));
const std::string ICC = segment(0xE2, std::string("ICC_PROFILE\0\x01\x01profile", 21));
const std::string ADOBE = segment(0xEE, "Adobe\x00\x64\0\0\0\0\x01");

// A photo's EXIF: an artist, a GPS position, Exif fields and a thumbnail.
struct Photo {
  Tiff tiff;
  std::string jpeg;
};
// Directory 0 is the main one. Its pointers lead to 1 (Exif fields) and 2 (GPS), and its link
// leads to 3, the thumbnail, where entry 513 holds the offset of blob 0 and 514 its length of 12.
Photo photo() {
  std::vector<std::vector<Tag>> dirs = {
      {shorts(256, 16), ascii(315, "Ada Quill"), shorts(274, 6), Tag{34665, 4, 1, "", 1}, Tag{34853, 4, 1, "", 2}},
      {ascii(36867, "2024:01:02 03:04:05"), Tag{37510, 7, 17, std::string("ASCII\0\0\0Ada Quill", 17)},
       Tag{33434, 5, 1, le32(1) + le32(250)}},
      {ascii(1, "N"), Tag{2, 5, 3, le32(51) + le32(1) + le32(30) + le32(1) + le32(15) + le32(1)}},
      {Tag{513, 4, 1, "", -1, 0}, Tag{514, 4, 1, le32(12)}},
  };
  Photo p;
  p.tiff = make_tiff(dirs, {"THUMBNAILJPG"}, {3});
  p.jpeg = SOI + JFIF + segment(0xE1, std::string("Exif\0\0", 6) + p.tiff.bytes) + PICTURE + EOI;
  return p;
}

TEST(PictureStrip, ExifLosesArtistPositionAndThumbnailInPlace) {
  const Photo p = photo();
  const auto out = strip_picture_meta(p.jpeg);
  ASSERT_TRUE(out && out->removed);
  ASSERT_EQ(out->bytes.size(), p.jpeg.size());
  // The picture after the EXIF segment is byte for byte the same.
  const size_t tiff_at = SOI.size() + JFIF.size() + 10;
  // The 10 in tiff_at is the marker (2), the length (2) and the Exif prefix (6), so the block
  // starts at 2 + 18 + 10 = 30.
  EXPECT_EQ(out->bytes.substr(tiff_at + p.tiff.bytes.size()), PICTURE + EOI);
  const std::string t = out->bytes.substr(tiff_at, p.tiff.bytes.size());
  for (const char* gone : {"Ada Quill", "THUMBNAILJPG"}) EXPECT_EQ(t.find(gone), std::string::npos) << gone;
  EXPECT_NE(t.find("2024:01:02 03:04:05"), std::string::npos);  // dates stay readable
  // Covers the count and five entries, 62 bytes from offset 8. The artist's entry keeps its tag,
  // count and offset; the text it points to is what gets zeroed. The link behind the entries is
  // checked apart, at 70.
  EXPECT_EQ(t.substr(8, 2 + 12 * 5), p.tiff.bytes.substr(8, 2 + 12 * 5));  // pointers and structure stay
  const size_t next_link = 8 + 2 + 12 * 5;
  EXPECT_EQ(t.substr(next_link, 4), std::string(4, '\0'));  // thumbnail unlinked
  // Takes in the count, the entries and the link, 30 bytes for two entries. A reader that still
  // follows the GPS pointer finds a directory with no entries.
  auto zeros = [&](size_t dir, size_t entries) {
    return t.substr(p.tiff.dirs[dir], 2 + 12 * entries + 4) == std::string(2 + 12 * entries + 4, '\0');
  };
  EXPECT_TRUE(zeros(2, 2)) << "GPS directory emptied";
  EXPECT_TRUE(zeros(3, 2)) << "thumbnail directory emptied";
  EXPECT_EQ(t.substr(p.tiff.dirs[1], 2 + 12 * 3), p.tiff.bytes.substr(p.tiff.dirs[1], 2 + 12 * 3));
  // The exposure time (a number) stays; the user comment is zeroed.
  EXPECT_NE(t.find(le32(1) + le32(250)), std::string::npos);
  EXPECT_EQ(t.find("ASCII"), std::string::npos);
}

TEST(PictureStrip, CleanPicturesComeBackAsTheInput) {
  const std::string png_head = "\x89PNG\r\n\x1a\n";
  // CRC! stands where the checksum belongs, so the cases hold only while the strip passes that
  // field through unchecked.
  auto chunk = [](const std::string& type, const std::string& data) { return be32(uint32_t(data.size())) + type + data + "CRC!"; };
  const std::string ihdr = chunk("IHDR", std::string(13, '\x01')), idat = chunk("IDAT", "pixels"), iend = chunk("IEND", "");
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"JFIF ICC Adobe", SOI + JFIF + ICC + ADOBE + PICTURE + EOI},
      {"APP3 of zeros and blanks", SOI + segment(0xE3, std::string("\0\0  \0", 5)) + PICTURE + EOI},
      {"zeros after the end", SOI + PICTURE + EOI + std::string(7, '\0')},
      {"PNG tIME pHYs iCCP", png_head + ihdr + chunk("tIME", "1234567") + chunk("pHYs", "123456789") +
                                 chunk("iCCP", "name\0\0z") + idat + iend},
      {"BMP", "BM" + std::string(60, '\x05')},
      {"TIFF of structure only", make_tiff({{shorts(256, 4), shorts(257, 4)}}, {}).bytes},
  };
  for (const Case& c : cases) {
    const auto out = strip_picture_meta(c.data);
    ASSERT_TRUE(out) << c.what;
    EXPECT_FALSE(out->removed) << c.what;
    // The input comes back even for the APP3 segment of filler, although strip_jpeg on its own
    // drops such a segment: filler does not count as removed metadata.
    EXPECT_EQ(out->bytes, c.data) << c.what;
  }
  // The dropped zero segment is gone from the stripped form itself.
  EXPECT_EQ(strip_jpeg(SOI + segment(0xE3, std::string(4, '\0')) + PICTURE + EOI).bytes, SOI + PICTURE + EOI);
  // Bytes of no known picture kind give an empty result, unlike a picture with nothing to remove.
  EXPECT_FALSE(strip_picture_meta("plain text, not a picture"));
}

TEST(PictureStrip, MetadataBlocksDroppedPictureBlocksKept) {
  const std::string png_head = "\x89PNG\r\n\x1a\n";
  auto chunk = [](const std::string& type, const std::string& data) { return be32(uint32_t(data.size())) + type + data + "CRC!"; };
  const std::string ihdr = chunk("IHDR", std::string(13, '\x01')), idat = chunk("IDAT", "pixels"), iend = chunk("IEND", "");
  const std::string phys = chunk("pHYs", "123456789");

  // Flag 0x80 announces a global colour table of two entries, hence the six bytes after the
  // 13-byte header.
  const std::string gif_head = std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13) + std::string("\0\0\0\xff\xff\xff", 6);
  const std::string gce = std::string("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
  const std::string loop = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  const std::string xmp_app = std::string("\x21\xFF\x0BXMP DataXMP\x05<x/>A\x00", 21);
  // The literal is split because \x09 followed by A would be read as one longer hex escape.
  const std::string comment = std::string("\x21\xFE\x09" "Ada Quill\x00", 13);
  const std::string image = std::string("\x2C\0\0\0\0\x02\0\x02\0\0\x02\x02\x44\x01\x00", 15);

  auto riff = [](const std::string& body) { return "RIFF" + le32(uint32_t(body.size() + 4)) + "WEBP" + body; };
  // An odd payload gets a zero byte that the size does not count, as happens to the nine bytes of
  // lossless! below.
  auto wchunk = [](const std::string& type, const std::string& data) {
    return type + le32(uint32_t(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
  };
  // 0x2C is 0x20 for a profile, 0x08 for EXIF and 0x04 for XMP. The strip clears the bits of the
  // two chunks it drops and leaves 0x20 as it was, though the fixture has no ICCP chunk.
  const std::string vp8x_flags = std::string("\x2C\0\0\0", 4) + std::string(6, '\x01');
  const std::string vp8x_clear = std::string("\x20\0\0\0", 4) + std::string(6, '\x01');
  const std::string vp8l = wchunk("VP8L", "lossless!");

  // expected is the whole output, so stored sizes are checked too: the JFIF segment gets shorter
  // by the three thumbnail bytes, and the RIFF size shrinks with the dropped chunks. A GIF that
  // ends without a trailer gains one.
  struct Case {
    const char* what;
    std::string data, expected;
  } cases[] = {
      {"XMP, comment and APP13 dropped",
       SOI + segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:Ada/>") + segment(0xFE, "Ada Quill") +
           segment(0xED, "Photoshop 3.0") + PICTURE + EOI,
       SOI + PICTURE + EOI},
      {"JFIF thumbnail taken out", SOI + segment(0xE0, std::string("JFIF\0\x01\x02\0\0\x48\0\x48\x01\x01", 14) + "RGB") + PICTURE + EOI,
       SOI + segment(0xE0, std::string("JFIF\0\x01\x02\0\0\x48\0\x48\0\0", 14)) + PICTURE + EOI},
      {"JFXX dropped", SOI + JFIF + segment(0xE0, "JFXX\0\x10thumb") + PICTURE + EOI, SOI + JFIF + PICTURE + EOI},
      {"bytes after the end", SOI + PICTURE + EOI + "Ada", SOI + PICTURE + EOI},
      {"PNG text and private chunks", png_head + ihdr + chunk("tEXt", "Author\0Ada Quill") + phys + chunk("prVt", "x") + idat +
                                          chunk("eXIf", "II*") + iend + "tail",
       png_head + ihdr + phys + idat + iend},
      {"GIF comment and XMP", gif_head + loop + comment + xmp_app + gce + image + "\x3B",
       gif_head + loop + gce + image + "\x3B"},
      {"GIF without a trailer", gif_head + comment + image, gif_head + image + "\x3B"},
      {"WebP EXIF and XMP",
       riff(wchunk("VP8X", vp8x_flags) + vp8l + wchunk("EXIF", "II*\0Ada") + wchunk("XMP ", "<x:Ada/>")),
       riff(wchunk("VP8X", vp8x_clear) + vp8l)},
  };
  for (const Case& c : cases) {
    const auto out = strip_picture_meta(c.data);
    ASSERT_TRUE(out) << c.what;
    EXPECT_TRUE(out->removed) << c.what;
    EXPECT_EQ(out->bytes, c.expected) << c.what;
  }
}

TEST(PictureStrip, TiffFilesScrubbedOnEveryPage) {
  // Tag 700 holds XMP as nine raw bytes, not as a text type, and the final {1} links the first
  // page to the second.
  Tiff t = make_tiff({{shorts(256, 4), ascii(315, "Ada Quill"), Tag{700, 1, 9, "<x:Ada/>!"}, Tag{33434, 5, 1, le32(7) + le32(9)}},
                      {shorts(256, 4), ascii(270, "page of Bea Stone")}},
                     {}, {1});
  const auto out = strip_picture_meta(t.bytes);
  ASSERT_TRUE(out && out->removed);
  EXPECT_EQ(out->bytes.size(), t.bytes.size());
  for (const char* gone : {"Ada", "Bea Stone"}) EXPECT_EQ(out->bytes.find(gone), std::string::npos) << gone;
  // A rational outside the picture's structure stays (only text is personal).
  EXPECT_NE(out->bytes.find(le32(7) + le32(9)), std::string::npos);
  // Header, first directory and its link, 62 bytes, are unchanged. The link stays here, where it
  // leads to a page; in a photo's EXIF the same link leads to a thumbnail and is zeroed.
  EXPECT_EQ(out->bytes.substr(0, 8 + 2 + 12 * 4 + 4), t.bytes.substr(0, 8 + 2 + 12 * 4 + 4));
}

// Gives the error's reason, or an empty string when nothing was thrown, which is how a case
// expects success. The kind is checked here for each caller.
std::string reason_of(const std::string& data) {
  try {
    strip_picture_meta(data);
  } catch (const Error& e) {
    EXPECT_EQ(e.kind, ErrorKind::damaged);
    return e.tw_reason;
  }
  return "";
}

TEST(PictureStrip, DamagedContainersFailWithTheirReason) {
  // Two directories pointing at each other.
  Tiff loop = make_tiff({{shorts(256, 4)}, {shorts(256, 4)}}, {}, {1, 0});
  // A SubIFDs pointer to itself is followed once, not forever.
  Tiff self = make_tiff({{shorts(256, 4), Tag{330, 4, 1, "", 0}}}, {});
  EXPECT_EQ(reason_of(self.bytes), "");
  Tiff far = make_tiff({{Tag{315, 2, 4000, ""}}}, {});
  // In several samples a length promises more than follows: 999 bytes where 4 are left in the PNG,
  // 90 for 3 in the WebP, 9 for 3 in the GIF.
  struct Case {
    const char* what;
    std::string data, reason;
  } cases[] = {
      {"TIFF loop", loop.bytes, "bad IFD"},
      {"TIFF value past the end", far.bytes, "bad TIFF value"},
      {"TIFF directory past the end", "II*" + std::string(1, '\0') + le32(4000), "bad IFD"},
      // Zeroing the description would zero the header that leads to it.
      {"TIFF value over its own header", "II*" + std::string(1, '\0') + le32(8) + le16(1) + le16(270) + le16(2) + le32(8) + le32(0) + le32(0),
       "bad TIFF value"},
      {"JPEG garbage between segments", SOI + JFIF + "x" + PICTURE + EOI, "bad JPEG marker stream"},
      {"JPEG cut in a segment", SOI + JFIF.substr(0, 9), "truncated JPEG"},
      {"JPEG cut in its scan", SOI + PICTURE, "truncated JPEG"},
      {"PNG without IEND", std::string("\x89PNG\r\n\x1a\n") + be32(0) + "IDAT" + "CRC!", "truncated PNG"},
      {"PNG chunk too long", std::string("\x89PNG\r\n\x1a\n") + be32(999) + "IDAT" + "CRC!", "truncated PNG"},
      {"GIF block of another kind", std::string("GIF89a\x01\0\x01\0\0\0\0", 13) + "\x99", "bad GIF block"},
      {"GIF sub-block cut", std::string("GIF89a\x01\0\x01\0\0\0\0", 13) + "\x21\xFE\x09" "Ada", "truncated GIF"},
      {"WebP chunk too long", "RIFF" + le32(100) + "WEBPVP8L" + le32(90) + "abc", "truncated WebP"},
  };
  for (const Case& c : cases) EXPECT_EQ(reason_of(c.data), c.reason) << c.what;
  // The plus sign is 43, the number BigTIFF has where classic TIFF has 42, the asterisk. XX is no
  // byte order mark.
  for (auto [head, reason] : {std::pair{std::string("II+\0", 4), "unsupported TIFF"}, {std::string("XX*\0", 4), "bad TIFF header"}}) {
    std::string data = head + le32(8) + std::string(8, '\0');
    try {
      scrub_tiff(data, false);
      ADD_FAILURE() << reason;
    } catch (const Error& e) {
      EXPECT_EQ(e.tw_reason, reason);
    }
  }
}

// Every cut and every flipped byte of each kind: a result or a damaged
// error, never a crash or a read past the end (checked under sanitizers).
TEST(PictureStrip, CutAndFlippedBytesNeverCrash) {
  const Photo p = photo();
  std::vector<std::string> samples = {p.jpeg, p.tiff.bytes,
                                      std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13) + std::string(6, '\x01') +
                                          std::string("\x21\xFE\x02hi\x00\x2C\0\0\0\0\x02\0\x02\0\x81", 18) +
                                          std::string(6, '\x02') + std::string("\x02\x02\x44\x01\x00\x3B", 6),
                                      "RIFF" + le32(30) + "WEBPVP8X" + le32(10) + std::string(10, '\x2C') + "EXIF" + le32(4) + "abcd"};
  for (const std::string& s : samples)
    for (size_t i = 0; i <= s.size(); ++i) {
      // Each position gives two samples, the first i bytes and a full copy. data is a copy of its
      // own, so a changed byte does not carry over to the next round.
      for (std::string data : {s.substr(0, i), s}) {
        // True for the full copy alone, as the cut one has exactly i bytes. XOR with a nonzero
        // value is sure to change the byte. At i equal to the size both samples are the whole
        // input.
        if (i < data.size()) data[i] = static_cast<char>(data[i] ^ 0xA5);
        try {
          (void)strip_picture_meta(data);
        } catch (const Error& e) {
          EXPECT_EQ(e.kind, ErrorKind::damaged);
        }
      }
    }
}

}  // namespace
}  // namespace tw::pictures
