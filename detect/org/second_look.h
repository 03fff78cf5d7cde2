// The second look at the person and town spans of a whole text: a span that
// turns out to be a company, brand, product, venue, site, document label or
// plain capitalised vocabulary is shortened or dropped before the person
// post-passes read the list. It never adds a span and never changes a type
// or a score; spans of other types keep their place and extent.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace tw::detail {

// Why a span was dropped or trimmed, for the development trace.
struct RefineNote {
  size_t start = 0;  // the span as it came in
  size_t end = 0;
  const char* rule = "";
  bool dropped = true;  // false: trimmed
};

// `spans` sorted by start and not overlapping; the result in the same order.
// With `notes`, every drop and trim is written there with the rule that made it.
std::vector<Span> refine(std::u32string_view text, std::vector<Span> spans, std::vector<RefineNote>* notes = nullptr);

// A development aid: called after each refine with the whole text and every
// drop and trim it made. Installed before detection runs, from one thread
// (an empty function removes it): tools only.
using RefineTrace = std::function<void(std::u32string_view text, const std::vector<RefineNote>& notes)>;
void set_refine_trace(RefineTrace trace);

}  // namespace tw::detail
