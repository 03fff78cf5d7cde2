// US census surnames by spelling family: the pools an unknown surname hashes
// into, so that it gets a real surname of a like flavour (a Polish-looking
// name a Polish-looking stand-in). Every name any list of the lexicon uses is
// left out, so an unknown name never receives a listed name's stand-in. Built
// once per process.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/name_lexicon.h"

namespace tw::detail {

// The family of a lower-case census surname of census group "gen", "hisp" or "api".
std::string _census_family(std::u32string_view name, std::string_view group);

// Whole-name shape tests of South Asian and Japanese surnames (lower case).
bool _sa_sur(std::u32string_view name);
bool _ja_sur(std::u32string_view name);
// The first spelling family of the general group whose shape fits, or nothing.
std::string _shape_family(std::u32string_view name);

struct CensusPools {
  // Every pooled lower-case surname -> its family (the Gaelic list counts as "gen").
  KeyMap<std::string> family;
  // Family (gen de nd it sl gr hisp api ja sa, in this order) -> initial -> capitalised surnames.
  std::vector<std::pair<std::string, ByInitial>> pools;
  const ByInitial* pool(std::string_view family) const;
};
const CensusPools& _census();
// Initial -> every pooled surname with it, the families in pool order.
const ByInitial& _census_letter();

}  // namespace tw::detail
