// Names in the fixed slots of Russian and Ukrainian contracts, acts and forms:
// after a job title, a contract party, "в лице", a sole-trader mark, a
// personal-account phrase or a form label ("ФИО:"), or before a job title
// ("Ветрова Зоя, бухгалтер"). Company names and departments in the same
// slots are cut off or left alone.
#include <algorithm>

#include "core/regex.h"
#include "core/text.h"
#include "detect/cyrillic/cyrillic_words.h"
#include "detect/language_words.h"
#include "detect/tables_seam.h"

namespace tw::detail {

namespace {

using SV = std::u32string_view;
using S = std::u32string;
namespace rm = ru_morph;

// This is a bare alternation of word beginnings, so each use must wrap it in a group. The stems
// are cut short to admit case endings.
#define TW_ROLE_STEMS                                                                                            \
  U"руководител|директор|гендиректор|менеджер|бухгалтер|главбух|представител|сотрудни|специалист|инженер|"     \
  U"юрист|аналитик|консультант|координатор|ответственн|подписант|уполномоченн|керівник|представник|працівник|" \
  U"відповідальн|начальник|заместител|заступник|администратор|ассистент|помощник|секретар|оператор|"            \
  U"экспедитор|водител|курьер|кур'єр|сотрудниц"
#define TW_PARTY_STEMS \
  U"заказчик|исполнител|подрядчик|покупател|продавц|поставщик|арендатор|арендодател|замовник|виконавц|сторон"
// Stops a stem from matching inside a longer word: the "директор" in "замдиректор" does not open a
// slot.
#define TW_NOT_CYR U"(?<![А-ЯЁЇІЄҐа-яёїієґ])"
// Switches case-insensitivity off locally. Under the surrounding (?i), the class would otherwise
// accept capitalised words, and a name could pass for a department word.
#define TW_LOWER_WORD U"(?-i:[а-яёїієґ\\-]{2,})"

constexpr SV BUSINESS_STEMS[] = {
    U"банк",   U"групп",  U"груп",    U"софт",    U"сервис",    U"сервіс",   U"трейд",     U"холдинг",
    U"капитал", U"систем", U"технолог", U"консалт", U"лаб",      U"медиа",    U"маркет",    U"строй",
    U"буд",    U"инвест", U"логистик", U"финанс",  U"фінанс",    U"торг",     U"компан",    U"завод",
    U"фабрик", U"центр",  U"студи",   U"агентств", U"бюро",      U"клиник",   U"клінік",    U"аптек",
    U"отел",   U"гостиниц", U"магазин", U"фонд",   U"проект",    U"отдел",    U"відділ",    U"департамент",
    U"управлени", U"служб", U"филиал", U"філі",    U"офис",      U"офіс",     U"склад",     U"цех",
    U"лтд",    U"инк",    U"ооо",     U"тов",     U"пао",       U"зао",      U"оао",       U"ао"};

// Stems are compared with the word's beginning, so inflected forms such as "банка" or "отделом"
// count as well.
bool business_word(SV w) {
  S lw = to_lower(w);
  return std::ranges::any_of(BUSINESS_STEMS, [&](SV stem) { return lw.starts_with(stem); });
}

// Takes a capitalised word and up to two more parts, each a word or one or two initials, parted by
// an optional comma and one or two blanks. A title in capitals at the front uses up one of the
// three parts; cyr_slot_persons strips it later.
const Regex& SLOT_NAME_RX() {
  static const Regex r(UR"(()" TW_CYR_UP UR"((?:)" TW_CYR_LO UR"(|['’])+(?:-)" TW_CYR_UP "?" TW_CYR_LO
                           UR"(+)?)(?:,?[ \t]{1,2}(?:)" TW_CYR_UP UR"((?:)" TW_CYR_LO UR"(|['’])+(?:-)" TW_CYR_UP "?"
                               TW_CYR_LO UR"(+)?|)" TW_CYR_UP UR"(\.(?:[ \t]?)" TW_CYR_UP UR"(\.)?)){0,2})");
  return r;
}

// The words of a candidate: capitalised words and initials, in order.
const Regex& CAND_WORD_RX() {
  // The hyphen is inside the repeated class, so a double surname stays one word, while a capital
  // with a dot is an initial.
  static const Regex r(TW_CYR_UP UR"((?:(?:)" TW_CYR_LO UR"(|['’\-])+|\.))");
  return r;
}

const Regex& SLOT_WORD_RX() {
  static const Regex r(UR"((?i)(?:)" TW_PARTY_STEMS "|" TW_ROLE_STEMS UR"()\p{L}*)");
  return r;
}

// The closing \z makes the slot run right up to the name, with just blanks and a colon between. Up
// to three lower-case words may follow a title, as in "директор по продажам", but the lookahead
// stops them at a party word so that the next group can read it.
const Regex& SLOT_BEFORE_RX() {
  static const Regex r(
      UR"((?i)(?:)"
      // a job title, perhaps with its department words and the party it acts for
      TW_NOT_CYR UR"((?:исполнительн\p{L}*[ \t]+директор|)" TW_ROLE_STEMS UR"()\p{L}*)"
      UR"((?:[ \t]+(?!(?:)" TW_PARTY_STEMS UR"()))" TW_LOWER_WORD UR"(){0,3})"
      UR"((?:[ \t]+со[ \t]+стороны[ \t]+(?:)" TW_PARTY_STEMS UR"()\p{L}*|[ \t]+(?:)" TW_PARTY_STEMS UR"()\p{L}*)?)"
      UR"(|)" TW_NOT_CYR UR"((?:со[ \t]+стороны|з[ \t]+боку|от[ \t]+имени|від[ \t]+імені)[ \t]+(?:)" TW_PARTY_STEMS
      UR"()\p{L}*)"
      UR"(|)" TW_NOT_CYR UR"(в[ \t]+лице(?:[ \t]+)" TW_LOWER_WORD UR"(){0,3})"
      UR"(|(?<![\p{L}\p{N}])(?:ИП|ФОП|ФЛП|СПД|ПБОЮЛ|гр\.|г-н|г-жа|господин\p{L}*|госпож\p{L}*|гражданин\p{L}*|гражданк\p{L}*))"
      UR"(|)" TW_NOT_CYR UR"(особист\p{L}+[ \t]+(?:рахун|карт|гаманц|телефон|пошт)\p{L}*)"
      UR"(|)" TW_NOT_CYR UR"(личн\p{L}+[ \t]+(?:сч[её]т|карт|кошел[её]к|кошельк|телефон|почт)\p{L}*)"
      UR"(|)" TW_NOT_CYR UR"((?:ФИО|Ф\.И\.О\.?|ПІБ|П\.І\.Б\.?|контактное[ \t]+лицо|контактна[ \t]+особа|подпись|)"
      UR"(підпис|принял|сдал|получил|передал)[ \t]*(?:\([^)\n]{0,20}\))?[ \t]*[:\-–—])"
      UR"()[ \t]*:?[ \t]*\z)");
  return r;
}

// The slot before a name, searched for in the window before it. Every way
// the slot pattern opens is a Cyrillic letter (never an ASCII character) that
// no Cyrillic letter stands before; it is tried at those places alone, left
// to right, which finds the match a search from the window's start finds.
bool slot_before(SV before, Match& slot) {
  for (size_t p = 0; p < before.size(); ++p) {
    if (before[p] < 0x80 || (p > 0 && rm::is_cyr(before[p - 1]))) continue;
    if (SLOT_BEFORE_RX().match_at(before, p, &slot)) return true;
  }
  return false;
}

// A separator is required, so "Ветрова Зоя бухгалтер" gives no slot while "Ветрова Зоя, главный
// бухгалтер" does. The title's stem is enough; its ending is not read.
const Regex& SLOT_AFTER_RX() {
  static const Regex r(UR"((?i)[ \t]*(?:\||\t|,|;|—|–| -)[ \t]*(?:(?:старш|главн|ведущ|генеральн|финансов)\p{L}*[ \t])?)"
                       UR"((?:)" TW_ROLE_STEMS U")");
  return r;
}

const Regex& LEGAL_BEFORE_RX() {
  static const Regex r(UR"((?:ООО|ОАО|ЗАО|ПАО|АО|ТОВ|ПрАТ|ПАТ|НКО|ТОО|LLC|Ltd|Inc|GmbH)[ \t]*[«"“]?[ \t]*\z)");
  return r;
}

const Regex& BUSINESS_AFTER_RX() {
  static const Regex r(UR"([ \t]+(\p{L}+))");
  return r;
}

const Regex& INITIALS_AFTER_RX() {
  static const Regex r(UR"([ \t]+)" TW_CYR_UP UR"(\.(?:[ \t]?)" TW_CYR_UP UR"(\.)?)");
  return r;
}

const Regex& INITIAL_TAIL_RX() {
  static const Regex r(UR"([ \t]+)" TW_CYR_UP UR"(\.)");
  return r;
}

// Tells whether the slot itself points to a person, as a sole-trader mark or a personal account
// does. In that case a single word that no list knows is accepted as the name.
bool owner_cue(SV slot) {
  for (SV cue : {SV(U"личн"), SV(U"особист"), SV(U"ИП"), SV(U"ФОП"), SV(U"ФЛП"), SV(U"СПД"), SV(U"ПБОЮЛ")})
    if (slot.find(cue) != SV::npos) return true;
  return false;
}

size_t line_start(SV text, size_t pos) {
  // The search starts one character before pos, so a line break standing at pos itself is not
  // taken for the start of its own line. For pos 0 the answer is 0.
  size_t nl = text.rfind(U'\n', pos ? pos - 1 : 0);
  return (nl == SV::npos || pos == 0) ? 0 : nl + 1;
}

size_t line_end(SV text, size_t pos) {
  size_t nl = text.find(U'\n', pos);
  return nl == SV::npos ? text.size() : nl;
}

// Inflected words are first reduced to their possible bases, and each base is then tried in each
// form _ftr gives; one hit among the places is enough.
bool place_spelling(SV w) {
  for (const S& b : _cyr_case_bases(w))
    for (const S& f : _ftr(b))
      if (tables_seam::PLACES().count(f)) return true;
  return false;
}

bool at_place(SV w) {
  // The same words recur from text to text: each thread keeps its answers,
  // and starts afresh past its bound.
  thread_local lang::WordTable<char> answers(4096);
  // The hash is computed once and serves both the lookup and the insertion.
  const uint64_t h = lang::WordTable<char>::hash(w);
  if (const char* known = answers.find(w, h)) return *known;
  const bool place = place_spelling(w);
  // Clearing loses nothing but time, since an answer can be worked out again from the word.
  if (answers.size() >= answers.limit()) answers.clear();
  return answers.add(w, place, h);
}

// One word on its own needs this support from the name lists or from its readings; the last test
// applies from three characters up.
bool named(SV w) {
  const auto& [first, last] = _foreign_lists();
  if (has_reading(w) || _foreign_known(w, first, last)) return true;
  return w.size() >= 3 && std::ranges::any_of(_cyr_case_bases(w), [](const S& b) { return _palladius_given(b); });
}

struct Word {
  // Offsets into the whole text, not into the candidate.
  size_t s, e;
  bool initial;
};

}  // namespace

CyrRanges cyr_slot_persons(SV text) {
  CyrRanges out;
  if (!rm::has_cyrillic(text)) return out;
  for (const Match& m : SLOT_NAME_RX().find_all(text)) {
    size_t cs = m.start(), ce = m.end();
    if (cs > 0) {
      char32_t p = text[cs - 1];
      // A letter, digit or hyphen before the candidate means it starts inside a longer word or
      // code; an opening quote suggests a quoted title or company name.
      if (is_letter(p) || is_digit(p) || p == U'-' || p == U'«' || p == U'"' || p == U'“' || p == U'\'' || p == U'’')
        continue;
    }
    const size_t ls = line_start(text, cs);
    // The window reaches back 90 characters but not past the line's start: with cs at 200 and the
    // line starting at 150, it opens at 150.
    const size_t win = std::max(ls, cs > 90 ? cs - 90 : 0);
    std::vector<Word> words;
    for (const Match& w : CAND_WORD_RX().find_all(text.substr(cs, ce - cs)))
      words.push_back({cs + w.start(), cs + w.end(), text[cs + w.end() - 1] == U'.'});
    if (words.empty()) continue;
    // Title and party words at the front belong to the slot, not the name.
    size_t first = 0;
    // The bound leaves at least one word, so a candidate made of titles alone does not run empty.
    while (first + 1 < words.size() && !words[first].initial &&
           SLOT_WORD_RX().full_match(text.substr(words[first].s, words[first].e - words[first].s)))
      ++first;
    // The name may open with initials: in "Директор А. Б. Ветров" the title is dropped and the
    // range starts at "А.". The dropped title then falls into the window before the name, where
    // slot_before can find it.
    const size_t start = words[first].s;
    SV before = text.substr(win, start - win);
    SV after = text.substr(ce, line_end(text, ce) - ce);
    std::vector<Word> full;
    for (size_t k = first; k < words.size(); ++k)
      if (!words[k].initial) full.push_back(words[k]);
    // Initials without a full word are no name.
    if (full.empty()) continue;
    const bool comma = text.substr(start, ce - start).find(U',') != SV::npos;
    Match slot;
    const bool found_before = slot_before(before, slot);
    // A title after the name is weaker evidence than one before it, so it needs two full words or
    // a comma inside the candidate, as in "Ветрова, А. Б.".
    const bool slot_after = !found_before && (full.size() >= 2 || comma) && SLOT_AFTER_RX().match_at(after, 0);
    if (!found_before && !slot_after) continue;
    if (found_before && LEGAL_BEFORE_RX().contains(before)) continue;
    size_t kept = 0;
    for (const Word& w : full) {
      SV word = text.substr(w.s, w.e - w.s);
      // The first company word, barred word or place ends the name: "Ветрова Зоя Групп" keeps two
      // words. A place that also has a reading as a name is let through.
      if (business_word(word) || NOT_SUR().count(rm::fold(word)) || (!has_reading(word) && at_place(word))) break;
      ++kept;
    }
    if (kept == 0) continue;
    const bool cut = kept < full.size();
    static const Regex quote_after(UR"([ \t]*[«"“])");
    // An opening quote right after the candidate suggests that the words introduce a quoted title,
    // so the candidate is dropped.
    if (quote_after.match_at(after, 0)) continue;
    Match biz;
    // Looks one word past the candidate for a company word. This makes sense just when nothing was
    // cut, as a cut has already found where the name stops.
    if (!cut && BUSINESS_AFTER_RX().match_at(after.substr(0, std::min<size_t>(after.size(), 20)), 0, &biz) &&
        business_word(biz.str(after.substr(0, std::min<size_t>(after.size(), 20)), 1)))
      continue;
    if (kept == 1) {
      SV word = text.substr(full[0].s, full[0].e - full[0].s);
      // An initial after a single surname, as in "Ветров А.", vouches for it as much as an owner
      // slot does. The text is cut at ce so that the initial must belong to the candidate.
      const bool owned = (found_before && owner_cue(slot.str(before))) ||
                         (full.size() == 1 && INITIAL_TAIL_RX().match_at(text.substr(0, ce), full[0].e));
      if (word.size() < 3 || !(named(word) || owned)) continue;
    }
    // Only full words were counted, so trailing initials are added back here. Eight characters
    // hold " А. Б." with room for extra blanks. After a cut they are left out, because what
    // follows is no longer the name.
    size_t end = full[kept - 1].e;
    Match inits;
    if (!cut && INITIALS_AFTER_RX().match_at(text.substr(0, std::min(text.size(), end + 8)), end, &inits))
      end = inits.end();
    out.emplace_back(start, end);
  }
  return out;
}

}  // namespace tw::detail
