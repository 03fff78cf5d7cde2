// PNG metadata rewritten chunk by chunk around pixels that stay byte for
// byte: text chunks redacted (person keys as person fields), resolution,
// profile, gamma and transparency kept, colour and unknown chunks dropped.
#include "formats/pictures/png_meta.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include "core/errors.h"
#include "exif_blocks.h"

namespace tw::pictures {
namespace {

using testing::Recorder;

const std::string SIG("\x89PNG\r\n\x1a\n", 8);

// The length field counts the body alone, while the CRC covers type and body. It is built in two
// calls, the second continuing from the first one's result, so an empty body such as IEND's leaves
// the CRC of the type.
std::string chunk(const std::string& type, const std::string& body) {
  std::string s;
  testing::put32(s, false, uint32_t(body.size()));
  s += type + body;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  testing::put32(s, false, uint32_t(crc));
  return s;
}

std::string deflated(const std::string& s) {
  // compressBound gives the room compress may need at worst. compress reads n as that capacity and
  // sets it to the bytes written, so the resize has to come after it, or the chunk would carry
  // trailing zeros.
  uLongf n = compressBound(s.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size());
  out.resize(n);
  return out;
}

// Thirteen bytes: 16 by 16 pixels, 8 bits per sample, truecolour. The explicit length keeps the
// zero bytes, at which a plain C string would stop.
const std::string IHDR = chunk("IHDR", std::string("\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 13));
// Not a zlib stream, so the tests pass only while the rewriter copies pixel data without unpacking
// it.
const std::string IDAT = chunk("IDAT", "pixels stay");
const std::string IEND = chunk("IEND", "");
// 0x0b13 is 2835 pixels per metre, about 72 per inch.
const std::string PHYS = chunk("pHYs", std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9));
const std::string GAMA = chunk("gAMA", std::string("\0\0\xb1\x8f", 4));
const std::string SRGB = chunk("sRGB", std::string(1, '\0'));
const std::string CHRM = chunk("cHRM", std::string(32, '\x01'));
const std::string TIME = chunk("tIME", std::string(7, '\x01'));
const std::string TRNS = chunk("tRNS", std::string(6, '\0'));
const std::string PRIV = chunk("prVt", "Ada Quill");

TEST(PngMeta, TextChunksAreRedactedAndOtherMetadataKeptOrDropped) {
  Recorder r({{"Ada Quill", "Bea Stone"}, {"Zoë", "Łucja"}});
  const std::string data = SIG + IHDR + PHYS + GAMA + SRGB + CHRM + TIME + TRNS +
                           chunk("tEXt", std::string("Author\0Ada Quill", 16)) +
                           chunk("tEXt", std::string("Comment\0scanned by Ada Quill", 28)) +
                           chunk("zTXt", std::string("Description\0\0", 13) + deflated("photo of Ada Quill")) +
                           chunk("iTXt", std::string("Title\0\0\0en\0\0", 12) + "Zoë") +
                           chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + "<x>Ada Quill</x>") + PRIV +
                           IDAT + IEND;
  const std::string out = rewrite_png_metadata(data, r);
  // sRGB, cHRM, tIME and prVt are gone. The zTXt text returns unpacked as tEXt. The title loses
  // its language tag but stays iTXt; its Ł lies outside the Latin-1 that tEXt holds.
  const std::string expected = SIG + IHDR + PHYS + GAMA + TRNS + chunk("tEXt", std::string("Author\0Bea Stone", 16)) +
                               chunk("tEXt", std::string("Comment\0scanned by Bea Stone", 28)) +
                               chunk("tEXt", std::string("Description\0photo of Bea Stone", 30)) +
                               chunk("iTXt", std::string("Title\0\0\0\0\0", 10) + "Łucja") +
                               chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + "<x>Bea Stone</x>") +
                               IDAT + IEND;
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(r.person.count("Ada Quill"));            // Author is a person field
  EXPECT_TRUE(r.plain.count("scanned by Ada Quill"));  // Comment is not
  // The XML:com.adobe.xmp keyword sends the body to the XML redaction as one whole packet.
  EXPECT_TRUE(r.xml.count("<x>Ada Quill</x>"));
}

TEST(PngMeta, PersonKeys) {
  struct Case {
    std::string key;
    bool person;
  };
  for (const auto& c : std::vector<Case>{{"Author", true}, {"PHOTOGRAPHER", true}, {"Scanned by", true},
                                         {"copyright notice", true}, {"Comment", false}, {"Title", false}}) {
    // Fresh for each case: the x recorded under Author would otherwise still be counted under
    // Comment.
    Recorder r;
    // The NUL is appended as a char; written inside the literal it would end the string before x.
    rewrite_png_metadata(SIG + IHDR + chunk("tEXt", c.key + '\0' + "x") + IDAT + IEND, r);
    EXPECT_EQ(r.person.count("x"), c.person ? 1u : 0u) << c.key;
  }
}

TEST(PngMeta, AFreshEncodingCarriesTheSourceMetadataAfterItsHeader) {
  Recorder r({{"Ada Quill", "Bea Stone"}});
  const std::string source = SIG + IHDR + SRGB + PHYS + TRNS + chunk("tEXt", std::string("Author\0Ada Quill", 16)) +
                             IDAT + IEND;
  const std::string fresh = SIG + IHDR + SRGB + chunk("PLTE", "abc") + TRNS + chunk("IDAT", "new") + IEND;
  // The source's pHYs and redacted text go in right after IHDR. tRNS appears once, at the fresh
  // picture's place behind PLTE, and sRGB is dropped though both inputs have it.
  EXPECT_EQ(carry_png_metadata(fresh, source, r),
            SIG + IHDR + PHYS + chunk("tEXt", std::string("Author\0Bea Stone", 16)) + chunk("PLTE", "abc") + TRNS +
                chunk("IDAT", "new") + IEND);
}

TEST(PngMeta, TextChunksThatCannotBeReadAreLeftOutAndReported) {
  const std::string huge = deflated(std::string((8 << 20) + 1, 'a'));  // unpacks one byte past the cap
  // 8 << 20 is 8388608 bytes, the largest size still kept.
  const std::string at_cap = deflated(std::string(8 << 20, 'a'));
  std::string cut = deflated("scanned by Ada Quill");
  // The last four bytes are the zlib checksum, so cutting six also takes two bytes of the packed
  // data.
  cut.resize(cut.size() - 6);
  struct Case {
    // Within the struct this member hides the chunk helper; the calls in the list below still
    // reach the function.
    std::string chunk, why;  // why empty: kept
  };
  for (const Case& c : std::vector<Case>{
           {chunk("zTXt", std::string("Comment\0\0", 9) + huge), "too large once unpacked"},
           {chunk("iTXt", std::string("Comment\0\x01\0\0\0", 12) + huge), "too large once unpacked"},
           {chunk("zTXt", std::string("Comment\0\0", 9) + cut), "could not be read"},
           {chunk("iTXt", std::string("Comment\0\0\0\0\0", 12) + "\xff\xfe"), "could not be read"},
           {chunk("zTXt", std::string("Comment\0\0", 9) + at_cap), ""},
           {chunk("tEXt", std::string("Comment\0scanned by Ada Quill", 28)), ""}}) {
    Recorder r;
    const std::string out = rewrite_png_metadata(SIG + IHDR + c.chunk + IDAT + IEND, r);
    if (c.why.empty()) {
      EXPECT_TRUE(r.left_out.empty()) << c.chunk.substr(0, 20);
      // Looks for the keyword alone, because a zTXt chunk may come back as tEXt and not byte for
      // byte.
      EXPECT_NE(out.find("Comment"), std::string::npos);
      continue;
    }
    EXPECT_EQ(out, SIG + IHDR + IDAT + IEND);
    EXPECT_EQ(r.left_out, std::vector<std::string>{"PNG text"});
    EXPECT_EQ(r.left_out_why, std::vector<std::string>{c.why});
  }
}

TEST(PngMeta, BrokenStreamsFailAsDamaged) {
  Recorder r;
  const std::string good = SIG + IHDR + IDAT + IEND;
  // A wrong signature, a stream cut after four of IHDR's thirteen body bytes, and a chunk that
  // claims 0x7f000000 bytes with none behind it.
  for (const std::string& data : {std::string("GIF89a"), good.substr(0, 20), SIG + std::string("\x7f\0\0\0IDAT", 8)}) {
    try {
      rewrite_png_metadata(data, r);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind, ErrorKind::damaged);
    }
  }
}

}  // namespace
}  // namespace tw::pictures
