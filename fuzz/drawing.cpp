// Fuzz target: the drawings a package may hold (EMF with its EMF+ records, WMF
// with the EMF it may carry, SVG, each possibly gzip-packed) read as the
// package reads them. A drawing in which nothing changed must come back as its
// very bytes; one whose every string changed must be written and read again.
// A tw::Error is an accepted answer (the member is reported and kept).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "formats/office/engine.h"
#include "formats/office/readers.h"
#include "formats/office/tally.h"
#include "formats/office/vector.h"

using namespace tw::office;

namespace {

// Under the package's own cap a fuzz input could unpack to a gigabyte.
constexpr uint64_t CAP = 64 << 20;

struct Reading {
  OfficeEngine engine;
  std::map<std::string, long long> stats;
  std::vector<std::string> warnings, unchecked;
  Ctx ctx{engine, stats, warnings, unchecked};
  Tally tally;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = "word/media/image1.emf";
  std::string_view member(reinterpret_cast<const char*>(data), size);
  std::string changed;
  try {
    Reading r;
    auto drawing = open_vector(name, member, r.ctx, {}, r.tally, CAP);
    if (build_vector(*drawing, member) != member) std::abort();  // nothing changed, yet not its bytes
    bool any = false;
    for (Unit& u : r.ctx.units)
      for (Seg& s : u.segs)
        if (s.held) {
          *s.held = U"Xq " + *s.held;
          any = true;
        }
    if (!any) return 0;
    changed = build_vector(*drawing, member);
  } catch (const tw::Error&) {
    return 0;
  }
  try {
    Reading again;
    open_vector(name, changed, again.ctx, {}, again.tally, CAP);
  } catch (const tw::Error&) {
    std::abort();  // the drawing was read, but what was written of it cannot be
  }
  return 0;
}
