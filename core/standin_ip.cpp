// Stand-ins of IP addresses. An IPv4 address keeps its first octet (the first
// two in 192.168.0.0/16), so private and loopback addresses stay in their
// blocks; an IPv6 address keeps its first group. The rest is a keyed
// derangement of its domain: no address maps to itself and no two share a
// stand-in. The written form stays: dotted decimal, full or compressed IPv6.
#include <optional>
#include <stdexcept>

#include "core/digit_text.h"
#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

constexpr int IPV6_KEPT_BITS = 16;
constexpr int IPV6_PERMUTED_BITS = 128 - IPV6_KEPT_BITS;  // 112

// Four decimal numbers 0-255 without leading zeros, joined by dots.
std::optional<std::array<int, 4>> parse_ipv4(std::u32string_view s) {
  std::array<int, 4> o{};
  size_t p = 0;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      if (p >= s.size() || s[p] != U'.') return std::nullopt;
      ++p;
    }
    size_t q = p;
    while (q < s.size() && s[q] >= U'0' && s[q] <= U'9' && q - p < 4) ++q;
    size_t len = q - p;
    if (len == 0 || len > 3 || (len > 1 && s[p] == U'0')) return std::nullopt;
    o[k] = static_cast<int>(detail::digits_value(s.substr(p, len)));
    if (o[k] > 255) return std::nullopt;
    p = q;
  }
  if (p != s.size()) return std::nullopt;
  return o;
}

int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}

// An IPv6 address in any standard text form (full, compressed, with an IPv4
// tail, with a zone suffix, which is dropped) as one 128-bit number.
std::optional<u128> parse_ipv6(std::u32string_view s) {
  size_t zone = s.find(U'%');
  if (zone != std::u32string_view::npos) {
    if (zone + 1 >= s.size()) return std::nullopt;
    s = s.substr(0, zone);
  }
  if (s.find(U':') == std::u32string_view::npos) return std::nullopt;
  std::vector<uint32_t> head, tail;
  bool gap = false;
  size_t p = 0;
  if (s.substr(0, 2) == U"::") {
    gap = true;
    p = 2;
  } else if (!s.empty() && s[0] == U':') {
    return std::nullopt;
  }
  while (p < s.size()) {
    std::vector<uint32_t>& groups = gap ? tail : head;
    size_t q = p;
    while (q < s.size() && s[q] != U':') ++q;
    std::u32string_view part = s.substr(p, q - p);
    if (part.find(U'.') != std::u32string_view::npos) {
      // An IPv4 tail fills the last two groups and ends the address.
      if (q != s.size()) return std::nullopt;
      auto v4 = parse_ipv4(part);
      if (!v4) return std::nullopt;
      groups.push_back(static_cast<uint32_t>((*v4)[0] << 8 | (*v4)[1]));
      groups.push_back(static_cast<uint32_t>((*v4)[2] << 8 | (*v4)[3]));
      p = q;
      break;
    }
    if (part.empty() || part.size() > 4) return std::nullopt;
    uint32_t v = 0;
    for (char32_t c : part) {
      int h = hex_value(c);
      if (h < 0) return std::nullopt;
      v = v << 4 | static_cast<uint32_t>(h);
    }
    groups.push_back(v);
    if (q == s.size()) {
      p = q;
      break;
    }
    // q is a colon: a second colon right after it is the gap.
    if (q + 1 < s.size() && s[q + 1] == U':') {
      if (gap) return std::nullopt;
      gap = true;
      p = q + 2;
    } else {
      if (q + 1 == s.size()) return std::nullopt;  // a trailing single colon
      p = q + 1;
    }
  }
  size_t count = head.size() + tail.size();
  if (gap ? count > 7 : count != 8) return std::nullopt;
  std::vector<uint32_t> all = head;
  all.resize(8 - tail.size(), 0);
  all.insert(all.end(), tail.begin(), tail.end());
  u128 v = 0;
  for (uint32_t g : all) v = v << 16 | g;
  return v;
}

// Eight groups of four hex digits, or the compressed form: lower case, no
// leading zeros in a group, the longest run of two or more zero groups (the
// first of equal runs) written as "::".
std::u32string format_ipv6(u128 v, bool full) {
  uint32_t g[8];
  for (int k = 0; k < 8; ++k) g[k] = static_cast<uint32_t>((v >> (16 * (7 - k))) & 0xFFFF);
  static constexpr char HEX[] = "0123456789abcdef";
  auto group_text = [&](uint32_t x, bool pad) {
    std::u32string s;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = static_cast<int>((x >> shift) & 0xF);
      if (!pad && s.empty() && d == 0 && shift > 0) continue;
      s += static_cast<char32_t>(HEX[d]);
    }
    return s;
  };
  std::u32string out;
  if (full) {
    for (int k = 0; k < 8; ++k) out += (k ? U":" : U"") + group_text(g[k], true);
    return out;
  }
  int best = -1, best_len = 1;
  for (int k = 0; k < 8;) {
    if (g[k] != 0) {
      ++k;
      continue;
    }
    int j = k;
    while (j < 8 && g[j] == 0) ++j;
    if (j - k > best_len) {
      best = k;
      best_len = j - k;
    }
    k = j;
  }
  for (int k = 0; k < 8; ++k) {
    if (k == best) {
      out += U"::";
      k += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != U':') out += U":";
    out += group_text(g[k], false);
  }
  return out;
}

// The first run of four groups of 1-3 digits joined by single dots, not
// touching another digit or dot.
const Regex& dotted_run_rx() {
  static const Regex rx(UR"((?<![0-9.])[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}(?![0-9.]))");
  return rx;
}

}  // namespace

std::u32string Pseudonymizer::_t_ip_address(const std::u32string& value) {
  std::u32string_view v = trim(value);
  size_t lead = static_cast<size_t>(v.data() - value.data());
  std::u32string before = value.substr(0, lead), after = value.substr(lead + v.size());

  if (auto o = parse_ipv4(v)) {
    size_t kept = ((*o)[0] == 192 && (*o)[1] == 168) ? 2 : 1;
    std::vector<int> radix, cell;
    for (size_t k = kept; k < 4; ++k) {
      if (k == 1 && (*o)[0] == 172 && (*o)[1] >= 16 && (*o)[1] <= 31) {
        radix.push_back(16);
        cell.push_back((*o)[1] - 16);
      } else if (k == 3 && (*o)[3] >= 1 && (*o)[3] <= 254) {
        radix.push_back(254);
        cell.push_back((*o)[3] - 1);
      } else {
        radix.push_back(256);
        cell.push_back((*o)[k]);
      }
    }
    u128 x = 0, n = 1;
    std::string tweak(tags::IP);
    tweak += "|0|" + std::to_string(kept) + "|";
    for (size_t i = 0; i < radix.size(); ++i) {
      x = x * radix[i] + cell[i];
      n *= radix[i];
      tweak += (i ? "," : "") + std::to_string(radix[i]);
    }
    u128 y = _cycle(n, x, tweak);
    std::array<int, 4> out = *o;
    for (size_t i = radix.size(); i-- > 0;) {
      int c = static_cast<int>(y % radix[i]);
      y /= radix[i];
      out[kept + i] = c + (radix[i] == 16 ? 16 : radix[i] == 254 ? 1 : 0);
    }
    std::u32string text;
    for (int k = 0; k < 4; ++k) text += (k ? U"." : U"") + detail::padded(static_cast<uint64_t>(out[k]), 1);
    return before + text + after;
  }

  if (auto a = parse_ipv6(v)) {
    // Reduce to the low 112 bits first: the domain is exactly 2^112, so every
    // value and the network's halves (2^56) stay well inside 128 bits.
    const u128 low_mask = (static_cast<u128>(1) << IPV6_PERMUTED_BITS) - 1;
    u128 top = *a >> IPV6_PERMUTED_BITS, low = *a & low_mask;
    std::string tweak(tags::IP);
    tweak += "|0";
    u128 y = _cycle(low_mask + 1, low, tweak);
    size_t zone = v.find(U'%');
    std::u32string_view address = v.substr(0, zone);
    std::u32string text = format_ipv6(top << IPV6_PERMUTED_BITS | y, address.size() >= 39);
    bool letters = false, all_caps = true;
    for (char32_t c : address) {
      if (!is_letter(c)) continue;
      letters = true;
      all_caps = all_caps && is_upper(c);
    }
    if (letters && all_caps) text = to_upper(text);
    return before + text + after;
  }

  // An address inside a longer text is replaced in place.
  Match m;
  if (dotted_run_rx().search(value, m) && parse_ipv4(m.str(value))) {
    std::u32string out = value;
    out.replace(m.start(), m.end() - m.start(), _t_ip_address(std::u32string(m.str(value))));
    return out;
  }
  return _shape(value, tags::IP);
}

}  // namespace tw
