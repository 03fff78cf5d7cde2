// What the office handler needs of the run's engine, and the change record
// it plans with: kept apart so the planner and the rules it applies can both
// read them.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace tw::office {

// One planned change: offsets into the planned text, end exclusive.
struct Rep {
  size_t start = 0, end = 0;
  std::u32string original, replacement;
  std::string etype;
  bool operator==(const Rep&) const = default;
};

// What the office handler needs of the engine.
struct OfficeEngine {
  std::function<std::vector<Replacement>(std::u32string_view)> plan;
  // The stand-in of one exact value as the given type; empty when none.
  std::function<std::u32string(std::u32string_view, std::string_view)> replace_value;
  // The kinds of value a column header or form label announces; none known without it.
  std::function<std::set<std::string>(std::u32string_view)> label_kinds;
  // The word can be part of a personal name; without it every word can.
  std::function<bool(std::u32string_view)> name_word;
  // Records a value replaced without detection, as detection records its
  // finds; none when the engine keeps no record.
  std::function<void(const std::u32string&, const std::string&)> remember;
};

}  // namespace tw::office
