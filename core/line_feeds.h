// The line feeds of one text, found once. Rules that look at the line around
// each of a text's finds ask here for the line's start and end, so a
// paragraph written as one long line with thousands of names is not scanned
// back to its start for every name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tw {

class LineFeeds {
 public:
  explicit LineFeeds(std::u32string_view text) : size_(text.size()) {
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == U'\n') feeds_.push_back(i);
  }
  // The start of the line holding `pos`: just after the last line feed
  // before `pos`, else 0.
  size_t line_start(size_t pos) const {
    auto after = std::lower_bound(feeds_.begin(), feeds_.end(), pos);
    return after == feeds_.begin() ? 0 : *std::prev(after) + 1;
  }
  // The end of the line holding `pos`: the first line feed at or after
  // `pos`, else the text's end.
  size_t line_end(size_t pos) const {
    auto at = std::lower_bound(feeds_.begin(), feeds_.end(), pos);
    return at == feeds_.end() ? size_ : *at;
  }

 private:
  std::vector<size_t> feeds_;
  size_t size_;
};

}  // namespace tw
