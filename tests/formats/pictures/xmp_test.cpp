// XMP packets: the GPS position of the EXIF namespace left out under any
// prefix, as element or attribute; everything else redacted as XML text in
// the encoding the packet came in.
#include "formats/pictures/xmp.h"

#include <gtest/gtest.h>

#include "exif_blocks.h"

namespace tw::pictures {
namespace {

using testing::Recorder;

TEST(Xmp, TheGpsPositionIsLeftOutAndTheRestRedacted) {
  const std::string EXIF_NS = "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
  struct Case {
    std::string name, packet, expected;
  } cases[] = {
      {"elements",
       "<rdf:Description " + EXIF_NS + "><exif:GPSLatitude>53,48.05N</exif:GPSLatitude>\n"
       "<exif:GPSVersionID/><exif:ExposureTime>1/60</exif:ExposureTime><dc:creator>Ada Quill</dc:creator>"
       "</rdf:Description>",
       "<rdf:Description " + EXIF_NS + ">\n<exif:ExposureTime>1/60</exif:ExposureTime><dc:creator>Bea Stone"
       "</dc:creator></rdf:Description>"},
      {"attributes under another prefix",
       "<rdf:Description xmlns:e='http://ns.adobe.com/exif/1.0/' e:GPSLongitude='1,32.95W' e:FNumber=\"4/1\"/>",
       "<rdf:Description xmlns:e='http://ns.adobe.com/exif/1.0/' e:FNumber=\"4/1\"/>"},
      {"GPS names of other namespaces stay",
       "<x xmlns:my=\"http://example.org/my/\" my:GPSNote=\"by Ada Quill\"/>",
       "<x xmlns:my=\"http://example.org/my/\" my:GPSNote=\"by Bea Stone\"/>"},
      {"a Latin-1 packet keeps its encoding",
       "<x " + EXIF_NS + "><exif:GPSAltitude>70</exif:GPSAltitude>Caf\xE9 Ada Quill</x>",
       "<x " + EXIF_NS + ">Caf\xE9 Bea Stone</x>"},
  };
  for (const Case& c : cases) {
    Recorder r{{"Ada Quill", "Bea Stone"}};
    EXPECT_EQ(redact_xmp(c.packet, r), c.expected) << c.name;
    EXPECT_EQ(r.xml.size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace tw::pictures
