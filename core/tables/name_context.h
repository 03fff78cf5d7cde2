// Word sets that tell the words around a name from the name itself: titles,
// name suffixes, particles, salutations, connecting words, place words,
// legal-form words and street-type words. Callers compare a case-folded word.
#pragma once

#include "core/tables/table.h"

namespace tw::name_context {

namespace detail {
WordSet build_honorifics();
WordSet build_name_suffixes();
WordSet build_particles();
WordSet build_salutations();
WordSet build_connectives();
WordSet build_place_words();
WordSet build_legal_words();
WordSet build_street_suffixes();
}  // namespace detail

// Titles before a name.
inline constexpr Lazy<WordSet, detail::build_honorifics> HONORIFICS{};
// Generational and professional suffixes after a name.
inline constexpr Lazy<WordSet, detail::build_name_suffixes> NAME_SUFFIXES{};
// Name particles kept lower case inside a name ("van", "ní").
inline constexpr Lazy<WordSet, detail::build_particles> PARTICLES{};
// Salutations and letter markers ("dear", "p.s").
inline constexpr Lazy<WordSet, detail::build_salutations> SALUTATIONS{};
// Words that join two names ("&", "and").
inline constexpr Lazy<WordSet, detail::build_connectives> CONNECTIVES{};
// Landscape words that are never a surname.
inline constexpr Lazy<WordSet, detail::build_place_words> PLACE_WORDS{};
// Legal-form and firm words of a company name.
inline constexpr Lazy<WordSet, detail::build_legal_words> LEGAL_WORDS{};
// Street-type words.
inline constexpr Lazy<WordSet, detail::build_street_suffixes> STREET_SUFFIXES{};

}  // namespace tw::name_context
