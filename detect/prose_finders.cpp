// The person finders of running text, lists, chat logs, travel and payment
// records. Every pattern is compiled once and either anchored to a line or
// held to a short window, so a long text costs one pass per finder.
#include "detect/prose_finders.h"

#include <algorithm>
#include <set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/field_labels.h"
#include "detect/language_seam.h"
#include "detect/match_starts.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/opening_words.h"
#include "detect/org/role_mailboxes.h"
#include "detect/raw_table.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"
#include "detect/word_tests.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

// Words that make a payee an institution or a bill rather than a person.
const TextSet& PAYEE_ORG_WORDS() {
  static const TextSet s{U"gas",      U"tax",       U"card",      U"cars",     U"city",      U"club",     U"fund",
                         U"loan",     U"rail",      U"taxi",      U"power",    U"union",     U"water",    U"chapel",
                         U"church",   U"county",    U"energy",    U"garage",   U"market",    U"mobile",   U"mosque",
                         U"motors",   U"parish",    U"temple",    U"trains",   U"travel",    U"account",  U"airways",
                         U"baptist",  U"charity",   U"diocese",   U"revenue",  U"savings",   U"telecom",  U"airlines",
                         U"catholic", U"electric",  U"lutheran",  U"mortgage", U"pharmacy",  U"broadband", U"insurance",
                         U"methodist", U"synagogue", U"ministries"};
  return s;
}

const tables_seam::WordSet& given_list() { return tables_seam::name_lexicon().first; }
const tables_seam::WordSet& family_list() { return tables_seam::name_lexicon().second; }
bool listed(SV lw) { return given_list().contains(lw) || family_list().contains(lw); }
bool in_gaz(SV lw) { return tables_seam::PLACES().contains(lw); }
bool en_given(SV lw) { return tables_seam::en_first_names().contains(lw); }
bool not_name(SV lw) { return tables_seam::NOT_NAMES().contains(lw); }
bool stop_word(SV lw) { return lang_seam::stop_words().count(lw) > 0; }

// The name score is above `t`; `none` answers for a word without a vector.
bool score_above(SV w, double t, bool none) {
  auto sc = lang_seam::name_score(w);
  return sc ? *sc > t : none;
}

// The word with its first letter upper case and the rest lower case.
S capitalised(SV w) {
  S low = lower_word(w);
  if (low.empty()) return low;
  S first = to_upper(SV(low).substr(0, 1));
  return first.size() == 1 ? first + low.substr(1) : low;
}

bool lower_text(SV t) {
  bool letter = false;
  for (char32_t c : t) {
    if (is_upper(c)) return false;
    letter = letter || is_letter(c);
  }
  return letter;
}

// A word written as a name beside a lower-case one is lower case, and beside
// a capitalised one begins with a capital.
bool same_case(SV w, bool lower) { return lower ? lower_text(w) : !w.empty() && is_upper(w[0]); }

bool overlaps_any(size_t s, size_t e, const std::vector<PersonEntry>& ps) {
  return std::any_of(ps.begin(), ps.end(), [&](const PersonEntry& p) { return s < p.end && p.start < e; });
}

bool inside_any(size_t s, size_t e, const std::vector<Range>& rs) {
  return std::any_of(rs.begin(), rs.end(), [&](const Range& r) { return r.first <= s && e <= r.second; });
}

// A street-type word follows as a whole word after blanks ("Halvik Road").
bool street_after(SV text, size_t e) {
  static const Regex rx(U"[ \\t]+" + STREET_SUFFIX + U"(?![\\w'’-])");
  return rx.match_at(text, e);
}

// A state code, ZIP or postcode follows within 30 characters.
bool place_after(SV text, size_t e) { return PLACE_AFTER_RX().match_at(text.substr(0, std::min(text.size(), e + 30)), e); }

// The name word right before `s` (one blank or tab between), as its start,
// searched in the 32 characters before.
std::optional<size_t> left_word(SV text, size_t s) {
  if (s < 2 || (text[s - 1] != U' ' && text[s - 1] != U'\t')) return std::nullopt;
  const size_t floor = s >= 32 ? s - 32 : 0;
  auto in_word = [](char32_t c) { return word_char(c) || c == U'\'' || c == U'’' || c == U'-'; };
  auto opener = [](char32_t c) { return is_upper(c) || (c >= U'a' && c <= U'z') || (c >= U'à' && c <= U'ÿ'); };
  auto before_ok = [&](size_t p) {
    if (p == floor) return true;
    char32_t c = text[p - 1];
    return space_char(c) || SV(U"([\"'“,;:").find(c) != SV::npos;
  };
  size_t p = s - 1;
  while (p > floor && in_word(text[p - 1])) --p;
  // The leftmost start of the run that a pattern search would find.
  for (; p < s - 1; ++p)
    if (opener(text[p]) && before_ok(p)) return p;
  return std::nullopt;
}

const Regex& RIGHT_NAME_RX() {
  static const Regex rx(UR"([ \t]([\p{Lu}a-zà-ÿ][\w'’-]*+)(?![\w'’@-]|\.\w))");
  return rx;
}

bool overlaps_ranges(size_t s, size_t e, const std::vector<Range>& a, const std::vector<Range>& b) {
  return _overlaps(s, e, a) || _overlaps(s, e, b);
}

}  // namespace

PersonFinds _extend_names(ChunkState& st) {
  const SV text = st.text;
  const auto& fn = given_list();
  const auto& ln = family_list();
  PersonFinds out = st.persons;
  for (auto& p : out) {
    const auto words = blank_words(text, p.start, p.end);
    if (words.empty() || _overlaps(p.start, p.end, st.orgs)) continue;
    const SV first = slice(text, words[0].first, words[0].second);
    const bool first_lower = lower_text(first);
    // Left: a given name before a surname found alone, or a lower-case name;
    // or, in capitals, a family name before a given name found alone, as forms
    // and statements write them ("OKONKWO-ADEYEMI CHUKWUEMEKA").
    if (words.size() <= 2 || first_lower) {
      S fl = lower_word(stripped(first, U".,'’"));
      const bool before_given = !fn.contains(fl) && !en_given(fl);
      const bool caps_given = words.size() == 1 && first.size() >= 3 && fn.contains(fl) && is_all_caps(first);
      if (auto ls = left_word(text, p.start); ls && (first_lower || before_given || caps_given)) {
        const size_t le = p.start - 1;
        const SV w = slice(text, *ls, le);
        const S lw = lower_word(w);
        // The word's case agrees with the name's, or it is an English given
        // name written small ("samantha Fox"): "pp H Bishop" signs for someone.
        const bool cased = same_case(w, first_lower) || (lower_text(w) && en_given(lw));
        bool bad = !cased || !_namey(w, true) || _wordlike(w) || COMMON_LOWER().count(lw) || _ordinary_word(w) ||
                   !(fn.contains(lw) || score_above(w, 0.2, true)) || (in_gaz(lw) && !fn.contains(lw)) ||
                   overlaps_ranges(*ls, le, st.orgs, st.model_places);
        if (!first_lower && !before_given) {
          // Each part of the word in capitals is a listed family name and no English word.
          bool family_word = w.size() >= 3 && is_all_caps(w);
          for (size_t a = 0; family_word && a <= lw.size();) {
            const size_t b = std::min(lw.find(U'-', a), lw.size());
            const SV part = SV(lw).substr(a, b - a);
            family_word = family_list().contains(part) && !tables_seam::english().count(part);
            a = b + 1;
          }
          bad = !family_word || _ordinary_word(w) || in_gaz(lw) || overlaps_ranges(*ls, le, st.orgs, st.model_places);
        }
        if (!bad) p.start = *ls;
      }
    }
    // Right: a family name after an English given name found alone.
    if (words.size() != 1) continue;
    const S fw = lower_word(first);
    if (!en_given(fw) || _common_given(first)) continue;
    Match m;
    if (!RIGHT_NAME_RX().match_at(text, p.end, &m)) continue;
    const SV w = m.str(text, 1);
    const S lw = lower_word(w);
    // As on the left, the family name is written in the given name's case.
    if (!same_case(w, first_lower) || !_namey(w, false) || _ordinary_word(w) || _wordlike(w)) continue;
    const size_t we = m.end(1);
    if ((in_gaz(lw) && !ln.contains(lw)) || _org_after(text, we) || street_after(text, we) || place_after(text, we) ||
        overlaps_ranges(m.start(1), we, st.orgs, st.model_places))
      continue;
    p.end = we;
  }
  return out;
}

PersonFinds _coordinated_names(ChunkState& st) {
  static const Regex before(
      UR"((?<![\w'’-])(\p{Lu}[\w'’-]++)[ \t]++(\p{Lu}[\w'’-]++)[ \t]+and[ \t]+\z)");
  static const Regex after(UR"(([ \t]+and[ \t]+)(\p{Lu}[\w'’-]++)[ \t]++(\p{Lu}[\w'’-]++)(?![\w'’-]))");
  const SV text = st.text;
  PersonFinds out;
  auto consider = [&](size_t s, size_t e) {
    if (std::any_of(out.begin(), out.end(), [&](const PersonEntry& p) { return p.start == s && p.end == e; })) return;
    const SV pair = slice(text, s, e);
    const auto words = word_views(pair);
    const bool exact_org = std::any_of(st.orgs.begin(), st.orgs.end(), [&](const Range& r) {
      return r.first == s && r.second == e;
    });
    const bool bare_org = exact_org && std::all_of(words.begin(), words.end(), [](SV w) {
      S lw = lower_word(w);
      return (listed(lw) || lang_seam::is_oov(lw)) && !_wordlike(w);
    });
    if (overlaps_any(s, e, st.persons) || (_overlaps(s, e, st.orgs) && !bare_org) || _overlaps(s, e, st.model_places))
      return;
    bool strong = false;
    for (SV w : words) {
      if (!_namey(w, false) || _ordinary_word(w) || _wordlike(w)) return;
      strong = strong || _namey(w, true);
      S lw = lower_word(w);
      if (in_gaz(lw) && !listed(lw)) return;
    }
    if (!strong || in_gaz(lower_word(collapse_spaces(pair))) || _org_after(text, e) || street_after(text, e)) return;
    out.push_back({s, e, 0.55});
  };
  const std::vector<PersonEntry> persons = st.persons;
  for (const auto& p : persons) {
    if (blank_words(text, p.start, p.end).size() < 2) continue;
    const size_t from = p.start >= 48 ? p.start - 48 : 0;
    const SV window = slice(text, from, p.start);
    Match m;
    if (before.search(window, m) && (from + m.start() == 0 || !word_char(text[from + m.start() - 1])))
      consider(from + m.start(1), from + m.end(2));
    if (after.match_at(text, p.end, &m) && m.end(1) - m.start(1) <= 8) consider(m.start(2), m.end(3));
  }
  return out;
}

std::vector<Range> _caps_line_persons(SV text) {
  static const Regex rx(
      UR"((?m)^[ \t]*([A-Z][A-Z-]{1,20}(?:[ \t]+[A-Z]\.?)?(?:[ \t]+[A-Z][A-Z-]{1,24}){1,2})[ \t]*\r?$)");
  const auto& fn = given_list();
  const auto& ln = family_list();
  std::vector<Range> out;
  if (!has_ascii_capital(text)) return out;
  for (const Match& m : rx.find_all(text)) {
    std::vector<S> words;
    for (SV w : word_views(m.str(text, 1))) {
      S d(w);
      std::erase(d, U'.');
      if (d.size() > 1) words.push_back(lower_word(d));
    }
    if (words.size() < 2) continue;
    const S& first = words.front();
    if (!(en_given(first) || fn.contains(first)) || _common_given(capitalised(first)) || PAIR_BAD_FIRST().count(first))
      continue;
    const bool bad = std::any_of(words.begin(), words.end(), [](const S& lw) {
      return _namey_bad().count(lw) || PAYEE_ORG_WORDS().count(lw) || ORG_TAIL_WORDS().count(lw) ||
             VENUE_WORDS().count(lw) || tables_seam::EPONYMOUS_BRANDS().contains(lw) ||
             ORG_FORM_WORDS().count(lw) || _ordinary_word(capitalised(lw));
    });
    if (bad) continue;
    S joined;
    for (const S& w : words) joined += (joined.empty() ? U"" : U" ") + w;
    const S& last = words.back();
    if (in_gaz(joined) || (in_gaz(last) && !ln.contains(last))) continue;
    const S cap = capitalised(last);
    if (!(_surname_word(last) || (_namey(cap, true) && !_wordlike(cap)))) continue;
    out.emplace_back(m.start(1), m.end(1));
  }
  return out;
}

namespace {

const Regex& INITIAL_NAME_RX() {
  static const Regex rx(U"(?<![\\w.'’-])((?:[" + S(UP) + UR"(]\.[ \t]?|[)" + S(UP) + UR"(][ \t]+){1,3})((?:Mc|Mac|O['’]|D['’])?[)" +
                        S(UP) + UR"(][a-zà-ÿ]++(?:[-'’][)" + S(UP) + UR"(][a-zà-ÿ]++)?|[)" + S(UP) + U"]{2,}+(?:[-'’][" +
                        S(UP) + UR"(]{2,}+)?)(?:['’]s)?(?![\w'’-]|\.\w))");
  return rx;
}

const Regex& PERSON_SLOT_BEFORE_RX() {
  static const Regex rx(U"(?i)(?:(?:" + PERSON_LABELS() +
                        UR"()[ \t]*(?:#|no\.?)?[ \t]*[:=\-–][ \t]*|(?<!\w)(?:cardholder|card[ \t]+holder|payee|tenant|)"
                        UR"(policyholder|beneficiary|account[ \t]+holder|customer|client|employee|signed|attn\.?|c/o|)"
                        UR"(care[ \t]+of)[ \t]+)(?:(?:mrs|mr|ms|miss|dr|mx)\.?[ \t]+(?:(?:&|and)[ \t]+)"
                        UR"((?:mrs|mr|ms|miss|dr|mx)\.?[ \t]+)?)?\z)");
  return rx;
}

// Labels of document parts and grades before initials ("Appendix B. Halvik",
// "see section B Thornbury").
const Regex& PART_LABEL_BEFORE_RX() {
  static const Regex rx(
      UR"((?i)(?<![\w'’-])(?:Form|Schedule|Box|Line|Part|Section|Class|Grade|Type|Plan|Step|Phase|Item|Note|Option|)"
      UR"(Appendix|Exhibit|Annex|Vitamin|Tier|Group|Unit|Block|Wing|Level|Size)[ \t]*\z)");
  return rx;
}

// A short field label of a person and its colon ends the prefix ("Payer: ",
// "Remitter: "): the field vocabulary names the parties of a payment that
// the slot words above leave out, and its value is a person as surely.
bool person_field_before(SV prefix) {
  const std::set<std::string> kinds = label_kinds_before(prefix);
  return kinds.size() == 1 && kinds.count("person");
}

// One initial without a dot and a family name in running text ("copied to
// J Thornbury at the branch"). A lone capital is as often a letter naming a
// thing ("Plan B", "D Day", "C Major"), and "A" and "I" are words, so it
// opens a name only where the family name is no English word, is written
// as a name, and neither word beside the two is capitalised (no heading,
// no longer proper name around them). Two initials that are not
// neighbours in the alphabet ("R J Quarry"; not the labels "B C Total")
// are seldom letters naming things, so a family name that is also an
// English word may follow them.
bool lone_initial_name(SV text, const Match& m, SV sur, bool pair) {
  static const Regex cap_word_before(UR"((?<![\w'’-])\p{Lu}[\w'’.-]*[ \t]+\z)");
  static const Regex cap_word_after(UR"([ \t]+\p{Lu})");
  const SV initials = m.str(text, 1);
  if (initials[0] == U'A' || initials[0] == U'I') return false;
  const S lw = lower_word(sur);
  if (pair) {
    const size_t second = initials.find_first_not_of(U" \t", 1);
    const int step = static_cast<int>(initials[second]) - static_cast<int>(initials[0]);
    if (step == 1 || step == -1) return false;
  }
  if (!_is_cap(sur) || is_all_caps(sur) || (!pair && tables_seam::english().contains(lw)) ||
      _wordlike(capitalised(sur)))
    return false;
  SV lead = before(text, m.start(), 30);
  if (size_t nl = lead.rfind(U'\n'); nl != SV::npos) lead.remove_prefix(nl + 1);
  return !cap_word_before.contains(lead) && !cap_word_after.match_at(text, m.end());
}

}  // namespace

PersonFinds _initial_persons(ChunkState& st) {
  const SV text = st.text;
  // A match opens with an initial: a capital with a full stop or a blank after it.
  std::vector<size_t> initials_at;
  for (size_t p = 0; p + 1 < text.size(); ++p)
    if (up_class_char(text[p]) && (text[p + 1] == U'.' || text[p + 1] == U' ' || text[p + 1] == U'\t'))
      initials_at.push_back(p);
  if (initials_at.empty()) return {};
  const auto& fn = given_list();
  const auto& ln = family_list();
  std::vector<Range> phrases;
  for (const Match& m : _brand_phrases(st.words, text)) phrases.emplace_back(m.start(), m.end());
  for (const Match& m : _firm_phrases(st.words, text)) phrases.emplace_back(m.start(), m.end());
  std::vector<Range> taken;
  for (const auto& p : st.persons) taken.emplace_back(p.start, p.end);
  PersonFinds out;
  S prefix_buf;
  for (const Match& m : find_all_at(INITIAL_NAME_RX(), text, initials_at)) {
    const SV whole = m.str(text);
    if (_overlaps(m.start(), m.end(), phrases) || inside_any(m.start(), m.end(), taken) || whole.find(U'\n') != SV::npos)
      continue;
    const SV initials = m.str(text, 1);
    const SV sur = m.str(text, 2);
    const size_t count = std::count_if(initials.begin(), initials.end(), [](char32_t c) { return is_upper(c); });
    const bool dotted = initials.find(U'.') != SV::npos;
    const S lw = lower_word(sur);
    if ((tables_seam::EPONYMOUS_BRANDS().contains(lw) && !tables_seam::AMBIGUOUS_BRANDS().contains(lw)) ||
        tables_seam::TITLES().contains(lw) || tables_seam::non_personal_places().contains(lw) ||
        ORG_FORM_WORDS().count(lw) || tables_seam::ORG_SUFFIXES().contains(lw))
      continue;
    if (street_after(text.substr(0, std::min(text.size(), m.end() + 16)), m.end()) || street_suffix_word(sur)) continue;
    S key;
    for (char32_t c : initials)
      if (c != U' ' && c != U'\t') key += c;
    if (NOT_INITIALS().count(to_upper(key))) continue;
    const SV prefix = _line_prefix_view(text, m.start(), 60, prefix_buf);
    const bool slot = PERSON_SLOT_BEFORE_RX().contains(prefix) || person_field_before(prefix);
    const bool known = ln.contains(lw) || (fn.contains(lw) && dotted);
    const S cap = capitalised(sur);
    const bool namelike = known || (is_upper(sur[0]) && _vocative_word(cap, fn, ln, false) && !not_name(lw));
    if (!namelike) continue;
    size_t start = m.start(1);
    if (!slot) {
      if (not_name(lw) || _ordinary_word(cap)) continue;
      const bool lone = !dotted && count < 2;
      if (lone && !lone_initial_name(text, m, sur, false)) continue;
      if (!dotted && initials.find_first_not_of(U"AI \t") == SV::npos) continue;
      // Two initials without dots before a family name no list holds ("R J
      // Vestby") pass the same guards as one.
      const bool undotted_pair = !dotted && count == 2 && lone_initial_name(text, m, sur, true);
      if (!(known || ((dotted || lone || undotted_pair) && score_above(sur, 0.05, false)) || lang_seam::is_oov_safe(lw)))
        continue;
      if (PART_LABEL_BEFORE_RX().contains(prefix)) continue;
      // "Play it in G D Major": notes of a key, not a person's initials.
      if (!dotted && (lw == U"major" || lw == U"minor") && key.find_first_not_of(U"ABCDEFG") == S::npos) continue;
      // "I J HALVIK": the speaker's "I" before a name's initials.
      if (!dotted && (initials[0] == U'A' || initials[0] == U'I') && initials.size() >= 3 &&
          (initials[1] == U' ' || initials[1] == U'\t')) {
        size_t k = 1;
        while (k < initials.size() && (initials[k] == U' ' || initials[k] == U'\t')) ++k;
        start = m.start(1) + k;
      }
    }
    out.push_back({start, m.end(2), (slot || known) ? 0.6 : 0.55});
  }
  return out;
}

namespace {

// A list's label at a line's start, after a field's label or none ("Notes:
// Attendees: raj patel" in a table's notes column), and the list: group 1
// the label, group 2 the list.
const Regex& LIST_SLOT_RX() {
  static const Regex rx(
      // The label may be set in bold or italics ("**Apologies:** Sue").
      UR"((?im)^[ \t>]*(?:[*_]{1,2})?(?:\p{L}[\p{L} ]{0,24}:[ \t]+)?)"
      UR"((cc|bcc|to|attendees|attending|present|participants|invitees|invited|guests|apologies|absent|)"
      UR"(members|team|reviewers?|approvers?|signatories|people|staff|owners?|assignees?|assigned[ \t]+to|from|)"
      UR"(recipients|distribution|circulation|copied|copy[ \t]+to|notify|with|)"
      // The person who handles a case or a ticket ("handler: tom w").
      UR"(handlers?|agents?|reps?|case[ \t]?workers?|advis[eo]rs?|engineers?|technicians?|created[ \t]+by|)"
      // The people of a ticket besides its assignee ("reporter: mfarouk").
      UR"(reporters?|creators?|request[eo]rs?|submitters?|watchers?|)"
      UR"((?:requested|raised|opened|resolved|closed)[ \t]+by|)"
      UR"(updated[ \t]+by)(?:[*_]{1,2})?[ \t]*:)"
      UR"((?:[*_]{1,2})?[ \t]*([^\n]+))");
  return rx;
}

// The list labels that head people alone. "Team:", "to:" or "with:" may
// head teams or things as well ("Team: ops, dev, qa").
bool persons_only_label(SV label) {
  static const TextSet labels{U"cc",          U"bcc",        U"attendees", U"attending", U"present",
                              U"participants", U"invitees",  U"invited",   U"guests",    U"apologies",
                              U"absent",      U"reviewers",  U"approvers", U"signatories", U"assignee",
                              U"assignees",   U"assigned to", U"recipients", U"copied",  U"copy to",
                              U"reviewer",    U"approver",   U"handler",   U"handlers",  U"caseworker",
                              U"case worker", U"caseworkers", U"created by", U"updated by", U"reporter",
                              U"reporters",   U"creator",    U"creators",  U"requester", U"requesters",
                              U"requestor",   U"requestors", U"submitter", U"submitters", U"watcher",
                              U"watchers",    U"requested by", U"raised by", U"opened by", U"resolved by",
                              U"closed by"};
  return labels.count(LowerWord(collapse_spaces(label)).view()) > 0;
}

const Regex& LIST_INITIAL_ITEM_RX() {
  static const Regex rx(UR"([ \t]*+([A-Za-z]\.[ \t]?(?:[A-Za-z]\.[ \t]?)?[A-Za-z][A-Za-z'’-]++)[ \t.]*+)");
  return rx;
}

const Regex& LIST_PLAIN_ITEM_RX() {
  static const Regex rx(
      UR"([ \t]*+(?:(?i:and)[ \t]+)?([A-Za-z][A-Za-z'’-]*+(?:[ \t]++[A-Za-z][A-Za-z'’-]*+){0,2})[ \t]*+)"
      UR"((?:<[^>]*>|\([^)]*\)|\[[^\]]*\])?[ \t.]*+)");
  return rx;
}

// Given names of the world-region lists, the short ones too ("raj", "mei"),
// which the name lexicon may lack.
const FixedTextSet& WORLD_GIVEN() {
  static const FixedTextSet s = [] {
    NameSet v;
    for (const auto& [key, names] : tables_seam::name_classes())
      if (!key.ends_with(":L"))
        for (const S& n : names) v.insert(lower_word(n));
    return FixedTextSet(v);
  }();
  return s;
}

// A lower-case word that a list of given names or short forms holds and that
// is no English word, month or weekday ("marta", "kwame", "kev"): written
// small where a person stands, it names one.
bool lower_given_no_word(SV w) {
  const S lw(w);
  const bool given = given_list().contains(lw) || en_given(lw) || tables_seam::en_short_forms().contains(lw) ||
                     WORLD_GIVEN().contains(lw);
  return given && !tables_seam::english().contains(lw) && !COMMON_LOWER().count(lw) && !not_name(lw) &&
         !stop_word(lw) && !PAIR_BAD_FIRST().count(lw) && !WEEKDAYS_MONTHS().count(lw);
}

// A lower-case word that stands for a person in a list of people: a given
// name that is no English word ("marta", "kev"), also as Polish spells it,
// with a "w" for the "v" ("oliwia", "sylwia", "dawid").
bool people_list_given(SV lw) {
  if (lw.size() < 3 || !std::all_of(lw.begin(), lw.end(), [](char32_t c) { return c >= U'a' && c <= U'z'; }))
    return false;
  if (lower_given_no_word(lw)) return true;
  if (lw.find(U'w') == SV::npos || tables_seam::english().contains(lw)) return false;
  S v(lw);
  std::replace(v.begin(), v.end(), U'w', U'v');
  return lower_given_no_word(v);
}

bool all_capitalised(const std::vector<SV>& ws) {
  return std::all_of(ws.begin(), ws.end(), [](SV w) { return !w.empty() && is_upper(w[0]); });
}

}  // namespace

PersonFinds _lower_list_persons(ChunkState& st) {
  const SV text = st.text;
  const auto& fn = given_list();
  const auto& ln = family_list();
  PersonFinds out;
  for (const Match& m : LIST_SLOT_RX().find_all(text)) {
    const size_t base = m.start(2);
    const SV list = m.str(text, 2);
    const bool persons_only = persons_only_label(m.str(text, 1));
    // The items of one word in lower case are judged once the whole list is
    // read: a given name that is no English word ("marta", "kwame") is a
    // name unless the list also holds a plain word, which makes it a list of
    // teams or things ("Team: ops, dev, qa"); a given name that is also an
    // English word ("tom") only under a label of people and beside another
    // name of the list.
    PersonFinds names, lone_names, word_names;
    bool word_item = false;
    for (size_t a = 0; a <= list.size();) {
      size_t b = list.find_first_of(U",;&", a);
      if (b == SV::npos) b = list.size();
      const SV item = list.substr(a, b - a);
      const size_t at = base + a;
      a = b + 1;
      Match im;
      if (LIST_INITIAL_ITEM_RX().full_match(item, &im)) {
        const SV cap = im.str(item, 1);
        size_t cut = cap.find_last_of(U". \t");
        const S sur = lower_word(cap.substr(cut == SV::npos ? 0 : cut + 1));
        if ((listed(sur) || score_above(sur, 0.1, false) || lang_seam::is_oov_safe(sur)) && !not_name(sur) &&
            !stop_word(sur))
          names.push_back({at + im.start(1), at + im.end(1), 0.6});
        continue;
      }
      if (!LIST_PLAIN_ITEM_RX().full_match(item, &im)) continue;
      const SV name = im.str(item, 1);
      const auto ws = word_views(name);
      const S first = lower_word(ws[0]);
      // A given name only the world-region lists hold opens a name when a
      // listed family name follows it ("raj patel") and the word leans
      // towards names ("raj" is an English word too); a word without a score
      // passes unless it is an English word.
      const bool english = tables_seam::english().contains(first);
      const bool given =
          fn.contains(first) || (ws.size() >= 2 && WORLD_GIVEN().contains(first) && ln.contains(LowerWord(ws[1]).view()) &&
                                 score_above(ws[0], 0.2, !english));
      if (!given && !listed(first) && !WORLD_GIVEN().contains(first) && (english || !lang_seam::is_oov_safe(first)))
        word_item = true;
      // Under a label of people, a given name and where the person is from
      // ("Apologies: Sue from payroll", "kate in finance").
      static const TextSet where_from{U"from", U"in", U"at", U"of", U"for"};
      if (persons_only && ws.size() >= 2 && where_from.count(ws[1]) &&
          (fn.contains(first) || en_given(first) || tables_seam::en_short_forms().contains(first)) &&
          (is_upper(ws[0][0]) || lower_text(ws[0])) && !not_name(first) && !stop_word(first)) {
        const size_t s0 = at + im.start(1);
        names.push_back({s0, s0 + ws[0].size(), 0.55});
        continue;
      }
      // Under a label of people alone, a lone given name written small is the
      // person's also where the name lists hold it in another spelling only
      // ("attendees: oliwia, sam k").
      if (persons_only && ws.size() == 1 && lower_text(ws[0]) && !given && people_list_given(first)) {
        lone_names.push_back({at + im.start(1), at + im.end(1), 0.55});
        continue;
      }
      if (!given || COMMON_LOWER().count(first) || not_name(first) || stop_word(first)) continue;
      if (ws.size() == 1) {
        if (!lower_text(ws[0])) continue;
        const PersonEntry found{at + im.start(1), at + im.end(1), 0.55};
        if ((en_given(first) && score_above(ws[0], 0.15, false)) || !english)
          lone_names.push_back(found);
        else
          word_names.push_back(found);
        continue;
      }
      bool ok = true;
      for (size_t k = 1; k < ws.size() && ok; ++k) {
        const S lw = lower_word(ws[k]);
        if (stop_word(lw) || (not_name(lw) && !ln.contains(lw)) || ORG_FORM_WORDS().count(lw) ||
            tables_seam::ORG_SUFFIXES().contains(lw))
          ok = false;
        else if (!(listed(lw) || lang_seam::is_oov(lw) || score_above(ws[k], 0.0, false)))
          ok = false;
      }
      const bool cased = std::all_of(ws.begin(), ws.end(), [](SV w) { return lower_text(w); }) || all_capitalised(ws);
      if (ok && cased) names.push_back({at + im.start(1), at + im.end(1), 0.6});
    }
    if (persons_only || !word_item) names.insert(names.end(), lone_names.begin(), lone_names.end());
    if (persons_only && !names.empty()) names.insert(names.end(), word_names.begin(), word_names.end());
    std::sort(names.begin(), names.end(), [](const PersonEntry& x, const PersonEntry& y) { return x.start < y.start; });
    out.insert(out.end(), names.begin(), names.end());
  }
  return out;
}

namespace {
const Regex& CHAT_VERB_RX() {
  static const Regex rx(
      UR"((?<!\w)(ping|asked|ask|tell|told|emailed|email|called|call|named|rang|phoned|texted|text|messaged|message|)"
      UR"(remind|thanks|thank|cheers|loop[ \t]+in|check[ \t]+with|spoke[ \t]+to|spoke[ \t]+with|talked[ \t]+to|)"
      UR"(talked[ \t]+with|bring|brought|invite|invited|see|saw|meet|let|mr|mrs|ms|dr|)"
      UR"(aunty|auntie|aunt|uncle|nana|nan|grandma|cousin|)"
      UR"((?:my|his|her|their|our|your)[ \t]+(?:daughter|son|wife|husband|partner|mum|mom|dad|mother|father|)"
      UR"(brother|sister|boyfriend|girlfriend|fianc[ée]e?|grandson|granddaughter|nephew|niece|carer|stepson|)"
      UR"(stepdaughter)|)"
      UR"(speak[ \t]+to|speak[ \t]+with|meeting[ \t]+with|met[ \t]+with|met|cc'd|ccd|cc|per|via|from|with|for|and|&))"
      // A title after a verb is left to open its own match ("spoke to mrs
      // okafor", "rang aunty joyce").
      UR"([ \t]+(?!(?:mrs|aunty|auntie|aunt|uncle|nana|nan|grandma|cousin)[ \t])([a-z]{3,12})(?![\w@'’-]|\.\w))");
  return rx;
}
}  // namespace

std::vector<Match> _chat_verb_leads(const WordIndex& words, SV text) {
  // The first word of every lead, as the pattern spells it (it minds case).
  // A lead is followed by a blank (or, for "cc'd", an apostrophe), so it is
  // a whole word: each word is looked up once, and the pattern is tried at
  // the words found and at every "&".
  static const std::vector<std::u32string> first_words{
      U"ping",   U"asked", U"ask",    U"tell",   U"told",     U"emailed", U"email",  U"called", U"call",
      U"rang",   U"phoned", U"texted", U"text",   U"messaged", U"message", U"remind", U"thanks", U"thank",
      U"cheers", U"loop",   U"check",  U"spoke",  U"talked",   U"speak",   U"meeting", U"met",    U"cc",
      U"ccd",    U"per",    U"via",    U"from",   U"with",     U"for",     U"and",     U"named",  U"bring",
      U"brought", U"invite", U"invited", U"see",  U"saw",      U"meet",    U"let",    U"mr",
      U"mrs",     U"ms",     U"dr",     U"aunty", U"auntie",   U"aunt",    U"uncle",  U"nana",
      U"nan",     U"grandma", U"cousin", U"my",     U"his",      U"her",     U"their",  U"our",
      U"your"};
  static const TextSet firsts(first_words.begin(), first_words.end());
  static const FoldedWordList folded_firsts({}, first_words);
  std::vector<size_t> scratch, starts;
  size_t amp = find_char(text, U'&');
  auto amps_before = [&](size_t p) {
    for (; amp < p; amp = find_char(text, U'&', amp + 1)) starts.push_back(amp);
  };
  // Where a first word may stand: with the text's own index, only the words
  // that fold to one, each distinct word compared once (the test below
  // still minds case); else every word.
  const std::vector<size_t>& candidates =
      words.indexes(text) ? (scratch = words.starts_of(folded_firsts)) : word_starts(words, text, scratch);
  for (size_t p : candidates) {
    amps_before(p);
    size_t e = p;
    while (e < text.size() && e - p <= 8 && pattern_word_char(text[e])) ++e;
    if (e - p > 8 || e >= text.size() || (text[e] != U' ' && text[e] != U'\t' && text[e] != U'\'')) continue;
    if (firsts.count(text.substr(p, e - p))) starts.push_back(p);
  }
  amps_before(text.size());
  return find_all_at(CHAT_VERB_RX(), text, starts);
}

PersonFinds _lower_prose_persons(ChunkState& st) {
  const SV text = st.text;
  const auto& fn = given_list();
  const auto& ln = family_list();
  std::vector<Range> lower_persons;
  for (const auto& p : st.persons)
    if (lower_text(slice(text, p.start, p.end))) lower_persons.emplace_back(p.start, p.end);
  static const TextSet weak_leads{U"for", U"with", U"from", U"and", U"&", U"per", U"via"};
  static const TextSet near_leads{U"from", U"with", U"and", U"&"};
  PersonFinds out;
  for (const Match& m : _chat_verb_leads(st.words, text)) {
    const SV w = m.str(text, 2);
    const S lead = lower_word(m.str(text, 1));
    if (COMMON_LOWER().count(w) || not_name(w) || stop_word(w) || PAIR_BAD_FIRST().count(w)) continue;
    const size_t ws = m.start(2), we = m.end(2);
    const auto sc = lang_seam::name_score(w);
    bool near = std::any_of(lower_persons.begin(), lower_persons.end(), [&](const Range& r) {
      auto dist = [](size_t x, size_t y) { return x > y ? x - y : y - x; };
      return dist(ws, r.second) <= 6 || dist(r.first, we) <= 6;
    });
    if (!near && !lower_persons.empty() && fn.contains(w) && (!sc || *sc > 0.2) && near_leads.count(lead)) near = true;
    if (weak_leads.count(lead) && !near) continue;
    // A short form ("kev", "baz") counts as a given name unless it is also
    // an English word ("pat", "rob"), which the score alone cannot tell.
    // After a verb that names a person ("bring dave", "a guy called
    // steve"), a given name or short form that is no English word is a name
    // whatever its score: the scores of "dave" and "steve" lean to words.
    const bool english = tables_seam::english().contains(w);
    const bool listed_given = en_given(w) || tables_seam::en_short_forms().contains(w);
    const bool english_given = en_given(w) || (listed_given && !english);
    // A title written in lower case ("sick note from dr patel") opens a
    // listed given or family name that is no English word, or one whose
    // score leans to names. A kinship title ("aunty joyce") opens a given
    // name only: "nan bread" and "cousin marriage" stay.
    static const TextSet titles{U"mr", U"mrs", U"ms", U"dr"};
    // Kin named after a possessive ("her daughter kerry", "my wife priya")
    // likewise: "her son will" and "my partner mark" stay.
    static const TextSet kin{U"aunty", U"auntie", U"aunt", U"uncle", U"nana", U"nan", U"grandma", U"cousin"};
    static const TextSet possessives{U"my", U"his", U"her", U"their", U"our", U"your"};
    const size_t lead_end = lead.find_first_of(U" \t");
    const bool kin_lead = kin.count(lead) || (lead_end != S::npos && possessives.count(lead.substr(0, lead_end)));
    const bool titled = ((titles.count(lead) && (fn.contains(w) || ln.contains(w))) || (kin_lead && fn.contains(w))) &&
                        (!english || (sc && *sc > 0.2));
    const bool ok = (english_given && sc && *sc > 0.2) || (listed_given && !english && !weak_leads.count(lead)) ||
                    titled || (near && fn.contains(w) && !sc) ||
                    (near && (fn.contains(w) || ln.contains(w)) && sc && *sc > 0.15);
    if (!ok || overlaps_any(ws, we, st.persons)) continue;
    out.push_back({ws, we, 0.55});
  }
  // Something sent to or done for someone, with where they work or when
  // after the name: "sent the contract to fiona in finance", "drinks for
  // sandra on friday". A given name there that is no English word is the
  // person; "sent to print" and "sent to finance" name none.
  static const Regex to_for(
      UR"((?<![\w'’-])(?:to|for)[ \t]+([a-z]{2,15})[ \t]+(in|on)[ \t]+([a-z]{2,15})(?![\w'’@-]|\.\w))");
  for (const Match& m : to_for.find_all(text)) {
    const SV w = m.str(text, 1), where = m.str(text, 3);
    const bool place = m.str(text, 2) == U"in" ? function_word(where) : WEEKDAYS_MONTHS().count(where) > 0;
    if (!place || !lower_given_no_word(w) || overlaps_any(m.start(1), m.end(1), st.persons) ||
        overlaps_any(m.start(1), m.end(1), out))
      continue;
    out.push_back({m.start(1), m.end(1), 0.55});
  }
  return out;
}

namespace {
// Whether a lower-case word standing where a person does (owning an action,
// addressed by name) is a given name: one of any list, or a short form,
// that is no English word; an English word only as a given name the scores
// lean to ("raj", not "mark").
bool lower_given_in_place(SV w) {
  if (COMMON_LOWER().count(w) || not_name(w) || stop_word(w) || PAIR_BAD_FIRST().count(w)) return false;
  const bool given_name = en_given(w) || tables_seam::en_short_forms().contains(w) || WORLD_GIVEN().contains(w);
  const bool english = tables_seam::english().contains(w);
  return english ? given_name && score_above(w, 0.2, false) : given_name || given_list().contains(w);
}

// An item of a list or an action label, a lower-case word, then "to" and a
// word that is no determiner or pronoun: the owner of an action in meeting
// notes ("- tomasz to book the room", "Actions: raj to send the minutes").
// Tried where a line or a table's cell opens; a field's label may stand
// before it ("Notes: - tomasz to book the room").
const Regex& ACTION_ITEM_RX() {
  static const Regex rx(
      UR"([ \t>"]*(?:\p{L}[\p{L} ]{0,24}:[ \t]+)?(?:[-*•–—+][ \t]*|\d{1,2}[.)][ \t]*|)"
      UR"((?i:actions?|action[ \t]+items?|to-?dos?|next[ \t]+steps)[ \t]*(?::|[ \t][-–—])[ \t]*))"
      UR"(([a-z]{2,15})[ \t]+to[ \t]+(?!(?:the|a|an|this|that|these|those|my|your|his|her|our|their|its|all|any|)"
      UR"(every|each|some|no|me|us|him|them|you|it|be)(?![\w'’-]))[a-z]{2,}(?![\w'’-]))");
  return rx;
}
}  // namespace

namespace {
// A lower-case word opening a line or a list's item before a colon: what
// the item is about ("- marta: finished the doc", "kwame: reviewed it").
const Regex& ITEM_LABEL_RX() {
  static const Regex rx(UR"([ \t>"]*(?:[-*•–—+][ \t]*|\d{1,2}[.)][ \t]*)?([a-z]{2,15})[ \t]*:(?=[ \t]|\r?\n|\z))");
  return rx;
}
}  // namespace

PersonFinds _action_item_persons(ChunkState& st) {
  const SV text = st.text;
  std::vector<size_t> starts = line_starts(text);
  for (const Cell& c : st.cells) starts.push_back(c.start);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  PersonFinds out;
  size_t done = 0;  // where the last item found ends: no second item starts inside it
  for (size_t p : starts) {
    Match m;
    if (p < done) continue;
    // An item opened by a given name and its colon is about that person
    // when the name is no English word, month or weekday: "- marta: done",
    // not "- bill: paid", "will: see below" or "jan: 12 sales".
    if (ITEM_LABEL_RX().match_at(text, p, &m) && lower_given_no_word(m.str(text, 1))) {
      done = m.end();
      if (!overlaps_any(m.start(1), m.end(1), st.persons)) out.push_back({m.start(1), m.end(1), 0.55});
      continue;
    }
    if (!ACTION_ITEM_RX().match_at(text, p, &m)) continue;
    done = m.end();
    if (!lower_given_in_place(m.str(text, 1)) || overlaps_any(m.start(1), m.end(1), st.persons)) continue;
    out.push_back({m.start(1), m.end(1), 0.55});
  }
  return out;
}

PersonFinds _paid_list_persons(ChunkState& st) {
  static const Regex pay(
      UR"((?i)(?<!\w)(?:payroll|employees?|staff|wages?|salary|salaries|paid[ \t]+to|payees?|contractors?|workers?|)"
      UR"(crew|team[ \t]+members|net[ \t]+pay|gross[ \t]+pay|timesheets?)(?!\w))");
  const SV text = st.text;
  PersonFinds out;
  // Where the last pay word found ends: items of one long line share it
  // without searching the line again.
  size_t pay_end = SV::npos;
  size_t searched_to = 0, line_start = 0;
  for (const Match& m : _paid_items(st.words, text)) {
    const size_t s = m.start(1), e = m.end(1);
    for (size_t k = searched_to; k < s; ++k)
      if (text[k] == U'\n') line_start = k + 1;
    searched_to = s;
    const size_t from = line_start >= 120 ? line_start - 120 : 0;
    if (pay_end == SV::npos || pay_end <= from || pay_end > s) {
      Match p;
      const SV window = slice(text, from, s);
      pay_end = SV::npos;
      for (size_t at = 0; pay.search(window, at, p); at = p.end()) pay_end = from + p.end();
      if (pay_end == SV::npos) continue;
    }
    if (overlaps_any(s, e, st.persons) || std::any_of(st.orgs.begin(), st.orgs.end(), [&](const Range& r) {
          return r.first < e && s < r.second && (r.first < s || r.second > e);
        }))
      continue;
    const auto words = word_views(slice(text, s, e));
    const bool ok = std::all_of(words.begin(), words.end(), [](SV w) {
      return _namey(w, true) && !_ordinary_word(w) && !_wordlike(w) && !in_gaz(lower_word(w));
    });
    if (!ok || _org_after(text, e)) continue;
    out.push_back({s, e, 0.55});
  }
  return out;
}

std::vector<Range> _travel_record_persons(SV text) {
  static const S title = UR"((?:MRS\.?|MR\.?|MSTR|MISS|MS|DR|PROF))";
  static const S not_title = U"(?!" + title + UR"((?!\w)))";
  static const S cap = U"[" + S(UP) + U"]";
  static const Regex rx(U"(?<![\\w/])(" + cap + UR"([\p{Lu}'’-]++(?: )" + cap + UR"([\p{Lu}'’-]++){0,2})/()" +
                        not_title + cap + UR"([\p{Lu}'’-]++(?: )" + not_title + cap + UR"([\p{Lu}'’-]*+){0,2})(?: ()" +
                        title + UR"())?(?![\w/]))");
  static const Regex label(
      UR"((?i)(?:passenger|pax|psgr|traveller|traveler|passagier|пассажир|пасажир)(?:[ \t]*name)?[ \t]*[:#-]?[ \t]*\z)");
  static const TextSet record_words{U"eticket", U"ticket", U"tkt", U"name", U"pnr"};
  std::vector<Range> out;
  // A match holds a slash with a capital after it.
  bool slash_capital = false;
  for (size_t p = find_char(text, U'/'); p != SV::npos && !slash_capital; p = find_char(text, U'/', p + 1))
    slash_capital = p + 1 < text.size() && up_class_char(text[p + 1]);
  if (!slash_capital) return out;
  S buf;
  for (const Match& m : rx.find_all(text)) {
    if (!m.matched(3) && !label.contains(_line_prefix_view(text, m.start(), 30, buf))) continue;
    auto words = blank_words(text, m.start(1), m.end(1));
    while (words.size() > 1) {
      const SV w = slice(text, words[0].first, words[0].second);
      if (!(_ordinary_word(capitalised(w)) || w.find(U'-') != SV::npos || record_words.count(LowerWord(w).view()))) break;
      words.erase(words.begin());
    }
    out.emplace_back(words.front().first, words.back().second);
    out.emplace_back(m.start(2), m.end(2));
  }
  return out;
}

namespace {

const S& PAYMENT_PARTY_SOURCE() {
  static const S word = UR"([A-ZÀ-ÖØ-Þ][A-Za-zÀ-ÖØ-öø-ÿ'’-]*+\.?)";
  static const S s(
      UR"((?<!\w)(?:ZELLE|VENMO|PAYPAL|CASH[ \t]?APP|CASHAPP|WISE|REVOLUT|MONZO|TRANSFER|XFER|TRF|TFR|FPS|BACS|)"
      UR"(STANDING[ \t]+ORDER|BANK[ \t]+TRANSFER|ONLINE[ \t]+TRANSFER|PAYMENT|PMT|PAID|DEPOSIT|WIRE|E-TRANSFER|ETRANSFER|)"
      UR"(INTERAC|Zelle|Venmo|PayPal|Cash[ \t]?App|CashApp|Transfer|Payment|Paid|Wire)[^\n]{0,24}?)"
      UR"((?<!\w)(?:TO|FROM|To|From|to|from)(?:[ \t]*:)?[ \t]++()" +
      word + UR"((?:[ \t](?![ \t]))" + word + U"){1,3})");
  return s;
}
const Regex& PAYMENT_PARTY_RX() {
  static const Regex rx(PAYMENT_PARTY_SOURCE());
  return rx;
}

// A bank statement's line of a date (a day may have several lines under one
// date), a transaction code that names no direction ("DD", "SO", "BGC"),
// the other party, and the amount columns alone to the line's end:
// "14/03/2026 DD S PATEL 120.00". Only an initial or two and one word in
// capitals are read as the party, as banks print a person; a firm keeps its
// words ("DD BRITISH GAS 64.00").
const Regex& STATEMENT_CODE_PARTY_RX() {
  static const S date =
      UR"((?:\d{4}-\d{2}-\d{2}|\d{1,2}[./-]\d{1,2}(?:[./-]\d{2,4})?|\d{1,2}[ \t]?[A-Za-z]{3}(?:[ \t]?\d{2,4})?))";
  static const S amount = UR"([-+]?[£$€]?\d{1,3}(?:,?\d{3})*+\.\d\d(?:[ \t]?(?:CR|DR))?)";
  static const Regex rx(UR"((?m)^[ \t]*+(?:)" + date + UR"([ \t]++)?)"
                        UR"((?:DD|SO|STO|BGC|BP|FPI|FPO|TFR|DIRECT[ \t]+DEBIT|STANDING[ \t]+ORDER|FASTER[ \t]+PAYMENTS?))"
                        UR"([ \t]++((?:[A-Z][ \t]++){1,2}[A-Z]{2,}+(?:[-'’][A-Z]{2,}+)?)(?:[ \t]++)" + amount +
                        UR"(){1,3}[ \t]*+(?=\r?\n|\z))");
  return rx;
}

// The same codes in a delimited statement (CSV or tab-separated, or its
// cells read one per line under their column's label), where the party
// opens the next cell, or follows the code in its own cell, and a reference
// may follow it there: "FPI,HALVIK I REF: BIRTHDAY", "Type: FPO" over
// "Description: O ADEBAYO-CLARKE RENT OCT". Banks print a person as an
// initial or two and the family name, either way round.
const S& STATEMENT_PARTY() {
  static const S family = UR"([A-Z]{2,}+(?:[-'’][A-Z]{2,}+)?)";
  static const S s = UR"(((?:[A-Z][ \t]++){1,2})" + family + U"|" + family + UR"((?:[ \t]++[A-Z]){1,2})(?=[ \t,;|"\r\n]|\z))";
  return s;
}
const Regex& STATEMENT_NEXT_CELL_PARTY_RX() {
  static const Regex rx(UR"((?:"?[ \t]*+[,;\t|][ \t]*+"?|[ \t]*+\r?\n(?:[ \t]*+\r?\n)?(?:[^\n:,;\t|]{1,30}:[ \t]*+)?"?))" +
                        STATEMENT_PARTY());
  return rx;
}
// A statement's description cell read alone, under its column's label: a
// row's code cell may not stand before it ("Description: WOJCIECHOWSKA A
// 20-45-77 63849102").
const Regex& STATEMENT_DESCRIPTION_PARTY_RX() {
  static const Regex rx(UR"((?i:(?:transaction[ \t]+)?(?:description|details|narrative)|payee(?:[ \t]+name)?|)"
                        UR"(beneficiary|counterparty)[ \t]*+:[ \t]*+"?)" + STATEMENT_PARTY());
  return rx;
}
const Regex& STATEMENT_SAME_CELL_PARTY_RX() {
  static const Regex rx(UR"([ \t]++)" + STATEMENT_PARTY());
  return rx;
}

const S& CHAT_DATE() {
  static const S s = UR"((?:\d{1,4}[./-]\d{1,2}[./-]\d{1,4}|\d{1,2}[ \t]+[A-Z][a-z]{2,8}\.?(?:[ \t]+\d{2,4})?))";
  return s;
}
const S& CHAT_TIME() {
  static const S s = UR"(\d{1,2}:\d{2}(?::\d{2})?(?:[ \t]?[APap]\.?[Mm]\.?)?)";
  return s;
}
const S& CHAT_NAME_WORD() {
  static const S s = UR"([A-Z]\p{L}++(?:[-'’][A-Z]?\p{L}++)?)";
  return s;
}
// After its time stamp a chat line names its speaker before a colon
// ("[09:02] amelia_r: ...", group 1) or, as IRC logs write it, in angle
// brackets ("[09:02] <amelia_r> ...", group 2).
const Regex& CHAT_SPEAKER_RX() {
  static const S speaker = UR"(@?\p{L}[\w.-]{1,30}+(?:[ \t])" + CHAT_NAME_WORD() + U"){0,2}";
  static const Regex rx(UR"((?m)^[ \t]*+(?:\[[^\]\n]{3,25}\]|(?:)" + CHAT_DATE() + UR"([ \t]*,?)?[ \t]*(?:)" +
                        CHAT_TIME() + UR"(|\()" + CHAT_TIME() + UR"(\)))[ \t]*+[-–]?[ \t]*+(?:()" + speaker +
                        UR"()[ \t]*:|<()" + speaker + UR"()>)[ \t])");
  return rx;
}
const Regex& CHAT_HEADER_RX() {
  static const Regex rx(UR"((?m)^[ \t]*+()" + CHAT_NAME_WORD() + UR"((?:[ \t])" + CHAT_NAME_WORD() +
                        UR"(){0,2})[ \t]*,[ \t]*\[(?:)" + CHAT_DATE() + UR"([ \t]*,?[ \t]*)?)" + CHAT_TIME() +
                        UR"(\][ \t]*\r?$)");
  return rx;
}
const S& INVERTED_SLOT_SOURCE() {
  static const S s =
      UR"((?<!\w)(?i:by|to|from|for|cc|attn\.?|attention|owner|assignee|reporter|dear)(?:[ \t]*:)?[ \t]++)"
      UR"(([A-ZÀ-ÖØ-Þ][\w'’]++(?:-[A-ZÀ-ÖØ-Þ][\w'’]++)?),[ \t]++([A-ZÀ-ÖØ-Þ][a-zß-öø-ÿ]++)(?![\w'’-]))";
  return s;
}
const Regex& INVERTED_SLOT_RX() {
  static const Regex rx(INVERTED_SLOT_SOURCE());
  return rx;
}
const Regex& PAID_ITEM_RX() {
  static const S word = U"[" + S(UP) + UR"(][a-zà-ÿ'’]++(?:-[)" + S(UP) + U"][a-zà-ÿ]++)?";
  static const Regex rx(UR"((?:^|(?<=[—–\-:;,\n]))[ \t]*+()" + word + UR"((?:[ \t]++)" + word +
                        UR"(){1,2})[ \t]*+(?:[:\-–][ \t]*+)?(?:[$£€][ \t]?\d|\d[\d,]*+\.\d\d))");
  return rx;
}
bool capital_opens(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

bool lone_initial(SV t) { return (t.size() == 1 || (t.size() == 2 && t[1] == U'.')) && t[0] >= U'A' && t[0] <= U'Z'; }

}  // namespace

std::vector<Match> _payment_parties(const WordIndex& words, SV text) {
  static const OpeningGate gate(PAYMENT_PARTY_SOURCE());
  return gate.find_all(PAYMENT_PARTY_RX(), words, text);
}
std::vector<Match> _statement_code_parties(const WordIndex&, SV text) {
  return find_all_at(STATEMENT_CODE_PARTY_RX(), text, line_starts(text));
}
std::vector<Match> _statement_cell_parties(const WordIndex& words, SV text) {
  static const std::vector<std::u32string> codes{U"DD",  U"SO",     U"STO",      U"BGC",   U"BP",   U"FPI",
                                                 U"FPO", U"TFR",    U"DIRECT",   U"STANDING", U"FASTER"};
  static const TextSet exact(codes.begin(), codes.end());
  static const FoldedWordList folded({}, [] {
    std::vector<std::u32string> out;
    for (const auto& c : codes) out.push_back(lower_word(c));
    return out;
  }());
  static const TextSet two_words{U"DIRECT DEBIT", U"STANDING ORDER", U"FASTER PAYMENT", U"FASTER PAYMENTS"};
  std::vector<size_t> scratch;
  const std::vector<size_t>& candidates =
      words.indexes(text) ? (scratch = words.starts_of(folded)) : word_starts(words, text, scratch);
  std::vector<Match> out;
  static const FoldedWordList labels({}, {U"transaction", U"description", U"details", U"narrative", U"payee",
                                          U"beneficiary", U"counterparty"});
  if (!words.indexes(text) || words.has_any(labels))
    for (size_t p : line_starts(text)) {
      Match m;
      size_t a = p;
      while (a < text.size() && (text[a] == U' ' || text[a] == U'\t')) ++a;
      if (STATEMENT_DESCRIPTION_PARTY_RX().match_at(text, a, &m)) out.push_back(std::move(m));
    }
  for (size_t p : candidates) {
    size_t e = p;
    while (e < text.size() && text[e] >= U'A' && text[e] <= U'Z') ++e;
    const SV code = text.substr(p, e - p);
    if (!exact.count(code) || (e < text.size() && is_word_char(text[e]))) continue;
    if (code == U"DIRECT" || code == U"STANDING" || code == U"FASTER") {
      size_t f = e;
      while (f < text.size() && (text[f] == U' ' || text[f] == U'\t')) ++f;
      size_t g = f;
      while (g < text.size() && text[g] >= U'A' && text[g] <= U'Z') ++g;
      if (!two_words.count(S(code) + U" " + S(text.substr(f, g - f)))) continue;
      e = g;
    }
    // What opens the code's cell: a delimiter, a label and its colon, or
    // the line's start; a quote and blanks may stand between.
    size_t b = p;
    while (b > 0 && (text[b - 1] == U' ' || text[b - 1] == U'"')) --b;
    const bool delimited = b > 0 && SV(U",;\t|").find(text[b - 1]) != SV::npos;
    bool labelled = false;
    if (!delimited && b > 0 && text[b - 1] == U':') {
      size_t l = b - 1;
      while (l > 0 && b - l <= 31 && SV(U"\n:,;\t|").find(text[l - 1]) == SV::npos) --l;
      labelled = l < b - 1 && (l == 0 || text[l - 1] == U'\n');
    }
    const bool line_start = b == 0 || text[b - 1] == U'\n';
    if (!delimited && !labelled && !line_start) continue;
    Match m;
    if (STATEMENT_NEXT_CELL_PARTY_RX().match_at(text, e, &m) ||
        ((delimited || labelled) && STATEMENT_SAME_CELL_PARTY_RX().match_at(text, e, &m)))
      out.push_back(std::move(m));
  }
  return out;
}
std::vector<Match> _inverted_slots(const WordIndex& words, SV text) {
  static const OpeningGate gate(INVERTED_SLOT_SOURCE());
  // After the slot word ("to", "by", "attn."), its blanks and colon, a capital must open the family name.
  return gate.find_all(INVERTED_SLOT_RX(), words, text, [](SV t, size_t p) {
    while (p < t.size() && pattern_word_char(t[p])) ++p;
    while (p < t.size() && (t[p] == U' ' || t[p] == U'\t' || t[p] == U':' || t[p] == U'.')) ++p;
    return p < t.size() && capital_opens(t[p]);
  });
}
std::vector<Match> _paid_items(const WordIndex&, SV text) {
  // An item opens with a capital after its blanks.
  return find_all_at(PAID_ITEM_RX(), text, starts_where(text, line_starts(text, U"—–-:;,"), [](SV t, size_t p) {
                       while (p < t.size() && (t[p] == U' ' || t[p] == U'\t')) ++p;
                       return p < t.size() && (capital_opens(t[p]) || (t[p] >= 0x100 && t[p] <= 0x17F));
                     }));
}
std::vector<Match> _chat_speaker_lines(const WordIndex&, SV text) {
  return find_all_at(CHAT_SPEAKER_RX(), text, line_starts(text));
}
std::vector<Match> _chat_header_lines(const WordIndex&, SV text) {
  // Every header holds its time in square brackets: a text without a "[" has none.
  if (text.find(U'[') == SV::npos) return {};
  return find_all_at(CHAT_HEADER_RX(), text, line_starts(text));
}
namespace {
// A lower-case word, then a request put to it ("nadia can you cover", "gav,
// could you", "raj pls send"): tried where a sentence opens, it is the
// reader addressed by name.
const Regex& ADDRESSED_RX() {
  static const Regex rx(
      UR"(([a-z]{3,15}),?[ \t]+(?:(?:can|could|would|will)[ \t]+you|pls|please)(?![\w'’-]))");
  return rx;
}

// Where a sentence may open with a lower-case word: a line's start (after a
// chat line's time stamp and speaker, a quote mark or a bullet), or a full
// stop, a question or an exclamation mark and blanks.
std::vector<size_t> lower_sentence_openings(SV text) {
  std::vector<size_t> starts;
  auto opening = [&](size_t p) {
    while (p < text.size() && (text[p] == U' ' || text[p] == U'\t' || text[p] == U'>' || text[p] == U'-' ||
                               text[p] == U'*' || text[p] == U'\u2022'))
      ++p;
    if (p < text.size() && text[p] >= U'a' && text[p] <= U'z') starts.push_back(p);
  };
  for (size_t p : line_starts(text)) {
    Match speaker;
    opening(CHAT_SPEAKER_RX().match_at(text, p, &speaker) ? speaker.end() : p);
  }
  for (size_t p = 0; p + 1 < text.size(); ++p)
    if ((text[p] == U'.' || text[p] == U'!' || text[p] == U'?') && (text[p + 1] == U' ' || text[p + 1] == U'\t'))
      opening(p + 1);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}
}  // namespace

PersonFinds _addressed_persons(ChunkState& st) {
  const SV text = st.text;
  PersonFinds out;
  for (const Match& m : find_all_at(ADDRESSED_RX(), text, lower_sentence_openings(text))) {
    if (!lower_given_in_place(m.str(text, 1)) || overlaps_any(m.start(1), m.end(1), st.persons)) continue;
    out.push_back({m.start(1), m.end(1), 0.55});
  }
  return out;
}

std::vector<ScanCheck> _prose_scans() {
  return {{"chat verb lead", &CHAT_VERB_RX(), _chat_verb_leads},
          {"payment party", &PAYMENT_PARTY_RX(), _payment_parties},
          {"statement code party", &STATEMENT_CODE_PARTY_RX(), _statement_code_parties},
          {"inverted slot name", &INVERTED_SLOT_RX(), _inverted_slots},
          {"paid list item", &PAID_ITEM_RX(), _paid_items},
          {"chat speaker", &CHAT_SPEAKER_RX(), _chat_speaker_lines},
          {"chat header", &CHAT_HEADER_RX(), _chat_header_lines}};
}

std::pair<PersonFinds, std::vector<Range>> _payment_party_persons(ChunkState& st) {
  static const TextSet stops{U"ref", U"reference", U"id",     U"conf", U"memo", U"on",   U"via", U"for",
                             U"web", U"online",    U"mobile", U"inv",  U"acct", U"trn",  U"txn"};
  const SV text = st.text;
  const auto& fn = given_list();
  const auto& ln = family_list();
  std::pair<PersonFinds, std::vector<Range>> out;
  std::vector<Match> parties = _payment_parties(st.words, text);
  for (Match& m : _statement_code_parties(st.words, text)) parties.push_back(std::move(m));
  for (Match& m : _statement_cell_parties(st.words, text)) parties.push_back(std::move(m));
  std::set<size_t> party_starts;
  for (const Match& m : parties) {
    if (!party_starts.insert(m.start(1)).second) continue;
    std::vector<Range> taken;
    for (auto r : blank_words(text, m.start(1), m.end(1))) {
      const SV t = slice(text, r.first, r.second);
      const S key = lower_word(stripped(t, U".,'’"));
      if (stops.count(key) || (_namey_bad().count(key) && !lone_initial(t))) break;
      taken.push_back(r);
    }
    if (taken.size() < 2 || taken.size() > 4) continue;
    std::vector<SV> words;
    size_t initials = 0;
    for (auto r : taken) {
      const SV t = slice(text, r.first, r.second);
      if (lone_initial(t)) ++initials;
      else words.push_back(t);
    }
    auto initial_at = [&](size_t k) { return lone_initial(slice(text, taken[k].first, taken[k].second)); };
    if (words.empty() || (initials && (words.size() > 2 || !(initial_at(0) || initial_at(taken.size() - 1))))) continue;
    auto as_name = [](SV w) { return is_all_caps(w) ? capitalised(w) : S(w); };
    if (!std::all_of(words.begin(), words.end(), [&](SV w) { return _namey(as_name(w), false); })) continue;
    const bool named = std::any_of(words.begin(), words.end(), [&](SV w) {
      const S lw = lower_word(w);
      return fn.contains(LowerWord(stripped(w, U"'’")).view()) || ln.contains(lw) ||
             _vocative_word(capitalised(w), fn, ln, false);
    });
    const bool unknown = initials && std::all_of(words.begin(), words.end(), [&](SV w) {
      return lang_seam::is_oov_safe(capitalised(w)) && !in_gaz(lower_word(w));
    });
    if (!named && !unknown) continue;
    if (std::any_of(words.begin(), words.end(), [](SV w) {
          const S lw = lower_word(w);
          return in_gaz(lw) && !listed(lw);
        }))
      continue;
    const size_t s = taken.front().first, e = taken.back().second;
    bool payee = false, no_person = false;
    for (SV w : words) {
      const S lw = lower_word(stripped(w, U"."));
      const bool org_word = LOC_ORG_WORDS().count(lw) || PAYEE_ORG_WORDS().count(lw);
      payee = payee || org_word;
      no_person = no_person || org_word || ORG_TAIL_WORDS().count(lw) || _ordinary_word(capitalised(w));
    }
    if (payee) out.second.emplace_back(s, e);
    if (no_person || _org_after(text, e)) continue;
    out.first.push_back({s, e, 0.6});
  }
  return out;
}

bool _people_list_given(SV label, SV word) {
  return persons_only_label(label) && people_list_given(word);
}

bool _chat_sender_person(const std::vector<SV>& words) {
  if (words.empty()) return false;
  const auto& fn = given_list();
  const auto& ln = family_list();
  if (words.size() == 1) {
    const S lw = lower_word(words[0]);
    const S cap = capitalised(words[0]);
    return (listed(lw) || _vocative_word(cap, fn, ln, true)) && !_ordinary_word(cap);
  }
  S joined;
  for (SV w : words) joined += (joined.empty() ? U"" : U" ") + (is_upper(w[0]) ? S(w) : capitalised(w));
  return _name_shaped(joined) == "yes";
}

std::pair<PersonFinds, std::vector<Range>> _chat_speakers(ChunkState& st) {
  static const TextSet not_people{U"system", U"bot", U"admin", U"me", U"you", U"note", U"re"};
  // Markup pasted after a time stamp ("[09:02] <br>") is no speaker.
  static const TextSet markup{U"br",   U"hr",    U"em",   U"li",    U"ol",    U"ul",     U"td",    U"tr",
                              U"div",  U"img",   U"pre",  U"body",  U"code",  U"font",   U"head",  U"html",
                              U"meta", U"span",  U"small", U"table", U"title", U"center", U"strong"};
  const SV text = st.text;
  std::pair<PersonFinds, std::vector<Range>> out;
  auto read = [&](const Match& m) {
    const int g = m.matched(1) ? 1 : 2;
    const bool bracketed = g == 2;
    const SV token = m.str(text, g);
    const bool at = token[0] == U'@';
    const SV core = at ? token.substr(1) : token;
    const S lw = lower_word(core);
    if (_namey_bad().count(lw) || not_people.count(lw)) return;
    if (bracketed && markup.count(lw) && (core == lw || is_all_caps(core))) return;
    bool user = at || core.find_first_of(U"._0123456789") != SV::npos;
    for (size_t k = 0; k < core.size() && !user; ++k)
      if (core[k] == U'-' && !(k + 1 < core.size() && core[k + 1] >= U'A' && core[k + 1] <= U'Z')) user = true;
    for (size_t k = 0; k < core.size() && !user; ++k) user = is_digit(core[k]);
    const auto words = word_views(core);
    const bool person = !user && _chat_sender_person(words);
    // A speaker in angle brackets is a handle: a person's only where it is
    // a name as it stands ("<nadia>", "<Nadia Kowalski>"), else a user name
    // ("<dpatterson>"), though it reads like one.
    if (user || (bracketed && !(person && (words.size() > 1 || listed(lw))))) {
      out.second.emplace_back(m.start(g), m.end(g));
      return;
    }
    if (person) out.first.push_back({m.start(g), m.end(g), 0.6});
  };
  for (const Match& m : _chat_speaker_lines(st.words, text)) read(m);
  for (const Match& m : _chat_header_lines(st.words, text)) read(m);
  return out;
}

PersonFinds _inverted_slot_names(ChunkState& st) {
  const SV text = st.text;
  PersonFinds out;
  for (const Match& m : _inverted_slots(st.words, text)) {
    const SV sur = m.str(text, 1), given = m.str(text, 2);
    const S ls = lower_word(sur), lg = lower_word(given);
    if (!_given_any().contains(lg) || _ordinary_word(given) || _common_given(given) || in_gaz(lg) ||
        tables_seam::non_personal_places().contains(lg))
      continue;
    if (_ordinary_word(sur) || _wordlike(sur) || in_gaz(ls) || tables_seam::non_personal_places().contains(ls) ||
        tables_seam::world_places().contains(ls) || ORG_FORM_WORDS().count(ls) ||
        tables_seam::ORG_SUFFIXES().contains(ls) || !_namey(sur, false))
      continue;
    if (_org_after(text, m.end(2))) continue;
    out.push_back({m.start(1), m.end(2), 0.6});
  }
  return out;
}

}  // namespace tw::detail
