// Units and finds for the tests of the package passes that read a unit's text
// and the detector's finds in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "formats/office/engine.h"
#include "formats/office/text_model.h"

namespace tw::office::fixtures {

// The find of `value` in `text` as detection would report it.
inline Rep found(std::u32string_view text, std::u32string_view value, const std::string& type) {
  size_t at = text.find(value);
  EXPECT_NE(at, std::u32string_view::npos) << to_utf8(value);
  return {at, at + value.size(), std::u32string(value), U"#", type};
}

inline Unit unit(std::u32string text, std::u32string prefix = U"", std::string part = "word/document.xml") {
  Unit u;
  Seg s;
  s.part = std::move(part);
  u.segs.push_back(std::move(s));
  u.text = std::move(text);
  u.prefix = std::move(prefix);
  return u;
}

// The original texts of the finds left, in order.
inline std::vector<std::string> originals(const std::vector<Rep>& reps) {
  std::vector<std::string> out;
  for (const Rep& r : reps) out.push_back(to_utf8(r.original));
  return out;
}

}  // namespace tw::office::fixtures
