// Foreign names written in Cyrillic: the Latin spellings a Cyrillic word can
// come from, looked up in the Latin name lists ("Анна Браун"); Chinese names
// by their syllables ("Ван Лимин"); English names by their consonant skeletons
// ("Томас Райт"); lone foreign given names; and the other case forms of a
// foreign name once one of them is found.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/regex.h"
#include "core/tables/ru_words.h"
#include "core/text.h"
#include "detect/cyrillic/cyrillic_words.h"
#include "detect/language_words.h"
#include "detect/match_starts.h"
#include "detect/start_scan.h"
#include "detect/tables_seam.h"

namespace tw::detail {

namespace {

using SV = std::u32string_view;
using S = std::u32string;
namespace rm = ru_morph;

// One Cyrillic letter pair and its Latin spellings, in order of preference. The views point at
// string literals, which live as long as the program.
struct Options {
  SV from;
  std::vector<SV> to;
};

// Each Cyrillic letter's Latin spellings, the usual one first.
const std::unordered_map<char32_t, std::vector<SV>>& FTR() {
  // The hard and soft signs map to an empty spelling, so they vanish without stopping the word. A
  // letter with no entry, such as ґ, makes _ftr return nothing at all.
  static const std::unordered_map<char32_t, std::vector<SV>> m{
      {U'а', {U"a"}},        {U'б', {U"b"}},         {U'в', {U"v", U"w"}},  {U'г', {U"g"}},
      {U'д', {U"d"}},        {U'е', {U"e"}},         {U'ё', {U"yo"}},       {U'ж', {U"zh", U"j"}},
      {U'з', {U"z", U"s"}},  {U'и', {U"i"}},         {U'й', {U"i", U"y"}},  {U'к', {U"k", U"c"}},
      {U'л', {U"l"}},        {U'м', {U"m"}},         {U'н', {U"n"}},        {U'о', {U"o"}},
      {U'п', {U"p"}},        {U'р', {U"r"}},         {U'с', {U"s", U"c"}},  {U'т', {U"t"}},
      {U'у', {U"u"}},        {U'ф', {U"f", U"ph"}},  {U'х', {U"h", U"kh"}}, {U'ц', {U"ts", U"c"}},
      {U'ч', {U"ch"}},       {U'ш', {U"sh"}},        {U'щ', {U"shch"}},     {U'ъ', {U""}},
      {U'ы', {U"y"}},        {U'ь', {U""}},          {U'э', {U"e"}},        {U'ю', {U"yu", U"u"}},
      {U'я', {U"ya", U"ia"}}, {U'і', {U"i"}},        {U'ї', {U"yi"}},       {U'є', {U"ye"}}};
  return m;
}

// Two-letter spellings, tried before the single letters.
const std::vector<Options>& FDI() {
  // A pair listed here replaces the single letters altogether: "кс" gives "x" or "ks" but never
  // "cs". The order inside each list matters, because _ftr drops the later combinations once it
  // reaches its cap.
  static const std::vector<Options> v{{U"дж", {U"j"}},         {U"кс", {U"x", U"ks"}},         {U"ия", {U"ia", U"iya"}},
                                      {U"ье", {U"ie"}},        {U"ай", {U"ai", U"ay"}},        {U"ой", {U"oi", U"oy"}},
                                      {U"эй", {U"ei", U"ay"}}, {U"ей", {U"ei", U"ey", U"ay"}}, {U"ий", {U"iy", U"y"}},
                                      {U"ью", {U"iu", U"eu"}}};
  return v;
}

// Case endings back to the nominative, for the Latin spellings.
constexpr std::pair<SV, SV> FCASE[] = {{U"ии", U"ия"}, {U"ию", U"ия"}, {U"ией", U"ия"}, {U"ы", U"а"}, {U"ой", U"а"},
                                       {U"ою", U"а"},  {U"е", U"а"},   {U"у", U"а"},    {U"и", U"я"}, {U"ю", U"я"},
                                       {U"ей", U"я"},  {U"ом", U""},   {U"ем", U""},    {U"а", U""},  {U"я", U"й"},
                                       {U"у", U""},    {U"е", U""}};

// Case endings of a declined foreign name and its nominative ending.
constexpr std::pair<SV, SV> CASE_BASES[] = {{U"ем", U"й"}, {U"ям", U"й"}, {U"ом", U""}, {U"ем", U""}, {U"ой", U"а"},
                                            {U"ей", U"я"}, {U"а", U""},   {U"у", U""},  {U"е", U""},  {U"ы", U"а"},
                                            {U"я", U"й"},  {U"ю", U"й"},  {U"е", U"й"}, {U"и", U"я"}, {U"и", U"й"}};

void add_unique(std::vector<S>& out, S s) {
  // First come, first kept: the order of insertion survives, so the word's own form stays ahead of
  // the forms derived from it.
  if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
}

bool any_in(const std::vector<S>& words, const FixedTextSet& set) {
  return std::any_of(words.begin(), words.end(), [&](const S& w) { return set.count(w) > 0; });
}

// Ordinary Russian adjective, noun and verb endings: such a word is no foreign name.
const Regex& RU_WORD_END_RX() {
  // The endings are written in lower case and tied to the end of the word, so callers pass the
  // word through to_lower first.
  static const Regex r(
      UR"((?:ый|ий|ая|яя|ое|ее|ые|ие|ого|его|ому|ему|ыми|ими|ую|юю|ость|ости|ние|ния|нии|ция|ции|ство|ства|ться|ешь)\z)");
  return r;
}

const Regex& FOREIGN_PAIR_RX() {
  // Group 1 is the first word, group 2 the comma or an empty match, group 3 the second word.
  // Callers tell "surname, given name" from the plain order by whether group 2 has any length.
  // Both words need at least four letters.
  static const Regex r(UR"((?<![\p{L}\p{N}\-])()" TW_CYR_UP TW_CYR_LO UR"({3,})(,?)[ \t]{1,2}()" TW_CYR_UP TW_CYR_LO
                           UR"({3,})(?![\p{L}\p{N}\-]))");
  return r;
}

// A capital, then lower-case letters, apostrophes or hyphens: one word of a name.
const Regex& FOREIGN_WORD_RX() {
  // In "Жан-Поль" this finds "Жан" alone: the capital П stops the run, the match backs off to
  // before the hyphen, and the hyphen then keeps "Поль" from opening a match.
  static const Regex r(UR"((?<![\p{L}\p{N}\-]))" TW_CYR_UP UR"((?:)" TW_CYR_LO UR"(|['’\-]){2,}(?![\p{L}\p{N}]))");
  return r;
}

// Every pair the pattern finds, left to right. A pair that is turned down
// gives its second word another chance as the first word of the next pair, so
// "Звонила Анна Браун" is read as "Анна Браун" after "Звонила Анна" fails.
// Every pair opens with a capital no letter or number stands before.
template <class Take>
void each_pair(const Regex& rx, SV text, int second, Take&& take) {
  // The starts are worked out once for the whole text. After a pair is taken the search goes on
  // from its end, after a refusal from the group numbered `second`; that group must be the pair's
  // second word, which lies past the match start, so the position moves forward each time and the
  // loop ends.
  const std::vector<size_t> starts = cyr_capital_starts(text);
  Match m;
  size_t pos = 0;
  while (pos <= text.size() && search_at(rx, text, starts, pos, m)) pos = take(m) ? m.end() : m.start(second);
}

bool quoted_or_firm(SV text, const Match& m) {
  // An opening « up to two characters before the pair marks a quoted title or company. The word
  // test below reads groups 1 and 3, so the match has to come from FOREIGN_PAIR_RX; ZH_PAIR_RX
  // numbers its groups differently.
  size_t a = m.start() > 2 ? m.start() - 2 : 0;
  if (text.substr(a, m.start() - a).find(U'«') != SV::npos) return true;
  return NOT_SUR().count(rm::fold(m.str(text, 1))) || NOT_SUR().count(rm::fold(m.str(text, 3)));
}

bool has_sur_reading(SV w) {
  const auto& rs = name_readings(w);
  // One surname reading is enough, even when the word has other readings beside it.
  return std::any_of(rs.begin(), rs.end(), [](const rm::Reading& r) { return r.kind == "sur"; });
}

// Forms of the words of one call, worked out once per distinct word. The
// Latin spellings, the dearest to work out, are also kept by the thread from
// text to text (the same names recur), and forgotten past a bound.
class FormsMemo {
 public:
  // The returned reference stays valid while more words are added, since a rehash of an
  // unordered_map does not move its elements. Callers rely on this: they hold the forms of the
  // first word while asking for those of the second.
  const std::vector<S>& latin(SV w) {
    auto it = latin_.find(S(w));
    if (it == latin_.end()) it = latin_.emplace(S(w), kept_latin(w)).first;
    return it->second;
  }
  const std::vector<S>& bases(SV w) {
    auto it = bases_.find(S(w));
    if (it == bases_.end()) it = bases_.emplace(S(w), _cyr_case_bases(w)).first;
    return it->second;
  }

 private:
  // Returns a copy, because the thread's table may be cleared by a later call while the memo of
  // the current call still needs the forms.
  static std::vector<S> kept_latin(SV w) {
    thread_local lang::WordTable<std::vector<S>> kept(4096);
    // The hash is computed once and serves both the lookup and the insertion.
    const uint64_t h = lang::WordTable<std::vector<S>>::hash(w);
    if (const std::vector<S>* known = kept.find(w, h)) return *known;
    std::vector<S> forms = _latin_forms(w);
    // Clearing comes before the insertion, so the entry handed back by add is not wiped by it.
    if (kept.size() >= kept.limit()) kept.clear();
    return kept.add(w, std::move(forms), h);
  }

  std::unordered_map<S, std::vector<S>> latin_, bases_;
};

// --- Chinese syllables in Cyrillic ---

constexpr SV PY_INITIALS[] = {U"zh", U"ch", U"sh", U"b", U"p", U"m", U"f", U"d", U"t", U"n", U"l",
                              U"g",  U"k",  U"h",  U"j", U"q", U"x", U"r", U"z", U"c", U"s"};

// Several initials share a Cyrillic spelling: "j" and "z" are both "цз", "q" and "c" both "ц", "x"
// and "s" both "с". The final often tells them apart, as in "ji" = "цзи" and "zi" = "цзы". Each
// entry of PY_INITIALS needs a key here, because the lookups use at(), which throws on a missing
// one.
const std::unordered_map<S, S>& PY_INITIAL_CYR() {
  static const std::unordered_map<S, S> m{{U"zh", U"чж"}, {U"ch", U"ч"}, {U"sh", U"ш"}, {U"b", U"б"},  {U"p", U"п"},
                                          {U"m", U"м"},   {U"f", U"ф"},  {U"d", U"д"},  {U"t", U"т"},  {U"n", U"н"},
                                          {U"l", U"л"},   {U"g", U"г"},  {U"k", U"к"},  {U"h", U"х"},  {U"j", U"цз"},
                                          {U"q", U"ц"},   {U"x", U"с"},  {U"r", U"ж"},  {U"z", U"цз"}, {U"c", U"ц"},
                                          {U"s", U"с"}};
  return m;
}

// The finals "n" and "ng" are told apart by the soft sign: "an" is "ань", "ang" is "ан". Only an
// exact final matches, so an empty one, left over from a lone initial, finds nothing.
const std::vector<std::pair<S, S>>& PY_FINALS() {
  static const std::vector<std::pair<S, S>> v{
      {U"a", U"а"},     {U"o", U"о"},    {U"e", U"э"},    {U"ai", U"ай"},   {U"ei", U"эй"},   {U"ao", U"ао"},
      {U"ou", U"оу"},   {U"an", U"ань"}, {U"en", U"энь"}, {U"ang", U"ан"},  {U"eng", U"эн"},  {U"ong", U"ун"},
      {U"er", U"эр"},   {U"i", U"и"},    {U"ia", U"я"},   {U"ie", U"е"},    {U"iao", U"яо"},  {U"iu", U"ю"},
      {U"ian", U"янь"}, {U"in", U"инь"}, {U"iang", U"ян"}, {U"ing", U"ин"}, {U"iong", U"юн"}, {U"u", U"у"},
      {U"ua", U"уа"},   {U"uo", U"о"},   {U"uai", U"уай"}, {U"ui", U"уй"},  {U"uan", U"уань"}, {U"un", U"унь"},
      {U"uang", U"уан"}, {U"ue", U"юэ"}, {U"v", U"юй"},   {U"ve", U"юэ"}};
  return v;
}

// Whole syllables that are looked up before any split into initial and final. "hui" is listed
// although it opens with a consonant, so that _palladius_syl gives "хуэй" and not the spelling its
// two parts would yield.
const std::unordered_map<S, S>& PY_Y() {
  static const std::unordered_map<S, S> m{
      {U"yi", U"и"},    {U"ya", U"я"},    {U"ye", U"е"},     {U"yao", U"яо"},  {U"you", U"ю"},   {U"yan", U"янь"},
      {U"yin", U"инь"}, {U"yang", U"ян"}, {U"ying", U"ин"},  {U"yong", U"юн"}, {U"yu", U"юй"},   {U"yue", U"юэ"},
      {U"yuan", U"юань"}, {U"yun", U"юнь"}, {U"wu", U"у"},   {U"wa", U"ва"},   {U"wo", U"во"},   {U"wai", U"вай"},
      {U"wei", U"вэй"}, {U"wan", U"вань"}, {U"wen", U"вэнь"}, {U"wang", U"ван"}, {U"weng", U"вэн"}, {U"hui", U"хуэй"},
      {U"a", U"а"},     {U"e", U"э"},     {U"ai", U"ай"},    {U"ao", U"ао"},   {U"an", U"ань"},  {U"ang", U"ан"},
      {U"ou", U"оу"},   {U"en", U"энь"},  {U"er", U"эр"}};
  return m;
}

std::optional<S> final_cyr(SV initial, SV fin) {
  const bool palatal = initial == U"j" || initial == U"q" || initial == U"x";
  // After "j", "q" and "x" a written "u" is sounded ü, hence "ju" = "цзюй" but "zhu" = "чжу".
  // These cases must come before the general table, which would answer "у" for the same final.
  if (palatal) {
    if (fin == U"u") return S(U"юй");
    if (fin == U"ue") return S(U"юэ");
    if (fin == U"uan") return S(U"юань");
    if (fin == U"un") return S(U"юнь");
  }
  // After "z", "c" and "s" the final "i" becomes "ы": "si" is "сы", while "xi" goes on to the
  // table and is "си".
  if (fin == U"i" && (initial == U"z" || initial == U"c" || initial == U"s")) return S(U"ы");
  for (const auto& [f, c] : PY_FINALS())
    if (f == fin) return c;
  return std::nullopt;
}

const std::unordered_set<S>& palladius_syllables() {
  static const std::unordered_set<S> s = [] {
    std::unordered_set<S> out;
    // Each initial is joined with each final, including combinations Chinese does not have, so the
    // set is wider than the real syllables. It serves to recognise a Cyrillic word, not to prove
    // that it is Chinese.
    for (const auto& [k, v] : PY_Y()) out.insert(v);
    for (SV ini : PY_INITIALS)
      for (const auto& [f, c] : PY_FINALS())
        if (auto fin = final_cyr(ini, f)) out.insert(PY_INITIAL_CYR().at(S(ini)) + *fin);
    return out;
  }();
  return s;
}

const FixedTextSet& zh_surnames_cyr() {
  static const FixedTextSet s = [] {
    TextSet out;
    std::vector<S> names;
    for (const auto& [key, list] : tables_seam::name_classes())
      if (key == "zh:L")
        for (const S& n : list) names.push_back(to_lower(n));
    for (const std::string& n : *ru_words::ZH_SURNAMES) names.push_back(to_lower(from_utf8(n)));
    for (const S& n : names) {
      // Only names of one syllable are kept: "wang" splits into one piece and goes in as "ван",
      // while "ouyang" splits into "ou" and "yang" and is passed over. An empty name splits into
      // no pieces and is passed over too.
      auto syl = _pinyin_split(n);
      if (!syl || syl->size() != 1) continue;
      // One-letter results are left out, since "yi" would become "и" and "wu" would become "у",
      // both everyday Russian words.
      if (auto c = _palladius_syl(n); c && c->size() >= 2) out.insert(*c);
    }
    return FixedTextSet(out);
  }();
  return s;
}

// Splits w from pos on, trying the longest syllable first and backing up when the rest cannot be
// split. For "xiani" it takes "xian", finds no syllable in "i", marks position 4 as failed, then
// succeeds with "xia" and "ni". When it returns false, out holds what it held before the call.
bool split_from(SV w, size_t pos, std::vector<S>& out, std::vector<bool>& failed) {
  if (pos == w.size()) return true;
  if (failed[pos]) return false;
  // Six letters cover the longest syllables, such as "zhuang". Since pos is below the size here,
  // len starts at 1 or more.
  for (size_t len = std::min<size_t>(6, w.size() - pos); len >= 1; --len) {
    if (!_palladius_syl(w.substr(pos, len))) continue;
    out.emplace_back(w.substr(pos, len));
    if (split_from(w, pos + len, out, failed)) return true;
    out.pop_back();
  }
  failed[pos] = true;  // no split from here: never tried again
  return false;
}

// --- English skeletons ---

bool lat_vowel(char32_t c) { return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y'; }
constexpr char32_t DZH = U'J';  // the дж sound while a skeleton is made

void replace_all(S& s, SV from, SV to) {
  // The search resumes after the inserted text, so a replacement that contains the searched string
  // is not replaced again. `from` must not be empty, or the loop would keep finding it.
  for (size_t p = s.find(from); p != S::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// Shortens a run of the same letter to one, but only for the letters listed in `consonants`: with
// "l" among them "miller" becomes "miler". Doubled vowels are left for the vowel step.
S collapse_consonants(SV w, SV consonants) {
  S out;
  for (char32_t c : w)
    if (out.empty() || c != out.back() || consonants.find(c) == SV::npos) out.push_back(c);
  return out;
}

// Turns each run of vowels into a single capital V, which cannot be mistaken for the consonant
// "v": "braun" becomes "brVn". The one-character mark for дж is written out as "dzh" only here,
// after the steps that compare single letters.
S vowel_runs(SV w) {
  S out;
  for (char32_t c : w) {
    if (lat_vowel(c)) {
      if (out.empty() || out.back() != U'V') out.push_back(U'V');
    } else if (c == DZH) {
      out += U"dzh";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

const std::pair<FixedTextSet, FixedTextSet>& en_skeletons() {
  static const std::pair<FixedTextSet, FixedTextSet> p = [] {
    TextSet given, sur;
    auto add = [](TextSet& set, SV name) {
      // A skeleton with fewer than two consonants fits too many words to tell anything: "lee"
      // comes down to "lV" and is left out.
      for (S& k : _lat_skel(name))
        if (_cons(k) >= 2) set.insert(std::move(k));
    };
    for (const S& n : tables_seam::en_first_names()) add(given, n);
    for (const S& n : tables_seam::en_last_names()) add(sur, n);
    const auto& census = tables_seam::census_general();
    std::unordered_set<S> seen;
    // The bound counts distinct names, so a repeated census entry does not use up a place.
    for (size_t i = 0; i < census.size() && seen.size() < 5000; ++i)
      if (seen.insert(census[i]).second) add(sur, census[i]);
    return std::pair{FixedTextSet(given), FixedTextSet(sur)};
  }();
  return p;
}

const FixedTextSet& world_given() {
  static const FixedTextSet s = [] {
    TextSet out;
    for (const auto& [key, list] : tables_seam::name_classes())
      if (!key.ends_with(":L") && !key.starts_with("ru:"))
        for (const S& n : list) out.insert(to_lower(n));
    return FixedTextSet(out);
  }();
  return s;
}

const FixedTextSet& english_given_plain() {
  static const FixedTextSet s = [] {
    namespace ts = tables_seam;
    // A given name found alone has no surname beside it as support. Names that are also English
    // words, places, brands, religions or nations are therefore taken out. The brands are
    // lower-cased first so that they compare equal to the names.
    TextSet brands;
    for (const auto* list : {&ts::EPONYMOUS_BRANDS(), &ts::AMBIGUOUS_BRANDS()})
      for (const S& b : *list) brands.insert(to_lower(b));
    TextSet out;
    for (const S& n : ts::en_first_names())
      if (!ts::english().count(n) && !ts::non_personal_places().count(n) && !ts::PLACES().count(n) &&
          !ts::world_places().count(n) && !brands.count(n) && !ts::RELIGION_NATION_NAMES().count(n))
        out.insert(n);
    return FixedTextSet(out);
  }();
  return s;
}

const Regex& ZH_PAIR_RX() {
  // The comma is not captured, so the second word is group 2 here, not 3 as in FOREIGN_PAIR_RX.
  // The first word may be a lone capital; the second needs two letters and may carry a hyphenated
  // part.
  static const Regex r(UR"((?<![\p{L}\p{N}\-])()" TW_CYR_UP TW_CYR_LO UR"({0,7}),?[ \t]{1,2}()" TW_CYR_UP TW_CYR_LO
                           UR"({1,8}(?:-)" TW_CYR_UP "?" TW_CYR_LO UR"({1,5})?)(?![\p{L}\p{N}\-]))");
  return r;
}

const Regex& WORLD_GIVEN_WORD_RX() {
  // Five letters at least, the same floor that cyr_world_given sets for a case base.
  static const Regex r(UR"((?<![\p{L}\p{N}\-]))" TW_CYR_UP TW_CYR_LO UR"({4,}(?![\p{L}\p{N}\-]))");
  return r;
}

const Regex& SAINT_BEFORE_RX() {
  static const Regex r(UR"((?i)(?<![\p{L}\p{N}])(?:сан|санта|санто|сант|сен|сент)[ \t\-]*\z)");
  return r;
}

}  // namespace

std::vector<S> _ftr(SV w, size_t cap) {
  // Starts from one empty spelling, which each step multiplies by the options of the next letter
  // or pair. "вайс" gives v/w, then ai/ay, then s/c: eight spellings, from "vais" to "wayc". An
  // empty word comes back as one empty spelling.
  std::vector<S> variants{S{}};
  size_t i = 0;
  while (i < w.size()) {
    const std::vector<SV>* opts = nullptr;
    // A listed pair wins over its single letters and uses up both of them.
    if (i + 1 < w.size())
      for (const Options& d : FDI())
        if (w.substr(i, 2) == d.from) {
          opts = &d.to;
          break;
        }
    if (opts) {
      i += 2;
    } else {
      auto it = FTR().find(w[i]);
      if (it == FTR().end()) return {};
      opts = &it->second;
      i += 1;
    }
    std::vector<S> next;
    next.reserve(std::min(cap, variants.size() * opts->size()));
    for (const S& v : variants) {
      for (SV o : *opts) {
        // At the cap the later combinations are dropped. The first spelling in the list is built
        // from the first option of each step, so the usual spelling is the last to be lost.
        if (next.size() == cap) break;
        next.push_back(v + S(o));
      }
      if (next.size() == cap) break;
    }
    variants = std::move(next);
  }
  std::vector<S> out;
  for (S& v : variants) add_unique(out, std::move(v));
  return out;
}

// Undoes each case ending that fits, then spells out each resulting base. "Анны" is lower-cased,
// gains the base "анна" beside "анны", and so yields "anna". An ending may have several bases; all
// are tried, since the word alone does not show which is right. The cap of _ftr applies to each
// base, not to the total.
std::vector<S> _latin_forms(SV word) {
  S lw = to_lower(word);
  std::vector<S> bases{lw};
  for (auto [end, rep] : FCASE)
    if (lw.ends_with(end) && lw.size() - end.size() >= 3) add_unique(bases, lw.substr(0, lw.size() - end.size()) + S(rep));
  std::vector<S> out;
  for (const S& b : bases)
    for (S& f : _ftr(b)) add_unique(out, std::move(f));
  return out;
}

// Unlike _latin_forms this asks only that something is left before the ending, so short names keep
// their bases: "Вана" gives "вана" and "ван". The word itself comes first, and wrong bases are
// expected; callers look them up in a list or set.
std::vector<S> _cyr_case_bases(SV w) {
  S lw = to_lower(w);
  std::vector<S> out{lw};
  for (auto [end, rep] : CASE_BASES)
    if (lw.ends_with(end) && lw.size() > end.size()) add_unique(out, lw.substr(0, lw.size() - end.size()) + S(rep));
  return out;
}

const std::pair<FixedTextSet, FixedTextSet>& _foreign_lists() {
  static const std::pair<FixedTextSet, FixedTextSet> p = [] {
    TextSet first, last;
    const auto& [given, family] = tables_seam::name_lexicon();
    for (const S& n : given) first.insert(to_lower(n));
    for (const S& n : family) last.insert(to_lower(n));
    // The class key decides the side: ":L" at its end means surnames, anything else given names.
    for (const auto& [key, list] : tables_seam::name_classes())
      for (const S& n : list) (key.ends_with(":L") ? last : first).insert(to_lower(n));
    return std::pair{FixedTextSet(first), FixedTextSet(last)};
  }();
  return p;
}

// The spellings are lower case, so both sets must be too. The answer does not say which of the two
// lists matched.
bool _foreign_known(SV w, const FixedTextSet& first, const FixedTextSet& last) {
  for (const S& b : _cyr_case_bases(w))
    for (const S& f : _ftr(b))
      if (first.count(f) || last.count(f)) return true;
  return false;
}

std::optional<S> _palladius_syl(SV syl) {
  // Whole syllables go first, so that "hui" is answered from its own entry before the initial "h"
  // is tried. The input is a lower-case Latin syllable; the result is its Cyrillic spelling.
  if (auto it = PY_Y().find(S(syl)); it != PY_Y().end()) return it->second;
  // The two-letter initials stand first in PY_INITIALS, so "zhu" is read as "zh" and "u", not "z"
  // and "hu". The first initial that fits decides: if the rest is no final, shorter initials are
  // not tried.
  for (SV ini : PY_INITIALS) {
    if (!syl.starts_with(ini)) continue;
    auto fin = final_cyr(ini, syl.substr(ini.size()));
    if (!fin) return std::nullopt;
    return PY_INITIAL_CYR().at(S(ini)) + *fin;
  }
  return std::nullopt;
}

std::optional<std::vector<S>> _pinyin_split(SV w) {
  std::vector<S> out;
  std::vector<bool> failed(w.size() + 1, false);
  // An empty word yields an empty list, while a word that cannot be split yields nullopt; callers
  // can tell the two apart.
  if (w.empty() || !split_from(w, 0, out, failed)) return w.empty() ? std::optional<std::vector<S>>(out) : std::nullopt;
  return out;
}

bool _palladius_given(SV w) {
  S lw = to_lower(w);
  // Hyphens go before the length test, so a hyphenated given name is measured and split like a
  // solid one.
  std::erase(lw, U'-');
  if (lw.size() < 2 || lw.size() > 9) return false;
  const auto& syl = palladius_syllables();
  if (syl.count(lw)) return true;
  // Tries each cut into two syllables: "лимин" fails as "л" and "имин", then passes as "ли" and
  // "мин".
  for (size_t k = 1; k < lw.size(); ++k)
    if (syl.count(lw.substr(0, k)) && syl.count(lw.substr(k))) return true;
  return false;
}

std::vector<S> _lat_skel(SV word) {
  S w = to_lower(word);
  // Any character outside a to z, such as an accent, a hyphen or a blank, leaves the name without
  // a skeleton.
  if (w.empty() || !std::all_of(w.begin(), w.end(), [](char32_t c) { return c >= U'a' && c <= U'z'; })) return {};
  if (w.starts_with(U"wr")) w.erase(0, 1);
  else if (w.starts_with(U"kn")) w.erase(0, 1);
  else if (w.starts_with(U"wh")) w.replace(0, 2, U"v");
  constexpr std::pair<SV, SV> STEPS[] = {{U"sch", U"sh"}, {U"tch", U"ch"}, {U"ph", U"f"}, {U"ck", U"k"},
                                         {U"qu", U"kv"},  {U"q", U"k"},    {U"x", U"ks"}, {U"th", U"t"},
                                         {U"j", U"J"},    {U"z", U"s"},    {U"dg", U"J"}};
  // The steps run in this order, one over the result of the other: "qu" has to become "kv" before
  // the lone "q" becomes "k".
  for (auto [from, to] : STEPS) replace_all(w, from, to);
  // "gh" is dropped anywhere but at the very start. "wright" has already lost its "w", so "right"
  // becomes "rit" and ends as "rVt", which is what _cyr_skel makes of "Райт".
  for (size_t p = w.find(U"gh", 1); p != S::npos; p = w.find(U"gh", std::max<size_t>(p, 1))) w.erase(p, 2);
  auto soft = [](char32_t c) { return c == U'e' || c == U'i' || c == U'y'; };
  for (size_t i = 0; i + 1 < w.size(); ++i)
    if (w[i] == U'c' && soft(w[i + 1])) w[i] = U's';
  std::vector<S> variants{w};
  if (w.find(U"ch") != S::npos) {
    S k = w;
    replace_all(k, U"ch", U"k");
    variants.push_back(k);
  }
  // A "g" before e, i or y may be hard or soft, so the soft reading is added as a variant and the
  // hard one is kept.
  bool soft_g = false;
  S g = w;
  for (size_t i = 0; i + 1 < g.size(); ++i)
    if (g[i] == U'g' && soft(g[i + 1])) {
      g[i] = DZH;
      soft_g = true;
    }
  if (soft_g) variants.push_back(g);
  std::vector<S> out;
  for (const S& v0 : variants) {
    S v;
    for (size_t i = 0; i < v0.size(); ++i) {
      char32_t c = v0[i] == U'c' ? U'k' : v0[i];
      char32_t prev = i ? v0[i - 1] : 0;
      bool after_vowel = i && lat_vowel(prev);
      // After a vowel "w" and "y" belong to the vowel sound; the "a" merely joins the run. "brown"
      // becomes "broan" and then "brVn", the skeleton of "Браун". A "w" elsewhere turns into "v"
      // further down.
      if ((c == U'w' || c == U'y') && after_vowel) c = U'a';
      // In "john" the h has no vowel after it and goes, leaving "dzhVn", which is also the
      // skeleton of "Джон".
      if (c == U'h' && i) {
        bool next_vowel = i + 1 < v0.size() && lat_vowel(v0[i + 1]);
        if (!after_vowel || !next_vowel) continue;
      }
      if (c == U'w') c = U'v';
      v.push_back(c);
    }
    v = collapse_consonants(v, U"bdfgklmnprstvzJ");
    add_unique(out, vowel_runs(v));
    // A final "e" after a consonant may be silent, so the form without it is added. The soft
    // variant of "george" gives "dzhVrdzhV" and then "dzhVrdzh", and the second is what "Джордж"
    // gives.
    if (v.size() > 1 && v.back() == U'e' && !lat_vowel(v[v.size() - 2])) add_unique(out, vowel_runs(v.substr(0, v.size() - 1)));
  }
  return out;
}

std::vector<S> _cyr_skel(SV word) {
  static const std::unordered_map<char32_t, SV> SKEL{
      {U'б', U"b"}, {U'в', U"v"},  {U'г', U"g"}, {U'д', U"d"}, {U'ж', U"zh"}, {U'з', U"s"},    {U'к', U"k"}, {U'л', U"l"},
      {U'м', U"m"}, {U'н', U"n"},  {U'п', U"p"}, {U'р', U"r"}, {U'с', U"s"},  {U'т', U"t"},    {U'ф', U"f"}, {U'х', U"h"},
      {U'ц', U"ts"}, {U'ч', U"ch"}, {U'ш', U"sh"}, {U'щ', U"shch"}, {U'ь', U""}, {U'ъ', U""}};
  static const SV VOWELS = U"аеёиоуыэюяйіїє";
  S w = to_lower(word);
  // The pair "дж" is one sound, so it is marked before д and ж are mapped separately; the mark is
  // written out as "dzh" below.
  replace_all(w, U"дж", S(1, DZH));
  w = collapse_consonants(w, U"бвгдзклмнпрстфхцчшщ");
  S k;
  for (char32_t c : w) {
    if (VOWELS.find(c) != SV::npos) {
      if (k.empty() || k.back() != U'V') k.push_back(U'V');
    } else if (c == DZH) {
      k += U"dzh";
    } else if (auto it = SKEL.find(c); it != SKEL.end()) {
      k += it->second;
    } else {
      // A character that is neither a listed vowel nor a listed consonant leaves the word without
      // a skeleton.
      return {};
    }
  }
  std::vector<S> out{k};
  // Cyrillic "г" also writes a foreign "h": "Гарри" gives "gVrV" and "hVrV", and the second meets
  // "harry". All of them change together; mixed readings are not made.
  if (k.find(U'g') != S::npos) {
    S h = k;
    std::replace(h.begin(), h.end(), U'g', U'h');
    add_unique(out, h);
  }
  // An opening "у" may stand for an English "w": "Уоррен" gives "VrVn" and also "vVrVn", the
  // skeleton of "warren".
  if (k.starts_with(U"V") && w.starts_with(U"у")) add_unique(out, U"v" + k);
  return out;
}

int _cons(SV k) {
  int n = 0;
  for (size_t i = 0; i < k.size();) {
    if (k[i] == U'V') {
      ++i;
      continue;
    }
    ++n;
    // The longest group is tested first, so "dzh" counts as one consonant and not as "d" plus
    // "zh": "dzhVn" has two.
    if (k.substr(i, 3) == U"dzh") i += 3;
    else if (k.substr(i, 2) == U"sh" || k.substr(i, 2) == U"ch" || k.substr(i, 2) == U"zh") i += 2;
    else ++i;
  }
  return n;
}

CyrRanges cyr_foreign_pairs(SV text, const FixedTextSet& first, const FixedTextSet& last, const FixedTextSet* places) {
  CyrRanges out;
  if (!rm::has_cyrillic(text)) return out;
  // A static empty set lets the reference below bind to something that outlives the call when no
  // places are given.
  static const FixedTextSet no_places;
  const FixedTextSet& pl = places ? *places : no_places;
  FormsMemo memo;
  each_pair(FOREIGN_PAIR_RX(), text, 3, [&](const Match& m) {
    if (quoted_or_firm(text, m)) return false;
    SV w1 = m.str(text, 1), w2 = m.str(text, 3);
    const auto& r1 = name_readings(w1);
    const auto& r2 = name_readings(w2);
    // When the lexicon reads both words, the pair is no foreign name for this finder; at least one
    // word has to be unknown to it.
    if (!r1.empty() && !r2.empty()) return false;
    const auto& f1 = memo.latin(w1);
    const auto& f2 = memo.latin(w2);
    bool ok;
    // With a comma the surname comes first, so the lists swap roles. The word before the comma
    // must have no reading, the one after it no surname reading, and the two must not both be
    // places, as in a list of towns.
    if (m.end(2) > m.start(2)) {
      ok = any_in(f1, last) && any_in(f2, first) && r1.empty() && !has_sur_reading(w2) &&
           !(any_in(f1, pl) && any_in(f2, pl));
    } else {
      // Without a comma the first word may be known to the lexicon, but only as a given name or
      // short form, while the surname after it must be unknown: "Анна Браун" fits when "Браун" has
      // no reading.
      bool first_named = r1.empty() || std::any_of(r1.begin(), r1.end(), [](const rm::Reading& r) {
                           return r.kind == "given" || r.kind == "dim";
                         });
      ok = any_in(f1, first) && any_in(f2, last) && r2.empty() && first_named;
    }
    if (!ok) return false;
    // A two-word place ("san jose", "saint louis") is no person.
    for (const S& x : f1)
      for (const S& y : f2)
        if (pl.count(x + U" " + y) || pl.count(x + y)) return false;
    out.emplace_back(m.start(), m.end());
    return true;
  });
  return out;
}

CyrRanges cyr_chinese_pairs(SV text) {
  CyrRanges out;
  if (!rm::has_cyrillic(text)) return out;
  const auto& zh = zh_surnames_cyr();
  FormsMemo memo;
  // Both tests run over the case bases, so a declined "Ваном" is still looked up as "ван".
  auto surname = [&](SV w) { return std::ranges::any_of(memo.bases(w), [&](const S& b) { return zh.count(b) > 0; }); };
  auto given = [&](SV w) { return std::ranges::any_of(memo.bases(w), [](const S& b) { return _palladius_given(b); }); };
  each_pair(ZH_PAIR_RX(), text, 2, [&](const Match& m) {
    SV a = m.str(text, 1), b = m.str(text, 2);
    if (has_reading(a) && has_reading(b)) return false;
    // The order of the text is tried first as surname and given name, then the reverse. The first
    // order that holds ends the test, so a pair is added once.
    for (auto [sur, giv] : {std::pair{a, b}, std::pair{b, a}}) {
      // A surname of one or two letters is weak evidence; it is not enough when the other word
      // could be a surname as well.
      if (!surname(sur) || !given(giv) || (surname(giv) && sur.size() <= 2)) continue;
      // At the start of a sentence the first capital says little, so a very short pair is refused
      // outright, without trying the other order.
      if (sur.size() <= 2 && _sentence_start(text, m.start()) && giv.size() <= 3) return false;
      out.emplace_back(m.start(), m.end());
      return true;
    }
    return false;
  });
  return out;
}

CyrRanges cyr_english_pairs(SV text) {
  CyrRanges out;
  if (!rm::has_cyrillic(text)) return out;
  const auto& [en_given, en_sur] = en_skeletons();
  FormsMemo memo;
  auto best = [&](SV w, const FixedTextSet& set) {
    // The score is the largest consonant count among the skeletons found in the set; -1 means none
    // was found.
    int top = -1;
    for (const S& b : memo.bases(w))
      for (const S& k : _cyr_skel(b))
        if (set.count(k)) top = std::max(top, _cons(k));
    return top;
  };
  // Turns down words with an ordinary Russian ending and words with a case base among the listed
  // places and common words, as skeletons alone are loose enough to match them.
  auto foreign_shaped = [&](SV w) {
    if (RU_WORD_END_RX().contains(to_lower(w))) return false;
    return std::ranges::none_of(memo.bases(w), [](const S& b) { return _cyr_places().count(b) > 0; });
  };
  each_pair(FOREIGN_PAIR_RX(), text, 3, [&](const Match& m) {
    if (quoted_or_firm(text, m)) return false;
    SV w1 = m.str(text, 1), w2 = m.str(text, 3);
    if ((has_reading(w1) && has_reading(w2)) || has_sur_reading(w1) || has_sur_reading(w2)) return false;
    if (!foreign_shaped(w1) || !foreign_shaped(w2)) return false;
    const bool comma = m.end(2) > m.start(2);
    SV giv = comma ? w2 : w1, sur = comma ? w1 : w2;
    int g = best(giv, en_given), s = best(sur, en_sur);
    // The separate tests for -1 are needed, because -1 and 6 would also add up to 5. Both
    // skeletons have at least two consonants, so two and two are too few. "Томас Райт" just
    // passes: "tVmVs" has three and "rVt" two.
    if (g < 0 || s < 0 || g + s < 5) return false;
    out.emplace_back(m.start(), m.end());
    return true;
  });
  return out;
}

CyrRanges cyr_world_given(SV text) {
  CyrRanges out;
  if (!rm::has_cyrillic(text)) return out;
  // Whether a word is a foreign given name depends on the word alone (a
  // saint's title before it aside): each distinct word is judged once.
  auto judge = [](SV w) {
    if (has_reading(w) || RU_WORD_END_RX().contains(to_lower(w))) return false;
    const std::vector<S> bases = _cyr_case_bases(w);
    if (std::ranges::any_of(bases, [](const S& b) { return _cyr_places().count(b) > 0; })) return false;
    for (const S& b : bases) {
      // Short bases are skipped even when the word itself is long enough, because an ending taken
      // off can leave a stem that matches by chance.
      if (b.size() < 5) continue;
      for (const S& f : _ftr(b))
        if (world_given().count(f) || english_given_plain().count(f)) return true;
    }
    return false;
  };
  // The same names recur from chunk to chunk and text to text: each thread
  // keeps its answers, and starts afresh past its bound.
  thread_local lang::WordTable<char> judged(4096);
  for (const Match& m : find_all_at(WORLD_GIVEN_WORD_RX(), text, cyr_capital_starts(text))) {
    SV w = m.str(text);
    const uint64_t h = lang::WordTable<char>::hash(w);
    // A null pointer means the word has not been judged yet; a stored zero is a known "no".
    const char* given = judged.find(w, h);
    if (!given) {
      const char answer = judge(w);
      // The table is cleared before the insertion, so the pointer taken from add stays good for
      // the test that follows.
      if (judged.size() >= judged.limit()) judged.clear();
      given = &judged.add(w, answer, h);
    }
    if (!*given) continue;
    // The saint test depends on the place in the text and not on the word, so it stays outside the
    // stored answers. Eight characters hold the longest title, "санта" or "санто", and up to three
    // blanks or hyphens.
    size_t a = m.start() > 8 ? m.start() - 8 : 0;
    if (SAINT_BEFORE_RX().contains(text.substr(a, m.start() - a))) continue;
    out.emplace_back(m.start(), m.end());
  }
  return out;
}

CyrRanges cyr_recurring(SV text, const CyrRanges& spans) {
  CyrRanges out;
  if (spans.empty()) return out;
  std::unordered_set<S> stems;
  for (auto [s, e] : spans) {
    SV span = text.substr(s, e - s);
    for (const Match& m : FOREIGN_WORD_RX().find_all(span)) {
      SV w = m.str(span);
      // Only words without a lexicon reading give stems, so a Russian given name inside a span is
      // not searched for again.
      if (has_reading(w)) continue;
      for (S& b : _cyr_case_bases(w))
        if (b.size() >= 3) stems.insert(std::move(b));
    }
  }
  if (stems.empty()) return out;
  // Spans are half-open, and only the start of a word is tested, so words already covered are not
  // reported twice.
  auto inside = [&](size_t p) { return std::ranges::any_of(spans, [&](CyrRange r) { return r.first <= p && p < r.second; }); };
  for (const Match& m : find_all_at(FOREIGN_WORD_RX(), text, cyr_capital_starts(text))) {
    if (inside(m.start()) || _street_word_before(text, m.start())) continue;
    // Two forms belong together when they share a case base: "Браун" in a span stores "браун", and
    // a later "Брауном" has the bases "брауном" and "браун", so it is found. The break keeps a
    // word with several shared bases from being added more than once.
    for (const S& b : _cyr_case_bases(m.str(text)))
      if (stems.count(b)) {
        out.emplace_back(m.start(), m.end());
        break;
      }
  }
  return out;
}

}  // namespace tw::detail
