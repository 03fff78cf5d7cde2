// Detection reads the compiled-in reference tables as sets of code-point
// strings; each set is converted once, on first use, and then read without a
// lock by every thread.
#include "detect/tables_seam.h"

#include <unordered_map>

#include "core/english_words.h"
#include "core/errors.h"
#include "core/tables/census.h"
#include "core/tables/english.h"
#include "core/tables/gazetteer.h"
#include "core/tables/lexicons.h"
#include "core/tables/nicknames.h"
#include "core/tables/ru_morph.h"
#include "core/tables/ru_words.h"
#include "core/tables/world.h"
#include "core/text.h"

namespace tw::tables_seam {
namespace {

// The sets are asked millions of times and built once: at half the usual
// load a look-up meets fewer other words in its bucket.
constexpr float LOAD = 0.5f;

// Decodes a UTF-8 word list into a TextSet and hands that to the read-only WordSet. Repeated words
// collapse into one, and letter case is kept as the table has it, so a caller must ask in the case
// the list is written in.
template <class Words>
WordSet widen(const Words& words) {
  TextSet out;
  // The load factor is set before reserve, because reserve derives the bucket count from it: 1,000
  // words at 0.5 need at least 2,000 buckets. In the other order the table could be sized too
  // small and rehash while it fills.
  out.max_load_factor(LOAD);
  out.reserve(words.size());
  for (const auto& w : words) out.insert(from_utf8(w));
  return WordSet(out);
}

}  // namespace

// The first set holds given names, the second family names. As with the other function-local
// statics here, C++ runs the initialiser once even when several threads arrive together, the
// others waiting for it; if it throws, the next call tries again. The returned reference stays
// good until the program ends.
const std::pair<WordSet, WordSet>& name_lexicon() {
  static const std::pair<WordSet, WordSet> lex{widen(lexicons::name_lexicon().given),
                                               widen(lexicons::name_lexicon().family)};
  return lex;
}

const WordSet& en_first_names() {
  static const WordSet s = widen(lexicons::en_first_names());
  return s;
}

const WordSet& en_short_forms() {
  // Only the short forms are gathered, from both family lists, not the formal names they belong
  // to. A short form shared by several families ends up in the set once.
  static const WordSet s = [] {
    std::vector<std::string> shorts;
    for (const auto* lines : {&*nicknames::FAMILIES, &*nicknames::FAMILIES_MORE})
      for (const nicknames::Family& f : nicknames::read_families(*lines))
        shorts.insert(shorts.end(), f.shorts.begin(), f.shorts.end());
    return widen(shorts);
  }();
  return s;
}

// The look-up is exact and does no case folding, so the caller must lower the name first.
const std::vector<std::u32string>& en_short_forms_of(std::u32string_view lower_given) {
  static const std::unordered_map<std::u32string, std::vector<std::u32string>> by_formal = [] {
    std::unordered_map<std::u32string, std::vector<std::u32string>> m;
    for (const auto* lines : {&*nicknames::FAMILIES, &*nicknames::FAMILIES_MORE})
      for (const nicknames::Family& f : nicknames::read_families(*lines)) {
        // Indexing creates the entry or finds the existing one, so a formal name that occurs in
        // several families gets all their short forms in reading order, repeats included.
        std::vector<std::u32string>& shorts = m[from_utf8(f.formal)];
        for (const std::string& s : f.shorts) shorts.push_back(from_utf8(s));
      }
    return m;
  }();
  // A static empty list lets the function return a reference on a miss as well, without adding an
  // entry to the shared map.
  static const std::vector<std::u32string> none;
  auto it = by_formal.find(std::u32string(lower_given));
  return it == by_formal.end() ? none : it->second;
}

const WordSet& en_last_names() {
  static const WordSet s = widen(lexicons::en_last_names());
  return s;
}

const WordSet& NOT_NAMES() {
  static const WordSet s = widen(*lexicons::NOT_NAMES);
  return s;
}

const WordSet& ORG_SUFFIXES() {
  static const WordSet s = widen(*lexicons::ORG_SUFFIXES);
  return s;
}

const WordSet& ROLE_MAILBOXES() {
  static const WordSet s = widen(*lexicons::ROLE_MAILBOXES);
  return s;
}

const std::vector<std::u32string>& PERSONAL_URL_HOSTS() {
  // A vector rather than a set, since these prefixes are tried one after another as substrings,
  // not looked up whole.
  static const std::vector<std::u32string> v = [] {
    std::vector<std::u32string> out;
    for (std::string_view h : lexicons::PERSONAL_URL_HOSTS) out.push_back(from_utf8(h));
    return out;
  }();
  return v;
}

const WordSet& US_STATE_ABBR() {
  static const WordSet s = widen(*lexicons::US_STATE_ABBR);
  return s;
}

const WordSet& PLACES() {
  static const WordSet s = widen(*gazetteer::PLACES);
  return s;
}

const WordSet& RELIGION_NATION_NAMES() {
  static const WordSet s = widen(*gazetteer::RELIGION_NATION_NAMES);
  return s;
}

const WordSet& TITLES() {
  static const WordSet s = widen(*lexicons::TITLES);
  return s;
}

const WordSet& EPONYMOUS_BRANDS() {
  static const WordSet s = widen(*lexicons::EPONYMOUS_BRANDS);
  return s;
}

const WordSet& AMBIGUOUS_BRANDS() {
  static const WordSet s = widen(*lexicons::AMBIGUOUS_BRANDS);
  return s;
}

const WordSet& POSSESSIVE_BRANDS() {
  static const WordSet s = widen(*lexicons::POSSESSIVE_BRANDS);
  return s;
}

const WordSet& WARNER_LIKE_BRANDS() {
  static const WordSet s = widen(*lexicons::WARNER_LIKE_BRANDS);
  return s;
}

const WordSet& brand_words() {
  static const WordSet s = widen(*english::detail::brands);
  return s;
}

const WordSet& non_personal_places() {
  static const WordSet s = widen(lexicons::non_personal_places());
  return s;
}

// The view points into the static string, so it stays valid after the call.
std::u32string_view GREETINGS() {
  static const std::u32string g = from_utf8(lexicons::GREETINGS);
  return g;
}

const std::vector<std::u32string>& census_general() {
  // A vector keeps the table's order and its repeats, so a position can serve as a rank. Without a
  // "gen" list the result is empty, which check_tables reports as an error.
  static const std::vector<std::u32string> v = [] {
    std::vector<std::u32string> out;
    if (const WordList* gen = find_list(*census::CENSUS, "gen"))
      for (const std::string& n : *gen) out.push_back(from_utf8(n));
    return out;
  }();
  return v;
}

const WordSet& census_all() {
  // Merges the names of every family key into one set; a surname listed under two keys is kept
  // once.
  static const WordSet s = [] {
    TextSet out;
    out.max_load_factor(LOAD);
    for (const auto& [family, names] : *census::CENSUS)
      for (const std::string& n : names) out.insert(from_utf8(n));
    return WordSet(out);
  }();
  return s;
}

const WordSet& english() { return english_words(); }

const std::vector<std::pair<std::string, std::vector<std::u32string>>>& name_classes() {
  static const std::vector<std::pair<std::string, std::vector<std::u32string>>> v = [] {
    std::vector<std::pair<std::string, std::vector<std::u32string>>> out;
    for (const auto& [key, names] : *world::CLASSES) {
      // A fresh vector for each class, so it can be moved into the result; class order, name order
      // and letter case stay as in the table.
      std::vector<std::u32string> wide;
      for (const std::string& n : names) wide.push_back(from_utf8(n));
      out.emplace_back(key, std::move(wide));
    }
    return out;
  }();
  return v;
}

const WordSet& world_places() {
  static const WordSet s = widen(gazetteer::world_places());
  return s;
}

const WordSet& latin_given() {
  static const WordSet s = [] {
    TextSet out;
    for (const std::string& w : ru_morph::latin_given()) out.insert(from_utf8(w));
    return WordSet(out);
  }();
  return s;
}

// Runs of three or more Cyrillic letters of the Russian and Ukrainian place
// lists, and the Russian filler words: words that are never a name alone.
const WordSet& cyr_places() {
  // Unlike widen, this lowers each word after decoding, so capitalised entries match lower-case
  // queries.
  static const WordSet s = [] {
    TextSet out;
    for (const auto* list : {&*ru_words::CYR_PLACE_WORDS, &*ru_words::RU_FILLER})
      for (const std::string& w : *list) out.insert(to_lower(from_utf8(w)));
    return WordSet(out);
  }();
  return s;
}

// One analysis is enough for true; the word is passed on without any change of case.
bool has_ru_name_reading(std::u32string_view word) { return !ru_morph::lexicon().analyze(word).empty(); }

// Asking each list builds it if it is not built yet, so an early call also takes the conversion
// cost before detection starts. Only the lists named here are checked: a new list must be added to
// the condition to be covered.
void check_tables() {
  const auto& lex = name_lexicon();
  // The chain stops at the first empty list, so the lists after it may still be unbuilt when the
  // error is thrown.
  bool missing = lex.first.empty() || lex.second.empty() || en_first_names().empty() || NOT_NAMES().empty() ||
                 ORG_SUFFIXES().empty() || ROLE_MAILBOXES().empty() || PERSONAL_URL_HOSTS().empty() ||
                 US_STATE_ABBR().empty() || PLACES().empty() || en_last_names().empty() || TITLES().empty() ||
                 english().empty() || census_general().empty() || en_short_forms().empty() ||
                 cyr_places().empty() || ru_words::ZH_SURNAMES->empty() || latin_given().empty();
  if (missing) throw Error("detection word list missing");
}

}  // namespace tw::tables_seam
