// Rare family names after a given name, and chat-export parties. A pair is
// tried at every capitalised word so that overlapping pairs are all seen, and
// it is turned away when it reads as a company, a street, a place, a cut
// merchant descriptor or part of a longer run of capitalised words.
#include "detect/rare_pairs.h"

#include <algorithm>
#include <string>

#include "core/regex.h"
#include "core/text.h"
#include "detect/label_reread.h"
#include "detect/language_seam.h"
#include "detect/name_patterns.h"
#include "detect/name_words.h"
#include "detect/org/org_vocabulary.h"
#include "detect/raw_table.h"
#include "detect/resolution.h"
#include "detect/tables_seam.h"
#include "detect/text_views.h"

namespace tw::detail {

namespace {

using S = std::u32string;
using SV = std::u32string_view;

bool in_gaz(SV lw) { return tables_seam::PLACES().contains(lw); }
bool ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }

// Anchored at a capitalised word: group 1 the given word, group 2 the family
// name (optionally Mc, Mac or O', optionally double-barrelled), then a
// possessive or the word's end. Every repeat is bounded or possessive.
const Regex& RARE_PAIR_RX() {
  static const Regex rx(
      UR"rx(([A-Z][a-z]{2,15}+)[ \t]++((?:Mc|Mac|O['’])?[A-Z][a-z]{2,20}+(?:-[A-Z][a-z]{2,20}+)?)(?:['’]s\b|(?![\w@'’-]|\.\w)))rx");
  return rx;
}

// A cue before a name, at the end of the stretch before it.
const Regex& PERSON_CUE_RX() {
  static const Regex rx(
      UR"rx((?:^|\W)(?:to|for|with|by|from|per|cc|attn|attention|dear|hi|hello|thanks|thank[ \t]+you|regards)\.?[ \t]++\z)rx",
      PCRE2_CASELESS);
  return rx;
}

const Regex& MAILBOX_AFTER_RX() {
  static const Regex rx(UR"rx([ \t]*+[<(\[][^\s<>()\[\]@]++@)rx");
  return rx;
}

const Regex& LIST_SEP_RX() {
  static const Regex rx(UR"rx((?:,|[ \t]and|[ \t]&)[ \t]++\z)rx");
  return rx;
}

// What may follow a pair: a street word, a company form, a place code, a
// third capitalised word or "&".
const Regex& PAIR_AFTER_RX() {
  static const Regex rx(U"[ \\t]++" + STREET_SUFFIX + UR"rx(\b\.?|[ \t]++[)rx" + S(UP) + U"][" + S(LO) +
                        UR"rx(]|[ \t]*+&)rx");
  return rx;
}

// A capitalised word and blanks closing the line before the pair, and the cue words that may be that word.
const Regex& CAPITAL_BEFORE_RX() {
  static const Regex rx(U"[" + S(UP) + UR"rx(][\w'’-]*+[ \t]++\z)rx");
  return rx;
}
const Regex& CUE_WORD_BEFORE_RX() {
  static const Regex rx(
      UR"rx((?:^|\W)(?:dear|hi|hello|hey|thanks|to|from|cc|attn|per|mr|mrs|ms|dr|for|with|by)\.?[ \t]++\z)rx",
      PCRE2_CASELESS);
  return rx;
}

// The English words longer than six letters, sorted, so that a word's being
// the beginning of one is a binary search away.
const std::vector<S>& long_english_words() {
  static const std::vector<S> words = [] {
    std::vector<S> v;
    for (const auto& w : tables_seam::english())
      if (w.size() > 6) v.emplace_back(w);
    std::sort(v.begin(), v.end());
    return v;
  }();
  return words;
}

bool lower_word_in(SV lw, std::initializer_list<const FixedTextSet*> sets) {
  return std::any_of(sets.begin(), sets.end(), [&](const FixedTextSet* s) { return s->contains(lw); });
}

// The first word of a pair is turned away (step 1) or has no vouching (step 2).
bool first_word_fails(SV a, SV la) {
  namespace ts = tables_seam;
  if (ts::english().contains(la) || COMMON_LOWER().count(la) || PAIR_BAD_FIRST().count(la) || ts::NOT_NAMES().contains(la) ||
      _namey_bad().count(la) || _ordinary_word(a) || _common_given(a) || ts::RELIGION_NATION_NAMES().contains(la))
    return true;
  return false;
}

bool place_or_brand(SV lw) {
  namespace ts = tables_seam;
  return in_gaz(lw) || ts::non_personal_places().contains(lw) || ts::world_places().contains(lw) ||
         ts::EPONYMOUS_BRANDS().contains(lw) || ORG_TAIL_WORDS().count(lw) > 0;
}

// A part of the family name that reads as a word, a known name or a business word.
bool family_part_fails(const S& p) {
  namespace ts = tables_seam;
  if (_english_prefix(p)) return true;
  if (ts::english().contains(p) || _given_any().contains(p) || place_or_brand(p) || _namey_bad().count(p) ||
      ts::ORG_SUFFIXES().contains(p) || ORG_FORM_WORDS().count(p) || LOC_ORG_WORDS().count(p) || ts::TITLES().contains(p))
    return true;
  bool prefixed = p.starts_with(U"mc") || p.starts_with(U"mac") || p.starts_with(U"o'");
  return !prefixed && !lang_seam::is_oov(p);
}

}  // namespace

bool _english_prefix(SV lw) {
  if (lw.size() < 6) return false;
  const auto& words = long_english_words();
  auto it = std::lower_bound(words.begin(), words.end(), lw);
  if (it != words.end() && SV(*it) == lw) ++it;
  return it != words.end() && it->size() > lw.size() && SV(*it).starts_with(lw);
}

bool _after_listed_person(SV text, size_t pos, const std::vector<Range>& taken) {
  size_t from = pos >= 6 ? pos - 6 : 0;
  Match m;
  if (!LIST_SEP_RX().search(slice(text, from, pos), m)) return false;
  size_t sep = from + m.start();
  return std::any_of(taken.begin(), taken.end(), [&](const Range& r) { return r.second == sep; });
}

PersonFinds _rare_surname_pairs(ChunkState& st, std::vector<Range>& orgs_exact) {
  PersonFinds out;
  const SV text = st.text;
  std::vector<Range> taken;
  for (const auto& p : st.persons) taken.emplace_back(p.start, p.end);
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    // Only where a capitalised word opens, and only at its start.
    if (!ascii_upper(text[i]) || !ascii_lower(text[i + 1])) continue;
    if (i > 0) {
      char32_t c = text[i - 1];
      if (is_word_char(c) || c == U'\'' || c == U'’' || c == U'-' || c == U'.' || c == U'@' || c == U'/' || c == U'&')
        continue;
    }
    Match m;
    if (!RARE_PAIR_RX().match_at(text, i, &m)) continue;
    SV a = m.str(text, 1), b = m.str(text, 2);
    S la = lower_word(a), lb = lower_word(b);
    const size_t s = m.start(1), e = m.end(2);
    if (first_word_fails(a, la)) continue;
    S prefix30 = _line_prefix(text, s, 30);
    if (!_given_any().contains(la)) {
      if (!lang_seam::is_oov(la) || place_or_brand(la) || is_industry(a)) continue;
      bool cue = PERSON_CUE_RX().contains(prefix30) || MAILBOX_AFTER_RX().match_at(text, e) ||
                 _after_listed_person(text, s, taken);
      if (!cue) continue;
    }
    S prefix40 = _line_prefix(text, s, 40);
    if (MERCHANT_FIELD_RX().contains(prefix40) && !_given_any().contains(la)) continue;
    std::replace(lb.begin(), lb.end(), U'’', U'\'');
    bool bad_part = false;
    for (size_t p = 0; p <= lb.size() && !bad_part;) {
      size_t q = std::min(lb.find(U'-', p), lb.size());
      bad_part = family_part_fails(lb.substr(p, q - p));
      p = q + 1;
    }
    if (bad_part || is_industry(b) || street_suffix_word(b)) continue;
    if (_overlaps(s, e, taken)) continue;
    // The model's organisation spans that are only this name come back as
    // noise; one that reaches beyond the name on either side vetoes it.
    static const Regex remark(UR"rx([ \t]*+\([^\n]*+)rx");
    static const Regex poss(UR"rx(['’]s)rx");
    std::vector<Range> noise;
    bool vetoed = false;
    for (const Range& o : st.model_orgs) {
      if (o.second <= s || o.first >= e) continue;
      if (o.first == s && o.second >= e) {
        SV rest = slice(text, e, o.second);
        if (rest.empty() || poss.full_match(rest) || remark.full_match(rest)) {
          noise.push_back(o);
          continue;
        }
      }
      if (o.first < s || o.second > e) vetoed = true;
    }
    if (vetoed) continue;
    SV after30 = after(text, e, 30);
    if (PAIR_AFTER_RX().match_at(after30, 0) || _org_after(text, e) || PLACE_AFTER_RX().match_at(after30, 0)) continue;
    if (CAPITAL_BEFORE_RX().contains(prefix30) && !CUE_WORD_BEFORE_RX().contains(prefix30)) continue;
    if (non_person_field(prefix40)) continue;
    out.push_back({s, e, 0.55});
    orgs_exact.insert(orgs_exact.end(), noise.begin(), noise.end());
  }
  return out;
}

std::vector<Range> _chat_party_names(SV text) {
  std::vector<Range> out;
  if (find_text(text, U"<>") == SV::npos) return out;
  static const S word = U"[" + S(UP) + UR"rx(][\w'’-]*+)rx";
  static const S side = word + UR"rx((?:[ \t]++)rx" + word + U"){0,2}";
  static const Regex rx(U"(" + side + UR"rx()[ \t]*+<>[ \t]*+()rx" + side + U")");
  auto person = [&](SV t) {
    auto ws = tw::blank_words(t);
    if (ws.empty() || ws.size() > 2) return false;
    S first = lower_word(ws[0]);
    if (!_given_any().contains(first) || _ordinary_word(ws[0]) || _common_given(ws[0]) || COMMON_LOWER().count(first) ||
        in_gaz(first) || tables_seam::non_personal_places().contains(first))
      return false;
    if (ws.size() == 2) {
      S second = lower_word(ws[1]);
      if (tables_seam::ORG_SUFFIXES().contains(second) || ORG_FORM_WORDS().count(second) ||
          ORG_TAIL_WORDS().count(second) || _ordinary_word(ws[1]) || is_industry(ws[1]))
        return false;
    }
    return true;
  };
  for (const Match& m : rx.find_all(text))
    for (int g : {1, 2})
      if (person(m.str(text, g))) out.emplace_back(m.start(g), m.end(g));
  return out;
}

}  // namespace tw::detail
