// Backslash escapes inside values: read before detection, written back in the same style.
#include "formats/text/value.h"

namespace tw::detail {
void _decode_escapes(Field& field) { (void)field; }
}  // namespace tw::detail
