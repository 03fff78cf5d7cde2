// The shared last-four map: one keyed cycle over the four-digit groups 0001 to
// 9999, so that the last four digits a letter quotes of a card, an account or
// a social security number get the same stand-in as the full number's last
// four, whatever type the fragment was given as.
#include "core/digit_text.h"
#include "core/pseudonymizer.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

constexpr size_t LAST4_DOMAIN = 9999;

bool is_mask(char32_t c) {
  return c == U'X' || c == U'x' || c == U'*' || c == U'•' || c == U'#' || c == U'.' || c == U'-' || is_space(c);
}

}  // namespace

std::u32string Pseudonymizer::_last4(std::u32string_view s4) {
  if (s4.size() != 4) return std::u32string(s4);
  uint64_t x = detail::digits_value(s4);
  // 0000 is no real group, and anything but four digits is none at all: both stay.
  if (x == 0 || x == UINT64_MAX) return std::u32string(s4);
  // The table is over 0..9998 for the values 1..9999; the successor in the
  // keyed order makes one cycle, so no group maps to itself.
  auto t = _table(LAST4_DOMAIN, tags::LAST4);
  size_t next = t->order[(t->position[x - 1] + 1) % LAST4_DOMAIN];
  return detail::padded(next + 1, 4);
}

std::optional<std::u32string> Pseudonymizer::_tail4(std::u32string_view value) {
  std::u32string_view v = trim(value);
  if (v.size() < 4) return std::nullopt;
  size_t digits_at = v.size() - 4;
  for (size_t i = 0; i < v.size(); ++i) {
    bool dig = is_decimal(v[i]);
    if (i < digits_at ? !is_mask(v[i]) || dig : !dig) return std::nullopt;
  }
  size_t offset = static_cast<size_t>(v.data() - value.data()) + digits_at;
  std::u32string out(value);
  out.replace(offset, 4, _last4(value.substr(offset, 4)));
  return out;
}

}  // namespace tw
