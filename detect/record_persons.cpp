// The post-pass that reads persons from record lines and field slots: a
// speaker before a colon, a field label and its value, a run of name words
// a cue opens, and the identifier labels that end a record field.
#include "detect/person_post.h"

#include <algorithm>
#include <map>
#include <optional>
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

const S& NAME_RUN() {
  static const S up = U"[A-Z\\x{C0}-\\x{D6}\\x{D8}-\\x{DE}\\x{100}-\\x{17F}]";
  static const S lo = U"[a-z\\x{DF}-\\x{F6}\\x{F8}-\\x{FF}\\x{100}-\\x{17F}]";
  static const S ini = U"(?:[A-Z\\x{C0}-\\x{D6}\\x{D8}-\\x{DE}]\\.?[ \\t]+)?";
  // At most four joined parts per word keeps every scan bounded on any text.
  static const S word = up + lo + U"+(?:['’-]" + up + U"?" + lo + U"+){0,4}";
  static const S s = word + U"(?:[ \\t]+" + ini + word + U"){1,2}";
  return s;
}

}  // namespace

namespace {

struct Value {
  size_t start, end, tail;
  bool operator<(const Value& o) const { return std::tie(start, end, tail) < std::tie(o.start, o.end, o.tail); }
  bool operator==(const Value& o) const = default;
};

bool line_break_char(char32_t c) {
  return (c >= U'\n' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}
// A capital that opens a word of a name run.
bool name_capital(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x100 && c <= 0x17F);
}
}  // namespace

const Regex& SPEAKER_RX() {
  static const Regex rx(U"(?:^[ \\t>*#•-]*|(?<=[a-z][ \\t]))(" + NAME_RUN() + U")[ \\t]*:(?=[ \\t]|$)", PCRE2_MULTILINE);
  return rx;
}

std::vector<Match> _speakers(SV text) {
  // A speaker's name and its colon stand on one line, with no line break of
  // any kind between them, so a line without a colon holds none. On a line
  // with one, a match opens at the line's start or at a capital after a
  // lower-case letter and a blank, before the line's last colon.
  std::vector<size_t> starts;
  for (size_t line = 0; line <= text.size();) {
    size_t end = line;
    while (end < text.size() && !line_break_char(text[end])) ++end;
    const size_t colon = SV(text.data() + line, end - line).rfind(U':');
    if (colon != SV::npos) {
      starts.push_back(line);
      for (size_t p = std::max<size_t>(line + 2, 2); p < line + colon; ++p)
        if (name_capital(text[p]) && (text[p - 1] == U' ' || text[p - 1] == U'\t') && text[p - 2] >= U'a' &&
            text[p - 2] <= U'z')
          starts.push_back(p);
    }
    line = end + 1;
  }
  return find_all_at(SPEAKER_RX(), text, starts);
}

// The run of blanks and bullets before the label is bounded, so a long blank
// run costs linear time; a match then starts later in the run, with the same
// label and value.
const Regex& FIELD_SLOT_RX() {
  static const Regex rx(
      UR"((?:^|(?<=[|\t])|(?<=[ \t]{2}))[ \t>*#•-]{0,40}+(\p{L}[\w'’.-]*(?:[ \t/&]\p{L}[\w'’.-]*){0,3})[ \t]*[:=][ \t]*)"
      UR"(([^\s|:;,][^\n|\t:;,]*?)[ \t]*(?=$|\||\t|[ \t]{2}|[;,(]|[ \t][-–—][ \t]))",
      PCRE2_MULTILINE);
  return rx;
}

std::vector<Match> _field_slots(SV text) {
  // A slot opens at a line's start (after any line break character), after a
  // bar or a tab, or after two blanks; only those places are tried.
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const bool opens_after = c == U'|' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' ||
                             c == U'\u0085' || c == U'\u2028' || c == U'\u2029' ||
                             (c == U' ' && i > 0 && (text[i - 1] == U' ' || text[i - 1] == U'\t'));
    if (opens_after) starts.push_back(i + 1);
  }
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // After at most 40 markers a slot's label is one to four words (word
  // characters, quotes, dots and hyphens), each after one blank, slash or
  // ampersand, then blanks and its ":" or "=": only the places that reach
  // one so are tried. The walk is bounded as the pattern is, so a long run of
  // markers or words separated by double blanks costs linear time, not a
  // walk to the run's end from each of its places.
  auto reaches_mark = [&](size_t p) {
    const SV markers = U" \t>*#\u2022-", inside = U"'\u2019.-", between = U" \t/&";
    for (size_t n = 0; n < 40 && p < text.size() && markers.find(text[p]) != SV::npos; ++n) ++p;
    if (p >= text.size() || !pattern_word_char(text[p])) return false;
    for (int word = 0; word < 4; ++word) {
      while (p < text.size() && (pattern_word_char(text[p]) || inside.find(text[p]) != SV::npos)) ++p;
      const bool more = word < 3 && p + 1 < text.size() && between.find(text[p]) != SV::npos &&
                        pattern_word_char(text[p + 1]);
      if (!more) break;
      ++p;
    }
    while (p < text.size() && (text[p] == U' ' || text[p] == U'\t')) ++p;
    return p < text.size() && (text[p] == U':' || text[p] == U'=');
  };
  std::erase_if(starts, [&](size_t p) { return !reaches_mark(p); });
  return find_all_at(FIELD_SLOT_RX(), text, starts);
}

const Regex& ID_LABEL_TAIL_RX() {
  // A label once read is kept (an atomic group): "#", "nino" or "passport no"
  // could each be read several ways, and a run of them took time exponential
  // in its length before failing at the line's end. "#" is therefore a label
  // and not also an ending, and "nino." is spelled out, so no reading is lost.
  static const Regex rx(
      UR"((?i)(?>[ \t]*[(\[]?(?:ssn|sin|nino\.?|ni|tin|itin|ein|tax[ \t]+(?:id|number|no\.?)|dob|d\.o\.b\.?|born|b\.|passport(?:[ \t]*no\.?)?|dl|(?:driv(?:er|ing)(?:['’]?s)?[ \t]+)?(?:licen[cs]e|lic\.?)(?:[ \t]*no\.?)?|id|no\.?|#)(?:[ \t]*:)?)+[ \t]*\z)");
  return rx;
}

bool _may_end_with_id_label(SV s) {
  size_t e = s.size();
  while (e > 0 && (s[e - 1] == U' ' || s[e - 1] == U'\t')) --e;
  if (e == 0) return false;
  const char32_t last = s[e - 1];
  if (last == U':' || last == U'#') return true;
  if (e < 2) return false;
  char32_t a = s[e - 2], b = last;
  if (a >= 0x80 || b >= 0x80) return true;
  if (a >= U'A' && a <= U'Z') a += U'a' - U'A';
  if (b >= U'A' && b <= U'Z') b += U'a' - U'A';
  static constexpr std::u32string_view ENDS[] = {U"sn", U"in", U"no", U"ni", U"id", U"er", U"ob", U"b.", U".b",
                                                 U"o.", U"rn", U"rt", U"dl", U"ce", U"se", U"ic", U"c."};
  for (SV end : ENDS)
    if (end[0] == a && end[1] == b) return true;
  return false;
}

const Regex& CUE_RUN_RX() {
  static const Regex rx(U"(?<![\\w'’\\-.@/&])(" + NAME_RUN() +
                        U")(?![\\w'’\\-@])(?![ \\t]+[A-Z\\x{C0}-\\x{D6}\\x{D8}-\\x{DE}\\x{100}-\\x{17F}])(?![ \\t]*&)");
  return rx;
}

namespace {
bool run_capital(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE) || (c >= 0x100 && c <= 0x17F);
}
bool run_small(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= 0xDF && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF) || (c >= 0x100 && c <= 0x17F);
}
bool run_blank(char32_t c) { return c == U' ' || c == U'\t'; }
bool run_joiner(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'-'; }

// The end of a name word of NAME_RUN at `i` (a capital, small letters and up
// to four joined parts), or 0 where none starts there. Every run is taken
// whole: a shorter one leaves a letter or a joiner, which nothing after a
// word takes.
size_t run_word_end(SV t, size_t i) {
  if (i >= t.size() || !run_capital(t[i])) return 0;
  size_t e = i + 1;
  while (e < t.size() && run_small(t[e])) ++e;
  if (e == i + 1) return 0;
  for (int part = 0; part < 4 && e < t.size() && run_joiner(t[e]); ++part) {
    size_t k = e + 1;
    // A capital that is no small letter too opens the part before its small letters.
    if (k < t.size() && run_capital(t[k]) && !run_small(t[k])) ++k;
    const size_t from = k;
    while (k < t.size() && run_small(t[k])) ++k;
    if (k == from) break;
    e = k;
  }
  return e;
}
}  // namespace

std::vector<Match> _cue_runs(SV text) {
  // The pattern read by hand: a name word, then one or two more, each after
  // blanks and an optional initial; the run ends where no word character,
  // quote, hyphen or "@" follows, nor blanks and a capital, nor an "&".
  // Fewer words are tried when the longest run cannot end there.
  const size_t n = text.size();
  auto can_end = [&](size_t e) {
    if (e < n && (pattern_word_char(text[e]) || run_joiner(text[e]) || text[e] == U'@')) return false;
    size_t b = e;
    while (b < n && run_blank(text[b])) ++b;
    if (b < n && text[b] == U'&') return false;
    return !(b > e && b < n && run_capital(text[b]));
  };
  auto initial = [](char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE); };
  std::vector<Match> out;
  for (size_t p = 0; p < n; ++p) {
    if (!run_capital(text[p])) continue;
    if (p > 0 && (pattern_word_char(text[p - 1]) || run_joiner(text[p - 1]) ||
                  SV(U".@/&").find(text[p - 1]) != SV::npos))
      continue;
    size_t ends[3] = {run_word_end(text, p), 0, 0};
    if (ends[0] == 0) continue;
    size_t words = 1;
    for (; words < 3; ++words) {
      size_t k = ends[words - 1];
      const size_t gap = k;
      while (k < n && run_blank(text[k])) ++k;
      if (k == gap) break;
      // An initial, an optional full stop and blanks, when a word follows them.
      size_t e = 0;
      if (k < n && initial(text[k])) {
        size_t j = k + 1;
        if (j < n && text[j] == U'.') ++j;
        const size_t after = j;
        while (j < n && run_blank(text[j])) ++j;
        if (j > after) e = run_word_end(text, j);
      }
      if (e == 0) e = run_word_end(text, k);
      if (e == 0) break;
      ends[words] = e;
    }
    size_t end = 0;
    for (size_t w = words; w > 1 && end == 0; --w)
      if (can_end(ends[w - 1])) end = ends[w - 1];
    if (end == 0) continue;
    Match m;
    m.groups.assign(2, {p, end});
    out.push_back(m);
    p = end - 1;
  }
  return out;
}

namespace {
// The separators between a line's fields, left to right, as (start, end): a
// tab, a bar, a semicolon or a comma; a run of two or more blanks; a dash
// between a space and a blank. Asked of every line that holds a record.
std::vector<Range> field_separators(SV line) {
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  std::vector<Range> out;
  for (size_t p = 0; p < line.size(); ++p) {
    const char32_t c = line[p];
    if (c == U'\t' || c == U'|' || c == U';' || c == U',') {
      out.emplace_back(p, p + 1);
      continue;
    }
    if (c != U' ' || p + 1 == line.size()) continue;
    const char32_t next = line[p + 1];
    if (blank(next)) {
      size_t e = p + 2;
      while (e < line.size() && blank(line[e])) ++e;
      out.emplace_back(p, e);
      p = e - 1;
    } else if ((next == U'-' || next == U'–' || next == U'—') && p + 2 < line.size() && blank(line[p + 2])) {
      out.emplace_back(p, p + 3);
      p += 2;
    }
  }
  return out;
}
const Regex& FIELD_LABEL_HEAD_RX() {
  static const Regex rx(UR"([ \t>*•-]*\p{L}[\w'’.-]*(?:[ \t/&]\p{L}[\w'’.-]*){0,3}[ \t]*:[ \t]+)");
  return rx;
}
const Regex& TAIL_RUN_RX() {
  static const Regex rx(U"(?<![\\w'’\\-.@/&])(" + NAME_RUN() + U")\\z");
  return rx;
}

bool is_record_type(const std::string& t) {
  return t == SSN || t == TAX_ID || t == PASSPORT || t == DRIVER_LICENSE || t == DATE_OF_BIRTH || t == STREET_ADDRESS;
}

}  // namespace

namespace {

// The values one text offers as person names and what is known of each:
// the slot a field label or a cue gives it, whether a record line holds it,
// and at last the verdict on its name shape. Values are gathered in a fixed
// order (speakers, field slots, cue runs, record lines); a value met twice
// counts once.
class RecordValues {
 public:
  RecordValues(SV text, const std::vector<Span>& spans) : text(text), spans(spans) {}
  void speakers();
  void field_slots();
  void cue_runs();
  void record_lines();
  bool empty() const { return values.empty(); }
  void judge();
  void read_undecided_again();
  // None when no value was put.
  std::optional<std::vector<Span>> placed(FirmPhrases* firms_in);

 private:
  const std::string& shape_of(Range r);
  void add_value(Value v) {
    if (seen_values.insert(v).second) values.push_back(v);
  }

  SV text;
  const std::vector<Span>& spans;
  std::vector<Value> values;
  std::set<Value> seen_values;
  // The name shape of a value depends on its text alone: each text is read once.
  std::unordered_map<SV, std::string> shapes;
  std::map<Range, std::string> slots;  // value range -> strength
  std::set<Range> cue_pairs, record_values, record_leads;
  std::map<Range, std::string> verdict;
};

const std::string& RecordValues::shape_of(Range r) {
  SV val = slice(text, r.first, r.second);
  auto it = shapes.find(val);
  if (it == shapes.end()) it = shapes.emplace(val, _name_shaped(val)).first;
  return it->second;
}

void RecordValues::speakers() {
  for (const Match& m : _speakers(text)) add_value({m.start(1), m.end(1), m.end(1)});
  // The speaker of a subtitle transcript's cue: "<v Priya Raman>Morning".
  static const Regex voice_tag(U"<v(?:\\.[\\w-]+)*[ \t]+(" + NAME_RUN() + U")[ \t]*>");
  if (text.find(U"<v") != SV::npos)
    for (const Match& m : voice_tag.find_all(text)) add_value({m.start(1), m.end(1), m.end(1)});
}

void RecordValues::field_slots() {
  for (const Match& m : _field_slots(text)) {
    Range r{m.start(2), m.end(2)};
    if (slots.count(r) || shape_of(r).empty()) continue;
    slots[r] = _slot_strength(m.str(text, 1));
    add_value({r.first, r.second, r.second});
  }
}

void RecordValues::cue_runs() {
  for (const Match& m : _cue_runs(text)) {
    Range r{m.start(1), m.end(1)};
    // A contact verb that opens the sentence is read as the run's first word
    // ("Call Rose Hill on 020 ..."): the name is the rest of the run.
    size_t second = text.find_first_of(U" \t", r.first);
    while (second < r.second && (text[second] == U' ' || text[second] == U'\t')) ++second;
    if (second < r.second && _person_cue_before(text, r.first).empty() && _person_cue_before(text, second) == "strong")
      r.first = second;
    SV val = slice(text, r.first, r.second);
    if (slots.count(r)) continue;
    SV after30 = text.substr(r.second, std::min<size_t>(30, text.size() - r.second));
    if (PLACE_AFTER_RX().match_at(after30, 0)) continue;
    // Without a cue before it a run is never a value: test that before its shape.
    std::string cue = _person_cue_before(text, r.first);
    if (cue.empty() || shape_of(r).empty()) continue;
    auto ws = word_views(val);
    if (!cue.empty() && ws.size() >= 2 && _org_noun(ws.back())) continue;
    S lf = lower_word(ws.front()), ll = lower_word(ws.back());
    bool pair_ok = is_given(lf) && (is_family(ll) || census_rank_of(ll));
    if (!(cue == "strong" || pair_ok)) continue;
    slots[r] = "cue";
    add_value({r.first, r.second, r.second});
    if (cue == "strong" && _given_any().count(lf) &&
        (is_family(ll) || (census_rank_of(ll) && !_wordlike(ws.front()) && !_ordinary_word(ws.front()))))
      cue_pairs.insert(r);
  }
}

// "Harbourline House, 1 Dock Street": a building's name before the street of
// its address line, which a person's name is not unless it opens with a
// listed given name ("Gregory House, 1 Dock Street").
bool building_before_street(SV seg, size_t seg_end, const std::vector<const Span*>& anchors) {
  static const TextSet buildings{U"house",  U"hall",    U"lodge",    U"building", U"buildings",
                                               U"centre", U"center",  U"tower",    U"chambers", U"cottage",
                                               U"mansions", U"works", U"exchange"};
  const bool street_after = std::any_of(anchors.begin(), anchors.end(), [&](const Span* a) {
    return a->etype() == STREET_ADDRESS && a->start() >= seg_end;
  });
  if (!street_after) return false;
  const auto ws = word_views(seg);
  if (ws.size() < 2 || ws.size() > 4 || !buildings.count(LowerWord(ws.back()).view())) return false;
  return !tables_seam::name_lexicon().first.count(LowerWord(ws.front()).view());
}

// Record lines: the lines of identity numbers, dates of birth, addresses, phones and e-mail addresses.
// Their anchors are kept by start, so a line and each of its segments reach
// their own by bisection: many record lines, or one long line of many
// addresses, cost linear time.
void RecordValues::record_lines() {
  auto is_anchor = [](const Span& o) { return is_record_type(o.etype()) || o.etype() == PHONE || o.etype() == EMAIL; };
  std::vector<const Span*> record_anchors;
  for (const Span& o : spans)
    if (is_anchor(o)) record_anchors.push_back(&o);
  std::stable_sort(record_anchors.begin(), record_anchors.end(),
                   [](const Span* a, const Span* b) { return a->start() < b->start(); });
  auto first_from = [](const std::vector<const Span*>& v, size_t pos) {
    return std::lower_bound(v.begin(), v.end(), pos, [](const Span* a, size_t p) { return a->start() < p; });
  };
  std::set<size_t> handled;
  // The line last handled, up to its first line break: anchors further along
  // it are skipped without searching back for their line's start, which on a
  // long line of addresses would cost time in the square of its length.
  size_t last_ls = SV::npos, last_nl = SV::npos;
  for (const Span& anchor : spans) {
    if (!is_anchor(anchor)) continue;
    if (last_ls != SV::npos && anchor.start() >= last_ls && anchor.start() <= last_nl) continue;
    size_t ls = text.rfind(U'\n', anchor.start() == 0 ? 0 : anchor.start() - 1);
    ls = (ls == SV::npos || anchor.start() == 0) ? 0 : ls + 1;
    if (anchor.start() > 0 && text[anchor.start() - 1] == U'\n') ls = anchor.start();
    if (handled.count(ls)) continue;
    handled.insert(ls);
    last_ls = ls;
    last_nl = find_char(text, U'\n', ls);
    size_t le = find_char(text, U'\n', anchor.end());
    if (le == SV::npos) le = text.size();
    const std::vector<const Span*> anchors(first_from(record_anchors, ls), first_from(record_anchors, le));
    size_t street_end = SV::npos;  // the earliest end of a street address on the line
    for (const Span* a : anchors)
      if (a->etype() == STREET_ADDRESS) street_end = std::min(street_end, a->end());
    bool contact_only = std::none_of(anchors.begin(), anchors.end(), [](const Span* a) { return is_record_type(a->etype()); });
    SV line = slice(text, ls, le);
    std::vector<Range> segs;
    size_t pos = 0;
    for (auto [s, e] : field_separators(line)) {
      segs.emplace_back(ls + pos, ls + s);
      pos = e;
    }
    segs.emplace_back(ls + pos, le);
    for (auto [ss, se] : segs) {
      auto in_seg = first_from(anchors, ss);
      bool anchor_in = in_seg != anchors.end() && (*in_seg)->start() < se;
      size_t tail = anchor_in ? (*in_seg)->start() : se;
      size_t vs = ss, ve = tail;
      Match m;
      // Identifier labels are short: only the segment's last 60 characters can hold them.
      size_t probe_from = ve - vs > 60 ? ve - 60 : vs;
      const SV probe = slice(text, probe_from, ve);
      if (_may_end_with_id_label(probe) && ID_LABEL_TAIL_RX().search(probe, m)) ve = probe_from + m.start();
      if (!contact_only && FIELD_LABEL_HEAD_RX().match_at(slice(text, 0, ve), vs, &m)) vs = m.end();
      while (vs < ve && (text[vs] == U' ' || text[vs] == U'\t')) ++vs;
      while (ve > vs && (text[ve - 1] == U' ' || text[ve - 1] == U'\t')) --ve;
      bool street_before = street_end <= ss;
      if (street_before || CITYLINE_AFTER_RX().match_at(text, ve)) continue;
      if (building_before_street(slice(text, vs, ve), ve, anchors)) continue;
      if (ve > vs) {
        SV seg = slice(text, vs, ve);
        if (!contact_only || _uncased_name(seg) || shape_of({vs, ve}) == "yes") {
          add_value({vs, ve, tail});
          if (!contact_only) {
            record_values.insert({vs, ve});
            SV lead = slice(text, ls, vs);
            if (std::all_of(lead.begin(), lead.end(), [](char32_t c) { return SV(U" \t>*•-").find(c) != SV::npos; }))
              record_leads.insert({vs, ve});
          }
        }
      }
      if (!contact_only && anchor_in) {
        Match tm;
        // A name run is at most three words: only the segment's last 100 characters can hold it.
        size_t run_from = std::max(vs, tail > 100 ? tail - 100 : 0);
        if (TAIL_RUN_RX().search(slice(text, 0, tail), run_from, tm) && tm.start(1) > ss &&
            tm.end(1) == tail) {
          add_value({tm.start(1), tm.end(1), tail});
          record_values.insert({tm.start(1), tm.end(1)});
        }
      }
    }
  }
}

void RecordValues::judge() {
  for (const Value& v : values) verdict[{v.start, v.end}] = shape_of({v.start, v.end});
  for (const auto& [r, strength] : slots) {
    if (strength != "person" && strength != "cue" && !(record_values.count(r) && strength.empty())) verdict[r] = "";
    else if (cue_pairs.count(r) && verdict[r] == "maybe") verdict[r] = "yes";
  }
  for (const Range& r : record_leads)
    if (verdict[r] == "maybe" && _family_tail(slice(text, r.first, r.second))) verdict[r] = "yes";
}

// Second opinion: the undecided values read again on their own.
void RecordValues::read_undecided_again() {
  std::vector<Range> probe_ranges;
  for (const auto& [r, v] : verdict) {
    bool slot_not_cue = slots.count(r) && slots[r] != "cue";
    if (v != "maybe" || !(slot_not_cue || record_values.count(r))) continue;
    bool inside = std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
      return s.etype() == PERSON && s.start() <= r.first && r.second <= s.end();
    });
    if (!inside) probe_ranges.push_back(r);
  }
  if (!probe_ranges.empty()) {
    S probe;
    std::vector<size_t> offs;
    for (const Range& r : probe_ranges) {
      if (!probe.empty()) probe += U"\n\n";
      offs.push_back(probe.size());
      probe += S(slice(text, r.first, r.second));
    }
    auto found = _detect_all(probe, std::nullopt);
    for (size_t k = 0; k < probe_ranges.size(); ++k) {
      size_t a = offs[k], b = offs[k] + (probe_ranges[k].second - probe_ranges[k].first);
      bool yes = std::any_of(found.begin(), found.end(),
                             [&](const Span& s) { return s.etype() == PERSON && s.start() <= a && b <= s.end(); });
      if (yes) verdict[probe_ranges[k]] = "yes";
    }
  }
}

// The values judged names, put where no firm phrase, no other kind of find
// and no person span of the same extent stands.
std::optional<std::vector<Span>> RecordValues::placed(FirmPhrases* firms_in) {
  std::sort(values.begin(), values.end());
  RangeCover firms, added_ranges;
  FirmPhrases own_firms(text);
  for (Range f : (firms_in ? *firms_in : own_firms).ranges()) firms.add(f.first, f.second);
  // The spans that overlap a value are looked for between the first span whose
  // running greatest end passes the value's start and the first span that
  // starts at or after its end, so a text of many records costs no walk over
  // every span for every value.
  const bool by_start = std::is_sorted(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start() < b.start(); });
  std::vector<size_t> reach(spans.size());  // greatest end of spans[0..i]
  for (size_t i = 0; i < spans.size(); ++i) reach[i] = std::max(i ? reach[i - 1] : 0, spans[i].end());
  std::vector<Span> added;
  std::set<size_t> dropped;
  for (const Value& v : values) {
    Range r{v.start, v.end};
    if (verdict[r] != "yes") continue;
    if (_org_after(text, v.end) || added_ranges.overlaps(v.start, v.end) || firms.overlaps(v.start, v.end))
      continue;
    SV val = slice(text, v.start, v.end);
    if (_label_span_whole(val)) continue;
    auto ws = words_of(val);
    if (std::any_of(ws.begin(), ws.end(), [](const S& w) { return has_label_kind(w); })) continue;
    bool uncased = _uncased_name(val);
    bool ok = true, exact = false;
    std::vector<size_t> over;
    size_t from = 0, to = spans.size();
    if (by_start) {
      from = std::upper_bound(reach.begin(), reach.end(), v.start) - reach.begin();
      to = std::lower_bound(spans.begin(), spans.end(), v.end, [](const Span& k, size_t e) { return k.start() < e; }) -
           spans.begin();
    }
    for (size_t i = from; i < to; ++i) {
      const Span& s = spans[i];
      if (!(s.start() < v.end && v.start < s.end())) continue;
      over.push_back(i);
      const std::string& t = s.etype();
      bool allowed = t == PERSON || t == CITY || (t == USERNAME && uncased) ||
                     (t == STREET_ADDRESS && s.start() == v.start && s.end() == v.end &&
                      (slots.count(r) && (slots[r] == "person" || slots[r] == "cue")) && _street_as_family(val));
      size_t limit = t == PERSON ? v.tail : v.end;
      if (!allowed || s.start() < v.start || s.end() > limit) ok = false;
      if (t == PERSON && s.start() == v.start && s.end() == v.end) exact = true;
    }
    if (!ok || exact) continue;
    for (size_t i : over) dropped.insert(i);
    added.emplace_back(v.start, v.end, std::string(PERSON), 0.6);
    added_ranges.add(v.start, v.end);
  }
  if (added.empty()) return std::nullopt;
  std::vector<Span> out;
  for (size_t i = 0; i < spans.size(); ++i)
    if (!dropped.count(i)) out.push_back(spans[i]);
  out.insert(out.end(), added.begin(), added.end());
  sort_spans(out);
  return out;
}

}  // namespace

std::vector<Span> _slot_record_persons(SV text, std::vector<Span> spans, FirmPhrases* firms_in) {
  RecordValues values(text, spans);
  values.speakers();
  values.field_slots();
  values.cue_runs();
  values.record_lines();
  if (values.empty()) return spans;
  values.judge();
  values.read_undecided_again();
  std::optional<std::vector<Span>> out = values.placed(firms_in);
  return out ? std::move(*out) : spans;
}

}  // namespace tw::detail
