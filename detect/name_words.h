// Word- and value-level tests of people's names: whether a word can be part of
// a name or is an ordinary word, title, place, brand or company word; whether a
// whole value is shaped like a personal name; the name vocabularies of every
// source; and the trimming of a name candidate to its name words. They combine
// the word lists, the name vocabularies and the language layer's name score.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "core/text.h"
#include "core/text_set.h"
#include "detect/raw_table.h"

namespace tw::detail {

using NameSet = TextSet;

// Every threshold the name rules put on the language layer's name score, in
// one place so they can be tuned against the model in use.
struct NameScoreThresholds {
  static constexpr double WORDLIKE_BELOW = 0.05;          // _wordlike
  static constexpr double ORDINARY_BELOW = -0.08;         // _ordinary_word
  // Frequent given names sit low in our vectors (lower-case Jim -0.18, Mike
  // -0.16, Tony -0.17, Bob -0.20): below -0.22 only names that are mostly
  // words or places stay (Summer -0.60, Faith -0.37, Georgia -0.33, Eve -0.24).
  static constexpr double COMMON_GIVEN_BELOW = -0.22;     // _common_given
  static constexpr double VOCATIVE_ABOVE = 0.1;           // _vocative_word
  static constexpr double VOCATIVE_LOOSE_ABOVE = 0.0;     // _vocative_word, loose
  static constexpr double TRIM_FIRST_ABOVE = 0.08;        // _namey_trim, first word
  static constexpr double TRIM_LATER_ABOVE = -0.1;        // _namey_trim, later words
  static constexpr double NAMEY_STRONG_BELOW = 0.12;      // _namey, strong
  static constexpr double NAMEY_WEAK_BELOW = -0.05;       // _namey, weak
  static constexpr double ORG_COMPOUND_BELOW = 0.2;       // _org_compound
  // Was 0.2, which our scores reserve for rarer names: lower-case "mary jones"
  // (mary -0.11) and "john smith" (john -0.33) were left out. Below -0.35 only
  // given names that are mostly words or places stay out (summer, april, june,
  // india, bill, faith, paris); the list vetoes before the score still apply.
  static constexpr double LOWER_GIVEN_MIN = -0.35;        // _lower_full_name, given name
  static constexpr double LOWER_FAMILY_ABOVE = 0.1;       // _lower_full_name, family name
  static constexpr double SURNAME_LIKE_ABOVE = -0.15;     // _surname_like
  static constexpr double LOWER_SIGNOFF_ABOVE = 0.15;     // lower-case sign-offs
  static constexpr double LOWER_MENTION_ABOVE = 0.2;      // _lower_case_spread, an English word
  // A given name's first letters read as a name only well above any word
  // ("gav" 0.99, "jame" 1.04); the short forms of days and months stay
  // below (jul 0.53, tue 0.42, sep 0.45).
  static constexpr double CLIPPED_GIVEN_ABOVE = 0.6;      // _given_clippings
  static constexpr double PARTNER_ABOVE = 0.12;           // partner names of a firm
  static constexpr double LEAD_NAME_ABOVE = 0.2;          // a given name leading a company name
  static constexpr int COMMON_SURNAME_RANK = 5000;        // census rank below this: a common family name
};

// ---- word tests ----
bool _overlaps(size_t s, size_t e, const std::vector<Range>& intervals);
// The ranges a pass has taken so far, kept as their union, so that whether a
// range overlaps any of them is one ordered lookup however many there are.
// Gives _overlaps's answer for every range and interval list.
class RangeCover {
 public:
  void add(size_t s, size_t e);
  bool overlaps(size_t s, size_t e) const;

 private:
  // Disjoint non-empty ranges, none touching the next, by start. A vector:
  // passes add their ranges mostly in text order, so most land at its end
  // without the allocation a tree node costs.
  std::vector<Range> joined_;
  std::vector<Range> odd_;           // empty or reversed ranges, kept as given
  std::vector<Range> all_;           // every range added, for the empty questions
};
bool _is_cap(std::u32string_view w);
bool _wordlike(std::u32string_view w);
bool _ordinary_word(std::u32string_view w);
bool _common_given(std::u32string_view w);
bool _surname_word(std::u32string_view lw);
// A country or region that is also a common family name ("England", "Wales",
// "France"): after a given name it reads as the family name ("Jack England").
bool _country_surname(std::u32string_view lw);
bool _compound_part(std::u32string_view p);
bool _compound_word(std::u32string_view w);
// given, family: the name lexicon's lists (or a test's own).
bool _vocative_word(std::u32string_view w, const FixedTextSet& given, const FixedTextSet& family, bool loose = false);
bool _namey(std::u32string_view w, bool strong = true);
const NameSet& _namey_bad();
// toks: the word matches of `seg` (code-point ranges into seg).
bool _org_compound(const std::vector<Range>& toks, size_t i, std::u32string_view seg);
bool _first_last(const std::vector<std::u32string_view>& words);

// ---- value tests ----
bool _wordy_name(std::u32string_view fragment);
bool _thing_value(std::u32string_view value);
bool _lower_full_name(std::u32string_view given, std::u32string_view surname);
bool _lower_given(std::u32string_view given);  // a lower-case word that reads as a given name
std::optional<size_t> _org_end(std::u32string_view text, size_t s, size_t e);
bool _lexicon_backed(const std::vector<std::u32string>& words);
bool _bare_name_person(std::u32string_view text, size_t s, size_t e, const std::vector<Range>& model_persons);
bool _personish(std::u32string_view text, size_t s, size_t e, const std::vector<Range>& model_persons,
                const FixedTextSet& given, const FixedTextSet& family);

// ---- trimming ----
// Whether `word` is a degree or honour ("MBBS", "OBE") closing a name whose
// last word so far is `name_word`, after `name_words` name words.
bool _post_nominal_after(std::u32string_view word, std::u32string_view name_word, size_t name_words);
std::optional<Range> _trim_name(std::u32string_view text, size_t s, size_t e, bool slot_first = false);
std::optional<Range> _namey_trim(std::u32string_view text, Range span, const std::vector<Range>& model_persons,
                                 bool keep_first = false, bool slot_first = false);

// ---- vocabularies ----
// Asked for almost every capitalised word, so kept as a fixed flat set.
const FixedTextSet& _given_any();
const std::pair<NameSet, NameSet>& _world_names();
const FixedTextMap<int>& _census_rank();
std::optional<int> census_rank_of(std::u32string_view lower_word);

// ---- name-shape, slot and place tests ----
bool _surname_like(std::u32string_view w);
bool _rare_surname(std::u32string_view w);
bool _listed_name(std::u32string_view w);
bool _known_place(std::u32string_view w);
// The word at [a, b) stands where a place does: "in", "near" or a journey's
// "moved to" before it, a state code or postcode after it, or it ends a
// place's name (_joined_place); "at" and "of" count too unless the word is a
// given name, and a given name with "'s" after it is someone's.
bool _town_context(std::u32string_view text, size_t a, size_t b, bool given_name = false);
// A compass point or "New" before the word at [a, b) makes a listed place's
// name with it: "North Carolina", "West Virginia".
bool _joined_place(std::u32string_view text, size_t a, size_t b);
// An article or determiner stands right before `a` ("a Ford", "the Crystal",
// "This Georgia"), or with `indefinite_only` just "a" or "an".
bool _article_before(std::u32string_view text, size_t a, bool indefinite_only = false);
// The word is also a brand, an ordinary word or a place, so that an article
// before it can make it a thing ("a Ford", "the Crystal", "the Jordan").
bool _thing_too(std::u32string_view w);
std::string _name_shaped(std::u32string_view val);   // "yes", "maybe" or ""
bool _uncased_name(std::u32string_view val);
std::string _slot_strength(std::u32string_view label);  // "person", "other" or ""
bool has_label_kind(const std::u32string& word);         // label_kinds finds a kind in it (answers kept)
std::string _person_cue_before(std::u32string_view text, size_t pos);  // "strong", "weak" or ""
// The last one to three lower-case words of a text and the blanks that end
// it, as group 1 of TRAILING_LOWER_WORDS_RX (searched), found without the pattern.
const Regex& TRAILING_LOWER_WORDS_RX();
std::optional<std::u32string_view> _trailing_lower_words(std::u32string_view text);
bool _org_noun(std::u32string_view w);
bool _street_as_family(std::u32string_view val);
bool _family_tail(std::u32string_view val);
bool _spreadable_surname(std::u32string_view w, bool family = false);
bool _spreadable_given(std::u32string_view w);
// Where a word of a full name found in a text may be found again written in
// lower case ("raj to send the minutes" after "raj patel"): nowhere, only
// where the place shows a person (an English word that leans to names, or
// one of two letters), or wherever it stands as a whole word.
enum class LowerSpread { never, where_a_person_stands, anywhere };
LowerSpread _lower_case_spread(std::u32string_view w);
// Whether the word at [a, b), a name's word that spreads so, stands there as
// that name: a whole word (an affix may join it: "ex-"), no path, firm,
// street, building or place around it, no article before a word that is
// also a thing (`thing_too`, _thing_too of the word), and for a word that
// spreads only where a person stands, a person's place ("- raj to send",
// "thanks raj", "raj said"; never "the raj").
bool _name_word_mention(std::u32string_view text, size_t a, size_t b, LowerSpread spread, bool thing_too);
// The clippings of a listed given name that name its bearer in a text that
// found it ("gav" after "gavin"), in lower case: its first three letters or
// more, two short of it at least, that are no English word and none of the
// words _lower_case_spread never spreads, and that the scores read as a name.
std::vector<std::u32string> _given_clippings(std::u32string_view given);
// A given name that is also a town, a country or region, or a firm ("Jordan",
// "Sydney", "Chase"): a person only where the sentence says so plainly.
bool _place_or_firm_given(std::u32string_view w);
// A given name that is also an ordinary word, a month or a verb ("Hope",
// "June", "Will"), and no title, firm, brand, country or people: a person
// only where the sentence says so plainly.
bool _word_given(std::u32string_view w);
// Whether the capital at k is the speaker's "I" rather than a further word
// of a name before it: "Tell Jordan I said thanks" and "Ask Will I'll wait"
// name no "Jordan I" or "Will I'll". A ruler's number reads alike
// ("Elizabeth I was queen") but names a person all the same; only "of" after
// it ("Henry I of England") keeps it part of the name.
bool _speaker_i(std::u32string_view text, size_t k);
// Whether w, standing on its own somewhere in the text, opens a longer
// proper name there: a capitalised word that is no listed name, and no
// speaker's "I", follows it.
bool _heads_a_name(std::u32string_view text, std::u32string_view w);
// The same answer as _heads_a_name for one text and many words: the words that
// open a longer proper name are read from the text once, on the first
// question, so asking about every candidate of a long text costs one pass
// rather than one pass per candidate. Keeps a view of the text.
class NameHeads {
 public:
  explicit NameHeads(std::u32string_view text) : text_(text) {}
  bool operator()(std::u32string_view w) const;

 private:
  std::u32string_view text_;
  mutable std::optional<NameSet> heads_;
};
struct KnownNameParts {
  NameSet given;
  NameSet family;        // family names of full names
  NameSet family_alone;  // family names found alone
};
KnownNameParts _known_name_parts(std::u32string_view text, const std::vector<Range>& intervals);
bool title_edge_word(std::u32string_view w, std::u32string_view rest = {}, std::u32string_view text = {});
bool _at_title_edge(std::u32string_view text, size_t pos);

// Shared small helpers of the name rules.
// is_space and is_word_char with the ASCII answers inline (the rules ask per character).
inline bool space_char(char32_t c) {
  if (c < 128) return c == U' ' || (c >= U'\t' && c <= U'\r') || (c >= 0x1C && c <= 0x1F);
  return is_space(c);
}
inline bool word_char(char32_t c) {
  if (c < 128) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
  return is_word_char(c);
}
// The word in lower case (ASCII words without a call into ICU).
std::u32string lower_word(std::u32string_view w);
// The same word in lower case for a look-up: a short word whose letters
// lower one by one (ASCII, accented Latin, Cyrillic) is lowered into a buffer
// inside the object, so asking a set with it allocates nothing; any other
// word is lowered by lower_word. The view lives as long as the object.
class LowerWord {
 public:
  explicit LowerWord(std::u32string_view w);
  LowerWord(const LowerWord&) = delete;
  LowerWord& operator=(const LowerWord&) = delete;
  std::u32string_view view() const { return long_ ? std::u32string_view(heap_) : std::u32string_view(buf_, size_); }
  operator std::u32string_view() const { return view(); }

 private:
  static constexpr size_t kInPlace = 32;
  char32_t buf_[kInPlace];
  size_t size_ = 0;
  bool long_ = false;
  std::u32string heap_;
};
std::u32string strip_ends(std::u32string_view w, std::u32string_view chars);
// strip_ends as a view into `w`.
std::u32string_view stripped(std::u32string_view w, std::u32string_view chars);
bool all_letters(std::u32string_view w);
bool is_given(std::u32string_view lw);   // a given name of the name lexicon
bool is_family(std::u32string_view lw);  // a family name of the name lexicon
std::u32string cut_possessive(std::u32string_view w);
// The word lower-cased, decomposed, with only its letters and digits (Zoë-Inés -> zoeines).
std::u32string letters_fold(std::u32string_view word);
// Runs of non-blank characters of text[s, e), as (start, end).
std::vector<Range> blank_words(std::u32string_view text, size_t s, size_t e);
// The non-blank runs of a text.
std::vector<std::u32string> words_of(std::u32string_view text);
// The same runs as views into `text`, for a caller that only reads them.
std::vector<std::u32string_view> word_views(std::u32string_view text);
// The first and the last of them (empty when the text has none).
std::u32string_view first_word_of(std::u32string_view text);
std::u32string_view last_word_of(std::u32string_view text);
// A letter and no small letter.
bool is_all_caps(std::u32string_view w);
bool has_digit(std::u32string_view w);
// Given names of two letters, lower case, from the lexicon and every language's list.
const NameSet& two_letter_given();
const NameSet& VENUE_WORDS();
// The last word of a building's name ("Lister House", "Kelvin Tower"), lower
// case; "House" and "Chambers" are family names too.
bool building_name_end(std::u32string_view lower);
const NameSet& INNER_PARTICLES();
// Irish and Scottish family-name prefixes written apart from the name
// ("Ó Briain", "Ní Bhriain", "Mac Carthy"), lower case.
const NameSet& GAELIC_PREFIXES();
// The middle names that stand between a Vietnamese family name and the given
// name ("Tran Thi My", "Pham Van An"), lower case.
const NameSet& VI_MIDDLE_NAMES();
const NameSet& STREET_WEAK();
const NameSet& PLACE_PART_WORDS();

}  // namespace tw::detail
