// The per-thread nesting count.
#include "formats/nesting.h"

#include "core/errors.h"

namespace tw {
namespace {
thread_local size_t levels = 0;
}  // namespace

NestingScope::NestingScope() {
  if (levels >= MAX_NESTING) throw Error(NESTING_REASON);
  ++levels;
}

NestingScope::~NestingScope() { --levels; }

size_t NestingScope::depth() { return levels; }

}  // namespace tw
