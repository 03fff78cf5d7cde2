// The one place where detection reaches the English language layer: the
// parse with its recogniser results, the recogniser table and the word-vector
// tests, in the shapes the chunk pass reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text.h"

namespace tw::lang_seam {

// One recogniser result: entity ("EMAIL_ADDRESS", "IBAN_CODE", "CREDIT_CARD",
// "IP_ADDRESS", "CRYPTO", "US_SSN", "UK_NINO", "UK_NHS", "US_ITIN",
// "UK_DRIVING_LICENCE", "MEDICAL_LICENSE", and the model's "PERSON",
// "LOCATION", "NRP"), code-point range and score.
struct Result {
  std::string entity;
  size_t start = 0;
  size_t end = 0;
  double score = 0;
};

// A named-entity range of the model's parse ("PERSON", "NORP", "LOC", "ORG", "MISC").
struct Entity {
  size_t start = 0;
  size_t end = 0;
  std::string label;
};

// A token of the parse: code-point range, universal part of speech, lower-case
// lemma (of a verb or auxiliary only), dependency head (a token index; the token itself for a root) and label.
// The part of speech and the label name constant strings of the program.
struct Token {
  size_t start = 0;
  size_t end = 0;
  std::string_view pos;
  std::u32string lemma;
  size_t head = 0;
  std::string_view dep;
};

// The one parse of a chunk with the recogniser results over it.
struct ChunkAnalysis {
  std::vector<Result> results;
  std::vector<Entity> entities;
  std::vector<Token> tokens;
};

// `spaced` is the chunk with its no-break and thin spaces as plain blanks
// (`with_plain_spaces`) and `word_starts` where its words start, when the
// caller holds them already.
ChunkAnalysis analyze(std::u32string_view chunk, std::u32string_view spaced = {},
                      const std::vector<size_t>* word_starts = nullptr);

// Recogniser entity -> entity type and priority of its candidates.
struct RecogniserRow {
  std::string_view entity;
  std::string_view etype;
  int prio;
};
const std::vector<RecogniserRow>& recogniser_map();

// True when the lower-cased word has no word vector.
bool is_oov(std::u32string_view word);
// is_oov, but false when the test itself fails.
bool is_oov_safe(std::u32string_view word);
// How far the word, as written, leans towards personal names (above 0) or
// ordinary words (below 0); no value without a vector.
std::optional<double> name_score(std::u32string_view word);
// The model's lower-case English stop words.
const TextSet& stop_words();

}  // namespace tw::lang_seam
