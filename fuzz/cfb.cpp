// Fuzz target: the compound-file container (the shell of old Word, Excel,
// PowerPoint and Outlook files). A tree that reads must write and read back
// as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "formats/cfb/cfb.h"

namespace {

bool same(const tw::cfb::Node& a, const tw::cfb::Node& b) {
  if (a.name != b.name || a.stream != b.stream || a.data != b.data || a.kids.size() != b.kids.size()) return false;
  for (size_t i = 0; i < a.kids.size(); ++i)
    if (!same(a.kids[i], b.kids[i])) return false;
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
