// The English language layer that detection stands on: one parse of a text
// (tokens with code-point offsets, sentences, parts of speech, lemmas, a few
// dependency relations, named entities), word-vector tests, stop words and
// the pattern recognisers with their checksums. Everything is built once per
// process on first use and is safe to call from many threads at once.
//
// How detection uses it, for one chunk of text:
//   const auto& engine = detail::analyzer();
//   lang::Doc doc = engine.parse(chunk);                 // the one parse
//   for (const auto& r : engine.analyze(doc)) ...        // recogniser results
//   doc.ents                                             // ORG ranges etc.
//   detail::date_is_event_time(doc, s, e)                // date test
//   is_oov(word), detail::name_score(word), detail::stop_words()
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text.h"

namespace tw {
namespace lang {

// One token. Offsets count code points of the parsed text, end exclusive.
struct Token {
  size_t start = 0;
  size_t end = 0;
  bool sent_start = false;  // first token of its sentence
  // Universal part of speech: "NOUN", "PROPN", "VERB", "AUX", "ADP", "DET",
  // "PRON", "ADJ", "ADV", "NUM", "CCONJ", "SCONJ", "PART", "PUNCT", "SYM", "X".
  // It and `dep` name constant strings of the program, never copied per token.
  std::string_view pos;
  std::u32string lemma;  // lower case; verbs and auxiliaries only, empty on other tokens
  // Dependency head (token index; the token itself for a root) and label:
  // "prep", "pobj", "dobj", "npadvmod", "det", "dep" (the other words of a
  // phrase, headed by its first word, and words no rule attaches), "ROOT",
  // "punct". Rule-based, sentence by sentence: see detect/syntax.cpp.
  size_t head = 0;
  std::string_view dep;
};

// A named-entity range of the model: label "PERSON", "NORP" (nationality,
// religious or political group: a built-in word list, single words), "LOC"
// (any place), "ORG" or "MISC" (the tagger's other names). Sorted
// by start; never crossing a sentence (so never a line break).
struct Entity {
  size_t start = 0;
  size_t end = 0;
  std::string label;
};

struct Doc {
  std::u32string text;
  std::vector<Token> tokens;
  std::vector<Entity> ents;
  std::u32string_view token_text(size_t i) const {
    return std::u32string_view(text).substr(tokens[i].start, tokens[i].end - tokens[i].start);
  }
};

}  // namespace lang

// One result of the recogniser framework: entity name ("EMAIL_ADDRESS",
// "IBAN_CODE", "CREDIT_CARD", "IP_ADDRESS", "CRYPTO", "US_SSN", "UK_NINO",
// "UK_NHS", "US_ITIN", "UK_DRIVING_LICENCE", "MEDICAL_LICENSE", and from the
// model "PERSON", "LOCATION", "NRP"), range (code points) and score.
struct RecogniserResult {
  std::string entity;
  size_t start = 0;
  size_t end = 0;
  double score = 0;
  bool operator==(const RecogniserResult&) const = default;
};

// The analysis engine: the English pipeline with the recognisers, in the
// registry order e-mail, IBAN, card, IP, crypto, US SSN, UK NINO, UK NHS,
// US ITIN, UK driving licence, medical licence, model entities.
class Analyzer {
 public:
  lang::Doc parse(std::u32string_view text) const;
  // Results of every recogniser over the parse, sorted by start then end.
  // `spaced` and `word_starts`, when given, are the parsed text as
  // `with_plain_spaces` makes it and where its words start.
  std::vector<RecogniserResult> analyze(const lang::Doc& doc, std::u32string_view spaced = {},
                                        const std::vector<size_t>* word_starts = nullptr) const;
};

// True when the lower-cased word has no word vector (a rare or foreign word).
// The vector tests answer from the embedded table directly (a binary search
// over 341,479 words, lock-free), so no per-word answer cache is kept.
bool is_oov(std::u32string_view word);
// is_oov, but false when the test itself fails (a damaged vector table).
bool is_oov_safe(std::u32string_view word);

namespace detail {

const Analyzer& analyzer();

// Makes the e-mail recogniser's domain-suffix list the built-in snapshot
// (the only list this program has; nothing is ever downloaded).
void offline_suffix_list();

using OovTest = bool (*)(std::u32string_view);
OovTest vocab_oov();

// The direction in word-vector space from ordinary words towards personal
// names (names' centroid minus ordinary words' centroid of unit vectors).
const std::array<float, 100>& name_centroids();

// How far the word leans towards personal names: the dot product of its unit
// vector with the name direction, calibrated linearly (in these vectors word
// frequency dominates the raw product, which puts common English given names
// below 0): the 25th percentile of the English given names maps to 0.12 and
// the 90th percentile of the 5,000 most frequent non-name words to -0.10
// (tools/gen_name_direction.py). Then letter case (the vectors are lower case
// only): a capitalised word gains CASE_LEAN, an all-lower-case word loses it,
// other forms (all capitals) keep the vector's value. No value when the word
// has no vector. Typical values: "Kowalski" 0.90, "Olga" 0.52, "Sarah" 0.14,
// "Mary" -0.03, "Smith" -0.22, "Manager" -0.27, "Table" -0.47, "the" -0.93.
inline constexpr double CASE_LEAN = 0.04;
std::optional<double> name_score(std::u32string_view word);

// The lower-case English stop words.
const TextSet& stop_words();

// Recogniser entity -> entity type and priority.
struct RecogniserRow {
  std::string_view entity;
  std::string_view etype;
  int prio;
};
extern const std::array<RecogniserRow, 11> RECOGNISER_MAP;

// True when the parse makes the date at [s, e) the time at which some verb's
// action happened ("arrived on 03/04/2003"); false when the date is the
// object of a data verb ("confirm 03/04/2003") or stands alone.
bool date_is_event_time(const lang::Doc& doc, size_t s, size_t e);


// Whether `domain` (lower case, no trailing dot; internationalised labels in
// punycode) ends in a listed public suffix below which there is at least one
// more label.
bool has_registrable_domain(std::string_view domain);
// The label just below that public suffix ("hallworth" of
// "mail.hallworth.co.uk"), Unicode in UTF-8; empty when there is none.
std::string registrable_label(std::string_view domain);

}  // namespace detail
}  // namespace tw
