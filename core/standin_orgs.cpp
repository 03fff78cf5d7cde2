// Organisation names keep their brand words, ordinary words, places, acronyms,
// trade words and legal form; only the words read as a person's name inside
// them change, each through the same router as a person's name, so the
// owner's surname in "Smith & Sons Plumbing Ltd" gets the owner's stand-in.
// Where a capitalised word may be a name or part of the company, it counts as
// a name.
#include <algorithm>
#include <unordered_set>

#include "core/english_words.h"
#include "core/name_lexicon.h"
#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tables/english.h"
#include "core/tables/name_context.h"
#include "core/text.h"

namespace tw {
namespace {

using Set = std::unordered_set<std::u32string>;

Set make_set(std::initializer_list<std::u32string_view> words) {
  Set s;
  for (auto w : words) s.emplace(w);
  return s;
}

// Ordinary words that never count as unknown words.
const Set& plain_words() {
  static const Set s = make_set({
      U"action", U"all", U"alley", U"american", U"attorney", U"bakery", U"ball", U"battery", U"bay", U"bell",
      U"bindery", U"block", U"border", U"brewery", U"brick", U"builder", U"button", U"call", U"carton", U"cell",
      U"center", U"centre", U"charter", U"check", U"chimney", U"city", U"click", U"clock", U"copper", U"corner",
      U"cotton", U"country", U"crown", U"day", U"dealer", U"delivery", U"discovery", U"dock", U"down", U"energy",
      U"factory", U"fall", U"fashion", U"feather", U"field", U"fields", U"ford", U"forestry", U"fusion", U"gallery",
      U"galley", U"german", U"grocery", U"hall", U"harbor", U"harbour", U"hockey", U"honey", U"human", U"iron",
      U"jewellery", U"jewelry", U"jockey", U"joinery", U"journey", U"key", U"kidney", U"leather", U"lesson", U"lion",
      U"lock", U"lumber", U"mall", U"man", U"men", U"mission", U"money", U"nation", U"nursery", U"oxford", U"pantry",
      U"paper", U"partner", U"passion", U"person", U"pick", U"play", U"pottery", U"poultry", U"power", U"printer",
      U"pulley", U"quarter", U"quick", U"ration", U"reason", U"recovery", U"river", U"rock", U"roman", U"rubber",
      U"safety", U"season", U"shell", U"shelter", U"silver", U"small", U"spell", U"stamford", U"station", U"stick",
      U"stock", U"ston", U"stone", U"summer", U"surgery", U"survey", U"theater", U"theatre", U"timber", U"ton",
      U"town", U"track", U"trolley", U"truck", U"turkey", U"union", U"valley", U"vision", U"volley", U"wall",
      U"water", U"way", U"weather", U"well", U"winery", U"winter", U"woman", U"women", U"wood", U"woods"});
  return s;
}

// Professional letters and foreign legal forms.
const Set& pro_words() {
  static const Set s = make_set({
      U"aca", U"acca", U"aia", U"akcyjna", U"aps", U"ba", U"bsc", U"cfa", U"cfp", U"cima", U"cpa", U"cywilna", U"dc",
      U"dds", U"dmd", U"do", U"doo", U"dpm", U"dvm", U"ea", U"eireli", U"ek", U"esq", U"esquire", U"eurl", U"fca",
      U"fhu", U"frcp", U"frcs", U"gbr", U"gesellschaft", U"gmbh", U"jawna", U"jd", U"jp", U"kc", U"kgaa",
      U"komandytowa", U"lcsw", U"llb", U"llm", U"lpc", U"ltda", U"mba", U"mbh", U"md", U"mft", U"mp", U"mrcp", U"msc",
      U"np", U"nyrt", U"od", U"ohg", U"ot", U"pa", U"pc", U"pe", U"phd", U"phu", U"pphu", U"ppuh", U"psyd", U"pt",
      U"qc", U"rn", U"sia", U"snc", U"spk", U"spolka", U"spółka", U"sro", U"uab", U"vof", U"zrt"});
  return s;
}

// Country and state names never marked as known names.
const Set& country_only() {
  static const Set s = make_set({U"alabama", U"america", U"arizona", U"china", U"france", U"indiana", U"louisiana",
                                 U"maine", U"missouri", U"poland", U"spain", U"tennessee", U"texas"});
  return s;
}

// These count only with three or more letters before them, and only for words that also pass as
// English or brand forms; tail_words lists the exceptions.
constexpr std::u32string_view SURNAME_TAILS[] = {U"wood",  U"field", U"ford",  U"worth", U"ham",  U"ton",   U"hurst",
                                                 U"croft", U"combe", U"shaw",  U"dale",  U"brook", U"stead", U"wick"};

// English words ending in a surname tail that are no surname.
const Set& tail_words() {
  static const Set s = make_set({
      U"airfield", U"badminton", U"ballfield", U"basswood", U"battlefield", U"bedstead", U"boxwood", U"brownfield",
      U"brushwood", U"candlewick", U"coalfield", U"cornfield", U"cottonwood", U"deadwood", U"dogwood", U"driftwood",
      U"farmstead", U"firewood", U"gasfield", U"goldfield", U"greenfield", U"hardwood", U"heartwood", U"hollywood",
      U"homestead", U"icefield", U"infield", U"ironwood", U"lacewood", U"matchwood", U"midfield", U"minefield",
      U"oilfield", U"outfield", U"plywood", U"redwood", U"roadstead", U"rosewood", U"sandalwood", U"satinwood",
      U"simpleton", U"singleton", U"skeleton", U"snowfield", U"softwood", U"teakwood", U"wanton", U"wormwood"});
  return s;
}

// Second halves of compound brand words. A tail counts when the part before it is a brand head or
// passes as an English or brand form.
const Set& brand_tails() {
  static const Set s = make_set({
      U"base", U"bit", U"bits", U"box", U"bridge", U"byte", U"bytes", U"cart", U"cast", U"cloud", U"core", U"craft",
      U"data", U"deck", U"dock", U"field", U"fire", U"flow", U"forge", U"fuel", U"gate", U"grid", U"hive", U"hub",
      U"lab", U"labs", U"leaf", U"light", U"lights", U"line", U"lines", U"link", U"links", U"logic", U"mark", U"mart",
      U"max", U"mind", U"nest", U"net", U"path", U"paths", U"peak", U"point", U"port", U"pro", U"pulse", U"quest",
      U"ridge", U"rock", U"rocks", U"scale", U"scape", U"sense", U"shift", U"sight", U"sign", U"smart", U"soft",
      U"space", U"spark", U"sphere", U"spring", U"springs", U"stack", U"star", U"stars", U"stone", U"stream", U"sync",
      U"sys", U"tech", U"track", U"trail", U"vault", U"verse", U"view", U"vision", U"ware", U"water", U"wave",
      U"waves", U"way", U"web", U"wind", U"wise", U"works", U"zone"});
  return s;
}

// First halves of compound brand words, matched with a brand tail or with any rest that passes as
// an English or brand form.
const Set& brand_heads() {
  static const Set s = make_set({
      U"aero", U"agri", U"bio", U"blue", U"bright", U"cedar", U"clear", U"copper", U"crystal", U"cyber", U"data",
      U"digi", U"east", U"eco", U"fin", U"geo", U"gold", U"golden", U"granite", U"gray", U"green", U"grey", U"harbor",
      U"harbour", U"info", U"inter", U"iron", U"macro", U"maple", U"med", U"micro", U"multi", U"neo", U"net",
      U"north", U"nova", U"oak", U"omni", U"pan", U"pine", U"poly", U"prime", U"red", U"silver", U"sky", U"smart",
      U"south", U"star", U"stellar", U"summit", U"sun", U"swift", U"tech", U"tele", U"ultra", U"uni", U"vertex",
      U"web", U"west"});
  return s;
}

// These sets are keyed by UTF-8 strings, so the key is converted for the lookup.
bool in_words(const WordSet& set, std::u32string_view key) { return set.count(to_utf8(key)) > 0; }

bool company_word(std::u32string_view key) { return detail::_lex().company_words.count(std::u32string(key)) > 0; }

bool all_letters(std::u32string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c); });
}

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Lets a word such as "O'Brien" pass the all-letters tests, which an apostrophe would fail.
std::u32string no_apostrophes(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s)
    if (!is_apostrophe(c)) out += c;
  return out;
}

bool ends_with(std::u32string_view s, std::u32string_view e) {
  return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

// Hyphens, digits and "&" are not matched, so "Smith-Jones" gives two words with "-" as the
// separator, which the joining cues in _t_org rely on.
const Regex& org_word() {
  static const Regex rx(U"\\p{L}+(?:['\\x{2019}]\\p{L}+)*");
  return rx;
}
// The capital after the prefix is required, so "McDonald" matches and "Mack" does not. The second
// branch takes the all-capitals form, as in "MCDONALD".
const Regex& mc_shape() {
  static const Regex rx(U"(?:Ma?c|O['\\x{2019}])[A-Z][a-z]{2,}|(?:MA?C|O['\\x{2019}])[A-Z]{3,}");
  return rx;
}
// At least two letters must stand before the ending: "Ashford" matches as "Ash" plus "ford", but
// "Ford" alone does not.
const Regex& sur_end() {
  static const Regex rx(
      U"(?i)\\p{L}{2,}(?:ton|son|sen|ley|ford|field|worth|well|ham|wood|stone|ston|man|ett|ard|ins|ings|by|ez|ski|sky|"
      U"stein|berg|ian|ova|ini|elli)");
  return rx;
}

// In _t_org this shape alone marks nothing; it only backs up a pair of words already joined by "&"
// or "and".
bool surname_shape(std::u32string_view base) { return mc_shape().full_match(base) || sur_end().full_match(base); }

bool org_place(std::u32string_view key) {
  const auto& lex = detail::_lex();
  const std::u32string k(key);
  return lex.us_city.count(k) || lex.uk_town.count(k) || lex.state_names.count(k) || lex.countries.count(k) ||
         in_words(*english::detail::org_places, key);
}

// True for a capitalised word of three or more characters that no word list explains. The letters
// test ignores apostrophes, but the lookups use the key with them still in it.
bool org_unknown(std::u32string_view base) {
  const std::u32string core = no_apostrophes(base);
  if (base.size() < 3 || !is_upper(base[0]) || !all_letters(core)) return false;
  const std::u32string key = casefold(base);
  return !company_word(key) && !in_words(*name_context::LEGAL_WORDS, key) && !detail::_lex().known(key) &&
         !plain_words().count(key);
}

// Tells whether a known name could as well be an ordinary word, a brand or a place. A "us:" entry
// in dom or a hit in us_moved rules that out first, and so does an apostrophe, since the key must
// be all letters.
bool org_weak_name(std::u32string_view base) {
  const auto& lex = detail::_lex();
  const std::u32string key = casefold(base);
  const std::u32string ck = lex.ckey(key);
  if (auto d = lex.dom.find(ck); d != lex.dom.end() && d->second.starts_with("us:")) return false;
  if (lex.us_moved.count(ck) || !all_letters(key)) return false;
  return english_or_brand_form(key) || org_place(key);
}

// Decides whether an unexplained word belongs to the company and stays as written. The order
// matters: the word lists come before the acronym and non-ASCII tests, so "spółka" is kept before
// the non-ASCII rule could reject it. A word that matches nothing returns false and is treated as
// a name.
bool org_kept_word(std::u32string_view base, bool all_upper) {
  const std::u32string core = no_apostrophes(base);
  if (core.size() < 3 || !all_letters(core) || !is_upper(base[0])) return true;
  const std::u32string key = casefold(core);
  if (company_word(key) || in_words(*name_context::LEGAL_WORDS, key) || plain_words().count(key) ||
      pro_words().count(key))
    return true;
  // Capitals mark an acronym only where the rest is not in capitals too: "ACME" is kept in a
  // mixed-case value, but in an all-capitals one only words of up to three letters pass.
  if (to_upper(core) == core && (!all_upper || core.size() <= 3)) return true;
  if (std::any_of(key.begin(), key.end(), [](char32_t c) { return c >= 0x80; })) return false;
  if (org_place(key) || in_words(*english::detail::brands, key)) return true;
  if (english_or_brand_form(key)) {
    if (tail_words().count(key)) return true;
    // A word that passes as English can still be a surname if it splits into such a word plus a
    // surname tail: "blackwood" is not kept when both it and "black" pass.
    for (auto t : SURNAME_TAILS)
      if (key.size() >= t.size() + 3 && ends_with(key, t) && english_or_brand_form(key.substr(0, key.size() - t.size())))
        return false;
    return true;
  }
  // Tries each split that leaves at least three letters on both sides. For the eight letters of
  // "neoforge" the cuts are 3, 4 and 5, and cut 3 succeeds with the head "neo" and the tail
  // "forge".
  for (size_t cut = 3; cut + 3 <= key.size(); ++cut) {
    const std::u32string head = key.substr(0, cut), tail = key.substr(cut);
    if (brand_tails().count(tail) && (brand_heads().count(head) || english_or_brand_form(head))) return true;
    if (brand_heads().count(head) && english_or_brand_form(tail)) return true;
  }
  return false;
}

// Brings a separator such as " & " to the bare "&" that the cue tests compare with.
std::u32string trimmed_fold(std::u32string_view s) { return casefold(trim(s)); }

}  // namespace

// Cuts the value into words, then marks names in passes from the strongest evidence to the
// weakest, and finally replaces only the marked words. The passes depend on their order, as later
// ones read the marks left by earlier ones. Text between the words is copied unchanged, and a
// value without a marked word is returned as it came.
std::u32string Pseudonymizer::_t_org(const std::u32string& value) {
  const auto& lex = detail::_lex();
  struct Word {
    // Both offsets index the original value. The end includes a possessive ending, while base and
    // key leave it out.
    size_t start, end;
    std::u32string base, key;
    bool possessive = false, marked = false;
  };
  std::vector<Word> w;
  for (const Match& m : org_word().find_all(value)) {
    Word x{m.start(), m.end(), value.substr(m.start(), m.end() - m.start()), U""};
    const size_t n = x.base.size();
    // "Smith's" has seven characters with the apostrophe at index 5, so base shrinks to the five
    // of "Smith". The length test leaves at least two characters in base.
    if (n > 3 && is_apostrophe(x.base[n - 2]) && (x.base[n - 1] == U's' || x.base[n - 1] == U'S')) {
      x.possessive = true;
      x.base.resize(n - 2);
    }
    x.key = casefold(x.base);
    w.push_back(std::move(x));
  }
  const size_t n = w.size();
  // Separator before word i (i == n: after the last word).
  auto sep = [&](size_t i) -> std::u32string_view {
    // Measuring from the word's end keeps a possessive ending out of the separator, so "Smith's &
    // Jones" still shows "&" between the two words.
    const size_t a = i == 0 ? 0 : w[i - 1].end, b = i == n ? value.size() : w[i].start;
    return std::u32string_view(value).substr(a, b - a);
  };
  auto capital = [&](const Word& x) { return !x.base.empty() && is_upper(x.base[0]); };

  // 1. Known names, except a country or state after "of", "the" or "de".
  for (size_t i = 0; i < n; ++i) {
    Word& x = w[i];
    if (company_word(x.key) || x.base.size() < 2 || !lex.known(x.key)) continue;
    const bool country = lex.countries.count(x.key) || lex.state_names.count(x.key);
    if (country_only().count(x.key)) continue;
    // A name that is also a state or country stays unmarked after these words, but only across
    // plain blanks; a comma or hyphen in between does not protect it.
    if (country && i > 0 && is_blank(sep(i)) && !sep(i).empty() &&
        (w[i - 1].key == U"of" || w[i - 1].key == U"the" || w[i - 1].key == U"de"))
      continue;
    x.marked = true;
  }
  // 2. A weak name stays marked only before a marked name that is not weak.
  std::vector<bool> weak(n);
  for (size_t i = 0; i < n; ++i) weak[i] = w[i].marked && org_weak_name(w[i].base);
  std::vector<bool> was(n);
  // The marks are copied first because the next loop changes them; reading the live marks would
  // make a decision depend on what happened to earlier words. Two weak names in a row both lose
  // their marks, while a weak one before a strong one keeps its own.
  for (size_t i = 0; i < n; ++i) was[i] = w[i].marked;
  for (size_t i = 0; i < n; ++i)
    if (weak[i])
      w[i].marked = i + 1 < n && was[i + 1] && !weak[i + 1] && !sep(i + 1).empty() && is_blank(sep(i + 1));
  // 3. Cues: a possessive, "& Sons", a name joined to a marked one.
  for (size_t i = 0; i < n; ++i) {
    // Marks set in this pass are seen by the words after it, so in "A, B, C" with capitalised
    // names a mark on the first can spread to the last. Leftwards it moves one step only, as
    // earlier words are not visited again.
    Word& x = w[i];
    if (x.marked || company_word(x.key) || x.base.size() < 2 || !capital(x)) continue;
    const std::u32string after = i + 1 < n ? trimmed_fold(sep(i + 1)) : U"";
    const std::u32string before = i > 0 ? trimmed_fold(sep(i)) : U"";
    auto joiner = [](const std::u32string& s) { return s == U"&" || s == U"-" || s == U","; };
    bool cue = x.possessive;
    if (i + 1 < n) {
      const std::u32string& nk = w[i + 1].key;
      cue = cue || nk == U"sons" || nk == U"brothers" || nk == U"bros" || nk == U"daughters";
      cue = cue || (joiner(after) && w[i + 1].marked);
      // The word "and" is a word of its own, not part of a separator, so the marked name is looked
      // for two places on.
      cue = cue || (sep(i + 1) == U" " && nk == U"and" && i + 2 < n && w[i + 2].marked);
    }
    cue = cue || (i > 0 && joiner(before) && w[i - 1].marked);
    if (cue) x.marked = true;
  }
  // 4. Unknown words joined by "&" or "and".
  for (size_t i = 0; i < n; ++i) {
    Word& x = w[i];
    if (x.marked || !org_unknown(x.base)) continue;
    // This shape is evidence enough by itself, so no joined neighbour is needed.
    if (mc_shape().full_match(x.base)) {
      x.marked = true;
      continue;
    }
    // Direct neighbours come first, where "&" sits in the separator. The offsets of two reach
    // across a middle word, which must be "and" with a single space on each side.
    const long offsets[] = {-1, 1, -2, 2};
    for (long d : offsets) {
      const long j = static_cast<long>(i) + d;
      if (j < 0 || j >= static_cast<long>(n)) continue;
      Word& y = w[static_cast<size_t>(j)];
      std::u32string joint;
      if (d == -1) joint = trimmed_fold(sep(i));
      else if (d == 1) joint = trimmed_fold(sep(i + 1));
      else {
        const size_t mid = (i + static_cast<size_t>(j)) / 2;
        if (sep(mid) == U" " && sep(mid + 1) == U" ") joint = w[mid].key;
      }
      if (joint != U"&" && joint != U"and") continue;
      const bool y_unknown = org_unknown(y.base);
      if (!(y.marked || y_unknown)) continue;
      // Two unknown words need a surname shape in at least one of them. In "Harlow & Brimley",
      // with both unknown, the "ley" ending of the second is enough to mark both; a neighbour
      // marked earlier needs no such shape.
      if (!(y.marked || surname_shape(x.base) || surname_shape(y.base))) continue;
      x.marked = true;
      if (!y.marked && y_unknown) y.marked = true;
      break;
    }
  }
  // 5, 6. Remaining unknown capitalised words that the company does not keep.
  size_t letters = 0, upper = 0;
  for (char32_t c : value)
    if (is_letter(c)) {
      ++letters;
      upper += is_upper(c);
    }
  // Nine tenths of the letters is enough, so a stray lower-case letter does not matter: 18
  // capitals among 20 letters qualify, 17 do not. Without letters it is false.
  const bool all_upper = letters > 0 && upper * 10 >= letters * 9;
  for (Word& x : w)
    if (!x.marked && org_unknown(x.base) && !org_kept_word(x.base, all_upper)) x.marked = true;

  if (std::none_of(w.begin(), w.end(), [](const Word& x) { return x.marked; })) return value;
  std::u32string out;
  size_t at = 0;
  // The words are in text order, so "at" only moves forward and each gap is copied once.
  for (const Word& x : w) {
    if (!x.marked) continue;
    out += value.substr(at, x.start - at);
    out += _name_word(x.base, "p");
    at = x.start + x.base.size();
  }
  out += value.substr(at);
  return out;
}

}  // namespace tw
