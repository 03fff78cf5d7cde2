// Dividing a stand-in over the pieces of its value: whole words dealt out
// by count, a word broken at a line end cut at about the same share of its
// length (after a dot, at sign, underscore or hyphen near that place), and a
// stand-in too short for its pieces cut at its blanks and hyphens.
#include "formats/pdf/distribute.h"

#include <cmath>
#include <cstdlib>

#include "core/text.h"
#include "formats/pdf/text_layer.h"

namespace tw::pdf {

namespace {

std::vector<std::u32string> words_of(std::u32string_view s) {
  std::vector<std::u32string> out;
  for (std::u32string_view w : blank_words(s)) out.emplace_back(w);
  return out;
}

std::u32string joined(const std::vector<std::u32string>& words) {
  std::u32string out;
  for (const std::u32string& w : words) {
    if (!out.empty()) out += U' ';
    out += w;
  }
  return out;
}

// The text with its trailing blanks and then its line-break hyphens cut off.
std::u32string without_break(std::u32string_view t) {
  int h = break_hyphen(t);
  std::u32string_view s = t;
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  s.remove_suffix(std::min<size_t>(s.size(), static_cast<size_t>(h)));
  return std::u32string(s);
}

// Where a stand-in word of `len` characters is cut to follow a break at
// `fraction` of its old word: never fewer than 2 characters on either side,
// and right after a separator inside the word when one lies near.
size_t cut_of(std::u32string_view word, double fraction) {
  const long len = static_cast<long>(word.size());
  long cut = std::min(len - 2, std::max(2L, std::lrint(fraction * static_cast<double>(len))));
  long best = -1;
  for (long i = 1; i <= len - 3; ++i) {
    char32_t c = word[static_cast<size_t>(i)];
    if (c != U'.' && c != U'@' && c != U'_' && c != U'-') continue;
    if (std::labs(i + 1 - cut) > 4) continue;
    if (best < 0 || std::labs(i + 1 - cut) < std::labs(best - cut)) best = i + 1;
  }
  return static_cast<size_t>(best >= 0 ? best : cut);
}

}  // namespace

std::optional<std::vector<std::u32string>> distribute_hyphenated(std::u32string_view now,
                                                                 const std::vector<std::u32string>& olds,
                                                                 const std::vector<bool>& breaks) {
  // The old words with the pieces of their first and last part; a word
  // broken at a line end belongs to both, split at `fraction` of its length.
  struct Old {
    size_t first, last;
    size_t head = 0, tail = 0;
  };
  std::vector<Old> old;
  for (size_t k = 0; k < olds.size(); ++k) {
    bool broken = k < breaks.size() && breaks[k];
    std::u32string text = broken ? without_break(olds[k]) : olds[k];
    std::vector<std::u32string> ws = words_of(text);
    bool continues = k > 0 && k - 1 < breaks.size() && breaks[k - 1] && !old.empty();
    for (size_t i = 0; i < ws.size(); ++i) {
      if (i == 0 && continues) {
        old.back().last = k;
        old.back().tail += ws[i].size();
        continue;
      }
      old.push_back({k, k, ws[i].size(), 0});
    }
  }
  std::vector<std::u32string> news = words_of(now);
  if (news.empty() || news.size() != old.size()) return std::nullopt;
  std::vector<std::vector<std::u32string>> parts(olds.size());
  for (size_t i = 0; i < news.size(); ++i) {
    const Old& o = old[i];
    const std::u32string& w = news[i];
    if (o.first == o.last) {
      parts[o.first].push_back(w);
      continue;
    }
    double fraction = static_cast<double>(o.head) / static_cast<double>(std::max<size_t>(1, o.head + o.tail));
    if (w.size() < 5) {
      parts[fraction >= 0.5 ? o.first : o.last].push_back(w);
      continue;
    }
    size_t cut = cut_of(w, fraction);
    parts[o.first].push_back(w.substr(0, cut) + U"-");
    parts[o.last].push_back(w.substr(cut));
  }
  std::vector<std::u32string> out;
  for (const auto& p : parts) out.push_back(joined(p));
  return out;
}

std::vector<std::u32string> distribute(std::u32string_view now, const std::vector<std::u32string>& olds) {
  if (olds.empty()) return {};
  if (olds.size() == 1) return {std::u32string(now)};
  std::vector<bool> breaks(olds.size() - 1);
  bool any = false;
  for (size_t k = 0; k + 1 < olds.size(); ++k) any |= breaks[k] = dehyphen(olds[k], olds[k + 1]) > 0;
  std::vector<std::u32string> pieces = olds;
  if (any) {
    if (auto split = distribute_hyphenated(now, olds, breaks)) return *split;
    for (size_t k = 0; k + 1 < olds.size(); ++k)
      if (breaks[k]) pieces[k] = without_break(olds[k]);
  }
  std::vector<std::u32string> words = words_of(now);
  std::vector<std::u32string> out(pieces.size());
  if (words.size() < pieces.size()) {
    // Too few words: the stand-in is cut right after a blank or hyphen near
    // each piece's share of the old length.
    std::u32string s = joined(words);
    std::vector<size_t> places;
    for (size_t i = 1; i + 1 < s.size(); ++i)
      if (s[i] == U' ' || s[i] == U'-') places.push_back(i + 1);
    if (places.empty()) {
      out[0] = s;
      return out;
    }
    double total = 0;
    for (const std::u32string& p : pieces) total += static_cast<double>(p.size());
    total = std::max(1.0, total);
    double upto = 0;
    size_t prev = 0;
    for (size_t k = 0; k + 1 < pieces.size(); ++k) {
      upto += static_cast<double>(pieces[k].size());
      double target = upto * static_cast<double>(s.size()) / total;
      size_t best = 0;
      bool found = false;
      for (size_t p : places) {
        if (p <= prev) continue;
        if (!found || std::fabs(static_cast<double>(p) - target) < std::fabs(static_cast<double>(best) - target)) best = p;
        found = true;
      }
      if (!found) continue;
      out[k] = std::u32string(trim(std::u32string_view(s).substr(prev, best - prev)));
      prev = best;
    }
    out.back() = std::u32string(trim(std::u32string_view(s).substr(prev)));
    return out;
  }
  size_t w = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    size_t take = k + 1 == pieces.size() ? words.size() - w : std::max<size_t>(1, words_of(pieces[k]).size());
    std::vector<std::u32string> mine;
    for (size_t j = 0; j < take && w < words.size(); ++j) mine.push_back(words[w++]);
    out[k] = joined(mine);
  }
  return out;
}

}  // namespace tw::pdf
