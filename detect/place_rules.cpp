// Towns and cities of one chunk and the personal-place decision. Patterns
// and word sets are built once on first use; the place settings are read on
// every call of the decision.
#include "detect/place_rules.h"
#include "detect/pattern_flags.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <unordered_set>

#include "core/text.h"
#include "detect/label_reread.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/phrase_alternation.h"
#include "detect/raw_table.h"
#include "detect/resolution.h"
#include "detect/start_scan.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;
using namespace std::string_view_literals;

bool in(const TextSet& set, SV w) { return set.contains(w); }
bool in(const FixedTextSet& set, SV w) { return set.contains(w); }
bool non_place(SV lower) { return in(tables_seam::non_personal_places(), lower); }
bool room_word(SV lower) { return lower == U"room" || lower == U"rooms" || lower == U"boardroom"; }
// A room, a building or a post office box by its last word ("Kelvin Tower",
// "Lister House", "Leeds Town Hall", "PO Box"): a site or a heading, never a town.
bool building_word(SV lower) {
  return room_word(lower) || lower == U"building" || lower == U"tower" || lower == U"house" || lower == U"hall" ||
         lower == U"box";
}
bool not_name(SV lower) { return in(tables_seam::NOT_NAMES(), lower); }
bool gazetteer(SV lower) { return in(tables_seam::PLACES(), lower); }
// The first words of the gazetteer's names (up to a blank), with trailing dots and commas removed.
// `word` is read in lower case, built in `scratch`, which the caller keeps
// between calls so that most look-ups allocate nothing.
bool gazetteer_first_word(SV word, S& scratch) {
  static const FixedTextSet firsts = [] {
    TextSet f;
    for (const S& place : tables_seam::PLACES()) {
      S w = place.substr(0, place.find(U' '));
      while (!w.empty() && (w.back() == U'.' || w.back() == U',')) w.pop_back();
      f.insert(w);
    }
    return FixedTextSet(f);
  }();
  while (!word.empty() && (word.back() == U'.' || word.back() == U',')) word.remove_suffix(1);
  if (std::any_of(word.begin(), word.end(), [](char32_t c) { return c >= 0x80; })) {
    scratch = lower_word(word);
  } else {
    scratch.assign(word);
    for (char32_t& c : scratch)
      if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  }
  return firsts.count(scratch) > 0;
}

constexpr SV ORG_PLACE_WORDS =
    U"insured|underwritten|covered|reinsured|bank|banks|banking|banked|invested|insurer|carrier|underwriter";
const Regex& ORG_PLACE_BEFORE_RX() {
  static const Regex rx = ci(
      U"(?:" + S(ORG_PLACE_WORDS) + UR"()(?:[ \t]+(?:through|by|with|at|is)|[ \t]*:)?[ \t]+\z)");
  return rx;
}
// ORG_PLACE_BEFORE_RX().contains(before), without the pattern call where none of its words stands.
bool org_place_before(SV before) {
  static const LiteralPhraseGate gate(ORG_PLACE_WORDS, true);
  return gate.may_hold(before) && ORG_PLACE_BEFORE_RX().contains(before);
}
const Regex& NON_PLACE_FIELD() {
  static const Regex rx = ci(
      UR"()" + phrase_alternation(UR"(job(?:[ \t]*(?:title|role|type))?|title|role|position|occupation|profession|designation|department|dept|team|division|unit|company|employer|organisation|organization|product|item|description|category|type|status|grade|level|skill|skills|course|subject|program|programme|plan|service|first name|last name|surname|forename|given name)", true) + UR"([ \t]*(?:(?:is|was|=|:|-)[ \t])?(?:<[^>]*>)*[ \t]*\z)");
  return rx;
}
// Group 1: the label; group 2: the value. Every label opens with a word that
// starts with one of CITY_FIELD_OPENERS. A shop's export qualifies its town
// columns in brackets ("City (Billing)"): the customer's town all the same.
constexpr SV CITY_FIELD_OPENERS =
    U"city|town|village|hometown|home|place|birth|municipality|residence|residing|resides|lives|current|employee|"
    U"patient|client|location";
const Regex& CITY_FIELD_RX() {
  static const Regex rx = ci(
      UR"((?<!\w)((?:city|town)[ \t]*(?:/|and|&)[ \t]*(?:state|county|province|region|postcode|zip)|(?:city|town)(?:[ \t]*\((?:billing|shipping|delivery|home|mailing|postal)\))?|village|hometown|home town|place of birth|birth ?place|municipality|residence|residing in|resides in|lives in|(?:(?:home|current|employee|patient|client)[ \t]+)?location(?:[ \t]+of[ \t]+\w+)?(?=[ \t]*[:=])))"
      UR"([ \t]*[:=-]?[ \t]*(?:<[^>]*>)*[ \t]*(?:[0-9]{1,5}[A-Za-z]?[ \t]*,[ \t]*)?()" +
      NAMESEQ() + U")");
  return rx;
}
const Regex& PLACE_UNIT_AFTER_RX() {
  static const Regex rx = ci(
      UR"([ \t]*(?:[-–—][ \t]*)?)" + phrase_alternation(UR"(area manager|area office|area team|metro area|data center|data centre|branch office|field office|office|offices|team|teams|branch|branches|store|stores|site|sites|plant|campus|headquarters|hq|facility|facilities|warehouse|depot|hub|location|locations|division|region|regional|factory|showroom|operations|ops|staff|employees|workforce|market|markets|sales|conference|summit|expo|meetup|event|chapter|lab|labs|studio|center|centre|outlet|franchise|shop|restaurant|hotel|clinic|hospital|school|airport|station|port|terminal|yard|mill|works|project|based|venue|trip|launch|rollout|deployment|server|servers|cluster|zone|account|accounts|customers|clients|partners|distributor|dealership|social care|social services|children's services|police|constabulary|cid|hall|town hall|city hall)", true) + UR"(\b)");
  return rx;
}
// The words, whole, that open an address phrase before a number and a town.
constexpr SV ADDR_NUM_PLACE_CUES = U"address|location|located|residing|resides|lives|living|home";
const Regex& ADDR_NUM_PLACE_RX() {
  static const Regex rx = ci(
      UR"(\b)" + phrase_alternation(ADDR_NUM_PLACE_CUES, true) + UR"(\b[^\n.;|<]{0,40}?(?<![\w.])[0-9]{1,5}[A-Za-z]?[ \t]*,[ \t]*(?:(?:N|S|E|W|NE|NW|SE|SW)\.?[ \t]+)?(\p{L}[\w'’-]*(?:[ \t]+\p{L}[\w'’-]*){0,3}))");
  return rx;
}
const Regex& GAZ_CAND_RX() {
  static const Regex rx(
      UR"((?<![\w'’@./-])[A-Z][a-z'’]*(?:[ \t-](?:[A-Z][a-z'’]*|on|upon|in|le|by|under|the)){0,3}\.?(?![\w@]))");
  return rx;
}
// Where a match of GAZ_CAND_RX that opens at `i` (a capital after no word
// character, apostrophe, "@", dot, slash or hyphen) surely ends, when that
// can be told from the next few characters: one capitalised word ("Leeds")
// after which the pattern can take no further word (no capital, no "on",
// "in", "the" ... after a blank or hyphen) and must stop. `SIZE_MAX` when
// there is no match at `i`; none when it takes the pattern to tell.
std::optional<size_t> one_word_candidate_end(SV text, size_t i) {
  auto ascii_word = [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
  };
  size_t q = i + 1;
  while (q < text.size() && ((text[q] >= U'a' && text[q] <= U'z') || text[q] == U'\'' || text[q] == U'’')) {
    // Giving back letters to stop before an apostrophe is the pattern's to try.
    if (text[q] == U'\'' || text[q] == U'’') return std::nullopt;
    ++q;
  }
  if (q == text.size()) return q;
  const char32_t c = text[q];
  if (c >= 0x80) return std::nullopt;
  // A word character or "@" right after the letters: no shorter run of letters ends better.
  if (ascii_word(c) || c == U'@') return SIZE_MAX;
  if (c == U'.') {
    if (q + 1 == text.size()) return q + 1;
    const char32_t d = text[q + 1];
    if (d >= 0x80) return std::nullopt;
    return ascii_word(d) || d == U'@' ? q : q + 1;
  }
  if (c == U' ' || c == U'\t' || c == U'-') {
    if (q + 1 == text.size()) return q;
    const SV rest = text.substr(q + 1);
    if (rest[0] >= 0x80 || (rest[0] >= U'A' && rest[0] <= U'Z')) return std::nullopt;
    for (SV joiner : {U"on", U"upon", U"in", U"le", U"by", U"under", U"the"})
      if (rest.starts_with(joiner)) return std::nullopt;
  }
  return q;
}

// The person words, whole or with a plural s, before "from", "in" or "of" and a place.
constexpr SV PERSON_WORDS =
    U"client|customer|patient|resident|tenant|family|families|member|student|pupil|child|children|applicant|employee|"
    U"insured|donor|individual|person|people|man|woman|boy|girl|kid|son|daughter|parent|guardian|someone|anyone|"
    U"homeowner|policyholder|claimant|taxpayer|candidate|volunteer|caller|visitor|guest|traveller|traveler|participant|"
    U"attendee|survivor|victim|witness";
const Regex& PERSON_FROM_PLACE_RX() {
  static const Regex rx(
      U"\\b" + phrase_alternation(PERSON_WORDS, false) +
      UR"(s?(?:[ \t]+aged[ \t]+[0-9]{1,3})?[ \t]+(?:(?:who lives|who resides|who is)[ \t]+)?(?:from|in|of|living in|residing in|based in)[ \t]+([A-Z][a-z'’]*(?:-[A-Z]?[a-z'’]+)*)(?![\w'’]))");
  return rx;
}
const Regex& NEXT_PLACE_WORD_RX() {
  static const Regex rx(UR"([ \t]+([A-Z][a-z'’]*(?:-[A-Z]?[a-z'’]+)*)(?![\w'’]))");
  return rx;
}
constexpr SV ARTICLES =
    U"der|die|das|den|dem|des|ein|eine|einen|einem|einer|eines|la|le|les|une|el|los|las|una|il|lo|gli|het|een";
const Regex& ARTICLE_BEFORE_RX() {
  static const Regex rx(UR"((?<!\w)(?:)" + S(ARTICLES) + UR"()[ \t]+\z)");
  return rx;
}
// ARTICLE_BEFORE_RX().contains(before), without the pattern call where no
// article stands as a whole word (it opens after no word character, and a
// blank follows it).
bool article_before(SV before) {
  static const LiteralPhraseGate gate(UR"(\b(?:)" + S(ARTICLES) + UR"()\b)", false);
  return gate.may_hold(before) && ARTICLE_BEFORE_RX().contains(before);
}
const Regex& ADDR_BEFORE_PLACE_RX() {
  static const Regex rx(U"(?:[0-9]{1,5}[A-Za-z]?|" + STREET_SUFFIX +
                        UR"(\.?)[ \t]*,[ \t]*(?:(?:Northeast|Northwest|Southeast|Southwest|North|South|East|West|NE|NW|SE|SW|N|S|E|W)\.?[ \t]*,?[ \t]*)?\z)");
  return rx;
}
const Regex& PLACE_COMPLEX_AFTER_RX() {
  static const Regex rx(
      UR"((?:[ \t]+[A-Z][\w'’-]*){0,2}[ \t]+(?:Apartments|Apts|Residences|Condominiums|Condos|Lofts|Towers|Suites|Hotel|Inn|Resort|Hospital|Clinic|Mall|Shopping Center|Shopping Centre|Business Park|Retail Park|Industrial Estate|Industrial Park|Management|Properties|Realty|Homes)\b)");
  return rx;
}
// The cue phrases before a place that make it an organisation's site, and
// the words that may stand between such a phrase and the place.
constexpr SV PLACE_ORG_CUES =
    UR"(family court|county court|crown court|magistrates court|magistrates' court|high court|employed by|works for|working for|worked for|headquartered|head office|head officed|hq|hq'd|incorporated|registered office|office|offices|branch|branches|store|stores|plant|plants|factory|factories|facility|facilities|warehouse|warehouses|operations|site|sites|campus|campuses|location|locations|presence|expand|expanded|expanding|expansion|opened|opening|relocated[ \t]+(?:its|our|their)[ \t]+\w+|moving[ \t]+(?:its|our|their)[ \t]+\w+|held|hosted|conference|summit|expo|convention|trade show|launch|launched|launching|headquarters|subsidiary|subsidiaries|division|team|teams|staff|employees|workforce|market|markets|sales|revenue|demand|prices|weather|news|economy|council|government|mayor|city of|town of|based out of|company[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered)|firm[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered)|business[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered)|corporation[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered)|organisation[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered)|organization[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered)|bank[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered)|group[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered)|agency[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered)|we[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered)|it[ \t]+(?:is|are|was|were)[ \t]+(?:based|located|headquartered))";
constexpr SV PLACE_ORG_FILLERS =
    U"a|an|the|our|its|their|new|second|first|main|regional|local|largest|sitting|in|at|to|into|near|across|throughout|around|from|for|of|outside|downtown|central|greater|office|offices|branch|store|site|plant|facility|hub|location|team";
const Regex& PLACE_ORG_BEFORE_RX() {
  // Each place tries only the cue words that can open there.
  static const Regex rx = ci(phrase_alternation(PLACE_ORG_CUES, true) + UR"((?:[ \t]+(?:)" + S(PLACE_ORG_FILLERS) +
                             UR"())*[ \t]+\z)");
  return rx;
}
const Regex& PLACE_PERSONAL_RX() {
  static const Regex rx(
      UR"((?<![\w'’])(?:I['’](?:m|ve|d)|I|me|my|mine|myself|you|your|yours|yourself|he|she|him|his|her|hers|himself|herself)(?![\w'’])|(?i)\b(?:patient|client|customer|resident|tenant|child|son|daughter|mother|father|mom|dad|wife|husband|spouse|partner|family|student|pupil|applicant|member|insured|homeowner|landlord|born|birth|lives|live|living|lived|resides|reside|residing|moved|relocat\w*|home|hometown|address|grew up|raised|native|citizen|guardian|parent|kid|baby|individual|person|people|candidate|employee|claimant|beneficiary|taxpayer|user|account holder|cardholder|mr|mrs|ms|miss|dr|sir|madam)\b)");
  return rx;
}
// Whether `window` may end with a site cue as PLACE_ORG_BEFORE_RX reads one:
// it ends with blanks, and the word before them is one of the words that
// may stand between cue and place, ends with a cue's last word (a cue needs
// no word start), or follows "its", "our" or "their" ("relocated its
// offices"). Words beyond ASCII are left to the pattern.
bool may_end_with_site_cue(SV window) {
  static const auto lists = [] {
    std::pair<std::vector<S>, std::vector<S>> out;  // (fillers, cue endings), lower case
    for (SV w : split_bars(PLACE_ORG_FILLERS)) out.first.emplace_back(w);
    for (SV cue : split_bars(PLACE_ORG_CUES)) {
      if (cue.ends_with(U"\\w+")) continue;  // after its, our or their
      if (cue.ends_with(U")")) {
        const size_t open = cue.rfind(U"(?:");
        for (SV w : split_bars(cue.substr(open + 3, cue.size() - open - 4))) out.second.emplace_back(w);
        continue;
      }
      size_t b = cue.size();
      while (b > 0 && ((cue[b - 1] >= U'a' && cue[b - 1] <= U'z') || cue[b - 1] == U'\'')) --b;
      out.second.emplace_back(cue.substr(b));
    }
    return out;
  }();
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  size_t e = window.size();
  if (e == 0 || !blank(window[e - 1])) return false;
  while (e > 0 && blank(window[e - 1])) --e;
  size_t b = e;
  while (b > 0 && !blank(window[b - 1])) --b;
  if (b == e) return false;
  S word(window.substr(b, e - b));
  for (char32_t& c : word) {
    if (c >= 0x80) return true;
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  }
  if (std::find(lists.first.begin(), lists.first.end(), word) != lists.first.end()) return true;
  for (const S& end : lists.second)
    if (word.ends_with(end)) return true;
  size_t pe = b;
  while (pe > 0 && blank(window[pe - 1])) --pe;
  size_t pb = pe;
  while (pb > 0 && !blank(window[pb - 1])) --pb;
  S before_word(window.substr(pb, pe - pb));
  for (char32_t& c : before_word) {
    if (c >= 0x80) return true;
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  }
  return before_word == U"its" || before_word == U"our" || before_word == U"their";
}
// Site cues before a place, searched only where one may stand.
std::vector<Match> site_cues_before(const WordIndex&, SV window) {
  return may_end_with_site_cue(window) ? PLACE_ORG_BEFORE_RX().find_all(window) : std::vector<Match>{};
}
const Regex& PREPOSITION_CUE_RX() {
  static const Regex rx =
      ci(UR"((?:\b(?:in|from|near|at|to|of|around|outside|via|visiting|visit)|,)[ \t]+\z)");
  return rx;
}
// A whole-word courtesy title of TITLES (its alphabetic entries), an optional dot and blanks.
const Regex& TITLE_BEFORE_RX() {
  static const Regex rx = [] {
    std::vector<S> titles;
    for (const S& t : tables_seam::TITLES())
      if (!t.empty() && std::all_of(t.begin(), t.end(), [](char32_t c) { return is_letter(c); })) titles.push_back(t);
    std::sort(titles.begin(), titles.end(), [](const S& a, const S& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    S alt;
    for (const S& t : titles) alt += (alt.empty() ? U"" : U"|") + Regex::escape(t);
    return Regex(U"(?<!\\w)(?:" + alt + U")\\.?[ \\t]+\\z", PCRE2_CASELESS);
  }();
  return rx;
}
const Regex& STATE_TAIL_RX() {
  static const Regex rx = [] {
    std::vector<S> codes(tables_seam::US_STATE_ABBR().begin(), tables_seam::US_STATE_ABBR().end());
    std::sort(codes.begin(), codes.end());
    S alt;
    for (const S& c : codes) alt += (alt.empty() ? U"" : U"|") + Regex::escape(c);
    return Regex(U",?[ \\t]+(?:" + alt +
                 U"|AB|BC|MB|NB|NL|NS|NT|NU|ON|PE|QC|SK|YT)(?:[ \\t]+[A-Z][0-9][A-Z][\\s\\S]*)?\\z");
  }();
  return rx;
}

// The scans that skip a text without their words and try only the words
// that open a match (each finds what its pattern's find_all finds).
std::vector<Match> city_field_labels(const WordIndex& words, SV text) {
  static const WordListGate gate(split_bars(CITY_FIELD_OPENERS), {});
  return gate.find_all_at_words(CITY_FIELD_RX(), words, text);
}
std::vector<Match> address_number_places(const WordIndex& words, SV text) {
  static const WordListGate gate({}, split_bars(ADDR_NUM_PLACE_CUES));
  return gate.find_all_at_words(ADDR_NUM_PLACE_RX(), words, text);
}
std::vector<Match> people_from_places(const WordIndex& words, SV text) {
  static const std::vector<S> forms = [] {
    std::vector<S> out;
    for (SV w : split_bars(PERSON_WORDS)) {
      out.emplace_back(w);
      out.push_back(S(w) + U"s");
    }
    return out;
  }();
  static const WordListGate gate({}, std::vector<SV>(forms.begin(), forms.end()));
  return gate.find_all_at_words(PERSON_FROM_PLACE_RX(), words, text);
}

bool loc_org_word(S lw) {
  // A venue's word keeps its accents in French or Spanish ("Hôtel", "Café").
  lw = _fold_latin(lw);
  std::erase_if(lw, [](char32_t c) { return c == U'.' || c == U','; });
  if (LOC_ORG_WORDS().count(lw)) return true;
  while (!lw.empty() && lw.back() == U's') lw.pop_back();
  return !lw.empty() && LOC_ORG_WORDS().count(lw) > 0;
}

// Read by every worker thread, set by the run before it reads any file.
std::atomic<bool> drop_org_places{true}, drop_uncued_places{true};
std::atomic<size_t> cue_window{150};

class TownRules {
 public:
  explicit TownRules(ChunkState& st) : st_(st), text_(st.text) {}

  void run() {
    model_places();
    city_fields();
    address_phrase_towns();
    gazetteer_towns();
    person_from_place();
  }

 private:
  void add(size_t s, size_t e, double score, int prio, const char* src) {
    st_.cands.push_back({s, e, std::string(CITY), score, prio, src});
  }

  // A place joined by "and" to a body the tagger reads as a second place
  // and one more word opens that body's name: "Avon and Somerset Police",
  // "Devon and Cornwall Constabulary" (not "Leeds and Barclays", nor "Leeds
  // and Leeds City Council").
  bool joined_to_body(size_t e) const {
    static const Regex and_rx(UR"([ \t]+(?:and|&)[ \t]+(?=\p{Lu}))");
    Match m;
    if (!and_rx.match_at(text_, e, &m)) return false;
    return std::any_of(st_.model_orgs.begin(), st_.model_orgs.end(), [&](const Range& o) {
      if (o.first != m.end()) return false;
      const auto words = words_of(slice(text_, o.first, o.second));
      return words.size() == 2 && gazetteer(lower_word(words.front()));
    });
  }

  void model_places() {
    for (auto [ms, me] : st_.model_places) {
      auto cleaned = _clean_loc(text_, ms, me);
      if (!cleaned) continue;
      auto [s, e] = *cleaned;
      // A model span that stops inside a word ("Kugluktuk H" of "Kugluktuk HS") keeps only its whole words.
      if (e < text_.size() && is_word_char(text_[e])) {
        while (e > s && !space_char(text_[e - 1])) --e;
        while (e > s && (space_char(text_[e - 1]) || text_[e - 1] == U',')) --e;
        if (e - s < 3) continue;
      }
      // "Tesco Leeds": a brand named after a family before the town.
      static const Regex brand_lead(UR"((\p{Lu}[\w'’-]*)[ \t]+\p{Lu})");
      Match bm;
      if (brand_lead.match_at(text_, s, &bm) && bm.end() <= e &&
          in(tables_seam::EPONYMOUS_BRANDS(), lower_word(bm.str(text_, 1)))) {
        s = bm.end() - 1;
        if (e - s < 3) continue;
      }
      // "Hello Cleveland!": the tagger reads a greeting and the town or
      // name it greets as one place; the greeting is no part of it (left
      // there, it stayed a town once the name after it was read as a person).
      static const Regex greeting_lead(U"(?i)(?:" + S(tables_seam::GREETINGS()) + U")[,!]?[ \t]+");
      if (greeting_lead.match_at(text_, s, &bm) && bm.end() < e && is_upper(text_[bm.end()])) {
        s = bm.end();
        if (e - s < 3) continue;
      }
      SV place = slice(text_, s, e);
      S lower = to_lower(place);
      if (non_place(lower) || (lower.starts_with(U"the ") && non_place(SV(lower).substr(4))) || not_name(lower)) continue;
      auto words = words_of(lower);
      // A room of a building ("Meeting Room 2") or the building itself
      // ("Main Building") is no town.
      if (words.size() >= 2 && building_word(words.back())) continue;
      if (words.size() >= 3) {
        S rest;
        for (size_t i = 1; i < words.size(); ++i) rest += (i > 1 ? U" " : U"") + words[i];
        if (non_place(rest) && !gazetteer(words[0])) continue;
      }
      if (place.find(U'@') != SV::npos || has_digit(place) || !is_upper(place[0])) continue;
      if ((is_all_caps(place) && place.size() <= 3) || place.size() < 3) continue;
      // A title is no town, with its dot or without ("is Prof. Hemsworth").
      auto title = [](SV w) { return in(tables_seam::TITLES(), strip_ends(lower_word(w), U".")); };
      if (title(first_word_of(place)) || title(last_word_of(place))) continue;
      if (org_place_before(before(text_, s, 40)) || NON_PLACE_FIELD().contains(_line_prefix(text_, s, 40)))
        continue;
      if (joined_to_body(e)) continue;
      Match m;
      if (char_at(text_, e, U'-') && HYPHEN_PLACE_RX().match_at(text_, e, &m)) e = m.end();
      // "Springfield, IL" and "Québec, QC H3Z 2Y7" keep only the town.
      SV tail = slice(text_, s, e);
      if (STATE_TAIL_RX().search(tail, m) && m.start() >= 3) e = s + m.start();
      add(s, _extend_place(text_, e, st_.model_persons, st_.model_orgs), 0.6, 30, "ner");
    }
  }

  void city_fields() {
    for (const Match& m : city_field_labels(st_.words, text_)) {
      auto cleaned = _clean_loc(text_, m.start(2), m.end(2));
      if (!cleaned) continue;
      auto [s, e] = *cleaned;
      SV value = slice(text_, s, e);
      if (non_place(to_lower(value)) || not_name(lower_word(first_word_of(value)))) continue;
      // The label's own building: "Town Hall", "City Hall".
      if (building_word(lower_word(first_word_of(value)))) continue;
      const S label = to_lower(m.str(text_, 1));
      const bool bare_location = label.starts_with(U"location");
      if (bare_location && (_ordinary_word(first_word_of(value)) || PLACE_UNIT_AFTER_RX().match_at(text_, e))) continue;
      // "Location: Room 4": a meeting's room, though "Room" is also a family name.
      if (bare_location && std::ranges::any_of(words_of(to_lower(value)), room_word)) continue;
      // "Location: Kelvin Tower": a building, not the town it stands in.
      if (label.find(U"location") != S::npos && words_of(value).size() >= 2 &&
          building_word(lower_word(last_word_of(value))))
        continue;
      add(s, e, 0.6, 31, "field");
    }
  }

  void address_phrase_towns() {
    for (const Match& m : address_number_places(st_.words, text_)) {
      auto cleaned = _clean_loc(text_, m.start(1), m.end(1));
      if (!cleaned) continue;
      SV value = slice(text_, cleaned->first, cleaned->second);
      if (non_place(to_lower(value)) || not_name(lower_word(first_word_of(value))) ||
          street_suffix_word(last_word_of(value)) || building_word(lower_word(last_word_of(value))))
        continue;
      add(cleaned->first, cleaned->second, 0.55, 31, "field");
    }
  }

  void gazetteer_towns() {
    std::vector<Range> cities;
    for (const Cand& c : st_.cands)
      if (c.etype == CITY) cities.emplace_back(c.start, c.end);
    for (const Match& m : _gazetteer_candidates(text_, false)) {
      std::vector<Range> words = blank_words(text_, m.start(), m.end());
      size_t s = m.start(), e = 0;
      for (size_t n = std::min<size_t>(3, words.size()); n >= 1 && !e; --n) {
        size_t end = words[n - 1].second;
        while (end > s && (text_[end - 1] == U'.' || text_[end - 1] == U',')) --end;
        S joined;
        for (const S& w : words_of(slice(text_, s, end))) joined += (joined.empty() ? U"" : U" ") + lower_word(w);
        if (gazetteer(joined)) e = end;
      }
      if (!e) continue;
      if (_overlaps(s, e, cities) || _overlaps(s, e, st_.model_persons)) continue;
      if (std::any_of(st_.model_orgs.begin(), st_.model_orgs.end(), [&](const Range& o) {
            return o.first < e && s < o.second && (o.first < s || o.second > e);
          }))
        continue;
      SV place = slice(text_, s, e);
      S lower = to_lower(place);
      if (non_place(lower) || not_name(lower) || in(tables_seam::TITLES(), lower)) continue;
      const bool one_word = words_of(place).size() == 1;
      if (one_word && (_ordinary_word(place) || _common_given(place))) continue;
      if (one_word && (is_given(lower) || is_family(lower)) && !PREPOSITION_CUE_RX().contains(before(text_, s, 12)))
        continue;
      if (TITLE_BEFORE_RX().contains(before(text_, s, 12))) continue;
      if (_org_after(text_, e) || org_place_before(before(text_, s, 40)) || joined_to_body(e)) continue;
      // "Bridgwater Family Centre": a town opening a body's name is the body's.
      static const Regex body_after(UR"([ \t]+\p{Lu}\p{Ll}+[ \t]+(\p{Lu}\p{Ll}+)(?![\w'’-]))");
      Match bm;
      if (body_after.match_at(text_, e, &bm) && LOC_ORG_WORDS().count(LowerWord(bm.str(text_, 1)).view())) continue;
      add(s, _extend_place(text_, e, st_.model_persons, st_.model_orgs), 0.5, 30, "ner");
    }
  }

  void person_from_place() {
    for (const Match& m : people_from_places(st_.words, text_)) {
      const size_t s = m.start(1);
      const size_t e = _extend_place(text_, m.end(1), st_.model_persons, st_.model_orgs);
      SV place = slice(text_, s, e);
      const SV first = first_word_of(place);
      if (non_place(to_lower(place)) || not_name(lower_word(first)) || _ordinary_word(first) || is_given(lower_word(first)))
        continue;
      if (_overlaps(s, e, st_.model_persons) || _overlaps(s, e, st_.model_orgs)) continue;
      if (_org_after(text_, e) || PLACE_UNIT_AFTER_RX().match_at(text_, e)) continue;
      add(s, e, 0.55, 31, "rel");
    }
  }

  ChunkState& st_;
  SV text_;
};

bool anchor_type(std::string_view t) {
  static const std::string_view types[] = {PERSON,        STREET_ADDRESS, ZIP,           PHONE,          EMAIL, SSN,
                                           ID_NUMBER,     PASSPORT,       DRIVER_LICENSE, DATE_OF_BIRTH, USERNAME,
                                           ACCOUNT_NUMBER, IBAN,          CREDIT_CARD,   TAX_ID,         PASSWORD,
                                           IP_ADDRESS};
  return std::find(std::begin(types), std::end(types), t) != std::end(types);
}

// An organisation's site, unit, venue or business rather than where a person lives.
bool organisation_place(SV text, size_t s, size_t e) {
  if (PLACE_UNIT_AFTER_RX().match_at(text, e) || PLACE_COMPLEX_AFTER_RX().match_at(text, e)) return true;
  // "a mortgage with the Halifax": a firm named after a town takes "the",
  // the town does not.
  static const Regex the_before(UR"((?i)(?<![\w'’])the[ \t]+\z)");
  if (in(tables_seam::EPONYMOUS_BRANDS(), lower_word(slice(text, s, e))) && the_before.contains(before(text, s, 8)))
    return true;
  static const Regex next_word(UR"([ \t]+(\p{L}+))");
  Match m;
  if (next_word.match_at(text.substr(0, std::min(text.size(), e + 30)), e, &m)) {
    S w = lower_word(m.str(text, 1));
    if (LOC_ORG_WORDS().count(w) || tables_seam::ORG_SUFFIXES().count(w) || ORG_TAIL_WORDS().count(w) ||
        ORG_FORM_WORDS().count(w))
      return true;
  }
  // A body named after a place ("Duchy of Lancaster", "Diocese of Leeds"):
  // neither the place nor the word saying what the body is names a town.
  static const Regex body_before(UR"((?<![\w'’-])(\p{Lu}\p{Ll}+)[ \t]+of[ \t]+\z)");
  Match bm;
  const SV lead = before(text, s, 30);
  if (body_before.search(lead, bm) && BODY_OF_WORDS().count(LowerWord(bm.str(lead, 1)).view())) return true;
  if (body_word_before_of(text, s, e)) return true;
  // Nor does the saint or place a church or school is named after ("St
  // Mary's Church of England Primary School").
  static const Regex possessive_body(UR"(['’]s[ \t]+(\p{L}+))");
  if (possessive_body.match_at(text.substr(0, std::min(text.size(), e + 30)), e, &m) &&
      BODY_OF_WORDS().count(LowerWord(m.str(text, 1)).view()))
    return true;
  const SV ahead = before(text, s, 60);
  if (may_end_with_site_cue(ahead) && PLACE_ORG_BEFORE_RX().contains(ahead)) return true;
  static const Regex possessive_site = ci(
      UR"(['’]s[ \t]+(?:office|team|branch|store|site|plant|headquarters|hq|facility|warehouse)\b)");
  return possessive_site.match_at(text, e);
}

}  // namespace

std::optional<Range> _clean_loc(SV text, size_t s, size_t e) {
  e = std::min(e, text.size());
  SV range = slice(text, s, e);
  size_t cut = range.size();
  for (SV mark : {U"<"sv, U"|"sv, U"\n"sv, U"\t"sv, U"\\n"sv, U"\\t"sv}) cut = std::min(cut, range.find(mark));
  range = range.substr(0, cut);
  size_t i = 0;
  while (i < range.size() && (is_decimal(range[i]) || range[i] == U'_' || !is_word_char(range[i]))) ++i;
  // Leading runs (between blanks and commas) that begin with a capital.
  size_t kept_end = 0;
  std::vector<SV> kept;
  size_t j = i;
  while (j < range.size()) {
    while (j < range.size() && (range[j] == U' ' || range[j] == U',')) ++j;
    if (j >= range.size()) break;
    size_t k = j;
    while (k < range.size() && range[k] != U' ' && range[k] != U',') ++k;
    if (!is_upper(range[j])) break;
    kept.push_back(range.substr(j, k - j));
    kept_end = k;
    j = k;
  }
  if (kept.empty()) return std::nullopt;
  while (kept_end > i && !is_letter(range[kept_end - 1]) && !is_decimal(range[kept_end - 1])) --kept_end;
  for (SV run : kept)
    if (loc_org_word(lower_word(run))) return std::nullopt;
  if (kept_end - i < 3) return std::nullopt;
  return Range{s + i, s + kept_end};
}

size_t _extend_place(SV text, size_t e, const std::vector<Range>& persons, const std::vector<Range>& orgs) {
  static const Regex centre(UR"([ \t]+(?:City|Town)[ \t]+(?:Centre|Center)\b)");
  Match m;
  if (centre.match_at(text.substr(0, std::min(text.size(), e + 20)), e, &m)) return m.end();
  for (int step = 0; step < 3; ++step) {
    if (!NEXT_PLACE_WORD_RX().match_at(text, e, &m)) break;
    SV word = m.str(text, 1);
    S lw = lower_word(word);
    const bool place_part = PLACE_PART_WORDS().count(lw) > 0;
    if (LOC_ORG_WORDS().count(lw) || tables_seam::ORG_SUFFIXES().count(lw) || ORG_FORM_WORDS().count(lw) ||
        not_name(lw) || in(tables_seam::TITLES(), lw) || non_place(lw))
      break;
    if (street_suffix_word(word) && !place_part) break;
    if (_ordinary_word(word) && !place_part) break;
    if (_overlaps(m.start(1), m.end(1), persons) || _overlaps(m.start(1), m.end(1), orgs)) break;
    if (place_part && PLACE_UNIT_AFTER_RX().match_at(text, m.end(1))) break;
    e = m.end(1);
  }
  return e;
}

Range _sentence_bounds(SV text, size_t s, size_t e) {
  static const Regex start_mark = ci(UR"([.!?](?=\s)|\n|<(?:p|br|div|li|tr|td)\b[^>]*>|\|)");
  static const Regex end_mark = ci(UR"([.!?](?=\s|\z)|\n|</?(?:p|br|div|li|tr|td)\b[^>]*>|\|)");
  size_t from = s > 300 ? s - 300 : 0;
  size_t start = from;
  for (const Match& m : start_mark.find_all(slice(text, from, s))) start = from + m.end();
  size_t to = std::min(text.size(), e + 300);
  Match m;
  SV ahead = slice(text, 0, to);
  size_t end = end_mark.search(ahead, e, m) ? m.start() : to;
  return {start, end};
}

Range _para_window(SV text, size_t s, size_t e, size_t w) {
  static const Regex boundary = ci(UR"(\n[ \t]*\n|</?(?:p|div|li|tr|table|section)\b[^>]*>)");
  const size_t from = s > w ? s - w : 0;
  size_t start = from;
  // Matches count from the window's first character, not from the last break found.
  for (const Match& m : boundary.find_all(slice(text, from, s))) start = from + m.end();
  size_t end = w >= text.size() - std::min(e, text.size()) ? text.size() : e + w;
  Match m;
  if (boundary.search(slice(text, 0, end), e, m)) end = m.start();
  return {start, end};
}

void set_place_settings(const PlaceSettings& settings) {
  drop_org_places = settings.drop_org_places;
  drop_uncued_places = settings.drop_uncued_places;
  cue_window = settings.cue_window;
}

PlaceSettings place_settings() { return {drop_org_places, drop_uncued_places, cue_window}; }

namespace {

// "Ward 7B", "Room 12", "Bed 4": a place inside a building named by its
// number, which the model may read as a town.
bool numbered_room(SV text, size_t s, size_t e) {
  static const std::unordered_set<S> rooms{U"ward", U"room", U"bay", U"bed", U"suite"};
  if (!rooms.count(to_lower(slice(text, s, e)))) return false;
  static const Regex number_after(UR"([ \t]+(?:[0-9]{1,3}[A-Za-z]?|[A-Za-z][0-9]{1,3})(?![\w'’-]))");
  return number_after.match_at(text, e);
}

}  // namespace

std::vector<Cand> _drop_nonpersonal_places(SV text, const std::vector<Cand>& cands, const std::vector<Range>& orgs) {
  const PlaceSettings settings = place_settings();
  const size_t width = settings.cue_window;
  const bool test_org = settings.drop_org_places, test_cue = settings.drop_uncued_places;

  std::vector<Range> anchors;
  std::unordered_set<S> personal;
  for (const Cand& c : cands) {
    if (anchor_type(c.etype)) anchors.emplace_back(c.start, c.end);
    if (c.etype == CITY && c.src != "ner" && !_org_protected(text, c, {}, orgs))
      personal.insert(to_lower(strip_ends(slice(text, c.start, c.end), U" ,.")));
  }
  std::vector<Cand> out, kept;
  for (const Cand& c : cands)
    if (!(c.etype == CITY && c.src == "ner")) out.push_back(c);
  for (const Cand& c : cands) {
    if (!(c.etype == CITY && c.src == "ner")) continue;
    const size_t s = c.start, e = c.end;
    if (article_before(before(text, s, 12))) continue;
    if (numbered_room(text, s, e)) continue;
    if (ADDR_BEFORE_PLACE_RX().contains(before(text, s, 40))) {
      kept.push_back(c);
      continue;
    }
    if (test_org && organisation_place(text, s, e)) continue;
    if (personal.count(to_lower(strip_ends(slice(text, s, e), U" ,.")))) {
      kept.push_back(c);
      continue;
    }
    if (test_cue) {
      Range win = width == 0 ? _sentence_bounds(text, s, e) : _para_window(text, s, e, width);
      bool anchored = std::any_of(anchors.begin(), anchors.end(),
                                  [&](const Range& a) { return win.first <= a.first && a.second <= win.second; });
      S around = S(slice(text, win.first, std::max(win.first, s))) + U" " + S(slice(text, std::min(e, win.second), win.second));
      if (!anchored && !PLACE_PERSONAL_RX().contains(around)) continue;
    }
    kept.push_back(c);
  }
  out.insert(out.end(), kept.begin(), kept.end());
  return out;
}

void town_rules(ChunkState& st) { TownRules(st).run(); }

std::vector<Match> _gazetteer_candidates(SV text, bool every_place) {
  std::vector<Match> out;
  S scratch;
  // Most capitalised words begin no town name: one look-up settles them.
  auto wanted = [&](const Match& m) {
    const SV found = m.str(text);
    return gazetteer_first_word(found.substr(0, std::min(found.size(), found.find_first_of(U" \t"))), scratch);
  };
  if (every_place) {
    for (const Match& m : GAZ_CAND_RX().find_all(text))
      if (wanted(m)) out.push_back(m);
    return out;
  }
  // The pattern's find_all, left to right, without a pattern call for a
  // single word whose end is plain to see and which opens no gazetteer name.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t i = pos;
    bool known = false;
    for (; i < text.size(); ++i) {
      if (text[i] < U'A' || text[i] > U'Z') continue;
      if (i == 0) {
        known = true;
        break;
      }
      const char32_t b = text[i - 1];
      if (b >= 0x80) break;  // a letter or digit beyond ASCII is the pattern's to judge
      const bool bars = (b >= U'a' && b <= U'z') || (b >= U'A' && b <= U'Z') || (b >= U'0' && b <= U'9') ||
                        SV(U"_'@./-").find(b) != SV::npos;
      if (!bars) {
        known = true;
        break;
      }
    }
    if (i >= text.size()) break;
    if (known) {
      const std::optional<size_t> end = one_word_candidate_end(text, i);
      if (end && *end == SIZE_MAX) {
        pos = i + 1;
        continue;
      }
      if (end && !gazetteer_first_word(text.substr(i, *end - i), scratch)) {
        pos = *end;
        continue;
      }
    }
    Match m;
    if (!GAZ_CAND_RX().search(text, i, m)) break;
    if (wanted(m)) out.push_back(m);
    pos = m.end() > m.start() ? m.end() : m.end() + 1;
  }
  return out;
}

std::vector<ScanCheck> _town_scans() {
  return {{"city field", &CITY_FIELD_RX(), city_field_labels},
          {"address number place", &ADDR_NUM_PLACE_RX(), address_number_places},
          {"person from place", &PERSON_FROM_PLACE_RX(), people_from_places},
          {"site cue before a place", &PLACE_ORG_BEFORE_RX(), site_cues_before}};
}

std::pair<const Regex*, bool (*)(SV)> _org_place_before_check() { return {&ORG_PLACE_BEFORE_RX(), org_place_before}; }
std::pair<const Regex*, bool (*)(SV)> _article_before_check() { return {&ARTICLE_BEFORE_RX(), article_before}; }
}  // namespace tw::detail
