// Preset and custom geometry, dashes and arrowheads of converted PowerPoint
// 97-2003 shapes.
#include "formats/legacy/ppt_geometry.h"

#include <algorithm>
#include <map>
#include <vector>

namespace tw::legacy::ppt {
namespace {

// OfficeArt shape type → DrawingML preset. Lines and connectors (20, 32 to
// 40) are drawn as connectors and freeforms (0) as custom geometry.
const std::map<int, const char*> PRESETS = {
    {1, "rect"}, {2, "roundRect"}, {3, "ellipse"}, {4, "diamond"}, {5, "triangle"}, {6, "rtTriangle"},
    {7, "parallelogram"}, {8, "trapezoid"}, {9, "hexagon"}, {10, "octagon"}, {11, "plus"}, {12, "star5"},
    {13, "rightArrow"}, {14, "rightArrow"}, {15, "homePlate"}, {16, "cube"}, {17, "wedgeRoundRectCallout"},
    {18, "star16"}, {19, "arc"}, {21, "plaque"}, {22, "can"}, {23, "donut"}, {41, "borderCallout1"},
    {42, "borderCallout2"}, {43, "borderCallout3"}, {44, "accentCallout1"}, {45, "accentCallout2"},
    {46, "accentCallout3"}, {47, "borderCallout1"}, {48, "borderCallout2"}, {49, "borderCallout3"},
    {50, "accentBorderCallout1"}, {51, "accentBorderCallout2"}, {52, "accentBorderCallout3"}, {53, "ribbon"},
    {54, "ribbon2"}, {55, "chevron"}, {56, "pentagon"}, {57, "noSmoking"}, {58, "star8"}, {59, "star16"},
    {60, "star32"}, {61, "wedgeRectCallout"}, {62, "wedgeRoundRectCallout"}, {63, "wedgeEllipseCallout"},
    {64, "wave"}, {65, "foldedCorner"}, {66, "leftArrow"}, {67, "downArrow"}, {68, "upArrow"},
    {69, "leftRightArrow"}, {70, "upDownArrow"}, {71, "irregularSeal1"}, {72, "irregularSeal2"},
    {73, "lightningBolt"}, {74, "heart"}, {76, "quadArrow"}, {77, "leftArrowCallout"}, {78, "rightArrowCallout"},
    {79, "upArrowCallout"}, {80, "downArrowCallout"}, {81, "leftRightArrowCallout"}, {82, "upDownArrowCallout"},
    {83, "quadArrowCallout"}, {84, "bevel"}, {85, "leftBracket"}, {86, "rightBracket"}, {87, "leftBrace"},
    {88, "rightBrace"}, {89, "leftUpArrow"}, {90, "bentUpArrow"}, {91, "bentArrow"}, {92, "star24"},
    {93, "stripedRightArrow"}, {94, "notchedRightArrow"}, {95, "blockArc"}, {96, "smileyFace"},
    {97, "verticalScroll"}, {98, "horizontalScroll"}, {99, "circularArrow"}, {100, "circularArrow"},
    {101, "uturnArrow"}, {102, "curvedRightArrow"}, {103, "curvedLeftArrow"}, {104, "curvedUpArrow"},
    {105, "curvedDownArrow"}, {106, "cloudCallout"}, {107, "ellipseRibbon"}, {108, "ellipseRibbon2"},
    {109, "flowChartProcess"}, {110, "flowChartDecision"}, {111, "flowChartInputOutput"},
    {112, "flowChartPredefinedProcess"}, {113, "flowChartInternalStorage"}, {114, "flowChartDocument"},
    {115, "flowChartMultidocument"}, {116, "flowChartTerminator"}, {117, "flowChartPreparation"},
    {118, "flowChartManualInput"}, {119, "flowChartManualOperation"}, {120, "flowChartConnector"},
    {121, "flowChartPunchedCard"}, {122, "flowChartPunchedTape"}, {123, "flowChartSummingJunction"},
    {124, "flowChartOr"}, {125, "flowChartCollate"}, {126, "flowChartSort"}, {127, "flowChartExtract"},
    {128, "flowChartMerge"}, {129, "flowChartOfflineStorage"}, {130, "flowChartOnlineStorage"},
    {131, "flowChartMagneticTape"}, {132, "flowChartMagneticDisk"}, {133, "flowChartMagneticDrum"},
    {134, "flowChartDisplay"}, {135, "flowChartDelay"}, {176, "flowChartAlternateProcess"},
    {177, "flowChartOffpageConnector"}, {178, "callout1"}, {179, "accentCallout1"}, {180, "borderCallout1"},
    {181, "accentBorderCallout1"}, {182, "leftRightUpArrow"}, {183, "sun"}, {184, "moon"}, {185, "bracketPair"},
    {186, "bracePair"}, {187, "star4"}, {188, "doubleWave"}, {189, "actionButtonBlank"}, {190, "actionButtonHome"},
    {191, "actionButtonHelp"}, {192, "actionButtonInformation"}, {193, "actionButtonForwardNext"},
    {194, "actionButtonBackPrevious"}, {195, "actionButtonEnd"}, {196, "actionButtonBeginning"},
    {197, "actionButtonReturn"}, {198, "actionButtonDocument"}, {199, "actionButtonSound"},
    {200, "actionButtonMovie"}, {202, "rect"},
};

// Value 0 and values above 10 have no entry, so dash_name answers nullptr for them.
const std::map<uint32_t, const char*> DASHES = {{1, "sysDash"}, {2, "sysDot"},   {3, "sysDashDot"},
                                                {4, "sysDashDotDot"}, {5, "dot"}, {6, "dash"},
                                                {7, "lgDash"},  {8, "dashDot"},  {9, "lgDashDot"},
                                                {10, "lgDashDotDot"}};
// Values outside 1 to 5, zero included, make arrow_name answer nullptr.
const std::map<uint32_t, const char*> ARROWS = {
    {1, "triangle"}, {2, "stealth"}, {3, "diamond"}, {4, "oval"}, {5, "arrow"}};

// Serves tables whose keys differ in type; a missing key is an ordinary result here, not an error.
const char* find(const auto& table, auto key) {
  auto it = table.find(key);
  return it == table.end() ? nullptr : it->second;
}

// Builds the value from the lowest byte up, so the bytes 34 12 read as 0x1234. The step through
// uint8_t keeps a byte of 0x80 or more from being sign-extended over the higher ones. Nothing is
// bounds-checked: at + n must not pass the end of b.
uint32_t le(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + k])) << (8 * k);
  return v;
}

// An IMsoArray: its whole elements of `size` bytes (0xFFF0 meaning 4).
std::vector<std::string_view> array_items(std::string_view a, size_t& size) {
  std::vector<std::string_view> out;
  // Too short for the 6-byte header; `size` then keeps the value the caller gave it.
  if (a.size() < 6) return out;
  size_t count = le(a, 0, 2);
  size = le(a, 4, 2);
  if (size == 0xFFF0) size = 4;
  if (size == 0) return out;
  // Ends at the stated count or at the last element that fits. With 16 bytes, count 3 and size 4,
  // the 10 bytes after the header yield two elements.
  for (size_t k = 0; k < count && 6 + (k + 1) * size <= a.size(); ++k) out.push_back(a.substr(6 + k * size, size));
  return out;
}

// The stored value is unsigned; the cast brings back negative bounds, so 0xFFFFFFFF becomes -1.
int32_t geo(const Opts& o, uint16_t id, int32_t fallback) {
  auto it = o.v.find(id);
  return it == o.v.end() ? fallback : static_cast<int32_t>(it->second);
}

}  // namespace

const char* preset_geometry(int spt) { return find(PRESETS, spt); }
const char* dash_name(uint32_t dashing) { return find(DASHES, dashing); }
const char* arrow_name(uint32_t arrowhead) { return find(ARROWS, arrowhead); }

// Walks the segment list with `next` as a cursor into the vertices and writes one path. An empty
// string means there was no usable outline: no vertex array, vertices of a size other than 4 or 8
// bytes, or segments that draw nothing.
std::string custom_geometry(const Opts& o) {
  auto vit = o.cx.find(0x0145);
  if (vit == o.cx.end()) return {};
  size_t size = 0;
  std::vector<std::pair<int64_t, int64_t>> pts;
  for (std::string_view e : array_items(vit->second, size)) {
    // The element size decides the coordinate width: two signed 16-bit or two signed 32-bit
    // numbers.
    if (size == 4) pts.emplace_back(static_cast<int16_t>(le(e, 0, 2)), static_cast<int16_t>(le(e, 2, 2)));
    else if (size == 8) pts.emplace_back(static_cast<int32_t>(le(e, 0, 4)), static_cast<int32_t>(le(e, 4, 4)));
    else return {};
  }
  if (pts.empty()) return {};
  // The bounds default to 0 and 21600. Points are moved so that left and top become 0: with left
  // -100 and right 500 the width is 600 and x = 50 becomes 150. The subtraction is done in 64
  // bits, and the minimum of 1 keeps the path from having a zero extent.
  int64_t left = geo(o, 0x0140, 0), top = geo(o, 0x0141, 0);
  int64_t w = std::max<int64_t>(1, int64_t(geo(o, 0x0142, 21600)) - left);
  int64_t h = std::max<int64_t>(1, int64_t(geo(o, 0x0143, 21600)) - top);
  auto pt = [&](size_t i) {
    // An index past the end repeats the last vertex, so segments that ask for more points than
    // exist still give valid output. This relies on pts not being empty, which was checked above.
    const auto& p = pts[std::min(i, pts.size() - 1)];
    return "<a:pt x=\"" + std::to_string(std::clamp<int64_t>(p.first - left, 0, w)) + "\" y=\"" +
           std::to_string(std::clamp<int64_t>(p.second - top, 0, h)) + "\"/>";
  };
  std::string path, fill, stroke;
  size_t next = 0;
  bool started = false;
  auto move_to = [&](size_t i) { path += "<a:moveTo>" + pt(i) + "</a:moveTo>"; };
  std::vector<uint32_t> segments;
  if (auto sit = o.cx.find(0x0146); sit != o.cx.end()) {
    size_t ssize = 0;
    for (std::string_view e : array_items(sit->second, ssize))
      if (ssize == 2 || ssize == 4) segments.push_back(le(e, 0, 2));
  }
  // Without segments the vertices are joined in order as an open line.
  if (segments.empty()) {
    move_to(0);
    for (size_t i = 1; i < pts.size(); ++i) path += "<a:lnTo>" + pt(i) + "</a:lnTo>";
  }
  for (uint32_t seg : segments) {
    // The top three bits are the kind and the low 13 the count: 0x4000 is a move, 0x0003 three
    // lines, 0x2001 one curve, 0x6001 a close.
    uint32_t kind = seg >> 13, count = seg & 0x1FFF;
    switch (kind) {
      case 2:
        move_to(next++);
        started = true;
        break;
      case 0:
        for (uint32_t k = 0; k < std::max<uint32_t>(count, 1); ++k) {
          // With no open subpath the first point is spent on the move, so a count of 3 gives one
          // move and two lines.
          if (!started) move_to(next++), started = true;
          else path += "<a:lnTo>" + pt(next++) + "</a:lnTo>";
        }
        break;
      case 1:
        // A curve takes three vertices, and an incomplete last one is not drawn.
        for (uint32_t k = 0; k < std::max<uint32_t>(count, 1) && next + 3 <= pts.size(); ++k) {
          // The move reuses the vertex before the cursor without advancing it, since the three
          // points ahead belong to the curve.
          if (!started) move_to(next ? next - 1 : 0), started = true;
          path += "<a:cubicBezTo>" + pt(next) + pt(next + 1) + pt(next + 2) + "</a:cubicBezTo>";
          next += 3;
        }
        break;
      case 3:
        if (started) path += "<a:close/>";
        break;
      case 4:
        // After this a line or curve has to write its own move first.
        started = false;
        break;
      case 5: {
        // For this kind the count splits into a code and, in its low byte, a number of vertices to
        // pass over. 0xAA00 has code 10 and passes none. Both attributes land on the single path,
        // so they hold for the whole outline wherever the segment stands.
        uint32_t code = (count >> 8) & 0x1F;
        if (code == 10) fill = " fill=\"none\"";
        if (code == 11) stroke = " stroke=\"0\"";
        next += count & 0xFF;
        break;
      }
      default:
        break;
    }
  }
  if (path.empty()) return {};
  return "<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/><a:pathLst>"
         "<a:path w=\"" + std::to_string(w) + "\" h=\"" + std::to_string(h) + "\"" + fill + stroke + ">" + path +
         "</a:path></a:pathLst></a:custGeom>";
}

}  // namespace tw::legacy::ppt
