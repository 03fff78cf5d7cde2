// Long lines and runs: every generated shape, at 1 KB, 10 KB and 1 MB, is read
// without a matching-limit error, gives sorted spans inside the text, and
// still finds an address on the line after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "core/text.h"
#include "detect/detect.h"
#include "tests/detect/long_shapes.h"

namespace tw {
namespace long_shapes {
void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }
}  // namespace long_shapes

namespace {

class LongText : public testing::TestWithParam<long_shapes::Shape> {};

TEST_P(LongText, IsReadWholeAndTheNextLineIsStillSeen) {
  const std::u32string tail = U"\nReply to ann.lee@example.org\n";
  for (size_t length : {1'000, 10'000, 1'000'000}) {
    const std::u32string text = GetParam().make(length) + tail;
    ASSERT_EQ(text.size(), length + tail.size());
    std::vector<Span> spans;
    ASSERT_NO_THROW(spans = detect(text)) << length;
    for (size_t i = 0; i < spans.size(); ++i) {
      ASSERT_LE(spans[i].end(), text.size());
      if (i) ASSERT_LE(spans[i - 1].end(), spans[i].start()) << "overlap at " << i;
    }
    const size_t at = text.size() - tail.size() + 10;
    EXPECT_TRUE(std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
      return s.etype() == "EMAIL" && s.start() == at && s.end() == text.size() - 1;
    })) << length;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LongText, testing::ValuesIn(long_shapes::shapes()),
                         [](const testing::TestParamInfo<long_shapes::Shape>& info) { return info.param.name; });

}  // namespace
}  // namespace tw
