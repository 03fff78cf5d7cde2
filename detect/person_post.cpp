// The person post-passes over the whole text. Each takes the current span
// list and returns a new one sorted by start; they see the whole text at
// once, so a name one chunk found can be recognised in another.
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
#include "detect/pending_rules.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

SV slice(SV t, size_t s, size_t e) { return t.substr(s, e - s); }
SV before(SV t, size_t s, size_t n) {
  size_t from = s > n ? s - n : 0;
  return t.substr(from, s - from);
}

void sort_spans(std::vector<Span>& spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start() < b.start(); });
}

size_t letter_word_count(SV text) {
  static const Regex rx(UR"(\p{L}[\w'’-]+)");
  return rx.find_all(text).size();
}


S capitalised(SV w) {
  S l = lower_word(w);
  if (!l.empty()) l[0] = to_upper(S(1, l[0]))[0];
  return l;
}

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

const std::vector<Range>& FirmPhrases::ranges() {
  if (!ranges_) {
    ranges_.emplace();
    const WordIndex none;
    const WordIndex& words = words_ ? *words_ : none;
    for (const Match& m : _firm_phrases(words, text_)) ranges_->emplace_back(m.start(), m.end());
    for (const Match& m : _brand_phrases(words, text_)) ranges_->emplace_back(m.start(), m.end());
  }
  return *ranges_;
}

// ---- one-line signatures ----

std::vector<Range> _signature_names(const WordIndex& words, SV text) {
  std::vector<Range> out;
  for (const Match& m : _inline_signoffs(words, text)) {
    auto r = _trim_name(text, m.start(1), m.end(1));
    if (!r) continue;
    auto ws = words_of(slice(text, r->first, r->second));
    if (ws.size() < 2) continue;
    bool bad = std::any_of(ws.begin(), ws.end(), [](const S& w) {
      S lw = lower_word(strip_ends(w, U".'\u2019"));
      return tables_seam::NOT_NAMES().count(lw) || LOC_ORG_WORDS().count(lw) || ORG_FORM_WORDS().count(lw) ||
             tables_seam::ORG_SUFFIXES().count(lw);
    });
    S first = lower_word(strip_ends(ws[0], U".'\u2019"));
    if (bad || (tables_seam::english().count(first) && !_given_any().count(first)) ||
        _org_after(text, r->second))
      continue;
    out.push_back(*r);
  }
  return out;
}

std::vector<Span> _keep_signed_names(SV text, std::vector<Span> spans, const WordIndex* words) {
  std::vector<Span> added;
  RangeCover taken;
  for (const Span& s : spans) taken.add(s.start(), s.end());
  const WordIndex none;
  for (auto [a, b] : _signature_names(words ? *words : none, text))
    if (!taken.overlaps(a, b)) {
      added.emplace_back(a, b, std::string(PERSON), 0.6);
      taken.add(a, b);
    }
  if (added.empty()) return spans;
  spans.insert(spans.end(), added.begin(), added.end());
  sort_spans(spans);
  return spans;
}

// ---- document-type words before a name ----

std::vector<Span> _drop_doc_type_lead(SV text, std::vector<Span> spans) {
  static const Regex lead(UR"((\p{L}+)[ \t]+(?=\S))");
  std::vector<Span> out;
  // The last PERSON span starting at each offset, read once when first asked
  // for, so finding the name after a word costs a lookup, not a walk.
  std::unordered_map<size_t, size_t> person_at;
  bool person_at_read = false;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Span& sp = spans[i];
    bool looked = (sp.etype() == PERSON || sp.etype() == CITY) && _at_title_edge(text, sp.start());
    if (!looked) {
      out.push_back(sp);
      continue;
    }
    SV val = slice(text, sp.start(), sp.end());
    Match m;
    if (lead.match_at(val, 0, &m) && m.end() < val.size()) {
      SV word = m.str(val, 1);
      SV rest = val.substr(m.end());
      bool cut = sp.etype() == PERSON ? title_edge_word(word, rest, text)
                                      : (_compound_word(word) && is_family(LowerWord(rest)));
      if (cut) {
        out.emplace_back(sp.start() + m.end(), sp.end(), sp.etype(), sp.score());
        continue;
      }
      out.push_back(sp);
      continue;
    }
    if (sp.etype() == PERSON && all_letters(val)) {
      size_t k = sp.end();
      while (k < text.size() && k < sp.end() + 4 && (text[k] == U' ' || text[k] == U'\t')) ++k;
      if (!person_at_read) {
        for (size_t j = 0; j < spans.size(); ++j)
          if (spans[j].etype() == PERSON) person_at[spans[j].start()] = j;
        person_at_read = true;
      }
      const Span* next = nullptr;
      if (k > sp.end())
        if (auto it = person_at.find(k); it != person_at.end()) next = &spans[it->second];
      if (next) {
        auto nw = words_of(slice(text, next->start(), next->end()));
        if (!nw.empty() && title_edge_word(val, nw.back(), text)) continue;
      }
    }
    out.push_back(sp);
  }
  return out;
}

// ---- field labels read as names ----

namespace {

const Regex& TRAIL_LABEL_RX() {
  static const Regex rx(UR"((\s+)(\S+?)\.?[ \t]*[:：])");
  return rx;
}
const Regex& NAME_PART_RX() {
  static const Regex rx(UR"((?:Mc|Mac|O['’]|D['’]|De|Di|Da|Du|La|Le|Van|Von)?[A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][a-z\x{DF}-\x{FF}\x{100}-\x{17F}]{2,})");
  return rx;
}
const Regex& LABEL_END_RX() {
  static const Regex rx(UR"([ \t]*(?:[:：(]|\r?\n|\z))");
  return rx;
}
const Regex& NO_WORD_RX() {
  static const Regex rx(UR"((?i)(?:nr|no|nº|n°|nummer|number|num)\.?)");
  return rx;
}
const Regex& NUMBER_FIELD_RX() {
  static const Regex rx(UR"([ \t]*[:：][ \t]*[+-]?[€$£]? ?\d|[ \t]*[.:]?[ \t]*\d)");
  return rx;
}
const Regex& LINE_OPEN_RX() {
  static const Regex rx(UR"((?:^|\n)[ \t>*#•|-]*\z)");
  return rx;
}
const S& LABEL_TAIL_WORDS() {
  static const S s = UR"((?:[ \t]+[^\sA-Z\x{C0}-\x{DE}А-ЯЁ\d_\W][\w'’-]*){0,3})";
  return s;
}
const Regex& LABEL_COLON_RX() {
  static const Regex rx(LABEL_TAIL_WORDS() + UR"([ \t]*[:：][ \t]*(?=\S))");
  return rx;
}
const Regex& LABEL_ALONE_LINE_RX() {
  static const Regex rx(LABEL_TAIL_WORDS() + UR"([ \t]*[:：]?[ \t]*\r?\n[ \t>*#•|-]*)");
  return rx;
}

bool starts_person_of_two(size_t pos, const std::vector<Span>& spans, SV text) {
  return std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
    return s.etype() == PERSON && s.start() == pos && letter_word_count(slice(text, s.start(), s.end())) >= 2;
  });
}

}  // namespace

std::optional<size_t> _trailing_label_cut(SV text, const Span& span) {
  SV val = slice(text, span.start(), span.end());
  while (!val.empty() && space_char(val.back())) val.remove_suffix(1);
  size_t last_ws = val.size();
  while (last_ws > 0 && !space_char(val[last_ws - 1])) --last_ws;
  if (last_ws == 0) return std::nullopt;
  size_t ws_start = last_ws;
  while (ws_start > 0 && space_char(val[ws_start - 1])) --ws_start;
  Match m;
  if (!TRAIL_LABEL_RX().match_at(text, span.start() + ws_start, &m)) return std::nullopt;
  if (m.end(2) + 1 < span.start() + val.size()) return std::nullopt;
  SV head = val.substr(0, ws_start);
  if (head.empty() || !std::any_of(head.begin(), head.end(), [](char32_t c) { return is_letter(c); })) return std::nullopt;
  SV gap = m.str(text, 1);
  SV label = m.str(text, 2);
  bool line_break = gap.find(U'\n') != SV::npos;
  bool qualifies = line_break || !label_kinds(label).empty();
  if (!qualifies) {
    S bare(label);
    std::erase(bare, U'.');
    for (const S& part : [&] {
           std::vector<S> parts;
           S cur;
           for (char32_t c : bare + U"-") {
             if (c == U'-') {
               parts.push_back(cur);
               cur.clear();
             } else {
               cur += c;
             }
           }
           return parts;
         }()) {
      for (size_t k = 1; k < part.size(); ++k)
        if (is_lower(part[k - 1]) && is_upper(part[k]) && !NAME_PART_RX().full_match(part)) qualifies = true;
    }
    S letters = bare;
    std::erase(letters, U'-');
    auto head_words = words_of(head);
    bool head_upper = std::all_of(head_words.begin(), head_words.end(), [](const S& w) { return is_all_caps(w); });
    if (letters.size() >= 2 && is_all_caps(letters) && !head_upper) qualifies = true;
  }
  if (!qualifies) return std::nullopt;
  auto hw = words_of(head);
  if (hw.size() >= 2 || _given_any().count(LowerWord(hw[0]).view()) || line_break) {
    size_t end = span.start() + head.size();
    while (end > span.start() && space_char(text[end - 1])) --end;
    return end;
  }
  return std::nullopt;
}

bool _label_slot(SV text, const Span& span, const std::vector<Span>& spans) {
  if (span.start() != 0 && !LINE_OPEN_RX().contains(before(text, span.start(), 12))) return false;
  Match m;
  if (LABEL_COLON_RX().match_at(text, span.end(), &m)) {
    size_t vs = m.end();
    size_t le = text.find(U'\n', vs);
    SV line = slice(text, vs, le == SV::npos ? text.size() : le);
    return starts_person_of_two(vs, spans, text) && words_of(line).size() <= 4;
  }
  if (LABEL_ALONE_LINE_RX().match_at(text, span.end(), &m)) return starts_person_of_two(m.end(), spans, text);
  return false;
}

std::vector<Span> _field_label_persons(SV text, std::vector<Span> spans) {
  static const Regex word(UR"(\p{L}[\w'’-]+)");
  NameSet full_words;
  for (const Span& s : spans) {
    if (s.etype() != PERSON) continue;
    SV v = slice(text, s.start(), s.end());
    auto ws = word.find_all(v);
    if (ws.size() >= 2)
      for (const Match& w : ws) full_words.insert(casefold(w.str(v)));
  }
  std::vector<Span> out;
  for (const Span& sp : spans) {
    SV val0 = slice(text, sp.start(), sp.end());
    bool one_word = std::none_of(val0.begin(), val0.end(), [](char32_t c) { return space_char(c); });
    if (sp.etype() == CITY && one_word && _label_slot(text, sp, spans) && !_listed_name(val0) && !_known_place(val0))
      continue;
    if (sp.etype() != PERSON) {
      out.push_back(sp);
      continue;
    }
    size_t s = sp.start(), e = sp.end();
    if (auto cut = _trailing_label_cut(text, sp)) e = *cut;
    SV val = slice(text, s, e);
    Match m;
    // Each label test needs a label right at the span's start.
    const bool label_first = _label_span_at(text, s, &m);
    if (label_first && _label_span_whole(val) && LABEL_END_RX().match_at(text, e)) continue;
    if (label_first && m.end() > e && LABEL_END_RX().match_at(text, m.end())) continue;
    if (label_first && _label_span_at(val, 0, &m) && m.end() < val.size() &&
        (val[m.end()] == U' ' || val[m.end()] == U'\t')) {
      static const Regex colon_next(UR"([ \t]*[:=])");
      if (!colon_next.match_at(val, m.end())) {
        size_t ns = s + m.end();
        while (ns < e && (text[ns] == U' ' || text[ns] == U'\t')) ++ns;
        static const Regex next_cap(UR"([ \t]+(\p{Lu}[\w'’-]*))");
        Match n;
        if (next_cap.match_at(text, e, &n)) {
          SV w = n.str(text, 1);
          if (_namey(w) && !_ordinary_word(w) && !tables_seam::NOT_NAMES().count(LowerWord(w).view())) e = n.end();
        }
        if (ns < e && is_upper(text[ns])) out.emplace_back(ns, e, sp.etype(), sp.score());
        continue;
      }
    }
    auto ws = word_views(val);
    bool listed = std::any_of(ws.begin(), ws.end(), [](SV w) {
      S lw = lower_word(w);
      std::erase(lw, U'.');
      return is_given(lw) || is_family(lw);
    });
    if (!listed && ws.size() == 1 && full_words.count(casefold(ws[0]))) listed = true;
    if (!listed) {
      static const Regex colon_first(UR"([ \t]*[:：])");
      if (ws.size() == 1 && colon_first.match_at(text, e) && NUMBER_FIELD_RX().match_at(text, e)) continue;
      if (ws.size() == 2 && NO_WORD_RX().full_match(ws[1]) && NUMBER_FIELD_RX().match_at(text, e)) continue;
      if (ws.size() == 1 && _label_slot(text, Span(s, e, std::string(PERSON)), spans) && !_listed_name(ws[0])) continue;
    }
    out.emplace_back(s, e, sp.etype(), sp.score());
  }
  sort_spans(out);
  return out;
}

// ---- record lines and field slots ----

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
  // After its markers a slot's label holds word characters, quotes, dots,
  // hyphens, blanks, slashes and ampersands only, up to its ":" or "=":
  // only the places that reach one so are tried.
  auto reaches_mark = [&](size_t p) {
    const SV markers = U" \t>*#\u2022-", label = U"'\u2019.- \t/&";
    while (p < text.size() && markers.find(text[p]) != SV::npos) ++p;
    if (p >= text.size() || !pattern_word_char(text[p])) return false;
    while (p < text.size() && (pattern_word_char(text[p]) || label.find(text[p]) != SV::npos)) ++p;
    return p < text.size() && (text[p] == U':' || text[p] == U'=');
  };
  std::erase_if(starts, [&](size_t p) { return !reaches_mark(p); });
  return find_all_at(FIELD_SLOT_RX(), text, starts);
}

const Regex& ID_LABEL_TAIL_RX() {
  static const Regex rx(
      UR"((?i)(?:[ \t]*[(\[]?(?:ssn|sin|nino|ni|tin|itin|ein|tax[ \t]+(?:id|no\.?|number)|dob|d\.o\.b\.?|born|b\.|passport(?:[ \t]*no\.?)?|dl|licen[cs]e(?:[ \t]*no\.?)?|id|no\.?|#)(?:[ \t]*[:#])?)+[ \t]*\z)");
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
                                                 U"o.", U"rn", U"rt", U"dl", U"ce", U"se"};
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
const Regex& FIELD_SPLIT_RX() {
  static const Regex rx(UR"(\t|\||;|,|[ \t]{2,}|[ \t][-–—][ \t])");
  return rx;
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

std::vector<Span> _slot_record_persons(SV text, std::vector<Span> spans, FirmPhrases* firms_in) {
  std::vector<Value> values;
  // The name shape of a value depends on its text alone: each text is read once.
  std::unordered_map<SV, std::string> shapes;
  auto shape_of = [&](Range r) -> const std::string& {
    SV val = slice(text, r.first, r.second);
    auto it = shapes.find(val);
    if (it == shapes.end()) it = shapes.emplace(val, _name_shaped(val)).first;
    return it->second;
  };
  std::map<Range, std::string> slots;  // value range -> strength
  std::set<Range> cue_pairs, record_values, record_leads;
  std::set<Value> seen_values;
  auto add_value = [&](Value v) {
    if (seen_values.insert(v).second) values.push_back(v);
  };
  for (const Match& m : _speakers(text)) add_value({m.start(1), m.end(1), m.end(1)});
  // The speaker of a subtitle transcript's cue: "<v Priya Raman>Morning".
  static const Regex voice_tag(U"<v(?:\\.[\\w-]+)*[ \t]+(" + NAME_RUN() + U")[ \t]*>");
  if (text.find(U"<v") != SV::npos)
    for (const Match& m : voice_tag.find_all(text)) add_value({m.start(1), m.end(1), m.end(1)});
  for (const Match& m : _field_slots(text)) {
    Range r{m.start(2), m.end(2)};
    if (slots.count(r) || shape_of(r).empty()) continue;
    slots[r] = _slot_strength(m.str(text, 1));
    add_value({r.first, r.second, r.second});
  }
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
  // Record lines: the lines of identity numbers, dates of birth, addresses, phones and e-mail addresses.
  // Their anchors are kept by start, so a line and each of its segments reach
  // their own by bisection: many record lines, or one long line of many
  // addresses, cost linear time.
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
    last_nl = text.find(U'\n', ls);
    size_t le = text.find(U'\n', anchor.end());
    if (le == SV::npos) le = text.size();
    const std::vector<const Span*> anchors(first_from(record_anchors, ls), first_from(record_anchors, le));
    size_t street_end = SV::npos;  // the earliest end of a street address on the line
    for (const Span* a : anchors)
      if (a->etype() == STREET_ADDRESS) street_end = std::min(street_end, a->end());
    bool contact_only = std::none_of(anchors.begin(), anchors.end(), [](const Span* a) { return is_record_type(a->etype()); });
    SV line = slice(text, ls, le);
    std::vector<Range> segs;
    size_t pos = 0;
    for (const Match& m : FIELD_SPLIT_RX().find_all(line)) {
      segs.emplace_back(ls + pos, ls + m.start());
      pos = m.end();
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
  if (values.empty()) return spans;
  std::map<Range, std::string> verdict;
  for (const Value& v : values) verdict[{v.start, v.end}] = shape_of({v.start, v.end});
  for (const auto& [r, strength] : slots) {
    if (strength != "person" && strength != "cue" && !(record_values.count(r) && strength.empty())) verdict[r] = "";
    else if (cue_pairs.count(r) && verdict[r] == "maybe") verdict[r] = "yes";
  }
  for (const Range& r : record_leads)
    if (verdict[r] == "maybe" && _family_tail(slice(text, r.first, r.second))) verdict[r] = "yes";
  // Second opinion: the undecided values read again on their own.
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
  if (added.empty()) return spans;
  std::vector<Span> out;
  for (size_t i = 0; i < spans.size(); ++i)
    if (!dropped.count(i)) out.push_back(spans[i]);
  out.insert(out.end(), added.begin(), added.end());
  sort_spans(out);
  return out;
}

// ---- lone given names ----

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
      UR"(brother|kids|children|parents|line[ \t]+manager|colleagues?|birthday)(?![\w'’-])(?![ \t]+(?:city|cities|)"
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
}  // namespace

std::vector<Span> _lone_given_persons(SV text, std::vector<Span> spans) {
  static const Regex cap_before(UR"(\p{Lu}[\w'’-]*[ \t]+\z)");
  static const Regex subject_start(UR"((?:^|[.!?:][ \t]+|\|[ \t]*|^[ \t]*[-*•>#]+[ \t]+)\z)");
  static const Regex cap_or_amp(UR"([ \t]+\p{Lu}|[ \t]*&)");
  // A place or a firm is called, asked and told only by a verb addressed to
  // it or the words that open or copy in a letter. A verb that ends in one of
  // these prepositions only says where something goes or comes from
  // ("escalated to", "heard from"), and a label before the word ("a student
  // in", "name") is no address: both fit a branch or a town as well.
  static const Regex preposition_before(UR"((?i)(?<![\w'’-])(?:to|for|with|by|from|per|on)[ \t]+\z)");
  // Speaking, meeting or checking with someone is done with people alone
  // ("I spoke to Jordan", "met with Ivy", "check with June"): there the
  // preposition does not count.
  static const Regex talk_before(
      UR"((?i)(?<![\w'’-])(?:spoke|speak(?:s|ing)?|talk(?:ed|s|ing)?|chat(?:ted|s|ting)?|met|meet(?:s|ing)?|)"
      UR"(check(?:ed|s|ing)?|confirm(?:ed|s|ing)?|liais(?:e|ed|es|ing)|)"
      UR"(caught[ \t]+up|catch(?:es|ing)?[ \t]+up|follow(?:ed|s|ing)?[ \t-]?up)[ \t]+(?:to|with)[ \t]+\z)");
  // A time word may open the sentence before the name ("Yesterday Jordan
  // called me").
  static const Regex time_then_subject(
      UR"((?:^|[.!?:][ \t]+)(?:Yesterday|Today|Tonight|Earlier|Later|Then|This[ \t]+(?:morning|afternoon|evening))[ \t]*,?[ \t]+\z)");
  // "X and I" opening a sentence pairs the name with the speaker ("Will and
  // I reviewed it").
  static const Regex and_speaker_after(UR"([ \t]+and[ \t]+I[ \t]+\p{Ll})");
  // "and" or "but" opens a clause with a subject of its own, perhaps after a
  // time word ("Marcus reviewed it and Hope has signed off", "and later
  // Will and I met the client").
  static const Regex clause_start(UR"((?<![\w'’-])(?:and|but)[ \t]+(?:(?:then|later|now)[ \t]+)?\z)");
  // Signing off, approving, reviewing or replying is done by people, never by
  // a month, a season or a feeling ("Hope has signed off", "Will approved
  // it"); a country signs and a firm approves, so this holds for words that
  // are no firm alone. After a month the words may say what was done in it
  // ("April and May approved by the board"), so a month needs "has" or
  // "had" before them ("and June has signed off").
  static const S signed_off = UR"((?:signed(?:[ \t]+off)?|approved|reviewed|replied|agreed)(?![\w'’-])(?![ \t]+by(?![\w'’-])))";
  static const Regex word_deed_after(UR"([ \t]+(?:(?:has|had|just|also|already)[ \t]+)*)" + signed_off);
  static const Regex month_deed_after(UR"([ \t]+(?:(?:just|also|already)[ \t]+)?ha[sd][ \t]+(?:(?:just|also|already)[ \t]+)?)" +
                                      signed_off);
  // Sending someone a piece of one's own work is done by people: a country
  // or a town sends no drafts ("Jordan sent me the final version"), and a
  // firm, which sends cards and statements, is left out ("Chase sent me a
  // new card").
  static const Regex sent_work_after(
      UR"([ \t]+(?:(?:just|also|already)[ \t]+)?sent[ \t]+(?:me|us)[ \t]+(?:over[ \t]+)?(?:her|his|)"
      UR"((?:(?:the|a|an|some|their)[ \t]+)?(?:[\w'’-]+[ \t]+){0,2}(?:drafts?|versions?|minutes|notes|slides|deck|)"
      UR"(edits|comments|feedback|agenda|summary|link|photos|pictures|CV|résumé|resume|spreadsheet|redlines?|markup))(?![\w'’-]))");
  static const Regex letter_before(UR"((?i)(?<![\w'’-])(?:dear|thanks|thank[ \t]+you|cc|attn)[ \t]*:?[ \t]+\z)");
  // Looping someone in, or copying them on a mail, addresses a person
  // ("loop in Summer", "I cc'd June"). Copying or bringing in before a place,
  // a firm or a month may say where, what or when ("the files copied in
  // Sydney", "the rules brought in April"), so there only the other words
  // count ("bring in Summer").
  static const Regex looped_in_before(UR"((?i)(?<![\w'’-])(?:loop(?:ed|s|ing)?[ \t]+in|b?cc['’]?(?:d|ed))[ \t]+\z)");
  static const Regex copied_in_before(
      UR"((?i)(?<![\w'’-])(?:cop(?:y|ied|ying)|bring(?:s|ing)?|brought)[ \t]+in[ \t]+\z)");
  // A month right before a lower-case noun dates it ("chase April
  // invoices"); after a person addressed come words like these instead ("ask
  // April to call", "tell June the news", "thank May for it").
  static const Regex month_noun_after(
      UR"([ \t]+(?!(?:to|the|a|an|about|that|for|if|whether|when|what|how|why|where|who|and|or|but|on|in|at|of|with|by|)"
      UR"(from|before|after|until|till|since|during|over|via|regarding|instead|right|straight|)"
      UR"(back|know|please|again|now|today|tomorrow|yesterday|tonight|first|directly|asap|so|as|too|also|once|soon|)"
      UR"(later|here|there|all|both|some|any|everything|anything|something|nothing|we|you|he|she|they|it|me|us|him|her|)"
      UR"(them|my|our|your|his|their|its|this|these|those)(?![\w'’-]))\p{Ll})");
  // "a tool called Summer" names a thing: "called" addresses the word only
  // after someone who does the calling.
  static const Regex called_before(UR"((?i)(?<![\w'’-])called[ \t]+\z)");
  static const Regex caller_called(
      UR"((?<![\w'’-])(?:I|[Ww]e|[Yy]ou|[Tt]hey|[Ss]?[Hh]e)(?:[ \t]+(?:just|also|then|already|finally))?[ \t]+called[ \t]+\z)");
  // A number after the word makes it a date ("call May 5th").
  static const Regex number_after(UR"([ \t]*\d)");
  // The joins of a list of names, and a list going on after a word that a
  // comma joined to the name before it ("Marcus, Ivy and Dawn"): "Hi
  // Marcus, Hope you are well" has none.
  static const Regex and_or_join(UR"([ \t]+(?:and|or|&)[ \t]+)");
  static const Regex comma_join(UR"([ \t]*,[ \t]+)");
  static const Regex list_goes_on(UR"((?:[ \t]*,|[ \t]+(?:and|or|&))[ \t]+\p{Lu})");
  std::vector<Span> added;
  const NameHeads heads(text);
  RangeCover found, found_but_towns;
  std::set<Range> towns;  // the towns of one word, which a place-named person may take
  // Found persons that are no words, by start and by end: a word-named
  // person may be listed with them.
  std::map<size_t, size_t> plain_persons, plain_person_starts;
  RangeCover persons;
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
  std::set<Range> taken_towns;
  // Whether a word can be a spreadable given name and no English word, or a
  // given name that is also a place or a firm, or one that is also a word,
  // depends on the word alone: each distinct word is judged once.
  struct GivenKind {
    bool lone, placed, wordy, firm;
  };
  std::unordered_map<SV, GivenKind> given_kinds;
  auto given_kind = [&](SV w) {
    auto it = given_kinds.find(w);
    if (it == given_kinds.end()) {
      const LowerWord lw(w);
      const bool lone = _spreadable_given(w) && !tables_seam::english().count(lw.view());
      const bool firm = tables_seam::EPONYMOUS_BRANDS().count(lw.view()) || tables_seam::brand_words().count(lw.view());
      it = given_kinds.emplace(w, GivenKind{lone, !lone && _place_or_firm_given(w), !lone && _word_given(w), firm})
               .first;
    }
    return it->second;
  };
  // Whether the word at [s, e) is listed with a found person that is no
  // word: joined by "and", "or" or "&" on either side, or by a comma to the
  // name before it inside a list, unless the word is also a place, which a
  // comma joins to another ("Preston, Victoria, Australia"). A month so
  // joined still names the month ("Marcus in March and June"), unless the
  // two open their sentence and a verb follows them ("Marcus and June will
  // attend").
  auto listed_with_plain_person = [&](size_t s, size_t e, SV w, bool place) {
    const bool month = month_word(w);
    auto pair_is_subject = [&](size_t first, size_t last) {
      const size_t ls = text.rfind(U'\n', first == 0 ? 0 : first - 1);
      const size_t from = (ls == SV::npos || first == 0) ? 0 : ls + 1;
      return subject_start.contains(slice(text, std::max(from, first >= 40 ? first - 40 : 0), first)) &&
             VERB_RX().match_at(text, last);
    };
    auto left = plain_persons.upper_bound(s);
    if (left != plain_persons.begin()) {
      --left;
      const SV gap = slice(text, left->first, s);
      const bool joined =
          and_or_join.full_match(gap) || (!place && comma_join.full_match(gap) && list_goes_on.match_at(text, e));
      if (joined && (!month || pair_is_subject(left->second, e))) return true;
    }
    auto right = plain_person_starts.lower_bound(e);
    if (right != plain_person_starts.end() && and_or_join.full_match(slice(text, e, right->first)) &&
        (!month || pair_is_subject(s, right->second)))
      return true;
    return false;
  };
  for (const auto& [s, e, possessive] : lone_capitals_and_possessives(text)) {
    const SV w = slice(text, s, e);
    // A given name that is also a place or a firm needs a plainer cue, and
    // takes the place of the town read there. So does a given name that is
    // also a word ("Hope", "June", "Will"), which may also be listed with a
    // plain name.
    const auto [lone, placed, wordy, firm] = given_kind(w);
    if (!lone && !placed && !wordy) continue;
    const bool plain_cue = placed || wordy;
    if (possessive && !plain_cue) continue;
    const bool taken = plain_cue ? found_but_towns.overlaps(s, e) || (found.overlaps(s, e) && !towns.count({s, e}))
                                 : found.overlaps(s, e);
    if (taken) continue;
    if (_org_after(text, e) || heads(w)) continue;
    // A capitalised word right before it makes it part of a longer name,
    // unless that word is itself the cue (Dear Priya).
    S prefix = _line_prefix(text, s, 40);
    const std::string cue = _person_cue_before(text, s);
    if (cap_before.contains(prefix) && cue.empty() && !(plain_cue && time_then_subject.contains(prefix))) continue;
    size_t ls = text.rfind(U'\n', s == 0 ? 0 : s - 1);
    ls = (ls == SV::npos || s == 0) ? 0 : ls + 1;
    if (s > 0 && text[s - 1] == U'\n') ls = s;
    SV line_before = slice(text, std::max(ls, s >= 40 ? s - 40 : 0), s);
    SV three = text.substr(e, std::min<size_t>(3, text.size() - e));
    // A capital or "&" right after it makes it part of a longer name, unless
    // the capital is the speaker's "I" ("Tell Jordan I said thanks").
    size_t next = e;
    while (next < text.size() && (text[next] == U' ' || text[next] == U'\t')) ++next;
    const bool cap_after = cap_or_amp.match_at(three, 0) && !_speaker_i(text, next);
    if (plain_cue) {
      // "the Dallas office", "Austin, TX", "Chase Bank", "the Ivy restaurant"
      // and a heading's words name the place, the firm or the thing
      // whatever comes before them.
      SV thirty = text.substr(e, std::min<size_t>(30, text.size() - e));
      if (cap_after || VENUE_AFTER_RX().match_at(text, e) || PLACE_AFTER_RX().match_at(thirty, 0) ||
          heading_line(text, s, e, persons) || (wordy && number_after.match_at(text, e)))
        continue;
      const bool month = month_word(w);
      const bool copied_in = looped_in_before.contains(prefix) ||
                             (wordy && !placed && !firm && !month && copied_in_before.contains(prefix));
      const bool addressed = (!preposition_before.contains(prefix) || talk_before.contains(prefix)) &&
                             (letter_before.contains(prefix) || copied_in ||
                              (_contact_verb_before(prefix) &&
                               !(wordy && called_before.contains(prefix) && !caller_called.contains(prefix)))) &&
                             !(month && !talk_before.contains(prefix) && month_noun_after.match_at(text, e));
      const bool deed = (subject_start.contains(line_before) || time_then_subject.contains(line_before) ||
                         clause_start.contains(line_before)) &&
                        (PERSON_DEED_AFTER_RX().match_at(text, e) || and_speaker_after.match_at(text, e) ||
                         (wordy && !firm && (month ? month_deed_after : word_deed_after).match_at(text, e)) ||
                         (!firm && sent_work_after.match_at(text, e)));
      if (possessive ? !(KIN_AFTER_RX().match_at(text, e) || (!month && PAPERS_AFTER_RX().match_at(text, e)))
                     : !addressed && !deed && !(wordy && listed_with_plain_person(s, e, w, placed)))
        continue;
      if (towns.count({s, e})) taken_towns.insert({s, e});
      added.emplace_back(s, e, std::string(PERSON), 0.5);
      continue;
    }
    bool subject = subject_start.contains(line_before) && VERB_RX().match_at(text, e);
    if (!subject && (cue != "strong" || cap_after)) continue;
    added.emplace_back(s, e, std::string(PERSON), 0.5);
  }
  if (added.empty()) return spans;
  if (!taken_towns.empty())
    std::erase_if(spans, [&](const Span& k) { return k.etype() == CITY && taken_towns.count({k.start(), k.end()}); });
  spans.insert(spans.end(), added.begin(), added.end());
  sort_spans(spans);
  return spans;
}

// ---- spreading known names ----

std::vector<Span> _propagate_known_names(SV text, std::vector<Span> spans, FirmPhrases* firms) {
  std::vector<Range> groups;
  for (const Span& s : spans) {
    if (s.etype() != PERSON) continue;
    if (!groups.empty() && s.start() == groups.back().second + 1 &&
        (text[groups.back().second] == U' ' || text[groups.back().second] == U'\t'))
      groups.back().second = s.end();
    else
      groups.emplace_back(s.start(), s.end());
  }
  if (groups.empty()) return spans;
  KnownNameParts known = _known_name_parts(text, groups);
  if (known.given.empty() && known.family.empty() && known.family_alone.empty()) return spans;

  for (Span& s : spans) {
    if (s.etype() != CITY) continue;
    S t(slice(text, s.start(), s.end()));
    if ((known.given.count(t) || known.family.count(t)) && !tables_seam::world_places().count(LowerWord(t).view()) &&
        !_town_context(text, s.start(), s.end()))
      s = Span(s.start(), s.end(), std::string(PERSON), s.score());
  }

  RangeCover taken;
  for (const Span& s : spans) taken.add(s.start(), s.end());
  FirmPhrases own_firms(text);
  for (Range r : (firms ? *firms : own_firms).ranges()) taken.add(r.first, r.second);
  std::vector<Span> put_spans;
  auto put = [&](size_t a, size_t b) {
    put_spans.emplace_back(a, b, std::string(PERSON), 0.5);
    taken.add(a, b);
  };
  static const Regex street_after(U"[ \\t]+" + STREET_SUFFIX + U"\\b");
  auto longest_first = [](const NameSet& set) {
    std::vector<S> v(set.begin(), set.end());
    std::sort(v.begin(), v.end(), [](const S& a, const S& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    return v;
  };
  // Every accepted occurrence of a one-word name is a whole run of word
  // characters, and every name form here begins with a capital, so such names
  // are looked up among the capitalised runs, read once.
  NameSet wanted;
  for (const S& g : known.given) wanted.insert(g);
  for (const NameSet* set : {&known.family, &known.family_alone})
    for (const S& f : *set) {
      wanted.insert(f);
      wanted.insert(to_upper(f));
    }
  std::unordered_set<SV> seen_groups;  // a name mentioned again adds nothing
  for (Range g : groups) {
    if (!seen_groups.insert(slice(text, g.first, g.second)).second) continue;
    auto ws = words_of(slice(text, g.first, g.second));
    if (ws.empty()) continue;
    S last = strip_ends(ws.back(), U".,;:'\u2019");
    wanted.insert(last);
    wanted.insert(to_upper(last));
  }
  std::unordered_map<S, std::vector<size_t>> runs;
  for (size_t i = 0; i < text.size();) {
    if (!word_char(text[i])) {
      ++i;
      continue;
    }
    size_t e = i;
    while (e < text.size() && word_char(text[e])) ++e;
    char32_t c = text[i];
    if ((c >= U'A' && c <= U'Z') || (c >= 128 && is_upper(c))) {
      const SV run = text.substr(i, e - i);
      if (wanted.count(run)) runs[S(run)].push_back(i);
    }
    i = e;
  }
  auto occurrences = [&](const S& form, auto&& fn) {
    if (!form.empty() && is_upper(form[0]) &&
        std::all_of(form.begin(), form.end(), [&](char32_t c) { return word_char(c); })) {
      auto it = runs.find(form);
      if (it == runs.end()) return;
      for (size_t pos : it->second) fn(pos, pos + form.size());
      return;
    }
    size_t pos = 0;
    while ((pos = text.find(form, pos)) != SV::npos) {
      fn(pos, pos + form.size());
      pos += 1;
    }
  };
  auto edge_before_ok = [&](size_t a, bool slash) {
    if (a == 0) return true;
    char32_t c = text[a - 1];
    if (word_char(c) || c == U'.' || c == U'@' || c == U'-' || (slash && c == U'/')) return affix_hyphen_before(text, a);
    return true;
  };
  auto edge_after_ok = [&](size_t b, bool possessive) {
    if (b >= text.size()) return true;
    char32_t c = text[b];
    if (possessive && b + 1 < text.size() && (c == U'\'' || c == U'\u2019') && text[b + 1] == U's' &&
        (b + 2 >= text.size() || !word_char(text[b + 2])))
      return true;
    bool dot_letter = c == U'.' && b + 1 < text.size() && is_letter(text[b + 1]);
    if (word_char(c) || c == U'@' || c == U'-' || dot_letter) return affix_hyphen_after(text, b);
    return true;
  };
  // Given names, longest first.
  for (const S& g : longest_first(known.given)) {
    // "a Sandeep" still speaks of someone called so; "a Ford", "the Crystal"
    // and "the Jordan" speak of a firm's product, a thing or a place.
    const bool thing_too = _thing_too(g);
    occurrences(g, [&](size_t a, size_t b) {
      if (!edge_before_ok(a, false) || !edge_after_ok(b, false)) return;
      if (taken.overlaps(a, b) || _org_after(text, b) || street_after.match_at(text, b)) return;
      // The same word where a thing or a place stands is that thing or place:
      // "Mr Ford bought a Ford", "Georgia Smith moved to Georgia".
      if ((thing_too && _article_before(text, a)) || _joined_place(text, a, b) ||
          (_known_place(g) && _town_context(text, a, b, true)))
        return;
      put(a, b);
    });
  }
  // Family names, known and found alone, longest first.
  NameSet all_family = known.family;
  all_family.insert(known.family_alone.begin(), known.family_alone.end());
  static const Regex cap_follow(UR"([ \t]+(?:&[ \t]+)?[A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][a-z\x{DF}-\x{F6}\x{F8}-\x{FF}\x{100}-\x{17F}])");
  static const Regex word_before(UR"(([A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][\w'’-]*)[ \t]+\z)");
  for (const S& f : longest_first(all_family)) {
    bool known_family = known.family.count(f) > 0;
    const bool thing_too = _thing_too(f);
    for (const S& form : {f, to_upper(f)}) {
      occurrences(form, [&](size_t a, size_t b) {
        if (!edge_before_ok(a, true) || !edge_after_ok(b, true)) return;
        if (taken.overlaps(a, b) || _org_after(text, b) || cap_follow.match_at(text, b) ||
            street_after.match_at(text, b))
          return;
        if (tables_seam::PLACES().count(LowerWord(f).view()) && _town_context(text, a, b)) return;
        // "a Hoover" is the firm's product; "the Smith family" is still the
        // Smiths, so only "a" and "an" count here.
        if (thing_too && _article_before(text, a, true)) return;
        Match wb;
        SV b30 = before(text, a, 30);
        if (word_before.search(b30, wb)) {
          SV w = wb.str(b30, 1);
          size_t ws = a - b30.size() + wb.start(1);
          S cap = capitalised(w);
          S lw = lower_word(w);
          if (_ordinary_word(cap) || tables_seam::english().count(lw) || tables_seam::TITLES().count(lw) || has_digit(w) ||
              _compound_word(w)) {
            if (known_family) put(a, b);
            return;
          }
          if (_namey(cap) && !_wordlike(cap) && !tables_seam::PLACES().count(lw) && !tables_seam::ORG_SUFFIXES().count(lw) &&
              !ORG_FORM_WORDS().count(lw) && !is_industry(cap) && !taken.overlaps(ws, a) &&
              is_all_caps(w) == is_all_caps(form)) {
            put(ws, b);
          }
          return;
        }
        if (known_family) put(a, b);
      });
    }
  }
  // Family names of full names after a record code at a title edge.
  static const Regex code(UR"([A-Z]{1,3}-?[0-9]{1,5}[A-Z]?)");
  static const Regex digits34(UR"([0-9]{3,4})");
  static const Regex family_shape(UR"([A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][a-z\x{DF}-\x{F6}\x{F8}-\x{FF}\x{100}-\x{17F}]+(?:-[A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][a-z\x{DF}-\x{F6}\x{F8}-\x{FF}\x{100}-\x{17F}]+)?|\p{Lu}{2,})");
  NameSet tails;
  for (Range g : groups) {
    SV gt = slice(text, g.first, g.second);
    if (gt.find(U'\n') != SV::npos) continue;
    auto ws = words_of(gt);
    if (ws.size() < 2 || ws.size() > 3 || tables_seam::TITLES().count(LowerWord(ws[0]).view())) continue;
    S last = strip_ends(ws.back(), U".,;:'\u2019");
    S ll = lower_word(last);
    if (family_shape.full_match(last) && !tables_seam::TITLES().count(ll) && !tables_seam::ORG_SUFFIXES().count(ll) &&
        !ORG_FORM_WORDS().count(ll))
      tails.insert(last);
  }
  static const Regex token_before(UR"((\S+)[ \t]+\z)");
  for (const S& f : longest_first(tails)) {
    for (const S& form : {f, to_upper(f)}) {
      occurrences(form, [&](size_t a, size_t b) {
        bool after_blank = a > 0 && (text[a - 1] == U' ' || text[a - 1] == U'\t');
        bool hyph = a > 0 && text[a - 1] == U'-';
        if (!after_blank && !affix_hyphen_before(text, a) && !hyph) return;
        if (!edge_after_ok(b, false) || cap_follow.match_at(text, b)) return;
        if (taken.overlaps(a, b) || _org_after(text, b)) return;
        S lf = lower_word(f);
        bool placey = tables_seam::PLACES().count(lf) || tables_seam::non_personal_places().count(lf);
        if (placey && _town_context(text, a, b)) return;
        if (!hyph) {
          SV b30 = before(text, a, 30);
          Match tm;
          if (!token_before.search(b30, tm)) return;
          size_t ts = a - b30.size() + tm.start(1);
          SV tok = tm.str(b30, 1);
          if (!_at_title_edge(text, ts)) return;
          bool ok = code.full_match(tok) || (digits34.full_match(tok) && !placey) ||
                    (all_letters(tok) && title_edge_word(tok, f, text));
          if (!ok) return;
        }
        put(a, b);
      });
    }
  }
  // Coordinated given names: "Ana, Ben and Carla".
  std::vector<Range> look;
  for (const Span& s : spans)
    if (s.etype() == PERSON) look.emplace_back(s.start(), s.end());
  for (const Span& s : put_spans) look.emplace_back(s.start(), s.end());
  static const S cap_word = UR"([A-Z\x{C0}-\x{D6}\x{D8}-\x{DE}\x{100}-\x{17F}][a-z\x{DF}-\x{F6}\x{F8}-\x{FF}\x{100}-\x{17F}]{2,})";
  static const Regex next_rx(UR"((?:,| and| &)[ \t]+()" + cap_word + UR"()(?![\w@-]|\.\p{L}))");
  static const Regex prev_rx(UR"((?<![\w.@-])()" + cap_word + UR"()(?:,|[ \t]+(?:and|&))[ \t]+\z)");
  static const Regex cap_after(UR"([ \t]+(?:&[ \t]+)?\p{Lu})");
  auto try_word = [&](size_t a, size_t b) {
    SV w = slice(text, a, b);
    if (taken.overlaps(a, b) || !_spreadable_given(w) || cap_after.match_at(text, b) || _org_after(text, b))
      return false;
    put(a, b);
    look.emplace_back(a, b);
    return true;
  };
  std::set<Range> seen;
  while (!look.empty()) {
    Range r = look.back();
    look.pop_back();
    if (!seen.insert(r).second) continue;
    Match m;
    if (next_rx.match_at(text, r.second, &m)) try_word(m.start(1), m.end(1));
    SV b30 = before(text, r.first, 30);
    if (prev_rx.search(b30, m)) try_word(r.first - b30.size() + m.start(1), r.first - b30.size() + m.end(1));
  }
  if (put_spans.empty()) return spans;
  spans.insert(spans.end(), put_spans.begin(), put_spans.end());
  sort_spans(spans);
  return spans;
}

}  // namespace tw::detail
