// The package pipeline of Word and PowerPoint files: the package is opened
// from its bytes, its parts are read into units, planned through the engine,
// written back into their runs, and only the changed parts are serialised
// again; every other member keeps its bytes, and a package in which nothing
// changed is returned as it came.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "formats/office/tally.h"
#include "formats/office/text_model.h"

namespace tw::office {

// A file that cannot be opened or read; the reason holds no personal data.
class OfficeFileError : public Error {
 public:
  using Error::Error;
};

inline constexpr int PACKAGE_MAX_DEPTH = 3;

// A workbook is read whole, each cell with its context and its plan, which
// takes a few kilobytes a cell: one whose sheets hold more cells than this is
// refused before any sheet is parsed, with that reason.
inline constexpr size_t WORKBOOK_MAX_CELLS = 1'000'000;
inline constexpr const char* WORKBOOK_TOO_LARGE =
    "the workbook holds more than 1,000,000 cells, too many to read; split it into smaller workbooks";

// An embedded file of another type after its own handler: the new bytes and
// whether all of it was checked. None when the handler could not read it (the
// member is then kept and reported). A handler that read only part of it
// gives what it wrote, or nothing: the unredacted original never stays.
struct Delegated {
  std::string bytes;
  bool checked = true;
};
using Delegate = std::function<std::optional<Delegated>(const std::string& ext, std::string_view bytes, Tally&)>;

// One text of the package with the changes planned for it at some step.
struct PlannedText {
  std::string part;
  std::string kind;  // the unit's kind ("text" when it has none), or "path" or "value" for a swept one
  std::u32string text;
  std::vector<Rep> plan;
};
// Shown every unit with its plan after each planning step, in order:
// "planner", "final rules", "table rules", "company blocks", "company
// places", "letterhead phones", "propagation", and last "swept values" (the
// paths and stray values rewritten, only those that change). Used by the
// development tool that explains a file's copy; the copy itself never
// depends on it.
using PlanTrace = std::function<void(std::string_view step, const std::vector<PlannedText>& texts)>;

struct PackageEnv {
  OfficeEngine engine;
  Delegate delegate;
  PictureEnv pictures;
  PlanTrace trace;
};

// Why bytes cannot be a readable package, or none.
std::optional<std::string> open_error(std::string_view data);

// The redacted package. Raises zip::ZipError for a damaged archive.
// `seed` holds the names an enclosing package learned, found again inside this one.
std::string redact_package(std::string_view data, const PackageEnv& env, Tally& tally, int depth = 0,
                           const std::set<std::u32string>& seed = {});

}  // namespace tw::office
