// The folder's person registry: risk grades, name words and keys, the
// prefix-tree pattern of every token, and the tests that decide where a lone
// name part reads as a person's name.
#include "detect/registry.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "core/text.h"
#include "detect/joined_names.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/org/brand_words.h"
#include "detect/tables_seam.h"

namespace tw {
namespace {

using SV = std::u32string_view;
using S = std::u32string;

// The capitals of a name word: A-Z, the Latin-1 capitals and every letter of
// Latin Extended-A.
const S UP = U"[A-Z\u00C0-\u00D6\u00D8-\u00DE\u0100-\u017F]";

// Affixes that make a compound about a person ("ex-Tregarrow", "Tregarrow-led").
const std::set<S> PERSON_SUFFIX = {U"led",     U"run",      U"owned",    U"backed",   U"signed",    U"chaired",
                                   U"drafted", U"founded",  U"managed",  U"approved", U"authored",  U"endorsed",
                                   U"reviewed", U"appointed", U"nominated", U"sponsored"};
// Words before a payee written in capitals ("PAYMENT TO TREGARROW").
const std::set<S> PAYEE_CUE = {U"by", U"to", U"for", U"per", U"attn", U"from"};

// Shared limit for the per-thread spread cache and the process-wide grade cache. On reaching it a
// cache is emptied whole before the next insert, so neither holds more than 50,000 words and no
// eviction order has to be kept.
constexpr size_t RISK_CACHE_WORDS = 50'000;

// A full match needs at least two letters before the first joint, so "Smith-Jones" passes and a
// single "J" does not. A part after a hyphen or apostrophe may open in lower case.
const Regex& TITLE_TOKEN_RX() {
  static const Regex rx(UP + UR"(\p{L}+(?:['’-])" + UP + UR"(?\p{L}+)*)");
  return rx;
}
const Regex& INITIAL_RX() {
  static const Regex rx(UP + U"\\.");
  return rx;
}
const Regex& WORD_RX() {
  static const Regex rx(UR"(\p{L}+(?:['’-]\p{L}+)*)");
  return rx;
}
// A longer proper name goes on after the token.
const Regex& NEXT_CAP_RX() {
  // Tried with match_at at the token's end. It takes blanks and tabs but no line break, so a
  // capitalised word on the next line does not count as a continuation.
  static const Regex rx(UR"([ \t]+(?:&[ \t]*)?)" + UP + UR"(|[ \t]*&)");
  return rx;
}
// The capitalised word right before a token.
const Regex& PREV_CAP_RX() {
  static const Regex rx(UP + UR"([\w'’-]*[ \t]+\z)");
  return rx;
}
// The line before a word lets it open a subject.
const Regex& SUBJECT_START_RX() {
  static const Regex rx(UR"(\A\z|[.!?:;|][ \t]*\z|[ \t][-–—][ \t]+\z|\A[ \t]*[-*•>#]+[ \t]+\z)");
  return rx;
}
// A determiner or preposition before a non-person ("the Fields", "with Fields").
const Regex& NOT_PERSON_BEFORE_RX() {
  // The match is caseless, so "The" opening a sentence counts as well. _name_position asks for a
  // strong person cue first, because words such as "by", "for" and "from" can stand before a
  // person too.
  static const Regex rx(UR"((?:\A|\W)(?:the|a|an|in|at|near|of|from|to|via|into|on|onto|by|for|with|our|your|)"
                        UR"(their|its|this|that|these|those)[ \t]+\z)",
                        0x00000008u /* caseless */);
  return rx;
}

// Needs at least one capital and no lower-case letter; other characters are ignored. "J." and
// "SMITH-JONES" pass, "123" does not.
bool in_capitals(SV w) {
  bool letter = false;
  for (char32_t c : w) {
    if (is_lower(c)) return false;
    letter = letter || is_upper(c);
  }
  return letter;
}

S strip_dots(S w) {
  while (!w.empty() && w.back() == U'.') w.pop_back();
  return w;
}

// Both the table's entries and the asked word are lowered and lose their closing dots, so "Dr."
// and "DR" meet in one form. Dots inside a word stay.
const std::set<S>& titles() {
  static const std::set<S> set = [] {
    std::set<S> out;
    for (const auto& t : tables_seam::TITLES()) out.insert(strip_dots(to_lower(t)));
    return out;
  }();
  return set;
}

bool is_title(SV w) { return titles().count(strip_dots(to_lower(w))) > 0; }

// Hyphens, dots and apostrophes do not count towards the length limits the constructor sets on
// name parts.
size_t letter_count(SV w) {
  return static_cast<size_t>(std::count_if(w.begin(), w.end(), [](char32_t c) { return is_letter(c); }));
}

// The dot is required: "J." is an initial, while a bare "J" is handled as a very short word and is
// later refused as a token by the three-letter minimum.
bool is_initial(SV w) { return INITIAL_RX().full_match(w); }

// How a name's word spreads in lower case, kept per thread: a first reading
// asks for every lower-case word of every text it reads.
detail::LowerSpread lower_spread(SV word) {
  thread_local TextMap<detail::LowerSpread> cache;
  auto it = cache.find(word);
  if (it != cache.end()) return it->second;
  const detail::LowerSpread spread = detail::_lower_case_spread(word);
  if (cache.size() >= RISK_CACHE_WORDS) cache.clear();
  cache.emplace(S(word), spread);
  return spread;
}

// The place tables are asked first, so a word that is both a town and an ordinary word gets
// "place", the grade explained_hits treats most strictly. The tables are asked in lower case, but
// _ordinary_word and _common_given see the word as written.
std::string grade_of(SV word) {
  const S lw = to_lower(word);
  if (tables_seam::PLACES().contains(lw) || tables_seam::non_personal_places().contains(lw) ||
      tables_seam::world_places().contains(lw) || tables_seam::RELIGION_NATION_NAMES().contains(lw))
    return "place";
  if (detail::_english().contains(lw) || tables_seam::NOT_NAMES().contains(lw) ||
      tables_seam::EPONYMOUS_BRANDS().contains(lw) || tables_seam::TITLES().contains(lw) ||
      tables_seam::ORG_SUFFIXES().contains(lw) || detail::_ordinary_word(word) || detail::_common_given(word))
    return "word";
  return "";
}

}  // namespace

// The cache key is the spelling as given, so "Stone" and "STONE" are graded and stored separately.
std::string name_risk(std::u32string_view word) {
  static std::mutex lock;
  static std::unordered_map<S, std::string> cache;
  {
    std::lock_guard guard(lock);
    auto it = cache.find(S(word));
    if (it != cache.end()) return it->second;
  }
  // The lookups run outside the lock: they are safe from any thread, and two
  // threads grading one word agree.
  std::string grade;
  try {
    grade = grade_of(word);
  } catch (const std::exception&) {
    // A lookup that throws gives the strictest grade, and that answer is cached like any other, so
    // the word keeps it until the cache is next emptied.
    grade = "place";
  }
  std::lock_guard guard(lock);
  if (cache.size() >= RISK_CACHE_WORDS) cache.clear();
  // emplace leaves an entry alone that another thread stored in the meantime.
  cache.emplace(S(word), grade);
  return grade;
}

// Splits at white space, refuses commas and digits, drops leading titles, then checks the count
// and shape of what is left. Each step can end in none, and a blank string has no words at all.
std::optional<std::vector<S>> PersonRegistry::_words(SV v) {
  std::vector<S> words;
  for (size_t i = 0; i < v.size();) {
    if (is_space(v[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < v.size() && !is_space(v[j])) ++j;
    words.emplace_back(v.substr(i, j - i));
    i = j;
  }
  if (words.empty()) return std::nullopt;
  for (const auto& w : words)
    if (std::any_of(w.begin(), w.end(), [](char32_t c) { return c == U',' || is_digit(c); })) return std::nullopt;
  // Titles go before the words are counted, so a title plus first and last name still counts as
  // two. Titles further back are kept, and a value made up of titles alone falls to the count
  // test.
  size_t first = 0;
  while (first < words.size() && is_title(words[first])) ++first;
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(first));
  if (words.size() < 2 || words.size() > 3) return std::nullopt;
  for (auto& w : words) {
    // This lets through a lone capital such as "J", which TITLE_TOKEN_RX refuses. A hyphened
    // "SMITH-JONES" is no caps_word but passes that pattern.
    bool caps_word = in_capitals(w) && std::all_of(w.begin(), w.end(), [](char32_t c) { return is_letter(c); });
    if (!TITLE_TOKEN_RX().full_match(w) && !caps_word && !is_initial(w)) return std::nullopt;
    w = _title(w);
  }
  return words;
}

// Must join the words just as the constructor builds its keys, or a caller's skip set would not
// match. " AMY   STONE " becomes "Amy Stone".
std::optional<S> PersonRegistry::key(SV v) {
  auto words = _words(v);
  if (!words) return std::nullopt;
  S out;
  for (const auto& w : *words) out += (out.empty() ? U"" : U" ") + w;
  return out;
}

// Mixed-case words come back unchanged, so "McAdam" keeps its inner capital. Otherwise a letter
// stays a capital at the start or right after a hyphen; an apostrophe does not restart it.
S PersonRegistry::_title(SV w) {
  if (!in_capitals(w)) return S(w);
  S out;
  bool start = true;
  for (char32_t c : w) {
    S one(1, c);
    out += start ? to_upper(one) : to_lower(one);
    start = c == U'-';
  }
  return out;
}

// A throwing given-name lookup answers false, which makes the constructor leave the whole name
// out.
bool PersonRegistry::_name_like(const std::vector<S>& words) {
  if (words.empty()) return false;
  try {
    if (detail::_given_any().contains(to_lower(words.front()))) return true;
    return std::any_of(words.begin(), words.end(), [](const S& w) { return name_risk(w).empty(); });
  } catch (const std::exception&) {
    return false;
  }
}

// The walk back stops at either line-break character, and a position past the end is clamped to
// the text's end. With n = 40 and 50 characters before the word, the result is the NUL plus the
// last 40.
S PersonRegistry::_before(SV text, size_t a, size_t n) {
  a = std::min(a, text.size());
  size_t line = a;
  while (line > 0 && text[line - 1] != U'\n' && text[line - 1] != U'\r') --line;
  if (a - line <= n) return S(text.substr(line, a - line));
  return S(1, U'\0') + S(text.substr(a - n, n));
}

bool PersonRegistry::may_stand_in_lower_case(SV word) { return lower_spread(word) != detail::LowerSpread::never; }

// The order matters: a strong cue settles it, then a determiner or preposition refuses it. Only
// after both must the word open a subject and have a match of VERB_RX starting right at b.
bool PersonRegistry::_name_position(SV text, size_t a, size_t b) {
  if (detail::_person_cue_before(text, a) == "strong") return true;
  if (NOT_PERSON_BEFORE_RX().contains(_before(text, a, 24))) return false;
  Match m;
  return SUBJECT_START_RX().contains(_before(text, a, 40)) && detail::VERB_RX().match_at(text, b, &m);
}

// Collects the organisation words, registers tokens for each accepted name, then builds the word
// index and one pattern over all tokens. Nothing is added after that, so the pattern and the maps
// stay in step.
PersonRegistry::PersonRegistry(const std::vector<S>& full_names, const std::set<S>& org_words,
                               const std::vector<S>& org_phrases) {
  std::set<S> orgw;
  for (const auto& w : org_words) orgw.insert(to_lower(w));
  for (const auto& p : org_phrases)
    for (const auto& m : WORD_RX().find_all(p)) orgw.insert(to_lower(m.str(p)));
  auto org_word = [&](const S& w) { return orgw.count(to_lower(w)) > 0; };

  for (const auto& name : full_names) {
    auto words = _words(name);
    if (!words) continue;
    std::vector<S> named;
    for (const auto& w : *words)
      if (!is_initial(w)) named.push_back(w);
    // A name is left out when only initials remain, when it does not look like a person's, or when
    // every remaining word belongs to an organisation.
    if (named.empty() || !_name_like(named) || std::all_of(named.begin(), named.end(), org_word)) continue;
    S k;
    for (const auto& w : *words) k += (k.empty() ? U"" : U" ") + w;
    // A name opening with an initial gets no full-form token: "J. Stone" can add "Stone" but not
    // "J. Stone".
    if (!is_initial(words->front())) {
      add_token(k, "", k);
      add_token(to_upper(k), "", k);
    }
    // Only the first and last words become lone tokens, a middle word never does, and a name with
    // equal ends adds its word once.
    std::vector<S> ends = {words->front()};
    if (words->back() != words->front()) ends.push_back(words->back());
    for (const auto& w : ends) {
      if (is_initial(w) || letter_count(w) < 3 || org_word(w) || is_title(w)) continue;
      std::string grade = name_risk(w);
      add_token(w, grade, k);
      // The capitals form needs an ungraded word of four letters or more, so "Amy" adds no "AMY".
      if (grade.empty() && letter_count(w) >= 4) add_token(to_upper(w), "", k);
      const detail::LowerSpread spread = lower_spread(w);
      if (spread != detail::LowerSpread::never)
        add_token(to_lower(w), spread == detail::LowerSpread::anywhere ? "" : "word", k);
    }
  }
  if (risk_.empty()) return;
  std::vector<S> tokens;
  for (const auto& [token, keys] : src_) {
    tokens.push_back(token);
    for (const auto& w : blank_words(token)) word_src_[S(w)].insert(keys.begin(), keys.end());
  }
  // The look-behind refuses a token inside a longer word, path, address or hyphened name, unless
  // the hyphen belongs to a captured lower-case prefix of 2 to 5 letters. At the end a dot is fine
  // unless a letter or digit follows: "Tregarrow." matches, "Tregarrow.com" does not.
  S pattern = UR"((?<![\w@./-])(?:(?<pre>[a-z]{2,5})-)?(?<tok>)" + trie_pattern(tokens) +
              UR"()(?:-(?<post>[a-z]{2,10})(?![\w-]))?(?![\w@-])(?!\.[A-Za-z0-9]))";
  rx_ = std::make_unique<Regex>(pattern);
  pre_ = rx_->group_number(U"pre");
  tok_ = rx_->group_number(U"tok");
  post_ = rx_->group_number(U"post");
}

PersonRegistry::PersonRegistry(PersonRegistry&&) noexcept = default;
PersonRegistry::~PersonRegistry() = default;

// The first grade given to a token stays, while its keys add up: "Amy Stone" and "Mark Stone" both
// stand behind "Stone".
void PersonRegistry::add_token(const S& token, const std::string& grade, const S& key) {
  risk_.emplace(token, grade);
  src_[token].insert(key);
}

const PersonRegistry::Keys* PersonRegistry::keys_of(const S& token) const {
  auto it = src_.find(token);
  return it == src_.end() ? nullptr : &it->second;
}

// A word shared by two names still touches while one of its keys is outside the skip set.
bool PersonRegistry::touches(const std::set<S>& words, const Keys& skip) const {
  for (const auto& w : words) {
    auto it = word_src_.find(w);
    if (it == word_src_.end()) continue;
    if (std::any_of(it->second.begin(), it->second.end(), [&](const S& k) { return !skip.count(k); })) return true;
  }
  return false;
}

PersonRegistry::Keys PersonRegistry::written_in(SV text) const {
  Keys out;
  if (!rx_ || text.empty()) return out;
  for (const auto& m : rx_->find_all(text)) {
    S token(m.str(text, tok_));
    // A token without a blank is a lone name part, which does not show that the text writes the
    // full name.
    if (token.find(U' ') == S::npos) continue;
    if (const Keys* keys = keys_of(token)) out.insert(keys->begin(), keys->end());
  }
  return out;
}

std::vector<std::pair<size_t, size_t>> PersonRegistry::hits(SV text, const Keys& skip) const {
  std::vector<std::pair<size_t, size_t>> out;
  for (const Hit& h : explained_hits(text, skip)) out.emplace_back(h.start, h.end);
  return out;
}

// Each match passes filters in turn: skipped keys, lower-case rules, affix rules, what follows,
// what stands before. Whatever is left still needs a reason to be reported.
std::vector<PersonRegistry::Hit> PersonRegistry::explained_hits(SV text, const Keys& skip) const {
  std::vector<Hit> out;
  if (!rx_ || text.empty()) return out;
  for (const auto& m : rx_->find_all(text)) {
    const S token(m.str(text, tok_));
    const Keys* keys = keys_of(token);
    if (!skip.empty() && keys && std::all_of(keys->begin(), keys->end(), [&](const S& k) { return skip.count(k) > 0; }))
      continue;
    // The range covers the token alone, so "ex-" and "-led" stay outside the hit.
    size_t a = m.start(tok_), b = m.end(tok_);
    auto graded = risk_.find(token);
    const std::string grade = graded == risk_.end() ? "place" : graded->second;
    // A word in lower case follows the rules a text's own names spread by.
    if (is_lower(token.front())) {
      const auto spread = grade.empty() ? detail::LowerSpread::anywhere : detail::LowerSpread::where_a_person_stands;
      if (detail::_name_word_mention(text, a, b, spread, detail::_thing_too(token)))
        out.push_back({a, b, grade, "lower case"});
      continue;
    }
    const bool has_pre = m.matched(pre_), has_post = m.matched(post_);
    const bool compound = has_pre || has_post;
    // A place name in a compound says little about a person, so it needs "ex-" or a listed suffix:
    // "-led" passes, "-based" is dropped. Religion and nation names are dropped even then. A
    // "word" grade takes any affix.
    if (grade == "place" && compound) {
      const bool person_affix =
          (has_pre && m.str(text, pre_) == U"ex") || (has_post && PERSON_SUFFIX.count(S(m.str(text, post_))));
      const bool nation = tables_seam::RELIGION_NATION_NAMES().contains(to_lower(token));
      if (nation || !person_affix) continue;
    }
    if (!has_post && (NEXT_CAP_RX().match_at(text, b) || detail::_org_after(text, b))) continue;
    bool whole = false;
    if (!has_pre && a > 0 && (text[a - 1] == U' ' || text[a - 1] == U'\t')) {
      const size_t from = a > 40 ? a - 40 : 0;
      const SV window = text.substr(from, a - from);
      Match prev;
      if (PREV_CAP_RX().search(window, prev)) {
        const size_t ws = from + prev.start();
        size_t we = ws;
        while (we < a && text[we] != U' ' && text[we] != U'\t') ++we;
        const SV word = text.substr(ws, we - ws);
        const S lw = strip_dots(to_lower(word));
        // True when the capitalised word before is no part of the same name. In "PAYMENT TO
        // TREGARROW" both words are in capitals and "to" is a payee cue, so the token stands
        // alone.
        bool goes_on = tables_seam::TITLES().contains(lw) || in_capitals(word) != in_capitals(token) ||
                       (in_capitals(token) && PAYEE_CUE.count(lw)) ||
                       ((detail::_english().contains(lw) || detail::_ordinary_word(word)) &&
                        SUBJECT_START_RX().contains(_before(text, ws, 40)));
        if (!goes_on) {
          // A listed given name that is only a name is drawn into the hit, so "Amy" before
          // "Tregarrow" moves the start to "Amy". Another capitalised word there suggests a
          // different, longer name, and the match is dropped.
          if (token.find(U' ') == S::npos && detail::_given_any().contains(lw) && name_risk(word).empty()) {
            a = ws;
            whole = true;
          } else {
            continue;
          }
        }
      }
    }
    // The first reason that fits wins. _name_position comes last, so it runs just for graded
    // tokens with no affix and no given name; without a reason nothing is reported.
    const char* reason = grade.empty() ? "only a name"
                         : compound    ? "affix compound"
                         : whole       ? "after a given name"
                         : _name_position(text, a, b) ? "name position"
                                                      : nullptr;
    if (reason) out.push_back({a, b, grade, reason});
  }
  return out;
}

}  // namespace tw
