// Matching a pattern only where its matches can open (see the header).
#include "detect/match_starts.h"

namespace tw::detail {

std::vector<Match> find_all_at(const Regex& rx, std::u32string_view text, const std::vector<size_t>& starts) {
  // As the whole-text scan does: each match is the first at or after the end
  // of the one before, and an empty one moves on by one character.
  std::vector<Match> out;
  size_t pos = 0;
  Match m;
  for (size_t x : starts) {
    if (x < pos) continue;
    if (!rx.match_at(text, x, &m)) continue;
    pos = m.end() > m.start() ? m.end() : m.end() + 1;
    out.push_back(m);
  }
  return out;
}

}  // namespace tw::detail
