// EXIF rebuilt: text fields redacted in their own encodings, the GPS
// directory, maker note, serial numbers and thumbnail gone, everything else
// kept, in both byte orders; damaged blocks give none instead of a crash.
#include "formats/pictures/exif.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "exif_blocks.h"

namespace tw::pictures {
namespace {

using testing::Ifd;
using testing::Recorder;
using testing::tags_of;
using testing::tiff_block;

const std::string ARTIST = "Ada Quill";

// XPAuthor as Windows writes it: UTF-16LE with a terminating zero.
std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += {c, '\0'};
  return out + std::string(2, '\0');
}

std::string utf16be(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += {'\0', c};
  return out;
}

Ifd first_directory() {
  return {{274, 3, std::string("\x06\x00", 2)},  // Orientation (written in the block's order below)
          {315, 2, ARTIST + '\0'},
          {271, 2, std::string("Canon") + '\0'},
          {40093, 1, utf16le(ARTIST)},
          {700, 1, "<x:xmpmeta>Ada Quill</x:xmpmeta>"}};
}

Ifd exif_directory() {
  return {{37510, 7, std::string("UNICODE\0", 8) + utf16be("by " + ARTIST)},
          {42033, 2, std::string("SN12345") + '\0'},
          {37500, 7, std::string(40, 'M')},
          {42032, 2, "Quill" + std::string(1, '\0')},
          {33434, 5, std::string(8, '\x01')}};
}

Ifd gps_directory() { return {{2, 5, std::string(24, '\x02')}}; }

TEST(Exif, RebuildRedactsTextAndDropsWhatPlacesOrIdentifiesTheCamera) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    Recorder r({{ARTIST, "Bea Stone"}, {"Quill", "Stone"}});
    const std::string block = tiff_block(little, first_directory(), exif_directory(), gps_directory(), true);
    const auto out = rebuild_exif(block, r);
    ASSERT_TRUE(out);
    const auto tags = tags_of(*out);
    ASSERT_TRUE(tags.ok);
    EXPECT_EQ(tags.first.at(315), "Bea Stone" + std::string(1, '\0'));
    EXPECT_EQ(tags.first.at(40093), utf16le("Bea Stone"));
    EXPECT_EQ(tags.first.at(271), std::string("Canon") + '\0');
    EXPECT_TRUE(tags.first.count(274));            // Orientation kept
    EXPECT_FALSE(tags.first.count(700));           // XMP inside EXIF not carried
    EXPECT_FALSE(tags.first.count(34853));         // no GPS pointer
    EXPECT_EQ(tags.exif.at(37510), std::string("UNICODE\0", 8) + utf16be("by Bea Stone"));
    EXPECT_EQ(tags.exif.at(42032), "Stone" + std::string(1, '\0'));
    EXPECT_FALSE(tags.exif.count(42033));          // serial number
    EXPECT_FALSE(tags.exif.count(37500));          // maker note
    EXPECT_EQ(tags.exif.at(33434), std::string(8, '\x01'));
    EXPECT_FALSE(tags.has_next);                   // no thumbnail directory
    // Person fields are read as such; ordinary text is not.
    EXPECT_TRUE(r.person.count(ARTIST));
    EXPECT_TRUE(r.person.count("Quill"));
    EXPECT_FALSE(r.person.count("Canon"));
    EXPECT_TRUE(r.plain.count("by " + ARTIST));
  }
}

// Exif fields a writer put in the first directory are handled as in their
// own: serial numbers and the maker note dropped, the owner and comment
// redacted.
TEST(Exif, ExifFieldsInTheFirstDirectoryAreHandledAsInTheirOwn) {
  Recorder r({{ARTIST, "Bea Stone"}, {"Quill", "Stone"}});
  Ifd first = first_directory();
  for (const auto& e : exif_directory()) first.push_back(e);
  first.push_back({50735, 2, std::string("DNG-0042") + '\0'});  // a DNG camera's serial number
  const auto out = rebuild_exif(tiff_block(true, first, {}, {}, false), r);
  ASSERT_TRUE(out);
  const auto tags = tags_of(*out);
  for (uint16_t gone : {42033, 50735, 37500}) EXPECT_FALSE(tags.first.count(gone)) << gone;
  EXPECT_EQ(tags.first.at(42032), "Stone" + std::string(1, '\0'));
  EXPECT_EQ(tags.first.at(37510), std::string("UNICODE\0", 8) + utf16be("by Bea Stone"));
  EXPECT_EQ(tags.first.at(33434), std::string(8, '\x01'));
  EXPECT_EQ(out->find("SN12345"), std::string::npos);
}

TEST(Exif, StandInsOutsideAsciiAreFolded) {
  Recorder r({{ARTIST, "Søren Łukasz-Müller Straße"}});
  const auto out = rebuild_exif(tiff_block(true, first_directory(), {}, {}, false), r);
  ASSERT_TRUE(out);
  EXPECT_EQ(tags_of(*out).first.at(315), "Soren Lukasz-Muller Strasse" + std::string(1, '\0'));
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{{"plain", "plain"}, {"Æsa Þór", "AEsa Thor"}, {"Ana 李", "Ana ?"}})
    EXPECT_EQ(ascii_folded(c.in), c.out);
}

TEST(Exif, DamagedBlocksGiveNoneOrLoseOnlyTheirBadEntries) {
  Recorder r;
  const std::string good = tiff_block(true, first_directory(), exif_directory(), {}, false);
  // Cut anywhere: never a crash, never a read past the end.
  for (size_t n = 0; n < good.size(); n += 3) (void)rebuild_exif(good.substr(0, n), r);
  EXPECT_FALSE(rebuild_exif("", r));
  EXPECT_FALSE(rebuild_exif("XX*\0abcd", r));
  EXPECT_FALSE(rebuild_exif(std::string("II*\0\xff\xff\x00\x00", 8), r));  // first directory past the end

  // An entry whose value lies past the end is skipped; the others stay.
  Ifd bad = first_directory();
  bad.push_back({270, 2, std::string(20, 'x')});
  const std::string block = tiff_block(true, bad, {}, {}, false);
  const auto tags = tags_of(*rebuild_exif(block, r));
  EXPECT_TRUE(tags.first.count(270));
  const std::string broken = testing::with_offset(block, 270, 0xFFFFFF);
  const auto out = rebuild_exif(broken, r);
  ASSERT_TRUE(out);
  EXPECT_FALSE(tags_of(*out).first.count(270));
  EXPECT_TRUE(tags_of(*out).first.count(315));

  // An Exif pointer back at the first directory is read once, not followed on.
  const auto loop = rebuild_exif(testing::exif_pointing_home(), r);
  EXPECT_TRUE(loop);
}

}  // namespace
}  // namespace tw::pictures
