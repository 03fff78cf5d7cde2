// Russian and Ukrainian person names in any case form: runs of given name,
// surname and patronymic, "Surname, Given" pairs, initials, single names
// judged by their place in the sentence, lower-case names of informal
// writing, and the foreign and slot names of this folder's other finders.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "core/text_set.h"
#include "detect/cyrillic/cyrillic_words.h"
#include "detect/match_starts.h"
#include "detect/tables_seam.h"

namespace tw::detail {

namespace {

using SV = std::u32string_view;
using S = std::u32string;
namespace rm = ru_morph;
using WordSet = std::unordered_set<S>;

// Truncated vocatives that are also word stems ("Вер", "Мил"): never taken alone.
const FixedTextSet& VOC_BAD() {
  static const FixedTextSet s{U"ир",  U"вал", U"вер", U"гал", U"кат", U"лар", U"лен", U"люб",
                              U"мил", U"над", U"ник", U"рит", U"роз", U"тон", U"свет"};
  return s;
}

constexpr size_t LOWER_SENT_MIN_WORDS = 5;

// One capitalised Cyrillic word with its name readings, read once.
struct Tok {
  size_t s = 0, e = 0;
  SV w;
  std::vector<const rm::Reading*> given, dim, sur;
  std::optional<rm::SurnameReading> sur_shape;
  std::optional<rm::PatronymicReading> patr;
  bool amb = false, sent = false, upper = false;

  bool firstish() const { return !given.empty() || !dim.empty(); }
  bool surish() const { return !sur.empty() || sur_shape.has_value(); }
  // Folded surname lemma: of the first listed reading, else of the shape.
  S stem() const {
    if (!sur.empty()) return rm::fold(sur.front()->lemma);
    return sur_shape ? rm::fold(sur_shape->masc) : S{};
  }
};

bool all_upper(SV w) {
  return std::all_of(w.begin(), w.end(), [](char32_t c) { return !is_letter(c) || is_upper(c); });
}

size_t letters(SV w) { return static_cast<size_t>(std::count_if(w.begin(), w.end(), is_letter)); }

// A token's readings of its word alone; its place and sentence start are the caller's.
Tok word_tok(SV w) {
  Tok t;
  t.w = w;
  t.upper = t.w.size() > 1 && all_upper(t.w);
  const std::vector<rm::Reading>* rs = &name_readings(t.w);
  size_t hyphen = t.w.find(U'-');
  if (rs->empty() && hyphen != SV::npos && !t.upper) rs = &name_readings(t.w.substr(0, hyphen));
  const auto& amb = rm::lexicon().ambiguous;
  for (const rm::Reading& r : *rs) {
    if (r.kind == "given") t.given.push_back(&r);
    else if (r.kind == "dim") t.dim.push_back(&r);
    else if (r.kind == "sur") t.sur.push_back(&r);
    if ((r.kind == "given" || r.kind == "dim") && amb.count(rm::fold(r.lemma))) t.amb = true;
  }
  if (amb.count(rm::fold(t.w))) t.amb = true;
  if (rm::strong_surname(t.w)) t.sur_shape = rm::surname_reading(t.w);
  t.patr = rm::patronymic_reading(t.w);
  return t;
}

// Folded short form -> folded full names it stands for.
const std::unordered_map<S, std::vector<S>>& dims_full() {
  static const std::unordered_map<S, std::vector<S>> m = [] {
    std::unordered_map<S, std::vector<S>> out;
    for (const auto& [short_form, fulls] : rm::lexicon().dims) {
      auto& v = out[rm::fold(short_form)];
      for (const S& f : fulls) v.push_back(rm::fold(f));
    }
    return out;
  }();
  return m;
}

// The full given names a token stands for: its given lemmas and, for a short
// form, the names the short form is made from.
std::vector<S> lemmas_formal(const Tok& t) {
  std::vector<S> out;
  for (const rm::Reading* r : t.given) out.push_back(rm::fold(r->lemma));
  for (const rm::Reading* r : t.dim) {
    S f = rm::fold(r->lemma);
    auto it = dims_full().find(f);
    if (it == dims_full().end()) out.push_back(f);
    else out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

std::vector<S> name_lemmas(const Tok& t) {
  std::vector<S> out;
  for (const auto* v : {&t.given, &t.dim})
    for (const rm::Reading* r : *v) out.push_back(rm::fold(r->lemma));
  return out;
}

bool _name_run(const std::vector<const Tok*>& seg) {
  if (seg.size() < 2) return false;
  for (const Tok* t : seg) {
    S f = rm::fold(t->w);
    if (NOT_SUR().count(f) || BIZ_NOUNS().count(f)) return false;
  }
  bool any_first = false, any_patr = false;
  for (const Tok* t : seg) {
    any_first |= t->firstish();
    any_patr |= t->patr.has_value();
  }
  if (!any_first && !any_patr) return false;
  // Surname-first order: what stands before the given name must read as surnames.
  for (const Tok* t : seg) {
    if (t->firstish() || t->patr) break;
    if (!t->surish()) return false;
  }
  std::vector<const Tok*> firsts;
  for (const Tok* t : seg)
    if (t->firstish()) firsts.push_back(t);
  // Two given-name readings: the second must be a surname that is no full given name.
  if (firsts.size() >= 2) return firsts[1]->surish() && firsts[1]->given.empty();
  size_t others = 0;
  for (const Tok* t : seg) {
    if (t->firstish() || t->patr) continue;
    ++others;
    if (t->surish()) continue;
    // A capitalised word inside a sentence, next to a given name, is the family name.
    if ((t->upper != seg.front()->upper && letters(t->w) > 2) || t->sent) return false;
  }
  return others > 0 || (any_first && any_patr);
}

const Regex& TOK_RX() {
  static const Regex r(UR"((?<![\p{L}\p{N}\-]))" TW_CYR_UP UR"((?:(?:)" TW_CYR_LO UR"(|['’])+(?:-)" TW_CYR_UP
                           TW_CYR_LO UR"(+)?|)" TW_CYR_UP UR"(+)(?![\p{L}\p{N}]))");
  return r;
}

const Regex& INIT_RX() {
  static const Regex r(UR"((?<![\p{L}\p{N}_]))" TW_CYR_UP UR"(\.(?:[ \t]?)" TW_CYR_UP UR"(\.)?)");
  return r;
}

// A Latin surname right before Cyrillic initials ("Vetrov В.К.").
const Regex& LATIN_BEFORE_INIT_RX() {
  static const Regex r(UR"((?<![\p{L}\p{N}_])([A-Z][a-z]{2,}(?:-[A-Z][a-z]+)?)[ \t]\z)");
  return r;
}

const Regex& CAP_WORD_AFTER_RX() {
  static const Regex r(UR"([ \t]?()" TW_CYR_UP TW_CYR_LO UR"(+)(?![\p{L}\p{N}]))");
  return r;
}

const Regex& CAP_WORD_BEFORE_RX() {
  static const Regex r(UR"((?<![\p{L}\p{N}])()" TW_CYR_UP TW_CYR_LO UR"(+)[ \t]\z)");
  return r;
}

// A company word after a given name ("Алина Трейд", "АЛИНА-ТРЕЙД").
const Regex& BIZ_AFTER_RX() {
  static const Regex r(UR"([ \t_\-]+[«"]?()" TW_CYR_UP TW_CYR_LO UR"(+|)" TW_CYR_UP UR"({2,}(?!)" TW_CYR_LO
                           UR"()))");
  return r;
}

#define TW_GREET                                                                                          \
  UR"((?:привет\p{L}*|здравствуй\p{L}*|здрасте|добр\p{L}+[ \t]+(?:утро|день|вечер)|доброе[ \t]+утро|)" \
  UR"(слушай|смотри|глянь|спасибо|пока|хай|эй|ну|дякую|вітаю|привіт|слухай|hi|hello|hey|thanks))"

const Regex& GREET_BEFORE_RX() {
  static const Regex r(UR"((?i)(?:\A|[\s,.!?]))" TW_GREET UR"([ \t,]*\z)");
  return r;
}

const Regex& GREET_AFTER_RX() {
  static const Regex r(UR"((?i)[ \t]+)" TW_GREET UR"((?![\p{L}\p{N}]))");
  return r;
}

const Regex& ADDRESSED_RX() {
  static const Regex r(UR"([ \t]*[,!])");
  return r;
}

SV before(SV text, size_t pos, size_t n) {
  size_t a = pos > n ? pos - n : 0;
  return text.substr(a, pos - a);
}

bool any_in(const std::vector<S>& words, const WordSet& set) {
  return std::any_of(words.begin(), words.end(), [&](const S& w) { return set.count(w) > 0; });
}

bool overlaps_any(size_t s, size_t e, const std::vector<ScoredRange>& spans) {
  return std::any_of(spans.begin(), spans.end(), [&](const ScoredRange& r) { return r.start < e && s < r.end; });
}

// The steps of one call, over the tokens made once.
class CyrPersons {
 public:
  explicit CyrPersons(SV text) : text_(text) {}

  std::vector<ScoredRange> run() {
    latin_before_initials();
    // A word repeated in the text is read once.
    std::unordered_map<SV, Tok> read;
    for (const Match& m : find_all_at(TOK_RX(), text_, capital_starts())) {
      const SV w = m.str(text_);
      auto it = read.find(w);
      if (it == read.end()) it = read.emplace(w, word_tok(w)).first;
      Tok& t = toks_.emplace_back(it->second);
      t.s = m.start();
      t.e = m.end();
      t.w = w;
      t.sent = _sentence_start(text_, m.start());
    }
    if (toks_.empty()) {
      for (auto [s, e] : cyr_lower_register(text_)) spans_.push_back({s, e, 0.55});
      return _merge(std::move(spans_));
    }
    used_.assign(toks_.size(), false);
    seen_in_clear_position();
    name_runs();
    surname_comma_given();
    initials_with_surname();
    single_tokens();
    foreign_and_slots();
    for (auto [s, e] : cyr_recurring(text_, ranges())) spans_.push_back({s, e, 0.6});
    add_if_free(cyr_lower_register(text_));
    add_if_free(cyr_world_given(text_));
    return _merge(std::move(spans_));
  }

 private:
  void latin_before_initials() {
    for (const Match& m : find_all_at(INIT_RX(), text_, capital_starts())) {
      if (!m.str(text_).ends_with(U".") || std::count(text_.begin() + m.start(), text_.begin() + m.end(), U'.') < 2)
        continue;
      SV win = before(text_, m.start(), 40);
      Match w;
      if (!LATIN_BEFORE_INIT_RX().search(win, w)) continue;
      if (tables_seam::english().count(to_lower(w.str(win, 1)))) continue;
      spans_.push_back({m.start() - win.size() + w.start(1), m.end(), 0.7});
    }
  }

  void seen_in_clear_position() {
    for (const Tok& t : toks_) {
      if (t.firstish() && !t.sent && !t.upper)
        for (S& l : name_lemmas(t)) seen_lem_.insert(std::move(l));
      if (t.upper || t.amb) continue;
      bool formal = std::any_of(t.given.begin(), t.given.end(), [](auto* r) { return r->grammatical_case != "voc"; }) ||
                    std::any_of(t.dim.begin(), t.dim.end(), [](auto* r) { return r->grammatical_case != "voc"; });
      if (formal)
        for (S& l : lemmas_formal(t)) seen_formal_.insert(std::move(l));
    }
  }

  void name_runs() {
    size_t i = 0;
    while (i < toks_.size()) {
      size_t j = i + 1;
      while (j < toks_.size() && j - i < 4 && _same_line_gap(text_, toks_[j - 1].e, toks_[j].s)) ++j;
      std::optional<std::pair<size_t, size_t>> win;
      for (size_t a = i; a + 1 < j && !win; ++a)
        for (size_t b = j; b >= a + 2 && !win; --b) {
          std::vector<const Tok*> seg;
          for (size_t k = a; k < b; ++k) seg.push_back(&toks_[k]);
          if (_name_run(seg)) win = {a, b};
        }
      if (!win) {
        ++i;
        continue;
      }
      auto [a, b] = *win;
      spans_.push_back({toks_[a].s, toks_[b - 1].e, 0.8});
      for (size_t k = a; k < b; ++k) {
        const Tok& t = toks_[k];
        used_[k] = true;
        if (t.surish() && !t.firstish()) sur_stems_.insert(t.stem());
        for (S& l : name_lemmas(t)) seen_lem_.insert(std::move(l));
        for (S& l : lemmas_formal(t)) full_formal_.insert(std::move(l));
      }
      i = b;
    }
  }

  void surname_comma_given() {
    for (size_t k = 0; k + 1 < toks_.size(); ++k) {
      const Tok& a = toks_[k];
      const Tok& b = toks_[k + 1];
      SV gap = text_.substr(a.e, b.s - a.e);
      if (gap.empty() || gap[0] != U',' || gap.size() > 3 || (gap.size() > 1 && !_same_line_gap(text_, a.e + 1, b.s)))
        continue;
      if (a.upper != b.upper || !a.surish() || a.firstish() || NOT_SUR().count(rm::fold(a.w)) || !b.firstish())
        continue;
      size_t end = b.e;
      if (k + 2 < toks_.size() && toks_[k + 2].patr && _same_line_gap(text_, b.e, toks_[k + 2].s)) end = toks_[k + 2].e;
      spans_.push_back({a.s, end, 0.8});
      used_[k] = used_[k + 1] = true;
      sur_stems_.insert(a.stem());
    }
  }

  void initials_with_surname() {
    auto take = [&](SV word, size_t s, size_t e) {
      bool listed = std::any_of(name_readings(word).begin(), name_readings(word).end(),
                                [](const rm::Reading& r) { return r.kind == "sur"; });
      if (!listed && !rm::strong_surname(word)) return;
      spans_.push_back({s, e, 0.75});
      auto shape = rm::surname_reading(word);
      sur_stems_.insert(shape ? rm::fold(shape->masc) : rm::fold(word));
    };
    for (const Match& m : find_all_at(INIT_RX(), text_, capital_starts())) {
      Match after;
      if (CAP_WORD_AFTER_RX().match_at(text_, m.end(), &after)) take(after.str(text_, 1), m.start(), after.end(1));
      SV win = before(text_, m.start(), 40);
      Match w;
      if (CAP_WORD_BEFORE_RX().search(win, w)) {
        size_t off = m.start() - win.size();
        take(w.str(win, 1), off + w.start(1), m.end());
      }
    }
  }

  bool company_after(const Tok& t) const {
    Match m;
    return BIZ_AFTER_RX().match_at(text_, t.e, &m) && BIZ_NOUNS().count(rm::fold(m.str(text_, 1)));
  }

  bool addressed_vocative(const Tok& t) const {
    size_t n = letters(t.w);
    if (n < 3 || VOC_BAD().count(rm::fold(t.w))) return false;
    if (ADDRESSED_RX().match_at(text_.substr(0, std::min(text_.size(), t.e + 3)), t.e)) return true;
    if (n >= 4 && (GREET_BEFORE_RX().contains(before(text_, t.s, 24)) || GREET_AFTER_RX().match_at(text_, t.e)))
      return true;
    if (any_in(lemmas_formal(t), seen_formal_)) return true;
    return n >= 4 && !t.sent && !t.upper && !_cyr_places().count(rm::fold(t.w));
  }

  void single_tokens() {
    for (size_t k = 0; k < toks_.size(); ++k) {
      if (used_[k]) continue;
      const Tok& t = toks_[k];
      if (t.firstish()) {
        if (company_after(t) || (t.upper && letters(t.w) < 4)) continue;
        bool all_voc =
            std::all_of(t.given.begin(), t.given.end(), [](auto* r) { return r->grammatical_case == "voc"; }) &&
            std::all_of(t.dim.begin(), t.dim.end(), [](auto* r) { return r->grammatical_case == "voc"; });
        if (all_voc) {
          if (addressed_vocative(t)) spans_.push_back({t.s, t.e, 0.6});
          continue;
        }
        if (t.amb && t.sent && !any_in(name_lemmas(t), seen_lem_) && !any_in(lemmas_formal(t), full_formal_)) continue;
        if (t.amb && t.upper) continue;
        spans_.push_back({t.s, t.e, 0.7});
        continue;
      }
      if (t.patr && !t.sent) {
        spans_.push_back({t.s, t.e, 0.6});
        continue;
      }
      if (!t.surish() || _street_word_before(text_, t.s)) continue;
      S stem = t.stem();
      if (sur_stems_.count(stem)) {
        spans_.push_back({t.s, t.e, 0.65});
        continue;
      }
      if (t.sur.empty() || t.upper || NOT_SUR().count(stem)) continue;
      std::string cls = rm::sur_class(t.sur.front()->lemma);
      if (!t.sent || cls == "poss" || cls == "adj") spans_.push_back({t.s, t.e, 0.55});
    }
  }

  void foreign_and_slots() {
    const auto& [first, last] = _foreign_lists();
    for (const CyrRanges& found : {cyr_foreign_pairs(text_, first, last, &tables_seam::PLACES()),
                                   cyr_chinese_pairs(text_), cyr_english_pairs(text_), cyr_slot_persons(text_)})
      for (auto [s, e] : found) {
        bool inside = std::all_of(spans_.begin(), spans_.end(), [&](const ScoredRange& r) {
          return !(r.start < e && s < r.end) || (s <= r.start && r.end <= e);
        });
        if (inside) std::erase_if(spans_, [&](const ScoredRange& r) { return r.start < e && s < r.end; });
        spans_.push_back({s, e, 0.7});
      }
  }

  void add_if_free(const CyrRanges& found) {
    for (auto [s, e] : found)
      if (!overlaps_any(s, e, spans_)) spans_.push_back({s, e, 0.55});
  }

  CyrRanges ranges() const {
    CyrRanges out;
    for (const ScoredRange& r : spans_) out.emplace_back(r.start, r.end);
    return out;
  }

  // Where the name tokens and initials can open, found on first use.
  const std::vector<size_t>& capital_starts() {
    if (!capital_starts_) capital_starts_ = cyr_capital_starts(text_);
    return *capital_starts_;
  }

  SV text_;
  std::optional<std::vector<size_t>> capital_starts_;
  std::vector<Tok> toks_;
  std::vector<bool> used_;
  std::vector<ScoredRange> spans_;
  WordSet seen_lem_, seen_formal_, full_formal_, sur_stems_;
};

const Regex& SENT_SPLIT_RX() {
  static const Regex r(UR"(\n|(?<=[.!?…])[ \t]+)");
  return r;
}

const Regex& CYR_WORD_RX() {
  static const Regex r(UR"((?<![\p{L}\p{N}])(?:)" TW_CYR_UP "|" TW_CYR_LO UR"()(?:)" TW_CYR_UP "|" TW_CYR_LO
                           UR"(|['’\-])*(?![\p{L}\p{N}]))");
  return r;
}

}  // namespace

CyrRanges cyr_lower_register(SV text) {
  CyrRanges out;
  if (!rm::has_cyrillic(text)) return out;
  const auto& amb = rm::lexicon().ambiguous;
  auto lower_name = [&](SV w) {
    if (letters(w) < 4 || std::any_of(w.begin(), w.end(), [](char32_t c) { return is_upper(c); })) return false;
    S f = rm::fold(w);
    if (amb.count(f) || _cyr_places().count(f)) return false;
    bool named = false;
    for (const rm::Reading& r : name_readings(w)) {
      if (r.kind == "sur") return false;
      if (amb.count(rm::fold(r.lemma))) return false;
      named |= r.grammatical_case != "voc";
    }
    return named;
  };
  size_t start = 0;
  auto sentence = [&](size_t a, size_t b) {
    SV sent = text.substr(a, b - a);
    std::vector<Match> words = CYR_WORD_RX().find_all(sent);
    if (words.size() < LOWER_SENT_MIN_WORDS || !is_cyr_lower(sent[words.front().start()])) return;
    for (const Match& m : words)
      if (lower_name(m.str(sent))) out.emplace_back(a + m.start(), a + m.end());
  };
  for (const Match& m : SENT_SPLIT_RX().find_all(text)) {
    sentence(start, m.start());
    start = m.end();
  }
  sentence(start, text.size());
  return out;
}

std::vector<ScoredRange> cyr_persons(SV text) {
  if (!rm::has_cyrillic(text)) return {};
  // A text that is one chunk is asked twice, by the chunk's person rules and
  // by the second look over the whole text: the thread keeps its last answer.
  struct Last {
    const char32_t* data = nullptr;
    size_t size = 0;
    uint64_t hash = 0;
    std::vector<ScoredRange> found;
  };
  thread_local Last last;
  const uint64_t hash = text_hash(text);
  if (last.data == text.data() && last.size == text.size() && last.hash == hash) return last.found;
  std::vector<ScoredRange> found = CyrPersons(text).run();
  last = {text.data(), text.size(), hash, found};
  return found;
}

}  // namespace tw::detail
