// Person names written in a script without a Latin form (Hangul, kana, Han,
// Thai, Hebrew, Arabic, the Brahmic scripts, Georgian, Greek, Armenian): each
// name word becomes a name of the same script from that script's own lists,
// family name for family name and given name for given name, titles kept.
// Brahmic scripts without lists borrow the Devanagari lists moved into their
// own block; a script with no lists at all gets a keyed scramble of its letters.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include <unicode/uchar.h>

#include "core/pseudonymizer.h"
#include "core/tables/script_ranges.h"
#include "core/tables/scripts.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

namespace sr = script_ranges;

// Name lists of one script. Entries in prefixes are titles that _t_person_script leaves as they
// are; the other three are pools to draw from, and male and female also tell the gender of a given
// name.
struct ScriptLists {
  std::vector<std::u32string> male, female, surnames, prefixes;
};

std::vector<std::u32string> to32(const WordList& words) {
  std::vector<std::u32string> out;
  out.reserve(words.size());
  for (const auto& w : words) out.push_back(from_utf8(w));
  return out;
}

bool in_script(char32_t c, const sr::Script& s) {
  for (const auto& [a, b] : s.letters)
    if (c >= a && c <= b) return true;
  return false;
}

bool any_script_char(char32_t c) {
  for (const sr::Script& s : *sr::SCRIPTS)
    if (in_script(c, s)) return true;
  return false;
}

// The outer loop runs over the scripts, so table order decides and not letter order: a word that
// mixes two scripts gets the code of the one listed first. A word with no script letter gives
// nullopt.
std::optional<std::string> script_of(std::u32string_view word) {
  for (const sr::Script& s : *sr::SCRIPTS)
    for (char32_t c : word)
      if (in_script(c, s)) return std::string(s.code);
  return std::nullopt;
}

// Looks for the script's own lists first. Failing that, a code in PARALLEL_INDIC gets the
// Devanagari lists moved by the distance between the two blocks. The test for "deva" also ends the
// recursion when Devanagari itself has no lists.
std::optional<ScriptLists> build_lists(const std::string& code) {
  for (const scripts::ScriptNames& n : *scripts::SCRIPT_NAMES)
    if (n.code == code) return ScriptLists{to32(n.male), to32(n.female), to32(n.surnames), to32(n.prefixes)};
  if (code == "deva" || std::find(std::begin(sr::PARALLEL_INDIC), std::end(sr::PARALLEL_INDIC), code) ==
                            std::end(sr::PARALLEL_INDIC))
    return std::nullopt;
  std::optional<ScriptLists> deva = build_lists("deva");
  if (!deva) return std::nullopt;
  // Works because these blocks place matching letters at the same relative position. With a block
  // that starts at U+0980 the offset is 0x80, and U+0915 becomes U+0995. The type is unsigned, so
  // a block below Devanagari would still come out right by wraparound.
  const char32_t offset = sr::block_start(code) - sr::block_start("deva");
  auto move = [&](const std::vector<std::u32string>& list) {
    std::vector<std::u32string> out;
    for (std::u32string name : list) {
      bool named = true;
      for (char32_t& c : name) {
        // Characters outside the Devanagari block, such as spaces or hyphens, keep their code
        // point.
        if (c < 0x900 || c > 0x97F) continue;
        c += offset;
        // A position in use in Devanagari can be empty in the target block. One such letter drops
        // the whole name, since a name with a hole in it would not display.
        if (u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED) named = false;
      }
      if (named) out.push_back(std::move(name));
    }
    return out;
  };
  ScriptLists moved{move(deva->male), move(deva->female), move(deva->surnames), move(deva->prefixes)};
  // Lists without surnames or without given names cannot serve a full name, so the script counts
  // as having none and its words are scrambled.
  if (moved.surnames.empty() || (moved.male.empty() && moved.female.empty())) return std::nullopt;
  return moved;
}

// Key-independent, shared by every stand-in maker: built once per code.
const ScriptLists* names_of_script(const std::string& code) {
  static std::mutex mu;
  static std::map<std::string, std::optional<ScriptLists>> cache;
  std::lock_guard<std::mutex> g(mu);
  auto it = cache.find(code);
  if (it == cache.end()) it = cache.emplace(code, build_lists(code)).first;
  // The pointer outlives the lock: map nodes do not move and entries are not erased. A code
  // without lists is cached as well, so its search is not repeated.
  return it->second ? &*it->second : nullptr;
}

// Expands the x-y ranges in the script's letters text into single letters. Combining marks and
// digits inside a range are left out, so a scramble does not put a mark where a letter stood.
const std::u32string& script_alphabet(const std::string& code) {
  static std::mutex mu;
  static std::map<std::string, std::u32string> cache;
  std::lock_guard<std::mutex> g(mu);
  auto it = cache.find(code);
  if (it != cache.end()) return it->second;
  const std::u32string& body = sr::letters(code);
  std::u32string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (i + 2 < body.size() && body[i + 1] == U'-') {
      for (char32_t c = body[i]; c <= body[i + 2]; ++c)
        if (u_charType(static_cast<UChar32>(c)) == U_OTHER_LETTER) out += c;
      // Together with the loop's own step this moves past the three characters of the range.
      i += 2;
    }
  }
  return cache.emplace(code, std::move(out)).first->second;
}

bool contains(const std::vector<std::u32string>& list, std::u32string_view w) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

// 128-bit value divided by 2^shift; a shift past the width leaves nothing.
u128 shifted(u128 h, unsigned shift) { return shift >= 128 ? 0 : h >> shift; }

}  // namespace

// Picks a name from the pool that differs from avoid, by preference one of the given size. If no
// entry has that size the whole pool is used, so a rare length still gets a name. An empty pool
// gives avoid back.
std::u32string Pseudonymizer::_script_pick(const std::vector<std::u32string>& pool, std::u32string_view key,
                                           std::string_view tag, std::u32string_view avoid,
                                           std::optional<size_t> size) {
  std::vector<const std::u32string*> narrowed;
  if (size)
    for (const auto& n : pool)
      if (n.size() == *size) narrowed.push_back(&n);
  if (narrowed.empty())
    for (const auto& n : pool) narrowed.push_back(&n);
  if (narrowed.empty()) return std::u32string(avoid);
  // The start depends on the tag and the word, so a repeated word meets the same name. With three
  // names and start 2, a hit on avoid moves on to index 0.
  const size_t start = static_cast<size_t>(_h({tags::SCRIPT_PICK, tag, key}) % narrowed.size());
  for (size_t k = 0; k < narrowed.size(); ++k) {
    const std::u32string& n = *narrowed[(start + k) % narrowed.size()];
    if (n != avoid) return n;
  }
  return std::u32string(avoid);
}

// Replaces the script letters of a word from the script's alphabet and leaves other characters in
// place, so the length stays. A word without script letters, or an empty alphabet, returns the
// word unchanged.
std::u32string Pseudonymizer::_script_scramble(std::u32string_view w, const std::string& code) {
  const std::u32string& alphabet = script_alphabet(code);
  if (alphabet.empty() || std::none_of(w.begin(), w.end(), any_script_char)) return std::u32string(w);
  for (int k = 0; k < 8; ++k) {
    const u128 h = _h({tags::SCRIPT_SCRAMBLE, code, w, k});
    std::u32string cand(w);
    // Position j reads the value from bit 7 * j on: the fourth letter uses h >> 21. From position
    // 19 on the shift is 133 or more, the value is 0 and the letter is the first of the alphabet.
    for (size_t j = 0; j < cand.size(); ++j)
      if (any_script_char(cand[j])) cand[j] = alphabet[static_cast<size_t>(shifted(h, 7 * j) % alphabet.size())];
    // A draw that reproduces the word is discarded and the next k gives a new value, up to eight
    // times.
    if (cand != w) return cand;
  }
  return std::u32string(w);
}

// Cuts the value into runs of blanks and of non-blanks, rewrites the runs that are name words and
// joins them again, so spacing survives exactly. The first word with a script letter sets the
// script for the whole name. A value without one throws, so callers must check before.
std::u32string Pseudonymizer::_t_person_script(const std::u32string& value) {
  std::vector<std::u32string> pieces;
  for (size_t i = 0; i < value.size();) {
    size_t j = i;
    const bool space = is_space(value[i]);
    while (j < value.size() && is_space(value[j]) == space) ++j;
    pieces.push_back(value.substr(i, j - i));
    i = j;
  }
  auto word = [&](const std::u32string& p) { return !p.empty() && !is_space(p[0]); };
  std::string code;
  size_t words = 0;
  for (const auto& p : pieces)
    if (word(p)) {
      ++words;
      if (code.empty())
        if (auto c = script_of(p)) code = *c;
    }
  if (code.empty()) throw std::runtime_error("no script letter");
  // A spaced name in zh letters is drawn from the ja lists. Its words still report zh, which is
  // why the filter below accepts zh beside the chosen code.
  if (code == "zh" && words >= 2) code = "ja";
  const ScriptLists* lists = names_of_script(code);
  std::u32string out;
  if (!lists) {
    for (const auto& p : pieces) out += word(p) ? _script_scramble(p, code) : p;
    return out;
  }
  const bool cjk = code == "zh" || code == "ja" || code == "ko";
  auto sized = [&](std::u32string_view w) { return cjk ? std::optional<size_t>(w.size()) : std::nullopt; };
  auto family = [&](std::u32string_view w) {
    return _script_pick(lists->surnames, w, code + "S", w, sized(w));
  };
  auto given = [&](std::u32string_view w) {
    // A name in just one list keeps that gender. One in both or in neither gets a gender from its
    // own text, so it is the same wherever the name appears.
    const bool f = contains(lists->female, w), m = contains(lists->male, w);
    char g = f && !m ? 'F' : m && !f ? 'M' : (_h({tags::SCRIPT_GENDER, w}) % 2 ? 'F' : 'M');
    return _script_pick(g == 'F' ? lists->female : lists->male, w, code + g, w, sized(w));
  };
  std::vector<size_t> names;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Titles are compared as whole runs. They are left out of names, so they do not shift which
    // word counts as first.
    if (!word(pieces[i]) || contains(lists->prefixes, pieces[i])) continue;
    auto own = script_of(pieces[i]);
    if (own && (*own == code || *own == "zh")) names.push_back(i);
  }
  for (size_t n = 0; n < names.size(); ++n) {
    std::u32string& p = pieces[names[n]];
    if (cjk && names.size() == 1 && p.size() >= 2) {
      size_t fam = 1;
      // Splits an unspaced name into family and given part. Three characters split 1+2 and four
      // split 2+2; five split 2+3 if the first two are a listed surname, otherwise 1+4.
      if (p.size() == 4 || (p.size() > 4 && contains(lists->surnames, p.substr(0, 2)))) fam = 2;
      p = family(std::u32string_view(p).substr(0, fam)) + given(std::u32string_view(p).substr(fam));
    } else if (cjk) {
      // Here the family name comes first; the branch below takes the first word as given name and
      // later ones as family names.
      p = n == 0 ? family(p) : given(p);
    } else {
      std::u32string made, part;
      // Replaces the part gathered so far. A part without script letters, such as digits, passes
      // unchanged, and the hyphen or apostrophe that ended it is put back by the loop.
      auto flush = [&] {
        if (part.empty()) return;
        made += std::any_of(part.begin(), part.end(), any_script_char) ? (n == 0 ? given(part) : family(part)) : part;
        part.clear();
      };
      for (char32_t c : p) {
        if (c == U'-' || c == U'\'' || c == U'\u2019' || c == U'\u05F3') {
          flush();
          made += c;
        } else {
          part += c;
        }
      }
      flush();
      p = made;
    }
  }
  for (const auto& p : pieces) out += p;
  return out;
}

}  // namespace tw
