// A register, payee or attendee list printed to PDF: the page's pieces read
// as left-aligned columns, so that a column of names without a header has
// its unread names completed and a column of business codes teaches the
// file those codes (left alone wherever they recur).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "formats/pdf/page_pieces.h"
#include "formats/references.h"

namespace tw::pdf {

// The stand-in for a value of a type; empty when none can be made.
using StandInFn = std::function<std::u32string(std::u32string_view value, const std::string& etype)>;

// The page's replacements corrected by its columns, in text order; codes of
// a code column are added to `refs`. Errors propagate: the caller decides
// what a failure means.
std::vector<Replacement> table_columns(std::u32string_view text, const std::vector<Piece>& pieces,
                                       std::vector<Replacement> reps, const StandInFn& stand_in, References& refs);

}  // namespace tw::pdf
