// Development tool: trains the entity tagger (averaged perceptron, BILOU
// tags) on CoNLL files and writes the compressed weights the program embeds
// (detect/ner_model.twz). Deterministic: fixed seed and file order.
//
// usage: tw-ner-train OUT EPOCHS DATA_DIR [OPTION...] TRAIN_FILE... [--dev DEV_FILE...]
// (each dev file is scored after training, per type on its own tokens; DATA_DIR holds the name lists: faker/person/*.json, census/*.csv.gz)
// Options, all off by default (tools/train_ner.sh names those that make the embedded weights):
//   --titles              keep titles out of person names ("Doctor Gonzales" -> "Gonzales")
//   --silver              the train files after it are silver: titles kept out of their person names, and
//                         their sentences whose person spans are phrases ("X of the Y", "X and Y") left out
//   --both-tokenisations  train on each sentence as our tokeniser splits it and as the corpus did
//   --word-layer          the per-word vector classifier gets a hidden layer of 64 rectified units
//   --taggers N           average N taggers trained on different orders of the sentences
//   --seed S              first seed of the sentence order (default 20261214)
//   --organisations FILE  the organisation names the tagger knows as such ("name<TAB>kind" lines, "#" comments;
//                         tools/ner_data/organisations.txt)
//   --slice               hold out a slice of each train file (every seventh block of 250 sentences) and score
//                         it after training like a dev file: where to compare changes without looking at dev
// TW_NER_ERRORS set in the environment lists each dev error ("FP ORG Acme").
#include <zlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <unordered_map>

#include "core/tool_main.h"
#include "detect/ner.h"
#include "detect/tokenizer.h"
#include "detect/vectors.h"
#include "tools/conll.h"

using namespace tw;
using namespace tw::lang;

namespace {

struct Example {
  std::vector<std::u32string> words;
  SentenceFeatures sf;
  std::vector<int> gold;
  std::vector<std::vector<float>> dense;
};

// The sentence as the program will see it: detokenised, split by our own
// tokeniser (into several sentences where it finds more than one), each of
// our tokens tagged with the gold entity its first character lies in.
// Training on these tokens teaches the tagger the tokens it will meet
// ("al-Sadr" one token, "Arafat's" split as "Arafat" "'s").
std::vector<tools::ConllSentence> retokenise(const tools::ConllSentence& s) {
  auto [text, pos] = tools::detokenise(s.words, s.tags);
  // Gold entity of each gold token: (id, type name), id -1 outside.
  std::vector<int> ent(s.words.size(), -1);
  int id = -1;
  for (size_t i = 0; i < s.tags.size(); ++i) {
    const std::string& t = s.tags[i];
    if (t.size() < 3 || t[1] != '-') continue;
    bool cont = t[0] == 'I' && i > 0 && ent[i - 1] >= 0 && s.tags[i - 1].substr(2) == t.substr(2);
    ent[i] = cont ? id : ++id;
  }
  std::vector<tools::ConllSentence> out;
  int last = -1;
  for (const TokenSpan& tok : tokenize(text)) {
    if (tok.sent_start || out.empty()) {
      out.emplace_back();
      last = -1;
    }
    size_t g = 0;
    while (g + 1 < pos.size() && pos[g + 1].first <= tok.start) ++g;
    out.back().words.push_back(text.substr(tok.start, tok.end - tok.start));
    if (ent[g] < 0) {
      out.back().tags.push_back("O");
    } else {
      out.back().tags.push_back((ent[g] == last ? "I" : "B") + s.tags[g].substr(1));
    }
    last = ent[g];
  }
  return out;
}

// The sentence without the hyphens that join two parts of one name, when it
// has any ("Li Fang - Kuei" as "Li Fang Kuei"), else nothing. The rebuilt
// text writes such a name whole ("Fang-Kuei"), as most texts do; others
// write its parts apart, and only this copy shows the tagger short parts of
// names as words of their own.
std::optional<tools::ConllSentence> unhyphenated(const tools::ConllSentence& s) {
  auto inside = [&](size_t i) {  // token i continues the entity of token i - 1
    return i > 0 && i < s.tags.size() && s.tags[i].size() > 2 && s.tags[i][0] == 'I' &&
           s.tags[i - 1].size() > 2 && s.tags[i - 1].substr(1) == s.tags[i].substr(1);
  };
  auto capitalised = [](const std::u32string& w) { return !w.empty() && is_upper(w[0]); };
  tools::ConllSentence out;
  for (size_t i = 0; i < s.words.size(); ++i) {
    bool joint = s.words[i] == U"-" && i + 1 < s.words.size() && inside(i) && inside(i + 1) &&
                 capitalised(s.words[i - 1]) && capitalised(s.words[i + 1]);
    if (joint) continue;
    out.words.push_back(s.words[i]);
    out.tags.push_back(s.tags[i]);
  }
  if (out.words.size() == s.words.size()) return std::nullopt;
  return out;
}

// Every sentence as our tokeniser splits it; with `name_parts`, also the
// copy of it without the hyphens inside names (unhyphenated), for training.
std::vector<tools::ConllSentence> retokenised(const std::vector<tools::ConllSentence>& sentences,
                                              bool name_parts = false) {
  std::vector<tools::ConllSentence> out;
  for (const auto& s : sentences) {
    for (auto& r : retokenise(s)) out.push_back(std::move(r));
    if (!name_parts) continue;
    if (auto u = unhyphenated(s))
      for (auto& r : retokenise(*u)) out.push_back(std::move(r));
  }
  return out;
}

// With --slice, the held-out part of a train file: every seventh block of
// 250 sentences (the fourth, the eleventh, ...). Whole blocks keep most
// documents on one side, so that the slice seldom meets again a name it
// was trained on.
bool in_slice(size_t sentence) { return sentence / 250 % 7 == 3; }

int type_index(const std::string& t) {
  for (size_t i = 0; i < NER_TYPES.size(); ++i)
    if (NER_TYPES[i] == t) return static_cast<int>(i);
  return -1;
}

// Whether `word` is a title or role word that some corpora take into a
// person's name ("Doctor Gonzales", "King Hussein").
bool title_word(std::u32string_view word) {
  static const std::set<std::u32string> TITLES = {
      U"mr", U"mrs", U"ms", U"miss", U"dr", U"doctor", U"prof", U"professor", U"sir", U"dame", U"lord", U"lady",
      U"king", U"queen", U"prince", U"princess", U"president", U"general", U"gen", U"senator", U"sen", U"governor",
      U"gov", U"judge", U"justice", U"pope", U"captain", U"capt", U"colonel", U"col", U"lt", U"sgt", U"sheikh",
      U"rev", U"reverend", U"father", U"deacon", U"minister", U"chairman", U"secretary", U"uncle", U"aunt",
      U"prime", U"vice", U"emperor", U"empress", U"earl", U"baron", U"bishop", U"cardinal", U"rabbi", U"imam",
      U"sergeant", U"lieutenant", U"commander", U"ambassador", U"mayor", U"chancellor", U"tsar", U"czar",
      U"lords", U"undersecretary", U"major", U"st"};
  std::u32string w = to_lower(word);
  if (!w.empty() && w.back() == U'.') w.pop_back();
  return TITLES.count(w) > 0;
}

// Whether a sentence of silver annotations marks as one person a phrase
// that holds more than a name: a coordination or a post-modifier ("Carrano
// and Biewener", "Wu Chi-wai of the Democratic Party", "Henry Talbot in the
// final season of ..."). Such spans teach boundaries that no gold corpus
// and no detection rule uses.
bool person_phrase(const tools::ConllSentence& s) {
  static const std::set<std::u32string> LINKS = {U"of", U"and", U"the", U"in", U"from", U"at", U"for", U"to",
                                                 U"on", U"with", U"or", U"by", U"&"};
  for (size_t i = 0; i < s.tags.size(); ++i) {
    if (s.tags[i].size() < 3 || s.tags[i].substr(1) != "-PER" || s.tags[i][0] == 'B') continue;
    if (LINKS.count(s.words[i])) return true;
  }
  return false;
}

// BIO tags to BILOU; tokens that are social-media handles are never part of
// an entity (the detection rules read handles as user names).
std::vector<int> bilou(const tools::ConllSentence& s, bool titles) {
  size_t n = s.tags.size();
  std::vector<int> type(n, -1);
  std::vector<bool> begin(n, false);
  for (size_t i = 0; i < n; ++i) {
    const std::string& t = s.tags[i];
    if (t.size() < 3 || t[1] != '-') continue;
    if (!s.words[i].empty() && s.words[i][0] == U'@') continue;
    if (i > 0 && s.words[i - 1] == U"@") continue;
    type[i] = type_index(t.substr(2));
    begin[i] = t[0] == 'B';
  }
  // Punctuation at either edge of an entity ("Frank ." in one corpus) is not
  // part of the name: tag it O, as the other corpora do.
  auto punct = [&](size_t i) {
    return std::none_of(s.words[i].begin(), s.words[i].end(), [](char32_t c) { return is_word_char(c); });
  };
  for (size_t i = 0; i < n;) {
    if (type[i] < 0) { ++i; continue; }
    size_t j = i + 1;
    while (j < n && type[j] == type[i] && !begin[j]) ++j;
    size_t a = i, b = j;
    while (a < b && punct(a)) type[a++] = -1;
    while (b > a && punct(b - 1)) type[--b] = -1;
    // One corpus (loan agreements) tags the parties' roles as if they were
    // names: "Borrower" as a person, "Bank" as an organisation.
    static const std::set<std::u32string> ROLE_WORDS = {U"borrower", U"borrowers", U"lender", U"lenders", U"bank"};
    if (b == a + 1 && ROLE_WORDS.count(to_lower(s.words[a]))) type[a] = -1;
    // Some corpora take a title into a person's name ("Doctor Gonzales",
    // "King Hussein"), others do not: the name alone is the person, which is
    // also what the detection rules replace.
    // A title alone ("the President") is a role, not a name.
    if (titles && type[a] == 0 && b == a + 1 && title_word(s.words[a])) type[a] = -1;
    while (titles && type[a] == 0 && b > a + 1 && title_word(s.words[a])) type[a++] = -1;
    if (a < b) begin[a] = true;
    i = j;
  }
  std::vector<int> out(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (type[i] < 0) continue;
    bool starts = begin[i] || i == 0 || type[i - 1] != type[i];
    bool ends = i + 1 == n || type[i + 1] != type[i] || begin[i + 1];
    int part = starts ? (ends ? TAG_U : TAG_B) : (ends ? TAG_L : TAG_I);
    out[i] = tag_of(type[i], part);
  }
  return out;
}

struct Weights {
  float w[NER_TAGS] = {};
  double u[NER_TAGS] = {};  // sums of step * change: needs double precision
};

struct Trainer {
  std::unordered_map<uint64_t, Weights> sparse;
  std::vector<float> dw = std::vector<float>(NER_DENSE * NER_TAGS, 0.0f);
  std::vector<double> du = std::vector<double>(NER_DENSE * NER_TAGS, 0.0);
  double c = 1;

  void add(uint64_t f, float* s) const {
    auto it = sparse.find(f);
    if (it == sparse.end()) return;
    for (int t = 0; t < NER_TAGS; ++t) s[t] += it->second.w[t];
  }
  void update(uint64_t f, int t, float v) {
    Weights& w = sparse[f];
    w.w[t] += v;
    w.u[t] += c * v;
  }
  void update_token(std::span<const uint64_t> feats, const float* dense, int gold, int guess) {
    for (uint64_t f : feats) {
      update(f, gold, 1);
      update(f, guess, -1);
    }
    for (size_t d = 0; d < NER_DENSE; ++d) {
      float x = dense[d];
      if (x == 0.0f) continue;
      dw[d * NER_TAGS + gold] += x;
      du[d * NER_TAGS + gold] += c * x;
      dw[d * NER_TAGS + guess] -= x;
      du[d * NER_TAGS + guess] -= c * x;
    }
  }

  // Tags one sentence; when `learn`, a structured perceptron step: every
  // token and transition where the best sequence differs from the gold one
  // moves the weights towards the gold.
  std::vector<int> run(Example& ex, bool learn) {
    size_t n = ex.gold.size();
    std::vector<float> emit(n * NER_TAGS, 0.0f);
    for (size_t i = 0; i < n; ++i) {
      float* s = &emit[i * NER_TAGS];
      for (uint64_t f : ex.sf.features(i)) add(f, s);
      const float* x = ex.dense[i].data();
      for (size_t d = 0; d < NER_DENSE; ++d) {
        if (x[d] == 0.0f) continue;
        for (int t = 0; t < NER_TAGS; ++t) s[t] += x[d] * dw[d * NER_TAGS + t];
      }
    }
    std::vector<std::pair<uint64_t, std::vector<float>>> store;
    auto trans = transition_tables(ex.sf.shape_key, [&](uint64_t key, float* sc) { add(key, sc); }, store);
    std::vector<int> tags = best_tags(emit, trans);
    if (learn) {
      for (size_t i = 0; i < n; ++i) {
        int g = ex.gold[i], t = tags[i];
        int gp = i ? ex.gold[i - 1] : -1, tp = i ? tags[i - 1] : -1;
        if (g != t) update_token(ex.sf.features(i), ex.dense[i].data(), g, t);
        if (g != t || gp != tp) {
          update(transition_key(gp), g, 1);
          update(transition_key(tp), t, -1);
          update(shape_transition_key(gp, ex.sf.shape_key[i]), g, 1);
          update(shape_transition_key(tp, ex.sf.shape_key[i]), t, -1);
        }
      }
      c += 1;
    }
    return tags;
  }

  void average() {
    for (auto& [k, w] : sparse)
      for (int t = 0; t < NER_TAGS; ++t) w.w[t] -= static_cast<float>(w.u[t] / c);
    for (size_t i = 0; i < dw.size(); ++i) dw[i] -= static_cast<float>(du[i] / c);
  }
};

// Hierarchical k-means over the centred unit vectors of the most frequent words
// (64 clusters, each split in 4, each of those in 4), then every row of the
// vector table assigned by descending the tree. Deterministic: fixed
// initial centres (evenly spaced frequent words) and iteration counts.
WordClusters make_clusters(std::vector<float>& mean_out) {
  const VectorTable& vt = vector_table();
  size_t n = vt.size(), fit = std::min<size_t>(n, 60000);
  std::vector<float> unit(n * VECTOR_DIM);
  for (size_t r = 0; r < n; ++r) {
    float* u = &unit[r * VECTOR_DIM];
    vt.vector(static_cast<long>(r), u);
    double n2 = 0;
    for (size_t d = 0; d < VECTOR_DIM; ++d) n2 += double(u[d]) * u[d];
    if (n2 > 0)
      for (size_t d = 0; d < VECTOR_DIM; ++d) u[d] = static_cast<float>(u[d] / std::sqrt(n2));
  }
  // Frequent words share a strong common direction; centre on the mean of
  // the fitted words and renormalise so the clusters follow meaning.
  std::vector<double> mean(VECTOR_DIM, 0.0);
  for (size_t r = 0; r < fit; ++r)
    for (size_t d = 0; d < VECTOR_DIM; ++d) mean[d] += unit[r * VECTOR_DIM + d] / double(fit);
  mean_out.assign(mean.begin(), mean.end());
  for (size_t r = 0; r < n; ++r) {
    float* u = &unit[r * VECTOR_DIM];
    double n2 = 0;
    for (size_t d = 0; d < VECTOR_DIM; ++d) {
      u[d] = static_cast<float>(u[d] - mean[d]);
      n2 += double(u[d]) * u[d];
    }
    if (n2 > 0)
      for (size_t d = 0; d < VECTOR_DIM; ++d) u[d] = static_cast<float>(u[d] / std::sqrt(n2));
  }
  auto dot = [&](const float* a, const float* b) {
    float s = 0;
    for (size_t d = 0; d < VECTOR_DIM; ++d) s += a[d] * b[d];
    return s;
  };
  // k-means of `members` into k centres (by cosine), returned as k*DIM floats.
  auto kmeans = [&](const std::vector<size_t>& members, size_t k, int iters) {
    std::vector<float> c(k * VECTOR_DIM, 0.0f);
    if (members.empty()) return c;
    for (size_t j = 0; j < k; ++j) {
      size_t m = members[(j * members.size()) / k];
      std::copy(&unit[m * VECTOR_DIM], &unit[m * VECTOR_DIM] + VECTOR_DIM, &c[j * VECTOR_DIM]);
    }
    for (int it = 0; it < iters; ++it) {
      std::vector<double> sum(k * VECTOR_DIM, 0.0);
      std::vector<size_t> cnt(k, 0);
      for (size_t m : members) {
        size_t best = 0;
        float bs = -1e9f;
        for (size_t j = 0; j < k; ++j) {
          float s = dot(&unit[m * VECTOR_DIM], &c[j * VECTOR_DIM]);
          if (s > bs) bs = s, best = j;
        }
        ++cnt[best];
        for (size_t d = 0; d < VECTOR_DIM; ++d) sum[best * VECTOR_DIM + d] += unit[m * VECTOR_DIM + d];
      }
      for (size_t j = 0; j < k; ++j) {
        if (!cnt[j]) continue;
        double n2 = 0;
        for (size_t d = 0; d < VECTOR_DIM; ++d) n2 += sum[j * VECTOR_DIM + d] * sum[j * VECTOR_DIM + d];
        if (n2 <= 0) continue;
        for (size_t d = 0; d < VECTOR_DIM; ++d) c[j * VECTOR_DIM + d] = static_cast<float>(sum[j * VECTOR_DIM + d] / std::sqrt(n2));
      }
    }
    return c;
  };
  auto nearest = [&](const float* u, const std::vector<float>& c, size_t k) {
    size_t best = 0;
    float bs = -1e9f;
    for (size_t j = 0; j < k; ++j) {
      float s = dot(u, &c[j * VECTOR_DIM]);
      if (s > bs) bs = s, best = j;
    }
    return best;
  };
  std::vector<size_t> all(fit);
  for (size_t i = 0; i < fit; ++i) all[i] = i;
  std::vector<float> top = kmeans(all, 64, 12);
  std::vector<std::vector<size_t>> g1(64);
  for (size_t m : all) g1[nearest(&unit[m * VECTOR_DIM], top, 64)].push_back(m);
  std::vector<std::vector<float>> mid(64), low(256);
  for (size_t a = 0; a < 64; ++a) {
    mid[a] = kmeans(g1[a], 4, 10);
    std::vector<std::vector<size_t>> g2(4);
    for (size_t m : g1[a]) g2[nearest(&unit[m * VECTOR_DIM], mid[a], 4)].push_back(m);
    for (size_t b = 0; b < 4; ++b) low[a * 4 + b] = kmeans(g2[b], 4, 10);
  }
  WordClusters out(n);
  for (size_t r = 0; r < n; ++r) {
    const float* u = &unit[r * VECTOR_DIM];
    size_t a = nearest(u, top, 64);
    size_t b = nearest(u, mid[a], 4);
    size_t c = nearest(u, low[a * 4 + b], 4);
    out[r] = static_cast<uint16_t>(a * 16 + b * 4 + c);
  }
  return out;
}

// The centred unit vector of a row (what the dense inputs and the word
// classifier read).
void centred_unit(long row, const std::vector<float>& mean, float* out) {
  const VectorTable& vt = vector_table();
  vt.vector(row, out);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1)
      for (size_t d = 0; d < VECTOR_DIM; ++d) out[d] -= mean[d];
    double n2 = 0;
    for (size_t d = 0; d < VECTOR_DIM; ++d) n2 += double(out[d]) * out[d];
    if (n2 > 0)
      for (size_t d = 0; d < VECTOR_DIM; ++d) out[d] = static_cast<float>(out[d] / std::sqrt(n2));
  }
}

// A word's class from its vector: softmax regression over PER, LOC, ORG and
// other, or with `hidden` > 0 a layer of that many rectified units before
// it. Trained by plain stochastic gradient descent from fixed initial
// weights: deterministic.
class WordClassifier {
 public:
  static constexpr size_t DIM = VECTOR_DIM + 1;  // the vector and a bias input

  WordClassifier(int hidden, uint64_t seed) : hidden_(hidden), act_(size_t(hidden) + 1, 1.0f) {
    if (hidden_ == 0) {
      w1_.assign(WORD_CLASSES * DIM, 0.0f);
      return;
    }
    w1_.resize(size_t(hidden_) * DIM);
    for (float& v : w1_) v = 0.1f * uniform(seed);
    w2_.resize(size_t(WORD_CLASSES) * (hidden_ + 1));
    for (float& v : w2_) v = 0.1f * uniform(seed);
  }
  // The rate of the first epoch; epoch e learns at rate / (1 + e).
  double rate() const { return hidden_ ? 0.05 : 0.5; }
  // Class probabilities of `v` (DIM floats, the last 1).
  std::array<double, WORD_CLASSES> classify(const float* v) {
    std::array<double, WORD_CLASSES> z;
    if (hidden_ == 0) {
      for (int c = 0; c < WORD_CLASSES; ++c) {
        z[c] = 0;
        for (size_t d = 0; d < DIM; ++d) z[c] += w1_[c * DIM + d] * v[d];
      }
    } else {
      for (int j = 0; j < hidden_; ++j) {
        float a = 0;
        for (size_t d = 0; d < DIM; ++d) a += w1_[j * DIM + d] * v[d];
        act_[j] = a > 0 ? a : 0;
      }
      for (int c = 0; c < WORD_CLASSES; ++c) {
        z[c] = 0;
        for (int j = 0; j <= hidden_; ++j) z[c] += w2_[c * (hidden_ + 1) + j] * act_[j];
      }
    }
    double mx = -1e30, sum = 0;
    for (double x : z) mx = std::max(mx, x);
    for (double& x : z) sum += (x = std::exp(x - mx));
    for (double& x : z) x /= sum;
    return z;
  }
  // One step of rate `rate` towards the class fractions `target`.
  void learn(const float* v, const std::array<double, WORD_CLASSES>& target, double rate) {
    std::array<double, WORD_CLASSES> g = classify(v);
    for (int c = 0; c < WORD_CLASSES; ++c) g[c] = (g[c] - target[c]) * rate;
    if (hidden_ == 0) {
      for (int c = 0; c < WORD_CLASSES; ++c)
        for (size_t d = 0; d < DIM; ++d) w1_[c * DIM + d] -= static_cast<float>(g[c] * v[d] + 1e-5 * w1_[c * DIM + d]);
      return;
    }
    for (int j = 0; j < hidden_; ++j) {
      if (act_[j] <= 0) continue;
      double gj = 0;
      for (int c = 0; c < WORD_CLASSES; ++c) gj += g[c] * w2_[c * (hidden_ + 1) + j];
      for (size_t d = 0; d < DIM; ++d) w1_[j * DIM + d] -= static_cast<float>(gj * v[d]);
    }
    for (int c = 0; c < WORD_CLASSES; ++c)
      for (int j = 0; j <= hidden_; ++j) w2_[c * (hidden_ + 1) + j] -= static_cast<float>(g[c] * act_[j]);
  }

 private:
  // splitmix64, uniform in [-1, 1)
  static float uniform(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<float>(double(z >> 11) / double(1ull << 52) - 1.0);
  }
  int hidden_;
  std::vector<float> w1_, w2_;  // classes x DIM, or hidden x DIM and classes x (hidden + bias)
  std::vector<float> act_;
};

// The per-word classifier over vectors (WordClassifier): from a word's
// vector to how often the training data tags it PER, LOC, ORG or nothing
// (MISC counts as nothing), one model per half of the words (rows split by
// parity). Every row is scored by the model of the other half, so no word's
// score comes from a model that saw it, in training or at run time alike.
std::vector<uint8_t> make_word_classes(const std::vector<std::vector<tools::ConllSentence>>& corpora,
                                       const std::vector<float>& mean, int hidden) {
  const VectorTable& vt = vector_table();
  std::map<long, std::array<double, WORD_CLASSES>> counts;
  for (const auto& corpus : corpora)
    for (const auto& s : corpus)
      for (size_t i = 0; i < s.words.size(); ++i) {
        long row = vt.find_word(s.words[i]);
        if (row < 0) continue;
        const std::string& t = s.tags[i];
        int c = t.size() > 2 ? type_index(t.substr(2)) : -1;
        counts[row][c >= 0 && c < 3 ? c : 3] += 1;
      }
  constexpr size_t DIM = WordClassifier::DIM;
  std::vector<WordClassifier> models;
  for (int half = 0; half < 2; ++half) {
    models.emplace_back(hidden, 20261215 + half);
    // Trained on the rows of the other half, each weighted by log(1 + its count).
    std::vector<std::pair<std::vector<float>, std::array<double, WORD_CLASSES>>> data;
    std::vector<double> weight;
    for (const auto& [row, cnt] : counts) {
      if (row % 2 == half) continue;
      double total = cnt[0] + cnt[1] + cnt[2] + cnt[3];
      std::vector<float> v(DIM, 1.0f);
      centred_unit(row, mean, v.data());
      std::array<double, WORD_CLASSES> target;
      for (int c = 0; c < WORD_CLASSES; ++c) target[c] = cnt[c] / total;
      data.push_back({std::move(v), target});
      weight.push_back(std::log1p(total));
    }
    for (int epoch = 0; epoch < 30; ++epoch)
      for (size_t k = 0; k < data.size(); ++k)
        models[half].learn(data[k].first.data(), data[k].second, weight[k] * models[half].rate() / (1 + epoch));
  }
  // How well each half's classifier predicts the words it never saw
  // (cross-entropy, weighted as in training), to compare classifiers.
  double loss = 0, mass = 0;
  std::vector<float> v(DIM, 1.0f);
  for (const auto& [row, cnt] : counts) {
    centred_unit(row, mean, v.data());
    const auto prob = models[row % 2].classify(v.data());
    double total = cnt[0] + cnt[1] + cnt[2] + cnt[3];
    for (int c = 0; c < WORD_CLASSES; ++c)
      loss -= std::log1p(total) * (cnt[c] / total) * std::log(std::max(prob[c], 1e-9));
    mass += std::log1p(total);
  }
  std::cerr << "word classifier: held-out loss " << loss / mass << "\n";
  std::vector<uint8_t> out(vt.size());
  for (size_t row = 0; row < vt.size(); ++row) {
    centred_unit(static_cast<long>(row), mean, v.data());
    const auto prob = models[row % 2].classify(v.data());
    uint8_t b = 0;
    for (int c = 0; c < WORD_CLASSES; ++c) b |= static_cast<uint8_t>(probability_band(prob[c]) << (2 * c));
    out[row] = b;
  }
  return out;
}

// Given names and family names of the name lists under DATA_DIR (faker
// person lists of every locale, US census surnames of rank up to 50,000).
void load_names(const std::string& data, NerLexicon& lex) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(data) / "faker" / "person")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f);
    auto j = nlohmann::json::parse(in);
    for (auto& [key, val] : j["lists"].items()) {
      bool given = key.rfind("first_names", 0) == 0, family = key.rfind("last_names", 0) == 0;
      if (!(given || family) || !val.contains("names")) continue;
      for (const auto& n : val["names"]) (given ? lex.given : lex.family).push_back(name_key(to_lower(from_utf8(n.get<std::string>()))));
    }
  }
  gzFile gz = gzopen((fs::path(data) / "census" / "Names_2010Census.reconstructed.csv.gz").c_str(), "rb");
  if (gz) {
    char buf[4096];
    bool header = true;
    while (gzgets(gz, buf, sizeof buf)) {
      if (header) { header = false; continue; }
      std::string line(buf);
      size_t c1 = line.find(','), c2 = line.find(',', c1 + 1);
      if (c1 == std::string::npos || c2 == std::string::npos) continue;
      long rank = std::atol(line.substr(c1 + 1, c2 - c1 - 1).c_str());
      if (rank <= 0 || rank > 50000) continue;
      lex.family.push_back(name_key(to_lower(from_utf8(line.substr(0, c1)))));
    }
    gzclose(gz);
  }
  for (auto* v : {&lex.given, &lex.family}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
}

// The organisation names of `path` ("name<TAB>kind" lines, see
// tools/build_org_names.py), each split into words as our tokeniser splits
// text. The tagger reads no kind: a split by kind scored no better.
void load_organisations(const std::string& path, NerLexicon& lex) {
  static const std::set<std::string> KINDS = {"brand", "operator", "university", "agency"};
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  size_t listed = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) throw std::runtime_error(path + ": a line without a kind: " + line);
    const std::string kind = line.substr(tab + 1);
    if (!KINDS.count(kind)) throw std::runtime_error(path + ": unknown kind " + kind);
    const std::u32string name = from_utf8(line.substr(0, tab));
    std::vector<std::u32string> words;
    for (const TokenSpan& t : tokenize(name)) words.push_back(to_lower(name.substr(t.start, t.end - t.start)));
    if (words.empty() || words.size() > ORG_MAX_WORDS) continue;
    list_organisation(lex, words);
    ++listed;
  }
  sort_organisations(lex);
  std::cerr << "organisations: " << listed << " names, " << lex.org_names.size() << " distinct, "
            << lex.org_words.size() << " words\n";
}

std::vector<Example> load(const std::vector<std::vector<tools::ConllSentence>>& corpora, const NerLexicon& clusters,
                          const std::vector<bool>& titles) {
  std::vector<Example> out;
  for (size_t c = 0; c < corpora.size(); ++c) {
    for (auto& s : corpora[c]) {
      Example ex;
      std::vector<std::u32string_view> words(s.words.begin(), s.words.end());
      ex.sf = sentence_features(words, clusters);
      ex.words = s.words;
      ex.gold = bilou(s, titles[c]);
      ex.dense.resize(words.size(), std::vector<float>(NER_DENSE));
      for (size_t i = 0; i < words.size(); ++i) dense_input(ex.sf, i, ex.dense[i].data());
      out.push_back(std::move(ex));
    }
  }
  return out;
}

double token_accuracy(Trainer& tr, std::vector<Example>& dev) {
  size_t ok = 0, all = 0;
  for (auto& ex : dev) {
    auto tags = tr.run(ex, false);
    for (size_t i = 0; i < tags.size(); ++i) ok += tags[i] == ex.gold[i], ++all;
  }
  return all ? double(ok) / all : 0;
}

// Entity-level precision, recall and F1 per type on the gold tokens of a dev set.
void report(Trainer& tr, const std::string& name, std::vector<Example>& set) {
  long tp[5] = {}, fp[5] = {}, fn[5] = {};
  auto same = [](const TagRun& a, const TagRun& b) { return a.first == b.first && a.last == b.last && a.type == b.type; };
  const bool show = std::getenv("TW_NER_ERRORS") != nullptr;
  for (auto& ex : set) {
    auto got = runs_of(tr.run(ex, false));
    auto gold = runs_of(ex.gold);
    auto words = [&](const TagRun& r) {
      std::u32string w;
      for (size_t i = r.first; i < r.last; ++i) w += (i > r.first ? U" " : U"") + ex.words[i];
      return to_utf8(w);
    };
    for (auto& g : got) {
      bool ok = std::any_of(gold.begin(), gold.end(), [&](auto& x) { return same(g, x); });
      (ok ? tp : fp)[g.type]++;
      if (show && !ok) std::cerr << "FP " << NER_TYPES[g.type] << " " << words(g) << "\n";
    }
    for (auto& g : gold) {
      bool missed = !std::any_of(got.begin(), got.end(), [&](auto& x) { return same(g, x); });
      fn[g.type] += missed;
      if (show && missed) std::cerr << "FN " << NER_TYPES[g.type] << " " << words(g) << "\n";
    }
  }
  std::cerr << name << ":";
  for (int t = 0; t < 4; ++t) {
    tp[4] += tp[t], fp[4] += fp[t], fn[4] += fn[t];
  }
  for (int t = 0; t < 5; ++t) {
    double p = tp[t] + fp[t] ? double(tp[t]) / (tp[t] + fp[t]) : 0, r = tp[t] + fn[t] ? double(tp[t]) / (tp[t] + fn[t]) : 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, " %s %.3f", t < 4 ? std::string(NER_TYPES[t]).c_str() : "ALL", p + r > 0 ? 2 * p * r / (p + r) : 0);
    std::cerr << buf;
  }
  std::cerr << "\n";
}

}  // namespace

int run_tool(int argc, char** argv) {
  const char* usage =
      "usage: tw-ner-train OUT EPOCHS DATA_DIR [--titles] [--both-tokenisations] [--word-layer] [--taggers N] "
      "[--seed S] [--slice] [--organisations FILE] "
      "TRAIN_FILE... [--silver TRAIN_FILE...] [--dev DEV_FILE...]\n";
  if (argc < 5) {
    std::cerr << usage;
    return 2;
  }
  std::string out_path = argv[1];
  int epochs = std::atoi(argv[2]);
  std::string data_dir = argv[3];
  std::vector<std::string> train_files, dev_files;
  std::string organisations;
  std::vector<bool> silver_files;
  bool dev = false, titles = false, both = false, silver = false, word_layer = false, slice = false;
  int models = 1;
  uint64_t seed = 20261214;
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dev") { dev = true; continue; }
    if (a == "--titles") { titles = true; continue; }
    if (a == "--silver") { silver = true; continue; }
    if (a == "--word-layer") { word_layer = true; continue; }
    if (a == "--slice") { slice = true; continue; }
    if (a == "--both-tokenisations") { both = true; continue; }
    if (a == "--organisations" && i + 1 < argc) { organisations = argv[++i]; continue; }
    if ((a == "--taggers" || a == "--seed") && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || v < (a == "--taggers" ? 1 : 0)) {
        std::cerr << usage;
        return 2;
      }
      if (a == "--taggers") models = static_cast<int>(v);
      else seed = static_cast<uint64_t>(v);
      continue;
    }
    if (a.rfind("--", 0) == 0) {
      std::cerr << usage;
      return 2;
    }
    if (!dev) silver_files.push_back(silver);
    (dev ? dev_files : train_files).push_back(a);
  }
  if (train_files.empty()) {
    std::cerr << usage;
    return 2;
  }
  NerLexicon lex;
  lex.clusters = make_clusters(lex.mean);
  const WordClusters& clusters = lex.clusters;
  load_names(data_dir, lex);
  if (!organisations.empty()) load_organisations(organisations, lex);
  std::cerr << "clustered " << clusters.size() << " words; names " << lex.given.size() << " given, "
            << lex.family.size() << " family\n";
  std::vector<std::vector<tools::ConllSentence>> corpora;
  // Each sentence as our own tokeniser splits it (what the program meets),
  // and on request also as the corpus split it.
  // Silver corpora lose the sentences whose person spans are phrases, and
  // their titles are always kept out of names.
  std::vector<bool> corpus_titles;
  size_t dropped = 0;
  std::vector<std::pair<std::string, std::vector<tools::ConllSentence>>> slices;
  for (int pass = 0; pass < (both ? 2 : 1); ++pass)
    for (size_t f = 0; f < train_files.size(); ++f) {
      std::vector<tools::ConllSentence> gold = tools::read_conll(train_files[f]);
      if (slice) {
        std::vector<tools::ConllSentence> kept, held;
        for (size_t i = 0; i < gold.size(); ++i) (in_slice(i) ? held : kept).push_back(std::move(gold[i]));
        gold = std::move(kept);
        if (pass == 0) slices.push_back({train_files[f] + " (slice)", retokenised(held)});
      }
      auto corpus = pass == 0 ? retokenised(gold, true) : std::move(gold);
      if (silver_files[f]) {
        size_t before = corpus.size();
        corpus.erase(std::remove_if(corpus.begin(), corpus.end(), person_phrase), corpus.end());
        dropped += before - corpus.size();
      }
      corpora.push_back(std::move(corpus));
      corpus_titles.push_back(titles || silver_files[f]);
    }
  if (dropped) std::cerr << "dropped " << dropped << " silver sentences whose person spans are phrases\n";
  lex.word_class = make_word_classes(corpora, lex.mean, word_layer ? 64 : 0);
  auto train = load(corpora, lex, corpus_titles);
  std::vector<std::pair<std::string, std::vector<Example>>> devsets;
  for (const auto& f : dev_files) devsets.push_back({f, load({retokenised(tools::read_conll(f))}, lex, {titles})});
  for (const auto& [name, held] : slices) devsets.push_back({name, load({held}, lex, {titles})});
  std::vector<Example>& devset = devsets.empty() ? train : devsets.front().second;
  // Features seen fewer than three times in training are noise more often
  // than signal; leaving them out halves the model at no cost in accuracy.
  {
    const int min_count = 3;
    std::unordered_map<uint64_t, int> count;
    for (const auto& ex : train)
      for (uint64_t f : ex.sf.keys) ++count[f];
    for (auto& ex : train) {
      SentenceFeatures& sf = ex.sf;
      size_t out = 0;
      for (size_t i = 0; i < sf.size(); ++i) {
        size_t a = sf.first[i], b = sf.first[i + 1];
        sf.first[i] = static_cast<uint32_t>(out);
        for (size_t k = a; k < b; ++k)
          if (count[sf.keys[k]] >= min_count) sf.keys[out++] = sf.keys[k];
      }
      sf.first[sf.size()] = static_cast<uint32_t>(out);
      sf.keys.resize(out);
    }
  }
  std::cerr << "train sentences " << train.size() << ", dev sentences " << devset.size() << "\n";
  // With --taggers, several taggers, each trained on its own order of the
  // sentences, and their averaged weights averaged once more: the scores are
  // linear in the weights, so this is their ensemble at the cost of one
  // tagger. One tagger's weights pass through unchanged (times 1).
  Trainer tr;
  for (int m = 0; m < models; ++m) {
    Trainer one;
    std::mt19937_64 rng(seed + static_cast<uint64_t>(m));
    std::vector<size_t> order(train.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int e = 0; e < epochs; ++e) {
      // Fisher-Yates with our own draws, so the order does not depend on the library.
      for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng() % i]);
      for (size_t i : order) one.run(train[i], true);
      std::cerr << "tagger " << m + 1 << " epoch " << e + 1 << " features " << one.sparse.size();
      if (!devsets.empty()) std::cerr << " dev token accuracy (unaveraged) " << token_accuracy(one, devset);
      std::cerr << "\n";
    }
    one.average();
    const float share = 1.0f / static_cast<float>(models);
    for (const auto& [k, w] : one.sparse) {
      Weights& sum = tr.sparse[k];
      for (int t = 0; t < NER_TAGS; ++t) sum.w[t] += w.w[t] * share;
    }
    for (size_t i = 0; i < tr.dw.size(); ++i) tr.dw[i] += one.dw[i] * share;
  }
  for (auto& [name, set] : devsets) report(tr, name, set);
  // Prune features whose averaged weights are all tiny; quantise the rest per row.
  std::vector<std::pair<uint64_t, const Weights*>> kept;
  for (auto& [k, w] : tr.sparse) {
    float m = 0;
    for (float x : w.w) m = std::max(m, std::fabs(x));
    if (m >= 0.05f) kept.push_back({k, &w});
  }
  std::sort(kept.begin(), kept.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::cerr << "kept " << kept.size() << " of " << tr.sparse.size() << " features\n";
  std::string raw("TWNER05\0", 8);
  auto put32 = [&](uint32_t v) { raw.append(reinterpret_cast<const char*>(&v), 4); };
  put32(NER_TAGS);
  put32(NER_DENSE);
  put32(static_cast<uint32_t>(kept.size()));
  put32(static_cast<uint32_t>(clusters.size()));
  raw.append(reinterpret_cast<const char*>(tr.dw.data()), tr.dw.size() * 4);
  for (auto& [k, w] : kept) raw.append(reinterpret_cast<const char*>(&k), 8);
  std::vector<float> scales;
  for (auto& [k, w] : kept) {
    float m = 0;
    for (float x : w->w) m = std::max(m, std::fabs(x));
    scales.push_back(m / 127.0f);
  }
  raw.append(reinterpret_cast<const char*>(scales.data()), scales.size() * 4);
  for (size_t i = 0; i < kept.size(); ++i)
    for (int t = 0; t < NER_TAGS; ++t) {
      long q = std::lround(kept[i].second->w[t] / scales[i]);
      raw.push_back(static_cast<char>(static_cast<int8_t>(std::max(-127L, std::min(127L, q)))));
    }
  raw.append(reinterpret_cast<const char*>(clusters.data()), clusters.size() * 2);
  raw.append(reinterpret_cast<const char*>(lex.word_class.data()), lex.word_class.size());
  put32(static_cast<uint32_t>(lex.given.size()));
  put32(static_cast<uint32_t>(lex.family.size()));
  raw.append(reinterpret_cast<const char*>(lex.given.data()), lex.given.size() * 8);
  raw.append(reinterpret_cast<const char*>(lex.family.data()), lex.family.size() * 8);
  raw.append(reinterpret_cast<const char*>(lex.mean.data()), lex.mean.size() * 4);
  put32(static_cast<uint32_t>(lex.org_words.size()));
  put32(static_cast<uint32_t>(lex.org_names.size()));
  raw.append(reinterpret_cast<const char*>(lex.org_words.data()), lex.org_words.size() * 4);
  raw.append(reinterpret_cast<const char*>(lex.org_roles.data()), lex.org_roles.size());
  raw.append(reinterpret_cast<const char*>(lex.org_names.data()), lex.org_names.size() * 4);
  uLongf zsize = compressBound(raw.size());
  std::string z(zsize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &zsize, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9) != Z_OK) {
    std::cerr << "compression failed\n";
    return 1;
  }
  z.resize(zsize);
  std::ofstream out(out_path, std::ios::binary);
  uint64_t rs = raw.size();
  out.write("TWZ1", 4);
  out.write(reinterpret_cast<const char*>(&rs), 8);
  out.write(z.data(), z.size());
  if (!out) {
    std::cerr << "cannot write " << out_path << "\n";
    return 1;
  }
  std::cerr << "wrote " << out_path << " (" << z.size() << " bytes compressed)\n";
  return 0;
}

int main(int argc, char** argv) {
  return tw::guarded_main("tw-ner-train", [&] { return run_tool(argc, argv); });
}
