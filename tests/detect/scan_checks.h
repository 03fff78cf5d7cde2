// The one check of every gated or start-tested scan: on each text, the fast
// scan finds exactly what its pattern's find_all finds, and every pattern
// matches some text (so no check passes for want of a match). Each line of
// a text is also checked alone: put one label on a line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "detect/start_scan.h"

namespace tw::detail {

// Whether two lists hold the same matches, group for group.
inline bool same_matches(const std::vector<Match>& a, const std::vector<Match>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!std::equal(a[i].groups.begin(), a[i].groups.end(), b[i].groups.begin(), b[i].groups.end())) return false;
  return true;
}

inline void expect_scans_agree(const std::vector<ScanCheck>& scans, const std::vector<const char*>& texts) {
  auto spans = [](const std::vector<Match>& ms) {
    std::vector<std::pair<size_t, size_t>> out;
    for (const Match& m : ms) out.emplace_back(m.start(), m.end());
    return out;
  };
  std::vector<size_t> matched(scans.size(), 0);
  auto check = [&](const std::u32string& text) {
    const WordIndex words(text);
    for (size_t k = 0; k < scans.size(); ++k) {
      const auto every = spans(scans[k].rx->find_all(text));
      EXPECT_EQ(spans(scans[k].fast(words, text)), every) << scans[k].name << " in: " << to_utf8(text);
      matched[k] += every.size();
    }
  };
  for (const char* t : texts) {
    const std::u32string text = from_utf8(t);
    check(text);
    // Each line alone too, so that one label's word cannot open a gate for another's.
    if (text.find(U'\n') == std::u32string::npos) continue;
    size_t from = 0;
    for (size_t nl; (nl = text.find(U'\n', from)) != std::u32string::npos; from = nl + 1)
      check(text.substr(from, nl - from));
    check(text.substr(from));
  }
  for (size_t k = 0; k < scans.size(); ++k) EXPECT_GT(matched[k], 0u) << "no text matches " << scans[k].name;
}

}  // namespace tw::detail
