// Curated surname targets for rare initials and the words that must never be
// a stand-in.
#pragma once

#include "core/tables/table.h"

namespace tw::extra {

namespace detail {
WordList build_extra_surnames();
WordList build_surname_like_given();
WordList build_wordlike();
WordList build_odd_targets();
WordList build_extra_surnames_r7();
}  // namespace detail

// Surnames used only as stand-ins to top up initials short of names.
inline constexpr Lazy<WordList, detail::build_extra_surnames> EXTRA_SURNAMES{};
// Given names of surname shape, used like surnames.
inline constexpr Lazy<WordList, detail::build_surname_like_given> SURNAME_LIKE_GIVEN{};
// Lower-case listed names that read as ordinary words.
inline constexpr Lazy<WordList, detail::build_wordlike> WORDLIKE{};
// Lower-case words that are never a stand-in.
inline constexpr Lazy<WordList, detail::build_odd_targets> ODD_TARGETS{};
// English surnames for the rarer initials; extra targets of hashed surnames.
inline constexpr Lazy<WordList, detail::build_extra_surnames_r7> EXTRA_SURNAMES_R7{};

}  // namespace tw::extra
