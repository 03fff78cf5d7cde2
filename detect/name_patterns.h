// The shared building blocks of every person rule: the capital-letter
// classes, courtesy titles and greetings, person labels, sign-off, vocative,
// pair, particle and family-name-first patterns, the organisation-after and
// place-after tests, firm phrases, and the small word sets that keep common
// words, places and trade words from being read as names. Patterns are
// compiled once, on first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/regex.h"
#include "core/text.h"
#include "detect/word_index.h"

namespace tw::detail {

using NameWordSet = TextSet;

// Character-class bodies (without brackets) of the capital and small letters of name patterns.
extern const std::u32string_view UP;
extern const std::u32string_view LO;
// Pattern sources: one name word; one to four name words separated by blanks.
const std::u32string& NAMEWORD();
const std::u32string& NAMESEQ();
// Pattern source of the person labels (an alternation without group, any letter case).
const std::u32string& PERSON_LABELS();
// Pattern source of the person labels of other languages (an alternation without group, any letter case).
const std::u32string& FOREIGN_PERSON_LABELS();

// Word sets (lower case).
const NameWordSet& COMMON_LOWER();       // given names that are first of all common English words
const NameWordSet& NAMEY_FIRST();        // word-like given names that read as names before a listed family name
const NameWordSet& PAIR_BAD_FIRST();     // given names as often a word, month, place or brand
const NameWordSet& HARD_NOT_SURNAME();   // listed family names never taken as one after a given name
const NameWordSet& POST_NOMINALS();      // degrees and honours written after a name
const NameWordSet& ORG_TAIL_WORDS();     // trade words that end a company name
const NameWordSet& US_STATE_NAMES();     // one-word US state names
const NameWordSet& LABEL_VERBS();        // words that open payment and delivery labels
const NameWordSet& LOC_ORG_WORDS();      // words of organisations and venues
const NameWordSet& WEEKDAYS_MONTHS();    // names of the weekdays and months, whole and short ("fri", "sept")
// Words that open a body's name when "of" and a name follow them ("Church
// of England", "Duchy of Lancaster", "Bank of England"); areas that people
// live in ("County of Durham", "Borough of Barnet") are no bodies here.
const NameWordSet& BODY_OF_WORDS();
// Whether the last word of text[s, e) is one of them and " of " and a
// capital follow it: the word says what a body is, not whose it is.
bool body_word_before_of(std::u32string_view text, size_t s, size_t e);

// Courtesy titles, greetings and person labels.
const Regex& TITLE_RX();            // group 1: the name after one or more titles
// A police rank and its blanks opening a full name ("DC Helen Marsh"): the
// rank stays out of the name, and is no company's legal form ("PC").
const Regex& RANK_BEFORE_NAME_RX();
const PhraseGate& TITLE_GATE();     // closed where TITLE_RX cannot match
const Regex& GREET_RX();            // group 1: the greeted value
const Regex& FIELD_PERSON_RX();     // group 1: courtesy title (optional), group 2: the value
const Regex& WEAK_PERSON_LABEL();   // tried at the start of a field-label match
const Regex& NAME_LABEL_LINE_RX();  // group 1: the value on the line after a name label
const Regex& FORM_LABEL_WORD_RX();
const Regex& LABEL_SPAN_RX();       // an optional possessive and a person label
// FIELD_PERSON_RX().find_all(text), tried only at the words a label opens
// with; `words` is the text's word index (any other leaves every word open).
std::vector<Match> _field_persons(const WordIndex& words, std::u32string_view text);
// LABEL_SPAN_RX().match_at(text, at, m) and LABEL_SPAN_RX().full_match(text),
// the first word read before the pattern runs.
bool _label_span_at(std::u32string_view text, size_t at, Match* m);
bool _label_span_whole(std::u32string_view text);

// Sign-offs, vocatives and pairs.
const Regex& SIGNOFF_RX();          // group 1: the name after a closing and a line break
const Regex& LOWER_SIGNOFF_RX();    // group 1: a lower-case signed word
const Regex& DASH_SIGNOFF_RX();     // group 1: one or two words after a dash
const Regex& VOCATIVE_RX();         // group 1: one or two words, a comma, then a lower-case letter
const Regex& PAIR_RX();             // lookahead only; group 1 the pair, 2 given, 3 family
// Lookahead only; group 1 the pair, 2 given ("mary-jane" too), 3 family ("o'connor" too).
const Regex& LOWER_PAIR_RX();
const Regex& SHORT_GIVEN_PAIR_RX(); // group 1 a capitalised word, group 2 a two-letter one after it
std::vector<Match> _short_given_pairs(std::u32string_view text);  // SHORT_GIVEN_PAIR_RX().find_all(text)
const Regex& PARTICLE_AFTER_RX();   // tried at a name's end; group 1: the capitalised word
const Regex& PARTICLE_RX();         // group 1: the capitalised word after the particle
const PhraseGate& PARTICLE_GATE();  // closed where PARTICLE_RX cannot match
const Regex& INLINE_SIGNOFF_RX();   // group 1: the name of a one-line signature
// Every match of SIGNOFF_RX, VOCATIVE_RX, DASH_SIGNOFF_RX, INLINE_SIGNOFF_RX and
// the others below in a text (what find_all gives), each pattern tried only
// where it can open. Those given `words` take the words a match can open
// with from it when it is the text's own index, and else find them in the text.
std::vector<Match> _signoffs(std::u32string_view text);
std::vector<Match> _greetings(const WordIndex& words, std::u32string_view text);  // GREET_RX
std::vector<Match> _name_label_lines(std::u32string_view text);                   // NAME_LABEL_LINE_RX
std::vector<Match> _vocatives(std::u32string_view text);
std::vector<Match> _dash_signoffs(std::u32string_view text);
std::vector<Match> _inline_signoffs(const WordIndex& words, std::u32string_view text);
std::vector<Match> _lower_signoffs(const WordIndex& words, std::u32string_view text);  // LOWER_SIGNOFF_RX
// A closing and its comma, then one capitalised word alone to the end of its
// line, there or on the next ("Regards, An"); group 1 the word.
std::vector<Match> _one_word_signoffs(std::u32string_view text);
// The lower-case word alone on a message's last line that signs it, quoted
// or not: after a dash or a kiss ("- jen", "> x lucy"), or after a blank
// line that follows a finished sentence ("see you tomorrow.\n\njo"). A dash
// that ends a list of dashed lines is one more item.
struct LastLineSign {
  size_t start, end;
  bool marked;  // a dash or a kiss before it
};
std::optional<LastLineSign> _last_line_sign(std::u32string_view text);

// Family name, given name.
const Regex& LAST_FIRST_RX();       // group 1 family, group 2 given
std::vector<Match> _last_firsts(std::u32string_view text);  // LAST_FIRST_RX, tried before commas only
const Regex& LF_SLOT_BEFORE_RX();
const Regex& LF_SLOT_AFTER_RX();
const Regex& LF_VERB_BEFORE_RX();
const Regex& LF_VERB_AFTER_RX();
// LF_SLOT_BEFORE_RX().contains(window) and LF_VERB_BEFORE_RX().contains(window):
// both patterns are held to the window's end, so its last characters are read first.
bool _slot_label_before(std::u32string_view window);
bool _contact_verb_before(std::u32string_view window);

// Lists of names and family firms, each with every match of it in a text
// (what find_all gives), tried only where a match can open.
const Regex& SLASH_LIST_RX();       // capitalised words joined by slashes
std::vector<Match> _slash_lists(std::u32string_view text);
const Regex& INITIAL_LIST_RX();     // family names with initials joined by slashes or semicolons
const Regex& INITIAL_ITEM_RX();     // group 1: one item of such a list
std::vector<Match> _initial_lists(std::u32string_view text);
const Regex& PAREN_LIST_RX();       // capitalised words listed in brackets
std::vector<Match> _paren_lists(std::u32string_view text);
const Regex& POSSESSIVE_NAME_RX();  // group 1 a name before "'s", group 2 the capitalised words after
std::vector<Match> _possessive_names(std::u32string_view text);
const Regex& FAMILY_FIRM_RX();      // group 1 a name before "& Sons", "Brothers", "Family X", ...
std::vector<Match> _family_firms(const WordIndex& words, std::u32string_view text);

// A capitalised word of Latin-1 small letters standing alone, and every
// match of it in a text, found without the pattern.
const Regex& LONE_CAPITAL_RX();
std::vector<Match> _lone_capitals(std::u32string_view text);

// A letter and the word characters, quotes and hyphens after it, and every
// match of it in a text, found without the pattern.
const Regex& LETTER_WORD_RX();
std::vector<Match> _letter_words(std::u32string_view text);

// Table cells and label guards.
const Regex& CELL_LF_RX();
const Regex& THING_NAME_LABEL();
const Regex& PARTY_LABEL_RX();
const Regex& BARE_NAME_LABEL_RX();
const Regex& MERCHANT_FIELD_RX();
const Regex& LABEL_AFTER_RX();
const Regex& NAME_BEFORE_DBA_RX();  // group 1: the name before a trading-as mark
const PhraseGate& DBA_GATE();       // closed where no trading-as mark stands (NAME_BEFORE_DBA_RX, DBA_IN_NAME_RX)
const Regex& DBA_IN_NAME_RX();
const Regex& DBA_BEFORE_RX();
// The pattern source of a trading-as mark.
const std::u32string& DBA_MARK();

// Company and place context.
const Regex& ORG_AFTER_RX();        // tried right after a name: the name is part of a company name
// ORG_AFTER_RX().match_at(text, at, m), the characters at `at` read first.
bool _org_after(std::u32string_view text, size_t at, Match* m = nullptr);
const Regex& PLACE_AFTER_RX();      // tried right after a name: a state code, ZIP or UK postcode follows
const Regex& CITYLINE_AFTER_RX();   // tried right after a value: ", ST 12345"
const Regex& FIRM_PHRASE_RX();      // well-known firms named after people
const Regex& BRAND_PHRASE_RX();     // well-known companies named with family names
const PhraseGate& FIRM_PHRASE_GATE();   // closed where FIRM_PHRASE_RX cannot match
const PhraseGate& BRAND_PHRASE_GATE();  // closed where BRAND_PHRASE_RX cannot match
// Every match of FIRM_PHRASE_RX and of BRAND_PHRASE_RX (what find_all gives),
// none without a scan where the text's word index (`words`) lacks the phrases' words.
std::vector<Match> _firm_phrases(const WordIndex& words, std::u32string_view text);
std::vector<Match> _brand_phrases(const WordIndex& words, std::u32string_view text);
const Regex& VERB_RX();             // tried right after a word: a verb follows
const Regex& VENUE_AFTER_RX();      // tried right after a name: a venue or office noun follows
const Regex& IDENTITY_DOC_RX();

// A hyphenated place tail tried right after a name (-upon-Avon, -on-the-Hill).
const Regex& HYPHEN_PLACE_RX();
// US postal street-type words, their short forms and British street words (lower case).
const NameWordSet& USPS_SUFFIX();
// The word, as written, is a street-type word with an optional dot.
bool street_suffix_word(std::u32string_view w);
// A lower-case affix and hyphen glued before `pos` (ex-Reyes), or a hyphen and suffix after it (Reyes-san).
bool affix_hyphen_before(std::u32string_view text, size_t pos);
bool affix_hyphen_after(std::u32string_view text, size_t pos);

}  // namespace tw::detail
