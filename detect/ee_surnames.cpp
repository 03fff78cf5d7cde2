// East-European surname endings in Latin letters.
#include "detect/ee_surnames.h"

#include "core/regex.h"
#include "core/text.h"
#include "detect/name_words.h"
#include "detect/tables_seam.h"

namespace tw::detail {

bool strong_surname_latin(std::u32string_view w) {
  // -ov and -ev count after a consonant only; the longer endings are
  // distinctive on their own.
  static const Regex ending(
      UR"((?i)(?:[b-df-hj-np-tv-z](?:ova?|eva?)|[yiae]eva?|enk[oa]|chuk|shvili|dze|skaya|skiy|skyi|[oe]vich|[oe]vna|ikova?|yan)\z)");
  std::u32string p = lower_word(cut_possessive(w));
  if (p.size() < 5) return false;
  for (char32_t c : p)
    if (c < U'a' || c > U'z') return false;
  return ending.contains(p) && !tables_seam::english().count(p);
}

}  // namespace tw::detail
