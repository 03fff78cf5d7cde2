// Picture files through the built-in recogniser, read again after redaction:
// what was covered can no longer be read, what was kept still can.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <span>

#include "core/text.h"
#include "detect/detect.h"
#include "ocr/codecs.h"
#include "ocr/image_files.h"
#include "ocr/reader.h"
#include "scripted.h"

namespace tw::ocr {
namespace {

class DetectOnly : public testing::TableEngine {
 public:
  std::vector<Span> spans(std::u32string_view text) override { return detect(text); }
};

std::string data_file(const std::string& name) {
  std::ifstream in(std::string(TW_OCR_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

// The reading's lines with their blanks left out (photographed lines are
// often read without them).
std::u32string reading(const std::string& bytes) {
  const auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::u32string all;
  for (const Line& l : read_upright(decode_picture(span).picture).lines) all += l.text + U"\n";
  std::erase(all, U' ');
  return all;
}

TEST(RealPicture, CoveredNamesCanNoLongerBeReadAndTheRestStays) {
  struct Case {
    std::string file;
    std::vector<std::u32string> gone, kept;
  };
  const std::vector<Case> cases = {
      {"letter.png", {U"Whitcombe", U"Quill"}, {U"Roofing", U"Thankyou", U"OfficeManager"}},
      {"photo.jpg", {U"Whitcombe", U"Quill"}, {U"Roofing", U"OfficeManager"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string src = data_file(c.file);
    const std::u32string before = reading(src);
    DetectOnly engine;
    const PictureFile out = redact_picture_file(src, engine);
    const std::u32string after = reading(out.bytes);
    for (const auto& word : c.gone) {
      ASSERT_NE(before.find(word), std::u32string::npos) << to_utf8(word);
      EXPECT_EQ(after.find(word), std::u32string::npos) << to_utf8(word);
    }
    for (const auto& word : c.kept)
      if (before.find(word) != std::u32string::npos) EXPECT_NE(after.find(word), std::u32string::npos) << to_utf8(word);
    EXPECT_GT(*out.stats.boxes, 0);
  }
}

}  // namespace
}  // namespace tw::ocr
