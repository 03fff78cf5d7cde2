// Cyrillic street addresses that are someone's home: a street with a flat
// number ("ул. Садовая, д. 5, кв. 12"), or a street after a residence label
// on the same line ("адрес регистрации: ..."). Offices and premises stay.
#include <algorithm>

#include "core/regex.h"
#include "core/text.h"
#include "detect/cyrillic/cyrillic_words.h"
#include "detect/match_starts.h"
#include "detect/word_index.h"

namespace tw::detail {

namespace {

using SV = std::u32string_view;

#define TW_CYR_ANY U"[А-ЯЁЇІЄҐа-яёїієґ]"
// A capitalised Cyrillic word; possessive, so a run of such words never backtracks.
#define TW_CAP_WORD TW_CYR_UP U"[А-ЯЁЇІЄҐа-яёїієґ'’\\-]*+"
#define TW_LOCALITY UR"((?:(?:г|м|с|смт|пгт|пос|дер|п)\.[ \t]*)?)" TW_CAP_WORD UR"((?:[ \t\-])" TW_CAP_WORD U")?"

const Regex& CYR_ADDR_RX() {
  static const Regex r(
      UR"((?<![\p{L}\p{N}_])(?:\d{5,6}[ \t]*,[ \t]*)?(?:)" TW_LOCALITY UR"([ \t]*,[ \t]*)?)"
      // the street kind
      UR"((?<![\p{L}\p{N}_])(?:(?:ул|вул|просп|пров|пер|пр|бул|ш|наб|пл|мкрн|мкр|туп|проезд|просек|линия|лін)\.|)"
      UR"((?:пр-т|б-р|пр-д)\.?|улица|вулиця|проспект|переулок|провулок|бульвар|бульв\.|шоссе|шосе|набережная|)"
      UR"(набережна|площадь|площа|микрорайон|мікрорайон|тупик|проезд|узвіз|спуск)[ \t]*)"
      // an ordinal, the street's name
      UR"((?:\d{1,2}-?(?:ая|а|я|го|й)?[ \t])?)" TW_CAP_WORD UR"((?:[ \t]++)" TW_CAP_WORD UR"(){0,3})"
      // the house with its building parts
      UR"((?:[ \t]*,?[ \t]*(?:(?:д|дом|буд|будинок)\.?[ \t]*)?\d{1,4}(?:[ \t]?[А-ЯЁЇІЄҐа-яёїієґA-Za-z](?![\p{L}.]))?)"
      UR"((?:/\d{1,4})" TW_CYR_ANY UR"(?)?)"
      UR"((?:[ \t]*,?[ \t]*(?:корпус|корп|строение|стр|секц|блок|літ|лит|к)\.?[ \t]*\d{1,3})" TW_CYR_ANY UR"(?)*)?)"
      // the flat, office or premises
      UR"((?:[ \t]*,?[ \t]*((?:квартира|кв|офис|оф|помещение|пом|приміщення|прим)\.?[ \t]*\d{1,4})" TW_CYR_ANY
      UR"(?))?)"
      UR"((?:[ \t]*,[ \t]*(?:\d{5,6}|)" TW_LOCALITY UR"()|[ \t]+\d{5,6}){0,4})"
      UR"((?![\p{L}\p{N}_]))");
  return r;
}

const Regex& RESIDENCE_LABEL_RX() {
  static const Regex r(
      UR"((?i)(?:адрес[ \t]+(?:регистрации|проживания|места[ \t]+жительства|прописки|фактического[ \t]+проживания)|)"
      UR"(место[ \t]+жительства|зарегистрирован\p{L}*|проживающ\p{L}*|адреса[ \t]+реєстрації|адреса[ \t]+проживання|)"
      UR"(місце[ \t]+проживання|зареєстрован\p{L}*|проживає|домашн\p{L}+[ \t]+адрес\p{L}*|home[ \t]+address|)"
      UR"(residential|residence|resident[ \t]+at|lives[ \t]+at|personal[ \t]+address)[^\n]{0,40}\z)");
  return r;
}

bool residence_before(SV text, size_t s) {
  size_t a = s > 120 ? s - 120 : 0;
  SV win = text.substr(a, s - a);
  size_t nl = win.rfind(U'\n');
  if (nl != SV::npos) win = win.substr(nl + 1);
  return RESIDENCE_LABEL_RX().contains(win);
}

}  // namespace

std::vector<std::pair<size_t, size_t>> cyr_home_addresses(SV text) {
  std::vector<std::pair<size_t, size_t>> out;
  if (!ru_morph::has_cyrillic(text)) return out;
  // An address opens a word (no letter, number or underscore before it)
  // with a digit or a Cyrillic letter: it is tried there alone.
  std::vector<size_t> starts;
  for (size_t p = 0; p < text.size(); ++p)
    if ((p == 0 || !pattern_word_char(text[p - 1])) && (ru_morph::is_cyr(text[p]) || is_decimal(text[p])))
      starts.push_back(p);
  for (const Match& m : find_all_at(CYR_ADDR_RX(), text, starts)) {
    size_t e = m.end();
    while (e > m.start() && (text[e - 1] == U' ' || text[e - 1] == U'\t' || text[e - 1] == U',')) --e;
    if (m.matched(1)) {
      SV unit = m.str(text, 1);
      const bool flat = (unit[0] == U'к' || unit[0] == U'К') && (unit[1] == U'в' || unit[1] == U'В');
      if (flat) out.emplace_back(m.start(), e);
      continue;
    }
    if (residence_before(text, m.start())) out.emplace_back(m.start(), e);
  }
  return out;
}

}  // namespace tw::detail
