// The language layer's engine: one parse (tokens, sentences, syntax, named
// entities), the model recogniser, and the word tests built on the vectors.
#include "detect/language.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "core/text.h"
#include "core/types.h"
#include "detect/ner.h"
#include "detect/recognisers.h"
#include "detect/syntax.h"
#include "detect/tokenizer.h"
#include "detect/vectors.h"

namespace tw {
namespace {

// Nationality, religious and political group words the model reads as NORP.
const TextSet& norp_words() {
  static const TextSet words = [] {
    TextSet s;
    for (const char* w :
         {"american", "americans", "british", "english", "scottish", "welsh", "irish", "french", "german", "germans",
          "italian", "italians", "spanish", "portuguese", "dutch", "belgian", "swiss", "austrian", "swedish",
          "norwegian", "danish", "finnish", "icelandic", "polish", "czech", "slovak", "hungarian", "romanian",
          "bulgarian", "greek", "greeks", "turkish", "russian", "russians", "ukrainian", "ukrainians", "belarusian",
          "lithuanian", "latvian", "estonian", "serbian", "croatian", "bosnian", "albanian", "chinese", "japanese",
          "korean", "koreans", "vietnamese", "thai", "indian", "indians", "pakistani", "bangladeshi", "afghan",
          "iranian", "iraqi", "syrian", "israeli", "israelis", "palestinian", "palestinians", "lebanese", "saudi",
          "egyptian", "moroccan", "algerian", "nigerian", "kenyan", "ethiopian", "african", "africans", "european",
          "europeans", "asian", "asians", "arab", "arabs", "arabic", "mexican", "mexicans", "canadian", "canadians",
          "brazilian", "argentine", "argentinian", "chilean", "colombian", "peruvian", "cuban", "australian",
          "australians", "filipino", "indonesian", "malaysian", "christian", "christians", "catholic", "catholics",
          "protestant", "muslim", "muslims", "islamic", "jewish", "jews", "hindu", "hindus", "buddhist", "sikh",
          "democrat", "democrats", "democratic", "republican", "republicans", "conservative", "conservatives",
          "labour", "liberal", "liberals", "socialist", "socialists", "communist", "communists", "latino", "latina",
          "hispanic", "kurdish", "kurds", "persian", "sunni", "shia", "shiite", "orthodox", "evangelical"})
      s.insert(ascii32(w));
    return s;
  }();
  return words;
}

// Whether a word, in lower case, is a nationality or group word. Words of
// plain ASCII letters (nearly all) are lowered on the stack, and most are
// settled by their first letter and length before any look-up.
bool norp_word(std::u32string_view w) {
  // Bit k of lengths[c - 'a']: some listed word of k letters starts with c.
  static const std::array<uint64_t, 26> lengths = [] {
    std::array<uint64_t, 26> l{};
    for (const auto& word : norp_words()) {
      if (!word.empty() && word[0] >= U'a' && word[0] <= U'z' && word.size() < 64) {
        l[word[0] - U'a'] |= uint64_t(1) << word.size();
      } else {
        l.fill(~uint64_t(0));  // a word of another shape: no word is settled early
        break;
      }
    }
    return l;
  }();
  char32_t low[32];
  if (w.size() > std::size(low) || !std::all_of(w.begin(), w.end(), [](char32_t c) { return c < 0x80; }))
    return norp_words().count(to_lower(w)) > 0;
  for (size_t i = 0; i < w.size(); ++i) low[i] = (w[i] >= U'A' && w[i] <= U'Z') ? w[i] + (U'a' - U'A') : w[i];
  const bool listed_start = w.size() > 0 && low[0] >= U'a' && low[0] <= U'z' && (lengths[low[0] - U'a'] >> w.size() & 1);
  return listed_start && norp_words().count(std::u32string_view(low, w.size())) > 0;
}

std::string model_label(int type) {
  switch (type) {
    case 0: return "PERSON";
    case 1: return "LOC";
    case 2: return "ORG";
    default: return "MISC";
  }
}

bool is_punct_token(std::u32string_view t) {
  for (char32_t c : t)
    if (is_word_char(c)) return false;
  return true;
}

// Whether a token holds a capital letter anywhere ("Leeds", "#Chelsea",
// "3M", "al-Sadr", "McDonald"): what sets a name apart from an ordinary
// lower-case word.
bool has_capital(std::u32string_view t) {
  return std::any_of(t.begin(), t.end(), [](char32_t c) { return is_upper(c); });
}

// Whether a token's first letter is a capital ("Leeds", "#Chelsea", "3M"; not
// "oH" or a link with capitals inside): a sign that the writer capitalises.
bool capitalised(std::u32string_view t) {
  for (char32_t c : t)
    if (is_letter(c)) return is_upper(c);
  return false;
}

// A token made only of emphasis marks of lightweight markup ("*", "__", "~~").
bool emphasis_mark(std::u32string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char32_t c) { return c == U'*' || c == U'_' || c == U'~'; });
}

// A person run of the tagger cut into names: split at punctuation tokens
// ("Bryan Hull - Analyst", "P.S. Tom , Please"), and when a piece holds a
// capitalised word (one with a capital letter anywhere: "al-Sadr"), its
// leading and trailing lower-case words dropped ("Joseph retired"). Pieces without a capitalised word stay whole only
// when the run had none either (lower-case names in lower-case text).
std::vector<std::pair<size_t, size_t>> person_pieces(const lang::Doc& doc, size_t a, size_t b) {
  // "al-Sadr" and "McDonald" count as capitalised.
  auto capital = [&](size_t i) { return has_capital(doc.token_text(i)); };
  bool any_capital = false;
  for (size_t i = a; i < b; ++i) any_capital = any_capital || capital(i);
  std::vector<std::pair<size_t, size_t>> out;
  size_t i = a;
  while (i < b) {
    while (i < b && is_punct_token(doc.token_text(i))) ++i;
    size_t j = i;
    while (j < b && !is_punct_token(doc.token_text(j))) ++j;
    size_t x = i, y = j;
    if (any_capital) {
      while (x < y && !capital(x)) ++x;
      while (y > x && !capital(y - 1)) --y;
    }
    if (x < y && (out.empty() || any_capital)) out.push_back({x, y});
    i = j;
  }
  return out;
}

// Whether a comma and a short code of letters and digits follow token `i`
// ("Bolt, M4", "Paper, A4"): a lone word before one names an item in a list
// of parts or sizes, where a "Surname, Given" reading is wrong.
bool size_code_follows(const lang::Doc& doc, size_t i) {
  if (i + 1 >= doc.tokens.size() || doc.token_text(i) != U"," || doc.tokens[i + 1].sent_start) return false;
  std::u32string_view code = doc.token_text(i + 1);
  if (code.size() > 6) return false;
  bool letter = false, digit = false;
  for (char32_t c : code) {
    if (c >= U'0' && c <= U'9') digit = true;
    else if (is_letter(c)) letter = true;
    else return false;
  }
  return letter && digit;
}

// The tagger's tags of the sentences met before, by their words: a letter's
// greeting and sign-off, the repeated lines of a form and the cells of a
// table column recur from text to text, and the tags are a function of the
// words alone, so each is tagged once. Bounded in entries and in the length
// of the sentences it keeps.
class SentenceTags {
 public:
  const std::vector<int>& tags(const lang::NerModel& model, const std::vector<std::u32string_view>& words,
                               lang::WordMemo& memo) {
    // Each word after its length: no two word sequences share a key.
    key_.clear();
    for (std::u32string_view w : words) {
      if (key_.size() + 1 + w.size() > MAX_KEY) {
        untracked_ = lang::tag_words(model, words, memo);
        return untracked_;
      }
      key_ += static_cast<char32_t>(w.size());
      key_ += w;
    }
    if (auto it = known_.find(key_); it != known_.end()) return it->second;
    if (known_.size() >= LIMIT) known_.clear();
    return known_.emplace(key_, lang::tag_words(model, words, memo)).first->second;
  }

 private:
  static constexpr size_t LIMIT = 1 << 12;  // sentences
  static constexpr size_t MAX_KEY = 256;    // code points of a kept sentence's key
  TextMap<std::vector<int>> known_;
  std::u32string key_;
  std::vector<int> untracked_;
};

void tag_entities(lang::Doc& doc) {
  const lang::NerModel& model = lang::ner_model();
  size_t n = doc.tokens.size();
  std::vector<bool> covered(n, false);
  // Kept by each thread from text to text (bounded; they never change a
  // tag): most words and many sentences of a text were met in the texts before it.
  thread_local lang::WordMemo memo;
  thread_local SentenceTags sentence_tags;
  std::vector<std::u32string_view> words;
  std::vector<size_t> at;  // token index of each word
  size_t s = 0;
  while (s < n) {
    size_t e = s + 1;
    while (e < n && !doc.tokens[e].sent_start) ++e;
    // The tagger reads the sentence without its emphasis marks ("**Wei
    // Zhang**", "_Ana_"): it learnt from plain prose, where such marks never
    // stand next to a name, and they would hide the name from it.
    words.clear();
    at.clear();
    for (size_t i = s; i < e; ++i) {
      if (emphasis_mark(doc.token_text(i))) continue;
      words.push_back(doc.token_text(i));
      at.push_back(i);
    }
    s = e;
    if (words.empty()) continue;
    // In a sentence that capitalises some word past its first, an all-lower-case
    // run is far more often an ordinary word than a name.
    bool cased = false;
    for (size_t i = 1; i < words.size(); ++i) cased = cased || capitalised(words[i]);
    for (const auto& run : lang::runs_of(sentence_tags.tags(model, words, memo))) {
      size_t a = at[run.first], b = at[run.last - 1] + 1;
      bool lower = true;
      for (size_t i = a; i < b; ++i) lower = lower && !has_capital(doc.token_text(i));
      if (cased && lower) continue;
      std::string label = model_label(run.type);
      if (label == "MISC" && b - a == 1 && norp_word(doc.token_text(a))) label = "NORP";
      if (label == "PERSON") {
        if (b - a == 1 && size_code_follows(doc, b)) continue;
        for (auto [pa, pb] : person_pieces(doc, a, b)) {
          doc.ents.push_back({doc.tokens[pa].start, doc.tokens[pb - 1].end, label});
          for (size_t i = pa; i < pb; ++i) covered[i] = true;
        }
        continue;
      }
      doc.ents.push_back({doc.tokens[a].start, doc.tokens[b - 1].end, label});
      for (size_t i = a; i < b; ++i) covered[i] = true;
    }
  }
  // Capitalised group words the tagger left alone.
  for (size_t i = 0; i < n; ++i) {
    if (covered[i]) continue;
    std::u32string_view w = doc.token_text(i);
    if (w.empty() || !is_upper(w[0]) || !norp_word(w)) continue;
    doc.ents.push_back({doc.tokens[i].start, doc.tokens[i].end, "NORP"});
  }
  std::sort(doc.ents.begin(), doc.ents.end(),
            [](const lang::Entity& a, const lang::Entity& b) { return a.start < b.start; });
}

// Scores the model's entities are reported with.
constexpr double MODEL_SCORE = 0.85;

}  // namespace

lang::Doc Analyzer::parse(std::u32string_view text) const {
  lang::Doc doc;
  doc.text = std::u32string(text);
  const std::vector<lang::TokenSpan> spans = lang::tokenize(text);
  doc.tokens.reserve(spans.size());
  for (const auto& t : spans) {
    lang::Token tok;
    tok.start = t.start;
    tok.end = t.end;
    tok.sent_start = t.sent_start;
    doc.tokens.push_back(std::move(tok));
  }
  lang::tag_syntax(doc);
  tag_entities(doc);
  return doc;
}

std::vector<RecogniserResult> Analyzer::analyze(const lang::Doc& doc, std::u32string_view spaced,
                                                const std::vector<size_t>* word_starts) const {
  std::vector<RecogniserResult> out = lang::recognise_patterns(doc.text, spaced, word_starts);
  for (const auto& e : doc.ents) {
    std::string entity;
    if (e.label == "PERSON") entity = "PERSON";
    else if (e.label == "LOC") entity = "LOCATION";
    else if (e.label == "NORP") entity = "NRP";
    else continue;
    out.push_back({entity, e.start, e.end, MODEL_SCORE});
  }
  std::stable_sort(out.begin(), out.end(), [](const RecogniserResult& a, const RecogniserResult& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  return out;
}

bool is_oov(std::u32string_view word) { return lang::vector_table().find_word(word) < 0; }

bool is_oov_safe(std::u32string_view word) {
  try {
    return is_oov(word);
  } catch (const std::exception&) {
    return false;
  }
}

namespace detail {

const Analyzer& analyzer() {
  static const Analyzer engine = [] {
    offline_suffix_list();
    // Load every table now, so a damaged one fails the first detection.
    lang::vector_table();
    lang::ner_model();
    return Analyzer{};
  }();
  return engine;
}

OovTest vocab_oov() {
  lang::vector_table();
  return &is_oov;
}

namespace {
// The generated calibration (scale, shift) followed by the 100 components
// of the direction.
constexpr float NAME_DIRECTION[102] = {
#include "detect/name_direction.inc"
};
}  // namespace

const std::array<float, 100>& name_centroids() {
  static const std::array<float, 100> direction = [] {
    std::array<float, 100> d;
    std::copy(NAME_DIRECTION + 2, NAME_DIRECTION + 102, d.begin());
    return d;
  }();
  return direction;
}

namespace {

std::optional<double> score_name(std::u32string_view word) {
  lang::Vector v;
  if (!lang::unit_vector(word, v)) return std::nullopt;
  const auto& d = name_centroids();
  double s = 0;
  for (size_t i = 0; i < v.size(); ++i) s += double(v[i]) * d[i];
  s = NAME_DIRECTION[0] * s + NAME_DIRECTION[1];
  bool any_upper = false, any_lower = false;
  for (char32_t c : word) {
    any_upper = any_upper || is_upper(c);
    any_lower = any_lower || is_lower(c);
  }
  if (!word.empty() && is_upper(word[0]) && any_lower) s += CASE_LEAN;
  else if (any_lower && !any_upper) s -= CASE_LEAN;
  return s;
}

}  // namespace

std::optional<double> name_score(std::u32string_view word) {
  // The rules ask about the same words many times: each thread keeps its
  // answers, forgetting them past a bound.
  thread_local std::unordered_map<std::u32string, std::optional<double>, TextHash, std::equal_to<>> memo;
  if (auto it = memo.find(word); it != memo.end()) return it->second;
  if (memo.size() >= 8192) memo.clear();
  std::optional<double> score = score_name(word);
  memo.emplace(std::u32string(word), score);
  return score;
}

const TextSet& stop_words() {
  static const TextSet words = [] {
    TextSet s;
    for (const char* w :
         {"a", "about", "above", "across", "after", "afterwards", "again", "against", "all", "almost", "alone",
          "along", "already", "also", "although", "always", "am", "among", "amongst", "an", "and", "another", "any",
          "anyhow", "anyone", "anything", "anyway", "anywhere", "are", "around", "as", "at", "back", "be", "became",
          "because", "become", "becomes", "becoming", "been", "before", "beforehand", "behind", "being", "below",
          "beside", "besides", "between", "beyond", "both", "bottom", "but", "by", "ca", "call", "can", "cannot",
          "could", "did", "do", "does", "doing", "done", "down", "due", "during", "each", "eight", "either",
          "eleven", "else", "elsewhere", "empty", "enough", "even", "ever", "every", "everyone", "everything",
          "everywhere", "except", "few", "fifteen", "fifty", "first", "five", "for", "former", "formerly", "forty",
          "four", "from", "front", "full", "further", "get", "give", "go", "had", "has", "have", "he", "hence",
          "her", "here", "hereafter", "hereby", "herein", "hereupon", "hers", "herself", "him", "himself", "his",
          "how", "however", "hundred", "i", "if", "in", "indeed", "into", "is", "it", "its", "itself", "just",
          "keep", "last", "latter", "latterly", "least", "less", "made", "make", "many", "may", "me", "meanwhile",
          "might", "mine", "more", "moreover", "most", "mostly", "move", "much", "must", "my", "myself", "name",
          "namely", "neither", "never", "nevertheless", "next", "nine", "no", "nobody", "none", "noone", "nor",
          "not", "nothing", "now", "nowhere", "of", "off", "often", "on", "once", "one", "only", "onto", "or",
          "other", "others", "otherwise", "our", "ours", "ourselves", "out", "over", "own", "part", "per",
          "perhaps", "please", "put", "quite", "rather", "re", "really", "regarding", "same", "say", "see", "seem",
          "seemed", "seeming", "seems", "serious", "several", "she", "should", "show", "side", "since", "six",
          "sixty", "so", "some", "somehow", "someone", "something", "sometime", "sometimes", "somewhere", "still",
          "such", "take", "ten", "than", "that", "the", "their", "them", "themselves", "then", "thence", "there",
          "thereafter", "thereby", "therefore", "therein", "thereupon", "these", "they", "third", "this", "those",
          "though", "three", "through", "throughout", "thru", "thus", "to", "together", "too", "top", "toward",
          "towards", "twelve", "twenty", "two", "under", "unless", "until", "up", "upon", "us", "used", "using",
          "various", "very", "via", "was", "we", "well", "were", "what", "whatever", "when", "whence", "whenever",
          "where", "whereafter", "whereas", "whereby", "wherein", "whereupon", "wherever", "whether", "which",
          "while", "whither", "who", "whoever", "whole", "whom", "whose", "why", "will", "with", "within",
          "without", "would", "yet", "you", "your", "yours", "yourself", "yourselves", "n't", "'s", "'m", "'re",
          "'ve", "'d", "'ll"})
      s.insert(ascii32(w));
    return s;
  }();
  return words;
}

const std::array<RecogniserRow, 11> RECOGNISER_MAP = {{
    {"EMAIL_ADDRESS", EMAIL, 95},
    {"IBAN_CODE", IBAN, 90},
    {"CREDIT_CARD", CREDIT_CARD, 88},
    {"IP_ADDRESS", IP_ADDRESS, 85},
    {"CRYPTO", ACCOUNT_NUMBER, 84},
    {"US_SSN", SSN, 70},
    {"UK_NINO", SSN, 70},
    {"UK_NHS", ID_NUMBER, 60},
    {"US_ITIN", TAX_ID, 70},
    {"UK_DRIVING_LICENCE", DRIVER_LICENSE, 66},
    {"MEDICAL_LICENSE", ID_NUMBER, 50},
}};

}  // namespace detail
}  // namespace tw
