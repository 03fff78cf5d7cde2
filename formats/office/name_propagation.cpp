// The name propagator, its literal matcher and the small word functions they
// share (dictionary test, accent folds, case copying).
#include "formats/office/name_propagation.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <list>
#include <mutex>

#include "core/english_words.h"
#include "core/regex.h"
#include "core/text.h"
#include "formats/office/address_lines.h"
#include "formats/office/legal_forms.h"

namespace tw::office {
namespace {

// Letters that Unicode does not decompose, so stripping combining marks after nfkd would leave
// them as they are.
const std::map<char32_t, std::u32string_view>& fold_map() {
  static const std::map<char32_t, std::u32string_view> M = {
      {U'ø', U"o"}, {U'Ø', U"O"}, {U'ł', U"l"}, {U'Ł', U"L"}, {U'đ', U"d"}, {U'Đ', U"D"},
      {U'ð', U"d"}, {U'Ð', U"D"}, {U'þ', U"th"}, {U'Þ', U"Th"}, {U'æ', U"ae"}, {U'Æ', U"Ae"},
      {U'œ', U"oe"}, {U'Œ', U"Oe"}, {U'ß', U"ss"}, {U'ı', U"i"}, {U'ħ', U"h"}, {U'Ħ', U"H"}};
  return M;
}

// The longer spellings used when umlauts and similar letters are written out. "ø" differs from
// fold_map on purpose: "oe" here, "o" there.
const std::map<char32_t, std::u32string_view>& translit_map() {
  static const std::map<char32_t, std::u32string_view> M = {
      {U'ä', U"ae"}, {U'Ä', U"Ae"}, {U'ö', U"oe"}, {U'Ö', U"Oe"}, {U'ü', U"ue"},
      {U'Ü', U"Ue"}, {U'å', U"aa"}, {U'Å', U"Aa"}, {U'ø', U"oe"}, {U'Ø', U"Oe"}};
  return M;
}

std::u32string translate(std::u32string_view s, const std::map<char32_t, std::u32string_view>& m) {
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    auto it = m.find(c);
    if (it == m.end()) out += c;
    else out += it->second;
  }
  return out;
}

// Words that are never learned as a name token, whatever the find.
bool never_token(std::u32string_view lower) {
  static const std::set<std::u32string_view> W = {U"total", U"date",  U"name",   U"contact", U"phone", U"email", U"client",
                                                  U"street", U"new",  U"north",  U"south",   U"east",  U"west"};
  return W.count(lower) > 0;
}

// At least one capital is required: "O'BRIEN" counts, "123" does not.
bool all_caps(std::u32string_view s) {
  bool cased = false;
  for (char32_t c : s) {
    if (is_lower(c)) return false;
    if (is_upper(c)) cased = true;
  }
  return cased;
}

// An underscore separates words here, so "Dana_Whitcombe" is two words to the matcher.
bool lead_char(char32_t c) { return c != U'_' && is_word_char(c); }

// A bounded memory of answers, least recently used dropped first, safe to
// share between threads.
class LruAnswers {
 public:
  explicit LruAnswers(size_t cap) : cap_(cap) {}
  std::optional<bool> get(const std::u32string& k) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = at_.find(k);
    if (it == at_.end()) return std::nullopt;
    // splice moves the node to the front without invalidating list iterators, so the one stored in
    // at_ stays good.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  void put(const std::u32string& k, bool v) {
    std::lock_guard<std::mutex> lock(mu_);
    // Another thread may have stored the same key since the caller's get. A second node for it
    // would be left in order_ with nothing in at_ pointing to it.
    if (at_.count(k)) return;
    order_.emplace_front(k, v);
    at_[k] = order_.begin();
    if (order_.size() > cap_) {
      // The map entry goes first because its key is read from the node about to be dropped.
      at_.erase(order_.back().first);
      order_.pop_back();
    }
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mu_);
    return order_.size();
  }

 private:
  size_t cap_;
  // Guards both order_ and at_, which must change together: each key in at_ points to its node in
  // order_, newest at the front.
  std::mutex mu_;
  std::list<std::pair<std::u32string, bool>> order_;
  std::unordered_map<std::u32string, std::list<std::pair<std::u32string, bool>>::iterator> at_;
};

bool in_english_list(std::u32string_view w) {
  try {
    return english_words().contains(w);
  } catch (const std::exception&) {
    return false;  // a missing word list counts as empty
  }
}

}  // namespace

bool dict_word(std::u32string_view t) {
  static LruAnswers cache(20'000);
  // Folding before the lookup lets spellings that differ only in accents or case share one cached
  // answer.
  std::u32string w = to_lower(fold_accents(t));
  if (auto hit = cache.get(w)) return *hit;
  bool yes = in_english_list(w);
  // Tried in turn until a stem is found in the list: "carries" becomes "carry", and "baked" is
  // tried as "bak" and then as "bake".
  static const std::pair<std::u32string_view, std::u32string_view> RULES[] = {
      {U"ies", U"y"}, {U"es", U""}, {U"s", U""}, {U"ed", U""}, {U"ed", U"e"}, {U"ing", U""}, {U"ing", U"e"}};
  for (const auto& [suffix, with] : RULES) {
    if (yes) break;
    // At least three letters must remain before an ending is put on, so "red" is not cut to "r".
    if (!w.ends_with(suffix) || w.size() - suffix.size() < 3) continue;
    std::u32string stem = w.substr(0, w.size() - suffix.size());
    stem += with;
    yes = in_english_list(stem);
  }
  cache.put(w, yes);
  return yes;
}

std::u32string fold_accents(std::u32string_view s) {
  // Letters from the map are replaced first, then nfkd splits the marks off, so "Łukasz" gives
  // "Lukasz" and "José" gives "Jose". The closing nfc rejoins what nfkd split without marks, such
  // as Hangul syllables.
  std::u32string d = nfkd(translate(s, fold_map()));
  std::erase_if(d, [](char32_t c) { return combining_class(c) != 0; });
  return nfc(d);
}

// nfc comes first because the map holds single composed letters; a "u" followed by a separate
// diaeresis would slip past it. "Müller" gives "Mueller", where fold_accents gives "Muller".
std::u32string fold_translit(std::u32string_view s) { return fold_accents(translate(nfc(s), translit_map())); }

// The case is copied only when src is all of one case: "MUELLER" turns "Jansen" into "JANSEN". A
// mixed src, or one without cased letters, leaves s unchanged.
std::u32string case_like(std::u32string_view src, std::u32string_view s) {
  bool upper = false, lower = false;
  for (char32_t c : src) {
    upper = upper || is_upper(c);
    lower = lower || is_lower(c);
  }
  if (upper && !lower) return to_upper(s);
  if (lower && !upper) return to_lower(s);
  return std::u32string(s);
}

// Each character maps to exactly one, so offsets in the result are offsets in the text. A full
// lower-casing can lengthen it, as with "İ".
std::u32string lower_each(std::u32string_view s) {
  std::u32string out(s);
  for (char32_t& c : out)
    if (c >= 0x80) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    else if (c >= U'A' && c <= U'Z') c += 32;
  return out;
}

// Ordinary words that also serve as names. The argument must already be lower case. They are
// refused as single words, but a longer name may contain them.
bool common_word(std::u32string_view lower) {
  static const std::set<std::u32string_view> W = {
      U"art",    U"don",     U"guy",     U"ivy",     U"joy",    U"may",    U"new",    U"pat",   U"ray",
      U"rob",    U"sky",     U"sue",     U"bell",    U"best",   U"bill",   U"case",   U"date",  U"dawn",
      U"dean",   U"dick",    U"drew",    U"earl",    U"east",   U"gene",   U"gray",   U"grey",  U"hall",
      U"hope",   U"iris",    U"jack",    U"jade",    U"june",   U"king",   U"lane",   U"long",  U"mark",
      U"name",   U"page",    U"park",    U"rice",    U"rich",   U"rose",   U"ruby",   U"west",  U"will",
      U"amber",  U"april",   U"black",   U"brown",   U"chase",  U"email",  U"faith",  U"frank", U"grace",
      U"green",  U"holly",   U"major",   U"mason",   U"north",  U"penny",  U"phone",  U"price", U"sandy",
      U"south",  U"storm",   U"total",   U"wells",   U"white",  U"young",  U"august", U"autumn", U"chance",
      U"client", U"hunter",  U"street",  U"summer",  U"winter", U"contact", U"crystal", U"victory", U"christian"};
  return W.count(lower) > 0;
}

bool label_word(std::u32string_view lower) {
  static const std::set<std::u32string_view> W = {U"bic",  U"dob",   U"ein",    U"fax",     U"mob",       U"nin",
                                                  U"ref",  U"sin",   U"ssn",    U"tel",     U"tin",       U"vat",
                                                  U"acct", U"attn",  U"cell",   U"dear",    U"iban",      U"itin",
                                                  U"nino", U"swift", U"signed", U"account", U"witness", U"signature"};
  return W.count(lower) > 0;
}

bool title_before(std::u32string_view before) {
  size_t end = before.size();
  while (end > 0 && is_space(before[end - 1])) --end;
  // At least one blank must part the title from the name; an empty text also ends here.
  if (end == before.size()) return false;
  // For "Dear Mr. " the end moves from 9 to 8 past the blank and to 7 past the dot, and "Mr" is
  // then found at 5.
  if (end > 0 && before[end - 1] == U'.') --end;
  static const std::u32string_view TITLES[] = {U"Mr", U"Mrs", U"Ms", U"Miss", U"Mx", U"Dr", U"Prof", U"Sir",
                                               U"Dame", U"Lord", U"Lady", U"MR", U"MRS", U"MS", U"DR"};
  for (std::u32string_view t : TITLES) {
    if (end < t.size() || before.substr(end - t.size(), t.size()) != t) continue;
    size_t at = end - t.size();
    // The title must begin a word, so the last letters of a longer word do not count.
    if (at == 0 || !is_word_char(before[at - 1])) return true;
  }
  return false;
}

// Gives half-open ranges that begin and end on a letter. In "J. Berg-" only (3,7) is found: a
// single letter is no token, and the trailing hyphen is cut off.
std::vector<std::pair<size_t, size_t>> name_tokens(std::u32string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  auto inner = [](char32_t c) { return is_word_char(c) || c == U'\'' || c == U'\u2019' || c == U'-'; };
  size_t i = 0;
  while (i < text.size()) {
    if (!is_letter(text[i])) {
      ++i;
      continue;
    }
    size_t j = i + 1, last = i;
    while (j < text.size() && inner(text[j])) {
      if (is_letter(text[j])) last = j;
      ++j;
    }
    if (last > i) {
      out.emplace_back(i, last + 1);
      i = last + 1;
    } else {
      ++i;
    }
  }
  return out;
}

LiteralMatcher::LiteralMatcher(const std::vector<std::u32string>& strings, bool ci) : ci_(ci) {
  for (const std::u32string& raw : strings) {
    // find_all starts only at word characters, so a string beginning with anything else could
    // never be found.
    if (raw.empty() || !lead_char(raw[0])) continue;
    std::u32string s = ci ? lower_each(raw) : raw;
    size_t n = 0;
    while (n < s.size() && lead_char(s[n])) ++n;
    // Strings are grouped by their first word, "Anna Berg" under "Anna", so a word of the text is
    // compared only with the strings that begin with it.
    auto& list = by_lead_[s.substr(0, n)];
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(std::move(s));
  }
  for (auto& [lead, list] : by_lead_)
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

// An underscore bounds a word only when letter case is ignored: "Dana_2024" can match there, but
// not in the exact matcher.
bool LiteralMatcher::edge(char32_t c) const { return !lead_char(c) && (ci_ || c != U'_'); }

std::vector<LiteralMatcher::Hit> LiteralMatcher::find_all(std::u32string_view text) const {
  std::vector<Hit> hits;
  if (text.empty() || by_lead_.empty()) return hits;
  // Lower-casing one character at a time keeps every offset of the text.
  std::u32string lowered;
  if (ci_) lowered = lower_each(text);
  std::u32string_view t = ci_ ? std::u32string_view(lowered) : text;
  size_t last_end = 0;
  std::u32string key;
  // A blank written into a link ("Well%20done%20Dana") parts words as the blank does.
  auto after_blank_escape = [&](size_t i) { return i >= 3 && t.substr(i - 3, 3) == U"%20"; };
  for (size_t i = 0; i < t.size();) {
    // Goes on to the next start of a word. A position straight after "%20" counts as a start
    // although the "0" before it is a word character.
    if (!lead_char(t[i]) || (i > 0 && lead_char(t[i - 1]) && !after_blank_escape(i))) {
      ++i;
      continue;
    }
    // In "%20Dana" the scan first stops at the "2", and without this step the word would be read
    // as "20Dana".
    if (i + 2 < t.size() && after_blank_escape(i + 2) && lead_char(t[i + 2])) {
      i += 2;  // the word begins after the escape's digits
      continue;
    }
    size_t n = i;
    while (n < t.size() && lead_char(t[n])) ++n;
    if (i < last_end || (i > 0 && !edge(t[i - 1]) && !after_blank_escape(i))) {
      i = n;
      continue;
    }
    key.assign(t.substr(i, n - i));
    auto it = by_lead_.find(key);
    bool hit = false;
    if (it != by_lead_.end()) {
      for (const std::u32string& s : it->second) {
        if (t.substr(i, s.size()) != s) continue;
        size_t e = i + s.size();
        // The match must also end at a boundary: "Anna Berg" fails in "Anna Bergman", and the
        // shorter "Anna" is tried next.
        if (e < t.size() && !edge(t[e])) continue;
        hits.push_back({i, e});
        last_end = e;
        i = e;
        hit = true;
        break;
      }
    }
    if (!hit) i = n;
  }
  return hits;
}

NamePropagator::NamePropagator(FakeFn fake_fn) : fake_fn_(std::move(fake_fn)) {}

void NamePropagator::learn(std::u32string_view text, const std::vector<Rep>& reps) {
  for (const Rep& r : reps) {
    // Only changes of persons teach names, and only when their range is a real stretch of this
    // text.
    if (r.etype != "PERSON" || r.start >= r.end || r.end > text.size()) continue;
    std::u32string_view raw = text.substr(r.start, r.end - r.start);
    std::u32string_view v = trim(raw);
    bool titled = false;
    std::vector<std::u32string> toks;
    for (auto [a, b] : name_tokens(v)) {
      std::u32string tok(v.substr(a, b - a));
      std::u32string key = to_lower(tok);
      std::erase(key, U'.');
      if (title_token(key)) {
        titled = true;
        continue;
      }
      toks.push_back(std::move(tok));
    }
    // A value of two or more words is learned whole, and its words are noted in in_full_, which
    // can later vouch for the same word standing alone.
    if (toks.size() >= 2) {
      values_.insert(std::u32string(v));
      for (const auto& t : toks) in_full_.insert(casefold(t));
    }
    // Twelve characters are enough for the longest title in title_before with its dot and several
    // blanks.
    size_t from = r.start >= 12 ? r.start - 12 : 0;
    titled = titled || title_before(text.substr(from, r.start - from));
    bool mixed = std::any_of(toks.begin(), toks.end(), [](const auto& t) { return !all_caps(t); });
    for (const auto& t : toks) {
      std::u32string low = to_lower(t);
      // Short words and those without a capital, such as "van", would match far too much text.
      if (t.size() < 3 || !is_upper(t[0])) continue;
      // In a value of mixed case a short word in capitals is taken for an abbreviation: "CEO" in
      // "Dana Berg CEO" is skipped, while "DANA BERG" yields both words.
      if (mixed && all_caps(t) && t.size() <= 5) continue;
      if (label_word(low) || never_token(low)) continue;
      // "May" on its own is not learned, but "May Berg" gives both words.
      if (toks.size() == 1 && common_word(low)) continue;
      // A single word without a title is weak evidence. It waits in lone_, since a text learned
      // later may show it as part of a full name.
      if (toks.size() == 1 && !titled && !values_.count(t)) lone_.insert(t);
      else values_.insert(t);
    }
  }
}

// Keeps a waiting word if it is no dictionary word or if some full name contained it. The answer
// depends on all the texts learned, so learning has to be finished before compile.
void NamePropagator::settle_lone() {
  for (const auto& t : lone_)
    if (!dict_word(t) || in_full_.count(casefold(t))) values_.insert(t);
}

void NamePropagator::compile() {
  settle_lone();
  // Both matchers stay null here, and extend_with then hands the changes back as they came.
  if (!fake_fn_ || values_.empty()) return;
  std::vector<std::u32string> exact, ci;
  // Ignoring letter case is allowed only for spellings of four characters or more that contain no
  // common word. "Mark Berg" is refused because of "mark".
  auto ci_ok = [](const std::u32string& sp) {
    if (sp.size() < 4) return false;
    std::u32string low = lower_each(sp);
    for (size_t i = 0; i < low.size();) {
      if (!lead_char(low[i])) {
        ++i;
        continue;
      }
      size_t n = i;
      while (n < low.size() && lead_char(low[n])) ++n;
      if (common_word(std::u32string_view(low).substr(i, n - i))) return false;
      i = n;
    }
    return true;
  };
  for (const std::u32string& v : values_) {
    // "Müller" is sought in three spellings: as learned, as "Muller" and as "Mueller". A fold that
    // gives nothing new is not added.
    std::vector<std::pair<std::u32string, Fold>> spellings = {{v, Fold::none}};
    std::u32string f = fold_accents(v);
    if (f != v) spellings.emplace_back(f, Fold::accents);
    std::u32string d = fold_translit(v);
    if (d != v && d != f) spellings.emplace_back(d, Fold::translit);
    for (const auto& [sp, fold] : spellings) {
      exact.push_back(sp);
      // Capitals are added as a string of their own, because the exact matcher would not find
      // "BERG" from "Berg".
      exact.push_back(to_upper(sp));
      if (fold != Fold::none) variants_.emplace(casefold(sp), Variant{v, fold});
      if (ci_ok(sp)) {
        ci.push_back(sp);
        // emplace leaves an existing entry alone, so a folded spelling keeps the fold recorded
        // just above, and the first value to claim a spelling keeps it.
        variants_.emplace(casefold(sp), Variant{v, Fold::none});
      }
    }
  }
  exact_ = std::make_unique<LiteralMatcher>(exact, false);
  if (!ci.empty()) ci_ = std::make_unique<LiteralMatcher>(ci, true);
}

// True for a learned spelling itself, or for a variant in any letter case. A value refused by
// ci_ok is not entered under its own spelling in variants_: "Mark" may be known while "mark" is
// not.
bool NamePropagator::knows(std::u32string_view s) const {
  return values_.count(std::u32string(s)) || variants_.count(casefold(s));
}

std::optional<std::u32string> NamePropagator::fake(std::u32string_view s) {
  std::u32string key(s);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  std::optional<std::u32string> out;
  try {
    std::u32string folded = casefold(s);
    auto it = variants_.find(folded);
    bool own = values_.count(key) || it == variants_.end() || (all_caps(s) && casefold(it->second.value) == folded);
    if (own) {
      std::u32string f = fake_fn_(s);
      if (!f.empty()) out = std::move(f);
    } else {
      std::u32string f = fake_fn_(it->second.value);
      if (!f.empty()) {
        if (it->second.fold == Fold::accents) f = fold_accents(f);
        if (it->second.fold == Fold::translit) f = fold_translit(f);
        out = case_like(s, f);
      }
    }
  } catch (const std::exception&) {
    out.reset();  // the occurrence stays as it is
  }
  cache_.emplace(std::move(key), out);
  return out;
}

std::vector<Rep> NamePropagator::extend_with(const LiteralMatcher* rx, std::u32string_view text,
                                             const std::vector<Rep>& reps) {
  if (!rx || text.empty()) return reps;
  // The hits come left to right without overlapping, so a change that a hit
  // replaces lies inside it and meets no later hit, and a hit added meets no
  // other: each hit is weighed against the text's own changes alone, reached
  // by one sweep over them in order of start. A line of thousands of names
  // then costs time in its length, not in its square.
  std::vector<size_t> by_start(reps.size());
  // Indices are sorted instead of the changes, so `replaced` can mark each one by its place in
  // `reps`.
  for (size_t k = 0; k < reps.size(); ++k) by_start[k] = k;
  std::stable_sort(by_start.begin(), by_start.end(), [&](size_t a, size_t b) { return reps[a].start < reps[b].start; });
  std::vector<size_t> open;  // changes starting before the hit's end and ending after its start
  size_t next = 0;
  std::vector<bool> replaced(reps.size(), false);
  std::vector<Rep> added;
  for (const auto& h : rx->find_all(text)) {
    while (next < by_start.size() && reps[by_start[next]].start < h.end) open.push_back(by_start[next++]);
    // A change that ends before this hit cannot meet a later one, as the hits move to the right.
    std::erase_if(open, [&](size_t k) { return reps[k].end <= h.start; });
    size_t len = h.end - h.start;
    bool clash = false;
    // A hit never cuts into another type, nor replaces a change of its own extent.
    for (size_t k : open) {
      const Rep& r = reps[k];
      // Over "Anna Berg" at [0,9), a PERSON change of "Anna" at [0,4) gives way. One of the same
      // extent, one reaching outside, or one of another type stops the hit.
      if (r.etype != "PERSON" || r.start < h.start || r.end > h.end || r.end - r.start >= len) clash = true;
    }
    if (!open.empty() && clash) continue;
    // A learned word that a legal form follows here is part of a company's
    // name ("Sarnoff Corporation"): the firm's own data, left as written.
    if (legal_form_follows(text, h.end)) continue;
    std::u32string_view hit = text.substr(h.start, len);
    auto f = fake(hit);
    if (!f || *f == hit) continue;
    for (size_t k : open) replaced[k] = true;
    added.push_back(Rep{h.start, h.end, std::u32string(hit), *f, "PERSON"});
  }
  if (added.empty()) return reps;
  std::vector<Rep> out;
  out.reserve(reps.size() + added.size());
  for (size_t k = 0; k < reps.size(); ++k)
    if (!replaced[k]) out.push_back(reps[k]);
  for (Rep& r : added) out.push_back(std::move(r));
  std::stable_sort(out.begin(), out.end(), [](const Rep& a, const Rep& b) { return a.start < b.start; });
  return out;
}

std::vector<Rep> NamePropagator::extend(std::u32string_view text, const std::vector<Rep>& reps, bool ci) {
  // The case-blind pass goes first, and the exact pass works on its result: a change of equal
  // extent stays, and a longer exact hit can still replace a shorter one. Offsets refer to the
  // unchanged text throughout.
  std::vector<Rep> out = ci && ci_ ? extend_with(ci_.get(), text, reps) : reps;
  return extend_with(exact_.get(), text, out);
}

std::vector<Rep> camel_known(std::u32string_view text, NamePropagator& prop) {
  // A capital and small letters, a run of small letters, or a run of
  // capitals not followed by a small letter.
  static const Regex part(U"[A-Z][a-z\u00DF-\u00FF\u0100-\u017F]+|[a-z\u00DF-\u00FF\u0100-\u017F]+|[A-Z]+(?![a-z])");
  // "AnnaBergReport" splits into "Anna", "Berg" and "Report". The run of three is unknown, so
  // "Anna Berg" is tried next and covers [0,8).
  std::vector<Match> parts = part.find_all(text);
  std::vector<Rep> out;
  constexpr size_t MAX_RUN = 4;
  for (size_t i = 0; i < parts.size();) {
    bool taken = false;
    // The longest run of adjacent words first: "AnnaBerg" as "Anna Berg".
    for (size_t j = std::min(parts.size(), i + MAX_RUN); j > i && !taken; --j) {
      bool adjacent = true;
      std::u32string joined(parts[i].str(text));
      for (size_t k = i + 1; k < j && adjacent; ++k) {
        // The parts must touch. In "Anna_Berg" the underscore lies between them, so each is looked
        // up alone.
        adjacent = parts[k].start() == parts[k - 1].end();
        joined += U' ';
        joined += parts[k].str(text);
      }
      if (!adjacent) continue;
      // The limits on length and common words apply to a single part only, since a longer run is
      // stronger evidence.
      if (j == i + 1 && (joined.size() < 3 || common_word(lower_each(joined)))) continue;
      if (!prop.knows(joined)) continue;
      std::optional<std::u32string> fake = prop.fake(joined);
      if (!fake) continue;
      std::erase_if(*fake, [](char32_t c) { return is_space(c); });
      size_t a = parts[i].start(), b = parts[j - 1].end();
      if (fake->empty() || *fake == text.substr(a, b - a)) continue;
      out.push_back(Rep{a, b, std::u32string(text.substr(a, b - a)), *fake, "PERSON"});
      i = j;
      taken = true;
    }
    if (!taken) ++i;
  }
  return out;
}

}  // namespace tw::office
