// The word sets and small tests every Cyrillic name finder shares.
#include "detect/cyrillic/cyrillic_words.h"

#include <algorithm>

#include "core/regex.h"
#include "detect/tables_seam.h"

namespace tw::detail {

using SV = std::u32string_view;

// Ё, Ї, І, Є and Ґ stand outside the unbroken run А to Я, so each is tested by itself. Keep this
// set equal to TW_CYR_UP: cyr_capital_starts picks the places where patterns opening with that
// class are tried, and a capital missing here would never be tried.
bool is_cyr_upper(char32_t c) {
  return (c >= U'А' && c <= U'Я') || c == U'Ё' || c == U'Ї' || c == U'І' || c == U'Є' || c == U'Ґ';
}
bool is_cyr_lower(char32_t c) {
  return (c >= U'а' && c <= U'я') || c == U'ё' || c == U'ї' || c == U'і' || c == U'є' || c == U'ґ';
}

std::vector<size_t> cyr_capital_starts(std::u32string_view text) {
  // A letter or number to any pattern: ASCII ones and the Cyrillic block's
  // letters (all of it but a sign and the combining marks U+0482 to U+0489).
  // Any other character before a capital keeps its place, which costs one try.
  auto letter_or_number = [](char32_t c) {
    // Setting bit 0x20 folds ASCII capitals onto small letters: "A" (0x41) becomes "a" (0x61),
    // while "[" (0x5B) becomes 0x7B, just past "z".
    if (c < 0x80) return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
    return (c >= 0x400 && c <= 0x481) || (c >= 0x48A && c <= 0x4FF);
  };
  std::vector<size_t> out;
  // The test for p == 0 comes first, so text[p - 1] is never read before the text begins.
  // "Анна-Мария" gives 0 and 5, since a hyphen is no letter; a pattern that bars a hyphen must do
  // so itself.
  for (size_t p = 0; p < text.size(); ++p)
    if (is_cyr_upper(text[p]) && (p == 0 || !letter_or_number(text[p - 1]))) out.push_back(p);
  return out;
}

const std::vector<ru_morph::Reading>& name_readings(SV w) { return ru_morph::lexicon().analyze(w); }

const FixedTextSet& NOT_SUR() {
  static const FixedTextSet s{U"ао",      U"ип",       U"рф",      U"зао",      U"инк",       U"лтд",
                              U"нко",     U"оао",      U"ооо",     U"пао",      U"сша",       U"тоо",
                              U"банк",    U"груп",     U"киев",    U"кипр",     U"фонд",      U"банка",
                              U"банке",   U"банку",    U"групп",   U"трейд",    U"фонда",     U"англия",
                              U"грузия",  U"лондон",   U"москва",  U"россия",   U"сервис",    U"армения",
                              U"капитал", U"украина",  U"холдинг", U"компании", U"компания",  U"казахстан"};
  return s;
}

const FixedTextSet& BIZ_NOUNS() {
  static const FixedTextSet s{
      U"буд",       U"лаб",       U"тех",        U"тур",        U"фуд",        U"авто",        U"агро",
      U"груп",      U"лайн",      U"плюс",       U"пром",       U"снаб",       U"софт",        U"торг",
      U"фарм",      U"фонд",      U"бьюти",      U"групп",      U"декор",      U"медиа",       U"медіа",
      U"принт",     U"стиль",     U"строй",      U"транс",      U"трейд",      U"фуддс",       U"центр",
      U"дизайн",    U"енерго",    U"импорт",     U"инвест",     U"клиник",     U"лизинг",      U"лізинг",
      U"маркет",    U"мебель",    U"монтаж",     U"проект",     U"ритейл",     U"сервис",      U"сервіс",
      U"систем",    U"студио",    U"студия",     U"студія",     U"трэвел",     U"финанс",      U"фінанс",
      U"энерго",    U"імпорт",    U"інвест",     U"експерт",    U"експорт",    U"капитал",     U"компани",
      U"консалт",   U"системс",   U"телеком",    U"холдинг",    U"эксперт",    U"экспорт",     U"электро",
      U"индастри",  U"логистик",  U"текстиль",   U"логистика",  U"логістика",  U"консалтинг",  U"технологии",
      U"технології", U"технолоджи", U"інвестгруп", U"девелопмент"};
  return s;
}

const FixedTextSet& _cyr_places() { return tables_seam::cyr_places(); }

bool _sentence_start(SV text, size_t s) {
  static const Regex lead(UR"([ \t\-*•–—>#"«“(\[]*)");
  // Near the start of the text the whole prefix may be blanks, list marks and opening quotes; s =
  // 0 passes with an empty prefix.
  if (s <= 12 && lead.full_match(text.substr(0, s))) return true;
  static const Regex before(
      UR"((?:\n\s*(?:(?:[-*•–—>#]+|\d+[.)])\s*)?|[.!?…]\s*|[«"“(\[]\s*|(?:\*\*|__|\|)[ \t]*)\z)");
  // Only the 12 characters before s are searched, and \z ties the match to s itself. In "Да. Анна"
  // with s = 4 the prefix test fails on the letters, then ". " at the end of the window matches.
  size_t a = s > 12 ? s - 12 : 0;
  return before.contains(text.substr(a, s - a));
}

bool _street_word_before(SV text, size_t s) {
  // The abbreviations need a non-letter before them, so the "ул" that ends "стул" does not count
  // as a street.
  static const Regex r(
      UR"((?i)(?:(?<![\p{L}\p{N}])(?:ул|пр|пер|пл|наб|ш|б-р|им|пр-т|просп)\.?|улица|улицы|улице|проспект\p{L}*|)"
      UR"(переул\p{L}*|площад\p{L}*|бульвар\p{L}*|набережн\p{L}*|станци\p{L}*|шоссе|имени|метро)[ \t]*\z)");
  size_t a = s > 16 ? s - 16 : 0;
  return r.contains(text.substr(a, s - a));
}

bool _same_line_gap(SV text, size_t a, size_t b) {
  // Touching or crossed offsets are refused before the unsigned subtraction, which would wrap.
  if (b <= a || b - a > 3) return false;
  return std::all_of(text.begin() + a, text.begin() + b, [](char32_t c) { return c == U' ' || c == U'\t'; });
}

std::vector<ScoredRange> _merge(std::vector<ScoredRange> spans) {
  std::sort(spans.begin(), spans.end(), [](const ScoredRange& x, const ScoredRange& y) {
    // At an equal start the longer span comes first, so the shorter one falls inside it and is
    // dropped.
    return x.start != y.start ? x.start < y.start : x.end > y.end;
  });
  std::vector<ScoredRange> out;
  for (const ScoredRange& sp : spans) {
    // The comparison is strict, so touching spans stay apart: 0–5 and 5–9 both remain, while 0–5
    // and 3–9 become 0–9 with the higher of the two scores.
    if (!out.empty() && sp.start < out.back().end) {
      if (sp.end > out.back().end) {
        out.back().end = sp.end;
        out.back().score = std::max(out.back().score, sp.score);
      }
      continue;
    }
    out.push_back(sp);
  }
  return out;
}

}  // namespace tw::detail
