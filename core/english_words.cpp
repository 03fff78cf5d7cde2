// The ordinary-English-word set over the embedded word table, and the rules
// for regular endings read against it.
#include "core/english_words.h"

#include <string>

#include "core/errors.h"
#include "core/tables/english.h"
#include "core/text.h"

namespace tw {
namespace {

bool ends_with(std::u32string_view s, std::u32string_view e) {
  return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

}  // namespace

const FixedTextSet& english_words() {
  static const FixedTextSet words = [] {
    // Asked millions of times by detection: at half the usual load a look-up
    // meets fewer other words in its bucket.
    TextSet s;
    s.max_load_factor(0.5f);
    s.reserve(english::ENGLISH_WORDS->size());
    for (const std::string& w : *english::ENGLISH_WORDS) s.insert(from_utf8(w));
    // Throwing here leaves the static set unbuilt, so the next call tries again and fails the same
    // way instead of finding an empty set.
    if (s.empty()) throw Error("the English word table is empty");
    return FixedTextSet(s);
  }();
  return words;
}

bool english_word(std::u32string_view word) {
  const auto& set = english_words();
  std::u32string w = to_lower(word);
  if (set.count(w)) return true;
  struct Rule {
    std::u32string_view suffix, ending;
  };
  // -ed and -ing stand twice because the stem may have lost a final e: "baked" is tried as "bak",
  // then as "bake".
  static constexpr Rule RULES[] = {{U"ies", U"y"}, {U"es", U""},  {U"s", U""},  {U"ed", U""},
                                   {U"ed", U"e"},  {U"ing", U""}, {U"ing", U"e"}};
  for (const Rule& r : RULES) {
    // The stem must keep three letters before any ending is added. "ties" is too short for -ies
    // and -es, but passes -s as "tie". The size test comes first, so the subtraction cannot wrap.
    if (w.size() < r.suffix.size() + 3 || w.compare(w.size() - r.suffix.size(), r.suffix.size(), r.suffix) != 0)
      continue;
    std::u32string stem = w.substr(0, w.size() - r.suffix.size());
    stem += r.ending;
    if (set.count(stem)) return true;
  }
  return false;
}

bool english_mailbox_form(std::u32string_view w) {
  using SV = std::u32string_view;
  // The length limit holds for the whole word too, so a listed word of two letters fails.
  auto ok = [](SV stem) { return stem.size() >= 3 && english_words().contains(stem); };
  if (ok(w)) return true;
  for (SV ending : {SV(U"s"), SV(U"es"), SV(U"ing")})
    if (w.ends_with(ending) && ok(w.substr(0, w.size() - ending.size()))) return true;
  // The length is checked after the e is put back: "acing" is cut to "ac", but the check sees
  // "ace".
  return w.ends_with(U"ing") && ok(std::u32string(w.substr(0, w.size() - 3)) + U"e");
}

bool english_plural_form(std::u32string_view p) {
  using SV = std::u32string_view;
  const auto& set = english_words();
  if (set.contains(p)) return true;
  // Cuts `ending` and puts `add` in its place, so "supplies" is looked up as "supply". The caller
  // must pass lower case, as nothing is folded here.
  auto stem_is_english = [&](SV ending, SV add) {
    return p.ends_with(ending) &&
           set.contains(std::u32string(p.substr(0, p.size() - ending.size())) + std::u32string(add));
  };
  return stem_is_english(U"ies", U"y") || stem_is_english(U"es", U"") || stem_is_english(U"s", U"");
}

// Reads the UTF-8 table directly and not the set behind english_words(), so a change to that set
// does not reach this rule.
bool english_or_brand_form(std::u32string_view key) {
  const WordSet& e = *english::detail::english;
  auto has = [&](std::u32string_view w) { return e.count(to_utf8(w)) > 0; };
  if (has(key)) return true;
  const size_t n = key.size();
  // The minimum lengths here and below also keep each subtraction from `n` from wrapping.
  if (n >= 4 && ends_with(key, U"s")) {
    if (has(key.substr(0, n - 1))) return true;
    if (ends_with(key, U"es") && has(key.substr(0, n - 2))) return true;
    if (ends_with(key, U"ies") && has(std::u32string(key.substr(0, n - 3)) + U"y")) return true;
  }
  if (n >= 6 && ends_with(key, U"ing")) {
    const std::u32string stem(key.substr(0, n - 3));
    if (has(stem) || has(stem + U"e")) return true;
    // Undoes a doubled consonant: "chatting" leaves "chatt", whose last two letters match, so
    // "chat" is looked up.
    if (stem.size() >= 2 && stem[stem.size() - 1] == stem[stem.size() - 2] && has(stem.substr(0, stem.size() - 1)))
      return true;
  }
  if (n >= 5 && ends_with(key, U"ed")) {
    // Cutting two letters serves "mailed", cutting one serves "baked"; "carried" needs the -ied
    // step below to become "carry".
    if (has(key.substr(0, n - 2)) || has(key.substr(0, n - 1))) return true;
    if (ends_with(key, U"ied") && has(std::u32string(key.substr(0, n - 3)) + U"y")) return true;
  }
  return false;
}

}  // namespace tw
