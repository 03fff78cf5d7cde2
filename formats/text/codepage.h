// Choosing the old code page of text that is neither marked nor UTF-8: every
// page that reads the bytes back losslessly is scored by how little its
// non-ASCII characters look like words of a real language; the lowest score
// wins, and a differing reading within a small margin makes it a close call.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

inline constexpr std::array<std::string_view, 4> LEGACY_SINGLE = {"cp1252", "mac_roman", "cp1250", "cp1251"};
inline constexpr std::array<std::string_view, 4> LEGACY_CJK = {"gb18030", "shift_jis", "big5", "euc_kr"};
// Score gap under which a differing runner-up makes the choice a guess.
inline constexpr double UNCERTAIN_MARGIN = 0.15;

struct LegacyGuess {
  std::u32string text;  // encodes back in `page` to exactly the bytes guessed
  std::string page;
  std::optional<std::string> runner_up;
};

// The best lossless old-page reading of bytes; `single_byte` limits the
// candidates to LEGACY_SINGLE.
LegacyGuess guess_legacy(std::string_view raw, bool single_byte = false);

namespace detail {

enum class Script { L, G, C, K, HK, H, Han, CJKP, HanX, X };

struct Implausibility {
  double penalty = 0;
  size_t tokens = 0;
  double per_token() const { return penalty / static_cast<double>(tokens ? tokens : 1); }
};

Implausibility _implausibility(std::u32string_view text);
// The prior a page's score carries (0.2 for a page outside the table).
double _prior(std::string_view page);
// True for the pages read one byte per character ("mac-roman" and "mac_roman" alike).
bool _single_byte(std::string_view page);
// A single-byte page that reads `raw` clearly better than the declared `page`
// (which gave `text`), or none.
std::optional<std::string> _label_doubt(std::string_view raw, std::u32string_view text, std::string_view page);
bool _likely_char(char32_t ch);
bool _common_han(char32_t ch);
Script _script(char32_t ch);
// (start, end) of the tokens that hold non-ASCII characters, in text order.
std::vector<std::pair<size_t, size_t>> _hi_tokens(std::u32string_view text);
// Penalty of a context letter given the (up to three) characters after it;
// both lower-cased.
double _ctx_penalty(char32_t letter, std::u32string_view after);

}  // namespace detail
}  // namespace tw
