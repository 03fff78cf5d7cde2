// Name-part labels and their values: a header or key such as "Surname",
// "Vorname" or "lastName" says that the value beside it is part of a
// person's name, whatever the value's words would otherwise read as
// ("England", "Wales"). Text files and workbooks decide such values alike.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

// ("last" or "first", strong) of a name-part label, or none.
struct SchemaLabel {
  std::string part;  // "last" or "first"
  bool strong = false;
};
std::optional<SchemaLabel> _schema_label(std::u32string_view label);
// The trimmed range of a name-part value, or none.
std::optional<std::pair<size_t, size_t>> _name_part_value(std::u32string_view text);
// A placeholder ("n/a", "none", "-") standing where a name part would.
bool nullish_name_part(std::u32string_view trimmed);
// A value that only repeats its label or is itself a name-part label.
bool label_like_value(std::u32string_view value, std::u32string_view label);

// One value under a name-part label.
struct NamePartCand {
  SchemaLabel label;
};
// The values to read as names: those under a strong label, and those under a
// weak label ("Last", "Family") that stand near (`near(i, j)`) a value of the
// other part. When only weak labels are taken, one of their values must read
// as a name (`named(i)`), else none is taken.
std::vector<size_t> accepted_name_parts(const std::vector<NamePartCand>& cands,
                                        const std::function<bool(size_t, size_t)>& near,
                                        const std::function<bool(size_t)>& named);

}  // namespace tw
