// The scripts without a Latin form: each with a code, the Unicode ranges of
// its letters and a group, in the order in which a word's script is decided
// (the first row whose letters occur in the word), with lookups that give
// the letters as the body of a pattern character class.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tables/table.h"

namespace tw::script_ranges {

struct Script {
  std::string_view code;
  // Inclusive code-point ranges; a single code point is a range of one.
  std::vector<std::pair<char32_t, char32_t>> letters;
  std::string_view group;
};

namespace detail {
std::vector<Script> build_scripts();
}
// The 19 scripts in table order (ko, ja, zh, th, he, ar, the ten Indic
// scripts, ka, el, hy).
inline constexpr Lazy<std::vector<Script>, detail::build_scripts> SCRIPTS{};
// The nine Brahmic scripts whose blocks share one layout (not Sinhala).
inline constexpr std::string_view PARALLEL_INDIC[] = {"deva", "beng", "guru", "gujr", "orya",
                                                     "taml", "telu", "knda", "mlym"};

// The character-class body of one script: each range as first char, hyphen,
// last char, each single code point as itself, no brackets. Throws
// std::out_of_range for a code that is not one of the 19.
const std::u32string& letters(std::string_view code);
// The first code point of that body (for deva, U+0900).
char32_t block_start(std::string_view code);
// Group to the bodies of its scripts joined, groups in the order of their
// first row: cjk, th, he, ar, indic, ka, el, hy.
const std::vector<std::pair<std::string, std::u32string>>& groups();
// All 19 bodies joined in table order.
const std::u32string& all_letters();

}  // namespace tw::script_ranges
