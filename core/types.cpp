// Hashing of the records, consistent with their field-by-field equality.
#include "core/types.h"

#include <algorithm>

namespace {
// The seed enters shifted as well as plain, so the order of the calls counts: a span 3..7 and a
// span 7..3 feed the same numbers but take different paths.
size_t mix(size_t seed, size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }
}  // namespace

namespace tw {
bool is_entity_type(std::string_view name) {
  return std::find(ALL_TYPES.begin(), ALL_TYPES.end(), name) != ALL_TYPES.end();
}
}  // namespace tw

size_t std::hash<tw::Span>::operator()(const tw::Span& s) const noexcept {
  size_t h = std::hash<size_t>{}(s.start());
  h = mix(h, std::hash<size_t>{}(s.end()));
  h = mix(h, std::hash<std::string>{}(s.etype()));
  // The score takes part because equality compares it; 0.0 and -0.0 are equal, and std::hash gives
  // equal doubles one value.
  return mix(h, std::hash<double>{}(s.score()));
}

size_t std::hash<tw::Replacement>::operator()(const tw::Replacement& r) const noexcept {
  size_t h = std::hash<size_t>{}(r.start());
  h = mix(h, std::hash<size_t>{}(r.end()));
  h = mix(h, std::hash<std::u32string>{}(r.original()));
  h = mix(h, std::hash<std::u32string>{}(r.replacement()));
  return mix(h, std::hash<std::string>{}(r.etype()));
}
