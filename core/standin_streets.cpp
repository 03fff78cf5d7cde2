// Street addresses keep their layout: separators, line breaks, street-type
// words, unit words, state codes and countries stay; street-name words, house
// and unit numbers, compass words, the town and the postcode change. A street
// name changes word by word, so one street gets one stand-in in every address,
// and its house numbers are keyed by its own name. A Russian or Ukrainian
// address gets a street name of its own language, new numbers and postcode.
#include <algorithm>
#include <set>

#include "core/case_style.h"
#include "core/digit_text.h"
#include "core/name_fold.h"
#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tables/name_context.h"
#include "core/tables/ru_morph.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

// The main and the diagonal directions are separate groups, and a compass word changes within its
// own. _street_seg relies on each group having four entries.
constexpr std::u32string_view FULL_DIRECTIONS[] = {U"North", U"South", U"East", U"West"};
constexpr std::u32string_view FULL_DIRECTIONS2[] = {U"Northeast", U"Northwest", U"Southeast", U"Southwest"};
// Read both ways: from a short form to its full word, and from the new full word back to a short
// form.
constexpr std::pair<std::u32string_view, std::u32string_view> DIR_SHORT[] = {
    {U"North", U"N"},      {U"South", U"S"},      {U"East", U"E"},       {U"West", U"W"},
    {U"Northeast", U"NE"}, {U"Northwest", U"NW"}, {U"Southeast", U"SE"}, {U"Southwest", U"SW"}};
constexpr std::u32string_view DIRECTIONALS[] = {U"e",         U"e.",        U"east",  U"n",         U"n.",
                                                U"ne",        U"north",     U"northeast", U"northwest", U"nw",
                                                U"s",         U"s.",        U"se",    U"south",     U"southeast",
                                                U"southwest", U"sw",        U"w",     U"w.",        U"west"};
// Small linking words of street names, in folded form. They stay and do not enter the street key.
constexpr std::u32string_view STREET_KEEP[] = {U"and", U"de", U"des", U"du", U"la", U"le", U"of", U"on", U"the", U"upon"};
constexpr std::u32string_view UNIT_WORDS[] = {
    U"#",     U"apartment", U"apt",   U"basement", U"bldg",   U"block",  U"box",   U"building", U"department",
    U"dept",  U"fl",        U"flat",  U"floor",    U"front",  U"hangar", U"house", U"level",    U"lot",
    U"lower", U"no",        U"number", U"p.o",     U"pier",   U"po",     U"pob",   U"rear",     U"rm",
    U"room",  U"slip",      U"space", U"ste",      U"studio", U"suite",  U"trailer", U"unit",   U"upper"};
// Street types that can also open a name, as in "St Johns Road". _street_seg keeps them in front
// of another type if the segment has a real name word.
constexpr std::u32string_view KEPT_TYPES[] = {U"st", U"ste", U"mt", U"ft", U"saint", U"mount", U"fort"};
// _house counts modulo 8 over this list, so its length and that number must change together.
constexpr std::u32string_view UNIT_LETTERS = U"ABCDEFGH";

constexpr std::u32string_view RU_STREETS[] = {
    U"Садовая",   U"Лесная",     U"Полевая",   U"Луговая",  U"Береговая",  U"Заречная",  U"Озёрная",   U"Сосновая",
    U"Кленовая",  U"Липовая",    U"Рябиновая", U"Песчаная", U"Солнечная",  U"Тихая",     U"Зелёная",   U"Новая",
    U"Школьная",  U"Молодёжная", U"Цветочная", U"Вишнёвая", U"Подгорная",  U"Ясная",     U"Светлая",   U"Дачная",
    U"Речная",    U"Парковая",   U"Почтовая",  U"Северная", U"Южная",      U"Восточная", U"Западная",  U"Полярная",
    U"Широкая",   U"Овражная",   U"Ольховая",  U"Каштановая", U"Берёзовая", U"Ореховая", U"Яблоневая"};
constexpr std::u32string_view UA_STREETS[] = {
    U"Садова",   U"Лісова",   U"Польова",  U"Лугова",   U"Берегова",  U"Зарічна",   U"Озерна",  U"Соснова",
    U"Кленова",  U"Липова",   U"Горобинова", U"Піщана", U"Сонячна",   U"Тиха",      U"Зелена",  U"Нова",
    U"Шкільна",  U"Молодіжна", U"Квіткова", U"Вишнева", U"Ясна",      U"Світла",    U"Дачна",   U"Річкова",
    U"Паркова",  U"Поштова",  U"Північна", U"Південна", U"Східна",    U"Західна",   U"Широка",  U"Вільхова",
    U"Каштанова", U"Березова", U"Горіхова"};
// Lower case and without a final dot, as _cyr_street_address prepares a token before it looks
// here. Hyphenated forms work because cyr_tok keeps "пр-т" as one token.
constexpr std::u32string_view CYR_STREET_KIND[] = {
    U"ул",      U"вул",      U"просп",    U"пр",       U"пер",      U"пров",       U"бул",       U"ш",
    U"наб",     U"пл",       U"мкр",      U"мкрн",     U"туп",      U"пр-т",       U"б-р",       U"пр-д",
    U"улица",   U"вулиця",   U"проспект", U"переулок", U"провулок", U"бульвар",    U"шоссе",     U"шосе",
    U"набережная", U"набережна", U"площадь", U"площа", U"микрорайон", U"мікрорайон", U"тупик",   U"проезд",
    U"узвіз",   U"спуск",    U"линия",    U"лін"};

template <class T, size_t N>
bool one_of(const T (&list)[N], std::u32string_view w) {
  return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

// Expects folded text without punctuation at its ends; callers strip and fold first.
bool street_type(std::u32string_view bare) { return name_context::STREET_SUFFIXES->count(to_utf8(bare)) > 0; }

std::u32string strip_ends(std::u32string_view w, std::u32string_view chars) {
  size_t a = 0, b = w.size();
  while (a < b && chars.find(w[a]) != std::u32string_view::npos) ++a;
  while (b > a && chars.find(w[b - 1]) != std::u32string_view::npos) --b;
  return std::u32string(w.substr(a, b - a));
}

bool has_digit(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_decimal(c); });
}

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

// Used with full_match, so it tests a whole word such as "Apt." and not a part of one.
const Regex& unit_re() {
  static const Regex rx(
      U"(?i)(?:apt|apartment|suite|ste|unit|flat|studio|room|rm|floor|fl|level|lot|box|bldg|building|dept|block|"
      U"space|trailer|pier|no|number)\\.?");
  return rx;
}
// Capitals only, and no letter, digit or underscore may touch either end. Used to tell the region
// of an address, not to rewrite the postcode.
const Regex& uk_pc() {
  static const Regex rx(U"(?<![\\p{L}\\p{N}_])[A-Z]{1,2}\\d[A-Z\\d]?\\s*\\d[A-Z]{2}(?![\\p{L}\\p{N}_])");
  return rx;
}
// Group 1 is the state code in forms such as "TX 75001" or "TX, 75001-1234".
const Regex& us_st_zip() {
  static const Regex rx(U"(?<![\\p{L}\\p{N}_])([A-Z]{2})\\.?,?\\s+\\d{5}(?:-\\d{4})?(?![\\p{L}\\p{N}_])");
  return rx;
}
// Takes in the blanks around a comma, semicolon or line break, so they are copied with the
// separator and do not reach a segment.
const Regex& separators() {
  static const Regex rx(U"\\s*(?:,|;|\\r\\n|\\n|\\r)\\s*");
  return rx;
}
// Groups: text before the number, digits, suffix, trailing punctuation. A suffix in mixed case
// does not match.
const Regex& ordinal_word() {
  static const Regex rx(U"(\\D*?)(\\d+)(st|nd|rd|th|ST|ND|RD|TH)([^\\p{L}\\p{N}_]*)");
  return rx;
}
// One letter after the digits: "#12B," gives "#", "12", "B" and ",".
const Regex& unit_number() {
  static const Regex rx(U"(#?)(\\d+)([A-Za-z])([^\\p{L}\\p{N}_]*)");
  return rx;
}
// A number that starts with 0 does not match and falls to the general shape in _house.
const Regex& plain_number() {
  static const Regex rx(U"(#?)([1-9]\\d*)([,.]?)");
  return rx;
}
// Decides whether a Cyrillic value is read as an address at all. House and flat marks count too,
// so "д. 5, кв. 12" qualifies without a street word. The lookarounds keep "д" from matching inside
// a longer word.
const Regex& cyr_kind_any() {
  static const Regex rx(
      U"(?i)(?<![\\p{L}\\p{N}_-])(?:ул|вул|просп|пер|пров|бул|наб|пр-т|б-р|улица|вулиця|проспект|переулок|провулок|"
      U"бульвар|шоссе|набережная|площадь|площа|кв|д|буд)\\.?(?![\\p{L}\\p{N}_-])");
  return rx;
}
// Group 1 is a number with an optional single letter, as in "5а"; group 2 is a word with its
// optional dot, as in "ул.".
const Regex& cyr_tok() {
  static const Regex rx(
      U"(\\d+(?:[ \\t]?[а-яА-ЯёЁіїєґA-Za-z](?![\\p{L}\\p{N}_]))?)|(\\p{L}[\\p{L}\\p{N}_'\\x{2019}-]*\\.?)");
  return rx;
}
const Regex& cyr_number() {
  static const Regex rx(U"(?<![\\p{L}\\p{N}_])(\\d+)(?:([ \\t]?[а-яА-ЯёЁіїєґ])(?![\\p{L}\\p{N}_]))?");
  return rx;
}
// Letters that Ukrainian has and Russian lacks, or the abbreviation "вул.", choose the Ukrainian
// street list.
const Regex& ukrainian_mark() {
  static const Regex rx(U"[ІЇЄҐіїєґ]|(?<![\\p{L}\\p{N}_])вул\\.");
  return rx;
}

// True for values such as "Flat" or "Suite #". An empty value gives false, since it has no words.
bool unit_words_only(std::u32string_view value) {
  const std::vector<std::u32string_view> words = blank_words(value);
  return !words.empty() && std::all_of(words.begin(), words.end(), [](std::u32string_view w) {
    return w == U"#" || unit_re().full_match(strip_ends(w, U",;:"));
  });
}

// Leading non-word characters, core, trailing non-word characters.
struct Parts {
  std::u32string lead, core, trail;
};
// "(Main)," gives "(", "Main" and "),". A word of punctuation alone goes wholly into lead and
// leaves core empty.
Parts cut_word(std::u32string_view w) {
  size_t a = 0, b = w.size();
  while (a < b && !is_word_char(w[a])) ++a;
  while (b > a && !is_word_char(w[b - 1])) --b;
  return {std::u32string(w.substr(0, a)), std::u32string(w.substr(a, b - a)), std::u32string(w.substr(b))};
}

}  // namespace

// Keeps the number of digits. The first digit is drawn from NZ and the rest from DIG, but a number
// written with a leading 0 uses DIG throughout.
std::u32string Pseudonymizer::_house_num(std::u32string_view digits, std::u32string_view street_key) {
  std::vector<ShapeCell> cells;
  for (size_t i = 0; i < digits.size(); ++i)
    cells.push_back({digits[i], i == 0 && digits[0] != U'0' ? NZ : DIG});
  std::string tweak = std::string(tags::HOUSE) + "|0";
  // With a street key the same number comes out by street; without one it depends on the digits
  // alone. The "~" keeps the two kinds of tweak apart.
  if (!street_key.empty()) tweak = "~" + tweak + "|" + to_utf8(street_key);
  return _mixed(cells, tweak);
}

// Tries the forms from the most specific to the loosest: ordinal, number with a letter, plain
// number, then any other text by shape. Punctuation around the number is carried over.
std::u32string Pseudonymizer::_house(std::u32string_view w, std::u32string_view street_key) {
  Match m;
  // \d can match digits of other scripts, while the conversion to int below needs ASCII ones;
  // those words go on to the later forms.
  if (ordinal_word().full_match(w, &m) && is_ascii(m.str(w, 2))) {
    const std::u32string digits(m.str(w, 2));
    // No street key here: an ordinal such as "42nd" is usually the street's name, and it must read
    // the same beside any house number or name.
    const std::u32string n = _house_num(digits, U"");
    // The suffix is worked out again from the new number: if "21st" draws 34, it must become
    // "34th". The last nine digits are enough, because the suffix depends on the last two, and
    // nine digits fit an int.
    std::u32string suffix = detail::_ordinal(std::stoi(to_utf8(n.substr(n.size() > 9 ? n.size() - 9 : 0))));
    if (is_upper(m.str(w, 3)[0])) suffix = to_upper(suffix);
    return std::u32string(m.str(w, 1)) + n + suffix + std::u32string(m.str(w, 4));
  }
  if (unit_number().full_match(w, &m)) {
    const std::u32string digits(m.str(w, 2));
    const char32_t old = m.str(w, 3)[0];
    const char32_t u = to_upper(std::u32string(1, old))[0];
    const size_t at = UNIT_LETTERS.find(u);
    const u128 base = at != std::u32string_view::npos ? at : _h({tags::UNIT_LETTER, 0, std::u32string(1, u)});
    // The shift is 1 to 7 modulo 8, so a letter from A to H cannot map to itself. B has index 1;
    // with a remainder of 3, k is 1 + 1 + 3 = 5, which gives F. Other letters get a base from _h
    // and land in A to H, so they change as well.
    const u128 k = base + 1 + _h({tags::UNIT_SHIFT, 0, digits}) % 7;
    const char32_t nl = UNIT_LETTERS[static_cast<size_t>(k % 8)];
    return std::u32string(m.str(w, 1)) + _house_num(digits, street_key) + (is_upper(old) ? nl : static_cast<char32_t>(nl - U'A' + U'a')) +
           std::u32string(m.str(w, 4));
  }
  // Without a street key, plain numbers drop to the shape below.
  if (!street_key.empty() && plain_number().full_match(w, &m))
    return std::u32string(m.str(w, 1)) + _house_num(m.str(w, 2), street_key) + std::u32string(m.str(w, 3));
  // Ranges such as "12-14" end here. The flag passed on is false if the text after an optional "#"
  // starts with 0.
  const std::u32string_view body = !w.empty() && w[0] == U'#' ? w.substr(1) : w;
  return _shape(w, std::string(tags::HOUSE) + "|0", !(body.size() > 0 && body[0] == U'0'));
}

// Works in passes: give each word a role, correct the roles of extra street types, collect the
// name words, then write the segment. The key must be complete before writing starts, since a
// house number usually stands before the street name it depends on.
std::u32string Pseudonymizer::_street_seg(std::u32string_view segment) {
  // The role kept is the default, so a word with neither letters nor digits, such as a lone dash,
  // stays.
  enum Role { number, unit, compass, kept, type, name };
  struct Word {
    size_t start, end;
    std::u32string text;
    Role role = kept;
  };
  std::vector<Word> words;
  for (size_t i = 0; i < segment.size();) {
    while (i < segment.size() && is_space(segment[i])) ++i;
    size_t j = i;
    while (j < segment.size() && !is_space(segment[j])) ++j;
    if (j > i) words.push_back({i, j, std::u32string(segment.substr(i, j - i))});
    i = j;
  }
  // Once set it holds to the end of the segment: what follows a unit word is read as part of the
  // unit.
  bool unit_mode = false;
  for (Word& w : words) {
    const std::u32string bare = casefold(strip_ends(w.text, U".,#"));
    const std::u32string bare_nodots = strip_ends(bare, U".");
    const std::u32string bare_cap = bare.empty() ? bare : to_upper(bare.substr(0, 1)) + bare.substr(1);
    const std::u32string plain = strip_ends(w.text, U".,");
    // Tested first, so "2B", "#12" and "42nd" are numbers whatever letters they carry.
    if (has_digit(w.text)) {
      w.role = number;
    } else if (w.text == U"#" || unit_re().full_match(w.text) || bare == U"po" || bare == U"p.o") {
      w.role = unit;
      unit_mode = true;
    } else if (one_of(FULL_DIRECTIONS, bare_cap) || one_of(FULL_DIRECTIONS2, bare_cap) ||
               (!unit_mode && std::any_of(std::begin(DIR_SHORT), std::end(DIR_SHORT),
                                          [&](const auto& d) { return casefold(d.second) == bare_nodots; }) &&
                !plain.empty() && to_upper(plain) == plain)) {
      // Full direction words count in any case. Short ones must be in capitals and must not follow
      // a unit word, so the E of "Apt E" is a unit letter and not East.
      w.role = compass;
    } else if (one_of(DIRECTIONALS, bare) || one_of(STREET_KEEP, bare)) {
      w.role = kept;
    } else if (street_type(bare) || (bare.size() > 1 && bare.back() == U's' && street_type(bare.substr(0, bare.size() - 1)))) {
      // A plural counts through its singular: if "garden" is a listed type, "Gardens" is one too.
      // The length test leaves a lone "s" out.
      w.role = type;
    } else if (std::any_of(w.text.begin(), w.text.end(), [](char32_t c) { return is_letter(c); })) {
      // After a unit word, words of one or two characters stay, like the B of "Unit B". Elsewhere
      // a word with letters is a street name word.
      w.role = unit_mode && (one_of(UNIT_WORDS, bare) || bare.size() <= 2) ? kept : name;
    }
  }
  size_t names = 0, types = 0;
  for (const Word& w : words) {
    names += w.role == name;
    types += w.role == type;
  }
  // Of several type words just the last is the street's type. If "park" and "avenue" are both
  // listed, "Park Avenue" has no name word, so Park becomes the name and is replaced.
  if (types >= 2) {
    size_t seen = 0;
    for (Word& w : words)
      if (w.role == type && ++seen < types) {
        const std::u32string b = casefold(strip_ends(w.text, U".,"));
        // names still holds the count from before this loop. In "Mount Street" it is 0, so Mount
        // becomes the name; in "St Johns Road" it is 1, so St stays.
        if (names == 0 || !one_of(KEPT_TYPES, b)) w.role = name;
      }
  }
  std::set<std::u32string> name_set;
  std::u32string key;
  for (const Word& w : words)
    if (w.role == name) {
      const std::u32string s = strip_ends(w.text, U".,'\u2019");
      name_set.insert(casefold(s));
      if (!key.empty()) key += U' ';
      key += detail::_fold_key(s);
    }
  const auto& pool = detail::_lex().street_pool;
  std::u32string out;
  size_t at = 0;
  for (const Word& w : words) {
    // Copies the blanks between words exactly as written.
    out += segment.substr(at, w.start - at);
    at = w.end;
    if (w.role == number) {
      out += _house(w.text, key);
    } else if (w.role == compass) {
      Parts p = cut_word(w.text);
      std::u32string full;
      bool abbr = false;
      // A match here means a short form; its full word is needed to find its place in the group.
      for (const auto& [f, s] : DIR_SHORT)
        if (casefold(s) == casefold(p.core)) {
          full = f;
          abbr = true;
        }
      if (!abbr) full = to_upper(p.core.substr(0, 1)) + to_lower(p.core.substr(1));
      const bool two = one_of(FULL_DIRECTIONS2, full);
      const auto& group = two ? FULL_DIRECTIONS2 : FULL_DIRECTIONS;
      const size_t pos = static_cast<size_t>(std::find(std::begin(group), std::end(group), full) - std::begin(group));
      // A core that is in neither table gives position 4, one past the group, and the word is
      // written unchanged.
      if (pos >= 4) {
        out += w.text;
        continue;
      }
      // The position is moved inside the word's own group, so "NE" becomes a diagonal direction
      // again and keeps its two letters.
      const std::u32string_view nf = group[static_cast<size_t>(_cycle(4, pos, tags::COMPASS))];
      std::u32string made;
      if (abbr) {
        for (const auto& [f, s] : DIR_SHORT)
          if (f == nf) made = to_upper(p.core) == p.core ? std::u32string(s) : to_lower(s);
      } else {
        made = detail::_apply(nf, detail::_style(p.core));
      }
      out += p.lead + made + p.trail;
    } else if (w.role == name) {
      Parts p = cut_word(w.text);
      std::u32string made = _name_word(p.core, "s");
      if (is_ascii(p.core) && !is_ascii(made)) made = detail::_fold(made);
      // An original name word must not come back, even in another position: "Oak Hill" may not
      // turn into "Hill" plus something. The pool test also guards the modulo below.
      if ((made.empty() || name_set.count(casefold(made))) && !pool.empty()) {
        const std::string style = detail::_style(p.core);
        // Up to eight draws from the street pool; the last one stands if each of them clashed.
        for (int k = 0; k < 8; ++k) {
          made = detail::_apply(pool[static_cast<size_t>(_h({tags::STREET_CLASH, p.core, k}) % pool.size())], style);
          if (!name_set.count(casefold(made))) break;
        }
      }
      out += p.lead + made + p.trail;
    } else {
      // Unit words, street types and kept words are copied with their punctuation.
      out += w.text;
    }
  }
  out += segment.substr(at);
  return out;
}

// Splits a segment that runs street and town together without a comma. Returns the street up to
// its type word, the blanks after it, and the place. Gives nullopt if no such cut is found.
std::optional<std::tuple<std::u32string, std::u32string, std::u32string>> Pseudonymizer::_split_street_city(
    std::u32string_view text) {
  std::vector<std::pair<size_t, size_t>> words;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && is_space(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !is_space(text[j])) ++j;
    if (j > i) words.emplace_back(i, j);
    i = j;
  }
  // Goes from the end, so the last type word decides. The first word is not considered, since a
  // street needs something in front of its type.
  for (size_t k = words.size(); k-- > 1;) {
    if (k + 1 >= words.size()) continue;
    const auto [a, b] = words[k];
    if (!street_type(casefold(strip_ends(text.substr(a, b - a), U".,")))) continue;
    const auto [na, nb] = words[k + 1];
    // A digit right after the type, or a rest that _place_tail rejects, ends the search; earlier
    // type words are not tried.
    if (has_digit(text.substr(na, nb - na)) || !_place_tail(text.substr(na))) return std::nullopt;
    return std::make_tuple(std::u32string(text.substr(0, b)), std::u32string(text.substr(b, na - b)),
                           std::u32string(text.substr(na)));
  }
  return std::nullopt;
}

// Finds the street names first, then replaces them and rewrites the numbers in the text between
// them. Everything else, such as the town and the kind words, is copied.
std::u32string Pseudonymizer::_cyr_street_address(const std::u32string& value) {
  const bool ua = ukrainian_mark().contains(value);
  const std::u32string_view* pool = ua ? UA_STREETS : RU_STREETS;
  const size_t pool_n = ua ? std::size(UA_STREETS) : std::size(RU_STREETS);
  const std::vector<Match> toks = cyr_tok().find_all(value);
  struct Span {
    size_t start, end;
  };
  std::vector<Span> names;
  for (size_t i = 0; i < toks.size(); ++i) {
    if (!toks[i].matched(2)) continue;
    const std::u32string kind = to_lower(strip_ends(toks[i].str(value, 2), U"."));
    if (!one_of(CYR_STREET_KIND, kind)) continue;
    // From a kind word, takes the capitalized words that follow with just spaces or tabs between.
    // In "ул. Большая Садовая, 5" the span is "Большая Садовая"; the comma ends it. A kind word
    // with no such follower gives no span.
    size_t j = i + 1, last = i;
    while (j < toks.size()) {
      const std::u32string_view t = toks[j].str(value);
      const std::u32string_view gap = std::u32string_view(value).substr(toks[last].end(), toks[j].start() - toks[last].end());
      const bool blanks = !gap.empty() && std::all_of(gap.begin(), gap.end(), [](char32_t c) { return c == U' ' || c == U'\t'; });
      if (!blanks || !is_letter(t[0]) || !is_upper(t[0])) break;
      last = j++;
    }
    if (last > i) names.push_back({toks[i + 1].start(), toks[last].end()});
  }
  // Joins the folded names of the spans. With no street found it stays empty, and house numbers
  // are then made without a street.
  std::u32string key;
  for (const Span& s : names) key += U" " + casefold(std::u32string_view(value).substr(s.start, s.end - s.start));
  std::u32string out;
  size_t at = 0;
  auto numbers = [&](std::u32string_view text) {
    std::u32string r;
    size_t p = 0;
    for (const Match& m : cyr_number().find_all(text)) {
      r += text.substr(p, m.start() - p);
      const std::u32string digits(m.str(text, 1));
      // Five or six digits without a letter are read as a postcode and do not depend on the
      // street. Other numbers do, and "5а" keeps its letter.
      if (!m.matched(2) && (digits.size() == 5 || digits.size() == 6))
        r += _digits(digits, std::string(tags::CYR_POSTCODE) + "|0", true);
      else
        r += _house_num(digits, key) + std::u32string(m.str(text, 2));
      p = m.end();
    }
    return r + std::u32string(text.substr(p));
  };
  for (const Span& s : names) {
    out += numbers(std::u32string_view(value).substr(at, s.start - at));
    const std::u32string name = value.substr(s.start, s.end - s.start);
    // The name is folded first, so "САДОВАЯ" and "Садовая" get the same entry.
    size_t idx = static_cast<size_t>(_h({tags::CYR_STREET, casefold(name), 0}) % pool_n);
    // Steps to the next entry if the draw is the street itself; the last one wraps to the first.
    if (casefold(pool[idx]) == casefold(name)) idx = (idx + 1) % pool_n;
    out += to_upper(name) == name ? to_upper(pool[idx]) : std::u32string(pool[idx]);
    at = s.end;
  }
  out += numbers(std::u32string_view(value).substr(at));
  return out;
}

// Chooses between the Cyrillic path and a segment-by-segment reading. In the second, region and
// state are found over the whole value beforehand, because the town often stands in another
// segment than the postcode that tells them.
std::u32string Pseudonymizer::_t_street_address(const std::u32string& value) {
  std::u32string out;
  // Both tests are needed: Cyrillic text without a street, house or flat mark is read by segments.
  if (ru_morph::has_cyrillic(value) && cyr_kind_any().contains(value)) {
    out = _cyr_street_address(value);
  } else {
    std::string region, state;
    Match m;
    if (uk_pc().contains(value)) {
      region = "uk";
    } else if (us_st_zip().search(value, m)) {
      region = "us";
      const std::string code = to_utf8(m.str(value, 1));
      // Two capitals before five digits need not be a state, so state stays empty unless the code
      // is known.
      if (detail::_lex().us_states.count(code)) state = code;
    }
    const auto& lex = detail::_lex();
    bool first = true;
    size_t at = 0;
    auto segment = [&](std::u32string_view seg) {
      const std::u32string_view s = trim(seg);
      // A blank segment is copied and does not use up first.
      if (s.empty()) return std::u32string(seg);
      // Pointer subtraction holds because s is a view into seg; the blanks on both sides are put
      // back around the new text.
      const size_t lead = static_cast<size_t>(s.data() - seg.data());
      const std::u32string before(seg.substr(0, lead)), after(seg.substr(lead + s.size()));
      if (first) {
        first = false;
        // The first segment with text is taken as the street, with or without a town behind it.
        // The dereference of _place_tail relies on _split_street_city having accepted the same
        // text.
        if (auto split = _split_street_city(s))
          return before + _street_seg(std::get<0>(*split)) + std::get<1>(*split) + *_place_tail(std::get<2>(*split)) +
                 after;
        return _street_seg(seg);
      }
      if (auto t = _place_tail(s)) return before + *t + after;
      const std::u32string f = casefold(s);
      // Countries and states stay. Names are compared folded, but codes as written, so a
      // lower-case "in" is not taken for a state.
      if (lex.countries.count(f) || lex.state_names.count(f) || lex.us_states.count(to_utf8(s))) return std::u32string(seg);
      size_t nwords = 0;
      bool street_word = false, in = false;
      for (size_t i = 0; i <= s.size(); ++i) {
        // The end test comes first, so s[i] is not read past the end.
        if (i == s.size() || is_space(s[i])) {
          in = false;
          continue;
        }
        if (!in) {
          in = true;
          ++nwords;
          size_t j = i;
          while (j < s.size() && !is_space(s[j])) ++j;
          street_word = street_word || street_type(casefold(strip_ends(s.substr(i, j - i), U".")));
        }
      }
      size_t first_end = 0;
      while (first_end < s.size() && !is_space(s[first_end])) ++first_end;
      const bool unit_first = unit_re().full_match(s.substr(0, first_end));
      // Up to four words without a digit, street type, unit word in front or "#" are taken as a
      // town: "New York" goes to _city. "Suite B" fails because of its first word and is handled
      // as a street segment.
      if (!has_digit(s) && !street_word && nwords <= 4 && !unit_first && s[0] != U'#')
        return before + _city(s, region, state) + after;
      return _street_seg(seg);
    };
    // Separators are copied as they are, which keeps commas and line breaks in place.
    for (const Match& sep : separators().find_all(value)) {
      out += segment(std::u32string_view(value).substr(at, sep.start() - at));
      out += value.substr(sep.start(), sep.end() - sep.start());
      at = sep.end();
    }
    // The text after the last separator, or the whole value if there is none.
    out += segment(std::u32string_view(value).substr(at));
  }
  // Nothing read as a street, a number or a place: the address must still not
  // stay, unless it is only unit words ("Flat", "Suite") that detection gave
  // apart from their numbers; those name no one, and a shaped "Gdgm 9G" for
  // "Flat 2B" reads as damage.
  if (out == value && !unit_words_only(value)) out = _shape(value, tags::ADDRESS_SHAPE);
  return out;
}

}  // namespace tw
