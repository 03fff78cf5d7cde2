// The entity tagger of the language layer: an averaged perceptron over
// BILOU tags of four types (PER, LOC, ORG, MISC), decoded by Viterbi over
// per-token scores and tag-to-tag transitions, invalid sequences blocked. Its features are shared with the trainer
// (tools/ner_train.cpp) so that training and tagging read words alike.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "detect/language_words.h"

namespace tw::lang {

inline constexpr std::array<std::string_view, 4> NER_TYPES = {"PER", "LOC", "ORG", "MISC"};
// Tag 0 is O; type t has B, I, L, U at 1 + 4t + {0, 1, 2, 3}.
inline constexpr int NER_TAGS = 1 + 4 * static_cast<int>(NER_TYPES.size());
inline constexpr int TAG_B = 0, TAG_I = 1, TAG_L = 2, TAG_U = 3;
inline int tag_of(int type, int part) { return 1 + 4 * type + part; }
inline int type_of_tag(int tag) { return tag == 0 ? -1 : (tag - 1) / 4; }
inline int part_of_tag(int tag) { return tag == 0 ? -1 : (tag - 1) % 4; }
// Whether `tag` may follow `prev` (prev -1 at a sentence start).
bool tag_may_follow(int prev, int tag);
// Whether a sentence may end on `tag`.
bool tag_may_end(int tag);

// Dense input per token: the centred unit vectors of the previous, current and next word.
inline constexpr size_t NER_DENSE = 300;
// Classes of the per-word vector classifier: PER, LOC, ORG, other.
inline constexpr int WORD_CLASSES = 4;
// Band (0..3) of a probability, as stored in NerLexicon::word_class.
inline int probability_band(double p) { return p < 0.1 ? 0 : p < 0.3 ? 1 : p < 0.6 ? 2 : 3; }

// What the tagger reads of one sentence, computed once per sentence.
struct SentenceFeatures {
  // Tag-independent feature hashes, token after token: token i's are
  // keys[first[i]] up to keys[first[i + 1]] (one array, not one per token).
  std::vector<uint64_t> keys;
  std::vector<uint32_t> first;
  std::vector<long> vector_row;      // row in the vector table, or -1
  std::vector<uint64_t> shape_key;   // hash of the short shape
  const float* mean = nullptr;       // centre of the dense vectors (VECTOR_DIM), or none
  size_t size() const { return vector_row.size(); }
  std::span<const uint64_t> features(size_t i) const { return {keys.data() + first[i], keys.data() + first[i + 1]}; }
};

// Word clusters: for each row of the vector table, the id of its cluster
// among 1024 (hierarchical k-means over unit vectors: id / 4 is its cluster
// among 256, id / 16 among 64).
using WordClusters = std::vector<uint16_t>;

// What the tagger knows of words besides its weights: their clusters and
// whether they are listed given names or family names (sorted hashes of the
// lower-case names, `name_key`).
struct NerLexicon {
  std::vector<float> mean;  // mean unit vector of the frequent words; dense inputs are centred on it
  WordClusters clusters;
  // For each row of the vector table, what a small classifier over the word's
  // vector says of it: two bits per class (PER, LOC, ORG, other; bits 2k..2k+1)
  // holding its probability in four bands (below 0.1, 0.3, 0.6, above).
  // The classifier that scored a word never saw that word in training.
  std::vector<uint8_t> word_class;
  std::vector<uint64_t> given, family;
  // Organisation names the tagger knows as such (chains, public bodies,
  // universities, ...): each word of a listed name (org_word_key), sorted,
  // with what it can be in a listed name (ORG_* bits), and each name as a
  // 32-bit key of its words' keys in order, sorted. 32-bit keys halve the weights file's share of the lists; a word
  // or name taken for a listed one by a clash of keys is about one in 100,000.
  std::vector<uint32_t> org_words;
  std::vector<uint8_t> org_roles;
  std::vector<uint32_t> org_names;
};
uint64_t name_key(std::u32string_view lower_word);
// The key of a word in the organisation lists, from its name_key.
inline uint32_t org_word_key(uint64_t name_key) { return static_cast<uint32_t>(name_key ^ (name_key >> 32)); }

// What a word can be in a listed organisation name: the first word of a
// longer one, a later word of one, its last word, the whole name.
inline constexpr uint8_t ORG_OPENS = 1, ORG_GOES_ON = 2, ORG_ENDS = 4, ORG_WHOLE = 8;
// Listed names have at most this many words.
inline constexpr size_t ORG_MAX_WORDS = 8;
// Adds a name, given as the lower-case words our tokeniser splits it into;
// sort_organisations orders the lists after the last.
void list_organisation(NerLexicon& lexicon, const std::vector<std::u32string>& lower_words);
void sort_organisations(NerLexicon& lexicon);
// Where a listed organisation name stands in a sentence, found from the
// words' org_word_keys and ORG_* roles: for each token 0, or 1 + its BILOU
// part (TAG_B ..) in the longest listed name that starts leftmost.
std::vector<uint8_t> listed_organisations(const std::vector<uint32_t>& word_keys, const std::vector<uint8_t>& roles,
                                          const NerLexicon& lexicon);

class WordMemo;
// `memo`, when given, keeps what depends on one word alone (see WordMemo);
// without one, the call uses its own.
SentenceFeatures sentence_features(const std::vector<std::u32string_view>& words, const NerLexicon& lexicon,
                                   WordMemo* memo = nullptr);
// The features whose weights score the tags that follow `prev` (-1 at a
// sentence start): alone, and with the short shape of the tagged word.
uint64_t transition_key(int prev);
uint64_t shape_transition_key(int prev, uint64_t shape_key);
// Transition scores of every token of a sentence: (NER_TAGS + 1) rows of
// NER_TAGS scores per token, row 0 for a sentence start and row 1 + p after
// tag p. `weights` adds the weights of a feature to NER_TAGS scores. Tokens
// of one short shape share one table.
template <class AddWeights>
std::vector<const float*> transition_tables(const std::vector<uint64_t>& shape_key, AddWeights weights,
                                            std::vector<std::pair<uint64_t, std::vector<float>>>& store) {
  constexpr size_t SIZE = (NER_TAGS + 1) * NER_TAGS;
  std::vector<const float*> out(shape_key.size());
  store.clear();
  store.reserve(shape_key.size());
  for (size_t i = 0; i < shape_key.size(); ++i) {
    size_t k = 0;
    while (k < store.size() && store[k].first != shape_key[i]) ++k;
    if (k == store.size()) {
      std::vector<float> table(SIZE, 0.0f);
      for (int p = -1; p < NER_TAGS; ++p) {
        weights(transition_key(p), &table[(p + 1) * NER_TAGS]);
        weights(shape_transition_key(p, shape_key[i]), &table[(p + 1) * NER_TAGS]);
      }
      store.push_back({shape_key[i], std::move(table)});
    }
    out[i] = store[k].second.data();
  }
  return out;
}
// The best tag sequence allowed by tag_may_follow and tag_may_end (Viterbi):
// `emit` holds NER_TAGS scores per token, `trans` each token's transition table.
std::vector<int> best_tags(const std::vector<float>& emit, const std::vector<const float*>& trans);
// The same for `n` tokens, into `tags` (n of them), with `scores` as room for
// the scores of each token (grown as needed, kept by the caller from call to call).
void best_tags(const float* emit, size_t n, const float* const* trans, std::vector<float>& scores, int* tags);
// The dense input of token i (NER_DENSE floats).
void dense_input(const SentenceFeatures& sf, size_t i, float* out);

// The trained weights, embedded in the program.
class NerModel {
 public:
  // Adds the weights of feature `key` to scores (NER_TAGS floats); unknown keys add nothing.
  void add(uint64_t key, float* scores) const;
  // Starts bringing the weights of `key` into the cache, for an add() soon after.
  void prefetch(uint64_t key) const;
  // The same two in steps, for callers that look up many features: where
  // the weights of `key` are looked for first, and the adding or fetching
  // from there.
  size_t slot(uint64_t key) const;
  void add_at(size_t slot, uint64_t key, float* scores) const;
  void prefetch_at(size_t slot) const;
  // What the centred unit vector `unit` (VECTOR_DIM floats) adds through the
  // dense weights to the scores of the token after it, of its own token and
  // of the token before it: 3 × NER_TAGS floats in that order.
  void project(const float* unit, float* out) const;
  size_t feature_count() const { return count_; }
  const NerLexicon& lexicon() const { return lexicon_; }

  // Serialised form written by the trainer: magic, counts, dense weights,
  // keys, per-key scales, int8 weights, word clusters, word classes, name hashes, mean vector,
  // listed organisation names.
  static NerModel from_bytes(std::string_view raw);

 private:
  // One feature's weights: its key, the scale of its int8 weights, the
  // weights. 32 bytes, aligned, so that a lookup touches one cache line.
  struct alignas(32) Entry {
    uint64_t key = 0;
    float scale = 0;  // 0: an empty slot (a kept feature never has all weights 0)
    int8_t w[NER_TAGS] = {};
  };
  static_assert(sizeof(Entry) == 32);
  // Memory for the weights in large pages where the system offers them: the
  // tagger looks up features all over the table (megabytes), and with small
  // pages most of those look-ups would also miss the address cache.
  template <class T>
  struct LargePages {
    using value_type = T;
    LargePages() = default;
    template <class U>
    LargePages(const LargePages<U>&) {}
    T* allocate(size_t n);
    void deallocate(T* p, size_t);
    bool operator==(const LargePages&) const = default;
  };
  std::vector<Entry, LargePages<Entry>> table_;  // open addressing, linear probing
  uint64_t mask_ = 0;
  size_t count_ = 0;
  std::vector<float> dense_t_;  // dense weights, one row of NER_DENSE per tag
  NerLexicon lexicon_;
};

// The embedded weights, decompressed and indexed (what ner_model() holds).
NerModel load_ner_model();
const NerModel& ner_model();

// The feature hashes that depend on one word alone (or on a sentence edge),
// from which a token's features are put together with its neighbours'.
struct WordKeys {
  // First what the tagger reads of a word at every occurrence (its row, the
  // keys of the features that read it with its neighbours, its letter
  // case), side by side in memory; the rest is read only when the word is
  // first scored.
  long row = -1;                                   // in the vector table
  uint64_t w0, bi_l, bi_r;                         // normal form, under each template
  uint64_t ss0, ssp1, ss3, first;                  // short shape
  bool letter = false, any_lower = false, any_upper = false, upper_first = false;
  uint64_t wm1, wp1, wm2, wp2;                     // normal form, under the other templates
  uint64_t sh0, shm1, shp1;                        // shape
  uint64_t ssm1, ssm2, ssp2;                       // short shape, under the other templates
  uint64_t affix[8];                               // prefixes and suffixes, alternately
  uint8_t affixes = 0;
  uint64_t raw, oov;
  uint64_t c64, c256, c1024, cm1, cp1, csh;        // clusters
  uint64_t gaz, gazm1, gazp1;                      // name lists
  uint32_t org_key = 0;                            // org_word_key of the lower-case form
  uint8_t org_roles = 0;                           // ORG_* bits of the word in the listed organisation names
  uint64_t wc[WORD_CLASSES];                       // the classifier's bands
  uint8_t wcs = 0;
  uint64_t wcsh, wcm1, wcp1;                       // the classifier's likeliest class
};

// Work the tagger does once per distinct word and reuses for the word's
// other occurrences: the word's row in the vector table and the hashes that
// depend on the word alone, what its one-word features and its vector add to
// the scores of the tokens around it, and the transition tables of each
// short shape. Used by one thread at a time (the language layer keeps one
// per thread, from text to text); it forgets everything past a size bound
// (at most about 11 MB), so it never grows with the text. What it answers
// never depends on what it has seen before.
class WordMemo {
 public:
  // Distinct words it keeps at most (a longer sentence is tagged without keeping its words).
  static constexpr size_t LIMIT = 1 << 13;
  // Valid until the next call.
  const WordKeys& keys(std::u32string_view word, const NerLexicon& lexicon);
  // NerModel::project of the centred unit vector of each row (none for a
  // row below 0), for the tokens of one sentence; valid until the next call.
  std::vector<const float*> projections(const NerModel& m, const std::vector<long>& rows, const float* mean);
  // The transition table (as transition_tables makes) of tokens of one
  // short shape, for each token of a sentence; valid until the next call.
  std::vector<const float*> transitions(const NerModel& m, const std::vector<uint64_t>& shape_key);

  // A word's keys and, once scored, what its one-word features add to the
  // scores of the tokens it is, follows or precedes: NER_TAGS floats for
  // each way a feature reads one word (own word, word before, after, two
  // before, two after); and what its vector adds (NerModel::project of its
  // centred unit vector; zeros without a vector).
  static constexpr size_t WORD_PARTS = 5;
  // What the tagger reads at every occurrence lies in one stretch, from
  // the start up to the end of the first fields of `keys`.
  struct alignas(64) Word {
    // The transition table of its short shape, found again when the tables were forgotten since.
    const float* transitions = nullptr;
    uint64_t transitions_round = 0;
    bool scored = false;
    std::array<float, WORD_PARTS * NER_TAGS> parts;
    std::array<float, 3 * NER_TAGS> projection;
    WordKeys keys;
  };
  // Forgets everything when `coming` more words could pass the size bound:
  // called before a sentence, so that the words handed out during it stay.
  void make_room(size_t coming);
  // The word's entry, scored with `m`; stays valid until make_room forgets it.
  const Word& scored(std::u32string_view word, const NerModel& m);
  // The entries of the sentence edges (before the first word, after the last).
  const Word& edge(bool end, const NerModel& m);

 private:
  friend std::vector<int> tag_words(const NerModel& m, const std::vector<std::u32string_view>& words, WordMemo& memo);
  // `hash`: the word's WordTable hash.
  Word& entry(std::u32string_view word, const NerLexicon& lexicon, uint64_t hash);
  Word& scored_entry(std::u32string_view word, const NerModel& m, uint64_t hash);
  // NerModel::project of row `row`'s centred unit vector, kept per row (words
  // differing only in letter case share a row); valid until the next call.
  const float* projection(const NerModel& m, long row, const float* mean);
  // Forgets the transition tables when `coming` more could pass their bound
  // (before a sentence), and the table of one short shape.
  void make_transition_room(size_t coming);
  const float* transition_table(const NerModel& m, uint64_t shape_key);
  static constexpr size_t TRANSITION_LIMIT = 1 << 10;  // tables of 1.2 kB; few short shapes recur
  WordTable<Word> words_{LIMIT};
  std::array<Word, 2> edges_;
  std::unordered_map<uint64_t, std::array<float, (NER_TAGS + 1) * NER_TAGS>> transitions_;
  uint64_t transitions_round_ = 1;  // counts the times the tables were forgotten
  std::unordered_map<long, std::array<float, 3 * NER_TAGS>> projections_;
  // What tag_words builds for each sentence, kept to spare allocations.
  std::vector<const Word*> sentence_;
  std::vector<uint64_t> hashes_;
  std::vector<Word*> known_;
  std::vector<uint64_t> context_;
  std::vector<size_t> context_slots_;
  std::vector<uint32_t> first_;
  std::vector<float> emit_;
  std::vector<const float*> sentence_transitions_;
  std::vector<float> scores_;
};

// Tags of one sentence (`memo` as for sentence_features).
std::vector<int> tag_sentence(const NerModel& m, const SentenceFeatures& sf, WordMemo* memo = nullptr);
// The same tags for the sentence's words, scored with the weights of each
// word's one-word features (those that read its own word alone or a single
// neighbour's) added up once per distinct word and kept in `memo`: the
// tagger's path through a text, several times fewer look-ups per token.
std::vector<int> tag_words(const NerModel& m, const std::vector<std::u32string_view>& words, WordMemo& memo);

// Entity runs of a tag sequence: (first token, last token + 1, type index).
struct TagRun {
  size_t first, last;
  int type;
};
std::vector<TagRun> runs_of(const std::vector<int>& tags);

// 64-bit FNV-1a used for feature keys.
uint64_t feature_hash(uint32_t templ, std::u32string_view s);

}  // namespace tw::lang
