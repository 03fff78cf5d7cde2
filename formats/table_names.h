// The person names found in the cells of one table (a sheet), given to the
// others: a reader that detects each cell alone hands a cell the names the
// rest of its table holds, so that their words written in lower case there
// ("RTW done by rashid" beside "Rashid Hussain") are found as they are when
// the same table saved as delimited text is read with its cells together.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tw {

class TableNames {
 public:
  // A person's name found in one of the table's cells.
  void add(std::u32string_view name);
  bool empty() const { return names_.empty(); }
  // The [start, end) ranges in `text` of the mentions of the names' words
  // that the detection's spreading of names accepts, none overlapping a
  // range of `found` (the cell's own finds). Only a cell holding one of the
  // words is read, so a large table costs a look-up per word of its cells.
  std::vector<std::pair<size_t, size_t>> mentions(std::u32string_view text,
                                                  const std::vector<std::pair<size_t, size_t>>& found) const;

 private:
  std::vector<std::u32string> names_;
  std::unordered_map<std::u32string, size_t> by_word_;  // a name's word in lower case -> the first name with it
};

}  // namespace tw
