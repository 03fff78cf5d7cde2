// The shapes of PowerPoint 97-2003 drawings in DrawingML terms: the preset
// geometry of each OfficeArt shape type, line dashes and arrowheads, and a
// freeform's vertices and segments as custom geometry.
#pragma once

#include <string>

#include "formats/legacy/ppt_reader.h"

namespace tw::legacy::ppt {

// The preset geometry of a shape type, or nullptr.
const char* preset_geometry(int spt);
// `a:prstDash` of a lineDashing value and the arrowhead type of a
// lineStart/EndArrowhead value, or nullptr.
const char* dash_name(uint32_t dashing);
const char* arrow_name(uint32_t arrowhead);

// A freeform's outline as an `a:custGeom` element, or "" when it has none.
std::string custom_geometry(const Opts& o);

}  // namespace tw::legacy::ppt
