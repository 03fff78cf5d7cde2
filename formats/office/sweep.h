// The catch-all sweep of a package's XML: every text-like value no part
// reader turned into a unit (an attribute nobody reads, a custom schema's
// element, a comment, the text after an element, a path in a property) is
// collected once; phrase-like values go to detection, paths are read
// component by component, and after write-back every occurrence is
// rewritten with its planned changes and the names the package replaced
// elsewhere.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/office/package_names.h"
#include "formats/office/path_values.h"
#include "formats/office/readers.h"

namespace tw::office {

// Values longer than this are read by detection in pieces cut at blanks.
inline constexpr size_t SWEEP_PIECE = 4000;

struct SweepLoc {
  xmlNode* node = nullptr;        // the element; the text node for "tail"; the comment
  const xmlAttr* attr = nullptr;  // for "attr"
  std::string kind;               // "text", "tail", "attr" or "comment"
  std::string part;
};

struct Sweep {
  struct Path {
    SweepLoc loc;
    PathValue value;
  };
  std::vector<Path> paths;
  // Each swept value with its locations, in the order first met.
  std::vector<std::pair<std::u32string, std::vector<SweepLoc>>> values;
  // The values sent to detection, each as its pieces.
  std::map<std::u32string, std::vector<std::u32string>> detect;
};

// The (element, attribute local name or empty for its text) pairs that a unit,
// a formula-like value or a bookmark already covers.
using Covered = std::set<std::pair<const xmlNode*, std::string>>;
Covered covered_locations(const Ctx& ctx);

using TreeFn = std::function<xmlDoc*(const std::string& part)>;
// Collects the package's uncovered values, part by part in `members`' order
// (the XML parts), and asks the planner for the paths' texts and the
// phrase-like values that stand in a part read as text (not in `not_text`).
Sweep sweep_collect(const std::vector<std::string>& members, const std::set<std::string>& not_text, const TreeFn& tree,
                    const Covered& covered, Ctx& ctx);

// The login folders of every path, for user-name propagation.
std::vector<std::u32string> sweep_users(const Sweep& sweep);
// The paths' texts with their bare plans, for name propagation to learn from.
std::vector<std::pair<std::u32string, std::vector<Rep>>> sweep_plans(const Sweep& sweep, const Ctx& ctx);

// A value the sweep rewrote (its part, "path" or "value", the value as
// planned and its changes), for the development view of the planning.
using SweptFn = std::function<void(const std::string& part, const char* kind, const std::u32string& text,
                                   const std::vector<Rep>& plan)>;

// Rewrites paths and swept values after the units were written back. A
// value that cannot be rewritten stays and its part is given to `hidden`.
void sweep_rewrite(const Sweep& sweep, Ctx& ctx, PackageNames& names, const PersonFake& user_fake,
                   const std::function<void(const std::string& part)>& hidden, const SweptFn& swept = {});

}  // namespace tw::office
