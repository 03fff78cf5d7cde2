// Fuzz target: OpenDocument files as the legacy handler redacts them: a
// package (manifest, content, styles, metadata, embedded documents) or a flat
// XML document, each in the handler's two passes, a dry one that learns the
// file's values and the real one that writes. Embedded files of other types
// fail alone, as they do without their handlers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "formats/legacy/context.h"
#include "formats/opendocument/package.h"
#include "fuzz/engine.h"

namespace {

template <typename Pass>
void two_passes(std::string_view data, Pass pass) {
  static tw::fuzz::RuleEngine engine;
  tw::legacy::Context ctx(engine);
  tw::odf::FileState st;
  try {
    ctx.set_dry(true);
    pass(data, ctx, st);
    ctx.begin_real_pass();
    st.unpacked = 0;
    pass(data, ctx, st);
  } catch (const tw::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  two_passes(bytes, [](std::string_view d, tw::legacy::Context& ctx, tw::odf::FileState& st) {
    tw::odf::redact_package(d, ctx, st);
  });
  two_passes(bytes, [](std::string_view d, tw::legacy::Context& ctx, tw::odf::FileState& st) {
    tw::odf::redact_flat(d, ctx, st);
  });
  return 0;
}
