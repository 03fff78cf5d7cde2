// The small word helpers every person rule of detection shares (lower-casing,
// trimming, the non-blank runs of a text), the word sets they name, and the
// name vocabularies of every source. The sets are built once, on first use.
#include "core/text_lower.h"
#include "detect/name_words_impl.h"

namespace tw::detail {

using namespace name_words_impl;

// ---- small helpers ----

std::u32string lower_word(SV w) {
  S out(w);
  for (char32_t& c : out) {
    // The partly lowered copy is dropped and the whole original word is converted. For "Zoë" the
    // loop lowers "Z", passes "o", and hands all of "Zoë" to to_lower at the "ë".
    if (c >= 128) return to_lower(w);
    if (c >= U'A' && c <= U'Z') c += 32;
  }
  return out;
}

LowerWord::LowerWord(SV w) {
  // Words of up to kInPlace characters are lowered into the object's own buffer, with no heap
  // allocation unless lower_into fails.
  if (w.size() <= kInPlace) {
    size_t i = 0;
    for (; i < w.size() && w[i] < 128; ++i) buf_[i] = w[i] >= U'A' && w[i] <= U'Z' ? w[i] + 32 : w[i];
    // Each character lowers on its own here, so the rest is lowered after the ASCII head.
    if (i == w.size() || lower_into(w.substr(i), buf_ + i)) {
      // The size is set only once the whole word is in the buffer.
      size_ = w.size();
      return;
    }
  }
  // Besides long words, a short one ends up here when lower_into fails. The buffer may then be
  // partly filled, so the flag must mark heap_ as the place of the text.
  long_ = true;
  heap_ = lower_word(w);
}

// Decomposition splits an accented letter into its base and a combining mark, and the mark is
// dropped along with punctuation and blanks. "O'Néill" becomes "oneill"; digits are kept.
std::u32string letters_fold(SV word) {
  S out;
  for (char32_t c : nfkd(lower_word(word)))
    if ((is_letter(c) || is_decimal(c)) && combining_class(c) == 0) out += c;
  return out;
}

// Returns an owned copy, for callers that outlive the text; stripped returns a view into it.
std::u32string strip_ends(SV w, SV chars) { return S(stripped(w, chars)); }

// chars is a set of characters, not a sequence, and only the ends are cut: with . and ' in it,
// "'O'Neil." becomes "O'Neil". A word made up wholly of such characters gives an empty view. The
// result points into w, whose text must stay alive.
SV stripped(SV w, SV chars) {
  size_t a = 0, b = w.size();
  while (a < b && chars.find(w[a]) != SV::npos) ++a;
  while (b > a && chars.find(w[b - 1]) != SV::npos) --b;
  return w.substr(a, b - a);
}

// An empty word is refused explicitly, since all_of would answer true for it. One hyphen or
// apostrophe is enough to fail.
bool all_letters(SV w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char32_t c) { return is_letter(c); });
}

// The lexicon pair holds given names first and family names second. Neither lookup changes case,
// so callers pass lower-case words.
bool is_given(SV lw) { return tables_seam::name_lexicon().first.contains(lw); }
bool is_family(SV lw) { return tables_seam::name_lexicon().second.contains(lw); }

// Collects two-character given names from the lexicon, as they stand, and from the name classes,
// lower-cased.
const NameSet& two_letter_given() {
  static const NameSet s = [] {
    NameSet v;
    for (const S& n : tables_seam::name_lexicon().first)
      if (n.size() == 2) v.insert(n);
    for (const auto& [key, names] : tables_seam::name_classes()) {
      // Keys ending in ":L" hold family names, as _world_names also reads them.
      if (key.size() >= 2 && key.substr(key.size() - 2) == ":L") continue;
      for (const S& n : names)
        if (n.size() == 2) v.insert(lower_word(n));
    }
    return v;
  }();
  return s;
}

// "Anna's" becomes "Anna" with either apostrophe. "James'" and "ANNA'S" are returned unchanged,
// because only a lower-case s after the apostrophe is cut.
std::u32string cut_possessive(SV w) {
  if (w.size() >= 2 && (w.ends_with(U"'s") || w.ends_with(U"\u2019s"))) return S(w.substr(0, w.size() - 2));
  return S(w);
}

// Lookups are exact, so spelling variants need their own entries, such as "café" beside "cafe" and
// "centre" beside "center".
const NameSet& VENUE_WORDS() {
  static const NameSet s{U"café",    U"bar",      U"inn",      U"pub",       U"spa",       U"beer",       U"cafe",
                         U"club",    U"deli",     U"park",     U"shop",      U"taxi",      U"wine",       U"grill",
                         U"hotel",   U"house",    U"plaza",    U"salon",     U"store",     U"bakery",     U"bistro",
                         U"burger",  U"center",   U"centre",   U"coffee",    U"garden",    U"hostel",     U"lounge",
                         U"market",  U"museum",   U"studio",   U"airport",   U"airways",   U"burgers",    U"cantina",
                         U"flowers", U"gallery",  U"kitchen",  U"parking",   U"station",   U"airlines",   U"pharmacy",
                         U"pizzeria", U"roasters", U"transport", U"restaurant", U"workspaces", U"boulangerie"};
  return s;
}

// Expects a single word, already lower-cased and without punctuation.
bool building_name_end(SV lower) {
  static const FixedTextSet words{U"house",    U"building", U"centre",   U"center",
                                  U"tower",    U"towers",   U"chambers", U"mansions"};
  return words.contains(lower);
}

// "st" and "st." are both listed, so a word matches whether or not its full stop was stripped.
const NameSet& INNER_PARTICLES() {
  static const NameSet s{U"ab",  U"abu", U"al",    U"ap",  U"ben",   U"bin", U"bint", U"da",  U"das", U"de",
                         U"del", U"della", U"den", U"der", U"di",    U"dos", U"du",   U"el",  U"ferch", U"ibn",
                         U"la",  U"las", U"le",  U"los", U"mac",   U"mc",  U"nic",   U"ní",  U"st",   U"st.",
                         U"ten", U"ter", U"ua",  U"uí",  U"van",   U"verch", U"von", U"y",   U"ó"};
  return s;
}

// Every entry here is also in INNER_PARTICLES; a prefix added to one set is not picked up by the
// other.
const NameSet& GAELIC_PREFIXES() {
  static const NameSet s{U"mac", U"mc", U"nic", U"ní", U"ó", U"ua", U"uí"};
  return s;
}

// Both forms are listed, with and without the tone and vowel marks. "van" is an inner particle
// too, so the word alone does not tell the two uses apart.
const NameSet& VI_MIDDLE_NAMES() {
  static const NameSet s{U"thi", U"thị", U"van", U"văn"};
  return s;
}

// Abbreviations are stored without a full stop, so "st." must be trimmed to "st" before it is
// looked up.
const NameSet& STREET_WEAK() {
  static const NameSet s{U"bank",  U"brow",   U"chase", U"cir",   U"circle", U"close",  U"common", U"cottages",
                         U"court", U"croft",  U"ct",    U"dr",    U"end",    U"fold",   U"gardens", U"gate",
                         U"glen",  U"green",  U"heights", U"hill", U"hollow", U"lea",   U"loop",   U"meadow",
                         U"meadows", U"park", U"path",  U"pl",    U"place",  U"plaza",  U"ridge",  U"rise",
                         U"row",   U"sq",     U"square", U"st",   U"ter",    U"vale",   U"view",   U"walk",
                         U"way",   U"yard"};
  return s;
}

const NameSet& PLACE_PART_WORDS() {
  static const NameSet s = [] {
    NameSet v{U"acres",  U"bay",     U"beach",  U"bridge", U"center",  U"centre",  U"city",    U"common",
              U"creek",  U"cross",   U"dale",   U"end",    U"falls",   U"field",   U"fields",  U"ford",
              U"forest", U"glen",    U"green",  U"grove",  U"harbor",  U"harbour", U"head",    U"heath",
              U"heights", U"high",   U"hill",   U"hills",  U"island",  U"junction", U"lakes",  U"long",
              U"low",    U"marsh",   U"meadows", U"mill",  U"mills",   U"moor",    U"mountain", U"oak",
              U"oaks",   U"orchard", U"park",   U"plains", U"point",   U"ridge",   U"river",   U"rock",
              U"rocks",  U"rural",   U"spring", U"springs", U"station", U"town",   U"vale",    U"valley",
              U"village", U"water",  U"wood",   U"woods"};
    // The openers are copied in once, at first use. Words present in both sets are kept once.
    v.insert(PLACE_OPENERS().begin(), PLACE_OPENERS().end());
    return v;
  }();
  return s;
}
// ---- vocabularies ----

const std::pair<NameSet, NameSet>& _world_names() {
  // The first set of the pair holds given names, the second family names, both lower-cased.
  static const std::pair<NameSet, NameSet> v = [] {
    std::pair<NameSet, NameSet> out;
    for (const auto& [key, names] : tables_seam::name_classes()) {
      // The length test must come first: for a shorter key, size() - 2 would wrap round and substr
      // would throw.
      bool family = key.size() >= 2 && key.substr(key.size() - 2) == ":L";
      for (const S& n : names) {
        S l = lower_word(n);
        // Names under four letters, with anything but letters, or matching english() or in_gaz are
        // left out, so absence from these sets does not prove that a word is no name.
        if (l.size() < 4 || !all_letters(l) || tables_seam::english().count(l) || in_gaz(l)) continue;
        (family ? out.second : out.first).insert(l);
      }
    }
    return out;
  }();
  return v;
}

// Joins four sources of given names, so it accepts more than is_given does. Its first use also
// builds _world_names, which therefore must not call back into this function while it is being
// built.
const FixedTextSet& _given_any() {
  static const FixedTextSet s = [] {
    const auto& lexicon = tables_seam::name_lexicon().first;
    NameSet v(lexicon.begin(), lexicon.end());
    v.insert(tables_seam::en_first_names().begin(), tables_seam::en_first_names().end());
    v.insert(tables_seam::latin_given().begin(), tables_seam::latin_given().end());
    v.insert(_world_names().first.begin(), _world_names().first.end());
    return FixedTextSet(v);
  }();
  return s;
}

const FixedTextMap<int>& _census_rank() {
  static const FixedTextMap<int> m = [] {
    const std::vector<S>& names = tables_seam::census_general();
    // A name listed twice keeps its first position. The repeats are found
    // first, with views, and the names copied after: copies made between the
    // short-lived entries of the set would leave the heap full of small holes.
    std::vector<bool> first(names.size());
    {
      // The views point into the names list, which stays in place while they are in use. The inner
      // block frees this set before the copies begin.
      std::unordered_set<SV> seen;
      seen.reserve(names.size());
      for (size_t i = 0; i < names.size(); ++i) first[i] = seen.insert(names[i]).second;
    }
    std::vector<S> keys;
    std::vector<int> ranks;
    for (size_t i = 0; i < names.size(); ++i)
      if (first[i]) {
        keys.push_back(names[i]);
        // The rank is the position in the full list, repeats included: for A, B, A, C the ranks
        // are 0, 1 and 3.
        ranks.push_back(static_cast<int>(i));
      }
    return FixedTextMap<int>(std::move(keys), std::move(ranks));
  }();
  return m;
}

std::optional<int> census_rank_of(SV lw) {
  const int* rank = _census_rank().find(lw);
  // The pointer is tested, not the number, because rank 0 is valid and belongs to the first name.
  if (!rank) return std::nullopt;
  return *rank;
}
bool has_digit(std::u32string_view w) {
  return std::any_of(w.begin(), w.end(), [](char32_t c) { return is_decimal(c); });
}

// Needs at least one letter and no lower-case one: "A-1" passes and "123" does not. Letters of
// scripts without case count as letters too, so a word in such a script passes.
bool is_all_caps(std::u32string_view w) {
  bool letter = false;
  for (char32_t c : w) {
    if (is_lower(c)) return false;
    if (is_letter(c)) letter = true;
  }
  return letter;
}

// The offsets count from the start of text, not from s: "  Ann Lee" over 0 to 9 gives (2, 5) and
// (6, 9). A word crossing s or e is cut there, and e must not exceed the text's length.
std::vector<Range> blank_words(std::u32string_view text, size_t s, size_t e) {
  std::vector<Range> out;
  size_t i = s;
  while (i < e) {
    while (i < e && space_char(text[i])) ++i;
    size_t j = i;
    while (j < e && !space_char(text[j])) ++j;
    // Blanks at the end leave j equal to i, and no empty word is added for them.
    if (j > i) out.emplace_back(i, j);
    i = j;
  }
  return out;
}

namespace {
// Calls fn(start, end) for each non-blank run of `text`, left to right.
template <typename Fn>
void each_word(std::u32string_view text, Fn&& fn) {
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && space_char(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !space_char(text[j])) ++j;
    if (j > i) fn(i, j);
    i = j;
  }
}
}  // namespace

// Returns owned copies, which stay valid after the text is gone.
std::vector<std::u32string> words_of(std::u32string_view text) {
  // Counted first, so the words are stored with one allocation for the list.
  size_t count = 0;
  each_word(text, [&](size_t, size_t) { ++count; });
  std::vector<std::u32string> out;
  out.reserve(count);
  each_word(text, [&](size_t a, size_t b) { out.emplace_back(text.substr(a, b - a)); });
  return out;
}

// The views point into text, so they must not be kept longer than it; words_of is the choice when
// they must be.
std::vector<std::u32string_view> word_views(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  each_word(text, [&](size_t a, size_t b) { out.push_back(text.substr(a, b - a)); });
  return out;
}

// Blank or empty text gives an empty view, since both positions stop at the end.
std::u32string_view first_word_of(std::u32string_view text) {
  size_t i = 0;
  while (i < text.size() && space_char(text[i])) ++i;
  size_t j = i;
  while (j < text.size() && !space_char(text[j])) ++j;
  return text.substr(i, j - i);
}

// Scans backwards from the end, so the earlier words are not read. In "Ann Lee " j stops at 7 and
// i at 4, which gives "Lee".
std::u32string_view last_word_of(std::u32string_view text) {
  size_t j = text.size();
  while (j > 0 && space_char(text[j - 1])) --j;
  size_t i = j;
  while (i > 0 && !space_char(text[i - 1])) --i;
  return text.substr(i, j - i);
}

}  // namespace tw::detail
