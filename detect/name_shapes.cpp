// Whether a word or a value is shaped like a personal name (a surname, a
// listed name, a name in an uncased script, a whole value of name words),
// and whether a word stands where a place does.
#include "detect/name_words_impl.h"
#include "detect/word_answers.h"

namespace tw::detail {

using namespace name_words_impl;

// ---- name-shape, slot and place tests ----

bool _surname_like(SV w) {
  if (auto r = census_rank_of(w); r && *r < T::COMMON_SURNAME_RANK) return true;
  if (is_family(w) && !_given_any().contains(w)) {
    auto sc = score(w);
    return !sc || *sc > T::SURNAME_LIKE_ABOVE;
  }
  return strong_surname_latin(w);
}

bool _rare_surname(SV w) {
  S lw = lower_word(w);
  static const Regex shape(UR"([a-z][a-z'-]*)");
  if (lw.size() < 5 || !shape.full_match(lw)) return false;
  if (tables_seam::english().count(lw) || _given_any().count(lw) || tables_seam::NOT_NAMES().count(lw) || in_gaz(lw))
    return false;
  auto r = census_rank_of(lw);
  return !r || *r >= T::COMMON_SURNAME_RANK;
}

bool _listed_name(SV w) {
  S lw = lower_word(strip_ends(w, U".,;:'\u2019"));
  if (is_given(lw) || is_family(lw) || _given_any().count(lw) || _world_names().second.count(lw) || _surname_like(lw))
    return true;
  return has_cyrillic(w) && tables_seam::has_ru_name_reading(lw);
}

bool _known_place(SV w) {
  S lw = lower_word(strip_ends(w, U".,;:'\u2019"));
  return in_gaz(lw) || tables_seam::non_personal_places().count(lw) || tables_seam::world_places().count(lw) ||
         tables_seam::cyr_places().count(lw);
}

bool _town_context(SV text, size_t a, size_t b, bool given_name) {
  SV after = text.substr(b, std::min<size_t>(30, text.size() - b));
  if (PLACE_AFTER_RX().match_at(after, 0)) return true;
  // One goes to or comes from a place: "moved to Georgia", "flew back to
  // Jordan", "relocated from Virginia".
  static const Regex journey_rx(
      UR"((?i)(?<!\w)(?:move[ds]?|moving|relocat(?:e[ds]?|ing)|fl(?:y|ew|ying|ies)|travel(?:s|l?ed|l?ing)?|)"
      UR"(emigrat(?:e[ds]?|ing)|return(?:s|ed|ing)?|trip|journey|flights?)[ \t]+(?:back[ \t]+)?(?:to|from)[ \t]+\z)");
  // "at" and "of" lead to persons as often as to places ("a photo of
  // Jordan", "at Georgia's"), so for a given name only "in" and "near" count.
  static const Regex before_rx(UR"((?i)(?<!\w)(?:in|near|at|of)[ \t]+\z)");
  static const Regex given_before_rx(UR"((?i)(?<!\w)(?:in|near)[ \t]+\z)");
  // A given name with "'s" after it is someone's: "in Florence's view".
  if (given_name && b + 1 < text.size() && (text[b] == U'\'' || text[b] == U'\u2019') && text[b + 1] == U's') return false;
  const size_t from = a > 30 ? a - 30 : 0;
  const SV lead = text.substr(from, a - from);
  return (given_name ? given_before_rx : before_rx).contains(lead) || journey_rx.contains(lead) ||
         _joined_place(text, a, b);
}

bool _thing_too(SV w) {
  const LowerWord lower(w);
  const SV lw = lower;
  return tables_seam::EPONYMOUS_BRANDS().count(lw) || tables_seam::brand_words().count(lw) ||
         tables_seam::english().count(lw) || _known_place(w);
}

bool _joined_place(SV text, size_t a, size_t b) {
  static const Regex compass_rx(UR"((?<![\w'’-])(North|South|East|West|New)[ \t]+\z)");
  const size_t from = a > 8 ? a - 8 : 0;
  const SV lead = text.substr(from, a - from);
  Match m;
  return compass_rx.search(lead, m) && _known_place(S(m.str(lead, 1)) + U" " + S(text.substr(a, b - a)));
}

bool _article_before(SV text, size_t a, bool indefinite_only) {
  static const Regex rx(UR"((?<![\w'’.-])(an?|the|this|every|another|An?|The|This|Every|Another)[ \t]+\z)");
  static const Regex indefinite_rx(UR"((?<![\w'’.-])(an?|An?)[ \t]+\z)");
  const size_t from = a > 12 ? a - 12 : 0;
  const SV lead = text.substr(from, a - from);
  Match m;
  if (!(indefinite_only ? indefinite_rx : rx).search(lead, m)) return false;
  if (m.str(lead, 1) != U"A") return true;
  // A capital "A" is also an initial ("J A Kelly"): it is the article only
  // where a sentence opens.
  size_t at = from + m.start(1);
  while (at > 0 && (text[at - 1] == U' ' || text[at - 1] == U'\t')) --at;
  return at == 0 || SV(U".!?:;\n\"“(").find(text[at - 1]) != SV::npos;
}

namespace {
const Regex& UNCASED_ORG_RX() {
  static const Regex rx(UR"__((?:公司|有限|株式|会社|會社|集团|集團|銀行|银行|商店|工厂|工場|協会|协会|協會|大学|大學|医院|醫院|病院|事務所|事务所|中心|商事|商会|商會|组织|組織|주식회사|\(주\)|회사|은행|그룹|협회|대학교|병원|บริษัท|จำกัด|ธนาคาร|ห้างหุ้นส่วน|มหาวิทยาลัย|โรงพยาบาล|בעמ|חברה|חברת|בנק|עמותה|אוניברסיטה|شركة|مؤسسة|بنك|مصرف|مجموعة|ذ\.م\.م|جامعة|مستشفى|कंपनी|लिमिटेड|प्राइवेट|बैंक|समूह|विश्वविद्यालय|अस्पताल|შპს|სს|ბანკი|კომპანია|ჯგუფი|უნივერსიტეტი|ΕΠΕ|Ε\.Π\.Ε\.|Τράπεζα|ΤΡΑΠΕΖΑ|Εταιρ|Όμιλος|Πανεπιστήμιο|ՍՊԸ|ՓԲԸ|ԲԲԸ|բանկ|Բանկ|ընկերություն|支店|支社|営業所|事業所|本社|本店|分公司|分行|办事处|辦事處|门店|門市|营业部|營業部|지점|지사|본사|영업소|센터|사무소|סניף|משרד|מחלקה|فرع|مكتب|قسم|สาขา|สำนักงาน|แผนก|בע"מ|Α\.?Ε\.?|Ι\.?Κ\.?Ε\.?|Ο\.?Ε\.?))__");;
  return rx;
}

const std::vector<std::pair<std::string, Regex>>& UNCASED_NAME_RX() {
  static const std::vector<std::pair<std::string, Regex>> v = [] {
    // Script groups in table order; each word is one or more letters of the
    // group, joined by apostrophes, hyphens, geresh or gershayim.
    const std::vector<std::pair<std::string, S>> groups{
        {"cjk", U"\\p{Han}\\p{Hiragana}\\p{Katakana}\\p{Hangul}\\x{30FC}"},
        {"th", U"\\p{Thai}"},
        {"he", U"\\p{Hebrew}"},
        {"ar", U"\\p{Arabic}"},
        {"indic", U"\\p{Devanagari}\\p{Bengali}\\p{Gurmukhi}\\p{Gujarati}\\p{Oriya}\\p{Tamil}\\p{Telugu}\\p{Kannada}\\p{Malayalam}\\p{Sinhala}"},
        {"ka", U"\\p{Georgian}"},
        {"el", U"\\p{Greek}"},
        {"hy", U"\\p{Armenian}"}};
    std::vector<std::pair<std::string, Regex>> out;
    for (const auto& [name, body] : groups) {
      S cls = U"[" + body + U"]+";
      out.emplace_back(name, Regex(cls + U"(?:['’\\-\\x{05F3}\\x{05F4}]" + cls + U"){0,6}"));
    }
    return out;
  }();
  return v;
}
}  // namespace

bool _uncased_name(SV val) {
  // None of the uncased scripts shares a letter with Latin or Cyrillic (both
  // cased); a value without letters is no name.
  bool letter = false;
  for (char32_t c : val) {
    if (!is_letter(c)) continue;
    if (c < 0x370 || (c >= 0x0400 && c < 0x0530)) return false;
    letter = true;
  }
  if (!letter) return false;
  SV t = trim(val);
  const auto words = tw::blank_words(t);
  if (words.empty() || words.size() > 6 || UNCASED_ORG_RX().contains(t)) return false;
  for (const auto& [group, rx] : UNCASED_NAME_RX()) {
    if (!std::all_of(words.begin(), words.end(), [&](SV w) { return rx.full_match(w); })) continue;
    if (group == "cjk") {
      size_t n = 0;
      for (SV w : words) n += w.size();
      return n >= 2 && n <= 6 && (words.size() > 1 || n <= 5);
    }
    size_t max_words = group == "ar" ? 6 : 4;
    return words.size() >= 2 && words.size() <= max_words &&
           std::all_of(words.begin(), words.end(), [](SV w) { return w.size() >= 2; });
  }
  return false;
}

namespace {
// The lists that weaken or veto a name-shaped value's word, asked in one
// look-up: each lower-case word maps to the bits of the lists that hold it.
enum ShapeList : uint32_t {
  SHAPE_NOT_NAME = 1,  // NOT_NAMES
  SHAPE_TITLE = 2,     // TITLES
  SHAPE_VETO = 4,      // either of those, or an organisation, venue, brand, religion or nation word
};

uint32_t shape_lists(SV lw) {
  static const FixedTextMap<uint32_t> lists = [] {
    TextMap<uint32_t> bits;
    auto mark = [&](const auto& words, uint32_t b) {
      for (const S& w : words) bits[w] |= b;
    };
    mark(tables_seam::NOT_NAMES(), SHAPE_NOT_NAME | SHAPE_VETO);
    mark(tables_seam::TITLES(), SHAPE_TITLE | SHAPE_VETO);
    mark(tables_seam::ORG_SUFFIXES(), SHAPE_VETO);
    mark(ORG_FORM_WORDS(), SHAPE_VETO);
    mark(ORG_TAIL_WORDS(), SHAPE_VETO);
    mark(LOC_ORG_WORDS(), SHAPE_VETO);
    mark(VENUE_WORDS(), SHAPE_VETO);
    mark(tables_seam::RELIGION_NATION_NAMES(), SHAPE_VETO);
    // A brand vetoes unless it is as common a family name as a brand.
    for (const S& b : tables_seam::EPONYMOUS_BRANDS())
      if (!tables_seam::AMBIGUOUS_BRANDS().count(b)) bits[b] |= SHAPE_VETO;
    return FixedTextMap<uint32_t>(std::vector<std::pair<S, uint32_t>>(bits.begin(), bits.end()));
  }();
  const uint32_t* b = lists.find(lw);
  return b ? *b : 0;
}
}  // namespace

namespace {
std::string name_shaped_uncached(SV val) {
  if (_uncased_name(val)) return "yes";
  // Counted before anything else: most values read here are longer than any name.
  size_t count = 0;
  for (size_t i = 0; i < val.size(); ++i)
    if (!space_char(val[i]) && (i == 0 || space_char(val[i - 1])) && ++count > 5) return "";
  const auto words = tw::blank_words(val);
  if (words.size() < 2 || words.size() > 5) return "";
  static const Regex initial(U"[" + S(UP) + U"]\\.?");
  static const Regex shape(U"(?:[" + S(UP) + U"]['’])?[" + S(UP) + U"][" + S(LO) + U"]+(?:['’-][" + S(UP) + U"]?[" +
                           S(LO) + U"]+){0,4}");
  std::vector<SV> kept;
  for (size_t i = 0; i < words.size(); ++i) {
    const SV w = words[i];
    bool inner = i > 0 && i + 1 < words.size();
    const LowerWord lower(w);
    const SV lw = lower;
    if (inner && (initial.full_match(w) || (INNER_PARTICLES().count(lw) && lw != U"st" && lw != U"st."))) continue;
    if (!shape.full_match(w)) return "";
    kept.push_back(w);
  }
  if (kept.size() < 2 || kept.size() > 3) return "";
  auto place = [](SV lp) { return in_gaz(lp) || tables_seam::non_personal_places().count(lp) > 0; };
  auto listed = [](SV lp) { return _given_any().count(lp) || is_given(lp) || is_family(lp); };
  auto family = [](SV lp) { return is_family(lp) || census_rank_of(lp).has_value(); };
  const LowerWord first_lower(kept.front()), last_lower(kept.back());
  const SV first = first_lower, last = last_lower;
  if (PLACE_OPENERS().count(first) || (PLACE_PART_WORDS().count(first) && !_given_any().count(first))) return "";
  bool anchor = std::any_of(kept.begin(), kept.end(), [&](SV w) { return !place(LowerWord(w)); });
  bool pair = (is_given(first) || _given_any().count(first)) && family(last) && !PLACE_PART_WORDS().count(first) &&
              !PLACE_PART_WORDS().count(last);
  std::string verdict = "yes";
  size_t weak = 0;
  for (SV word : kept) {
    S straight(word);
    std::replace(straight.begin(), straight.end(), U'\u2019', U'\'');
    auto parts = split_on(straight, U"-");
    for (size_t pi = 0; pi < parts.size(); ++pi) {
      const S& p = parts[pi];
      const LowerWord lower(p);
      const SV lp = lower;
      const uint32_t lists = shape_lists(lp);
      const bool is_listed = listed(lp);
      if (((lists & SHAPE_NOT_NAME) || _common_given(p)) && is_listed && !(lists & SHAPE_TITLE)) {
        ++weak;
        continue;
      }
      if ((lists & SHAPE_VETO) || is_industry(p) || street_suffix_word(p)) return "";
      if (!is_listed && (_ordinary_word(p) || _wordlike(p) || tables_seam::english().count(lp) || _compound_word(p)))
        verdict = "maybe";
      bool barrel = false;
      for (size_t pj = 0; pj < parts.size(); ++pj) {
        const LowerWord lq(parts[pj]);
        if (pj != pi && is_family(lq) && !place(lq)) barrel = true;
      }
      if (place(lp) && !pair && !barrel && (!is_listed || !anchor || _common_given(p))) verdict = "maybe";
    }
  }
  if (weak > 0 && (weak == kept.size() || verdict != "yes")) return "maybe";
  return verdict;
}
}  // namespace

std::string _name_shaped(SV val) {
  // A table's column and a form's fields repeat their values; a value longer
  // than any name is settled at once and is not kept.
  if (val.size() > 80) return name_shaped_uncached(val);
  thread_local WordAnswers<std::string> answers;
  return answers.get(val, name_shaped_uncached);
}

}  // namespace tw::detail
