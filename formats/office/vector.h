// Drawings inside a package (EMF, WMF and SVG, each possibly gzip-packed):
// opened while the package's text is collected, so that every string they
// draw joins the package's units (strings on one baseline into a line, lines
// joined by line feeds, so a label is read with its value), and built again
// when the package is written, every changed string in its own record.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/office/drawn_text.h"
#include "formats/office/readers.h"
#include "formats/office/tally.h"

namespace tw::office {

class VectorDrawing {
 public:
  virtual ~VectorDrawing() = default;
  // The drawing's bytes with the planner's writes in place; none when
  // nothing changed. Raises DrawingError when it cannot be written.
  virtual std::optional<std::string> build() = 0;
  // Readable strings found where nothing is drawn: planned by the pipeline,
  // which reports the member when one holds personal data.
  std::vector<std::u32string> probes;
  bool compressed = false;
};

// Opens a member as a drawing and adds its strings to the context's units;
// gzip-packed members are unpacked up to `cap` bytes. Raises DrawingError
// (or the XML parser's error) for a drawing that cannot be read; what it
// could not check is recorded in `tally.unchecked`.
std::unique_ptr<VectorDrawing> open_vector(const std::string& name, std::string_view bytes, Ctx& ctx,
                                           const PictureEnv& env, Tally& tally, uint64_t cap);

// The member's new bytes: the very input when the drawing did not change,
// gzip-packed again (level 9, no time, no name) when it came packed.
std::string build_vector(VectorDrawing& drawing, std::string_view member);

// One list of drawn strings as units of the member `name`.
void add_drawn_text(std::deque<DrawnText>& strings, const std::string& name, Ctx& ctx);

}  // namespace tw::office
