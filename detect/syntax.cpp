// Parts of speech, lemmas and dependency relations by rule, as far as the
// date-of-birth decision needs them. What it decides:
// - Part of speech: punctuation and symbols by character class; numbers and
//   digit-bearing tokens NUM; closed-class words (determiners, pronouns,
//   prepositions, conjunctions, auxiliaries, particles) from word lists; a
//   word whose lemma is a listed verb, or a lower-case word ending in "ed"
//   after a noun or pronoun, VERB; other capitalised words not at a sentence
//   start PROPN; words ending "ly" ADV; everything else NOUN.
// - Lemma (verbs and auxiliaries only): lower case; for verbs the listed irregular forms, then "ies/ied"
//   to "y", "ing/ed/es/s" stripped with a final "e" restored or a doubled
//   consonant undone when that gives a listed verb.
// - Relations inside one sentence: a preposition is "prep" of the nearest
//   verb before it (else of the word before it); the word after a
//   preposition (skipping determiners) is its "pobj"; the first word after a
//   verb (skipping determiners and adverbs) is its "dobj"; a noun or number
//   phrase directly after a comma, or opening a sentence that has a verb, is
//   "npadvmod" of the nearest verb; the further words of a phrase are "dep"
//   of its first word; the first verb (else the first word) is the "ROOT".
#include "detect/syntax.h"

#include <cstdint>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/text.h"
#include "detect/language_words.h"

namespace tw::lang {
namespace {

using WordSet = TextSet;

WordSet make_set(std::initializer_list<const char*> words) {
  WordSet s;
  for (const char* w : words) s.insert(ascii32(w));
  return s;
}

const WordSet& determiners() {
  static const WordSet s = make_set({"the", "a", "an", "this", "that", "these", "those", "my", "your", "his", "her",
                                     "its", "our", "their", "some", "any", "no", "every", "each", "all", "both"});
  return s;
}
const WordSet& pronouns() {
  static const WordSet s = make_set({"i", "you", "he", "she", "it", "we", "they", "me", "him", "us", "them", "who",
                                     "whom", "someone", "everyone", "nobody", "something", "myself", "yourself"});
  return s;
}
const WordSet& prepositions() {
  static const WordSet s = make_set({"as", "at", "by", "in", "of", "on", "for", "from", "till", "after", "since",
                                     "until", "around", "before", "during", "to", "with", "into", "onto", "upon",
                                     "about", "between", "under", "over", "through", "within", "without", "against",
                                     "near", "via", "per", "towards", "toward", "across", "behind", "beyond"});
  return s;
}
const WordSet& conjunctions() {
  static const WordSet s = make_set({"and", "or", "but", "nor", "yet", "so"});
  return s;
}
const WordSet& subordinators() {
  static const WordSet s = make_set({"if", "because", "although", "though", "while", "whether", "when", "where",
                                     "that", "unless", "whereas"});
  return s;
}
const WordSet& auxiliaries() {
  static const WordSet s = make_set({"be", "is", "am", "are", "was", "were", "been", "being", "have", "has", "had",
                                     "do", "does", "did", "will", "would", "shall", "should", "can", "could", "may",
                                     "might", "must", "'s", "'re", "'m", "'ve", "'d", "'ll", "ca", "wo"});
  return s;
}

// The closed-class part of speech of a lower-case word ("AUX", "DET",
// "PRON", "ADP", "CCONJ", "SCONJ"), or none: one lookup in place of one per
// class. A word in two lists takes the first class in that order.
const char* closed_class(const std::u32string& low) {
  static const std::unordered_map<std::u32string, const char*> classes = [] {
    std::unordered_map<std::u32string, const char*> m;
    for (auto [set, pos] : {std::pair{&auxiliaries(), "AUX"}, {&determiners(), "DET"}, {&pronouns(), "PRON"},
                            {&prepositions(), "ADP"}, {&conjunctions(), "CCONJ"}, {&subordinators(), "SCONJ"}})
      for (const auto& w : *set) m.emplace(w, pos);
    return m;
  }();
  auto it = classes.find(low);
  return it == classes.end() ? nullptr : it->second;
}

// Lemmas of common verbs; a word is a verb when its lemma is here.
const WordSet& verbs() {
  static const WordSet s = make_set(
      {"add", "use", "fill", "list", "need", "note", "send", "check", "enter", "input", "share", "attach", "ensure",
       "insert", "record", "review", "submit", "update", "verify", "confirm", "include", "provide", "recheck",
       "require", "complete", "document", "remember", "validate", "cross-check", "double-check", "arrive",
       "leave", "depart", "go", "come", "move", "start", "begin", "end", "finish", "open", "close", "sign", "join",
       "die", "marry", "graduate", "retire", "hire", "fire", "pay", "buy", "sell", "ship", "deliver", "receive",
       "return", "visit", "meet", "call", "email", "write", "read", "make", "take", "give", "get", "see", "say",
       "tell", "ask", "happen", "occur", "take", "hold", "host", "launch", "release", "publish", "issue", "expire",
       "renew", "register", "apply", "approve", "reject", "cancel", "schedule", "book", "travel", "fly", "stay",
       "work", "live", "study", "teach", "born", "bear", "found", "establish", "create", "build", "install",
       "repair", "replace", "order", "place", "file", "process", "admit", "discharge", "treat", "test", "examine",
       "report", "inform", "notify", "change", "transfer", "move", "relocate", "resign", "appoint", "promote",
       "elect", "win", "lose", "play", "run", "sit", "stand", "fall", "rise", "grow", "become", "seem", "want",
       "know", "think", "believe", "find", "keep", "let", "put", "set", "show", "try", "turn", "help", "bring",
       "happen", "post", "print", "scan", "upload", "download", "save", "store", "check-in", "expect", "plan"});
  return s;
}

const std::unordered_map<std::u32string, std::u32string>& irregular() {
  static const std::unordered_map<std::u32string, std::u32string> m = [] {
    std::unordered_map<std::u32string, std::u32string> r;
    const char* pairs[][2] = {
        {"went", "go"},     {"gone", "go"},      {"came", "come"},   {"left", "leave"},   {"began", "begin"},
        {"begun", "begin"}, {"paid", "pay"},     {"bought", "buy"},  {"sold", "sell"},    {"met", "meet"},
        {"wrote", "write"}, {"written", "write"}, {"made", "make"},  {"took", "take"},    {"taken", "take"},
        {"gave", "give"},   {"given", "give"},   {"got", "get"},     {"gotten", "get"},   {"saw", "see"},
        {"seen", "see"},    {"said", "say"},     {"told", "tell"},   {"held", "hold"},    {"flew", "fly"},
        {"flown", "fly"},   {"taught", "teach"}, {"built", "build"}, {"won", "win"},      {"lost", "lose"},
        {"ran", "run"},     {"sat", "sit"},      {"stood", "stand"}, {"fell", "fall"},    {"rose", "rise"},
        {"grew", "grow"},   {"became", "become"}, {"knew", "know"},  {"known", "know"},   {"thought", "think"},
        {"kept", "keep"},   {"brought", "bring"}, {"sent", "send"},  {"read", "read"},    {"was", "be"},
        {"were", "be"},     {"is", "be"},        {"are", "be"},      {"am", "be"},        {"been", "be"},
        {"has", "have"},    {"had", "have"},     {"did", "do"},      {"does", "do"},      {"done", "do"},
        {"died", "die"},    {"lived", "live"},   {"born", "bear"},   {"filed", "file"}};
    for (auto& p : pairs) r[ascii32(p[0])] = ascii32(p[1]);
    return r;
  }();
  return m;
}

bool ends_with(const std::u32string& w, std::u32string_view suf) {
  return w.size() >= suf.size() && std::u32string_view(w).substr(w.size() - suf.size()) == suf;
}

// The verb lemma of a lower-case word, or empty when it is not a listed verb.
std::u32string verb_lemma(const std::u32string& w) {
  const auto& v = verbs();
  if (v.count(w)) return w;
  auto it = irregular().find(w);
  if (it != irregular().end()) return it->second;
  auto try_stem = [&](std::u32string stem) -> std::u32string {
    if (stem.size() < 2) return {};
    if (v.count(stem)) return stem;
    if (v.count(stem + U"e")) return stem + U"e";
    if (stem.size() >= 3 && stem.back() == stem[stem.size() - 2] && v.count(stem.substr(0, stem.size() - 1)))
      return stem.substr(0, stem.size() - 1);
    return {};
  };
  if (ends_with(w, U"ied") || ends_with(w, U"ies")) {
    std::u32string stem = w.substr(0, w.size() - 3) + U"y";
    if (v.count(stem)) return stem;
  }
  for (std::u32string_view suf : {std::u32string_view(U"ing"), std::u32string_view(U"ed"), std::u32string_view(U"es"),
                                  std::u32string_view(U"s")}) {
    if (!ends_with(w, suf)) continue;
    std::u32string r = try_stem(w.substr(0, w.size() - suf.size()));
    if (!r.empty()) return r;
  }
  return {};
}

bool is_punct_token(std::u32string_view t) {
  for (char32_t c : t)
    if (is_word_char(c)) return false;
  return true;
}

// Parts of speech as small numbers while a text is tagged; tokens carry their names.
enum Pos : uint8_t { NOUN, PROPN, VERB, AUX, ADP, DET, PRON, ADJ, ADV, NUM, CCONJ, SCONJ, PART, PUNCT, SYM, X, NO_POS };
constexpr const char* POS_NAME[] = {"NOUN", "PROPN", "VERB",  "AUX",   "ADP",  "DET",   "PRON", "ADJ",
                                    "ADV",  "NUM",   "CCONJ", "SCONJ", "PART", "PUNCT", "SYM",  "X"};
static_assert(std::size(POS_NAME) == NO_POS);

Pos pos_named(const char* name) {
  for (int p = 0; p < NO_POS; ++p)
    if (std::string_view(POS_NAME[p]) == name) return static_cast<Pos>(p);
  return NO_POS;
}

bool is_nominal(Pos pos) { return pos == NOUN || pos == PROPN || pos == NUM || pos == ADJ || pos == X; }

// What the parts of speech read of a word alone: its lower case, closed
// class (NO_POS when none) and verb lemma (empty when none).
struct WordFacts {
  std::u32string low;
  Pos closed = NO_POS;
  std::u32string verb;
  Pos form = NO_POS;         // PUNCT, SYM or NUM when its characters alone decide; NO_POS for a word
  bool particle = false;     // "not", "n't", "to"
  bool capital = false;      // its first character is a capital
  bool ed_ending = false;    // longer than four letters and ending in "ed"
  bool ly_ending = false;    // the same with "ly"
};

// The facts of a word as written, kept by each thread for the words it has
// met (most words of a text recur) and forgotten past a bound. Valid until
// the next call.
WordTable<WordFacts>& facts_memo() {
  thread_local WordTable<WordFacts> memo(8192);
  return memo;
}

// `hash`: the word's WordTable hash.
const WordFacts& word_facts(std::u32string_view text, uint64_t hash) {
  WordTable<WordFacts>& memo = facts_memo();
  if (const WordFacts* known = memo.find(text, hash)) return *known;
  if (memo.size() >= memo.limit()) memo.clear();
  WordFacts f;
  f.low = to_lower(text);
  if (const char* closed = closed_class(f.low)) f.closed = pos_named(closed);
  f.verb = verb_lemma(f.low);
  bool has_digit = false;
  for (char32_t c : text) has_digit = has_digit || is_decimal(c);
  if (is_punct_token(text))
    f.form = (text.size() == 1 && (text[0] == U'$' || text[0] == U'%' || text[0] == U'&' || text[0] == U'+')) ? SYM
                                                                                                             : PUNCT;
  else if (has_digit)
    f.form = NUM;
  f.particle = f.low == U"not" || f.low == U"n't" || f.low == U"to";
  f.capital = !text.empty() && is_upper(text[0]);
  f.ed_ending = ends_with(f.low, U"ed") && f.low.size() > 4;
  f.ly_ending = ends_with(f.low, U"ly") && f.low.size() > 4;
  return memo.add(text, std::move(f), hash);
}

}  // namespace

void tag_syntax(Doc& doc) {
  size_t n = doc.tokens.size();
  std::vector<Pos> pos(n, NO_POS);
  // Every token's slot in the memo is asked for before the first is looked up.
  std::vector<uint64_t> hashes(n);
  for (size_t i = 0; i < n; ++i) {
    hashes[i] = WordTable<WordFacts>::hash(doc.token_text(i));
    facts_memo().prefetch(hashes[i]);
  }
  // Parts of speech and lemmas.
  for (size_t i = 0; i < n; ++i) {
    Token& t = doc.tokens[i];
    const WordFacts& facts = word_facts(doc.token_text(i), hashes[i]);
    const std::u32string& low = facts.low;
    const std::u32string* lemma = &low;  // copied into the token once, at the end, if a verb
    Pos& p = pos[i];
    if (facts.form != NO_POS) {
      p = facts.form;
    } else if (facts.closed != NO_POS) {
      p = facts.closed;
      if (p == AUX && !facts.verb.empty()) lemma = &facts.verb;
    } else if (facts.particle) {
      p = PART;
    } else if (!facts.verb.empty() && (!facts.capital || t.sent_start)) {
      p = VERB;
      lemma = &facts.verb;
    } else if (!facts.capital && facts.ed_ending && i > 0 &&
               (pos[i - 1] == NOUN || pos[i - 1] == PRON || pos[i - 1] == PROPN)) {
      p = VERB;
      lemma = nullptr;
      t.lemma = low.substr(0, low.size() - 2);
    } else if (facts.capital && !t.sent_start) {
      p = PROPN;
    } else if (facts.ly_ending) {
      p = ADV;
    } else {
      p = NOUN;
    }
    t.pos = POS_NAME[p];
    // Only verbs and auxiliaries are ever read by their lemma: the other
    // tokens keep none, which spares a copy of nearly every word.
    if (lemma && (p == VERB || p == AUX)) t.lemma = *lemma;
  }
  // Relations, sentence by sentence. The nearest verb on each side of every
  // token is found in one sweep each way: searching from every token would
  // cost time in the square of the length of a long sentence (a pasted row or
  // a run of symbols holds no full stop).
  auto is_verb = [&](size_t j) { return pos[j] == VERB || pos[j] == AUX; };
  std::vector<long> verb_before, verb_after;
  size_t s = 0;
  while (s < n) {
    size_t e = s + 1;
    while (e < n && !doc.tokens[e].sent_start) ++e;
    size_t root = e;
    for (size_t i = s; i < e; ++i)
      if (is_verb(i)) {
        root = i;
        break;
      }
    if (root == e) root = s;
    verb_before.assign(e - s, -1);
    verb_after.assign(e - s, -1);
    for (size_t i = s + 1; i < e; ++i)
      verb_before[i - s] = is_verb(i - 1) ? static_cast<long>(i - 1) : verb_before[i - 1 - s];
    for (size_t i = e - 1; i-- > s;)
      verb_after[i - s] = is_verb(i + 1) ? static_cast<long>(i + 1) : verb_after[i + 1 - s];
    auto nearest_verb_before = [&](size_t i) -> long { return verb_before[i - s]; };
    auto nearest_verb = [&](size_t i) -> long {
      long b = nearest_verb_before(i);
      long a = verb_after[i - s];
      if (b < 0) return a;
      if (a < 0) return b;
      return (static_cast<long>(i) - b <= a - static_cast<long>(i)) ? b : a;
    };
    long phrase_head = -1;  // first word of the current noun or number phrase
    for (size_t i = s; i < e; ++i) {
      Token& t = doc.tokens[i];
      t.head = i;
      if (i == root) {
        t.dep = "ROOT";
        phrase_head = -1;
        continue;
      }
      const Pos p = pos[i];
      if (p == PUNCT || p == SYM) {
        t.dep = "punct";
        t.head = root;
        phrase_head = -1;
        continue;
      }
      if (p == ADP) {
        long v = nearest_verb_before(i);
        t.dep = "prep";
        t.head = v >= 0 ? static_cast<size_t>(v) : (i > s ? i - 1 : root);
        phrase_head = -1;
        continue;
      }
      if (p == VERB || p == AUX || p == CCONJ || p == SCONJ || p == PART || p == PRON || p == ADV) {
        t.dep = "dep";
        t.head = root;
        phrase_head = -1;
        continue;
      }
      if (p == DET) {
        t.dep = "det";
        t.head = i + 1 < e ? i + 1 : root;
        continue;
      }
      // A nominal word: continue the phrase, or start one and attach it.
      if (phrase_head >= 0 && is_nominal(p)) {
        t.dep = "dep";
        t.head = static_cast<size_t>(phrase_head);
        continue;
      }
      phrase_head = static_cast<long>(i);
      size_t j = i;
      while (j > s && (pos[j - 1] == DET || pos[j - 1] == ADV)) --j;
      const Pos before = j > s ? pos[j - 1] : NO_POS;  // NO_POS: the phrase opens the sentence
      if (before == ADP) {
        t.dep = "pobj";
        t.head = j - 1;
      } else if (before == VERB || before == AUX) {
        t.dep = "dobj";
        t.head = j - 1;
      } else if ((before == NO_POS || before == PUNCT) && nearest_verb(i) >= 0) {
        t.dep = "npadvmod";
        t.head = static_cast<size_t>(nearest_verb(i));
      } else {
        t.dep = "dep";
        t.head = root;
      }
    }
    s = e;
  }
}

}  // namespace tw::lang

namespace tw::detail {

namespace {
const TextSet& event_preps() {
  static const TextSet s = [] {
    TextSet r;
    for (const char* w : {"as", "at", "by", "in", "of", "on", "for", "from", "till", "after", "since", "until",
                          "around", "before", "during"})
      r.insert(ascii32(w));
    return r;
  }();
  return s;
}
const TextSet& data_verbs() {
  static const TextSet s = [] {
    TextSet r;
    for (const char* w : {"cross-check", "double-check", "add", "use", "fill", "list", "need", "note", "send",
                          "check", "enter", "input", "share", "attach", "ensure", "insert", "record", "review",
                          "submit", "update", "verify", "confirm", "include", "provide", "recheck", "require",
                          "complete", "document", "remember", "validate"})
      r.insert(ascii32(w));
    return r;
  }();
  return s;
}
}  // namespace

bool date_is_event_time(const lang::Doc& doc, size_t s, size_t e) {
  std::vector<size_t> inside;
  for (size_t i = 0; i < doc.tokens.size(); ++i)
    if (doc.tokens[i].start >= s && doc.tokens[i].start < e) inside.push_back(i);
  if (inside.empty()) return false;
  size_t root = inside[0];
  for (size_t i : inside) {
    size_t h = doc.tokens[i].head;
    bool head_inside = doc.tokens[h].start >= s && doc.tokens[h].start < e;
    if (!head_inside || h == i) {
      root = i;
      break;
    }
  }
  const lang::Token& r = doc.tokens[root];
  long verb = -1;
  if (r.dep == "pobj") {
    const lang::Token& h = doc.tokens[r.head];
    if (h.dep == "prep" && event_preps().count(to_lower(doc.token_text(r.head)))) verb = static_cast<long>(h.head);
  } else if (r.dep == "npadvmod" || r.dep == "tmod" || r.dep == "obl") {
    verb = static_cast<long>(r.head);
  }
  if (verb < 0) return false;
  const lang::Token& v = doc.tokens[verb];
  return (v.pos == "VERB" || v.pos == "AUX") && !data_verbs().count(v.lemma);
}

}  // namespace tw::detail
