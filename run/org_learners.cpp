// The phrase learners of the pre-scan and the one pattern their phrases make.
#include "run/org_learners.h"

#include <algorithm>
#include <mutex>

#include "core/tables/ru_morph.h"
#include "core/text.h"
#include "detect/joined_names.h"
#include "detect/name_words.h"
#include "detect/org/org_names.h"
#include "detect/org/org_pass.h"
#include "detect/org/org_vocabulary.h"
#include "detect/word_tests.h"

namespace tw {
namespace {

using S = std::u32string;
using SV = std::u32string_view;

// The lines of a long text that a learner can use, joined by line breaks;
// a short text is taken whole.
template <class Keep>
S candidate_lines(SV text, Keep keep) {
  // The limit is counted in characters of the decoded text, not in bytes.
  if (text.size() <= PAIR_SCAN_WHOLE) return S(text);
  S out;
  size_t a = 0;
  while (a <= text.size()) {
    size_t b = text.find(U'\n', a);
    if (b == SV::npos) b = text.size();
    SV line = text.substr(a, b - a);
    if (keep(line)) {
      if (!out.empty()) out += U'\n';
      out += line;
    }
    a = b + 1;
  }
  // Offsets in the result do not fit the original text once lines are left out, so callers may
  // take phrases from it but no positions.
  return out;
}

// A Cyrillic legal form, blanks, an opening quotation mark, the name (group
// 1) and a closing mark. The spelled-out forms may carry up to 60 more
// characters before the quotation mark ("Общество с ограниченной ответственностью").
const Regex& CYR_QUOTED_RX() {
  // The short forms allow only blanks before the quotation mark. The name is 2 to 60 characters
  // with no line break or quotation mark inside, so an unclosed quote cannot run on into the next
  // line.
  static const Regex rx(
      UR"re((?<![\p{L}\p{N}])(?:(?:ФГУП|СООО|ООО|ОАО|ЗАО|ПАО|НАО|НКО|АНО|ГУП|МУП|ТОВ|ПАТ|ПрАТ|ПрАО|ТДВ|ТОО|ОДО|ЧУП|АО|АТ))re"
      UR"re(|(?:[Оо]бщество|[Тт]овариство|[Тт]оварищество|[Кк]омпания|[Кк]омпанія)[^«“„"\n]{0,60}?))re"
      UR"re([ \t\x{A0}]*[«“„"]([^\n«»“”„"]{2,60})[»”“"])re");
  return rx;
}

// How a word of a quoted company name reads: "sur", "given" or "".
std::string name_word_kind(SV word) {
  try {
    const bool cyr = std::any_of(word.begin(), word.end(), [](char32_t c) { return c >= 0x400 && c <= 0x4FF; });
    if (cyr) {
      const auto& readings = ru_morph::lexicon().analyze(word);
      // A surname reading wins over a given-name one, since a single "sur" is enough for
      // `org_phrases_of` to refuse the whole phrase.
      if (std::any_of(readings.begin(), readings.end(), [](const auto& r) { return r.kind == "sur"; }) ||
          ru_morph::patronymic_reading(word))
        return "sur";
      if (std::any_of(readings.begin(), readings.end(),
                      [](const auto& r) { return r.kind == "given" || r.kind == "dim"; }))
        return "given";
      return ru_morph::strong_surname(word) ? "sur" : "";
    }
    const S lower = to_lower(word);
    if (detail::_surname_like(lower)) return "sur";
    if (detail::_given_any().count(lower)) return "given";
    return "";
  } catch (const std::exception&) {
    // A failed lookup counts as a surname: the phrase is then not learned, rather than a person's
    // name being taken for a company.
    return "sur";
  }
}

bool latin_letter(char32_t c) { return (c < 0x80 && is_letter(c)) || (c >= 0xC0 && c <= 0x24F && is_letter(c)); }

// A business noun after a given name, or after a word in capitals (group 1
// the word, group 2 the noun).
const Regex* name_phrase_pattern() {
  static std::shared_ptr<const Regex> rx;
  static std::mutex guard;
  // The lock covers both the build and the check. The returned pointer stays valid after it is
  // released, because `rx` is never replaced once set.
  std::lock_guard lock(guard);
  if (rx) return rx.get();
  try {
    // Case is ignored for the noun alone; the first word must be written "Ingrid" or "INGRID".
    rx = std::make_shared<const Regex>(UR"((?<![\w'&\-])([A-Z][a-z]+|[A-Z]{2,})[ \t]+((?i:)" + detail::ORG_NOUNS() +
                                       UR"())\b(?![\w'\-]))");
  } catch (const std::exception&) {
    return nullptr;  // tried again on the next call
  }
  return rx.get();
}

// The line around [a, b) is in title case: its other words of four or more
// letters are all capitalised, and there is one at least.
bool title_case_line(SV text, size_t a, size_t b) {
  size_t ls = text.rfind(U'\n', a);
  ls = ls == SV::npos ? 0 : ls + 1;
  size_t le = text.find(U'\n', b);
  if (le == SV::npos) le = text.size();
  size_t seen = 0;
  for (const auto& [s, e] : letter_words(text, ls, le)) {
    if (s < b && a < e) continue;
    // Short words such as "of" or "the" are often small in titles, so they do not decide.
    if (e - s < 4) continue;
    if (!is_upper(text[s])) return false;
    ++seen;
  }
  // A phrase alone on its line has no other words to compare with and does not count as title
  // case.
  return seen > 0;
}

const Regex& PAIR_OPEN_RX() {
  // Blanks around "&" and "+" are optional, but "and" and "und" must stand as words of their own,
  // or "Sandberg" could be split into "S" and "berg". The blank required at the end leaves the
  // rest of the firm's name to start right after the match.
  static const Regex rx(
      UR"((\p{L}[\w'\-]*)[ \t]*(?:&|\+|(?<![\w'\-])(?:and|und)(?![\w'\-]))[ \t]*(\p{L}[\w'\-]*)[ \t]+)");
  return rx;
}

const Regex& PAIR_WORD_LINE_RX() {
  // Looser than `PAIR_OPEN_RX`, so a line dropped by this test could not have opened a pair there.
  static const Regex rx(UR"([&+]|(?<!\w)(?:and|und)(?!\w))");
  return rx;
}

const Regex& LEGAL_TOKEN_RX() {
  static const Regex rx(UR"([A-Z][\w'.&\-]*)");
  return rx;
}

}  // namespace

bool may_hold_pair(SV text) {
  return text.find(U'&') != SV::npos || text.find(U'+') != SV::npos || text.find(U" and ") != SV::npos ||
         text.find(U" und ") != SV::npos;
}

std::set<S> org_phrases_of(const std::vector<S>& texts) {
  std::set<S> out;
  for (const auto& text : texts) {
    // Cheap way out: these are the four opening marks that the pattern can match.
    if (text.find_first_of(U"«“„\"") == S::npos) continue;
    for (const Match& m : CYR_QUOTED_RX().find_all(text)) {
      const SV name = m.str(text, 1);
      const auto words = letter_words(name, 0, name.size());
      if (words.empty() || words.size() > 6) continue;
      size_t given = 0, unknown = 0;
      bool sur = false;
      S phrase;
      for (const auto& [a, b] : words) {
        const SV w = name.substr(a, b - a);
        const std::string kind = name_word_kind(w);
        sur = sur || kind == "sur";
        given += kind == "given";
        unknown += kind.empty();
        if (!phrase.empty()) phrase += U' ';
        phrase += to_lower(w);
      }
      // Learned only with no surname, at most one given name and at least one word that is
      // neither. A lone given name in quotes has given = 1 but unknown = 0 and is left out.
      if (!sur && given <= 1 && unknown >= 1) out.insert(phrase);
    }
  }
  return out;
}

std::set<S> company_phrases_of(const std::vector<S>& texts) {
  std::set<S> out;
  for (const auto& whole : texts) {
    if (whole.empty()) continue;
    const S text = candidate_lines(whole, [](SV line) {
      for (const Match& m : LEGAL_TOKEN_RX().find_all(line)) {
        const SV tok = m.str(line);
        if (detail::is_legal(tok) || detail::is_industry(tok)) return true;
      }
      return false;
    });
    std::set<S> phrases;
    try {
      phrases = detail::_name_phrases(text);
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& phrase : phrases) {
      std::vector<S> words;
      for (SV w : blank_words(phrase)) words.emplace_back(w);
      if (words.size() < 2 || !latin_letter(words.front().front())) continue;
      S joined;
      std::vector<size_t> ends;
      for (const auto& w : words) {
        if (!joined.empty()) joined += U' ';
        joined += w;
        // ends[i] is the length of the first i + 1 words, so a cut to k words is the prefix of
        // length ends[k - 1].
        ends.push_back(joined.size());
      }
      out.insert(joined);
      // Each trailing trade word gives one shorter form, until another kind of word or two words
      // are reached. With four words whose last two are trade words, k = 3 adds the first three
      // words and k = 2 the first two. A two-word phrase starts at k = 1 and is not cut.
      for (size_t k = words.size() - 1; k >= 2 && detail::trade_word(words[k]); --k) out.insert(joined.substr(0, ends[k - 1]));
    }
  }
  return out;
}

std::set<S> name_phrases_of(const std::vector<S>& texts) {
  std::set<S> out;
  const Regex* rx = name_phrase_pattern();
  if (!rx) return out;
  const auto& given = detail::_given_any();
  for (const auto& text : texts) {
    for (const Match& m : rx->find_all(text)) {
      const SV first = m.str(text, 1), noun = m.str(text, 2);
      // The pattern takes the noun in either case; a small initial reads as ordinary text after a
      // name, not as a brand.
      if (!is_upper(noun.front())) continue;
      const bool capitals = std::all_of(first.begin(), first.end(), [](char32_t c) { return is_upper(c); });
      // In a title-case line a capital on the noun says nothing, so the phrase is skipped unless
      // its first word is all capitals.
      if (!capitals && title_case_line(text, m.start(), m.end())) continue;
      const S lower = to_lower(first);
      if (!given.count(lower) || detail::_surname_like(lower)) continue;
      out.insert(lower + U" " + collapse_spaces(to_lower(noun)));
    }
  }
  return out;
}

std::map<S, std::set<S>> firm_pairs_of(const std::vector<S>& texts) {
  std::map<S, std::set<S>> out;
  for (const auto& whole : texts) {
    if (!may_hold_pair(whole)) continue;
    const S text = candidate_lines(whole, [](SV line) { return PAIR_WORD_LINE_RX().contains(line); });
    std::vector<detail::Range> ranges;
    try {
      // The ranges are offsets in the cut-down `text`, and must be applied to it and not to
      // `whole`.
      ranges = detail::org_ranges(text);
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& [a, b] : ranges) {
      const SV range = SV(text).substr(a, b - a);
      Match m;
      // Matched at offset 0 only: the pair has to open the organisation name.
      if (!PAIR_OPEN_RX().match_at(range, 0, &m)) continue;
      const S tail = collapse_spaces(range.substr(m.end()));
      if (tail.empty()) continue;
      // The joining word is normalised but the order of the names is kept. "Halvard + Brandt
      // Glass" and "Halvard and Brandt Freight" share the key "halvard & brandt", with the tails
      // "Glass" and "Freight" in their written case.
      out[nfc(to_lower(m.str(range, 1)) + U" & " + to_lower(m.str(range, 2)))].insert(tail);
    }
  }
  return out;
}

std::shared_ptr<const Regex> org_phrase_rx(const std::vector<S>& phrases) {
  // Private-use characters stand for the gaps while the prefix tree is built.
  constexpr char32_t GAP = 0xE000, PAIR = 0xE001;
  std::vector<S> keys;
  for (const auto& phrase : phrases) {
    S key;
    size_t a = 0;
    // Splits the phrase at " & " and marks the joints: "halvard & brandt glass" becomes halvard
    // PAIR brandt GAP glass. Empty halves are passed over, so a key neither starts nor ends with
    // PAIR.
    while (a <= phrase.size()) {
      size_t b = phrase.find(U" & ", a);
      if (b == S::npos) b = phrase.size();
      S part;
      for (SV w : blank_words(SV(phrase).substr(a, b - a))) {
        if (!part.empty()) part += GAP;
        part += w;
      }
      if (!part.empty()) {
        if (!key.empty()) key += PAIR;
        key += part;
      }
      a = b + 3;
    }
    if (!key.empty()) keys.push_back(std::move(key));
  }
  if (keys.empty()) return nullptr;
  std::sort(keys.begin(), keys.end());
  // Phrases that differ only in their blanks have become the same key by now.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const S trie = trie_pattern(keys, [](char32_t c) -> S {
    // A gap needs at least one separator, and a line break counts as one. Around a pair's joint
    // separators are optional, so "halvard&brandt" is found too.
    if (c == GAP) return UR"([\s_.\-]+)";
    if (c == PAIR) return UR"([\s_.\-]*(?:&|\+|and|und)[\s_.\-]*)";
    return Regex::escape(S(1, c));
  });
  // Underscores are not in the guarded classes, so a phrase is found inside
  // "scan_halvard_glass_2", while "halvard glasses" does not match "halvard glass".
  return std::make_shared<const Regex>(UR"((?i)(?<![\p{L}\p{N}])(?:)" + trie + UR"()(?![\p{L}\p{N}]))");
}

std::shared_ptr<const Regex> org_phrase_rx(const std::set<S>& phrases) {
  return org_phrase_rx(std::vector<S>(phrases.begin(), phrases.end()));
}

}  // namespace tw
