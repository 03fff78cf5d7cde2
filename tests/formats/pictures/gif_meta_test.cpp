// GIF blocks written again: picture data and loop kept byte for byte,
// comments redacted, plain text and other applications' data dropped.
#include "formats/pictures/gif_meta.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "exif_blocks.h"

namespace tw::pictures {
namespace {

using testing::Recorder;

// Assembles GIF streams from ready-made blocks and checks the rewritten stream as a whole, so
// order counts as well as content. The first argument of gif_with_metadata supplies the picture
// and the second the comments. Block constants holding zero bytes are given explicit lengths,
// since a plain literal would end at the first zero.
const std::string HEAD = std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13) + std::string("\0\0\0\xff\xff\xff", 6);
const std::string GCE = std::string("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
const std::string LOOP = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
const std::string XMP_APP = std::string("\x21\xFF\x0BXMP DataXMP\x05<x/>A\x00", 21);
// The literal is split after \x03 because A, d and a are hex digits and would be read as part of
// the escape.
const std::string PLAIN = std::string("\x21\x01\x0C", 3) + std::string(12, 'p') + std::string("\x03" "Ada\x00", 5);
const std::string IMAGE = std::string("\x2C\0\0\0\0\x02\0\x02\0\0\x02\x02\x44\x01\x00", 15);

// The length is a single byte, so text must be 1 to 255 bytes long.
std::string comment(const std::string& text) { return "\x21\xFE" + std::string(1, char(text.size())) + text + '\0'; }

TEST(GifMeta, KeepsPictureAndLoopAndRedactsComments) {
  Recorder r{{"Ada Quill", "Bea Stone"}};
  const std::string source = HEAD + LOOP + comment("drawn by Ada Quill") + XMP_APP + GCE + PLAIN + IMAGE + "\x3B";
  EXPECT_EQ(gif_with_metadata(source, source, r), HEAD + LOOP + GCE + IMAGE + comment("drawn by Bea Stone") + "\x3B");
  // A fresh picture takes the source's comments.
  const std::string fresh = HEAD + GCE + IMAGE + "\x3B";
  // The source's loop block is not carried over: a fresh picture keeps its own blocks and gains
  // just the comment.
  EXPECT_EQ(gif_with_metadata(fresh, source, r), HEAD + GCE + IMAGE + comment("drawn by Bea Stone") + "\x3B");
}

TEST(GifMeta, BrokenStreamsFailAsDamaged) {
  Recorder r;
  const std::string good = HEAD + GCE + IMAGE + "\x3B";
  // The cut at 25 falls inside the control block, which spans bytes 19 to 26. A stream lacking
  // just its final trailer byte is also damaged.
  for (const std::string& data : {std::string("GIF"), good.substr(0, good.size() - 1), good.substr(0, 25),
                                  HEAD + "\x99" + IMAGE, std::string("PNG") + good}) {
    try {
      gif_with_metadata(data, data, r);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind, ErrorKind::damaged);
    }
  }
}

}  // namespace
}  // namespace tw::pictures
