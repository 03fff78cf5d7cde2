// The date-of-birth decision and the closing filters of the chunk pass. A
// date that becomes a date of birth here is taken out of the blocked ranges,
// so the resolution keeps it. Patterns are compiled once on first use.
#include "detect/dob_rules.h"
#include "detect/pattern_flags.h"

#include <algorithm>
#include <unordered_set>

#include "core/tables/ru_morph.h"
#include "core/text.h"
#include "detect/dates.h"
#include "detect/name_words.h"
#include "detect/number_rules.h"
#include "detect/phrase_alternation.h"
#include "detect/place_rules.h"
#include "detect/raw_table.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

// An "old" date later than this many years back may still be the time of an event.
constexpr int EVENT_VETO_YEARS = 26;

bool one_of(std::string_view t, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), t) != types.end();
}
bool dob_support(std::string_view t) {
  return one_of(t, {PERSON, SSN, EMAIL, PHONE, ID_NUMBER, PASSPORT, DRIVER_LICENSE, USERNAME, ACCOUNT_NUMBER, IBAN,
                    CREDIT_CARD, TAX_ID, STREET_ADDRESS});
}
bool dob_id(std::string_view t) {
  return one_of(t, {SSN, ID_NUMBER, PASSPORT, DRIVER_LICENSE, EMAIL, PHONE, USERNAME, ACCOUNT_NUMBER, IBAN,
                    CREDIT_CARD, TAX_ID});
}

const Regex& DOB_JOIN_RX() {
  static const Regex rx = ci(UR"([\s,;:/|()\[\]*\-–]{0,6}(?:(?:and|or|&)[\s,;:()*]{1,3})?)");
  return rx;
}
constexpr SV FOREIGN_BIRTH_LABELS =
    UR"(дата рождения|дата народження|д\. ?р\.|г\. ?р\.|родился|родилась|народився|народилася|geburtsdatum|geb\.|geboren|data di nascita|data urodzenia|data de nascimento|data nașterii|nato il|nata il|fecha de nacimiento|date de naissance|n[ée]e? le|geboortedatum|f[øo]dselsdato|födelsedatum|syntymäaika|narozen[ií])";
const Regex& FOREIGN_BIRTH_RX() {
  static const Regex rx = ci(U"(?:" + S(FOREIGN_BIRTH_LABELS) + UR"()[^\n0-9]{0,12}\z)");
  return rx;
}
// FOREIGN_BIRTH_RX().contains(label), without the pattern call where no label word stands.
bool foreign_birth_label(SV label) {
  static const LiteralPhraseGate gate(FOREIGN_BIRTH_LABELS, true);
  return gate.may_hold(label) && FOREIGN_BIRTH_RX().contains(label);
}
const Regex& ID_BLOCK_WORD_RX() {
  static const Regex rx = ci(
      UR"(passport|паспорт|reisepass|pasaporte|passeport|\bssn\b|social security|\bинн\b|снилс|рнокпп|steuer-?id|national id|identity card|driver(?:s|['’]s)? licen)");
  return rx;
}
const Regex& BIZ_DATE_ABOVE_RX() {
  static const Regex rx = ci(
      UR"((?:invoice|order|due|issue|issued|payment|delivery|contract|effective|signed|счет|счёт|договор|акт|оплат|rechnung|vertrag)[^\n]{0,20}\n[ \t]*\z)");
  return rx;
}
const Regex& CYR_SERIES_RX() {
  static const Regex rx = ci(
      UR"(\bсер[иі][яиіїюй][ \t:]*([0-9]{2} ?[0-9]{2}|[А-ЯЁІЇЄҐ]{2}|[IVXLC]{1,4}-[А-ЯЁІЇЄҐ]{2})[ \t,]+(?:№|N|No\.?|номер)[ \t:]*([0-9]{6})(?![0-9]))");
  return rx;
}
const Regex& ISSUE_WORD_RX() {
  static const Regex rx = ci(
      UR"((?:\b(?:выдан|выдана|выдано|выданы|видан|видана|видано|видани|видані)\b|дата выдачи|дата видачі|\bissued\b|date of issue|issue date|\bausgestellt\b|ausstellungsdatum|date de d[ée]livrance|fecha de expedici[óo]n)[^\n.;]{0,60}\z)");
  return rx;
}
const Regex& CYR_RX() {
  static const Regex rx(U"[А-ЯЁЇІЄҐа-яёїієґ]");
  return rx;
}

bool is_blocked(const ChunkState& st, Range r) {
  return std::find(st.blocked.begin(), st.blocked.end(), r) != st.blocked.end();
}
void unblock(ChunkState& st, Range r) { std::erase(st.blocked, r); }
void add_birth(ChunkState& st, Range r, double score) {
  st.cands.push_back({r.first, r.second, std::string(DATE_OF_BIRTH), score, 80, ""});
  unblock(st, r);
}

// Undecided dates become dates of birth when they are old or strong, or when
// a person's data stands right beside them in their sentence.
void decide_candidates(ChunkState& st, int now) {
  if (st.date_candidates.empty()) return;
  std::vector<Cand> support;
  for (const Cand& c : st.cands)
    if (dob_support(c.etype)) support.push_back(c);
  const SV text = st.text;
  // "08/10/2000 08:28 AM" under a sender's name: a date with a time of day is a moment, not a birthday.
  // Mail clients often join the two with a no-break or narrow space (any horizontal blank, \h) or a
  // dash; an ISO time stamp holds the time inside the date ("2000-08-17T11:21").
  static const Regex time_after = ci(UR"([\h,–-]*(?:at\h+)?[0-9]{1,2}:[0-9]{2}(?![0-9]))");
  static const Regex time_inside(UR"([0-9]T[0-9]{2}:[0-9]{2})");
  for (const DateCandidate& d : st.date_candidates) {
    if (time_after.match_at(text, d.end) || time_inside.contains(text.substr(d.start, d.end - d.start))) continue;
    const int year = _year_of(text.substr(d.start, d.end - d.start), now).value_or(0);
    const bool recent = d.tier != "old" || year > now - EVENT_VETO_YEARS;
    if (recent && _date_is_event_time(text, st.tokens, d.start, d.end)) continue;
    bool accepted = d.tier == "old" || d.tier == "strong";
    for (size_t i = 0; i < support.size() && !accepted; ++i) {
      const Cand& c = support[i];
      if (c.start < d.sentence_start || c.end > d.sentence_end || overlaps(c.start, c.end, d.start, d.end)) continue;
      accepted = (c.end <= d.start && DOB_JOIN_RX().full_match(text.substr(c.end, d.start - c.end))) ||
                 (c.start >= d.end && DOB_JOIN_RX().full_match(text.substr(d.end, c.start - d.end))) || dob_id(c.etype);
    }
    if (accepted) add_birth(st, {d.start, d.end}, 0.45);
  }
}

// Dates after a foreign birth label, and bare day-month-year dates of adults
// inside a block that names an identity document.
void identity_block_dates(ChunkState& st, int now) {
  const SV text = st.text;
  std::vector<Range> ids;
  for (const Cand& c : st.cands)
    if (one_of(c.etype, {PASSPORT, SSN, TAX_ID, ID_NUMBER, DRIVER_LICENSE})) ids.emplace_back(c.start, c.end);
  static const Regex blank_label(UR"(\A[ \t]*\z)");
  static const Regex only_separators(UR"(\A[ \t|;,]*\z)");
  static const Regex separators_to_line_end(UR"(\A[ \t|;,]*(?:\n|\z))");
  static const Regex dmy(UR"([0-9]{1,2}[./][0-9]{1,2}[./]((?:19|20)[0-9]{2}))");
  for (const Range& r : st.all_dates) {
    if (!is_blocked(st, r)) continue;
    const auto [s, e] = r;
    const S label = _line_prefix(text, s, 60);
    bool foreign = foreign_birth_label(SV(label).substr(label.size() > 45 ? label.size() - 45 : 0));
    if (!foreign && blank_label.contains(label)) {
      S above = _label_line_above(text, s - std::min(s, label.size()));
      foreign = !above.empty() && foreign_birth_label(above + U":");
    }
    if (!foreign) {
      Match m;
      SV date = text.substr(s, e - s);
      if (!dmy.full_match(date, &m) || std::stoi(to_utf8(m.str(date, 1))) > now - 18) continue;
      SV after = text.substr(e, std::min<size_t>(20, text.size() - e));
      if (!only_separators.contains(label) && !separators_to_line_end.contains(after)) continue;
      // The block: three lines up and four line breaks down.
      size_t bs = s;
      for (int i = 0; i < 3; ++i) {
        size_t nl = bs <= 1 ? SV::npos : text.substr(0, bs - 1).rfind(U'\n');
        bs = nl == SV::npos ? 0 : nl;
      }
      size_t be = e;
      for (int i = 0; i < 4; ++i) {
        size_t nl = text.find(U'\n', be + 1);
        if (nl == SV::npos) {
          be = text.size();
          break;
        }
        be = nl;
      }
      bool identity = std::any_of(ids.begin(), ids.end(), [&](const Range& id) { return bs <= id.first && id.second <= be; }) ||
                      ID_BLOCK_WORD_RX().contains(text.substr(bs, be - bs));
      if (!identity || BIZ_DATE_ABOVE_RX().contains(text.substr(bs, s - bs))) continue;
    }
    add_birth(st, r, 0.5);
  }
}

void cyrillic_passport_series(ChunkState& st) {
  if (!ru_morph::has_cyrillic(st.text)) return;
  for (const Match& m : CYR_SERIES_RX().find_all(st.text)) {
    const size_t s = m.start(1), e = m.end(2);
    if (std::any_of(st.cands.begin(), st.cands.end(), [&](const Cand& c) { return c.start <= s && e <= c.end; })) continue;
    std::erase_if(st.cands, [&](const Cand& c) { return s <= c.start && c.end <= e; });
    st.cands.push_back({m.start(1), m.end(1), std::string(PASSPORT), 0.7, 70, ""});
    st.cands.push_back({m.start(2), m.end(2), std::string(PASSPORT), 0.7, 70, ""});
  }
}

// "Date of issue" under a document number: an issue date says as much about
// the holder as a birth date and takes the same kind of stand-in.
void issue_dates(ChunkState& st) {
  std::vector<Range> docs;
  for (const Cand& c : st.cands)
    if (one_of(c.etype, {PASSPORT, ID_NUMBER, DRIVER_LICENSE})) docs.emplace_back(c.start, c.end);
  if (docs.empty()) return;
  const SV text = st.text;
  for (const Range& r : st.all_dates) {
    if (!is_blocked(st, r) || !ISSUE_WORD_RX().contains(before(text, r.first, 70))) continue;
    size_t line = text.substr(0, r.first).rfind(U'\n');
    size_t from = 0;
    if (line != SV::npos && line > 0) {
      size_t above = text.substr(0, line).rfind(U'\n');
      from = above == SV::npos ? 0 : above + 1;
    }
    if (std::any_of(docs.begin(), docs.end(), [&](const Range& d) { return from <= d.first && d.second <= r.first; }))
      add_birth(st, r, 0.5);
  }
}

// Several rules often read the same value ("at 12 Larchmont Way": the street
// rule, "at" and a number, and the address cue all give "12"). The resolution
// keeps the first of the highest priority among equal ranges of one type, so
// only that one goes on and the resolution reads each value once.
void drop_repeats(std::vector<Cand>& cands) {
  std::vector<size_t> order(cands.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Cand &x = cands[a], &y = cands[b];
    if (x.start != y.start) return x.start < y.start;
    if (x.end != y.end) return x.end < y.end;
    if (x.etype != y.etype) return x.etype < y.etype;
    return x.prio > y.prio;
  });
  std::vector<bool> drop(cands.size(), false);
  for (size_t k = 1; k < order.size(); ++k) {
    const Cand &prev = cands[order[k - 1]], &cur = cands[order[k]];
    if (prev.start == cur.start && prev.end == cur.end && prev.etype == cur.etype) drop[order[k]] = true;
  }
  std::vector<Cand> kept;
  kept.reserve(cands.size());
  for (size_t i = 0; i < cands.size(); ++i)
    if (!drop[i]) kept.push_back(std::move(cands[i]));
  cands = std::move(kept);
}

}  // namespace

bool _date_is_event_time(SV text, const std::vector<lang_seam::Token>& tokens, size_t s, size_t e) {
  static const std::unordered_set<S> event_preps{U"as",  U"at",    U"by",    U"in",    U"of",     U"on",     U"for", U"from",
                                                 U"till", U"after", U"since", U"until", U"around", U"before", U"during"};
  static const std::unordered_set<S> data_verbs{
      U"cross-check", U"double-check", U"add",     U"use",    U"fill",    U"list",     U"need",     U"note",
      U"send",        U"check",        U"enter",   U"input",  U"share",   U"attach",   U"ensure",   U"insert",
      U"record",      U"review",       U"submit",  U"update", U"verify",  U"confirm",  U"include",  U"provide",
      U"recheck",     U"require",      U"complete", U"document", U"remember", U"validate"};
  std::vector<size_t> inside;
  for (size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].start >= s && tokens[i].start < e) inside.push_back(i);
  if (inside.empty()) return false;
  size_t root = inside.front();
  for (size_t i : inside) {
    size_t h = tokens[i].head;
    if (h == i || h >= tokens.size() || tokens[h].start < s || tokens[h].start >= e) {
      root = i;
      break;
    }
  }
  const auto& r = tokens[root];
  size_t verb = SIZE_MAX;
  if (r.dep == "pobj" && r.head < tokens.size()) {
    const auto& prep = tokens[r.head];
    if (prep.dep == "prep" && event_preps.count(to_lower(text.substr(prep.start, prep.end - prep.start)))) verb = prep.head;
  } else if (r.dep == "npadvmod" || r.dep == "tmod" || r.dep == "obl") {
    verb = r.head;
  }
  if (verb >= tokens.size()) return false;
  const auto& v = tokens[verb];
  return (v.pos == "VERB" || v.pos == "AUX") && !data_verbs.count(to_lower(v.lemma));
}

void dob_decision(ChunkState& st) {
  const int now = st.today_year.value_or(current_year());
  decide_candidates(st, now);
  identity_block_dates(st, now);
  cyrillic_passport_series(st);
  issue_dates(st);
}

void closing_filters(ChunkState& st) {
  if (!st.firm_ivs.empty()) {
    std::erase_if(st.cands, [&](const Cand& c) {
      return (c.etype == PERSON || c.etype == CITY) && _overlaps(c.start, c.end, st.firm_ivs);
    });
  }
  st.cands = _drop_nonpersonal_places(st.text, st.cands, st.personal_orgs);
  std::erase_if(st.cands, [&](const Cand& c) {
    return c.etype == CITY && c.src != "field" && CYR_RX().contains(st.text.substr(c.start, c.end - c.start));
  });
  drop_repeats(st.cands);
}

std::pair<const Regex*, bool (*)(SV)> _foreign_birth_label_check() { return {&FOREIGN_BIRTH_RX(), foreign_birth_label}; }
}  // namespace tw::detail
