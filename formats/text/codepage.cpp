// Code-page guessing: token scoring by language plausibility, priors per
// page, the close-call runner-up, the declared-label doubt and the test for
// characters that real UTF-8 documents are made of.
#include "formats/text/codepage.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>

#include "core/text.h"
#include "formats/text/codecs.h"

namespace tw {
namespace detail {
namespace {

// A token is at most 97 characters long, the one it starts from and 48 on each side, so text
// without spaces is scored in windows and not as one huge word.
constexpr size_t TOKEN_REACH = 48;
// Bounds the work of _implausibility on large files; _hi_tokens passes SIZE_MAX and is not bound
// by it.
constexpr size_t MAX_TOKENS = 4000;

// A missing neighbour is passed around as 0, which is in none of the sets here, so the lookup is
// false for it.
bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// Each row is one alphabet's non-ASCII letters, lower case only, so letters must be lowered before
// a lookup. The row count 23 is repeated in each std::bitset<23> below, and all of them must
// change together when a row is added. Greek letters are in no row, so a Greek word pays the
// no-language charge in score_token.
const std::array<std::u32string_view, 23> LANG_LETTERS = {
    U"äöüß",
    U"àâæçéèêëîïôœùûüÿ",
    U"áéíñóúü",
    U"áâãàçéêíóôõúü",
    U"àèéìíîòóù",
    U"àçèéíïòóúü",
    U"áéíóúàèëïöü",
    U"åäöéü",
    U"æøåéäö",
    U"æøåéèóôòü",
    U"äöåšž",
    U"áðéíóúýþæö",
    U"äõöüšž",
    U"áčďéěíňóřšťúůýž",
    U"áäčďéíĺľňóôŕšťúýž",
    U"ąćęłńóśźż",
    U"áéíóöőúüű",
    U"ăâîșțşţ",
    U"čćđšž",
    U"čšžćđ",
    U"çğıöşüâî",
    U"ëç",
    U"абвгдеёжзийклмнопрстуфхцчшщъыьэюяіїєґўјљњћџђѓќѕ",
};

// Looked up without lowering, so case matters: Ă costs 1 while ă, listed in RARE_03, costs 0.3.
constexpr std::u32string_view RARE_1 = U"ŕľťďňţÿðþıĂŔĹĽŤĎŇŢŸÐÞªº";
constexpr std::u32string_view RARE_03 = U"ăĺûîâêôõãìòïëœæź";
constexpr std::u32string_view QUOTES = U"\u201C\u201D\u2018\u2019\u201E\u201A\u00AB\u00BB\u2039\u203A\u2013\u2014\u2026\u2022\u00B7";
constexpr std::u32string_view NEAR_DIGIT = U"€£¥¢°ºª²³¹½¼¾±×µ§";
// Must list the same letters as the switch in _ctx_penalty, because char_penalty looks at the
// context of a letter only if it is found here.
constexpr std::u32string_view CTX = U"êõãèìòùñńćœśæőă";
constexpr std::u32string_view VOWELS = U"aeiouyáéíóúàèìòùâêîôûäëïöüåæøœ";
constexpr std::u32string_view LIKELY_SYMBOLS =
    U"€£¥\u00A9\u00AE°±×÷§¶·«»\u201C\u201D\u2018\u2019\u201E\u201A\u2013\u2014\u2026\u2022\u2122\u00A0\u202F";

double rare_weight(char32_t c) {
  if (in(RARE_1, c)) return 1.0;
  if (in(RARE_03, c)) return 0.3;
  return 0;
}

// Narrower than the CJK classes of _script: full-width and ideographic punctuation is left out, so
// it ends a run.
bool cjk_run_char(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF61 && c <= 0xFF9F);
}

int8_t category(char32_t c) { return u_charType(static_cast<UChar32>(c)); }
bool is_lu(char32_t c) { return category(c) == U_UPPERCASE_LETTER; }
bool is_ll(char32_t c) { return category(c) == U_LOWERCASE_LETTER; }
bool is_alpha(char32_t c) { return is_letter(c); }
char32_t lower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Class bits of one token.
enum : unsigned {
  // CJK leaves out CJKP, so a token with CJK punctuation but no CJK letters is not treated as a
  // CJK token.
  A = 1u << 0, G = 1u << 1, C = 1u << 2, X = 1u << 3, HAN = 1u << 4, K = 1u << 5, H = 1u << 6,
  HK = 1u << 7, HANX = 1u << 8, CJKP = 1u << 9,
  CJK = HAN | K | H | HK | HANX,
};

unsigned class_bit(Script s) {
  switch (s) {
    case Script::Han: return HAN;
    case Script::K: return K;
    case Script::H: return H;
    case Script::HK: return HK;
    case Script::HanX: return HANX;
    case Script::CJKP: return CJKP;
    case Script::L: return A;
    case Script::G: return G;
    case Script::C: return C;
    default: return X;
  }
}

// Which of the letter sets a set of lower-cased non-ASCII letters fits.
std::bitset<23> fitting_sets(const std::u32string& letters) {
  // An empty set of letters fits all 23 rows. That can happen: İ lowers to the ASCII letter i,
  // which score_token drops, so a word with no other special letter counts for every language.
  std::bitset<23> fits;
  for (size_t i = 0; i < LANG_LETTERS.size(); ++i) {
    bool all = true;
    for (char32_t c : letters)
      if (!in(LANG_LETTERS[i], c)) {
        all = false;
        break;
      }
    fits[i] = all;
  }
  return fits;
}

// Every letter run all lower case or capitalised, and the longest at least 3.
bool tidy_case(std::u32string_view tok) {
  size_t longest = 0;
  for (size_t i = 0; i < tok.size();) {
    if (!is_alpha(tok[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < tok.size() && is_alpha(tok[j])) ++j;
    bool all_lower = true;
    for (size_t k = i; k < j; ++k) all_lower = all_lower && is_ll(tok[k]);
    // A lone capital does not count as capitalised, so a token such as "L'été" is not tidy, while
    // "d'été" is.
    bool capitalised = j - i >= 2 && is_lu(tok[i]);
    for (size_t k = i + 1; capitalised && k < j; ++k) capitalised = is_ll(tok[k]);
    if (!all_lower && !capitalised) return false;
    longest = std::max(longest, j - i);
    i = j;
  }
  return longest >= 3;
}

// What one token adds to the totals in _implausibility. The penalty can be negative, since
// plausible spellings earn small rewards.
struct TokenScore {
  double penalty = 0;
  bool counted = false;        // its letter set takes part in the language count
  std::bitset<23> fits;
  bool short_han = false;
};

// Returns the cost of one character in its surroundings, and adds to classes and letters, which
// score_token needs for its whole-token rules. The tests run from the most to the least specific
// and the first that applies returns, so their order is part of the scoring.
double char_penalty(std::u32string_view tok, size_t i, unsigned& classes, std::u32string& letters) {
  char32_t c = tok[i];
  bool has_prev = i > 0, has_next = i + 1 < tok.size();
  char32_t prev = has_prev ? tok[i - 1] : 0, next = has_next ? tok[i + 1] : 0;
  bool prev_letter = has_prev && is_alpha(prev), next_letter = has_next && is_alpha(next);
  if (c < 0x80) {
    if (ascii_letter(c)) classes |= A;
    return 0;
  }
  int8_t cat = category(c);
  // A control such as U+0081 costs 10, enough to outweigh many good words, because a wrong page
  // often turns letters into controls. Format characters do occur in real text and cost 1.
  if (cat == U_CONTROL_CHAR || cat == U_FORMAT_CHAR || cat == U_PRIVATE_USE_CHAR || cat == U_SURROGATE ||
      cat == U_UNASSIGNED)
    return cat == U_FORMAT_CHAR ? 1 : 10;
  Script s = _script(c);
  if (s == Script::Han || s == Script::K || s == Script::H || s == Script::HK || s == Script::HanX ||
      s == Script::CJKP) {
    classes |= class_bit(s);
    if (s == Script::Han && !_common_han(c)) return 0.7;
    if (s == Script::HK) return 1.5;
    if (s == Script::HanX) return 2;
    return 0;
  }
  // Modifier letters such as ˆ go on to the symbol rules at the end, where standing beside a
  // letter costs 3.
  if (is_letter(c) && cat != U_MODIFIER_LETTER) {
    letters += c;
    double p = 0;
    unsigned bit = (s == Script::L || s == Script::G || s == Script::C) ? class_bit(s) : X;
    // Latin letters share bit A with ASCII letters, so "été" is one script. A letter outside the
    // Latin, Greek and Cyrillic ranges of _script, such as ế, gets X and costs 2.
    classes |= bit;
    if (bit == X) p += 2;
    p += rare_weight(c);
    char32_t lc = lower(c);
    if (in(CTX, lc)) {
      std::u32string after;
      // Up to three following characters, lowered as _ctx_penalty expects; near the end of the
      // token there are fewer.
      for (size_t k = i + 1; k < tok.size() && k <= i + 3; ++k) after += lower(tok[k]);
      p += _ctx_penalty(lc, after);
    }
    // A small letter between two capitals, as é in "AéB", suggests a wrong page. ß is exempt
    // because "STRAßE" is a usual spelling.
    if (is_ll(c) && c != U'ß' && has_prev && has_next && is_lu(prev) && is_lu(next)) p += 2;
    // A capital inside a word costs 3 after a small letter, or between a capital and a small
    // letter. All-capital words such as "ÉTÉ" pass.
    if (is_lu(c) && i > 0) {
      if (is_ll(prev))
        p += 3;
      else if (has_next && is_ll(next) && prev_letter)
        p += 3;
    }
    return p;
  }
  if (in(QUOTES, c)) {
    auto l_or_none = [](bool has, char32_t x) { return !has || x == 'l' || x == 'L'; };
    // The middle dot is normal in Catalan "l·l"; a missing neighbour is accepted as well.
    if (c == 0x00B7 && l_or_none(has_prev, prev) && l_or_none(has_next, next)) return 0;
    // Between two letters, ’ is an apostrophe and free, as in "don’t", while “ or a dash costs
    // 1.5. The next test still charges ‘ after a letter, because it opens a quotation.
    if (c != 0x2019 && c != 0x2018 && prev_letter && next_letter) return 1.5;
    if (in(U"„‚«‹\u2018", c) && prev_letter) return 1.5;
    if (in(U"»›", c) && next_letter) return 1.5;
    return 0;
  }
  bool digit_beside = (has_prev && is_decimal(prev)) || (has_next && is_decimal(next));
  // Currency, degree and fraction signs are free beside a digit or away from letters: "5€" costs
  // nothing, "a€b" falls through to the charge of 3.
  if (in(NEAR_DIGIT, c) && (digit_beside || (!prev_letter && !next_letter))) return 0;
  if (c == U'°' && (next == 'C' || next == 'F')) return 0;
  if ((c == U'¿' || c == U'¡') && !prev_letter) return 0;
  // These marks may follow a word, as in "Foo™", but not run into the next one.
  if ((c == 0x00A9 || c == 0x00AE || c == 0x2122) && !next_letter) return 0;
  if (prev_letter || next_letter) return 3;
  if (cat == U_MATH_SYMBOL || cat == U_OTHER_SYMBOL || cat == U_MODIFIER_SYMBOL) return 0.5;
  return 0;
}

// Sums the character costs, then adds rules that need the whole token: language fit, CJK and
// symbol runs, and mixed scripts. For example, "père" gets -0.3 for è before "re" and -0.5 for
// tidy case, -0.8 in all.
TokenScore score_token(std::u32string_view tok) {
  TokenScore r;
  unsigned classes = 0;
  std::u32string letters;
  for (size_t i = 0; i < tok.size(); ++i) r.penalty += char_penalty(tok, i, classes, letters);

  if (!letters.empty()) {
    std::u32string lowered;
    for (char32_t c : letters) {
      char32_t l = lower(c);
      // Keeps each letter once, and no ASCII ones, since the rows hold only non-ASCII letters and
      // an ASCII letter would make every row fail.
      if (l >= 0x80 && !in(lowered, l)) lowered += l;
    }
    r.fits = fitting_sets(lowered);
    if (r.fits.none()) {
      r.penalty += 2;
    } else {
      // Only words that fit some row join the language vote; the others have already paid 2 here
      // and are not charged again there.
      r.counted = true;
      if (tidy_case(tok)) r.penalty -= 0.5;
    }
    if (tok.size() == 1 && is_lu(tok[0])) r.penalty += 1;
  }
  bool cjk = classes & CJK;
  // CJK runs of the token.
  for (size_t i = 0; i < tok.size();) {
    if (!cjk_run_char(tok[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < tok.size() && cjk_run_char(tok[j])) ++j;
    if (cjk && (classes & A) && j - i == 1) {
      // One CJK character stuck to ASCII letters is typical of two Latin bytes read as a
      // double-byte pair. "aあb" costs 3, "aあ" costs 2.
      int beside = (i > 0 && ascii_letter(tok[i - 1])) + (j < tok.size() && ascii_letter(tok[j]));
      r.penalty += beside == 0 ? 0 : beside == 1 ? 2 : 3;
    }
    if (cjk && tok[i] >= 0xAC00 && tok[i] <= 0xD7AF && j - i > 8) r.penalty += 1;
    i = j;
  }
  // Symbol runs of more than one distinct character.
  for (size_t i = 0; i < tok.size();) {
    auto sym = [](char32_t c) { return c >= 0x80 && !is_space(c) && !is_word_char(c); };
    if (!sym(tok[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    bool distinct = false;
    while (j < tok.size() && sym(tok[j])) {
      // A repeated symbol is free, so "……" passes, while a run of different symbols costs 1.5.
      distinct = distinct || tok[j] != tok[i];
      ++j;
    }
    if (j - i >= 2 && distinct) r.penalty += 1.5;
    i = j;
  }
  if (cjk && (classes & (C | G))) r.penalty += 2;
  // Charged once, whether two or all three of Latin, Cyrillic and Greek meet in the token.
  if (std::bitset<3>((classes & A ? 1 : 0) | (classes & C ? 2 : 0) | (classes & G ? 4 : 0)).count() > 1)
    r.penalty += 3;
  if ((classes & H) && (classes & (HAN | K))) r.penalty += 1;
  // ASCII digits set no class bit, so "5月" qualifies too. One such token is normal;
  // _implausibility charges for them only when there are several.
  if (cjk && (classes & ~(HAN | CJKP)) == 0 && tok.size() <= 4) r.short_han = true;
  if ((classes & H) && (classes & CJKP)) r.penalty += 1.5;
  return r;
}

// Calls fn(start, end) for each token that holds a non-ASCII character, at
// most `limit` of them: from such a character the token reaches to the
// surrounding whitespace, at most 48 characters to each side; a character
// inside the previous token starts none.
template <typename Fn>
void for_each_token(std::u32string_view text, size_t limit, Fn fn) {
  size_t prev_end = 0, count = 0;
  for (size_t i = 0; i < text.size() && count < limit; ++i) {
    if (text[i] < 0x80 || (count > 0 && i < prev_end)) continue;
    // The left reach may go back into the previous token. In an unspaced run of non-ASCII text the
    // first token is [0, 49) and the next, starting from 49, is [1, 98).
    size_t s = i;
    while (s > 0 && i - s < TOKEN_REACH && !is_space(text[s - 1])) --s;
    size_t e = i + 1;
    while (e < text.size() && e - i - 1 < TOKEN_REACH && !is_space(text[e])) ++e;
    prev_end = e;
    ++count;
    fn(s, e);
  }
}

struct PageEntry {
  std::string_view name;
  double prior;
};
// Added to the per-token penalty, so these small steps decide between pages that read about
// equally well, with cp1252 favoured.
constexpr PageEntry PRIORS[] = {{"cp1252", 0.0},   {"mac_roman", 0.05}, {"cp1250", 0.08}, {"cp1251", 0.05},
                                {"gb18030", 0.1},  {"shift_jis", 0.12}, {"big5", 0.12},   {"euc_kr", 0.15}};

}  // namespace

Script _script(char32_t c) {
  // Everything below U+0250 is L, digits and symbols included, so callers must test for a letter
  // themselves.
  if (c < 0x250) return Script::L;
  if (c >= 0x370 && c <= 0x3FF) return Script::G;
  if (c >= 0x400 && c <= 0x52F) return Script::C;
  if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF)) return Script::K;
  if (c >= 0xFF61 && c <= 0xFF9F) return Script::HK;
  if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F)) return Script::H;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF)) return Script::Han;
  if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF60)) return Script::CJKP;
  if (c >= 0x20000 && c <= 0x2FFFF) return Script::HanX;
  return Script::X;
}

bool _common_han(char32_t ch) {
  // Built once: which characters of the Han blocks the three CJK pages list
  // among their frequent characters.
  constexpr char32_t FIRST = 0x3400, LAST = 0xFAFF;
  // The first call pays for three encoding passes over the range; later calls are a lookup.
  // Initialisation of a local static is thread-safe.
  static const std::vector<bool> common = [] {
    std::vector<bool> v(LAST - FIRST + 1);
    auto gb = encode_each("gb2312", FIRST, LAST);
    auto b5 = encode_each("big5", FIRST, LAST);
    auto sj = encode_each("shift_jis", FIRST, LAST);
    for (size_t i = 0; i < v.size(); ++i) {
      // An empty encoding gives 0, which lies outside both lead-byte ranges. Being listed by one
      // of the three pages is enough.
      auto first = [](const std::string& s) { return s.empty() ? 0 : static_cast<unsigned char>(s[0]); };
      v[i] = !gb[i].empty() || (first(b5[i]) >= 0xA4 && first(b5[i]) <= 0xC6) ||
             (first(sj[i]) >= 0x88 && first(sj[i]) <= 0x98);
    }
    return v;
  }();
  if (ch < FIRST || ch > LAST) return false;
  return common[ch - FIRST];
}

bool _likely_char(char32_t c) {
  if (in(LIKELY_SYMBOLS, c)) return true;
  if (!is_letter(c)) return false;
  // Starting at U+00C0 leaves out ª, µ and º. Han characters count only from the main block and
  // only when common.
  return (c >= 0xC0 && c <= 0x24F) || (c >= 0x386 && c <= 0x3CF) || (c >= 0x400 && c <= 0x52F) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x4E00 && c <= 0x9FFF && _common_han(c));
}

std::vector<std::pair<size_t, size_t>> _hi_tokens(std::u32string_view text) {
  // The pairs are half-open [start, end) positions in text, in order of the characters they start
  // from.
  std::vector<std::pair<size_t, size_t>> out;
  for_each_token(text, SIZE_MAX, [&](size_t s, size_t e) { out.emplace_back(s, e); });
  return out;
}

double _ctx_penalty(char32_t letter, std::u32string_view after) {
  // Missing characters become 0, which is neither a letter nor a vowel, so each rule below also
  // decides what the end of a word means. Both arguments must be lower case.
  char32_t a = after.empty() ? 0 : after[0];
  char32_t b = after.size() > 1 ? after[1] : 0;
  char32_t c = after.size() > 2 ? after[2] : 0;
  bool a_letter = a && is_alpha(a);
  bool a_vowel = a && in(VOWELS, a);
  switch (letter) {
    case U'õ':
    case U'ã':
      // The condition groups as (not a letter, or one of e, o, a, s): "não" is free, õ before n
      // costs 0.6.
      return !a_letter || in(U"eoas", a) ? 0 : 0.6;
    case U'è':
      if (!a_letter) return 0;
      // Rewards French patterns: è before a final s as in "très", before a consonant and e as in
      // "père", or before r or l and e after one consonant, as in "règle".
      if (a == 's' && !(b && is_alpha(b))) return -0.3;
      if (a_vowel) return 0.7;
      if (b == 'e' || ((b == 'r' || b == 'l') && c == 'e')) return -0.3;
      return 0.7;
    case U'ê':
      return a == 't' ? -0.2 : 0;
    case U'ì':
    case U'ò':
    case U'ù':
      return a_letter ? 0.6 : 0;
    case U'ñ':
      // The end of a word is charged as well, since ñ is expected before a vowel.
      return a_vowel ? 0 : 1.0;
    case U'ń':
    case U'ś':
    case U'æ':
    case U'ő':
      return a_vowel ? 0.6 : 0;
    case U'ć':
      return a_letter && !a_vowel && a != 'w' && a != 'm' ? 0.7 : 0;
    case U'ă':
      return a == 'o' ? 0.6 : 0;
    case U'œ':
      return in(U"uie", a) && a ? 0 : 0.6;
    default:
      return 0;
  }
}

Implausibility _implausibility(std::u32string_view text) {
  Implausibility r;
  size_t short_han = 0;
  std::vector<std::bitset<23>> word_sets;
  // Tokens are scanned as they are scored, so a huge text stops at the limit.
  for_each_token(text, MAX_TOKENS, [&](size_t s, size_t e) {
    TokenScore t = score_token(text.substr(s, e - s));
    ++r.tokens;
    r.penalty += t.penalty;
    if (t.counted) word_sets.push_back(t.fits);
    if (t.short_han) ++short_han;
  });
  // The charge starts at the third token but then covers them all: two cost nothing, three cost
  // 1.8.
  if (short_han >= 3) r.penalty += 0.6 * static_cast<double>(short_han);
  if (!word_sets.empty()) {
    // A document is expected to be in one language. The row that fits the most words wins, and
    // each word outside it costs 0.7: with 10 words and a best row of 8, that is 1.4.
    size_t best = 0;
    for (size_t k = 0; k < LANG_LETTERS.size(); ++k) {
      size_t n = 0;
      for (const auto& f : word_sets) n += f[k];
      best = std::max(best, n);
    }
    r.penalty += 0.7 * static_cast<double>(word_sets.size() - best);
  }
  return r;
}

double _prior(std::string_view page) {
  for (const auto& p : PRIORS)
    if (p.name == page) return p.prior;
  // The match is by exact name; an unlisted page starts behind every listed one.
  return 0.2;
}

bool _single_byte(std::string_view page) {
  // Both spellings are listed because names also come from guess_legacy, whose last resort is
  // "latin-1".
  for (std::string_view p : {"cp1252", "mac_roman", "cp1250", "cp1251", "latin-1", "iso8859-1", "mac-roman"})
    if (p == page) return true;
  return false;
}

std::optional<std::string> _label_doubt(std::string_view raw, std::u32string_view text, std::string_view page) {
  // Brings the two spellings of one page together, so that they do not look like a disagreement.
  // The result still carries the guess's own spelling.
  std::string declared(page == "mac-roman" ? "mac_roman" : page);
  bool non_ascii = std::any_of(text.begin(), text.end(), [](char32_t c) { return c >= 0x80; });
  if (!_single_byte(declared) || !non_ascii) return std::nullopt;
  if (valid_utf8(raw)) return std::nullopt;
  // Costly, as it decodes raw once per candidate page, so the cheap exits come first.
  LegacyGuess g = guess_legacy(raw, true);
  std::string guessed = g.page == "mac-roman" ? "mac_roman" : g.page;
  if (guessed == declared || g.text == text || !_single_byte(guessed)) return std::nullopt;
  // Compares the penalties without priors, and the guess must win by more than the margin, so a
  // close call leaves the declared label standing.
  if (_implausibility(g.text).per_token() + UNCERTAIN_MARGIN < _implausibility(text).per_token()) return g.page;
  return std::nullopt;
}

}  // namespace detail

// Decodes raw in each candidate page, scores the text with _implausibility plus _prior, and
// returns the lowest score. The runner-up is set only when a different reading comes within
// UNCERTAIN_MARGIN.
LegacyGuess guess_legacy(std::string_view raw, bool single_byte) {
  // Only the best reading's text is kept; the others are remembered by a
  // hash of their text, enough to tell whether a runner-up reads differently,
  // so a large file is never held once per candidate.
  struct Reading {
    std::string page;
    double score;
    size_t hash;
    size_t order;
  };
  std::vector<Reading> readings;
  std::u32string best_text;
  double best_score = 0;
  auto consider = [&](std::string_view page) {
    auto text = decode_codec(raw, page);
    if (!text) return;
    auto back = encode_codec(*text, page);
    // The text must encode back to exactly the same bytes, so a page that decodes but would change
    // the file on saving is dropped.
    if (!back || *back != raw) return;
    double score = detail::_implausibility(*text).per_token() + detail::_prior(page);
    size_t hash = std::hash<std::u32string_view>{}(*text);
    readings.push_back({std::string(page), score, hash, readings.size()});
    // Scores can be negative, so the first reading is taken without comparing it to the initial 0.
    // On a tie the strict comparison keeps the earlier page, as the stable sort below does; this
    // keeps best_text and readings[0] the same reading.
    if (readings.size() == 1 || score < best_score) {
      best_score = score;
      best_text = std::move(*text);
    }
  };
  for (auto page : LEGACY_SINGLE) consider(page);
  if (!single_byte)
    for (auto page : LEGACY_CJK) consider(page);
  if (readings.empty()) {
    // Maps each byte to the code point of the same value, which cannot fail, so the caller gets a
    // text in every case.
    std::u32string text(raw.size(), U'\0');
    for (size_t i = 0; i < raw.size(); ++i) text[i] = static_cast<unsigned char>(raw[i]);
    return {std::move(text), "latin-1", std::nullopt};
  }
  std::stable_sort(readings.begin(), readings.end(),
                   [](const Reading& a, const Reading& b) { return a.score < b.score; });
  LegacyGuess g{std::move(best_text), readings[0].page, std::nullopt};
  for (size_t i = 1; i < readings.size(); ++i) {
    // Pages that give the same text are no real alternative and are skipped. The first that
    // differs is the closest rival, as the list is sorted, so the loop ends there.
    if (readings[i].hash == readings[0].hash) continue;
    if (readings[i].score < readings[0].score + UNCERTAIN_MARGIN) g.runner_up = readings[i].page;
    break;
  }
  return g;
}

}  // namespace tw
