// Regular expressions over code-point text: PCRE2 with 32-bit code units, UTF
// and Unicode properties on, JIT-compiled once. Build each pattern once (a
// function-local static or a table built with std::call_once) and share it;
// matching is safe from any number of threads.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

// A match-limit or depth-limit failure is an error of the text being read,
// never "no match".
class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The (start, end) pairs of a match's groups, group 0 first. Up to eight
// are kept inside (most patterns have fewer), so that making, copying and
// dropping a match costs no allocation.
class MatchGroups {
 public:
  using value_type = std::pair<size_t, size_t>;
  MatchGroups() = default;
  // A copy takes the spare list only when the groups live there.
  MatchGroups(const MatchGroups& o) : size_(o.size_), inside_(o.inside_) {
    if (size_ > INSIDE) more_ = o.more_;
  }
  MatchGroups& operator=(const MatchGroups& o) {
    size_ = o.size_;
    inside_ = o.inside_;
    if (size_ > INSIDE) more_ = o.more_;
    else more_.clear();
    return *this;
  }
  MatchGroups(MatchGroups&&) noexcept = default;
  MatchGroups& operator=(MatchGroups&&) noexcept = default;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  value_type* begin() { return data(); }
  value_type* end() { return data() + size_; }
  const value_type* begin() const { return data(); }
  const value_type* end() const { return data() + size_; }
  value_type& operator[](size_t i) { return data()[i]; }
  const value_type& operator[](size_t i) const { return data()[i]; }
  // Room for `n` groups whose values the caller writes, every one of them.
  value_type* resize_for_overwrite(size_t n) {
    size_ = n;
    if (n > INSIDE) more_.resize(n);
    return data();
  }
  void assign(size_t n, const value_type& v) {
    size_ = n;
    if (n > INSIDE) more_.assign(n, v);
    else {
      more_.clear();
      std::fill(inside_.begin(), inside_.begin() + n, v);
    }
  }

 private:
  static constexpr size_t INSIDE = 8;
  value_type* data() { return size_ > INSIDE ? more_.data() : inside_.data(); }
  const value_type* data() const { return size_ > INSIDE ? more_.data() : inside_.data(); }
  size_t size_ = 0;
  std::array<value_type, INSIDE> inside_;
  std::vector<value_type> more_;  // used past INSIDE groups
};

struct Match {
  static constexpr size_t npos = static_cast<size_t>(-1);
  MatchGroups groups;  // (start, end); npos when unset
  size_t start(int g = 0) const { return groups[g].first; }
  size_t end(int g = 0) const { return groups[g].second; }
  bool matched(int g) const { return g < static_cast<int>(groups.size()) && groups[g].first != npos; }
  std::u32string_view str(std::u32string_view text, int g = 0) const {
    return matched(g) ? text.substr(groups[g].first, groups[g].second - groups[g].first) : std::u32string_view{};
  }
};

class Regex {
 public:
  // Extra PCRE2 compile options (PCRE2_CASELESS, PCRE2_MULTILINE, ...) may be given.
  explicit Regex(std::u32string_view pattern, uint32_t options = 0);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  Regex(Regex&& other) noexcept;

  // First match at or after `start`.
  bool search(std::u32string_view text, size_t start, Match& m) const;
  bool search(std::u32string_view text, Match& m) const { return search(text, 0, m); }
  bool contains(std::u32string_view text) const;
  // The whole text must match.
  bool full_match(std::u32string_view text, Match* m = nullptr) const;
  // A match beginning exactly at `start`.
  bool match_at(std::u32string_view text, size_t start, Match* m = nullptr) const;
  // Every non-overlapping match, left to right; an empty match advances one code point.
  std::vector<Match> find_all(std::u32string_view text) const;
  int group_number(std::u32string_view name) const;

  // The text with every regex metacharacter escaped, for placing a literal
  // (a rule's phrase, a learnt word) inside a pattern.
  static std::u32string escape(std::u32string_view literal);

 private:
  // `m` may be null when only whether it matches is wanted (no groups are copied then).
  bool run(void* code, std::u32string_view text, size_t start, uint32_t options, Match* m) const;
  // The JIT cannot anchor a match at match time, so match_at and full_match
  // use variants compiled anchored, built on their first use.
  struct Anchored;
  // The anchored variants once built, else null: read beside `code_`, so a
  // short anchored try costs no look-up in a second object.
  void* anchored_at() const {
    void* at = anchored_at_.load(std::memory_order_acquire);
    return at ? at : anchored_code(false);
  }
  void* anchored_whole() const {
    void* whole = anchored_whole_.load(std::memory_order_acquire);
    return whole ? whole : anchored_code(true);
  }
  void* anchored_code(bool whole) const;
  // Whether a match can open at `start`, as far as the compiled pattern
  // tells without running it: detection tries anchored patterns at tens of
  // thousands of places a text, most of which no match opens with, and a
  // call into the engine costs more than this look.
  bool may_open_at(std::u32string_view text, size_t start) const {
    if (text.size() - start < min_length_) return false;
    if (!first_known_) return true;
    if (start == text.size()) return false;
    const char32_t c = text[start];
    const size_t bit = c < 255 ? c : 255;
    return first_units_[bit / 64] >> (bit % 64) & 1;
  }
  void read_openings();
  void* code_ = nullptr;  // pcre2_code_32
  uint32_t captures_ = 0;  // capture groups, the same in the anchored variants
  // Bit c of the code units a match may open with (c < 255), bit 255 for
  // every unit from 255 on; known only where the pattern says so.
  std::array<uint64_t, 4> first_units_{};
  bool first_known_ = false;
  uint32_t min_length_ = 0;  // no match takes fewer characters
  mutable std::atomic<void*> anchored_at_{nullptr};
  mutable std::atomic<void*> anchored_whole_{nullptr};
  std::u32string pattern_;
  uint32_t options_ = 0;
  std::unique_ptr<Anchored> anchored_;
};

}  // namespace tw
