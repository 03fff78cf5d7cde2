// Learning and extending the names of one package.
#include "formats/office/package_names.h"

#include <algorithm>

#include "formats/office/company_keeps.h"

namespace tw::office {

// Holds two propagators for one package, one for person names and one for user names, and widens
// each unit's plan with what they learned. learn and learn_users fill and compile them; final_plan
// then applies person names, user names, the given-name widening and the kept ranges, in that
// order.
PackageNames::PackageNames(PersonFake person, PersonFake user)
    : person_(person), names_(std::move(person)), users_(std::move(user)) {}

void PackageNames::learn(const std::deque<Unit>& units, const std::vector<std::vector<Rep>>& plans,
                         const std::vector<std::pair<std::u32string, std::vector<Rep>>>& extra,
                         const std::set<std::u32string>& seed) {
  for (size_t i = 0; i < units.size() && i < plans.size(); ++i)
    if (!units[i].rendered()) names_.learn(units[i].text, plans[i]);
  for (const auto& [text, reps] : extra) names_.learn(text, reps);
  for (const auto& v : seed) names_.add_value(v);
  names_.compile();
  if (!names_.compiled()) return;
  bool added = false;
  // Second pass: with the names compiled, a unit can show a given name beside a surname learned
  // elsewhere. Only replacements the widening added are learned here; those already in ext are
  // left out.
  for (size_t i = 0; i < units.size() && i < plans.size(); ++i) {
    if (units[i].rendered()) continue;
    std::vector<Rep> ext = names_.extend(units[i].text, plans[i]);
    std::vector<Rep> wide = with_first_name(units[i].text, ext, person_);
    if (wide == ext) continue;
    std::vector<Rep> joined;
    for (const Rep& r : wide)
      if (std::find(ext.begin(), ext.end(), r) == ext.end()) joined.push_back(r);
    names_.learn(units[i].text, joined);
    added = true;
  }
  if (!added) return;
  // The first compile did not include the joined names, so the cache is dropped before compiling
  // again.
  names_.clear_cache();
  names_.compile();
}

void PackageNames::learn_users(const std::vector<std::u32string>& users) {
  for (const auto& u : users)
    if (u.size() >= 4) users_.add_value(u);
  users_.compile();
}

std::vector<Rep> PackageNames::extend(std::u32string_view text, const std::vector<Rep>& reps, bool ci) {
  return users_.extend(text, names_.extend(text, reps, ci), ci);
}

std::vector<Rep> PackageNames::final_plan(const Unit& unit, const std::vector<Rep>& plan) {
  if (unit.rendered()) return plan;
  return outside_kept(with_first_name(unit.text, extend(unit.text, plan), person_), unit.keep);
}

}  // namespace tw::office
