// The person post-passes over the whole text. Each takes the current span
// list and returns a new one sorted by start; they see the whole text at
// once, so a name one chunk found can be recognised in another. This file
// holds the firm phrases they share, signatures, document-type words and
// field labels; record lines, lone given names and the spreading of known
// names have files of their own.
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
#include "detect/language.h"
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

// Each match needs a letter plus at least one more character, so a lone initial is not counted:
// "J. Smith" gives 1 and "Jo Smith" gives 2.
size_t letter_word_count(SV text) {
  static const Regex rx(UR"(\p{L}[\w'’-]+)");
  return rx.find_all(text).size();
}

}  // namespace

// The work is done on the first call and kept, so later calls return the same list. Brand phrases
// are appended after firm phrases, so callers must not expect the list to be ordered by start.
// Without a word index, an empty one is used.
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
  // Group 1 of each sign-off match is the candidate name. It must survive trimming with at least
  // two words, then pass the word-list tests and the check for an organisation form after it.
  std::vector<Range> out;
  for (const Match& m : _inline_signoffs(words, text)) {
    auto r = _trim_name(text, m.start(1), m.end(1));
    if (!r) continue;
    auto ws = words_of(slice(text, r->first, r->second));
    if (ws.size() < 2) continue;
    // One listed word anywhere rejects the whole name. Periods and apostrophes are stripped from
    // the ends first, so that "Ltd." is looked up as "ltd".
    bool bad = std::any_of(ws.begin(), ws.end(), [](const S& w) {
      S lw = lower_word(strip_ends(w, U".'\u2019"));
      return tables_seam::NOT_NAMES().count(lw) || LOC_ORG_WORDS().count(lw) || ORG_FORM_WORDS().count(lw) ||
             tables_seam::ORG_SUFFIXES().count(lw);
    });
    // An ordinary English first word rejects the candidate unless it is also a given name, so
    // names that double as English words still pass.
    S first = lower_word(strip_ends(ws[0], U".'\u2019"));
    if (bad || (tables_seam::english().count(first) && !_given_any().count(first)) ||
        _org_after(text, r->second))
      continue;
    out.push_back(*r);
  }
  return out;
}

// Adds signature names only where no span of any type already lies, so earlier findings win. Each
// added range joins the cover too, which stops two overlapping sign-offs from both being added. If
// nothing is added, the list goes back untouched and unsorted.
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
  // The lookahead leaves the next character unconsumed, so the match ends exactly where the rest
  // of the span begins. A hyphenated first word does not match, because the letters must run
  // straight into a blank.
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
      // A city is cut on stricter terms than a person: the lead must be a compound word and
      // everything after it must be a family name.
      bool cut = sp.etype() == PERSON ? title_edge_word(word, rest, text)
                                      : (_compound_word(word) && is_family(LowerWord(rest)));
      if (cut) {
        // Only the start moves; type and score stay. If "Invoice" is cut from "Invoice Miller" at
        // 10 to 24, the match ends at 8 and the new span runs from 18 to 24.
        out.emplace_back(sp.start() + m.end(), sp.end(), sp.etype(), sp.score());
        continue;
      }
      out.push_back(sp);
      continue;
    }
    // Here the span is a single word, so the name it may introduce can only be a separate PERSON
    // span, one to four blanks further on. If the word proves to be a document type, the whole
    // span is dropped, since the next one already holds the name.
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
// Full-matches ordinary capitalised names, including those with an inner capital after a prefix,
// such as "McDonald". This keeps the inner-capital test in _trailing_label_cut from taking them
// for labels.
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
// Either a colon with an optional sign and currency mark before a digit, as in ": € 40", or a
// digit after at most one period or colon, as in ". 12".
const Regex& NUMBER_FIELD_RX() {
  static const Regex rx(UR"([ \t]*[:：][ \t]*[+-]?[€$£]? ?\d|[ \t]*[.:]?[ \t]*\d)");
  return rx;
}
// Anchored at the end of its input, so it must be run on the text before a span, not on the whole
// text.
const Regex& LINE_OPEN_RX() {
  static const Regex rx(UR"((?:^|\n)[ \t>*#•|-]*\z)");
  return rx;
}
// Up to three further words that do not start with a capital, so a label may run on, as in "Name
// of holder:". A capitalised word stops the run.
const S& LABEL_TAIL_WORDS() {
  static const S s = UR"((?:[ \t]+[^\sA-Z\x{C0}-\x{DE}А-ЯЁ\d_\W][\w'’-]*){0,3})";
  return s;
}
// The match ends on the first character of the value, where a PERSON span can be looked up by its
// start. A line break after the colon makes it fail; that layout belongs to LABEL_ALONE_LINE_RX.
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

// Finds where a PERSON span should end when its last word is really the next field's label. For
// "Anna Berg\nPhone" followed by a colon, the head is "Anna Berg", the line break qualifies the
// label, and the result is offset 9 from the span's start. Returns nothing when no cut is
// justified.
std::optional<size_t> _trailing_label_cut(SV text, const Span& span) {
  SV val = slice(text, span.start(), span.end());
  while (!val.empty() && space_char(val.back())) val.remove_suffix(1);
  size_t last_ws = val.size();
  while (last_ws > 0 && !space_char(val[last_ws - 1])) --last_ws;
  if (last_ws == 0) return std::nullopt;
  size_t ws_start = last_ws;
  while (ws_start > 0 && space_char(val[ws_start - 1])) --ws_start;
  Match m;
  // Matched against the full text rather than the span, because the colon that proves a label
  // usually lies just past the span's end.
  if (!TRAIL_LABEL_RX().match_at(text, span.start() + ws_start, &m)) return std::nullopt;
  // The label must reach the end of the span. One character of slack allows for a closing period,
  // which group 2 leaves out.
  if (m.end(2) + 1 < span.start() + val.size()) return std::nullopt;
  SV head = val.substr(0, ws_start);
  if (head.empty() || !std::any_of(head.begin(), head.end(), [](char32_t c) { return is_letter(c); })) return std::nullopt;
  SV gap = m.str(text, 1);
  SV label = m.str(text, 2);
  bool line_break = gap.find(U'\n') != SV::npos;
  // A line break or a known label is enough. Otherwise the word's shape has to show that it is not
  // part of the name.
  bool qualifies = line_break || !label_kinds(label).empty();
  if (!qualifies) {
    S bare(label);
    std::erase(bare, U'.');
    for (const S& part : [&] {
           std::vector<S> parts;
           S cur;
           // The added hyphen flushes the last part, so every piece between hyphens is tested.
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
      // A capital straight after a small letter, as in "accountNo", marks a label unless the part
      // has the form of a prefixed name.
      for (size_t k = 1; k < part.size(); ++k)
        if (is_lower(part[k - 1]) && is_upper(part[k]) && !NAME_PART_RX().full_match(part)) qualifies = true;
    }
    S letters = bare;
    std::erase(letters, U'-');
    auto head_words = words_of(head);
    bool head_upper = std::all_of(head_words.begin(), head_words.end(), [](const S& w) { return is_all_caps(w); });
    // Capitals count only by contrast: "IBAN" after "Anna Berg" qualifies, but after "ANNA BERG"
    // it could be one more name word.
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

// True when the span opens a line and a PERSON of two or more words starts exactly where its value
// would, after a colon or on the next line.
bool _label_slot(SV text, const Span& span, const std::vector<Span>& spans) {
  if (span.start() != 0 && !LINE_OPEN_RX().contains(before(text, span.start(), 12))) return false;
  Match m;
  if (LABEL_COLON_RX().match_at(text, span.end(), &m)) {
    size_t vs = m.end();
    size_t le = text.find(U'\n', vs);
    SV line = slice(text, vs, le == SV::npos ? text.size() : le);
    // The four-word limit keeps a running sentence after a colon from counting as a field value.
    return starts_person_of_two(vs, spans, text) && words_of(line).size() <= 4;
  }
  if (LABEL_ALONE_LINE_RX().match_at(text, span.end(), &m)) return starts_person_of_two(m.end(), spans, text);
  return false;
}

std::vector<Span> _field_label_persons(SV text, std::vector<Span> spans) {
  static const Regex word(UR"(\p{L}[\w'’-]+)");
  // Gathered from the uncut spans before the main loop, so a lone surname is recognised even when
  // the full name comes later in the text.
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
    // The trailing label goes first, so that every later test sees the shortened end.
    if (auto cut = _trailing_label_cut(text, sp)) e = *cut;
    SV val = slice(text, s, e);
    Match m;
    // Each label test needs a label right at the span's start.
    const bool label_first = _label_span_at(text, s, &m);
    if (label_first && _label_span_whole(val) && LABEL_END_RX().match_at(text, e)) continue;
    // The label runs past the span, so the span is only the front part of a longer label and is
    // dropped.
    if (label_first && m.end() > e && LABEL_END_RX().match_at(text, m.end())) continue;
    // This call overwrites m with offsets relative to val, not to the text; the code below adds s
    // to convert them. The test above needs the text offsets, so the order matters.
    if (label_first && _label_span_at(val, 0, &m) && m.end() < val.size() &&
        (val[m.end()] == U' ' || val[m.end()] == U'\t')) {
      static const Regex colon_next(UR"([ \t]*[:=])");
      if (!colon_next.match_at(val, m.end())) {
        size_t ns = s + m.end();
        while (ns < e && (text[ns] == U' ' || text[ns] == U'\t')) ++ns;
        // With a label inside the span, the name's last word may have been left outside. If the
        // label is "Customer", the span "Customer Anna" followed by "Berg" becomes "Anna Berg",
        // provided "Berg" looks like a name and is no ordinary word.
        static const Regex next_cap(UR"([ \t]+(\p{Lu}[\w'’-]*))");
        Match n;
        if (next_cap.match_at(text, e, &n)) {
          SV w = n.str(text, 1);
          if (_namey(w) && !_ordinary_word(w) && !tables_seam::NOT_NAMES().count(LowerWord(w).view())) e = n.end();
        }
        // If what follows the label does not start with a capital, nothing is emitted and the span
        // disappears.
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
    // A lone unlisted word is still kept when it is part of a fuller name elsewhere in the text.
    if (!listed && ws.size() == 1 && full_words.count(casefold(ws[0]))) listed = true;
    if (!listed) {
      static const Regex colon_first(UR"([ \t]*[:：])");
      // A single word needs the colon as well as the number: "Total: 40" is dropped here, "Total
      // 40" is not.
      if (ws.size() == 1 && colon_first.match_at(text, e) && NUMBER_FIELD_RX().match_at(text, e)) continue;
      if (ws.size() == 2 && NO_WORD_RX().full_match(ws[1]) && NUMBER_FIELD_RX().match_at(text, e)) continue;
      if (ws.size() == 1 && _label_slot(text, Span(s, e, std::string(PERSON)), spans) && !_listed_name(ws[0])) continue;
    }
    out.emplace_back(s, e, sp.etype(), sp.score());
  }
  // Cutting a leading label moves a start forward, which can break the incoming order.
  sort_spans(out);
  return out;
}

namespace {

// The host an e-mail address or a web address names, in lower case.
std::string host_of(SV address, std::string_view etype) {
  if (etype == EMAIL) {
    // Without an "@", rfind gives npos, the sum wraps to 0 and the address stays whole.
    address.remove_prefix(address.rfind(U'@') + 1);
  } else {
    if (size_t scheme = address.find(U"://"); scheme != SV::npos) address.remove_prefix(scheme + 3);
    address = address.substr(0, address.find_first_of(U"/?#:"));
    if (size_t at = address.rfind(U'@'); at != SV::npos) address.remove_prefix(at + 1);
  }
  return to_utf8(lower_word(address));
}

}  // namespace

// Drops one-word possessive PERSON spans that match the domain label of an address in the text.
// With the label "example", a span over "Example's" goes, unless that word also occurs in a longer
// PERSON span.
std::vector<Span> _drop_domain_possessives(SV text, std::vector<Span> spans) {
  std::set<S> labels;
  for (const Span& sp : spans)
    if (sp.etype() == EMAIL || sp.etype() == URL)
      if (const std::string label = registrable_label(host_of(slice(text, sp.start(), sp.end()), sp.etype()));
          !label.empty())
        labels.insert(lower_word(from_utf8(label)));
  if (labels.empty()) return spans;
  std::set<S> full_name_words;
  for (const Span& sp : spans) {
    if (sp.etype() != PERSON) continue;
    const auto ws = word_views(slice(text, sp.start(), sp.end()));
    // Possessive endings are cut here too, so "Anna Berg's" protects "berg".
    if (ws.size() >= 2)
      for (SV w : ws) full_name_words.insert(lower_word(cut_possessive(w)));
  }
  static const Regex possessive_after(UR"(['’]s(?!\w))");
  std::erase_if(spans, [&](const Span& sp) {
    if (sp.etype() != PERSON) return false;
    const SV body = slice(text, sp.start(), sp.end());
    const S word = cut_possessive(body);
    // The ending may lie inside the span, where cutting it shortens the word, or directly after
    // it, where only the text shows it.
    const bool possessive = word.size() < body.size() || possessive_after.match_at(text, sp.end());
    if (!possessive || word_views(word).size() != 1) return false;
    const S lw = lower_word(word);
    return labels.count(lw) && !full_name_words.count(lw);
  });
  return spans;
}

}  // namespace tw::detail
