// The rule-based English tokeniser and sentence splitter of the language layer.
#include "detect/tokenizer.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "core/text.h"

namespace tw::lang {
namespace {

bool is_opener(char32_t c) {
  switch (c) {
    case U'(': case U'[': case U'{': case U'"': case U'\'': case U'\u201C': case U'\u2018':
    case U'\u00AB': case U'\u00BF': case U'\u00A1': case U'*': case U'<': case U'`': case U'\u201E':
      return true;
    default:
      return false;
  }
}

bool is_closer(char32_t c) {
  switch (c) {
    case U')': case U']': case U'}': case U'"': case U'\'': case U'\u201D': case U'\u2019':
    case U'\u00BB': case U',': case U';': case U':': case U'!': case U'?': case U'\u2026': case U'*':
    case U'>': case U'`':
      return true;
    default:
      return false;
  }
}

// Characters that split a word in the middle (never kept inside a token).
bool is_infix_breaker(char32_t c) {
  switch (c) {
    case U'(': case U')': case U'[': case U']': case U'{': case U'}': case U'"': case U'!': case U'?':
    case U';': case U'\u2014': case U'\u2013': case U'\u201C': case U'\u201D': case U'\u00AB': case U'\u00BB':
    case U'|': case U'\u2026':
      return true;
    default:
      return false;
  }
}

// Lower-case abbreviations (without their dot) that keep a final ".".
constexpr std::array<std::u32string_view, 62> ABBREVIATIONS = {
    U"mr", U"mrs", U"ms", U"dr", U"prof", U"st", U"jr", U"sr", U"inc", U"ltd", U"co", U"corp", U"vs",
    U"etc", U"no", U"jan", U"feb", U"mar", U"apr", U"jun", U"jul", U"aug", U"sep", U"sept", U"oct",
    U"nov", U"dec", U"mt", U"ft", U"rev", U"gen", U"col", U"capt", U"lt", U"sgt", U"gov", U"sen",
    U"rep", U"dept", U"univ", U"approx", U"est", U"fig", U"vol", U"ave", U"blvd", U"rd", U"messrs",
    U"hon", U"pres", U"supt", U"cmdr", U"adm", U"maj", U"bros", U"llc", U"plc", U"tel", U"ph", U"op",
    U"cf", U"al"};

bool is_abbreviation(std::u32string_view core) {
  if (core.empty()) return false;
  if (core.size() == 1 && is_letter(core[0])) return true;
  // Dotted initials and acronyms (U.S, e.g, J.R.R, Ph.D): parts of one or two letters.
  if (core.find(U'.') != std::u32string_view::npos) {
    size_t run = 0;
    for (char32_t c : core) {
      if (c == U'.') {
        if (run == 0) return false;
        run = 0;
      } else if (is_letter(c) && run < 2) {
        ++run;
      } else {
        return false;
      }
    }
    return run > 0;
  }
  if (core.size() > 6) return false;
  std::u32string low;
  for (char32_t c : core) {
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    low += c;
  }
  return std::find(ABBREVIATIONS.begin(), ABBREVIATIONS.end(), low) != ABBREVIATIONS.end();
}

// Underscores and tildes of lightweight markup ("_Ana Ruiz_", "~~old~~"): a
// run of them at a word's edge is a token of its own, inside a word
// ("snake_case") it stays.
bool is_edge_mark(char32_t c) { return c == U'_' || c == U'~'; }

bool ascii_alnum(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'); }

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Length of an English clitic at the end of [b, e), or 0.
size_t clitic_length(std::u32string_view t, size_t b, size_t e) {
  size_t n = e - b;
  // Every clitic follows an apostrophe two or three characters from the end:
  // most words hold none there and are settled at once.
  if (!(n >= 3 && is_apostrophe(t[e - 2])) && !(n >= 4 && is_apostrophe(t[e - 3]))) return 0;
  auto lower_at = [&](size_t i) {
    char32_t c = t[i];
    return (c >= U'A' && c <= U'Z') ? char32_t(c - U'A' + U'a') : c;
  };
  // n't
  if (n >= 4 && lower_at(e - 1) == U't' && is_apostrophe(t[e - 2]) && lower_at(e - 3) == U'n' &&
      is_letter(t[e - 4]))
    return 3;
  for (std::u32string_view suf : {std::u32string_view(U"s"), std::u32string_view(U"m"), std::u32string_view(U"d"),
                                  std::u32string_view(U"ll"), std::u32string_view(U"re"), std::u32string_view(U"ve")}) {
    size_t k = suf.size() + 1;
    if (n < k + 1) continue;
    if (!is_apostrophe(t[e - k])) continue;
    bool ok = true;
    for (size_t i = 0; i < suf.size(); ++i)
      if (lower_at(e - suf.size() + i) != suf[i]) ok = false;
    if (ok && is_letter(t[e - k - 1])) return k;
  }
  return 0;
}

// Whether `w` is a run of letters of which only the first may be (and is
// when `capital`) an upper-case one ("Karim", "this"), or all upper case
// when `capital` ("US").
bool plain_word(std::u32string_view w, bool capital) {
  if (w.empty() || !std::all_of(w.begin(), w.end(), is_letter)) return false;
  if (!capital) return std::all_of(w.begin(), w.end(), is_lower);
  if (!is_upper(w[0])) return false;
  return std::all_of(w.begin() + 1, w.end(), is_lower) || std::all_of(w.begin(), w.end(), is_upper);
}

bool listed(std::u32string_view w, std::initializer_list<std::u32string_view> words) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// Where a word with one hyphen joins a name to an ordinary word, the
// position of that hyphen, else npos. Two uses split so: a name with a
// compound's second part ("Washington-based", "US-trained", "Allawi-like")
// and a hyphen written for a dash ("Karim-this", "Iraq-has",
// "countries-Belarus", "the end-Bob", "27-Paris"). Compounds of two names
// ("Joliot-Curie"), of two ordinary words ("well-known", "Hands-on") and
// names after a particle ("al-Sadr", "bin-Laden") stay whole.
size_t dash_at(std::u32string_view w) {
  size_t h = w.find(U'-');
  if (h == std::u32string_view::npos || w.find(U'-', h + 1) != std::u32string_view::npos) return std::u32string_view::npos;
  std::u32string_view a = w.substr(0, h), b = w.substr(h + 1);
  if (a.empty() || b.size() < 2) return std::u32string_view::npos;
  if (a.size() < 2 && !is_decimal(a[0])) return std::u32string_view::npos;
  if (plain_word(a, true) && plain_word(b, false)) {
    // Second parts of compounds after a place or an organisation, and words
    // that begin a clause or a phrase (never a compound's second part).
    bool compound = listed(b, {U"based", U"born", U"led", U"owned", U"run", U"backed", U"funded", U"sponsored",
                               U"trained", U"like", U"style", U"era", U"related", U"controlled", U"held", U"made",
                               U"linked", U"inspired", U"dominated", U"registered", U"educated", U"raised",
                               U"headquartered", U"level", U"bound", U"friendly", U"centric", U"specific",
                               U"wide", U"area", U"speaking", U"affiliated", U"allied", U"appointed", U"approved",
                               U"certified", U"designed", U"elected", U"esque", U"focused", U"licensed",
                               U"listed", U"occupied", U"operated", U"produced", U"supported"});
    bool clause = listed(b, {U"the", U"this", U"that", U"these", U"those", U"and", U"or", U"but", U"is", U"are",
                             U"was", U"were", U"has", U"have", U"had", U"will", U"would", U"can", U"could",
                             U"should", U"not", U"please", U"we", U"you", U"he", U"she", U"they", U"it", U"its",
                             U"my", U"our", U"your", U"his", U"her", U"their", U"there", U"which", U"who",
                             U"what", U"where", U"when", U"with", U"for", U"from", U"of", U"as", U"just", U"so",
                             U"very", U"also", U"only", U"even", U"now", U"then", U"yet", U"still", U"via",
                             U"nothing", U"thanks", U"thank", U"if", U"because", U"while", U"since", U"an",
                             U"at", U"either", U"neither", U"about", U"after", U"before", U"until", U"unless",
                             U"although", U"though", U"how", U"why", U"whose", U"whom", U"did", U"does", U"do",
                             U"been", U"being", U"may", U"might", U"must", U"shall", U"me", U"him", U"them",
                             U"us", U"all", U"both", U"each", U"every", U"some", U"any", U"no", U"more",
                             U"most", U"such", U"than", U"too", U"again", U"already", U"always", U"never",
                             U"maybe", U"perhaps", U"here"});
    return compound || clause ? h : std::u32string_view::npos;
  }
  // A number before a name is a dash too ("Sept. 27-Paris"); a name before
  // a number stays whole ("MH-17", "COVID-19").
  // Codes in capitals stay whole ("12-AB").
  if (std::all_of(a.begin(), a.end(), is_decimal) && plain_word(b, true) && is_lower(b[1])) return h;
  if (plain_word(a, false) && plain_word(b, true)) {
    // Particles of Arabic, Dutch, French and other names ("al-Sadr").
    bool particle = listed(a, {U"al", U"el", U"ul", U"ad", U"ar", U"as", U"at", U"az", U"an", U"ash", U"ag",
                               U"bin", U"ibn", U"abu", U"bint", U"ben", U"bou", U"de", U"da", U"di", U"du",
                               U"la", U"le", U"van", U"von", U"der", U"den", U"ter", U"ten", U"mac", U"fitz",
                               U"dos", U"das", U"del", U"della"});
    return particle ? std::u32string_view::npos : h;
  }
  return std::u32string_view::npos;
}

bool looks_like_link(std::u32string_view w) {
  if (w.size() > 4 && (w.substr(0, 4) == U"www." || w.substr(0, 4) == U"WWW.")) return true;
  // One pass for a "://" anywhere and for a dot after the first "@" when
  // something stands before that "@".
  size_t at = std::u32string_view::npos;
  for (size_t i = 0; i < w.size(); ++i) {
    const char32_t c = w[i];
    if (c == U':' && i + 2 < w.size() && w[i + 1] == U'/' && w[i + 2] == U'/') return true;
    if (c == U'@' && at == std::u32string_view::npos) at = i;
    else if (c == U'.' && at != std::u32string_view::npos && at > 0) return true;
  }
  return false;
}

class Splitter {
 public:
  Splitter(std::u32string_view text, std::vector<TokenSpan>& out) : t_(text), out_(out) {}

  void chunk(size_t b, size_t e, bool space_before) {
    space_ = space_before;
    // Most chunks are plain words and numbers. A run of ASCII letters and
    // digits holds nothing the steps below split at or keep apart (no
    // opener, closer, edge mark, infix breaker, dot, dash, apostrophe, "@",
    // "#" or "://"), so they would give it as one token: it is emitted at once.
    if (std::all_of(t_.begin() + b, t_.begin() + e, ascii_alnum)) {
      emit(b, e);
      return;
    }
    // Leading openers, one token each; a leading run of edge marks, one token.
    while (b < e) {
      if (is_opener(t_[b])) {
        emit(b, b + 1);
        ++b;
        continue;
      }
      size_t m = b;
      while (m < e && is_edge_mark(t_[m])) ++m;
      if (m == b || m == e) break;
      emit(b, m);
      b = m;
    }
    // Handles and links keep a trailing underscore ("@dev_").
    const bool keep_marks = b < e && (t_[b] == U'@' || t_[b] == U'#' || looks_like_link(t_.substr(b, e - b)));
    std::vector<std::pair<size_t, size_t>> tail;  // split-off suffix tokens, reversed
    while (e > b) {
      char32_t c = t_[e - 1];
      if (c == U'.') {
        size_t d = e;
        while (d > b && t_[d - 1] == U'.') --d;
        if (e - d >= 2) {  // "..." or ".."
          tail.push_back({d, e});
          e = d;
          continue;
        }
        std::u32string_view core = t_.substr(b, e - 1 - b);
        if (is_abbreviation(core)) break;
        if (e - 1 == b) break;
        tail.push_back({e - 1, e});
        --e;
        continue;
      }
      if (is_closer(c)) {
        tail.push_back({e - 1, e});
        --e;
        continue;
      }
      if (is_edge_mark(c) && !keep_marks) {
        size_t d = e;
        while (d > b && is_edge_mark(t_[d - 1])) --d;
        if (d == b) break;
        tail.push_back({d, e});
        e = d;
        continue;
      }
      break;
    }
    if (b < e) core(b, e);
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) emit(it->first, it->second);
  }

 private:
  void core(size_t b, size_t e) {
    std::u32string_view w = t_.substr(b, e - b);
    if (looks_like_link(w) || w[0] == U'@' || w[0] == U'#') {
      emit(b, e);
      return;
    }
    // Infix breakers split the word; commas and colons split unless between digits.
    size_t s = b;
    for (size_t i = b; i < e; ++i) {
      char32_t c = t_[i];
      bool brk = is_infix_breaker(c);
      if ((c == U',' || c == U':') && !(i > b && i + 1 < e && is_decimal(t_[i - 1]) && is_decimal(t_[i + 1])))
        brk = true;
      if (c == U'/' && names_either_side(s, i, e)) brk = true;
      if (!brk) continue;
      if (i > s) word(s, i);
      emit(i, i + 1);
      s = i + 1;
    }
    if (s < e) word(s, e);
  }

  // A slash between two capitalised words joins two names ("Amir/Khan's
  // office"), not one word: each stands alone. Codes in capitals ("AC/DC",
  // "N/A") and words in small letters ("and/or") stay whole.
  bool names_either_side(size_t s, size_t i, size_t e) const {
    if (i - s < 2 || !plain_word(t_.substr(s, i - s), true) || is_upper(t_[i - 1])) return false;
    return i + 2 < e && is_upper(t_[i + 1]) && is_lower(t_[i + 2]);
  }

  void word(size_t b, size_t e) {
    size_t k = clitic_length(t_, b, e);
    if (size_t h = dash_at(t_.substr(b, e - k - b)); h != std::u32string_view::npos) {
      emit(b, b + h);
      emit(b + h, b + h + 1);
      b += h + 1;
    }
    if (k) {
      emit(b, e - k);
      emit(e - k, e);
      return;
    }
    emit(b, e);
  }

  void emit(size_t b, size_t e) {
    if (b >= e) return;
    out_.push_back({b, e, false, space_});
    space_ = false;
  }

  std::u32string_view t_;
  std::vector<TokenSpan>& out_;
  bool space_ = false;
};

bool is_final_mark(std::u32string_view t) {
  if (t == U"." || t == U"!" || t == U"?" || t == U"\u2026") return true;
  return t.size() >= 2 && std::all_of(t.begin(), t.end(), [](char32_t c) { return c == U'.' || c == U'!' || c == U'?'; });
}

bool is_closing_quote(std::u32string_view t) {
  return t == U"\"" || t == U"'" || t == U"\u201D" || t == U"\u2019" || t == U")" || t == U"]" || t == U"\u00BB";
}

}  // namespace

std::vector<TokenSpan> tokenize(std::u32string_view text) {
  std::vector<TokenSpan> out;
  out.reserve(text.size() / 4 + 4);
  Splitter sp(text, out);
  std::vector<size_t> line_break_before;  // token indices preceded by a line break
  size_t i = 0, n = text.size();
  bool newline = true;
  bool space = true;
  while (i < n) {
    if (is_space(text[i])) {
      if (text[i] == U'\n' || text[i] == U'\r' || text[i] == U'\u2028' || text[i] == U'\u2029' ||
          text[i] == U'\v' || text[i] == U'\f' || (text[i] >= 0x1C && text[i] <= 0x1E) || text[i] == 0x85)
        newline = true;
      space = true;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && !is_space(text[j])) ++j;
    size_t first = out.size();
    sp.chunk(i, j, space);
    if (newline && out.size() > first) out[first].sent_start = true;
    newline = false;
    space = false;
    i = j;
  }
  // Sentence-final punctuation starts a new sentence unless the next word is lower case.
  for (size_t k = 1; k < out.size(); ++k) {
    if (out[k].sent_start) continue;
    size_t p = k - 1;
    auto tok = [&](size_t x) { return text.substr(out[x].start, out[x].end - out[x].start); };
    if (is_closing_quote(tok(p)) && p > 0 && is_final_mark(tok(p - 1)) && out[k].space_before) {
      // ." or .) then a new sentence
    } else if (!is_final_mark(tok(p))) {
      continue;
    }
    char32_t c = text[out[k].start];
    if (is_lower(c)) continue;
    if (is_closing_quote(tok(k)) || tok(k) == U"," ) continue;
    out[k].sent_start = true;
  }
  if (!out.empty()) out[0].sent_start = true;
  return out;
}

}  // namespace tw::lang
