// Splitting run-together names ("jsmith", "johnsmith", "smithjones") into
// initials and name words, so that each piece gets the stand-in the same
// name gets elsewhere. Independent of the key: the same run always splits
// the same way. Two character models of name spellings (given names and
// surnames) weigh a cut where the name lists alone do not decide.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::detail {

// One piece of a run: an initial (one letter) or a name word.
struct NamePiece {
  enum Kind { initial, name } kind;
  std::u32string text;
  bool operator==(const NamePiece&) const = default;
};

// The pieces of a case-folded run of letters, or nothing when the run reads
// best as one name. `strict` (a run beside other letter runs, not the first)
// refuses the readings that only the models support.
std::optional<std::vector<NamePiece>> _segment(std::u32string_view key, bool strict = false);

// Natural-log probability of a lower-case word under the surname ("L") or
// given-name ("F") character model; higher is likelier.
double name_score(char kind, std::u32string_view word);

}  // namespace tw::detail
