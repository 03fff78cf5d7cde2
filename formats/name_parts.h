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

// A sheet's cell as the name-part step reads it: its text, its column's
// header, its readings and whether it shows a computed value.
struct SheetNameCell {
  std::u32string_view text;
  std::u32string_view head;
  std::vector<std::pair<size_t, size_t>> persons;  // readings as a person
  std::vector<std::pair<size_t, size_t>> others;   // readings of any other type
  bool rendered = false;
};
// What the step asks of one cell: [start, end) becomes one person stand-in
// (the readings inside it give way), or, for a placeholder ("n/a"), the
// person reading of exactly [start, end) is withdrawn.
struct SheetNameEdit {
  size_t cell = 0;
  size_t start = 0, end = 0;
  bool replace = true;
};
// The name-part step of a sheet, one table per sheet file (a weak label
// counts beside any other part): cells under name-part headers ("Surname",
// "Vorname", "Last name") hold parts of a person's name whatever their words
// read as alone ("England", "Wales"), as the same sheet saved as delimited
// text reads them. Each cell is listed once. `given_or_family` tells a
// lower-case word of the name lists.
std::vector<SheetNameEdit> sheet_name_parts(const std::vector<SheetNameCell>& cells,
                                            const std::function<bool(std::u32string_view)>& given_or_family);

}  // namespace tw
