// User names, passwords and secret-shaped tokens of one chunk, and the token
// tests they stand on: which tokens read as handles, passwords, file-style
// word-and-number names or business references. The identifier rules share the
// reference-prefix and unit tests; the person rules share the handle test.
#pragma once

#include <string_view>

#include "core/regex.h"
#include "detect/chunk_pass.h"

namespace tw::detail {

// A business-reference prefix (INV-, PO , SKU_ ...) at the start of a text.
const Regex& BIZ_REF_PREFIX();
// A whole token that is a number with a unit or ordinal ending (12kg, 3rd, 1500mg).
const Regex& UNIT_TAIL();
// A file- or folder-style token of ordinary words and numbers (receipt2023, ledger2024_v2).
bool _word_number_token(std::u32string_view t);

}  // namespace tw::detail
