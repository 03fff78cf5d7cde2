// Declension of Russian and Ukrainian names, the lexicon of every case form
// of every listed name, and the readings of unlisted words by their endings.
// Endings are written in lower case onto stems as the caller wrote them; the
// letter tests look at the lower-cased word.
#include "core/tables/ru_morph.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <map>

#include "core/tables/ru_names.h"

namespace tw::ru_morph {

namespace {

using u32 = std::u32string;
using u32v = std::u32string_view;

// Case mappings through ICU: the tables read nothing else of the core.
u32 icu_to_u32(const icu::UnicodeString& s) {
  // Sized in code points, not UTF-16 units, since a character outside the basic plane takes two
  // units but one char32_t. There is no room for a closing zero; ICU answers that with a warning
  // only, and n is still the count written.
  u32 out(static_cast<size_t>(s.countChar32()), U'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = s.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), err);
  out.resize(static_cast<size_t>(n));
  return out;
}
icu::UnicodeString to_icu(u32v s) { return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()), static_cast<int32_t>(s.size())); }
// Cyrillic letters (U+0400 to U+052F) change case one for one, in every
// locale and whatever stands beside them: a word of them alone skips ICU's
// round trip through UTF-16, which most words asked here would take.
bool all_cyrillic(u32v s) {
  for (char32_t c : s)
    if (c < 0x0400 || c >= 0x0530) return false;
  return true;
}
u32 lower(u32v s) {
  // Only ICU's path can change the length of a word. On the Cyrillic path a position in the result
  // is the same position in the word, which lets the declension code test endings on the
  // lower-case copy and cut the original.
  if (!all_cyrillic(s)) return icu_to_u32(to_icu(s).toLower());
  u32 out(s);
  for (char32_t& c : out) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return out;
}
u32 upper(u32v s) {
  if (!all_cyrillic(s)) return icu_to_u32(to_icu(s).toUpper());
  u32 out(s);
  for (char32_t& c : out) c = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
  return out;
}
u32 from_utf8(const std::string& s) { return icu_to_u32(icu::UnicodeString::fromUTF8(s)); }
std::vector<u32> from_utf8(const WordList& words) {
  std::vector<u32> out;
  out.reserve(words.size());
  for (const std::string& w : words) out.push_back(from_utf8(w));
  return out;
}

// The size test comes first because the subtraction would wrap for a word shorter than the suffix.
// An empty suffix fits every word, and the rule tables below use that for a form without an
// ending.
bool ends(u32v s, u32v suffix) { return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix; }
bool ends_any(u32v s, std::initializer_list<u32v> suffixes) {
  for (u32v x : suffixes)
    if (ends(s, x)) return true;
  return false;
}
bool in(char32_t c, u32v letters) { return letters.find(c) != u32v::npos; }
char32_t last(u32v s) { return s.empty() ? U'\0' : s.back(); }
u32 drop(u32v s, size_t n) { return u32(s.substr(0, s.size() >= n ? s.size() - n : 0)); }

// After these letters the instrumental takes -ей or -ем in place of -ой or -ом: Маша gives Машей.
// The next set leaves out ц, which takes -ы in the genitive and not -и.
constexpr u32v HUSH = U"жшчщц";
constexpr u32v VELAR_HUSH = U"гкхжшчщ";
constexpr u32v VOWELS = U"аеёиоуыэюяіїє";

Forms six(const u32& nom, const u32& gen, const u32& dat, const u32& acc, const u32& ins, const u32& pre) {
  return {{"nom", nom}, {"gen", gen}, {"dat", dat}, {"acc", acc}, {"ins", ins}, {"pre", pre}};
}
Forms same_six(u32v s) { return six(u32(s), u32(s), u32(s), u32(s), u32(s), u32(s)); }

// Build the case-form list of a name with stem + ending.
Forms endings(u32v name, const u32& stem, std::array<u32v, 5> e) {
  return six(u32(name), stem + u32(e[0]), stem + u32(e[1]), stem + u32(e[2]), stem + u32(e[3]), stem + u32(e[4]));
}

}  // namespace

bool is_cyr(char32_t c) {
  return (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x407 || c == 0x406 || c == 0x404 || c == 0x490 || c == 0x451 ||
         c == 0x457 || c == 0x456 || c == 0x454 || c == 0x491;
}

bool has_cyrillic(u32v text) {
  // Every letter is_cyr takes lies in U+0401..U+0491: one compare passes over
  // the rest, as the whole of an English text is, four characters a step.
  auto near = [](char32_t c) { return c - 0x401u <= 0x491u - 0x401u; };
  size_t i = 0;
#if defined(__SSE2__)
  // Unsigned compares made signed by flipping the top bit.
  const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
  // Worked through: U+0401 gives offset 0 and U+0491 gives 0x90, both under the limit 0x91, while
  // a Latin A (0x41) wraps round to a huge number and fails.
  const __m128i first = _mm_set1_epi32(0x401), past = _mm_xor_si128(_mm_set1_epi32(0x491 - 0x401 + 1), flip);
  for (; i + 4 <= text.size(); i += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i offset = _mm_xor_si128(_mm_sub_epi32(c, first), flip);
    // No character of the four is in range, so the block is passed over. A hit is only a
    // candidate: U+0402 lies in the range but is_cyr refuses it.
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(offset, past))) == 0) continue;
    for (size_t k = i; k < i + 4; ++k)
      if (near(text[k]) && is_cyr(text[k])) return true;
  }
#endif
  for (; i < text.size(); ++i)
    if (near(text[i]) && is_cyr(text[i])) return true;
  return false;
}

u32 fold(u32v word) {
  // The lexicon's look-ups are keyed by folded words, so a word must be folded before it is looked
  // up: Пётр and ПЕТР both become петр. The readings themselves keep the listed spelling, with its
  // ё.
  u32 out = lower(word);
  for (char32_t& c : out)
    if (c == U'ё') c = U'е';
  return out;
}

std::string given_class(u32v lemma, std::string_view gender) {
  u32 l = lower(lemma);
  // Longer endings are tested before the shorter ones they contain: Мария has to be ija before the
  // test for -я sees it, and Юрий ij before the one for -й. The gender matters just for -ь (Игорь,
  // Любовь) and for consonants: Иван declines as a man's name, Кармен as a woman's doesn't.
  if (ends_any(l, {U"ия", U"ія"})) return "ija";
  if (ends(l, U"ья")) return "jja";
  if (ends(l, U"а")) return "a";
  if (ends(l, U"я")) return "ja";
  if (ends_any(l, {U"ий", U"ій"})) return "ij";
  if (ends(l, U"й")) return "j";
  if (ends(l, U"ь")) return gender == "m" ? "soft_m" : "soft_f";
  if (l.empty() || in(l.back(), VOWELS)) return "indecl";
  return gender == "m" ? "cons_m" : "indecl";
}

Forms given_forms(u32v lemma, std::string_view gender) {
  const std::string cls = given_class(lemma, gender);
  if (cls == "indecl") return same_six(lemma);
  const u32 name(lemma);
  // Only a masculine consonant name is its own stem; the others lose the final letter, as Мария
  // becomes Мари and then Марии. The stem's last letter is read in lower case because the letter
  // sets hold no capitals.
  const u32 stem = cls == "cons_m" ? name : drop(name, 1);
  const char32_t stem_end = last(lower(stem));
  if (cls == "ija") {
    const bool uk = name.size() >= 2 && name[name.size() - 2] == U'і';
    return uk ? endings(name, stem, {U"ї", U"ї", U"ю", U"єю", U"ї"}) : endings(name, stem, {U"и", U"и", U"ю", U"ей", U"и"});
  }
  if (cls == "jja") return endings(name, stem, {U"и", U"е", U"ю", U"ей", U"е"});
  if (cls == "a") {
    // Traced: Ольга has г before the ending, so Ольги but Ольгой; Маша has ш, so Маши and Машей;
    // Анна has neither, so Анны and Анной.
    Forms f = endings(name, stem,
                      {in(stem_end, VELAR_HUSH) ? U"и" : U"ы", U"е", U"у", in(stem_end, HUSH) ? U"ей" : U"ой", U"е"});
    // A seventh form, the bare stem used to call someone, as Маш from Маша. Callers that want just
    // the six cases have to skip it.
    f.emplace_back("voc", stem);
    return f;
  }
  if (cls == "ja") {
    Forms f = endings(name, stem, {U"и", U"е", U"ю", U"ей", U"е"});
    f.emplace_back("voc", stem + U"ь");
    return f;
  }
  if (cls == "ij") return endings(name, stem, {U"я", U"ю", U"я", U"ем", U"и"});
  if (cls == "j" || cls == "soft_m") return endings(name, stem, {U"я", U"ю", U"я", U"ем", U"е"});
  if (cls == "soft_f") return six(name, stem + U"и", stem + U"и", name, name + U"ю", stem + U"и");
  // cons_m: the whole name is the stem, except where the last vowel drops out
  // of the other cases (Павел, Павла; Лев, Льва); written with it, those forms
  // would be no Russian a reader knows, and the real ones would read as no name.
  const bool hush = in(last(lower(name)), HUSH);
  const u32 l = lower(name);
  u32 oblique = stem;
  // Cuts the last two letters and puts the consonant back: Павел becomes Пав and then Павл, Лев
  // becomes Льв with a soft sign between. The nominative below still uses the full name.
  if (l == U"павел") oblique = name.substr(0, name.size() - 2) + name.back();
  else if (l == U"лев") oblique = name.substr(0, name.size() - 2) + U"ь" + name.back();
  return endings(name, oblique, {U"а", U"у", U"а", hush ? U"ем" : U"ом", U"е"});
}

std::string sur_class(u32v masc) {
  u32 l = lower(masc);
  if (ends_any(l, {U"ов", U"ев", U"ёв", U"ин", U"ын"})) return "poss";
  // The order decides: Маяковский ends in both -ский and -ий and must be adj, not adj2. Черных
  // would otherwise count as a consonant surname, so -ых and -их are tested before the fallback.
  if (ends_any(l, {U"ский", U"цкий", U"ской", U"цкой"})) return "adj";
  if (ends_any(l, {U"ой", U"ый", U"ий"})) return "adj2";
  if (l.empty() || in(l.back(), VOWELS) || ends_any(l, {U"ых", U"их"})) return "indecl";
  return "cons";
}

Forms surname_forms(u32v masc, std::string_view gender) {
  const std::string cls = sur_class(masc);
  const u32 s(masc);
  const u32 l = lower(masc);
  const bool m = gender == "m";
  if (cls == "poss") {
    if (m) return endings(s, s, {U"а", U"у", U"а", U"ым", U"е"});
    return six(s + U"а", s + U"ой", s + U"ой", s + U"у", s + U"ой", s + U"ой");
  }
  if (cls == "adj" || cls == "adj2") {
    const u32 t = drop(s, 2);
    if (!m) return six(t + U"ая", t + U"ой", t + U"ой", t + U"ую", t + U"ой", t + U"ой");
    // After к, г and х the ending -ий gives -им in the instrumental: Маяковский becomes
    // Маяковским, but Белый becomes Белым.
    const bool soft_ins = (ends(l, U"ий") && l.size() >= 3 && in(l[l.size() - 3], U"кгх")) || ends_any(l, {U"ский", U"цкий"});
    return six(s, t + U"ого", t + U"ому", t + U"ого", t + (soft_ins ? U"им" : U"ым"), t + U"ом");
  }
  if (cls == "cons" && m) {
    if (ends_any(l, {U"ь", U"й"})) return endings(s, drop(s, 1), {U"я", U"ю", U"я", U"ем", U"е"});
    return endings(s, s, {U"а", U"у", U"а", in(last(l), HUSH) ? U"ем" : U"ом", U"е"});
  }
  // A surname in -а such as Сорока declines alike for men and women, by the pattern of a given
  // name. The result then also holds a vocative, seven forms in place of six.
  if (cls == "indecl" && ends(l, U"а")) return given_forms(s, "f");
  return same_six(s);
}

Forms patronymic_forms(u32v lemma) {
  const u32 l = lower(lemma);
  const u32 s(lemma);
  if (ends(l, U"ич")) return endings(s, s, {U"а", U"у", U"а", U"ем", U"е"});
  if (ends(l, U"на")) return endings(s, drop(s, 1), {U"ы", U"е", U"у", U"ой", U"е"});
  return same_six(s);
}

namespace {

// Familiar forms made from a short form in -а/-я (Коля: Колька, Колечка, ...).
std::vector<u32> familiar(u32v d, std::string_view gender) {
  const u32 ld = lower(d);
  if (ld.size() < 3 || !ends_any(ld, {U"а", U"я"}) || ends_any(ld, {U"ия", U"ья"})) return {};
  const u32 t = drop(d, 1);
  const u32 lt = lower(t);
  const bool soft = ends(ld, U"я");
  if (in(last(lt), VOWELS)) return {};
  // Traced: Саша gives Сашка, Сашенька and Сашуля, for a man Сашон, and Саха through the rule for
  // ш. That rule wants a stem of three letters, so Яша gives no form in -ха.
  std::vector<u32> out = {t + (soft ? U"ька" : U"ка"), t + (soft ? U"ечка" : U"енька"), t + (soft ? U"юша" : U"уля")};
  if (soft) out.push_back(t + U"ёк");
  if (gender == "m") out.push_back(t + (soft ? U"ян" : U"он"));
  if (ends(lt, U"ш") && t.size() >= 3) out.push_back(drop(t, 1) + U"ха");
  return out;
}

std::string gender_by_ending(u32v d) { return ends_any(lower(d), {U"а", U"я"}) ? "f" : "m"; }

template <class Seq>
std::vector<u32> unique_in_order(std::initializer_list<const Seq*> lists) {
  std::vector<u32> out;
  std::unordered_set<u32> seen;
  for (const Seq* l : lists)
    for (const std::string& w : *l) {
      u32 x = from_utf8(w);
      // Doubles are found by exact spelling, not by fold, so a name written with ё and its twin
      // with е both stay. The first list to hold a name sets its place.
      if (seen.insert(x).second) out.push_back(std::move(x));
    }
  return out;
}

}  // namespace

Lex::Lex() {
  namespace rn = tw::ru_names;
  // 1. Given names; a word of a male list is never female.
  given_m = unique_in_order<WordList>({&*rn::GIVEN_M, &*rn::COMMON_M, &*rn::UK_GIVEN_M});
  {
    std::unordered_set<u32> male(given_m.begin(), given_m.end());
    for (const u32& w : unique_in_order<WordList>({&*rn::GIVEN_F, &*rn::COMMON_F, &*rn::UK_GIVEN_F}))
      if (!male.count(w)) given_f.push_back(w);
  }
  // 2. Gender by folded name; a female entry replaces a male one.
  for (const u32& n : given_m) gender[fold(n)] = "m";
  for (const u32& n : given_f) gender[fold(n)] = "f";
  // 3.
  for (const std::string& w : *rn::AMBIGUOUS) ambiguous.insert(fold(from_utf8(w)));
  // 4. Listed short forms, skipping lines that name the full name itself.
  std::unordered_map<u32, size_t> dims_index;
  // A repeated short form keeps its place in dims and gets the later list of full names.
  auto put_dim = [&](const u32& d, std::vector<u32> full) {
    auto [it, fresh] = dims_index.emplace(d, dims.size());
    if (fresh) dims.emplace_back(d, std::move(full));
    else dims[it->second].second = std::move(full);
  };
  for (const rn::Diminutive& line : *rn::DIMINUTIVES) {
    u32 d = from_utf8(line.short_form);
    std::vector<u32> full = from_utf8(line.full);
    if (full.empty()) continue;
    const u32 fd = fold(d);
    bool self = false;
    for (const u32& f : full) self = self || fold(f) == fd;
    if (!self) put_dim(d, std::move(full));
  }
  // 5. Known keys.
  KeySet known;
  // Holds the listed names and short forms before any is derived, so a derived form can't take
  // over a word that is already listed.
  for (const u32& n : given_m) known.insert(fold(n));
  for (const u32& n : given_f) known.insert(fold(n));
  for (const auto& [d, full] : dims) known.insert(fold(d));
  // 6. Familiar forms; the first short form to produce one keeps it.
  const size_t listed = dims.size();
  // The bound is fixed before the loop because put_dim appends to dims; without it derived forms
  // would be given familiar forms of their own.
  for (size_t i = 0; i < listed; ++i) {
    // Copies, since an append can move the vector's storage and leave references dangling.
    const u32 d = dims[i].first;
    const std::vector<u32> full = dims[i].second;
    auto g = gender.find(fold(full.front()));
    const std::string gd = g != gender.end() ? g->second : gender_by_ending(d);
    const bool amb = ambiguous.count(fold(d)) > 0;
    for (const u32& f : familiar(d, gd)) {
      const u32 ff = fold(f);
      if (!known.insert(ff).second) continue;
      put_dim(f, full);
      if (amb) ambiguous.insert(ff);
    }
  }
  // 7. Short forms by full name.
  for (const auto& [d, full] : dims)
    for (const u32& f : full) {
      auto [it, fresh] = dims_of_index_.emplace(fold(f), dims_of.size());
      if (fresh) dims_of.emplace_back(fold(f), std::vector<u32>{});
      dims_of[it->second].second.push_back(d);
    }
  // 8.
  common["m"] = from_utf8(*rn::COMMON_M);
  common["f"] = from_utf8(*rn::COMMON_F);
  sur_ru = unique_in_order<WordList>({&*rn::SURNAME_M});
  sur_m = unique_in_order<WordList>({&*rn::SURNAME_M, &*rn::BG_SURNAME_M});
  {
    // sur_m holds the Bulgarian names as well; a Ukrainian surname found in either list stays out
    // of uk_sur, so it is declined once and for both genders.
    std::unordered_set<u32> russian(sur_m.begin(), sur_m.end());
    for (const u32& w : unique_in_order<WordList>({&*rn::UK_SURNAME}))
      if (!russian.count(w)) uk_sur.push_back(w);
  }
  auto add = [&](const u32& form, Reading r) {
    // One spelling can carry several readings: Ивана is both genitive and accusative of Иван. They
    // stand in the order they were added, given names before short forms before surnames, and only
    // an exact repeat is dropped.
    std::vector<Reading>& list = forms[fold(form)];
    for (const Reading& x : list)
      if (x == r) return;
    list.push_back(std::move(r));
  };
  // 9. Given names, without the vocative.
  for (const auto& [names, g] : {std::pair{&given_m, "m"}, std::pair{&given_f, "f"}})
    for (const u32& n : *names)
      for (const auto& [c, form] : given_forms(n, g))
        if (c != VOC) add(form, {"given", n, g, c});
  // 10. Short forms, vocative included.
  for (const auto& [d, full] : dims) {
    // The person's gender follows the full names when they agree. For a short form of both
    // Александр and Александра the first full name decides, and if that one has no known gender,
    // the ending of the short form does.
    bool all_m = true, all_f = true;
    for (const u32& f : full) {
      auto g = gender.find(fold(f));
      all_m = all_m && g != gender.end() && g->second == "m";
      all_f = all_f && g != gender.end() && g->second == "f";
    }
    std::string rg = all_m ? "m" : all_f ? "f" : "";
    if (rg.empty()) {
      auto g = gender.find(fold(full.front()));
      rg = g != gender.end() ? g->second : gender_by_ending(d);
    }
    // Declined by its own ending, whatever the gender of the person: Саша takes the forms of an -а
    // name for a man as well.
    for (const auto& [c, form] : given_forms(d, gender_by_ending(d))) add(form, {"dim", d, rg, c});
  }
  // 11. Surnames, masculine before feminine; a Ukrainian consonant surname is a man's only.
  for (const auto& [list, uk] : {std::pair{&sur_m, false}, std::pair{&uk_sur, true}})
    for (const u32& w : *list) {
      known_sur.insert(fold(w));
      for (const char* g : {"m", "f"}) {
        if (uk && std::string_view(g) == "f" && sur_class(w) == "cons") continue;
        for (const auto& [c, form] : surname_forms(w, g)) add(form, {"sur", w, g, c});
      }
    }
  // 12.
  for (const std::string& w : *rn::SURNAME_F) known_sur.insert(fold(from_utf8(w)));
}

const std::vector<Reading>& Lex::analyze(u32v word) const {
  static const std::vector<Reading> none;
  auto it = forms.find(fold(word));
  return it == forms.end() ? none : it->second;
}

const std::vector<u32>* Lex::short_forms(u32v full) const {
  // A name without short forms gives null, not an empty list; the pointer leads into the Lex
  // itself and lives as long as it does.
  auto it = dims_of_index_.find(fold(full));
  return it == dims_of_index_.end() ? nullptr : &dims_of[it->second].second;
}

const Lex& lexicon() {
  static const Lex lex;
  return lex;
}

// ---- readings of unlisted words ----

u32 restore_case(u32v word, u32v form) {
  bool cased = false, has_lower = false;
  for (char32_t c : word) {
    const bool up = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
    const bool lo = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
    cased = cased || up || lo;
    has_lower = has_lower || lo;
  }
  // No small letter means capitals throughout: ИВАНОВА with the form иванов returns ИВАНОВ. Signs
  // without case, such as a hyphen, count for neither side. Иванова takes the next branch and gets
  // just the first letter raised.
  if (cased && !has_lower) return upper(form);
  if (!word.empty() && !form.empty() && u_hasBinaryProperty(static_cast<UChar32>(word[0]), UCHAR_UPPERCASE) &&
      u_isalpha(static_cast<UChar32>(word[0])))
    return upper(form.substr(0, 1)) + u32(form.substr(1));
  return u32(form);
}

namespace {

// A word fits a rule when it is some letters, then a stem, then an ending. The gender "?" means
// that the form doesn't tell, and cases lists what the form can stand for.
struct SurRule {
  std::vector<u32v> stems;
  std::vector<u32v> endings;  // "" for none
  bool adjective;              // dictionary form takes -ий
  std::string_view gender;
  std::vector<std::string> cases;
};

const std::vector<SurRule>& sur_rules() {
  static const std::vector<SurRule> rules = [] {
    const std::vector<u32v> poss = {U"ов", U"ев", U"ин", U"ын"}, adj = {U"ск", U"цк"};
    // The same -ой is feminine after -ов (Ивановой) but masculine nominative after -ск, so stem
    // and ending have to be matched together. Surnames such as Шевченко look alike for both
    // genders and are reported as nominative.
    return std::vector<SurRule>{
        {poss, {U""}, false, "m", {"nom"}},
        {poss, {U"а"}, false, "?", {"gen", "acc", "nom"}},
        {poss, {U"у"}, false, "?", {"dat", "acc"}},
        {poss, {U"ым"}, false, "m", {"ins"}},
        {poss, {U"е"}, false, "m", {"pre"}},
        {poss, {U"ой"}, false, "f", {"gen", "dat", "ins", "pre"}},
        {adj, {U"ий", U"ой"}, true, "m", {"nom"}},
        {adj, {U"ого"}, true, "m", {"gen", "acc"}},
        {adj, {U"ому"}, true, "m", {"dat"}},
        {adj, {U"им"}, true, "m", {"ins"}},
        {adj, {U"ом"}, true, "m", {"pre"}},
        {adj, {U"ая"}, true, "f", {"nom"}},
        {adj, {U"ую"}, true, "f", {"acc"}},
        {{U"енко"}, {U""}, false, "?", {"nom"}},
        {{U"ук", U"юк", U"швили", U"дзе", U"ян", U"янц"}, {U""}, false, "?", {"nom"}},
    };
  }();
  return rules;
}

}  // namespace

std::optional<SurnameReading> surname_reading(u32v word) {
  const u32 w = lower(word);
  if (w.size() < 4) return std::nullopt;
  for (const SurRule& r : sur_rules())
    for (u32v e : r.endings) {
      if (!ends(w, e)) continue;
      const u32v body = u32v(w).substr(0, w.size() - e.size());
      bool fits = false;
      for (u32v s : r.stems) fits = fits || (ends(body, s) && body.size() > s.size());
      if (!fits) continue;
      // Достоевскому loses -ому and gains -ий; Ивановой loses -ой and is already the dictionary
      // form, Иванов.
      const u32 dict = u32(body) + (r.adjective ? U"ий" : U"");
      // Without this, сова would be read as a form of a surname сов; three letters are too few,
      // and the search goes on.
      if (dict.size() < 4) continue;
      return SurnameReading{restore_case(word, dict), std::string(r.gender), r.cases};
    }
  return std::nullopt;
}

bool strong_surname(u32v word) {
  static constexpr u32v SUFFIXES[] = {U"ов",   U"ев",   U"ёв",   U"ин",   U"ын",   U"ова",  U"ева",
                                      U"ёва",  U"ина",  U"ына",  U"ский", U"ская", U"ской", U"цкий",
                                      U"цкая", U"енко", U"чук",  U"швили", U"дзе"};
  static constexpr u32v CASE_ENDINGS[] = {U"", U"а", U"у", U"ым", U"е", U"ой", U"ого", U"ому", U"им", U"ом", U"ую"};
  const u32 w = lower(word);
  if (w.size() < 5) return false;
  // Only a yes or no is wanted, so the order of the endings doesn't matter: Ивановым fits once -ым
  // is gone, as Иванов then ends in -ов.
  for (u32v e : CASE_ENDINGS) {
    if (!ends(w, e)) continue;
    const u32v body = u32v(w).substr(0, w.size() - e.size());
    for (u32v s : SUFFIXES)
      if (ends(body, s)) return true;
  }
  return false;
}

std::optional<PatronymicReading> patronymic_reading(u32v word) {
  const u32 w = lower(word);
  if (w.size() < 6) return std::nullopt;
  // Endings from the shortest, so the first split that fits has the longest base.
  static constexpr u32v ENDINGS[] = {U"", U"а", U"у", U"е", U"ы", U"ем", U"ой", U"ою"};
  for (u32v e : ENDINGS) {
    if (!ends(w, e)) continue;
    const u32v base = u32v(w).substr(0, w.size() - e.size());
    const bool masc = ends(base, U"ич") && base.size() >= 3;
    bool fem = false;
    // Ивановна and Ильинична are tested without their last vowel, as ивановн and ильиничн, and
    // letters must stand before the suffix.
    for (u32v s : {U"овн", U"евн", U"ичн", U"івн"}) fem = fem || (ends(base, s) && base.size() > 3);
    if (!masc && !fem) continue;
    std::string_view c;
    if (masc) {
      // Where two cases share a form one is named: Ивановича is given as genitive, not accusative,
      // and Ивановне as dative, not prepositional. A pair that no case has, such as -ич with -ы,
      // leaves c empty and ends the search with no reading.
      c = e == U"" ? "nom" : e == U"а" ? "gen" : e == U"у" ? "dat" : e == U"ем" ? "ins" : e == U"е" ? "pre" : "";
    } else {
      c = e == U"а" ? "nom" : e == U"у" ? "acc" : e == U"е" ? "dat" : e == U"ы" ? "gen" : (e == U"ой" || e == U"ою") ? "ins" : "";
    }
    if (c.empty()) return std::nullopt;
    const u32 nom = masc ? u32(base) : u32(base) + U"а";
    return PatronymicReading{restore_case(word, nom), masc ? "m" : "f", std::string(c)};
  }
  return std::nullopt;
}

// ---- Latin spellings ----

namespace {

using Options = std::vector<std::string>;
using Table = std::map<char32_t, Options>;
using Digraphs = std::map<u32, Options>;

const Table& tr_ru() {
  // The first spelling of a letter comes out first from walk, so it is the likeliest to survive a
  // small cap. ь and ъ turn into nothing yet need an entry, since a letter without one voids the
  // whole word.
  static const Table t = {
      {U'а', {"a"}},        {U'б', {"b"}},          {U'в', {"v"}},        {U'г', {"g", "h"}},  {U'ґ', {"g"}},
      {U'д', {"d"}},        {U'е', {"e"}},          {U'ё', {"e", "yo"}},  {U'є', {"ie", "ye"}}, {U'ж', {"zh"}},
      {U'з', {"z"}},        {U'и', {"i", "y"}},     {U'і', {"i"}},        {U'ї', {"i", "yi"}}, {U'й', {"y", "i", "j"}},
      {U'к', {"k"}},        {U'л', {"l"}},          {U'м', {"m"}},        {U'н', {"n"}},       {U'о', {"o"}},
      {U'п', {"p"}},        {U'р', {"r"}},          {U'с', {"s"}},        {U'т', {"t"}},       {U'у', {"u"}},
      {U'ф', {"f"}},        {U'х', {"kh", "h"}},    {U'ц', {"ts", "c"}},  {U'ч', {"ch"}},      {U'ш', {"sh"}},
      {U'щ', {"shch", "sch"}}, {U'ъ', {""}},        {U'ы', {"y"}},        {U'ь', {""}},        {U'э', {"e"}},
      {U'ю', {"yu", "iu"}}, {U'я', {"ya", "ia"}},   {U'\'', {""}},        {U'\u2019', {""}},
  };
  return t;
}

const Digraphs& digraph_ru() {
  // Pairs are tried before single letters: Максим gives maksim and maxim because кс is read as
  // one.
  static const Digraphs d = {{U"кс", {"ks", "x"}},        {U"ия", {"ia", "iya", "iia"}}, {U"ія", {"iia", "ia"}},
                             {U"ий", {"iy", "ii", "y", "i"}}, {U"ей", {"ey", "ei"}},       {U"ье", {"ye", "ie", "e"}},
                             {U"ья", {"ya", "ia"}},        {U"ьи", {"yi", "i"}},          {U"ій", {"ii", "iy", "y"}}};
  return d;
}

const Table& tr_by() {
  static const Table t = [] {
    // Starts from the Russian table and replaces what differs: г becomes h alone, so Глеб gives
    // hlieb and hleb, not gleb.
    Table b = tr_ru();
    b[U'г'] = {"h"};
    b[U'ў'] = {"u"};
    b[U'е'] = {"ie", "e"};
    b[U'я'] = {"ia", "ya"};
    b[U'ю'] = {"iu", "yu"};
    b[U'ё'] = {"io", "yo"};
    b[U'ц'] = {"ts", "c"};
    b[U'х'] = {"kh", "ch", "h"};
    b[U'і'] = {"i"};
    b[U'ы'] = {"y"};
    b[U'э'] = {"e"};
    b[U'й'] = {"i", "y"};
    return b;
  }();
  return t;
}

const Digraphs& digraph_by() {
  static const Digraphs d = {{U"ей", {"ei", "ey"}},       {U"эй", {"ei", "ey"}}, {U"ый", {"y", "yi"}},
                             {U"ій", {"i", "ii", "y"}},    {U"ія", {"iia", "ia", "iya"}}, {U"ль", {"l"}},
                             {U"'я", {"ia", "ya"}},        {U"дз", {"dz"}}};
  return d;
}

std::vector<std::string> walk(u32v word, size_t cap, bool belarusian) {
  const Table& tr = belarusian ? tr_by() : tr_ru();
  const Digraphs& dg = belarusian ? digraph_by() : digraph_ru();
  const u32 w = lower(word);
  std::vector<std::string> partial = {""};
  for (size_t i = 0; i < w.size();) {
    const Options* opts = nullptr;
    static const Options E_START = {"e", "ye"}, E_BY = {"ye", "e"}, YA_BY = {"ya", "ia"}, YU_BY = {"yu", "iu"};
    size_t step = 1;
    if (i + 1 < w.size()) {
      auto d = dg.find(w.substr(i, 2));
      if (d != dg.end()) opts = &d->second, step = 2;
    }
    if (!opts) {
      const char32_t c = w[i];
      auto t = tr.find(c);
      // One character outside the table, a hyphen for example, and the word has no spellings at
      // all.
      if (t == tr.end()) return {};
      opts = &t->second;
      const char32_t prev = i == 0 ? U'\0' : w[i - 1];
      // At the start, or after a vowel or sign, е may also be ye: Елена gives elena and yelena.
      if (!belarusian && c == U'е' && (i == 0 || in(prev, VOWELS) || prev == U'ь' || prev == U'ъ')) opts = &E_START;
      // Here the order of the two spellings turns round: я is ya first at the start of a word, as
      // in Яна, but ia first after a consonant.
      if (belarusian && (i == 0 || in(prev, VOWELS) || in(prev, U"ьъ'ў"))) {
        if (c == U'е') opts = &E_BY;
        if (c == U'я') opts = &YA_BY;
        if (c == U'ю') opts = &YU_BY;
      }
    }
    std::vector<std::string> next;
    for (const std::string& p : partial)
      for (const std::string& o : *opts) {
        // Keeps the first cap combinations. Юлия has two spellings for ю and three for ия, six in
        // all; with a cap of 4, yulia, yuliya, yuliia and iulia remain.
        if (next.size() >= cap) break;
        next.push_back(p + o);
      }
    partial = std::move(next);
    i += step;
  }
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (std::string& s : partial)
    if (s.size() >= 2 && seen.insert(s).second) out.push_back(std::move(s));
  return out;
}

constexpr std::u32string_view BY_GIVEN[] = {
    U"Аляксандр", U"Аляксей",   U"Андрэй",   U"Анатоль",   U"Антон",     U"Арцём",     U"Барыс",     U"Валерый",
    U"Валянцін",  U"Васіль",    U"Віктар",   U"Віталь",    U"Уладзімір", U"Уладзіслаў", U"Вячаслаў", U"Генадзь",
    U"Георгій",   U"Глеб",      U"Рыгор",    U"Дзмітрый",  U"Дзяніс",    U"Яўген",     U"Яўгені",    U"Зміцер",
    U"Ігар",      U"Ілля",      U"Кірыл",    U"Канстанцін", U"Леанід",   U"Максім",    U"Міхаіл",    U"Мікалай",
    U"Мікіта",    U"Алег",      U"Павел",    U"Пётр",      U"Раман",     U"Сяргей",    U"Сцяпан",    U"Ціхан",
    U"Юрый",      U"Якаў",      U"Ян",       U"Алесь",     U"Аляксандра", U"Алена",    U"Алеся",     U"Аліна",
    U"Анастасія", U"Ганна",     U"Антаніна", U"Валянціна", U"Вераніка",  U"Вікторыя",  U"Вольга",    U"Галіна",
    U"Дар'я",     U"Кацярына",  U"Ірына",    U"Лізавета",  U"Людміла",   U"Марына",    U"Марыя",     U"Наталля",
    U"Надзея",    U"Паліна",    U"Святлана", U"Таццяна",   U"Тацяна",    U"Юлія",      U"Яна",       U"Ксенія",
    U"Ларыса",    U"Тамара",    U"Зінаіда",  U"Інна",      U"Жанна",     U"Яўгенія"};

}  // namespace

std::vector<std::string> translits(u32v word, size_t cap) { return walk(word, cap, false); }
std::vector<std::string> translits_by(u32v word, size_t cap) { return walk(word, cap, true); }

const std::unordered_set<std::string>& latin_given() {
  static const std::unordered_set<std::string> spellings = [] {
    const Lex& lex = lexicon();
    std::vector<std::string> all;
    auto take = [&](const std::vector<std::string>& s) { all.insert(all.end(), s.begin(), s.end()); };
    for (const u32& n : lex.given_m) take(translits(n));
    for (const u32& n : lex.given_f) take(translits(n));
    for (const auto& [d, full] : lex.dims) take(translits(d));
    for (u32v n : BY_GIVEN) take(translits_by(n));
    // The count is taken before the loop, as each hit appends to the list. Through it aleksandr
    // and alexandr add aleksander and alexander.
    const size_t n = all.size();
    for (size_t i = 0; i < n; ++i)
      if (all[i].size() >= 3 && all[i].compare(all[i].size() - 3, 3, "ndr") == 0) all.push_back(all[i].substr(0, all[i].size() - 1) + "er");
    // The spellings are lower case and at least three letters long, so a word must be lower-cased
    // before it is looked up here.
    std::unordered_set<std::string> out;
    for (std::string& s : all)
      if (s.size() >= 3) out.insert(std::move(s));
    return out;
  }();
  return spellings;
}

}  // namespace tw::ru_morph
