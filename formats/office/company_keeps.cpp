// Business references, company blocks, letterhead phones and the kept ranges they leave.
#include "formats/office/company_keeps.h"

#include <algorithm>
#include <set>
#include <string>

namespace tw::office {
namespace {

bool drop_in_addr(const std::string& etype) {
  static const std::set<std::string> T = {"PERSON", "STREET_ADDRESS", "CITY", "ZIP", "LOCATION", "ORG", "ADDRESS"};
  return T.count(etype) > 0;
}

}  // namespace

std::vector<Rep> outside_kept(const std::vector<Rep>& reps, const std::vector<Unit::Kept>& kept) {
  if (kept.empty()) return reps;
  auto held = [&](const Rep& r) {
    for (const Unit::Kept& k : kept) {
      if (!k.only.empty()) {
        if (k.only == r.etype && k.start == r.start && k.end == r.end) return true;
        continue;
      }
      if (!drop_in_addr(r.etype)) continue;
      if (k.start <= r.start && r.end <= k.end) return true;
      if (r.etype != "PERSON" && k.start < r.end && r.start < k.end) return true;
    }
    return false;
  };
  if (std::none_of(reps.begin(), reps.end(), held)) return reps;
  std::vector<Rep> out;
  for (const Rep& r : reps)
    if (!held(r)) out.push_back(r);
  return out;
}

}  // namespace tw::office
