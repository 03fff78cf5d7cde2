// What the text formats record about one file while reading it: counts of
// replaced values by type, notes for the user and extra report fields. The
// run's result record takes these over when the file is done.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

struct TextStats {
  size_t replacements = 0;
  std::vector<std::pair<std::string, size_t>> by_type;  // in order first counted
  std::vector<std::string> notes;
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();

  // +1 for an added edit; -1 for a withdrawn one, only while the type's count
  // is above zero.
  void count(std::string_view etype, int delta = 1) {
    for (auto& [type, n] : by_type) {
      if (type != etype) continue;
      if (delta > 0) {
        n += delta, replacements += delta;
      } else if (n > 0) {
        --n, --replacements;
      }
      return;
    }
    if (delta > 0) by_type.emplace_back(std::string(etype), delta), replacements += delta;
  }
};

}  // namespace tw
