// Pure helpers that every name rule of the stand-in maker shares: folding a
// name to plain ASCII, its initial and the initial-letter tiers, its length
// bucket, the splitting of place lists, feminine surname endings and the
// containment test. None depends on the key.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::detail {

// Feminine surname endings by locale group.
extern const std::map<std::string, std::vector<std::u32string>> FEM_SURNAME_ENDINGS;
// The eight tiers of initial letters; together they hold A-Z once each.
inline constexpr std::array<std::string_view, 8> SURNAME_TIERS = {"CMS", "BGH", "WFP", "DLR", "JAKT", "ENVO", "IYZQU", "X"};
// The tier that holds a letter A-Z; empty for any other character.
std::string_view TIER_OF(char32_t letter);

// ASCII form of a text, letter case kept (Dvořáková -> Dvorakova, Þóra -> Thora,
// Straße -> Strasse); Cyrillic or Han gives the empty text.
std::u32string _fold(std::u32string_view s);
// _fold with everything but A-Z, a-z and 0-9 removed.
std::u32string _ascii_word(std::u32string_view s);
// The initial of a name, upper-cased: first letter of the fold, else of the key itself.
std::u32string _ini(std::u32string_view key);
// Plain ASCII spelling of a case-folded Latin-script name token, or nothing.
std::optional<std::u32string> _latin_fold(std::u32string_view key);
// Length class by number of characters: "0" (<=4), "1" (5-6), "2" (7-8), "3" (9+).
std::string _len_bucket(std::u32string_view key);
// Entries of a place list split at `sep` (a bar or a blank), trimmed, empties dropped.
std::vector<std::u32string> _split_list(std::u32string_view s, char32_t sep);
// True when the case-folded surname key ends with a feminine ending of locale group `loc`.
bool _sur_fem(std::u32string_view key, std::string_view loc);
// True when the two spellings are the same or one contains the other (3+ characters).
bool _overlap(std::u32string_view a, std::u32string_view b);
// The form _overlap compares: casefold(_fold(s)).
std::u32string _fold_key(std::u32string_view s);
// _overlap of two texts already in that form.
bool _folded_overlap(const std::u32string& fa, const std::u32string& fb);

}  // namespace tw::detail
