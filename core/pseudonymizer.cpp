// Interim: the entry compiles so dependants can build; the keyed maker lands next.
#include "core/pseudonymizer.h"
#include "core/text.h"
#include <stdexcept>
namespace tw {
struct Pseudonymizer::HashState {};
HashPart::HashPart(std::u32string_view s) : bytes_(to_utf8(s)) {}
HashPart::HashPart(long long v) : bytes_(std::to_string(v)) {}
HashPart::HashPart(u128 v) { do { bytes_.insert(bytes_.begin(), char('0' + int(v % 10))); v /= 10; } while (v); }
Pseudonymizer::Pseudonymizer(std::string_view key) {
  if (key.empty()) throw std::invalid_argument("key must be non-empty bytes");
}
Pseudonymizer::~Pseudonymizer() = default;
std::u32string Pseudonymizer::replace(std::u32string_view value, std::string_view) { return std::u32string(value.size(), U'x'); }
std::string Pseudonymizer::replace_utf8(std::string_view value, std::string_view etype) {
  return to_utf8(replace(from_utf8(value), etype));
}
}  // namespace tw
