// Fuzz target: the compound-file container (the shell of old Word, Excel,
// PowerPoint and Outlook files). A tree that reads must write and read back
// as the same tree; siblings may come back in another order, since the
// writer keeps them in the format's own name order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "formats/cfb/cfb.h"

namespace {

std::vector<const tw::cfb::Node*> by_name(const tw::cfb::Node& n) {
  std::vector<const tw::cfb::Node*> kids;
  for (const auto& k : n.kids) kids.push_back(&k);
  std::stable_sort(kids.begin(), kids.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  return kids;
}

bool same(const tw::cfb::Node& a, const tw::cfb::Node& b) {
  if (a.name != b.name || a.stream != b.stream || a.data != b.data || a.kids.size() != b.kids.size()) return false;
  auto ka = by_name(a), kb = by_name(b);
  for (size_t i = 0; i < ka.size(); ++i)
    if (!same(*ka[i], *kb[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tw::cfb::is_compound(bytes);
  tw::cfb::Node root;
  try {
    root = tw::cfb::read(bytes);
  } catch (const tw::Error&) {
    return 0;
  }
  tw::cfb::find(root, {"WordDocument"});
  std::string written = tw::cfb::write(root);
  if (!same(tw::cfb::read(written), root)) std::abort();
  return 0;
}
