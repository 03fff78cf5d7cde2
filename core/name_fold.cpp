// Name folding and the small name tests. The two result caches are bounded
// (least recently used dropped first) because every name word of every
// document passes through them.
#include "core/name_fold.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>

#include "core/text.h"

namespace tw::detail {
namespace {

// Letters that do not decompose to ASCII, mapped before decomposition.
const std::unordered_map<char32_t, std::u32string_view>& special_letters() {
  static const std::unordered_map<char32_t, std::u32string_view> m = {
      {U'ø', U"o"},  {U'Ø', U"O"},  {U'ł', U"l"},  {U'Ł', U"L"},  {U'đ', U"d"},  {U'Đ', U"D"},
      {U'ß', U"ss"}, {U'æ', U"ae"}, {U'Æ', U"AE"}, {U'œ', U"oe"}, {U'Œ', U"OE"}, {U'þ', U"th"},
      {U'Þ', U"Th"}, {U'ð', U"d"},  {U'Ð', U"D"},  {U'ı', U"i"},  {U'\u2019', U"'"}, {U'\u02BC', U"'"}};
  return m;
}

// A small thread-safe LRU cache of pure results.
template <typename V>
class LruCache {
 public:
  explicit LruCache(size_t cap) : cap_(cap) {}
  template <typename F>
  V get(std::u32string_view key, F compute) {
    std::u32string k(key);
    {
      std::lock_guard<std::mutex> g(mu_);
      auto it = map_.find(k);
      if (it != map_.end()) {
        order_.splice(order_.begin(), order_, it->second.second);
        return it->second.first;
      }
    }
    V v = compute(key);
    std::lock_guard<std::mutex> g(mu_);
    if (map_.count(k)) return v;
    order_.push_front(k);
    map_.emplace(k, std::make_pair(v, order_.begin()));
    if (map_.size() > cap_) {
      map_.erase(order_.back());
      order_.pop_back();
    }
    return v;
  }

 private:
  size_t cap_;
  std::mutex mu_;
  std::list<std::u32string> order_;
  std::unordered_map<std::u32string, std::pair<V, std::list<std::u32string>::iterator>> map_;
};

constexpr size_t CACHE_MAX = 65536;

bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }

}  // namespace

const std::map<std::string, std::vector<std::u32string>> FEM_SURNAME_ENDINGS = {
    {"cs", {U"á"}},
    {"sk", {U"á"}},
    {"lv", {U"a", U"e"}},
    {"lt", {U"ienė", U"ytė", U"aitė", U"utė", U"ė"}},
    {"pl", {U"ska", U"cka", U"dzka"}},
};

std::string_view TIER_OF(char32_t letter) {
  if (letter < U'A' || letter > U'Z') return {};
  for (std::string_view tier : SURNAME_TIERS)
    if (tier.find(static_cast<char>(letter)) != std::string_view::npos) return tier;
  return {};
}

namespace {

std::u32string fold_whole(std::u32string_view s) {
  const auto& special = special_letters();
  std::u32string pre;
  pre.reserve(s.size());
  for (char32_t c : s) {
    auto it = special.find(c);
    if (it != special.end()) pre += it->second;
    else pre += c;
  }
  std::u32string out;
  for (char32_t c : nfkd(pre))
    if (c < 0x80 && combining_class(c) == 0) out += c;
  return out;
}

// Latin, Greek and Cyrillic letters fold one at a time to the same answer
// as in a word: decomposition maps each character alone, and the reordering
// that follows moves only combining marks, which the fold drops. Their folds
// are made once, so a name with an accent costs no normaliser call.
constexpr char32_t FOLD_TABLE_END = 0x0530;
const std::vector<std::u32string>& char_folds() {
  static const std::vector<std::u32string> folds = [] {
    std::vector<std::u32string> t(FOLD_TABLE_END);
    for (char32_t c = 0; c < FOLD_TABLE_END; ++c) t[c] = fold_whole(std::u32string(1, c));
    return t;
  }();
  return folds;
}

}  // namespace

std::u32string _fold(std::u32string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; })) return std::u32string(s);
  if (!std::all_of(s.begin(), s.end(), [](char32_t c) { return c < FOLD_TABLE_END; })) return fold_whole(s);
  const std::vector<std::u32string>& folds = char_folds();
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c < 0x80) out += c;
    else out += folds[c];
  }
  return out;
}

std::u32string _ascii_word(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : _fold(s))
    if ((c >= U'A' && c <= U'Z') || is_ascii_lower(c) || (c >= U'0' && c <= U'9')) out += c;
  return out;
}

std::u32string _ini(std::u32string_view key) {
  // An ASCII key is its own fold: no cache needed.
  if (!key.empty() && key[0] < 0x80) {
    char32_t c = key[0];
    if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
    return std::u32string(1, c);
  }
  static LruCache<std::u32string> cache(CACHE_MAX);
  return cache.get(key, [](std::u32string_view k) -> std::u32string {
    if (k.empty()) return {};
    std::u32string f = _fold(k);
    return to_upper(std::u32string(1, f.empty() ? k[0] : f[0]));
  });
}

std::optional<std::u32string> _latin_fold(std::u32string_view key) {
  if (std::all_of(key.begin(), key.end(), [](char32_t c) { return c < 0x80; })) return std::nullopt;
  static LruCache<std::optional<std::u32string>> cache(CACHE_MAX);
  return cache.get(key, [](std::u32string_view k) -> std::optional<std::u32string> {
    bool ascii = true;
    for (char32_t c : k) ascii = ascii && c < 0x80;
    if (ascii) return std::nullopt;
    std::u32string f = casefold(_fold(k));
    // One or more letters a-z, then groups of an apostrophe or hyphen and letters.
    size_t i = 0;
    while (i < f.size() && is_ascii_lower(f[i])) ++i;
    if (i == 0) return std::nullopt;
    for (; i < f.size(); ++i)
      if (!is_ascii_lower(f[i]) && f[i] != U'\'' && f[i] != U'-') return std::nullopt;
    size_t fold_letters = 0, key_letters = 0;
    for (char32_t c : f) fold_letters += is_ascii_lower(c);
    for (char32_t c : k) key_letters += is_letter(c);
    if (fold_letters < key_letters) return std::nullopt;  // a letter of another script was dropped
    return f;
  });
}

std::string _len_bucket(std::u32string_view key) {
  size_t n = key.size();
  return n <= 4 ? "0" : n <= 6 ? "1" : n <= 8 ? "2" : "3";
}

std::vector<std::u32string> _split_list(std::u32string_view s, char32_t sep) {
  std::u32string text;
  for (char32_t c : s) {
    if (c == U'\n') {
      if (sep != U'|') text += U' ';
      continue;
    }
    text += c;
  }
  std::vector<std::u32string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(sep, start);
    if (at == std::u32string::npos) at = text.size();
    std::u32string_view piece = trim(std::u32string_view(text).substr(start, at - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = at + 1;
  }
  return out;
}

bool _sur_fem(std::u32string_view key, std::string_view loc) {
  auto it = FEM_SURNAME_ENDINGS.find(std::string(loc));
  if (it == FEM_SURNAME_ENDINGS.end()) return false;
  std::u32string k = casefold(key);
  for (const auto& end : it->second)
    if (k.size() >= end.size() && k.compare(k.size() - end.size(), end.size(), end) == 0) return true;
  return false;
}

std::u32string _fold_key(std::u32string_view s) {
  // ASCII is its own fold.
  if (std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; })) return casefold(s);
  return casefold(_fold(s));
}

bool _overlap(std::u32string_view a, std::u32string_view b) { return _folded_overlap(_fold_key(a), _fold_key(b)); }

bool _folded_overlap(const std::u32string& fa, const std::u32string& fb) {
  if (fa == fb) return true;
  const std::u32string& shorter = fa.size() <= fb.size() ? fa : fb;
  const std::u32string& longer = fa.size() <= fb.size() ? fb : fa;
  return shorter.size() >= 3 && longer.find(shorter) != std::u32string::npos;
}

}  // namespace tw::detail
