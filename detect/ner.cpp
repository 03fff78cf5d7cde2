// Feature extraction, embedded weights and Viterbi decoding of the entity tagger.
#include "detect/ner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include <zlib.h>

#include "core/text.h"
#include "detect/vectors.h"

extern "C" const char tw_ner_model_data[];
extern "C" const char tw_ner_model_end[];

namespace tw::lang {

uint64_t feature_hash(uint32_t templ, std::u32string_view s) {
  uint64_t h = 1469598103934665603ull ^ (uint64_t(templ) * 0x9E3779B97F4A7C15ull);
  for (char32_t c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

namespace {

uint64_t mix(uint64_t a, uint64_t b) {
  uint64_t h = a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 27);
}

enum Templ : uint32_t {
  T_BIAS = 1, T_W0, T_WM1, T_WP1, T_WM2, T_WP2, T_SH0, T_SS0, T_SHM1, T_SHP1, T_SSM1, T_SSP1, T_SSM2, T_SSP2,
  T_PRE, T_SUF, T_BI_L, T_BI_R, T_CASE, T_FIRST, T_OOV, T_SS3, T_RAW, T_LEN, T_C64, T_C256, T_C1024, T_CM1,
  T_CP1, T_CSH, T_GAZ, T_GAZM1, T_GAZP1, T_WC, T_WCSH, T_WCM1, T_WCP1, T_ORG, T_ORGSH,
  T_PREV = 100, T_PREV_S
};

// Letter case and digits, answered without ICU for ASCII (most of English text).
bool upper_char(char32_t c) { return c < 0x80 ? (c >= U'A' && c <= U'Z') : is_upper(c); }
bool lower_char(char32_t c) { return c < 0x80 ? (c >= U'a' && c <= U'z') : is_lower(c); }

char32_t shape_char(char32_t c) {
  if (c < 0x80) {
    if (c >= U'A' && c <= U'Z') return U'X';
    if (c >= U'a' && c <= U'z') return U'x';
    if (c >= U'0' && c <= U'9') return U'd';
    return c;
  }
  if (is_upper(c)) return U'X';
  if (is_lower(c) || is_letter(c)) return U'x';
  if (is_decimal(c)) return U'd';
  return c;
}

std::u32string_view one_char(const char32_t& c) { return {&c, 1}; }

}  // namespace

bool tag_may_follow(int prev, int tag) {
  int pp = part_of_tag(prev < 0 ? 0 : prev);
  bool inside = prev > 0 && (pp == TAG_B || pp == TAG_I);
  if (inside) {
    int p = part_of_tag(tag);
    return tag > 0 && type_of_tag(tag) == type_of_tag(prev) && (p == TAG_I || p == TAG_L);
  }
  int p = part_of_tag(tag);
  return tag == 0 || p == TAG_B || p == TAG_U;
}

bool tag_may_end(int tag) {
  int p = part_of_tag(tag);
  return tag == 0 || p == TAG_L || p == TAG_U;
}

uint64_t name_key(std::u32string_view lower_word) { return feature_hash(0xA11CE, lower_word); }

namespace {

// The key of a listed name from its words' keys, in order; stored as 32 bits.
uint64_t sequence_start() { return 0x0D6A7E5ull; }
uint64_t sequence_next(uint64_t key, uint32_t word_key) { return mix(key, word_key); }
uint32_t sequence_key(uint64_t key) { return static_cast<uint32_t>(key ^ (key >> 32)); }

}  // namespace

void list_organisation(NerLexicon& lexicon, const std::vector<std::u32string>& lower_words) {
  const size_t n = lower_words.size();
  if (n == 0 || n > ORG_MAX_WORDS) return;
  uint64_t key = sequence_start();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t word = org_word_key(name_key(lower_words[i]));
    key = sequence_next(key, word);
    lexicon.org_words.push_back(word);
    lexicon.org_roles.push_back(n == 1 ? ORG_WHOLE : i == 0 ? ORG_OPENS : i + 1 == n ? ORG_ENDS : ORG_GOES_ON);
  }
  lexicon.org_names.push_back(sequence_key(key));
}

void sort_organisations(NerLexicon& lexicon) {
  std::vector<std::pair<uint32_t, uint8_t>> words;
  for (size_t i = 0; i < lexicon.org_words.size(); ++i) words.push_back({lexicon.org_words[i], lexicon.org_roles[i]});
  std::sort(words.begin(), words.end());
  lexicon.org_words.clear();
  lexicon.org_roles.clear();
  for (const auto& [word, role] : words) {
    if (!lexicon.org_words.empty() && lexicon.org_words.back() == word) {
      lexicon.org_roles.back() |= role;
      continue;
    }
    lexicon.org_words.push_back(word);
    lexicon.org_roles.push_back(role);
  }
  std::vector<uint32_t>& names = lexicon.org_names;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

std::vector<uint8_t> listed_organisations(const std::vector<uint32_t>& word_keys, const std::vector<uint8_t>& roles,
                                          const NerLexicon& lexicon) {
  const size_t n = word_keys.size();
  std::vector<uint8_t> out(n, 0);
  auto listed = [&](uint64_t key) {
    return std::binary_search(lexicon.org_names.begin(), lexicon.org_names.end(), sequence_key(key));
  };
  for (size_t i = 0; i < n; ++i) {
    if (!(roles[i] & (ORG_OPENS | ORG_WHOLE))) continue;
    size_t end = 0;
    uint64_t key = sequence_next(sequence_start(), word_keys[i]);
    if ((roles[i] & ORG_WHOLE) && listed(key)) end = i + 1;
    // Later words only as far as each can go on a listed name; a lookup only where one can end.
    if (roles[i] & ORG_OPENS)
      for (size_t j = i + 1; j < n && j < i + ORG_MAX_WORDS && (roles[j] & (ORG_GOES_ON | ORG_ENDS)); ++j) {
        key = sequence_next(key, word_keys[j]);
        if ((roles[j] & ORG_ENDS) && listed(key)) end = j + 1;
      }
    if (!end) continue;
    for (size_t j = i; j < end; ++j) {
      const int part = end == i + 1 ? TAG_U : j == i ? TAG_B : j + 1 == end ? TAG_L : TAG_I;
      out[j] = static_cast<uint8_t>(1 + part);
    }
    i = end - 1;
  }
  return out;
}

namespace {

// The lower-case form of a word, and with fold_digits every decimal digit as 0.
std::u32string lower_form(std::u32string_view w, bool fold_digits) {
  std::u32string out;
  if (std::all_of(w.begin(), w.end(), [](char32_t c) { return c < 0x80; })) {
    out.resize(w.size());
    for (size_t i = 0; i < w.size(); ++i) out[i] = (w[i] >= U'A' && w[i] <= U'Z') ? w[i] + (U'a' - U'A') : w[i];
  } else {
    out = to_lower(w);
  }
  if (fold_digits)
    for (char32_t& c : out)
      if (is_decimal(c)) c = U'0';
  return out;
}

// Keys of the strings and classes of a word or edge mark: `norm`, `shape`,
// `sshape` its normal form, shape and short shape, `cluster` its cluster (-1
// without a vector, -2 at an edge), `wc` its classifier bands (same), `gaz`
// its name-list class.
WordKeys make_keys(std::u32string_view norm, std::u32string_view shape, std::u32string_view sshape, long cluster,
                   int wc, std::u32string_view gaz) {
  WordKeys k;
  k.w0 = feature_hash(T_W0, norm);
  k.wm1 = feature_hash(T_WM1, norm);
  k.wp1 = feature_hash(T_WP1, norm);
  k.wm2 = feature_hash(T_WM2, norm);
  k.wp2 = feature_hash(T_WP2, norm);
  k.bi_l = feature_hash(T_BI_L, norm);
  k.bi_r = feature_hash(T_BI_R, norm);
  k.sh0 = feature_hash(T_SH0, shape);
  k.shm1 = feature_hash(T_SHM1, shape);
  k.shp1 = feature_hash(T_SHP1, shape);
  k.ss0 = feature_hash(T_SS0, sshape);
  k.ssm1 = feature_hash(T_SSM1, sshape);
  k.ssp1 = feature_hash(T_SSP1, sshape);
  k.ssm2 = feature_hash(T_SSM2, sshape);
  k.ssp2 = feature_hash(T_SSP2, sshape);
  k.ss3 = feature_hash(T_SS3, sshape);
  k.first = feature_hash(T_FIRST, sshape);
  for (size_t a = 1; a <= 4 && a <= norm.size(); ++a) {
    k.affix[k.affixes++] = feature_hash(T_PRE + 1000 * a, norm.substr(0, a));
    k.affix[k.affixes++] = feature_hash(T_SUF + 1000 * a, norm.substr(norm.size() - a));
  }
  auto cid = [cluster](uint32_t templ, int div) {
    char32_t id = char32_t(cluster < 0 ? 0x110000 + cluster : cluster / div + 1);
    return feature_hash(templ, one_char(id));
  };
  k.c64 = cid(T_C64, 16);
  k.c256 = cid(T_C256, 4);
  k.c1024 = cid(T_C1024, 1);
  k.cm1 = cid(T_CM1, 4);
  k.cp1 = cid(T_CP1, 4);
  k.csh = cid(T_CSH, 4);
  k.gaz = feature_hash(T_GAZ, gaz);
  k.gazm1 = feature_hash(T_GAZM1, gaz);
  k.gazp1 = feature_hash(T_GAZP1, gaz);
  if (wc >= 0)
    for (int c = 0; c < WORD_CLASSES; ++c) {
      const char32_t band[2] = {char32_t(U'0' + c), char32_t(U'0' + ((wc >> (2 * c)) & 3))};
      k.wc[k.wcs++] = feature_hash(T_WC, std::u32string_view(band, 2));
    }
  char32_t top;
  if (wc < 0) {
    top = char32_t(U'a' - wc);
  } else {
    int best = 0;
    for (int c = 1; c < WORD_CLASSES; ++c)
      if (((wc >> (2 * c)) & 3) > ((wc >> (2 * best)) & 3)) best = c;
    top = char32_t(U'A' + 4 * best + ((wc >> (2 * best)) & 3));
  }
  k.wcsh = feature_hash(T_WCSH, one_char(top));
  k.wcm1 = feature_hash(T_WCM1, one_char(top));
  k.wcp1 = feature_hash(T_WCP1, one_char(top));
  return k;
}

WordKeys word_keys(std::u32string_view word, long row, const NerLexicon& lexicon) {
  std::u32string norm = lower_form(word, true), lower = lower_form(word, false), shape, sshape;
  char32_t last = 0;
  int run = 0;
  for (char32_t c : word) {
    char32_t k = shape_char(c);
    run = (k == last) ? run + 1 : 1;
    last = k;
    if (run <= 4) shape += k;
    if (sshape.empty() || sshape.back() != k) sshape += k;
  }
  uint64_t key = name_key(lower);
  bool g = std::binary_search(lexicon.given.begin(), lexicon.given.end(), key);
  bool f = std::binary_search(lexicon.family.begin(), lexicon.family.end(), key);
  std::u32string_view gaz = g && f ? U"gf" : g ? U"g" : f ? U"f" : U"-";
  uint8_t org_roles = 0;
  const uint32_t org_key = org_word_key(key);
  auto listed = std::lower_bound(lexicon.org_words.begin(), lexicon.org_words.end(), org_key);
  if (listed != lexicon.org_words.end() && *listed == org_key)
    org_roles = lexicon.org_roles[listed - lexicon.org_words.begin()];
  long cluster = (row < 0 || size_t(row) >= lexicon.clusters.size()) ? -1 : lexicon.clusters[row];
  int wc = (row < 0 || size_t(row) >= lexicon.word_class.size()) ? -1 : lexicon.word_class[row];
  WordKeys k = make_keys(norm, shape, sshape, cluster, wc, gaz);
  k.row = row;
  k.org_key = org_key;
  k.org_roles = org_roles;
  k.raw = feature_hash(T_RAW, word);
  k.oov = feature_hash(T_OOV, row < 0 ? U"o" : U"v");
  k.letter = !word.empty() && is_letter(word[0]);
  k.any_lower = std::any_of(word.begin(), word.end(), lower_char);
  k.any_upper = std::any_of(word.begin(), word.end(), upper_char);
  k.upper_first = !word.empty() && upper_char(word[0]);
  return k;
}

}  // namespace

WordMemo::Word& WordMemo::entry(std::u32string_view word, const NerLexicon& lexicon, uint64_t hash) {
  if (Word* known = words_.find(word, hash)) return *known;
  Word w;
  w.keys = word_keys(word, vector_table().find_word(word), lexicon);
  return words_.add(word, std::move(w), hash);
}

const WordKeys& WordMemo::keys(std::u32string_view word, const NerLexicon& lexicon) {
  make_room(1);
  return entry(word, lexicon, WordTable<Word>::hash(word)).keys;
}

void WordMemo::make_room(size_t coming) {
  if (words_.size() + coming > LIMIT) words_.clear();
}

namespace {

// Whose words a feature reads: the token's own word alone, one neighbour's
// alone (the word before, after, two before, two after), or more than one
// word or the sentence. The tagger adds up the weights of the features that
// read one word once per distinct word (WordMemo) and looks up only the
// others per token.
enum class Reads { own, before1, after1, before2, after2, context };

// Every feature of one token, in the order the trainer stores them: `m2`, `m1`
// the keys of the words two and one before it, `c` its own, `p1`, `p2` those
// after it (edge marks past the sentence), `casing` the sentence's casing key,
// `first` whether the token opens the sentence, `org` its place in a listed
// organisation name (listed_organisations). `visit(reads, key)` is called
// once per feature. Inlined, so that each caller keeps only the features it reads.
template <class Visit>
[[gnu::always_inline]] inline void token_features(const WordKeys& m2, const WordKeys& m1, const WordKeys& c,
                                                  const WordKeys& p1, const WordKeys& p2, uint64_t casing, bool first,
                                                  uint8_t org, Visit&& visit) {
  static const uint64_t bias = feature_hash(T_BIAS, U"");
  using R = Reads;
  visit(R::own, bias);
  visit(R::own, c.w0);
  visit(R::before1, m1.wm1);
  visit(R::after1, p1.wp1);
  visit(R::before2, m2.wm2);
  visit(R::after2, p2.wp2);
  visit(R::own, c.sh0);
  visit(R::own, c.ss0);
  visit(R::before1, m1.shm1);
  visit(R::after1, p1.shp1);
  visit(R::before1, m1.ssm1);
  visit(R::after1, p1.ssp1);
  visit(R::before2, m2.ssm2);
  visit(R::after2, p2.ssp2);
  for (uint8_t a = 0; a < c.affixes; ++a) visit(R::own, c.affix[a]);
  visit(R::context, mix(m1.bi_l, c.w0));
  visit(R::context, mix(c.bi_r, p1.w0));
  visit(R::context, mix(casing, c.ss0));
  visit(R::context, mix(casing, c.w0));
  if (first) visit(R::context, c.first);
  visit(R::own, mix(c.oov, c.ss0));
  visit(R::context, mix(mix(m1.ss3, c.ss0), p1.ssp1));
  visit(R::own, c.raw);
  // Cluster ids: of this word at three sizes, of its neighbours at 256.
  visit(R::own, c.c64);
  visit(R::own, c.c256);
  visit(R::own, c.c1024);
  visit(R::before1, m1.cm1);
  visit(R::after1, p1.cp1);
  visit(R::own, mix(c.csh, c.ss0));
  visit(R::own, mix(c.gaz, c.ss0));
  visit(R::before1, m1.gazm1);
  visit(R::after1, p1.gazp1);
  // The vector classifier's view of this word (each class's band, and the
  // likeliest class with the shape) and of its neighbours (likeliest class).
  for (uint8_t w = 0; w < c.wcs; ++w) visit(R::own, c.wc[w]);
  visit(R::own, mix(c.wcsh, c.ss0));
  visit(R::before1, m1.wcm1);
  visit(R::after1, p1.wcp1);
  // Inside a listed organisation name: the token's place in it, alone and with the token's short shape.
  if (org) {
    static const auto keys = [] {
      std::array<uint64_t, 1 + 4> k{};
      for (size_t c = 1; c < k.size(); ++c) k[c] = feature_hash(T_ORG, one_char(char32_t(c)));
      return k;
    }();
    visit(R::context, keys[org]);
    visit(R::context, mix(keys[org] ^ T_ORGSH, c.ss0));
  }
}

const WordKeys& sentence_start() {
  static const WordKeys k = make_keys(U"<s>", U"<s>", U"<s>", -2, -2, U"<s>");
  return k;
}

const WordKeys& sentence_end() {
  static const WordKeys k = make_keys(U"</s>", U"</s>", U"</s>", -2, -2, U"</s>");
  return k;
}

// The casing key of a sentence of words `word(0)` .. `word(n - 1)`: all caps,
// all lower, title case (most words capitalised) or ordinary.
template <class WordAt>
uint64_t casing_key(size_t n, WordAt word) {
  size_t upper = 0, lower = 0, title = 0, wordy = 0;
  for (size_t i = 0; i < n; ++i) {
    const WordKeys& w = word(i);
    if (!w.letter) continue;
    ++wordy;
    if (!w.any_lower) ++upper;
    if (!w.any_upper) ++lower;
    if (w.upper_first) ++title;
  }
  char32_t casing_char = U'n';
  if (wordy >= 2) {
    if (upper == wordy) casing_char = U'A';
    else if (lower == wordy) casing_char = U'l';
    else if (title * 10 >= wordy * 7) casing_char = U'T';
  }
  return feature_hash(T_CASE, one_char(casing_char));
}

// listed_organisations over the words `word(0)` .. `word(n - 1)`; nothing
// to look up in a sentence without a word that can open a listed name.
template <class WordAt>
std::vector<uint8_t> organisation_parts(size_t n, WordAt word, const NerLexicon& lexicon) {
  bool opens = false;
  for (size_t i = 0; i < n && !opens; ++i) opens = word(i).org_roles & (ORG_OPENS | ORG_WHOLE);
  if (!opens) return std::vector<uint8_t>(n, 0);
  std::vector<uint32_t> keys(n);
  std::vector<uint8_t> roles(n);
  for (size_t i = 0; i < n; ++i) keys[i] = word(i).org_key, roles[i] = word(i).org_roles;
  return listed_organisations(keys, roles, lexicon);
}

}  // namespace

SentenceFeatures sentence_features(const std::vector<std::u32string_view>& words, const NerLexicon& lexicon,
                                   WordMemo* memo) {
  WordMemo local;
  if (!memo) memo = &local;
  SentenceFeatures sf;
  if (lexicon.mean.size() == VECTOR_DIM) sf.mean = lexicon.mean.data();
  const size_t n = words.size();
  // Each word's keys, copied: the memo may forget them at its size bound.
  std::vector<WordKeys> word(n);
  for (size_t i = 0; i < n; ++i) word[i] = memo->keys(words[i], lexicon);
  auto at = [&](long i) -> const WordKeys& {
    return i < 0 ? sentence_start() : (size_t(i) >= n ? sentence_end() : word[i]);
  };
  sf.vector_row.resize(n);
  for (size_t i = 0; i < n; ++i) sf.vector_row[i] = word[i].row;
  const uint64_t casing = casing_key(n, [&](size_t i) -> const WordKeys& { return word[i]; });
  const std::vector<uint8_t> org = organisation_parts(n, [&](size_t i) -> const WordKeys& { return word[i]; }, lexicon);
  sf.keys.reserve(n * 48);
  sf.first.reserve(n + 1);
  sf.shape_key.resize(n);
  for (size_t k = 0; k < n; ++k) {
    sf.first.push_back(static_cast<uint32_t>(sf.keys.size()));
    const long i = static_cast<long>(k);
    token_features(at(i - 2), at(i - 1), word[k], at(i + 1), at(i + 2), casing, k == 0, org[k],
                   [&](Reads, uint64_t key) { sf.keys.push_back(key); });
    sf.shape_key[k] = word[k].ss0;
  }
  sf.first.push_back(static_cast<uint32_t>(sf.keys.size()));
  return sf;
}

uint64_t transition_key(int prev) { return feature_hash(T_PREV, std::u32string(1, char32_t(prev + 2))); }

uint64_t shape_transition_key(int prev, uint64_t shape_key) { return mix(transition_key(prev) ^ T_PREV_S, shape_key); }

namespace {

// The shape of the allowed tag sequences the decoder walks. O, an entity's
// beginning and a single-word entity (the "outside" tags) may each follow
// the same tags: O and the last or single-word tag of any type. An entity's
// inside and last parts follow only that type's beginning or inside.
struct Lattice {
  int8_t outside_from[NER_TAGS];  // the tags an outside tag may follow, ascending
  int outside_count = 0;
  bool follows[NER_TAGS][NER_TAGS];  // [p][t]: whether t may follow p
  bool opens[NER_TAGS];              // whether a sentence may start on the tag
  bool closes[NER_TAGS];             // whether a sentence may end on it
};
const Lattice& lattice() {
  static const Lattice l = [] {
    Lattice l{};
    for (int p = 0; p < NER_TAGS; ++p)
      if (tag_may_follow(p, 0)) l.outside_from[l.outside_count++] = static_cast<int8_t>(p);
    for (int p = 0; p < NER_TAGS; ++p)
      for (int t = 0; t < NER_TAGS; ++t) l.follows[p][t] = tag_may_follow(p, t);
    for (int t = 0; t < NER_TAGS; ++t) {
      l.opens[t] = tag_may_follow(-1, t);
      l.closes[t] = tag_may_end(t);
    }
    return l;
  }();
  return l;
}

// Four tags' scores in the lanes of one vector register: the decoder adds
// and compares one predecessor's sums for every tag at once.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
constexpr size_t BLOCKS = (NER_TAGS + 3) / 4;
constexpr float NONE = -1e30f;  // the score of a tag no allowed sequence reaches

// Block q of a row of NER_TAGS floats; the last block holds zeros past the
// row's end, so nothing is read past it.
inline F4 block(const float* row, size_t q) {
  F4 v{};
  if (q + 1 < BLOCKS) std::memcpy(&v, row + 4 * q, sizeof(F4));
  else v[0] = row[NER_TAGS - 1];
  static_assert(NER_TAGS == 4 * (BLOCKS - 1) + 1);
  return v;
}

}  // namespace

void best_tags(const float* emit, size_t n, const float* const* trans, std::vector<float>& scores, int* tags) {
  if (n == 0) return;
  const Lattice& lat = lattice();
  // The best score of a sequence ending in each tag, token after token.
  // Which predecessor gave it is worked out again only for the tags the
  // best sequence passes through, on the way back.
  if (scores.size() < n * NER_TAGS) scores.resize(n * NER_TAGS);
  float* best = scores.data();
  for (int t = 0; t < NER_TAGS; ++t) best[t] = lat.opens[t] ? emit[t] + trans[0][t] : NONE;
  for (size_t i = 1; i < n; ++i) {
    const float* prev = &best[(i - 1) * NER_TAGS];
    const float* row = trans[i] + NER_TAGS;  // the rows after each tag; the start row is not read past token 0
    // Outside tags, every lane at once (the lanes of inside and last parts
    // are worked out apart below). The largest sum is the same number
    // whichever predecessor gives it.
    F4 top[BLOCKS];
    for (F4& b : top) b = F4{} + NONE;
    for (int k = 0; k < lat.outside_count; ++k) {
      const int p = lat.outside_from[k];
      if (prev[p] == NONE) continue;
#pragma GCC unroll 8
      for (size_t q = 0; q < BLOCKS; ++q) {
        const F4 sum = prev[p] + block(row + p * NER_TAGS, q);
        top[q] = sum > top[q] ? sum : top[q];
      }
    }
    // An entity's inside and last parts: type q's are lanes 2 and 3 of
    // block q, and follow only its beginning and inside.
    const I4 inside_lanes = {0, 0, -1, -1};
    for (size_t q = 0; q < NER_TYPES.size(); ++q) {
      F4 inside = F4{} + NONE;
      for (int p : {tag_of(static_cast<int>(q), TAG_B), tag_of(static_cast<int>(q), TAG_I)}) {
        if (prev[p] == NONE) continue;
        const F4 sum = prev[p] + block(row + p * NER_TAGS, q);
        inside = sum > inside ? sum : inside;
      }
      top[q] = inside_lanes ? inside : top[q];
    }
    float* cur = &best[i * NER_TAGS];
    for (size_t q = 0; q < BLOCKS; ++q) {
      const F4 v = top[q] != NONE ? top[q] + block(emit + i * NER_TAGS, q) : F4{} + NONE;
      std::memcpy(cur + 4 * q, &v, q + 1 < BLOCKS ? sizeof(F4) : sizeof(float) * (NER_TAGS - 4 * q));
    }
  }
  int last = 0;
  const float* end = &best[(n - 1) * NER_TAGS];
  for (int t = 1; t < NER_TAGS; ++t)
    if (lat.closes[t] && end[t] > end[last]) last = t;
  for (size_t i = n; i-- > 0;) {
    tags[i] = last;
    if (i == 0) break;
    // The predecessor that gave the tag its score: the first allowed one,
    // in ascending order, whose sum is largest (ties go to the lowest tag).
    const float* prev = &best[(i - 1) * NER_TAGS];
    const float* row = trans[i] + NER_TAGS;
    const bool outside = lat.follows[0][last];
    const int8_t inside_from[2] = {static_cast<int8_t>(outside ? 0 : last - part_of_tag(last) + TAG_B),
                                   static_cast<int8_t>(outside ? 0 : last - part_of_tag(last) + TAG_I)};
    const int8_t* from_list = outside ? lat.outside_from : inside_from;
    const int count = outside ? lat.outside_count : 2;
    float top = NONE;
    int from = -1;
    for (int k = 0; k < count; ++k) {
      const int p = from_list[k];
      if (prev[p] == NONE) continue;
      const float v = prev[p] + row[p * NER_TAGS + last];
      if (v > top) top = v, from = p;
    }
    last = from;
  }
}

std::vector<int> best_tags(const std::vector<float>& emit, const std::vector<const float*>& trans) {
  const size_t n = emit.size() / NER_TAGS;
  std::vector<int> tags(n, 0);
  std::vector<float> scores;
  best_tags(emit.data(), n, trans.data(), scores, tags.data());
  return tags;
}

namespace {

// The centred unit vector of token j (zeros outside the sentence or without a vector).
void token_vector(const SentenceFeatures& sf, long j, float* o) {
  long row = (j < 0 || size_t(j) >= sf.vector_row.size()) ? -1 : sf.vector_row[j];
  if (row < 0) {
    std::fill(o, o + VECTOR_DIM, 0.0f);
    return;
  }
  vector_table().vector(row, o);
  for (int pass = 0; pass < (sf.mean ? 2 : 1); ++pass) {
    if (pass == 1)
      for (size_t k = 0; k < VECTOR_DIM; ++k) o[k] -= sf.mean[k];
    double n2 = 0;
    for (size_t k = 0; k < VECTOR_DIM; ++k) n2 += double(o[k]) * o[k];
    if (n2 > 0) {
      float inv = static_cast<float>(1.0 / std::sqrt(n2));
      for (size_t k = 0; k < VECTOR_DIM; ++k) o[k] *= inv;
    }
  }
}

}  // namespace

void dense_input(const SentenceFeatures& sf, size_t i, float* out) {
  for (int d = -1; d <= 1; ++d) token_vector(sf, static_cast<long>(i) + d, out + (d + 1) * VECTOR_DIM);
}

size_t NerModel::slot(uint64_t key) const { return mix(key, 0x51ED27u) & mask_; }

void NerModel::add_at(size_t slot, uint64_t key, float* scores) const {
  if (table_.empty()) return;
  for (size_t h = slot;; h = (h + 1) & mask_) {
    const Entry& e = table_[h];
    if (e.scale == 0) return;
    if (e.key == key) {
      // Copied out (int8 weights may alias the scores) and in blocks of four
      // tags, so that the compiler uses vector registers.
      int8_t w[NER_TAGS];
      std::memcpy(w, e.w, NER_TAGS);
      const float sc = e.scale;
      constexpr int BLOCKS = NER_TAGS / 4 * 4;
      for (int t = 0; t < BLOCKS; ++t) scores[t] += w[t] * sc;
      for (int t = BLOCKS; t < NER_TAGS; ++t) scores[t] += w[t] * sc;
      return;
    }
  }
}

void NerModel::prefetch_at(size_t slot) const {
  if (!table_.empty()) __builtin_prefetch(&table_[slot]);
}

void NerModel::add(uint64_t key, float* scores) const { add_at(slot(key), key, scores); }

void NerModel::prefetch(uint64_t key) const { prefetch_at(slot(key)); }

template <class T>
T* NerModel::LargePages<T>::allocate(size_t n) {
#ifdef MADV_HUGEPAGE
  constexpr size_t PAGE = size_t(2) << 20;
  const size_t bytes = (n * sizeof(T) + PAGE - 1) / PAGE * PAGE;
  void* p = std::aligned_alloc(PAGE, bytes);
  if (!p) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);  // only a hint: without large pages the table works the same
  return static_cast<T*>(p);
#else
  return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
#endif
}

template <class T>
void NerModel::LargePages<T>::deallocate(T* p, size_t) {
#ifdef MADV_HUGEPAGE
  std::free(p);
#else
  ::operator delete(p, std::align_val_t(alignof(T)));
#endif
}

template struct NerModel::LargePages<NerModel::Entry>;

namespace {

// A dot product of n floats in a fixed order; eight running sums let the
// compiler use vector registers.
float dot(const float* a, const float* b, size_t n) {
  float acc[8] = {};
  size_t d = 0;
  for (; d + 8 <= n; d += 8)
    for (size_t k = 0; k < 8; ++k) acc[k] += a[d + k] * b[d + k];
  for (; d < n; ++d) acc[0] += a[d] * b[d];
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

}  // namespace

void NerModel::project(const float* unit, float* out) const {
  static_assert(NER_DENSE == 3 * VECTOR_DIM);
  // The dense input of a token is the vectors of the previous, its own and
  // the next word: a word's vector meets the first third of the weights from
  // the token after it, the middle third from its own, the last from the one before.
  for (int part = 0; part < 3; ++part)
    for (int t = 0; t < NER_TAGS; ++t)
      out[part * NER_TAGS + t] =
          dense_t_.empty() ? 0.0f : dot(unit, &dense_t_[size_t(t) * NER_DENSE + size_t(part) * VECTOR_DIM], VECTOR_DIM);
}

const float* WordMemo::projection(const NerModel& m, long row, const float* mean) {
  auto it = projections_.find(row);
  if (it != projections_.end()) return it->second.data();
  if (projections_.size() >= LIMIT) projections_.clear();
  it = projections_.try_emplace(row).first;
  SentenceFeatures one;
  one.vector_row = {row};
  one.mean = mean;
  float unit[VECTOR_DIM];
  token_vector(one, 0, unit);
  m.project(unit, it->second.data());
  return it->second.data();
}

std::vector<const float*> WordMemo::projections(const NerModel& m, const std::vector<long>& rows,
                                                const float* mean) {
  // Forgetting happens before the sentence, never during it: the
  // projections handed out must live until the sentence is decoded.
  if (projections_.size() + rows.size() > LIMIT) projections_.clear();
  std::vector<const float*> out(rows.size(), nullptr);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] >= 0) out[i] = projection(m, rows[i], mean);
  return out;
}

NerModel NerModel::from_bytes(std::string_view raw) {
  NerModel m;
  if (raw.size() < 24 || raw.substr(0, 8) != std::string_view("TWNER05\0", 8))
    throw std::runtime_error("entity model is damaged");
  uint32_t tags, dense, n, rows, ngiven, nfamily;
  std::memcpy(&tags, raw.data() + 8, 4);
  std::memcpy(&dense, raw.data() + 12, 4);
  std::memcpy(&n, raw.data() + 16, 4);
  std::memcpy(&rows, raw.data() + 20, 4);
  if (tags != NER_TAGS || dense != NER_DENSE) throw std::runtime_error("entity model does not fit this program");
  size_t head = 24 + 4ull * dense * tags + 8ull * n + 4ull * n + size_t(n) * tags + 3ull * rows;
  if (raw.size() < head + 8) throw std::runtime_error("entity model is damaged");
  std::memcpy(&ngiven, raw.data() + head, 4);
  std::memcpy(&nfamily, raw.data() + head + 4, 4);
  const size_t orgs_at = head + 8 + 8ull * ngiven + 8ull * nfamily + 4ull * VECTOR_DIM;
  if (raw.size() < orgs_at + 8) throw std::runtime_error("entity model is damaged");
  uint32_t norg_words, norg_names;
  std::memcpy(&norg_words, raw.data() + orgs_at, 4);
  std::memcpy(&norg_names, raw.data() + orgs_at + 4, 4);
  if (raw.size() != orgs_at + 8 + 5ull * norg_words + 4ull * norg_names)
    throw std::runtime_error("entity model is damaged");
  const char* p = raw.data() + 24;
  std::vector<float> by_input(size_t(dense) * tags);
  std::memcpy(by_input.data(), p, 4ull * dense * tags);
  m.dense_t_.resize(by_input.size());
  for (size_t d = 0; d < dense; ++d)
    for (size_t t = 0; t < tags; ++t) m.dense_t_[t * dense + d] = by_input[d * tags + t];
  p += 4ull * dense * tags;
  std::vector<uint64_t> keys(n);
  std::memcpy(keys.data(), p, 8ull * n);
  p += 8ull * n;
  std::vector<float> scale(n);
  std::memcpy(scale.data(), p, 4ull * n);
  p += 4ull * n;
  const char* weights = p;
  p += size_t(n) * tags;
  size_t cap = 1;
  while (cap < n + n / 2 + 2) cap <<= 1;
  m.table_.assign(cap, Entry{});
  m.mask_ = cap - 1;
  for (size_t i = 0; i < n; ++i) {
    // A feature whose weights are all 0 adds nothing; 0 marks empty slots.
    if (!(scale[i] > 0)) continue;
    uint64_t h = mix(keys[i], 0x51ED27u) & m.mask_;
    while (m.table_[h].scale != 0) h = (h + 1) & m.mask_;
    Entry& e = m.table_[h];
    e.key = keys[i];
    e.scale = scale[i];
    std::memcpy(e.w, weights + i * tags, tags);
    ++m.count_;
  }
  m.lexicon_.clusters.resize(rows);
  std::memcpy(m.lexicon_.clusters.data(), p, 2ull * rows);
  p += 2ull * rows;
  m.lexicon_.word_class.resize(rows);
  std::memcpy(m.lexicon_.word_class.data(), p, rows);
  p += rows + 8;
  m.lexicon_.given.resize(ngiven);
  std::memcpy(m.lexicon_.given.data(), p, 8ull * ngiven);
  p += 8ull * ngiven;
  m.lexicon_.family.resize(nfamily);
  std::memcpy(m.lexicon_.family.data(), p, 8ull * nfamily);
  p += 8ull * nfamily;
  m.lexicon_.mean.resize(VECTOR_DIM);
  std::memcpy(m.lexicon_.mean.data(), p, 4ull * VECTOR_DIM);
  p += 4ull * VECTOR_DIM + 8;
  m.lexicon_.org_words.resize(norg_words);
  std::memcpy(m.lexicon_.org_words.data(), p, 4ull * norg_words);
  p += 4ull * norg_words;
  m.lexicon_.org_roles.assign(p, p + norg_words);
  p += norg_words;
  m.lexicon_.org_names.resize(norg_names);
  std::memcpy(m.lexicon_.org_names.data(), p, 4ull * norg_names);
  return m;
}

const NerModel& ner_model() {
  static const NerModel model = load_ner_model();
  return model;
}

NerModel load_ner_model() {
  std::string_view blob(tw_ner_model_data, static_cast<size_t>(tw_ner_model_end - tw_ner_model_data));
  if (blob.empty()) return NerModel{};
  // "TWZ1", u64 raw size, zlib stream.
  if (blob.size() < 12 || blob.substr(0, 4) != "TWZ1") throw std::runtime_error("entity model is damaged");
  uint64_t raw_size;
  std::memcpy(&raw_size, blob.data() + 4, 8);
  std::string raw(raw_size, '\0');
  uLongf out = static_cast<uLongf>(raw_size);
  int rc = uncompress(reinterpret_cast<Bytef*>(raw.data()), &out, reinterpret_cast<const Bytef*>(blob.data() + 12),
                      static_cast<uLong>(blob.size() - 12));
  if (rc != Z_OK || out != raw_size) throw std::runtime_error("entity model is damaged");
  return NerModel::from_bytes(raw);
}

namespace {

// Adds what the word vectors contribute to the emission scores `emit` of
// the sentence `sf` (its vector rows and short shapes) and decodes.
std::vector<int> decode(const NerModel& m, const SentenceFeatures& sf, std::vector<float>& emit, WordMemo& memo) {
  size_t n = sf.size();
  // What each token's vector adds to the next token's scores (first
  // NER_TAGS), its own (next NER_TAGS) and the previous token's (last
  // NER_TAGS); nothing without a vector.
  const std::vector<const float*> proj = memo.projections(m, sf.vector_row, sf.mean);
  for (size_t i = 0; i < n; ++i) {
    float* scores = &emit[i * NER_TAGS];
    // In a fixed order (before, own, after), so scores never depend on what the memo held.
    if (i > 0 && proj[i - 1])
      for (int t = 0; t < NER_TAGS; ++t) scores[t] += proj[i - 1][t];
    if (proj[i])
      for (int t = 0; t < NER_TAGS; ++t) scores[t] += proj[i][NER_TAGS + t];
    if (i + 1 < n && proj[i + 1])
      for (int t = 0; t < NER_TAGS; ++t) scores[t] += proj[i + 1][2 * NER_TAGS + t];
  }
  return best_tags(emit, memo.transitions(m, sf.shape_key));
}

}  // namespace

std::vector<int> tag_sentence(const NerModel& m, const SentenceFeatures& sf, WordMemo* memo) {
  WordMemo local;
  if (!memo) memo = &local;
  size_t n = sf.size();
  std::vector<float> emit(n * NER_TAGS, 0.0f);
  // The weights of a token's features are fetched from memory while the
  // tokens two places before it are scored.
  constexpr size_t AHEAD = 2;
  for (size_t i = 0; i < std::min(n, AHEAD); ++i)
    for (uint64_t f : sf.features(i)) m.prefetch(f);
  for (size_t i = 0; i < n; ++i) {
    if (i + AHEAD < n)
      for (uint64_t f : sf.features(i + AHEAD)) m.prefetch(f);
    for (uint64_t f : sf.features(i)) m.add(f, &emit[i * NER_TAGS]);
  }
  return decode(m, sf, emit, *memo);
}

void WordMemo::make_transition_room(size_t coming) {
  // Forgetting happens before the sentence, never during it: the tables
  // handed out must live until the sentence is decoded.
  if (transitions_.size() + coming <= TRANSITION_LIMIT) return;
  transitions_.clear();
  ++transitions_round_;
}

const float* WordMemo::transition_table(const NerModel& m, uint64_t shape_key) {
  auto [it, added] = transitions_.try_emplace(shape_key);
  if (added) {
    // As transition_tables: each row from 0, the transition's weights, then the shape's.
    float* table = it->second.data();
    std::fill(table, table + it->second.size(), 0.0f);
    for (int p = -1; p < NER_TAGS; ++p) {
      m.add(transition_key(p), &table[(p + 1) * NER_TAGS]);
      m.add(shape_transition_key(p, shape_key), &table[(p + 1) * NER_TAGS]);
    }
  }
  return it->second.data();
}

std::vector<const float*> WordMemo::transitions(const NerModel& m, const std::vector<uint64_t>& shape_key) {
  make_transition_room(shape_key.size());
  std::vector<const float*> out(shape_key.size());
  for (size_t i = 0; i < shape_key.size(); ++i) out[i] = transition_table(m, shape_key[i]);
  return out;
}

namespace {

// What the one-word features of `w` add to the scores of the tokens that
// read it (WordMemo::Word::parts), in the order token_features lists them.
void score_word(const NerModel& m, const WordKeys& w, float* parts) {
  std::fill(parts, parts + WordMemo::WORD_PARTS * NER_TAGS, 0.0f);
  std::array<std::pair<Reads, uint64_t>, 64> keys;
  size_t n = 0;
  token_features(w, w, w, w, w, 0, false, 0, [&](Reads r, uint64_t key) {
    if (r != Reads::context && n < keys.size()) keys[n++] = {r, key};
  });
  for (size_t i = 0; i < n; ++i) m.prefetch(keys[i].second);
  for (size_t i = 0; i < n; ++i) m.add(keys[i].second, parts + static_cast<size_t>(keys[i].first) * NER_TAGS);
}

}  // namespace

const WordMemo::Word& WordMemo::scored(std::u32string_view word, const NerModel& m) {
  return scored_entry(word, m, WordTable<Word>::hash(word));
}

WordMemo::Word& WordMemo::scored_entry(std::u32string_view word, const NerModel& m, uint64_t hash) {
  Word& w = entry(word, m.lexicon(), hash);
  if (!w.scored) {
    score_word(m, w.keys, w.parts.data());
    if (w.keys.row >= 0) {
      const float* mean = m.lexicon().mean.size() == VECTOR_DIM ? m.lexicon().mean.data() : nullptr;
      const float* p = projection(m, w.keys.row, mean);
      std::copy(p, p + w.projection.size(), w.projection.begin());
    }
    w.scored = true;
  }
  return w;
}

const WordMemo::Word& WordMemo::edge(bool end, const NerModel& m) {
  Word& w = edges_[end ? 1 : 0];
  if (!w.scored) {
    w.keys = end ? sentence_end() : sentence_start();
    score_word(m, w.keys, w.parts.data());
    w.scored = true;
  }
  return w;
}

std::vector<int> tag_words(const NerModel& m, const std::vector<std::u32string_view>& words, WordMemo& memo) {
  static_assert(WordMemo::WORD_PARTS == static_cast<size_t>(Reads::context));
  const size_t n = words.size();
  // The words of one sentence stay in the memo while it is tagged; a
  // sentence longer than the memo's bound is tagged feature by feature.
  if (n > WordMemo::LIMIT) return tag_sentence(m, sentence_features(words, m.lexicon(), &memo), &memo);
  memo.make_room(n);
  memo.make_transition_room(n);
  std::vector<const WordMemo::Word*>& word = memo.sentence_;
  std::vector<const float*>& trans = memo.sentence_transitions_;
  word.resize(n);
  trans.resize(n);
  // Every word's slot is asked for before the first is looked up, and
  // every known word's entry before the first is read: the waits overlap.
  std::vector<uint64_t>& hashes = memo.hashes_;
  std::vector<WordMemo::Word*>& known = memo.known_;
  hashes.resize(n);
  known.resize(n);
  for (size_t i = 0; i < n; ++i) {
    hashes[i] = WordTable<WordMemo::Word>::hash(words[i]);
    memo.words_.prefetch(hashes[i]);
  }
  for (size_t i = 0; i < n; ++i) {
    known[i] = memo.words_.find(words[i], hashes[i]);
    if (!known[i]) continue;
    const char* from = reinterpret_cast<const char*>(known[i]);
    const char* to = reinterpret_cast<const char*>(&known[i]->keys.wm1);
    for (const char* p = from; p < to; p += 64) __builtin_prefetch(p);
  }
  for (size_t i = 0; i < n; ++i) {
    WordMemo::Word& w = known[i] && known[i]->scored ? *known[i] : memo.scored_entry(words[i], m, hashes[i]);
    if (w.transitions_round != memo.transitions_round_) {
      w.transitions = memo.transition_table(m, w.keys.ss0);
      w.transitions_round = memo.transitions_round_;
    }
    word[i] = &w;
    trans[i] = w.transitions;
  }
  const WordMemo::Word& start = memo.edge(false, m);
  const WordMemo::Word& end = memo.edge(true, m);
  auto at = [&](long i) -> const WordMemo::Word& { return i < 0 ? start : (size_t(i) >= n ? end : *word[i]); };
  const uint64_t casing = casing_key(n, [&](size_t i) -> const WordKeys& { return word[i]->keys; });
  const std::vector<uint8_t> org =
      organisation_parts(n, [&](size_t i) -> const WordKeys& { return word[i]->keys; }, m.lexicon());
  // The features that read more than one word, token after token.
  std::vector<uint64_t>& context = memo.context_;
  std::vector<size_t>& slots = memo.context_slots_;
  std::vector<uint32_t>& first = memo.first_;
  context.clear();
  first.resize(n + 1);
  for (size_t k = 0; k < n; ++k) {
    first[k] = static_cast<uint32_t>(context.size());
    const long i = static_cast<long>(k);
    token_features(at(i - 2).keys, at(i - 1).keys, word[k]->keys, at(i + 1).keys, at(i + 2).keys, casing, k == 0,
                   org[k], [&](Reads r, uint64_t key) {
                     if (r == Reads::context) context.push_back(key);
                   });
  }
  first[n] = static_cast<uint32_t>(context.size());
  slots.resize(context.size());
  for (size_t f = 0; f < context.size(); ++f) slots[f] = m.slot(context[f]);
  std::vector<float>& emit = memo.emit_;
  emit.resize(n * NER_TAGS);
  constexpr size_t AHEAD = 2;
  for (size_t j = 0; j < std::min(n, AHEAD); ++j)
    for (uint32_t f = first[j]; f < first[j + 1]; ++f) m.prefetch_at(slots[f]);
  for (size_t k = 0; k < n; ++k) {
    if (k + AHEAD < n)
      for (uint32_t f = first[k + AHEAD]; f < first[k + AHEAD + 1]; ++f) m.prefetch_at(slots[f]);
    const long i = static_cast<long>(k);
    const float* own = &word[k]->parts[0];
    const float* before1 = &at(i - 1).parts[NER_TAGS];
    const float* after1 = &at(i + 1).parts[2 * NER_TAGS];
    const float* before2 = &at(i - 2).parts[3 * NER_TAGS];
    const float* after2 = &at(i + 2).parts[4 * NER_TAGS];
    // The token's scores in vector lanes, each tag's sum in the same order
    // as one part after another.
    F4 sum[BLOCKS];
    for (size_t q = 0; q < BLOCKS; ++q)
      sum[q] = ((((F4{} + block(own, q)) + block(before1, q)) + block(after1, q)) + block(before2, q)) +
               block(after2, q);
    if (first[k] < first[k + 1]) {
      float scores[4 * BLOCKS];
      std::memcpy(scores, sum, sizeof(sum));
      for (uint32_t f = first[k]; f < first[k + 1]; ++f) m.add_at(slots[f], context[f], scores);
      std::memcpy(sum, scores, sizeof(sum));
    }
    // Then what the word vectors add, in the order decode adds them: the
    // word before's, its own, the word after's.
    if (k > 0 && word[k - 1]->keys.row >= 0)
      for (size_t q = 0; q < BLOCKS; ++q) sum[q] += block(&word[k - 1]->projection[0], q);
    if (word[k]->keys.row >= 0)
      for (size_t q = 0; q < BLOCKS; ++q) sum[q] += block(&word[k]->projection[NER_TAGS], q);
    if (k + 1 < n && word[k + 1]->keys.row >= 0)
      for (size_t q = 0; q < BLOCKS; ++q) sum[q] += block(&word[k + 1]->projection[2 * NER_TAGS], q);
    std::memcpy(&emit[k * NER_TAGS], sum, sizeof(float) * NER_TAGS);
  }
  std::vector<int> tags(n, 0);
  best_tags(emit.data(), n, trans.data(), memo.scores_, tags.data());
  return tags;
}

std::vector<TagRun> runs_of(const std::vector<int>& tags) {
  std::vector<TagRun> out;
  size_t start = 0;
  for (size_t i = 0; i < tags.size(); ++i) {
    int p = part_of_tag(tags[i]);
    if (p == TAG_B) start = i;
    if (p == TAG_U) out.push_back({i, i + 1, type_of_tag(tags[i])});
    if (p == TAG_L) out.push_back({start, i + 1, type_of_tag(tags[i])});
  }
  return out;
}

}  // namespace tw::lang
