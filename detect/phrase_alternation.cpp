// Phrase alternations grouped by opening letter (see the header). The engine
// otherwise tries every phrase of a long list at every word start, which
// made the label and firm-name scans the costliest patterns of a chunk.
#include "detect/phrase_alternation.h"

#include <algorithm>
#include <map>

#include "detect/word_index.h"

namespace tw::detail {

namespace {

bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool quantifier(char32_t c) { return c == U'*' || c == U'+' || c == U'?' || c == U'{'; }

// Where a phrase keeps its word boundaries, each stands as this character.
constexpr char32_t WORD_BOUNDARY = 0;

std::u32string plain(const std::vector<std::u32string>& phrases) {
  std::u32string out = U"(?:";
  for (size_t i = 0; i < phrases.size(); ++i) out += (i ? U"|" : U"") + phrases[i];
  return out + U")";
}

}  // namespace

std::vector<std::u32string> split_alternatives(std::u32string_view text) {
  std::vector<std::u32string> out(1);
  int depth = 0;
  bool in_class = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == U'\\' && i + 1 < text.size()) {
      out.back() += c;
      out.back() += text[++i];
      continue;
    }
    if (in_class) {
      in_class = c != U']';
    } else if (c == U'[') {
      // A bracket right after "[" or "[^" is a member, not the class's end.
      out.back() += c;
      if (i + 1 < text.size() && text[i + 1] == U'^') out.back() += text[++i];
      if (i + 1 < text.size() && text[i + 1] == U']') out.back() += text[++i];
      in_class = true;
      continue;
    } else if (c == U'(') {
      ++depth;
    } else if (c == U')') {
      --depth;
    } else if (c == U'|' && depth == 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

namespace {

bool letter_opening(const std::u32string& p) { return !p.empty() && ascii_letter(p[0]) && !(p.size() > 1 && quantifier(p[1])); }

// Phrases that all open with a plain letter, grouped by it; groups in the
// order of their first phrase, so the pattern reads like the list.
std::u32string grouped(const std::vector<std::u32string>& phrases, bool caseless) {
  std::vector<char32_t> order;
  std::map<char32_t, std::vector<std::u32string>> rests;
  for (const std::u32string& p : phrases) {
    char32_t key = caseless && p[0] <= U'Z' ? p[0] + (U'a' - U'A') : p[0];
    auto [it, fresh] = rests.try_emplace(key);
    if (fresh) order.push_back(key);
    it->second.push_back(p.substr(1));
  }
  std::u32string out = U"(?:";
  for (size_t g = 0; g < order.size(); ++g) {
    const auto& rest = rests[order[g]];
    out += (g ? U"|" : U"") + std::u32string(1, order[g]);
    if (rest.size() == 1 && rest[0].empty()) continue;
    // The rests of two or more phrases are grouped the same way, down to
    // where the phrases part; a lone rest stays as written.
    out += rest.size() == 1 ? plain(rest) : phrase_alternation(rest, caseless);
  }
  return out + U")";
}

}  // namespace

std::u32string phrase_alternation(std::u32string_view alternatives, bool caseless) {
  return phrase_alternation(split_alternatives(alternatives), caseless);
}

std::u32string phrase_alternation(const std::vector<std::u32string>& phrases, bool caseless) {
  // A run of phrases that open with a plain letter is grouped; any other
  // phrase stays where it stands, so the order of trial is the list's.
  std::vector<std::u32string> parts;
  for (size_t i = 0; i < phrases.size();) {
    size_t j = i;
    while (j < phrases.size() && letter_opening(phrases[j])) ++j;
    if (j - i >= 2) {
      if (i == 0 && j == phrases.size()) return grouped(phrases, caseless);
      parts.push_back(grouped({phrases.begin() + i, phrases.begin() + j}, caseless));
      i = j;
    } else {
      parts.push_back(phrases[i]);
      i = std::max(j, i + 1);
    }
  }
  return plain(parts);
}

namespace {

// The texts of the alternatives from `i` up to the ")" that closes them (or the end).
std::optional<std::vector<std::u32string>> literal_alternatives(std::u32string_view p, size_t& i, bool boundaries) {
  std::vector<std::u32string> done, current{std::u32string()};
  while (i < p.size() && p[i] != U')') {
    const char32_t c = p[i];
    if (c == U'|') {
      done.insert(done.end(), current.begin(), current.end());
      current = {std::u32string()};
      ++i;
    } else if (p.substr(i, 4) == U"(?<!" || p.substr(i, 4) == U"(?<=") {
      // A look-behind reads text before the match: skipped to its closing bracket.
      int depth = 0;
      bool in_class = false;
      for (; i < p.size(); ++i) {
        if (p[i] == U'\\') ++i;
        else if (in_class) in_class = p[i] != U']';
        else if (p[i] == U'[') in_class = true;
        else if (p[i] == U'(') ++depth;
        else if (p[i] == U')' && --depth == 0) break;
      }
      if (i >= p.size()) return std::nullopt;
      ++i;
    } else if (p.substr(i, 3) == U"(?:" || p.substr(i, 5) == U"(?-i:") {
      // A group that only turns case back on reads as a plain group: its
      // texts are the same, and a reader that ignores case reads more.
      i += p[i + 2] == U':' ? 3 : 5;
      auto inner = literal_alternatives(p, i, boundaries);
      if (!inner || i >= p.size()) return std::nullopt;
      ++i;  // the closing bracket
      if (i < p.size() && p[i] == U'?') {
        inner->emplace_back();
        ++i;
      }
      std::vector<std::u32string> joined;
      for (const auto& a : current)
        for (const auto& b : *inner) joined.push_back(a + b);
      current = std::move(joined);
    } else if (p.substr(i, 2) == U"\\b") {
      i += 2;
      if (i < p.size() && quantifier(p[i])) return std::nullopt;
      if (boundaries)
        for (auto& w : current) w += WORD_BOUNDARY;
    } else {
      // A literal character ("\." for a dot) or a class of a few listed ones
      // ("[ée]"), which "?" may make optional.
      std::u32string chars(1, c);
      if (p.substr(i, 2) == U"\\.") {
        chars = U".";
        ++i;
      } else if (c == U'[') {
        const size_t close = p.find(U']', i + 1);
        if (close == std::u32string_view::npos || close == i + 1) return std::nullopt;
        chars = p.substr(i + 1, close - i - 1);
        for (char32_t m : chars)
          if (std::u32string_view(U"\\^-[").find(m) != std::u32string_view::npos) return std::nullopt;
        i = close;
      } else if (std::u32string_view(U"\\()[]{}|?*+.^$").find(c) != std::u32string_view::npos) {
        return std::nullopt;
      }
      ++i;
      const bool optional = i < p.size() && p[i] == U'?';
      if (i < p.size() && quantifier(p[i]) && !optional) return std::nullopt;
      if (optional) ++i;
      std::vector<std::u32string> grown;
      for (const auto& w : current) {
        if (optional) grown.push_back(w);
        for (char32_t m : chars) grown.push_back(w + m);
      }
      current = std::move(grown);
    }
  }
  done.insert(done.end(), current.begin(), current.end());
  return done;
}

}  // namespace

std::optional<std::vector<std::u32string>> literal_phrases(std::u32string_view pattern, bool boundaries) {
  size_t i = 0;
  auto out = literal_alternatives(pattern, i, boundaries);
  if (!out || i != pattern.size()) return std::nullopt;
  return out;
}

namespace {

bool cyrillic(char32_t c) { return c >= 0x0400 && c < 0x0530; }

// The simple case folding of a letter of the Cyrillic block, from a table made once.
char32_t fold_cyrillic(char32_t c) {
  static const std::array<char32_t, 0x130> table = [] {
    std::array<char32_t, 0x130> t{};
    for (char32_t k = 0; k < t.size(); ++k) t[k] = fold_char(0x0400 + k);
    return t;
  }();
  return table[c - 0x0400];
}

char32_t first_letter(const std::u32string& phrase) { return phrase[phrase.find_first_not_of(WORD_BOUNDARY)]; }

}  // namespace

LiteralPhraseGate::LiteralPhraseGate(std::u32string_view alternatives, bool caseless) : caseless_(caseless) {
  auto phrases = literal_phrases(alternatives, true);
  if (!phrases) {
    always_open_ = true;
    return;
  }
  for (std::u32string& p : *phrases) {
    for (char32_t& c : p) c = caseless_ && cyrillic(c) ? fold_cyrillic(c) : fold(c);
    // A phrase of no characters stands everywhere.
    if (p.find_first_not_of(WORD_BOUNDARY) == std::u32string::npos) {
      always_open_ = true;
      return;
    }
  }
  // Phrases are indexed by their first character (past word boundaries);
  // those opening beyond ASCII sort last, under the index's last slot.
  // Those opening with a Cyrillic letter sort by it, after the other ones beyond ASCII.
  auto slot = [](const std::u32string& p) { return std::min<char32_t>(first_letter(p), 128); };
  auto key = [&](const std::u32string& p) {
    const char32_t c = first_letter(p);
    return std::pair<char32_t, char32_t>{slot(p), cyrillic(c) ? c : 0};
  };
  std::stable_sort(phrases->begin(), phrases->end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  phrases_ = std::move(*phrases);
  size_t k = 0;
  for (char32_t c = 0; c <= 129; ++c) {
    while (k < phrases_.size() && slot(phrases_[k]) < c) ++k;
    from_[c] = static_cast<uint16_t>(k);
  }
  cyrillic_from_ = from_[128];
  while (cyrillic_from_ < from_[129] && !cyrillic(first_letter(phrases_[cyrillic_from_]))) ++cyrillic_from_;
}

// Asked of each character of each text the gate reads: kept inline.
inline char32_t LiteralPhraseGate::fold(char32_t c) const {
  if (!caseless_) return c;
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c == 0x212A) return U'k';  // Kelvin sign
  if (c == 0x17F) return U's';   // long s
  return c;
}

inline bool LiteralPhraseGate::same(char32_t phrase_char, char32_t text_char) const {
  const char32_t t = fold(text_char);
  // Without case a letter beyond ASCII has partners this fold does not know;
  // none of them is ASCII (but the Kelvin sign and long s, folded above).
  // Two letters of the Cyrillic block are partners only when they fold
  // alike (the rounded and tall forms, partners too, stand outside it).
  if (caseless_ && phrase_char >= 128) {
    if (t < 128) return false;
    return !(cyrillic(phrase_char) && cyrillic(t)) || fold_cyrillic(t) == phrase_char;
  }
  return t == phrase_char;
}

// Asked at each character of each text: kept inline.
inline bool LiteralPhraseGate::opens_at(std::u32string_view text, size_t i, size_t from, size_t to) const {
  // Whether a word boundary may stand before text[at]: a character beyond
  // ASCII may be a word character or not.
  auto boundary = [&](size_t at) {
    auto word = [](char32_t c) {
      return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
    };
    const bool before = at > 0, after = at < text.size();
    if ((before && text[at - 1] >= 0x80) || (after && text[at] >= 0x80)) return true;
    return (before && word(text[at - 1])) != (after && word(text[at]));
  };
  for (size_t k = from; k < to; ++k) {
    const std::u32string& p = phrases_[k];
    size_t j = 0, at = i;
    for (; j < p.size(); ++j) {
      if (p[j] == WORD_BOUNDARY) {
        if (!boundary(at)) break;
      } else {
        if (at >= text.size() || !same(p[j], text[at])) break;
        ++at;
      }
    }
    if (j == p.size()) return true;
  }
  return false;
}

bool LiteralPhraseGate::may_hold(std::u32string_view text) const {
  if (always_open_) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = fold(text[i]);
    if (c < 128 || !cyrillic(c)) {
      const char32_t s = std::min<char32_t>(c, 128);
      if (from_[s] != from_[s + 1] && opens_at(text, i, from_[s], from_[s + 1])) return true;
      continue;
    }
    // A Cyrillic letter opens those opening with the same letter, or with
    // another letter beyond ASCII, which may be its partner.
    if (opens_at(text, i, from_[128], cyrillic_from_)) return true;
    const char32_t want = caseless_ ? fold_cyrillic(c) : c;
    auto below = [](const std::u32string& p, char32_t w) { return first_letter(p) < w; };
    const auto begin = phrases_.begin();
    const auto lo = std::lower_bound(begin + cyrillic_from_, begin + from_[129], want, below);
    size_t hi = static_cast<size_t>(lo - begin);
    while (hi < from_[129] && first_letter(phrases_[hi]) == want) ++hi;
    if (opens_at(text, i, static_cast<size_t>(lo - begin), hi)) return true;
  }
  return false;
}


}  // namespace tw::detail
