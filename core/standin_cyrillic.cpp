// Russian and Ukrainian person names: every word becomes a word of the same
// kind (given name, short form, surname, patronymic, initial), gender and
// grammatical case. A stand-in depends only on the word's dictionary form, so
// every case form of one name gets the matching form of one stand-in.
#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "core/case_style.h"
#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tables/ru_morph.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

namespace rm = ru_morph;

constexpr std::u32string_view CYR_UP = U"АБВГДЕЗИКЛМНОПРСТЮЯ";

// Masculine nominative forms only. Each must end in -ич, because _cyr_patronymic builds the
// feminine form by cutting that ending. Order does not matter since _ru_pool sorts, but adding or
// removing an entry shifts the picks.
constexpr std::u32string_view RU_PATRONYMICS[] = {
    U"Александрович", U"Алексеевич",    U"Анатольевич",   U"Андреевич",   U"Антонович",    U"Аркадьевич",
    U"Борисович",     U"Вадимович",     U"Валентинович",  U"Валерьевич",  U"Васильевич",   U"Викторович",
    U"Витальевич",    U"Владимирович",  U"Геннадьевич",   U"Георгиевич",  U"Григорьевич",  U"Дмитриевич",
    U"Евгеньевич",    U"Егорович",      U"Иванович",      U"Игоревич",    U"Ильич",        U"Кириллович",
    U"Константинович", U"Леонидович",   U"Максимович",    U"Михайлович",  U"Николаевич",   U"Олегович",
    U"Павлович",      U"Петрович",      U"Романович",     U"Семёнович",   U"Сергеевич",    U"Станиславович",
    U"Степанович",    U"Тимофеевич",    U"Фёдорович",     U"Юрьевич",     U"Яковлевич",    U"Эдуардович",
    U"Вячеславович",  U"Глебович",      U"Денисович",     U"Захарович",   U"Львович",      U"Матвеевич"};

// A run of letters of any script, with an apostrophe (straight or U+2019) allowed only between
// letters. A hyphen ends a word, so the halves of a double surname are replaced separately and the
// hyphen is copied through.
const Regex& cyr_word() {
  static const Regex rx(U"\\p{L}+(?:['\\x{2019}]\\p{L}+)*");
  return rx;
}

bool ends_with(std::u32string_view s, std::u32string_view e) {
  return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

// The form listed for case `c`, or `fallback` when the table has no such case, so an unlisted case
// never yields an empty name.
std::u32string form_in(const rm::Forms& forms, std::string_view c, std::u32string_view fallback) {
  for (const auto& [k, f] : forms)
    if (k == c) return f;
  return std::u32string(fallback);
}

// Merges the fine declension classes into three pool keys: "v", "c", and "x" for whatever fits
// neither. The strings are compared literally in _ru_pool and listed again in _ru_given_pool, so a
// new key must be added there too.
std::string coarse(std::u32string_view lemma, std::string_view gender) {
  const std::string c = rm::given_class(lemma, gender);
  if (c == "a" || c == "ja" || c == "ija" || c == "jja") return "v";
  if (c == "cons_m" || c == "j" || c == "ij" || c == "soft_m") return "c";
  return "x";
}

// Gender by ending alone, used to choose how a short form declines: Саша gives "f" even for a man.
// Only lower-case endings are recognised, and an empty word gives "m".
std::string ending_gender(std::u32string_view w) {
  return !w.empty() && (w.back() == U'а' || w.back() == U'я') ? "f" : "m";
}

// Brings a word to the casing of the pool entries; _ru_pick looks for an exact match, so a word in
// capitals would otherwise miss its own entry.
std::u32string capital_first(std::u32string_view w) {
  std::u32string low = to_lower(w);
  return low.empty() ? low : to_upper(low.substr(0, 1)) + low.substr(1);
}

// Folded short form -> its place in the lexicon's list of short forms.
const std::unordered_map<std::u32string, size_t>& dims_index() {
  // When two short forms fold to the same key, emplace keeps the first.
  static const std::unordered_map<std::u32string, size_t> m = [] {
    std::unordered_map<std::u32string, size_t> out;
    const auto& dims = rm::lexicon().dims;
    for (size_t i = 0; i < dims.size(); ++i) out.emplace(rm::fold(dims[i].first), i);
    return out;
  }();
  return m;
}

}  // namespace

std::u32string Pseudonymizer::_ru_canon(std::u32string_view lemma, std::string_view gender) {
  const auto& lex = rm::lexicon();
  const std::u32string fl = rm::fold(lemma);
  for (const auto& [dim, fulls] : lex.dims) {
    if (fulls.empty()) continue;
    bool holds = std::any_of(fulls.begin(), fulls.end(), [&](const std::u32string& f) { return rm::fold(f) == fl; });
    if (!holds) continue;
    const std::u32string& c = fulls.front();
    const std::u32string fc = rm::fold(c);
    auto g = lex.gender.find(fc);
    if (g == lex.gender.end() || g->second != gender) continue;
    if (fc.substr(0, 4) != fl.substr(0, 4)) continue;
    const long d = static_cast<long>(c.size()) - static_cast<long>(lemma.size());
    if (d >= -2 && d <= 2) return c;
  }
  return std::u32string(lemma);
}

// Builds the candidate list for one kind, gender and class on first request and keeps it in
// _ru_pools. Callers hold the returned reference, so entries there must stay in place.
const std::vector<std::u32string>& Pseudonymizer::_ru_pool(std::string_view kind, std::string_view gender,
                                                           std::string_view cls) {
  const std::string id = std::string(kind) + "|" + std::string(gender) + "|" + std::string(cls);
  if (const auto* hit = _ru_pools.find(id)) return *hit;
  const auto& lex = rm::lexicon();
  std::vector<std::u32string> pool;
  if (kind == "given") {
    auto common = lex.common.find(std::string(gender));
    if (common != lex.common.end())
      for (const auto& name : common->second) {
        if (lex.ambiguous.count(rm::fold(name))) continue;
        // Pools hold canonical names, classed by the canonical form, because _cyr_given also
        // canonicalises before it looks a name up.
        std::u32string c = _ru_canon(name, gender);
        if (coarse(c, gender) == cls) pool.push_back(c);
      }
  } else if (kind == "sur") {
    for (const auto& s : lex.sur_ru) {
      std::string sc = rm::sur_class(s);
      // The same merge is made in _cyr_surname; the two must agree or the surname would ask for a
      // pool that is never filled.
      if (sc == "adj2") sc = "adj";
      if (sc == cls) pool.push_back(s);
    }
  } else {
    for (auto p : RU_PATRONYMICS) pool.emplace_back(p);
  }
  std::sort(pool.begin(), pool.end());
  pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
  return _ru_pools.insert(id, std::move(pool));
}

// The given pool of a gender and class; a class with no names of its own
// (feminine names in a soft sign, Ukrainian masculine names in -о) takes the
// largest pool of the same gender, so such a name never keeps its own form.
const std::vector<std::u32string>& Pseudonymizer::_ru_given_pool(std::string_view gender, std::string_view cls) {
  const auto& own = _ru_pool("given", gender, cls);
  if (!own.empty()) return own;
  const std::vector<std::u32string>* best = &own;
  // Only a strictly larger pool replaces the best so far, so ties go to the earlier class here. If
  // all are empty, the empty pool is returned and _ru_pick keeps the lemma.
  for (std::string_view c : {"c", "v", "x"}) {
    const auto& p = _ru_pool("given", gender, c);
    if (p.size() > best->size()) best = &p;
  }
  return *best;
}

std::u32string Pseudonymizer::_ru_pick(const std::vector<std::u32string>& pool, std::u32string_view lemma,
                                       std::string_view tag) {
  if (pool.empty()) return std::u32string(lemma);
  auto it = std::find(pool.begin(), pool.end(), lemma);
  if (it != pool.end())
    return pool[static_cast<size_t>(_cycle(pool.size(), static_cast<u128>(it - pool.begin()), tag))];
  return pool[static_cast<size_t>(_h({tag, casefold(lemma)}) % pool.size())];
}

std::u32string Pseudonymizer::_cyr_initial(std::u32string_view letter) {
  const std::u32string up = to_upper(letter);
  // Upper-casing may yield more than one character; such a result, like a letter missing from
  // CYR_UP (Ж, for one), is hashed instead of cycled.
  const size_t at = up.size() == 1 ? CYR_UP.find(up[0]) : std::u32string_view::npos;
  const size_t idx = at != std::u32string_view::npos
                         ? static_cast<size_t>(_cycle(CYR_UP.size(), at, tags::CYR_INITIAL))
                         : static_cast<size_t>(_h({tags::CYR_INITIAL, up}) % CYR_UP.size());
  const std::u32string out(1, CYR_UP[idx]);
  return up == letter ? out : to_lower(out);
}

std::u32string Pseudonymizer::_cyr_given(const rm::Reading& r) {
  const auto& lex = rm::lexicon();
  const std::string gender = r.gender == "f" ? "f" : "m";
  const std::string_view tag = gender == "f" ? tags::CYR_GIVEN_F : tags::CYR_GIVEN_M;
  if (r.kind != "dim") {
    const std::u32string c = _ru_canon(r.lemma, gender);
    const std::u32string s = _ru_pick(_ru_given_pool(gender, coarse(c, gender)), c, tag);
    return form_in(rm::given_forms(s, gender), r.grammatical_case, s);
  }
  std::u32string formal = r.lemma;
  if (auto d = dims_index().find(rm::fold(r.lemma)); d != dims_index().end() && !lex.dims[d->second].second.empty())
    formal = lex.dims[d->second].second.front();
  std::string fg = gender;
  // The lexicon's gender for the full name overrides that of the reading, so the pool and tag
  // match those used when the full name itself is written.
  if (auto g = lex.gender.find(rm::fold(formal)); g != lex.gender.end()) fg = g->second;
  const std::string_view ftag = fg == "f" ? tags::CYR_GIVEN_F : tags::CYR_GIVEN_M;
  const std::u32string c = _ru_canon(formal, fg);
  const std::u32string s = _ru_pick(_ru_given_pool(fg, coarse(c, fg)), c, ftag);
  const std::vector<std::u32string>* shorts = lex.short_forms(s);
  if (!shorts || shorts->empty()) return form_in(rm::given_forms(s, fg), r.grammatical_case, s);
  const std::string want = rm::given_class(r.lemma, ending_gender(r.lemma));
  std::u32string pick = shorts->front();
  for (const auto& sf : *shorts)
    if (rm::given_class(sf, ending_gender(sf)) == want) {
      pick = sf;
      break;
    }
  return form_in(rm::given_forms(pick, ending_gender(pick)), r.grammatical_case, pick);
}

std::u32string Pseudonymizer::_cyr_surname(std::u32string_view masc, std::string_view gender,
                                           std::string_view grammatical_case, bool unknown) {
  std::string cls = rm::sur_class(masc);
  if (cls == "adj2") cls = "adj";
  const std::u32string lemma = capital_first(masc);
  const auto* pool = &_ru_pool("sur", "", cls);
  if (pool->empty()) pool = &_ru_pool("sur", "", "poss");
  const std::u32string s = _ru_pick(*pool, lemma, tags::CYR_SURNAME);
  if (unknown) return s;
  return form_in(rm::surname_forms(s, gender == "f" ? "f" : "m"), grammatical_case, s);
}

std::u32string Pseudonymizer::_cyr_patronymic(std::u32string_view nom, std::string_view gender,
                                              std::string_view grammatical_case) {
  std::u32string m = to_lower(nom);
  const bool fem = gender == "f";
  if (fem) {
    if (ends_with(m, U"овна")) m = m.substr(0, m.size() - 4) + U"ович";
    else if (ends_with(m, U"евна")) m = m.substr(0, m.size() - 4) + U"евич";
    // For forms such as Ильична, which becomes Ильич. The rewrites above end in -ич, so they
    // cannot match here a second time.
    if (ends_with(m, U"ична")) m = m.substr(0, m.size() - 4) + U"ич";
  }
  m = capital_first(m);
  std::u32string s = _ru_pick(_ru_pool("pat", "", ""), m, tags::CYR_PATRONYMIC);
  if (fem) {
    if (ends_with(s, U"ович")) s = s.substr(0, s.size() - 4) + U"овна";
    else if (ends_with(s, U"евич")) s = s.substr(0, s.size() - 4) + U"евна";
    else s = s.substr(0, s.size() - 2) + U"ична";
  }
  return form_in(rm::patronymic_forms(s), grammatical_case, s);
}

std::u32string Pseudonymizer::_t_person_cyr(const std::u32string& value) {
  struct Word {
    size_t start = 0, end = 0;
    std::u32string text;
    bool latin = false, initial = false;
    std::vector<rm::Reading> given, sur;
    std::optional<rm::PatronymicReading> pat;
    std::optional<rm::SurnameReading> shape;
  };
  std::vector<Word> words;
  for (const Match& m : cyr_word().find_all(value)) {
    Word w;
    w.start = m.start();
    w.end = m.end();
    w.text = value.substr(m.start(), m.end() - m.start());
    if (!rm::has_cyrillic(w.text)) {
      w.latin = true;
    } else if (w.text.size() == 1) {
      w.initial = true;
    } else {
      for (const rm::Reading& r : rm::lexicon().analyze(w.text))
        (r.kind == "sur" ? w.sur : w.given).push_back(r);
      w.pat = rm::patronymic_reading(w.text);
      w.shape = rm::surname_reading(w.text);
    }
    words.push_back(std::move(w));
  }
  // A patronymic decides the gender, the last one if there are several. Without one, the
  // given-name readings count only if all of them agree; otherwise the gender stays empty.
  std::string gender;
  for (const Word& w : words)
    if (w.pat) gender = w.pat->gender;
  if (gender.empty()) {
    bool m = false, f = false;
    for (const Word& w : words)
      for (const auto& r : w.given) (r.gender == "f" ? f : m) = true;
    if (m != f) gender = m ? "m" : "f";
  }
  size_t with_given = 0;
  for (const Word& w : words) with_given += !w.given.empty();
  const auto& common = rm::lexicon().common;
  auto is_common = [&](const rm::Reading& r) {
    auto c = common.find(r.gender);
    if (c == common.end()) return false;
    const std::u32string f = rm::fold(r.lemma);
    return std::any_of(c->second.begin(), c->second.end(), [&](const std::u32string& n) { return rm::fold(n) == f; });
  };

  std::u32string out;
  size_t at = 0;
  for (size_t k = 0; k < words.size(); ++k) {
    const Word& w = words[k];
    out += value.substr(at, w.start - at);
    at = w.end;
    std::u32string made;
    if (w.latin) {
      out += _name_word(w.text, "p");
      continue;
    }
    if (w.initial) {
      out += _cyr_initial(w.text);
      continue;
    }
    // A word that can be both given name and surname is read as a surname only when it is not
    // first and another word can be the given name.
    const bool as_given = !w.given.empty() && !(!w.sur.empty() && with_given > 1 && k > 0);
    if (w.pat && w.given.empty()) {
      made = _cyr_patronymic(w.pat->nominative, w.pat->gender, w.pat->grammatical_case);
    } else if (as_given) {
      std::vector<rm::Reading> rs;
      for (const auto& r : w.given)
        if (r.gender == gender) rs.push_back(r);
      if (rs.empty()) rs = w.given;
      // Common names move to the front while the lexicon's order is otherwise kept, so the choice
      // is repeatable.
      std::stable_partition(rs.begin(), rs.end(), is_common);
      made = _cyr_given(rs.front());
    } else if (!w.sur.empty()) {
      const rm::Reading* pick = &w.sur.front();
      for (const auto& r : w.sur)
        if (r.gender == gender) {
          pick = &r;
          break;
        }
      made = _cyr_surname(pick->lemma, pick->gender, pick->grammatical_case, false);
    } else if (w.shape) {
      std::string g = w.shape->gender, c;
      // The shape fits either gender. The name's own gender settles it; failing that, a word in -а
      // whose last listed case is nominative counts as feminine. A feminine word in -а is then
      // nominative, and anything else takes the first listed case.
      if (g == "?") {
        const bool ends_a = !w.text.empty() && (w.text.back() == U'а' || w.text.back() == U'А');
        if (!gender.empty()) g = gender;
        else g = !w.shape->cases.empty() && w.shape->cases.back() == "nom" && ends_a ? "f" : "m";
        c = g == "f" && ends_a ? "nom" : (w.shape->cases.empty() ? "nom" : w.shape->cases.front());
      } else {
        c = w.shape->cases.empty() ? "nom" : w.shape->cases.front();
      }
      made = _cyr_surname(w.shape->masc, g, c, false);
    } else {
      made = _cyr_surname(w.text, "m", "nom", true);
    }
    out += detail::_apply(made, detail::_style(w.text));
  }
  // Copies what follows the last word; a value with no words comes back unchanged.
  out += value.substr(at);
  return out;
}

}  // namespace tw
