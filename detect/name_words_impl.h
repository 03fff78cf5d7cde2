// The private helpers the name-word files share: small word tests and word
// sets that several of them read. Private to detect/name_*.cpp; everything
// else reads detect/name_words.h.
#pragma once

#include "detect/name_words.h"

#include <algorithm>

#include "core/text.h"
#include "detect/cyrillic/cyrillic_names.h"
#include "detect/field_labels.h"
#include "detect/language_seam.h"
#include "detect/name_patterns.h"
#include "detect/org/org_vocabulary.h"
#include "detect/pattern_flags.h"
#include "detect/chunk_pass.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"

namespace tw::detail::name_words_impl {

using S = std::u32string;
using SV = std::u32string_view;
using T = NameScoreThresholds;

// A set of single characters, the straight and the curly apostrophe, not a two-character string to
// match whole.
inline constexpr SV APOS = U"'\u2019";

// An empty result must not be read as 0.0, which would pass negative limits such as
// LOWER_GIVEN_MIN (-0.35).
inline std::optional<double> score(SV w) { return lang_seam::name_score(w); }

// One character from U+0400 to U+04FF is enough, so a word of mixed scripts counts too.
inline bool has_cyrillic(SV w) {
  return std::any_of(w.begin(), w.end(), [](char32_t c) { return (c >= 0x400 && c <= 0x4FF); });
}

// Empty pieces are kept: "-a--b" split on "-" gives "", "a", "", "b".
inline std::vector<S> split_on(SV w, SV seps) {
  std::vector<S> out;
  S cur;
  for (char32_t c : w) {
    if (seps.find(c) != SV::npos) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Pushed even when empty, so the result holds at least one piece.
  out.push_back(cur);
  return out;
}

inline bool is_upper_word(SV w) {
  bool letter = false;
  for (char32_t c : w) {
    if (is_lower(c)) return false;
    if (is_letter(c)) letter = true;
  }
  // Digits and marks alone do not count: "A-1" passes, "123" and an empty word fail.
  return letter;
}

// "'s" is left out because it may be a possessive: "they've" matches, "Jordan's" does not.
inline const Regex& CONTRACTION_RX() {
  static const Regex rx(UR"((?i)^I['’]|['’](?:ve|ll|re|m|d|t)$|n['’]t$)");
  return rx;
}

// Entries are lower case without a full stop.
inline const NameSet& PLACE_OPENERS() {
  static const NameSet s{U"saint", U"st",    U"ste",   U"san",   U"santa", U"fort",  U"port",
                         U"mount", U"lake",  U"new",   U"north", U"south", U"east",  U"west",
                         U"upper", U"lower", U"great", U"little", U"old"};
  return s;
}

inline bool in_gaz(SV lw) { return tables_seam::PLACES().contains(lw); }

inline bool en_given(SV lw) { return tables_seam::en_first_names().contains(lw); }

}  // namespace tw::detail::name_words_impl
