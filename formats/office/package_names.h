// Name propagation over one package: the propagator learns from every unit's
// final plan (and from the names an enclosing package learned), widens a
// surname to the given name written before it, and at write-back extends
// every unit's plan, keeping out of what a company's own block kept.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "formats/office/final_rules.h"
#include "formats/office/name_propagation.h"
#include "formats/office/text_model.h"

namespace tw::office {

class PackageNames {
 public:
  // `person` and `user` give a value's stand-in as a person and as a user name.
  PackageNames(PersonFake person, PersonFake user);

  // Learns from the units' plans, the extra texts (path values with their
  // plans) and the seed, compiles, and learns again the given names that the
  // widening rule joins to a surname.
  void learn(const std::deque<Unit>& units, const std::vector<std::vector<Rep>>& plans,
             const std::vector<std::pair<std::u32string, std::vector<Rep>>>& extra,
             const std::set<std::u32string>& seed);
  // User-name components of paths, found again everywhere (four characters or more).
  void learn_users(const std::vector<std::u32string>& users);

  // Name and then user-name propagation over a text; `ci` ignores letter case.
  std::vector<Rep> extend(std::u32string_view text, const std::vector<Rep>& reps, bool ci = false);
  // The learned names among the words of a CamelCase identifier.
  std::vector<Rep> camel_known(std::u32string_view text) { return office::camel_known(text, names_); }
  // A unit's plan as it is written: extended, widened, kept ranges respected.
  std::vector<Rep> final_plan(const Unit& unit, const std::vector<Rep>& plan);
  // The names learned, handed to packages inside this one.
  const std::set<std::u32string>& values() const { return names_.values(); }

 private:
  PersonFake person_;
  NamePropagator names_, users_;
};

}  // namespace tw::office
