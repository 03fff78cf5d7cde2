// The post-pass that finds a given name standing alone where its sentence
// shows a person: a verb addressing it, a deed only people do, kin or
// papers after its "'s", or a list with a name already found.
#include "detect/person_post.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "detect/detect_entry.h"
#include "detect/field_labels.h"
#include "detect/match_starts.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/org/org_vocabulary.h"
#include "detect/pattern_flags.h"
#include "detect/chunk_pass.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

}  // namespace

namespace {
// Whether the line around [s, e) reads as a heading: most of its other words
// of three letters or more, within 200 characters, are capitalised ("Jordan
// Travel Guide and Maps"). The persons found on it, the words that open the
// line or a sentence and "I'll" or "I've" are capitalised whatever the line
// is, and are not counted ("Marcus, Ivy and Dawn signed", "Amber texted me. The
// Amber alert.").
bool heading_line(SV text, size_t s, size_t e, const RangeCover& persons) {
  static const Regex sentence_end(UR"([.!?][ \t]+\z)");
  static const Regex pronoun_i(UR"(I['’]\w+)");
  size_t ls = s, le = e;
  while (ls > 0 && s - ls < 200 && text[ls - 1] != U'\n') --ls;
  while (le < text.size() && le - e < 200 && text[le] != U'\n') ++le;
  size_t words = 0, capitals = 0;
  for (const Match& m : _letter_words(slice(text, ls, le))) {
    const size_t a = ls + m.start(), b = ls + m.end();
    if (b - a < 3 || (a < e && s < b) || persons.overlaps(a, b)) continue;
    const SV w = slice(text, a, b);
    if (a == ls || pronoun_i.full_match(w) || sentence_end.contains(slice(text, a >= ls + 3 ? a - 3 : ls, a)))
      continue;
    ++words;
    capitals += is_upper(text[a]) ? 1 : 0;
  }
  return words >= 3 && capitals * 2 >= words;
}

// After a name that opens its sentence: a contact verb with a person for its
// object, a question put in the name's own words, or a report of what the
// name said as "she" or "he" ("Jordan called me", "Jordan asked whether the
// NDA was signed", "Georgia said she had paid"). A country or a town does
// none of these in the papers people share.
const Regex& PERSON_DEED_AFTER_RX() {
  static const Regex rx(
      UR"([ \t]+(?:(?:just|also|already)[ \t]+)?(?:)"
      UR"((?:called|phoned|rang|e-?mailed|texted|messaged|told|asked|reminded|thanked)[ \t]+(?:me|us|him|her|you)|)"
      UR"((?:asked|wondered)[ \t]+(?:whether|if)|)"
      UR"((?:said|says|replied|wrote|added|explained)(?:[ \t]+that)?[ \t]+(?:she|he))(?![\w'’-]))");
  return rx;
}

// After a name and "'s": the person's kin and colleagues ("Chelsea's
// husband", "Hope's line manager"), but not a city's sister city or a firm's
// parent company. A club, a town or a country has a team, a manager, a
// report and a stadium too, so those say nothing.
const Regex& KIN_AFTER_RX() {
  static const Regex rx(
      UR"(['’]s[ \t]+(?:husband|wife|fiancée?|boyfriend|girlfriend|mum|mom|dad|mother|father|son|daughter|sister|)"
      UR"(brother|kids|children|parents|line[ \t]+manager|colleagues?|birthday|school|nursery|teacher|childminder)"
      UR"()(?![\w'’-])(?![ \t]+(?:city|cities|)"
      UR"(towns?|states?|compan(?:y|ies)|firms?|clubs?|sites?|schools?|hospitals?|organi[sz]ations?|brands?|banks?)(?![\w'’-])))");
  return rx;
}

// After a name and "'s": papers that belong to an employee ("Georgia's
// payslip", "Summer's maternity leave"). A month's pay and leave are the
// month's ("May's payslip"), so these do not hold for months.
const Regex& PAPERS_AFTER_RX() {
  static const Regex rx(
      UR"(['’]s[ \t]+(?:CV|résumé|payslips?|appraisal|performance[ \t]+review|(?:sick|maternity|paternity|annual)[ \t]+leave|)"
      UR"(inbox)(?![\w'’-]))");
  return rx;
}

// The lone capitalised words of the text, as _lone_capitals finds them,
// and, marked as possessive, those right before "'s" and a person's kin or
// papers ("Chelsea's husband"), which _lone_capitals leaves out.
struct LoneWord {
  size_t start, end;
  bool possessive;
};
std::vector<LoneWord> lone_capitals_and_possessives(SV text) {
  std::vector<LoneWord> out;
  for (const Match& m : _lone_capitals(text)) out.push_back({m.start(), m.end(), false});
  const size_t before = out.size();
  for (size_t a = 1; a + 1 < text.size(); ++a) {
    if ((text[a] != U'\'' && text[a] != U'’') || text[a + 1] != U's') continue;
    size_t s = a;
    while (s > 0 && a - s < 30 && is_lower(text[s - 1])) --s;
    if (a - s < 2 || s == 0 || !is_upper(text[s - 1])) continue;
    --s;
    if (s > 0 && (is_word_char(text[s - 1]) || SV(U"'’-.@/&").find(text[s - 1]) != SV::npos)) continue;
    if (KIN_AFTER_RX().match_at(text, a) || PAPERS_AFTER_RX().match_at(text, a)) out.push_back({s, a, true});
  }
  if (out.size() > before)
    std::inplace_merge(out.begin(), out.begin() + before, out.end(),
                       [](const LoneWord& x, const LoneWord& y) { return x.start < y.start; });
  return out;
}

// The names of the months, which are given names too ("April", "May", "June").
bool month_word(SV w) {
  static const NameSet months{U"january", U"february", U"march", U"april", U"may", U"june",
                              U"july", U"august", U"september", U"october", U"november", U"december"};
  return months.count(LowerWord(w).view()) > 0;
}
// The cues in the sentence around a lone capital word that tell a person
// from the place, firm, month or word of the same spelling.
struct LoneCues {
  const Regex cap_before{UR"(\p{Lu}[\w'’-]*[ \t]+\z)"};
  const Regex subject_start{UR"((?:^|[.!?:][ \t]+|\|[ \t]*|^[ \t]*[-*•>#]+[ \t]+)\z)"};
  const Regex cap_or_amp{UR"([ \t]+\p{Lu}|[ \t]*&)"};
  // A place or a firm is called, asked and told only by a verb addressed to
  // it or the words that open or copy in a letter. A verb that ends in one of
  // these prepositions only says where something goes or comes from
  // ("escalated to", "heard from"), and a label before the word ("a student
  // in", "name") is no address: both fit a branch or a town as well.
  const Regex preposition_before{UR"((?i)(?<![\w'’-])(?:to|for|with|by|from|per|on)[ \t]+\z)"};
  // Speaking, meeting or checking with someone is done with people alone
  // ("I spoke to Jordan", "met with Ivy", "check with June"): there the
  // preposition does not count.
  const Regex talk_before{
      UR"((?i)(?<![\w'’-])(?:spoke|speak(?:s|ing)?|talk(?:ed|s|ing)?|chat(?:ted|s|ting)?|met|meet(?:s|ing)?|)"
      UR"(check(?:ed|s|ing)?|confirm(?:ed|s|ing)?|liais(?:e|ed|es|ing)|)"
      UR"(caught[ \t]+up|catch(?:es|ing)?[ \t]+up|follow(?:ed|s|ing)?[ \t-]?up)[ \t]+(?:to|with)[ \t]+\z)"};
  // A time word may open the sentence before the name ("Yesterday Jordan
  // called me").
  const Regex time_then_subject{
      UR"((?:^|[.!?:][ \t]+)(?:Yesterday|Today|Tonight|Earlier|Later|Then|This[ \t]+(?:morning|afternoon|evening))[ \t]*,?[ \t]+\z)"};
  // "X and I" opening a sentence pairs the name with the speaker ("Will and
  // I reviewed it").
  const Regex and_speaker_after{UR"([ \t]+and[ \t]+I[ \t]+\p{Ll})"};
  // "and" or "but" opens a clause with a subject of its own, perhaps after a
  // time word ("Marcus reviewed it and Hope has signed off", "and later
  // Will and I met the client").
  const Regex clause_start{UR"((?<![\w'’-])(?:and|but)[ \t]+(?:(?:then|later|now)[ \t]+)?\z)"};
  // Signing off, approving, reviewing or replying is done by people, never by
  // a month, a season or a feeling ("Hope has signed off", "Will approved
  // it"); a country signs and a firm approves, so this holds for words that
  // are no firm alone. After a month the words may say what was done in it
  // ("April and May approved by the board"), so a month needs "has" or
  // "had" before them ("and June has signed off").
  const S signed_off = UR"((?:signed(?:[ \t]+off)?|approved|reviewed|replied|agreed)(?![\w'’-])(?![ \t]+by(?![\w'’-])))";
  const Regex word_deed_after{UR"([ \t]+(?:(?:has|had|just|also|already)[ \t]+)*)" + signed_off};
  const Regex month_deed_after{UR"([ \t]+(?:(?:just|also|already)[ \t]+)?ha[sd][ \t]+(?:(?:just|also|already)[ \t]+)?)" +
                                      signed_off};
  // Sending someone a piece of one's own work is done by people: a country
  // or a town sends no drafts ("Jordan sent me the final version"), and a
  // firm, which sends cards and statements, is left out ("Chase sent me a
  // new card").
  const Regex sent_work_after{
      UR"([ \t]+(?:(?:just|also|already)[ \t]+)?sent[ \t]+(?:me|us)[ \t]+(?:over[ \t]+)?(?:her|his|)"
      UR"((?:(?:the|a|an|some|their)[ \t]+)?(?:[\w'’-]+[ \t]+){0,2}(?:drafts?|versions?|minutes|notes|slides|deck|)"
      UR"(edits|comments|feedback|agenda|summary|link|photos|pictures|CV|résumé|resume|spreadsheet|redlines?|markup))(?![\w'’-]))"};
  const Regex letter_before{UR"((?i)(?<![\w'’-])(?:dear|thanks|thank[ \t]+you|cc|attn)[ \t]*:?[ \t]+\z)"};
  // Picking someone up, or collecting them from school, is done to people
  // ("can you pick Isla up at 3?", "collect Isla from nursery").
  const Regex pick_before{UR"((?i)(?<![\w'’-])(?:pick(?:ed|s|ing)?|collect(?:ed|s|ing)?)[ \t]+\z)"};
  const Regex pick_after{
      UR"([ \t]+(?:up(?![\w'’-])|from[ \t]+(?:school|nursery|the[ \t]+childminder|childcare|after-?school[ \t]+club)(?![\w'’-])))"};
  // Looping someone in, or copying them on a mail, addresses a person
  // ("loop in Summer", "I cc'd June"). Copying or bringing in before a place,
  // a firm or a month may say where, what or when ("the files copied in
  // Sydney", "the rules brought in April"), so there only the other words
  // count ("bring in Summer").
  const Regex looped_in_before{UR"((?i)(?<![\w'’-])(?:loop(?:ed|s|ing)?[ \t]+in|b?cc['’]?(?:d|ed))[ \t]+\z)"};
  const Regex copied_in_before{
      UR"((?i)(?<![\w'’-])(?:cop(?:y|ied|ying)|bring(?:s|ing)?|brought)[ \t]+in[ \t]+\z)"};
  // A month right before a lower-case noun dates it ("chase April
  // invoices"); after a person addressed come words like these instead ("ask
  // April to call", "tell June the news", "thank May for it").
  const Regex month_noun_after{
      UR"([ \t]+(?!(?:to|the|a|an|about|that|for|if|whether|when|what|how|why|where|who|and|or|but|on|in|at|of|with|by|)"
      UR"(from|before|after|until|till|since|during|over|via|regarding|instead|right|straight|)"
      UR"(back|know|please|again|now|today|tomorrow|yesterday|tonight|first|directly|asap|so|as|too|also|once|soon|)"
      UR"(later|here|there|all|both|some|any|everything|anything|something|nothing|we|you|he|she|they|it|me|us|him|her|)"
      UR"(them|my|our|your|his|their|its|this|these|those)(?![\w'’-]))\p{Ll})"};
  // "a tool called Summer" names a thing: "called" addresses the word only
  // after someone who does the calling.
  const Regex called_before{UR"((?i)(?<![\w'’-])called[ \t]+\z)"};
  const Regex caller_called{
      UR"((?<![\w'’-])(?:I|[Ww]e|[Yy]ou|[Tt]hey|[Ss]?[Hh]e)(?:[ \t]+(?:just|also|then|already|finally))?[ \t]+called[ \t]+\z)"};
  // A number after the word makes it a date ("call May 5th").
  const Regex number_after{UR"([ \t]*\d)"};
  // The joins of a list of names, and a list going on after a word that a
  // comma joined to the name before it ("Marcus, Ivy and Dawn"): "Hi
  // Marcus, Hope you are well" has none.
  const Regex and_or_join{UR"([ \t]+(?:and|or|&)[ \t]+)"};
  const Regex comma_join{UR"([ \t]*,[ \t]+)"};
  const Regex list_goes_on{UR"((?:[ \t]*,|[ \t]+(?:and|or|&))[ \t]+\p{Lu})"};
};

const LoneCues& lone_cues() {
  static const LoneCues cues;
  return cues;
}

// Whether a word can be a spreadable given name and no English word, or a
// given name that is also a place or a firm, or one that is also a word,
// depends on the word alone: each distinct word is judged once.
struct GivenKind {
  bool lone, placed, wordy, firm;
};
class GivenKinds {
 public:
  GivenKind operator()(SV w) {
    auto it = given_kinds.find(w);
    if (it == given_kinds.end()) {
      const LowerWord lw(w);
      const bool lone = _spreadable_given(w) && !tables_seam::english().count(lw.view());
      const bool firm = tables_seam::EPONYMOUS_BRANDS().count(lw.view()) || tables_seam::brand_words().count(lw.view());
      it = given_kinds.emplace(w, GivenKind{lone, !lone && _place_or_firm_given(w), !lone && _word_given(w), firm})
               .first;
    }
    return it->second;
  }

 private:
  std::unordered_map<SV, GivenKind> given_kinds;
};

// The spans found before this pass, as the lone words see them: what is
// taken, the towns of one word (which a place-named person may take), and
// the found persons that are no words, by start and by end (a word-named
// person may be listed with them).
class FoundSpans {
 public:
  FoundSpans(SV text, const std::vector<Span>& spans) : text(text) {
    for (const Span& k : spans) {
      if (k.etype() == PERSON) persons.add(k.start(), k.end());
      found.add(k.start(), k.end());
      if (k.etype() == CITY) towns.insert({k.start(), k.end()});
      else found_but_towns.add(k.start(), k.end());
      if (k.etype() == PERSON && !_wordy_name(slice(text, k.start(), k.end()))) {
        plain_persons.emplace(k.end(), k.start());
        plain_person_starts.emplace(k.start(), k.end());
      }
    }
  }
  // A word with a plain cue may take the place of a town read there.
  bool taken(size_t s, size_t e, bool plain_cue) const {
    return plain_cue ? found_but_towns.overlaps(s, e) || (found.overlaps(s, e) && !towns.count({s, e}))
                     : found.overlaps(s, e);
  }
  bool town(size_t s, size_t e) const { return towns.count({s, e}) > 0; }
  bool listed_with_plain_person(size_t s, size_t e, SV w, bool place) const;

  RangeCover persons;

 private:
  SV text;
  RangeCover found, found_but_towns;
  std::set<Range> towns;
  std::map<size_t, size_t> plain_persons, plain_person_starts;
};

// Whether the word at [s, e) is listed with a found person that is no
// word: joined by "and", "or" or "&" on either side, or by a comma to the
// name before it inside a list, unless the word is also a place, which a
// comma joins to another ("Preston, Victoria, Australia"). A month so
// joined still names the month ("Marcus in March and June"), unless the
// two open their sentence and a verb follows them ("Marcus and June will
// attend").
bool FoundSpans::listed_with_plain_person(size_t s, size_t e, SV w, bool place) const {
  const LoneCues& c = lone_cues();
  const bool month = month_word(w);
  auto pair_is_subject = [&](size_t first, size_t last) {
    const size_t ls = text.rfind(U'\n', first == 0 ? 0 : first - 1);
    const size_t from = (ls == SV::npos || first == 0) ? 0 : ls + 1;
    return c.subject_start.contains(slice(text, std::max(from, first >= 40 ? first - 40 : 0), first)) &&
           VERB_RX().match_at(text, last);
  };
  auto left = plain_persons.upper_bound(s);
  if (left != plain_persons.begin()) {
    --left;
    const SV gap = slice(text, left->first, s);
    const bool joined =
        c.and_or_join.full_match(gap) || (!place && c.comma_join.full_match(gap) && c.list_goes_on.match_at(text, e));
    if (joined && (!month || pair_is_subject(left->second, e))) return true;
  }
  auto right = plain_person_starts.lower_bound(e);
  if (right != plain_person_starts.end() && c.and_or_join.full_match(slice(text, e, right->first)) &&
      (!month || pair_is_subject(s, right->second)))
    return true;
  return false;
}

// A lone capital word and what stands around it.
struct LoneAt {
  size_t s, e;
  SV w;
  bool possessive;
  const S& prefix;     // its line up to 40 characters before it
  SV line_before;      // the same, cut at the line's start
  bool cap_after;      // a capital or "&" follows, but not the speaker's "I"
};

// A given name that is also a place, a firm or a word is a person only
// where its sentence plainly shows one: a verb or a letter addresses it, it
// opens a sentence or clause with a deed only people do, kin or papers
// follow its "'s", or it is listed with a plain name.
bool plainly_a_person(SV text, const LoneAt& at, const GivenKind& kind, const FoundSpans& found) {
  const LoneCues& c = lone_cues();
  const auto& [s, e, w, possessive, prefix, line_before, cap_after] = at;
  const auto [lone, placed, wordy, firm] = kind;
  // "the Dallas office", "Austin, TX", "Chase Bank", "the Ivy restaurant"
  // and a heading's words name the place, the firm or the thing
  // whatever comes before them.
  SV thirty = text.substr(e, std::min<size_t>(30, text.size() - e));
  if (cap_after || VENUE_AFTER_RX().match_at(text, e) || PLACE_AFTER_RX().match_at(thirty, 0) ||
      heading_line(text, s, e, found.persons) || (wordy && c.number_after.match_at(text, e)))
    return false;
  const bool month = month_word(w);
  const bool copied_in = c.looped_in_before.contains(prefix) ||
                         (wordy && !placed && !firm && !month && c.copied_in_before.contains(prefix));
  const bool addressed = (!c.preposition_before.contains(prefix) || c.talk_before.contains(prefix)) &&
                         (c.letter_before.contains(prefix) || copied_in ||
                          (_contact_verb_before(prefix) &&
                           !(wordy && c.called_before.contains(prefix) && !c.caller_called.contains(prefix)))) &&
                         !(month && !c.talk_before.contains(prefix) && c.month_noun_after.match_at(text, e));
  const bool deed = (c.subject_start.contains(line_before) || c.time_then_subject.contains(line_before) ||
                     c.clause_start.contains(line_before)) &&
                    (PERSON_DEED_AFTER_RX().match_at(text, e) || c.and_speaker_after.match_at(text, e) ||
                     (wordy && !firm && (month ? c.month_deed_after : c.word_deed_after).match_at(text, e)) ||
                     (!firm && c.sent_work_after.match_at(text, e)));
  if (possessive) return KIN_AFTER_RX().match_at(text, e) || (!month && PAPERS_AFTER_RX().match_at(text, e));
  const bool picked_up = c.pick_before.contains(prefix) && c.pick_after.match_at(text, e);
  return addressed || deed || picked_up || (wordy && found.listed_with_plain_person(s, e, w, placed));
}

}  // namespace

std::vector<Span> _lone_given_persons(SV text, std::vector<Span> spans) {
  const LoneCues& c = lone_cues();
  std::vector<Span> added;
  const NameHeads heads(text);
  const FoundSpans found(text, spans);
  GivenKinds given_kind;
  std::set<Range> taken_towns;
  for (const auto& [s, e, possessive] : lone_capitals_and_possessives(text)) {
    const SV w = slice(text, s, e);
    // A given name that is also a place or a firm needs a plainer cue, and
    // takes the place of the town read there. So does a given name that is
    // also a word ("Hope", "June", "Will"), which may also be listed with a
    // plain name.
    const GivenKind kind = given_kind(w);
    if (!kind.lone && !kind.placed && !kind.wordy) continue;
    const bool plain_cue = kind.placed || kind.wordy;
    const bool kin_of = possessive && (KIN_AFTER_RX().match_at(text, e) || PAPERS_AFTER_RX().match_at(text, e));
    if (possessive && !plain_cue && !kin_of) continue;
    // The tagger may read a given name that no place list holds as a town
    // ("Hemi and Aroha, 9am"). Listed with a found person, it is that
    // person's companion, as a given name that is also a place would be.
    const bool town_over_name = kind.lone && found.town(s, e);
    if (!town_over_name && found.taken(s, e, plain_cue)) continue;
    if (_org_after(text, e) || heads(w)) continue;
    if (town_over_name) {
      if (!found.listed_with_plain_person(s, e, w, false)) continue;
      taken_towns.insert({s, e});
      added.emplace_back(s, e, std::string(PERSON), 0.5);
      continue;
    }
    // A capitalised word right before it makes it part of a longer name,
    // unless that word is itself the cue (Dear Priya).
    S prefix = _line_prefix(text, s, 40);
    const std::string cue = _person_cue_before(text, s);
    if (c.cap_before.contains(prefix) && cue.empty() && !(plain_cue && c.time_then_subject.contains(prefix))) continue;
    size_t ls = text.rfind(U'\n', s == 0 ? 0 : s - 1);
    ls = (ls == SV::npos || s == 0) ? 0 : ls + 1;
    if (s > 0 && text[s - 1] == U'\n') ls = s;
    SV line_before = slice(text, std::max(ls, s >= 40 ? s - 40 : 0), s);
    SV three = text.substr(e, std::min<size_t>(3, text.size() - e));
    // A capital or "&" right after it makes it part of a longer name, unless
    // the capital is the speaker's "I" ("Tell Jordan I said thanks").
    size_t next = e;
    while (next < text.size() && (text[next] == U' ' || text[next] == U'\t')) ++next;
    const bool cap_after = c.cap_or_amp.match_at(three, 0) && !_speaker_i(text, next);
    if (plain_cue) {
      if (!plainly_a_person(text, LoneAt{s, e, w, possessive, prefix, line_before, cap_after}, kind, found)) continue;
      if (found.town(s, e)) taken_towns.insert({s, e});
      added.emplace_back(s, e, std::string(PERSON), 0.5);
      continue;
    }
    bool subject = c.subject_start.contains(line_before) && VERB_RX().match_at(text, e);
    const bool picked_up = c.pick_before.contains(prefix) && c.pick_after.match_at(text, e);
    if (!subject && !kin_of && !picked_up && (cue != "strong" || cap_after)) continue;
    added.emplace_back(s, e, std::string(PERSON), 0.5);
  }
  if (added.empty()) return spans;
  if (!taken_towns.empty())
    std::erase_if(spans, [&](const Span& k) { return k.etype() == CITY && taken_towns.count({k.start(), k.end()}); });
  spans.insert(spans.end(), added.begin(), added.end());
  sort_spans(spans);
  return spans;
}

std::vector<Span> _quoted_nicknames(SV text, std::vector<Span> spans) {
  // One capitalised word, in quotes, in brackets or both, with blanks on
  // either side; the delimiters must pair up.
  static const Regex gap_rx(UR"([ \t]+(\(?)[ \t]*(["“‘']?)(\p{Lu}\p{Ll}+(?:[-'’]\p{Lu}?\p{Ll}+)?)(["”’']?)[ \t]*(\)?)[ \t]+)");
  std::vector<Span> added;
  for (size_t i = 0; i + 1 < spans.size(); ++i) {
    const Span& a = spans[i];
    const Span& b = spans[i + 1];
    if (a.etype() != PERSON || b.etype() != PERSON || b.start() <= a.end() || b.start() - a.end() > 40) continue;
    Match m;
    if (!gap_rx.full_match(slice(text, a.end(), b.start()), &m)) continue;
    const bool bracket = m.matched(1) && m.end(1) > m.start(1), closed = m.matched(5) && m.end(5) > m.start(5);
    const bool quote = m.matched(2) && m.end(2) > m.start(2), unquote = m.matched(4) && m.end(4) > m.start(4);
    if (bracket != closed || quote != unquote || !(bracket || quote)) continue;
    added.emplace_back(a.end() + m.start(3), a.end() + m.end(3), std::string(PERSON), a.score());
  }
  // A name the person goes by, quoted right after the full name ("Oluwaseun
  // Adebayo-Clarke ("Seun")"). A defined term stands there as often ("Jane
  // Doe ("Employee")"), so only a given name or a word that is no English
  // word is taken.
  static const Regex after_rx(UR"([ \t]*\(?[ \t]*["“‘'](\p{Lu}\p{Ll}+(?:[-'’]\p{Lu}?\p{Ll}+)?)["”’'][ \t]*\)?)");
  for (const Span& a : spans) {
    Match m;
    if (a.etype() != PERSON || word_views(slice(text, a.start(), a.end())).size() < 2 ||
        !after_rx.match_at(text, a.end(), &m))
      continue;
    const S w = lower_word(m.str(text, 1));
    const bool english = tables_seam::english().count(w) > 0;
    const bool given = tables_seam::en_first_names().count(w) || tables_seam::en_short_forms().count(w);
    if ((english && !given) || tables_seam::NOT_NAMES().count(w) || tables_seam::ORG_SUFFIXES().count(w)) continue;
    added.emplace_back(m.start(1), m.end(1), std::string(PERSON), a.score());
  }
  if (added.empty()) return spans;
  spans.insert(spans.end(), added.begin(), added.end());
  sort_spans(spans);
  return spans;
}

}  // namespace tw::detail
