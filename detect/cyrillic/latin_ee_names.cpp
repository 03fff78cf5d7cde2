// East-European names written in Latin letters, as payment exports, account
// statements and travel documents carry them ("Olena Drozdenko", "IVANOV
// SERGEY"): Latin spellings of Cyrillic given names and the surname endings
// of the region (-enko, -chuk, -skaya, -dze), in title case or in capitals.
#include <algorithm>
#include <initializer_list>

#include "core/regex.h"
#include "core/text.h"
#include "detect/cyrillic/cyrillic_names.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

using SV = std::u32string_view;
using S = std::u32string;

// Words of statements and company names that are never part of a name.
const FixedTextSet& LAT_BAD() {
  static const FixedTextSet s{
      U"id",     U"ip",      U"pe",      U"to",      U"ach",    U"and",      U"chk",     U"cpa",      U"eur",
      U"for",    U"gbp",     U"inc",     U"llc",     U"ltd",    U"mbr",      U"ooo",     U"pay",      U"plc",
      U"pos",    U"ref",     U"rub",     U"the",     U"uab",    U"uah",      U"usd",     U"bank",     U"card",
      U"corp",   U"from",    U"fund",    U"gmbh",    U"sarl",   U"sole",     U"wire",    U"with",     U"debit",
      U"group",  U"money",   U"credit",  U"invest",  U"online", U"account",  U"capital", U"invoice",  U"payment",
      U"savings", U"checking", U"holdings", U"transfer"};
  return s;
}

// Both endings and word are tested at the word's end through \z. The short endings ov and ev need
// a consonant before them, so "ivanov" passes on n and ov, while a vowel before ev is allowed just
// through the spelled-out yev, iev, aev and eev.
const Regex& EE_STRONG_RX() {
  static const Regex r(
      UR"((?i)(?:(?![aeiou])\p{L}(?:ova?|eva?)|yeva?|ieva?|aeva?|eeva?|enk[oa]|chuk|shvili|dze|skaya|skiy|skyi|)"
      UR"(ovich|evich|ovna|evna|ikova?|yan)\z)");
  return r;
}

// These endings are common outside the region too, so a match counts only beside a given name: the
// pair test in latin_ee_persons is the one place that reads it.
const Regex& EE_WEAK_RX() {
  static const Regex r(
      UR"((?i)(?:in|ina|yn|yna|sky|ski|ska|uk|yuk|iuk|ko|ich|vich|ets|ak|yak|iak|ian|ii|yi|iy|ai|oi|onak|)"
      UR"((?![aeiouy])\p{L}(?:ou|au|eu|ava))\z)");
  return r;
}

// Whether `word` may close with one of `tails`, the last two letters of a
// pattern's endings (compared without case): a word whose last two
// characters are ASCII and no such pair needs no run of the pattern.
bool may_close_with(SV word, std::initializer_list<SV> tails) {
  // A word too short to compare is left to the pattern, as this test may only rule words out.
  if (word.size() < 2) return true;
  char32_t last[2] = {word[word.size() - 2], word.back()};
  for (char32_t& c : last) {
    // A caseless pattern can read some characters beyond ASCII as ASCII letters, such as the long
    // s, so such a word goes on to the pattern.
    if (c >= 0x80) return true;
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  }
  return std::any_of(tails.begin(), tails.end(), [&](SV t) { return t == SV(last, 2); });
}
// The tails must cover the last two letters of each ending in EE_STRONG_RX. An ending added there
// without its tail here would never be found. "drozdenko" passes on "ko" and then matches enk[oa].
bool ee_strong(SV p) {
  return may_close_with(p, {U"ov", U"va", U"ev", U"ko", U"ka", U"uk", U"li", U"ze", U"ya", U"iy", U"yi", U"ch", U"na",
                            U"an"}) &&
         EE_STRONG_RX().contains(p);
}
// The same pairing holds between these tails and EE_WEAK_RX, so the two lists have to change
// together.
bool ee_weak(SV p) {
  return may_close_with(p, {U"in", U"na", U"yn", U"ky", U"ki", U"ka", U"uk", U"ko", U"ch", U"ts", U"ak", U"an", U"ii",
                            U"yi", U"iy", U"ai", U"oi", U"ou", U"au", U"eu", U"va"}) &&
         EE_WEAK_RX().contains(p);
}

// A token is a title-case or all-capital word, with at most one hyphenated second part in the same
// style. The guards on both sides refuse pieces of e-mail addresses, paths, codes and mixed-case
// words: in "McDonald" neither "Mc" nor "Donald" is taken.
const Regex& LAT_TOK_RX() {
  static const Regex r(
      UR"((?<![\p{L}\p{N}@./\-])(?:[A-Z][a-z\x{E0}-\x{17E}]+(?:-[A-Z][a-z\x{E0}-\x{17E}]+)?|[A-Z]{2,}(?:-[A-Z]{2,})?))"
      UR"((?![\p{L}\p{N}@]))");
  return r;
}

// The pattern has no caseless flag and expects the lower-cased plain form. It wants a consonant,
// then a, i or y, then "na", as in "svitlana".
const Regex& FEMININE_SHAPE_RX() {
  static const Regex r(UR"((?![aeiou])\p{L}[aiy]na\z)");
  return r;
}

// The word lower-cased, without a final possessive.
S plain(SV w) {
  S p = to_lower(w);
  // Both possessive endings are two characters long, so one cut serves the straight and the curly
  // apostrophe.
  if (p.ends_with(U"'s") || p.ends_with(U"’s")) p.resize(p.size() - 2);
  return p;
}

// Hyphens do not count towards the length limits: "anna-maria" has nine letters.
size_t letter_count(SV w) { return static_cast<size_t>(std::count_if(w.begin(), w.end(), is_letter)); }

struct LatTok {
  // Half-open offsets into the whole text.
  size_t s, e;
  S p;  // plain form
  bool caps;
};

}  // namespace

// Judges a word with no neighbours to help, so it asks for five letters and a strong ending:
// "Popov" is long enough, "Lvov" is not. Unlike strong_sur below, it does not consult the place or
// given-name lists.
bool strong_surname_latin(SV w) {
  S p = plain(w);
  return letter_count(p) >= 5 && ee_strong(p) && !tables_seam::english().count(p);
}

std::vector<ScoredRange> latin_ee_persons(SV text, const FixedTextSet& en_first, const FixedTextSet& last_names,
                                          const FixedTextSet& places,
                                          const std::function<bool(std::u32string_view)>& is_oov,
                                          const FixedTextSet* first_names) {
  // Every word the rules read opens with a capital A-Z.
  if (!has_ascii_capital(text)) return {};
  namespace ts = tables_seam;
  const auto& english = ts::english();
  const auto& latin_given = ts::latin_given();
  auto is_given = [&](const S& p) { return latin_given.count(p) && !english.count(p) && !LAT_BAD().count(p); };
  // Given names are shut out here, so a given name that happens to close like a surname cannot
  // serve as the surname of a pair.
  auto strong_sur = [&](const S& p) {
    return letter_count(p) >= 5 && ee_strong(p) && !english.count(p) && !places.count(p) &&
           !LAT_BAD().count(p) && !latin_given.count(p);
  };
  auto weak_sur = [&](const S& p) {
    return letter_count(p) >= 4 && (ee_weak(p) || last_names.count(p)) && !english.count(p) &&
           !places.count(p) && !LAT_BAD().count(p);
  };
  // The loosest test, used just for a word next to stronger evidence. Hyphenated words fail it,
  // since each character must be a letter.
  auto nameish = [&](const S& p) {
    return p.size() >= 3 && std::all_of(p.begin(), p.end(), is_letter) && !english.count(p) && !LAT_BAD().count(p) &&
           !places.count(p);
  };
  // Tokens stand in text order, but words the pattern skipped leave no trace here, so neighbours
  // in this list still need blank_gap to prove they are adjacent in the text.
  std::vector<LatTok> toks;
  for (const Match& m : LAT_TOK_RX().find_all(text)) {
    SV w = m.str(text);
    toks.push_back({m.start(), m.end(), plain(w), w.size() >= 2 && std::all_of(w.begin(), w.end(), [](char32_t c) {
                                                    return !is_letter(c) || is_upper(c);
                                                  })});
  }
  // One or two blanks join two words; a comma, a line break or another word between them keeps
  // them apart.
  auto blank_gap = [&](size_t a, size_t b) {
    return b > a && b - a <= 2 && std::all_of(text.begin() + a, text.begin() + b, [](char32_t c) {
             return c == U' ' || c == U'\t';
           });
  };
  std::vector<ScoredRange> out;
  std::vector<bool> used(toks.size(), false);
  for (size_t i = 0; i < toks.size(); ++i) {
    if (used[i]) continue;
    const LatTok& t = toks[i];
    // The pointer into toks stays valid because the list no longer grows.
    const LatTok* n = i + 1 < toks.size() && blank_gap(t.e, toks[i + 1].s) ? &toks[i + 1] : nullptr;
    // Both words must share one style, so "IVANOV Sergey" does not form a pair.
    if (n && n->caps == t.caps) {
      // The four ways to pair are a given name before a surname of either strength, a strong
      // surname before a given name, a listed first name before a strong surname, and a given name
      // that is not in en_first before an unlisted name-like word.
      const bool pair =
          (is_given(t.p) && (strong_sur(n->p) || weak_sur(n->p))) || (is_given(n->p) && strong_sur(t.p)) ||
          (strong_sur(n->p) && (en_first.count(t.p) || latin_given.count(t.p)) && !LAT_BAD().count(t.p)) ||
          (is_given(t.p) && !en_first.count(t.p) && letter_count(n->p) >= 4 && nameish(n->p) &&
           !latin_given.count(n->p) && !en_first.count(n->p) && !ts::world_places().count(n->p));
      if (pair) {
        out.push_back({t.s, n->e, 0.75});
        used[i] = used[i + 1] = true;
        continue;
      }
    }
    // Without a pair, a strong surname stands alone at a lower score and may take in the word
    // before it.
    if (strong_sur(t.p)) {
      size_t start = t.s;
      if (i > 0) {
        const LatTok& b = toks[i - 1];
        // A word already reported is not taken again, which keeps the ranges from overlapping. A
        // word listed as a surname but not as a first name is left out, as it is more likely
        // another person's.
        if (blank_gap(b.e, t.s) && !used[i - 1] && b.caps == t.caps && nameish(b.p) &&
            !(last_names.count(b.p) && !en_first.count(b.p)))
          start = b.s;
      }
      out.push_back({start, t.e, 0.65});
      used[i] = true;
      continue;
    }
    // A lone given name needs four letters and must be absent from en_first.
    if (is_given(t.p) && letter_count(t.p) >= 4 && !en_first.count(t.p)) {
      out.push_back({t.s, t.e, 0.6});
      used[i] = true;
      continue;
    }
    // Last resort for feminine given names missing from the lists; it is off when the caller
    // passes no is_oov.
    if (!is_oov || letter_count(t.p) < 7 || !FEMININE_SHAPE_RX().contains(t.p)) continue;
    if (english.count(t.p) || places.count(t.p) || (first_names && first_names->count(t.p)) || en_first.count(t.p) ||
        last_names.count(t.p) || LAT_BAD().count(t.p))
      continue;
    if (is_oov(t.p)) {
      out.push_back({t.s, t.e, 0.55});
      used[i] = true;
    }
  }
  return out;
}

}  // namespace tw::detail
