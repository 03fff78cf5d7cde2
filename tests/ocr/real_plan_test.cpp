// The cover plan on pictures the built-in recogniser reads, with detection
// alone as the engine: a letter with a letterhead and a signature, and a
// receipt. Each names texts that must be covered and texts that must stay.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/text.h"
#include "detect/detect.h"
#include "ocr/codecs.h"
#include "ocr/plan.h"
#include "ocr/reader.h"
#include "scripted.h"

namespace tw::ocr {
namespace {

class DetectOnly : public testing::TableEngine {
 public:
  std::vector<Span> spans(std::u32string_view text) override { return detect(text); }
};

struct Planned {
  std::vector<Line> lines;
  CoverPlan plan;
  // Whether any character of `text`, where the reading shows it, lies under a cover.
  bool touched(std::u32string_view text) const {
    for (size_t i = 0; i < lines.size(); ++i)
      for (size_t at = lines[i].text.find(text); at != std::u32string::npos; at = lines[i].text.find(text, at + 1))
        for (const auto& c : plan.cover)
          if (c.line == i && c.start < at + text.size() && c.end > at) return true;
    return false;
  }
  bool read(std::u32string_view text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.text.find(text) != std::u32string::npos; });
  }
};

Planned plan_picture(const std::string& name) {
  std::ifstream in(std::string(TW_OCR_TEST_DATA) + "/" + name, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  Planned out;
  out.lines = read_upright(decode_picture(bytes).picture).lines;
  DetectOnly engine;
  out.plan = plan(out.lines, engine);
  return out;
}

TEST(RealPlan, LetterCoversTheSignerAndKeepsTheLetterhead) {
  const Planned p = plan_picture("letter.png");
  for (std::u32string_view cover : {U"Whitcombe", U"Quill"}) {
    ASSERT_TRUE(p.read(cover)) << to_utf8(cover);
    EXPECT_TRUE(p.touched(cover)) << to_utf8(cover);
  }
  // The firm bears a surname: that word is covered as the owner's name, the
  // trade word, the legal form and the firm's street stay.
  for (std::u32string_view keep : {U"Roofing", U"Harbour", U"Office Manager", U"Thank you"}) {
    if (!p.read(keep)) continue;  // a misreading leaves nothing to check
    EXPECT_FALSE(p.touched(keep)) << to_utf8(keep);
  }
}

TEST(RealPlan, ReceiptKeepsTheShopNameAndItsAmounts) {
  const Planned p = plan_picture("receipt.png");
  for (std::u32string_view keep : {U"CORNER GROCERY", U"Receipt", U"TOTAL", U"16.43", U"Card ending"}) {
    if (!p.read(keep)) continue;
    EXPECT_FALSE(p.touched(keep)) << to_utf8(keep);
  }
}

}  // namespace
}  // namespace tw::ocr
