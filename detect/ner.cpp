// Feature extraction, embedded weights and greedy decoding of the entity tagger.
#include "detect/ner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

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
  T_CP1, T_CSH, T_GAZ, T_GAZM1, T_GAZP1, T_WC, T_WCSH, T_WCM1, T_WCP1,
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

// The strings of one sentence's words that features are made of, kept in one
// buffer: each word's normal form (lower case, digits as 0), its shape (runs
// of a character class cut at four) and its short shape (runs cut at one).
class WordForms {
 public:
  explicit WordForms(const std::vector<std::u32string_view>& words) {
    size_t total = 0;
    for (auto w : words) total += w.size();
    buf_.reserve(3 * total);
    at_.reserve(words.size());
    for (auto w : words) {
      Spans sp;
      sp.norm = append_lower(w, true);
      size_t shape_start = buf_.size();
      char32_t last = 0;
      int run = 0;
      for (char32_t c : w) {
        char32_t k = shape_char(c);
        run = (k == last) ? run + 1 : 1;
        last = k;
        if (run <= 4) buf_ += k;
      }
      sp.shape = {shape_start, buf_.size()};
      size_t short_start = buf_.size();
      for (char32_t c : w) {
        char32_t k = shape_char(c);
        if (buf_.size() == short_start || buf_.back() != k) buf_ += k;
      }
      sp.sshape = {short_start, buf_.size()};
      sp.lower = append_lower(w, false);
      at_.push_back(sp);
    }
  }
  std::u32string_view norm(size_t i) const { return view(at_[i].norm); }
  std::u32string_view shape(size_t i) const { return view(at_[i].shape); }
  std::u32string_view short_shape(size_t i) const { return view(at_[i].sshape); }
  std::u32string_view lower(size_t i) const { return view(at_[i].lower); }

 private:
  using Span = std::array<size_t, 2>;
  struct Spans {
    Span norm, shape, sshape, lower;
  };
  Span append_lower(std::u32string_view w, bool fold_digits) {
    size_t start = buf_.size();
    if (std::all_of(w.begin(), w.end(), [](char32_t c) { return c < 0x80; })) {
      for (char32_t c : w) buf_ += (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
    } else {
      buf_ += to_lower(w);
    }
    if (fold_digits)
      for (size_t i = start; i < buf_.size(); ++i)
        if (is_decimal(buf_[i])) buf_[i] = U'0';
    return {start, buf_.size()};
  }
  std::u32string_view view(Span s) const { return std::u32string_view(buf_).substr(s[0], s[1] - s[0]); }
  std::u32string buf_;
  std::vector<Spans> at_;
};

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

SentenceFeatures sentence_features(const std::vector<std::u32string_view>& words, const NerLexicon& lexicon,
                                   WordMemo* memo) {
  const WordClusters& clusters = lexicon.clusters;
  SentenceFeatures sf;
  if (lexicon.mean.size() == VECTOR_DIM) sf.mean = lexicon.mean.data();
  size_t n = words.size();
  const WordForms forms(words);
  const VectorTable& vt = vector_table();
  sf.vector_row.resize(n);
  size_t upper = 0, lower = 0, title = 0, wordy = 0;
  for (size_t i = 0; i < n; ++i) {
    sf.vector_row[i] = memo ? memo->vector_row(words[i]) : vt.find_word(words[i]);
    if (words[i].empty() || !is_letter(words[i][0])) continue;
    ++wordy;
    bool any_lower = std::any_of(words[i].begin(), words[i].end(), lower_char);
    bool any_upper = std::any_of(words[i].begin(), words[i].end(), upper_char);
    if (!any_lower) ++upper;
    if (!any_upper) ++lower;
    if (upper_char(words[i][0])) ++title;
  }
  // Sentence casing: all caps, all lower, title case (most words capitalised) or ordinary.
  char32_t casing_char = U'n';
  if (wordy >= 2) {
    if (upper == wordy) casing_char = U'A';
    else if (lower == wordy) casing_char = U'l';
    else if (title * 10 >= wordy * 7) casing_char = U'T';
  }
  const uint64_t casing = feature_hash(T_CASE, one_char(casing_char));
  static constexpr std::u32string_view BOS = U"<s>", EOS = U"</s>";
  auto w = [&](long i) { return i < 0 ? BOS : (size_t(i) >= n ? EOS : forms.norm(i)); };
  auto ss = [&](long i) { return i < 0 ? BOS : (size_t(i) >= n ? EOS : forms.short_shape(i)); };
  auto sh = [&](long i) { return i < 0 ? BOS : (size_t(i) >= n ? EOS : forms.shape(i)); };
  // Name-list class of each word: given name, family name, both or neither.
  std::vector<std::u32string_view> gaz(n);
  for (size_t k = 0; k < n; ++k) {
    uint64_t key = name_key(forms.lower(k));
    bool g = std::binary_search(lexicon.given.begin(), lexicon.given.end(), key);
    bool f = std::binary_search(lexicon.family.begin(), lexicon.family.end(), key);
    gaz[k] = g && f ? U"gf" : g ? U"g" : f ? U"f" : U"-";
  }
  static const uint64_t bias = feature_hash(T_BIAS, U"");
  sf.keys.reserve(n * 48);
  sf.first.reserve(n + 1);
  sf.shape_key.resize(n);
  for (size_t k = 0; k < n; ++k) {
    sf.first.push_back(static_cast<uint32_t>(sf.keys.size()));
    long i = static_cast<long>(k);
    auto& f = sf.keys;
    const uint64_t w0 = feature_hash(T_W0, w(i)), ss0 = feature_hash(T_SS0, ss(i));
    f.push_back(bias);
    f.push_back(w0);
    f.push_back(feature_hash(T_WM1, w(i - 1)));
    f.push_back(feature_hash(T_WP1, w(i + 1)));
    f.push_back(feature_hash(T_WM2, w(i - 2)));
    f.push_back(feature_hash(T_WP2, w(i + 2)));
    f.push_back(feature_hash(T_SH0, sh(i)));
    f.push_back(ss0);
    f.push_back(feature_hash(T_SHM1, sh(i - 1)));
    f.push_back(feature_hash(T_SHP1, sh(i + 1)));
    f.push_back(feature_hash(T_SSM1, ss(i - 1)));
    f.push_back(feature_hash(T_SSP1, ss(i + 1)));
    f.push_back(feature_hash(T_SSM2, ss(i - 2)));
    f.push_back(feature_hash(T_SSP2, ss(i + 2)));
    std::u32string_view lw = forms.norm(k);
    for (size_t a = 1; a <= 4 && a <= lw.size(); ++a) {
      f.push_back(feature_hash(T_PRE + 1000 * a, lw.substr(0, a)));
      f.push_back(feature_hash(T_SUF + 1000 * a, lw.substr(lw.size() - a)));
    }
    f.push_back(mix(feature_hash(T_BI_L, w(i - 1)), w0));
    f.push_back(mix(feature_hash(T_BI_R, w(i)), feature_hash(T_W0, w(i + 1))));
    f.push_back(mix(casing, ss0));
    f.push_back(mix(casing, w0));
    if (k == 0) f.push_back(feature_hash(T_FIRST, ss(i)));
    f.push_back(mix(feature_hash(T_OOV, sf.vector_row[k] < 0 ? U"o" : U"v"), ss0));
    f.push_back(mix(mix(feature_hash(T_SS3, ss(i - 1)), ss0), feature_hash(T_SSP1, ss(i + 1))));
    f.push_back(feature_hash(T_RAW, words[k]));
    // Cluster ids: of this word at three sizes, of its neighbours at 256.
    auto cluster = [&](long j) -> long {
      if (j < 0 || size_t(j) >= n) return -2;
      long row = sf.vector_row[j];
      return (row < 0 || size_t(row) >= clusters.size()) ? -1 : clusters[row];
    };
    auto cid = [](uint32_t templ, long c, int div) {
      char32_t id = char32_t(c < 0 ? 0x110000 + c : c / div + 1);
      return feature_hash(templ, one_char(id));
    };
    long c0 = cluster(i);
    f.push_back(cid(T_C64, c0, 16));
    f.push_back(cid(T_C256, c0, 4));
    f.push_back(cid(T_C1024, c0, 1));
    f.push_back(cid(T_CM1, cluster(i - 1), 4));
    f.push_back(cid(T_CP1, cluster(i + 1), 4));
    f.push_back(mix(cid(T_CSH, c0, 4), ss0));
    f.push_back(mix(feature_hash(T_GAZ, gaz[k]), ss0));
    f.push_back(feature_hash(T_GAZM1, k > 0 ? gaz[k - 1] : U"<s>"));
    f.push_back(feature_hash(T_GAZP1, k + 1 < n ? gaz[k + 1] : U"</s>"));
    sf.shape_key[k] = ss0;
    // The vector classifier's view of this word (each class's band, and the
    // likeliest class with the shape) and of its neighbours (likeliest class).
    auto word_class = [&](long j) -> int {
      if (j < 0 || size_t(j) >= n) return -2;
      long row = sf.vector_row[j];
      return (row < 0 || size_t(row) >= lexicon.word_class.size()) ? -1 : lexicon.word_class[row];
    };
    auto top_class = [](int wc) -> char32_t {
      if (wc < 0) return char32_t(U'a' - wc);
      int best = 0;
      for (int c = 1; c < WORD_CLASSES; ++c)
        if (((wc >> (2 * c)) & 3) > ((wc >> (2 * best)) & 3)) best = c;
      return char32_t(U'A' + 4 * best + ((wc >> (2 * best)) & 3));
    };
    int wc0 = word_class(i);
    if (wc0 >= 0)
      for (int c = 0; c < WORD_CLASSES; ++c) {
        const char32_t band[2] = {char32_t(U'0' + c), char32_t(U'0' + ((wc0 >> (2 * c)) & 3))};
        f.push_back(feature_hash(T_WC, std::u32string_view(band, 2)));
      }
    const char32_t top0 = top_class(wc0), top_m1 = top_class(word_class(i - 1)), top_p1 = top_class(word_class(i + 1));
    f.push_back(mix(feature_hash(T_WCSH, one_char(top0)), ss0));
    f.push_back(feature_hash(T_WCM1, one_char(top_m1)));
    f.push_back(feature_hash(T_WCP1, one_char(top_p1)));
  }
  sf.first.push_back(static_cast<uint32_t>(sf.keys.size()));
  return sf;
}

uint64_t transition_key(int prev) { return feature_hash(T_PREV, std::u32string(1, char32_t(prev + 2))); }

uint64_t shape_transition_key(int prev, uint64_t shape_key) { return mix(transition_key(prev) ^ T_PREV_S, shape_key); }

std::vector<int> best_tags(const std::vector<float>& emit, const std::vector<const float*>& trans) {
  // Allowed successors of each tag (row 0: a sentence start), as lists.
  struct Allowed {
    int8_t next[NER_TAGS + 1][NER_TAGS];
    int count[NER_TAGS + 1];
  };
  static const Allowed allowed = [] {
    Allowed a{};
    for (int p = -1; p < NER_TAGS; ++p)
      for (int t = 0; t < NER_TAGS; ++t)
        if (tag_may_follow(p, t)) a.next[p + 1][a.count[p + 1]++] = static_cast<int8_t>(t);
    return a;
  }();
  size_t n = emit.size() / NER_TAGS;
  std::vector<int> tags(n, 0);
  if (n == 0) return tags;
  constexpr float NONE = -1e30f;
  std::vector<float> best(n * NER_TAGS, NONE);
  std::vector<int8_t> back(n * NER_TAGS, -1);
  for (int k = 0; k < allowed.count[0]; ++k) {
    int t = allowed.next[0][k];
    best[t] = emit[t] + trans[0][t];
  }
  for (size_t i = 1; i < n; ++i) {
    float* cur = &best[i * NER_TAGS];
    int8_t* from_tag = &back[i * NER_TAGS];
    for (int p = 0; p < NER_TAGS; ++p) {
      float from = best[(i - 1) * NER_TAGS + p];
      if (from == NONE) continue;
      const float* row = trans[i] + (1 + p) * NER_TAGS;
      for (int k = 0; k < allowed.count[p + 1]; ++k) {
        int t = allowed.next[p + 1][k];
        float v = from + row[t];
        if (v > cur[t]) cur[t] = v, from_tag[t] = static_cast<int8_t>(p);
      }
    }
    for (int t = 0; t < NER_TAGS; ++t)
      if (cur[t] != NONE) cur[t] += emit[i * NER_TAGS + t];
  }
  int last = 0;
  for (int t = 1; t < NER_TAGS; ++t)
    if (tag_may_end(t) && best[(n - 1) * NER_TAGS + t] > best[(n - 1) * NER_TAGS + last]) last = t;
  for (size_t i = n; i-- > 0;) {
    tags[i] = last;
    if (i > 0) last = back[i * NER_TAGS + last];
  }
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

void NerModel::add(uint64_t key, float* scores) const {
  if (table_.empty()) return;
  for (uint64_t h = mix(key, 0x51ED27u) & mask_;; h = (h + 1) & mask_) {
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

void NerModel::prefetch(uint64_t key) const {
  if (!table_.empty()) __builtin_prefetch(&table_[mix(key, 0x51ED27u) & mask_]);
}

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

long WordMemo::vector_row(std::u32string_view word) {
  auto it = rows_.find(word);
  if (it != rows_.end()) return it->second;
  if (rows_.size() >= LIMIT) rows_.clear();
  long row = vector_table().find_word(word);
  rows_.emplace(std::u32string(word), row);
  return row;
}

const float* WordMemo::projection(const NerModel& m, long row, const float* mean) {
  auto it = projections_.find(row);
  if (it != projections_.end()) return it->second.data();
  if (projections_.size() >= LIMIT) projections_.clear();
  SentenceFeatures one;
  one.vector_row = {row};
  one.mean = mean;
  float unit[VECTOR_DIM];
  token_vector(one, 0, unit);
  std::array<float, 3 * NER_TAGS> p;
  m.project(unit, p.data());
  return projections_.emplace(row, p).first->second.data();
}

NerModel NerModel::from_bytes(std::string_view raw) {
  NerModel m;
  if (raw.size() < 24 || raw.substr(0, 8) != std::string_view("TWNER04\0", 8))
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
  size_t need = head + 8 + 8ull * ngiven + 8ull * nfamily + 4ull * VECTOR_DIM;
  if (raw.size() != need) throw std::runtime_error("entity model is damaged");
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

std::vector<int> tag_sentence(const NerModel& m, const SentenceFeatures& sf, WordMemo* memo) {
  WordMemo local;
  if (!memo) memo = &local;
  size_t n = sf.size();
  std::vector<float> emit(n * NER_TAGS, 0.0f);
  // What each token's vector adds to the next token's scores (first
  // NER_TAGS), its own (next NER_TAGS) and the previous token's (last
  // NER_TAGS); nothing without a vector.
  std::vector<float> proj(n * 3 * NER_TAGS, 0.0f);
  std::vector<bool> has(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (sf.vector_row[i] < 0) continue;
    const float* p = memo->projection(m, sf.vector_row[i], sf.mean);
    std::copy(p, p + 3 * NER_TAGS, &proj[i * 3 * NER_TAGS]);
    has[i] = true;
  }
  // The weights of a token's features are fetched from memory while the
  // tokens two places before it are scored.
  constexpr size_t AHEAD = 2;
  for (size_t i = 0; i < std::min(n, AHEAD); ++i)
    for (uint64_t f : sf.features(i)) m.prefetch(f);
  for (size_t i = 0; i < n; ++i) {
    if (i + AHEAD < n)
      for (uint64_t f : sf.features(i + AHEAD)) m.prefetch(f);
    float* scores = &emit[i * NER_TAGS];
    for (uint64_t f : sf.features(i)) m.add(f, scores);
    // In a fixed order (before, own, after), so scores never depend on what the memo held.
    if (i > 0 && has[i - 1])
      for (int t = 0; t < NER_TAGS; ++t) scores[t] += proj[(i - 1) * 3 * NER_TAGS + t];
    if (has[i])
      for (int t = 0; t < NER_TAGS; ++t) scores[t] += proj[i * 3 * NER_TAGS + NER_TAGS + t];
    if (i + 1 < n && has[i + 1])
      for (int t = 0; t < NER_TAGS; ++t) scores[t] += proj[(i + 1) * 3 * NER_TAGS + 2 * NER_TAGS + t];
  }
  std::vector<std::pair<uint64_t, std::vector<float>>> store;
  auto trans = transition_tables(sf.shape_key, [&](uint64_t key, float* scores) { m.add(key, scores); }, store);
  return best_tags(emit, trans);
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
