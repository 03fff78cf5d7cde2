// Detection entry. Until the detectors land it finds nothing, so the rest of
// the system can be built and tested against the same signature.
#include "detect/detect.h"

namespace tw {

std::vector<Span> detect(std::u32string_view text) { return {}; }

}  // namespace tw
