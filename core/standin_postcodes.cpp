// Stand-ins of US ZIP codes and UK postcodes. A ZIP keeps its first two
// digits, so it stays in the region of the state an address around it still
// names; a postcode keeps its district and moves its area to another area of
// the same kind (London or not, one letter or two).
#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/digit_text.h"
#include "core/pseudonymizer.h"
#include "core/tables/places.h"
#include "core/regex.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

// The letters the two letters of an inward code are drawn from.
constexpr std::u32string_view UK_INWARD = U"ABDEFGHJLNPQRSTUWXYZ";

std::vector<std::u32string> widen(const WordList& words) {
  std::vector<std::u32string> out;
  for (const std::string& w : words) out.push_back(ascii32(w));
  return out;
}

bool is_london(std::u32string_view area) {
  static const std::vector<std::u32string> london = widen(*places::LONDON_AREAS);
  return std::find(london.begin(), london.end(), area) != london.end();
}

// The areas by (number of letters, London or not), in table order.
const std::map<std::pair<size_t, bool>, std::vector<std::u32string>>& uk_areas() {
  static const auto groups = [] {
    std::map<std::pair<size_t, bool>, std::vector<std::u32string>> g;
    for (const std::u32string& a : widen(*places::UK_POSTCODE_AREAS)) g[{a.size(), is_london(a)}].push_back(a);
    return g;
  }();
  return groups;
}

bool is_uk_area(std::u32string_view area) {
  auto it = uk_areas().find({area.size(), is_london(area)});
  return it != uk_areas().end() && std::find(it->second.begin(), it->second.end(), area) != it->second.end();
}

const Regex& us_zip_rx() {
  static const Regex rx(UR"(([0-9]{5})(?:([\s\-])([0-9]{4}))?)");
  return rx;
}
// Area, district, whitespace, inward digit, inward letters.
const Regex& uk_postcode_rx() {
  static const Regex rx(UR"(([A-Za-z]{1,2})([0-9][A-Za-z0-9]?)(\s*)([0-9])([A-Za-z]{2}))");
  return rx;
}

bool any_lower(std::u32string_view s) {
  for (char32_t c : s)
    if (is_lower(c)) return true;
  return false;
}

}  // namespace

std::u32string Pseudonymizer::_t_zip(const std::u32string& value) {
  std::u32string_view v = trim(value);
  size_t lead = static_cast<size_t>(v.data() - value.data());
  std::u32string before = value.substr(0, lead), after = value.substr(lead + v.size());
  Match m;
  if (us_zip_rx().full_match(v, &m)) {
    std::u32string zip(m.str(v, 1));
    std::u32string out = _zip5(zip);
    if (m.matched(3)) {
      std::string tweak(tags::ZIP4);
      tweak += "|" + to_utf8(zip);
      out += std::u32string(m.str(v, 2)) + _digits(m.str(v, 3), tweak, false);
    }
    return before + out + after;
  }
  if (uk_postcode_rx().full_match(v, &m)) {
    std::u32string area(m.str(v, 1)), district(m.str(v, 2)), inward = std::u32string(m.str(v, 4)) + std::u32string(m.str(v, 5));
    std::u32string upper_area = to_upper(area);
    std::u32string new_area;
    if (is_uk_area(upper_area)) {
      new_area = _uk_area(upper_area);
      if (any_lower(area)) new_area = to_lower(new_area);
    } else {
      new_area = _shape(area, tags::UK_AREA_SHAPE);
    }
    std::vector<ShapeCell> cells;
    for (char32_t c : inward) {
      if (c >= U'0' && c <= U'9') {
        cells.push_back({c, DIG});
        continue;
      }
      char32_t up = c >= U'a' ? c - 32 : c;
      cells.push_back({up, UK_INWARD.find(up) != std::u32string_view::npos ? UK_INWARD : UP});
    }
    std::string tweak(tags::UK_INWARD);
    tweak += "|" + to_utf8(upper_area + to_upper(district));
    std::u32string fresh = _mixed(cells, tweak);
    for (size_t i = 1; i < 3; ++i)
      if (inward[i] >= U'a') fresh[i] += 32;
    return before + new_area + district + std::u32string(m.str(v, 3)) + fresh + after;
  }
  return before + _shape(v, tags::ZIP_SHAPE) + after;
}

std::u32string Pseudonymizer::_zip5(std::u32string_view z) {
  if (z.size() != 5 || !detail::ascii_digits(z)) throw std::invalid_argument("ZIP is not five digits");
  uint64_t x = detail::digits_value(z), p = x / 1000, r = x % 1000;
  std::string tweak(tags::ZIP5);
  tweak += "|" + std::to_string(p);
  if (p > 0) return detail::padded(p * 1000 + static_cast<uint64_t>(_cycle(1000, r, tweak)), 5);
  // Prefix 00 is two ranges that never mix: 00000-00500 and 00501-00999.
  tweak += "|";
  tweak += tags::ZIP_SPLIT;
  uint64_t y = r >= 501 ? 501 + static_cast<uint64_t>(_cycle(499, r - 501, tweak)) : static_cast<uint64_t>(_cycle(501, r, tweak));
  return detail::padded(y, 5);
}

std::u32string Pseudonymizer::_uk_area(std::u32string_view area) {
  bool london = is_london(area);
  auto it = uk_areas().find({area.size(), london});
  if (it == uk_areas().end()) return std::u32string(area);
  const auto& group = it->second;
  auto pos = std::find(group.begin(), group.end(), area);
  if (pos == group.end() || group.size() < 2) return std::u32string(area);
  std::string tweak(tags::UK_AREA);
  tweak += "|" + std::to_string(area.size()) + "|" + (london ? "1" : "0");
  return group[static_cast<size_t>(_cycle(group.size(), static_cast<u128>(pos - group.begin()), tweak))];
}

}  // namespace tw
