// The cover plan of one reading of a picture: which recognised characters
// are person-identifying and must be covered. Detection runs on texts built
// from the lines (the page as phrases, every form field as "label: value");
// what it finds is mapped back to characters, an organisation's and a
// merchant's data are taken away, and the picture's own rules run in a fixed
// order, each on what the rules before it left.
#pragma once

#include <vector>

#include "formats/contract/format_handler.h"
#include "ocr/rows.h"

namespace tw::ocr {

struct CoverPlan {
  std::vector<CoverEntry> cover;
  CoverInfo info;
};

// A failure of the engine's detection, or of the detector's label
// vocabulary, passes to the caller.
CoverPlan plan(const std::vector<Line>& lines, HandlerEngine& engine);

// Whether a cover that detection (or a name rule) made stays: false for a
// login value without a login context, a closing or a brand taken for a
// name, a date or toll-free number taken for an identifier, and the like.
bool keep_engine_span(const std::vector<Line>& lines, const CoverEntry& entry);

// A name covered once is covered wherever else the picture shows it.
void propagate(const std::vector<Line>& lines, std::vector<CoverEntry>& cover, CoverInfo& info);

}  // namespace tw::ocr
