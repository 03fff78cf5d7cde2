// What the field pipeline and the file-level passes need of the run's
// engine, taken as callables so that any engine (the run's, a test double)
// can stand behind them, and the steps a format adds to the pipeline.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/contract/file_stats.h"
#include "formats/text/value.h"

namespace tw {

// What the pipeline needs of the engine: plans of text, the stand-in of one
// value (none when the engine makes none) and the run's renamed files and
// folders (old name -> new name, none where ambiguous; absent: no renames).
struct FieldEngine {
  PlanFn plan;
  ReplaceValueFn replace_value;
  const std::map<std::u32string, std::optional<std::u32string>>* renames = nullptr;
  // Full names the run's file and folder names revealed (none: no run).
  std::function<std::vector<std::u32string>()> name_values;
  // The person names of the whole run: every remembered person value that
  // holds a blank, and the names of `name_values`.
  std::function<std::vector<std::u32string>()> run_names;
  // Adds a full name to the run's memory of replaced values, so that the
  // file-name pass can rename files that carry it.
  std::function<void(const std::u32string& name)> add_person;
};

// A format's own column step, called once at its place in the pipeline.
using ColumnStep = std::function<void(std::vector<Field>& fields, FileStats* stats)>;

// A format's reading of its records (JSON objects that say they are a company
// or a person): applied before the column step, and its vetoes once more
// after the file-wide sweep.
struct RecordStep {
  ColumnStep apply;
  ColumnStep after_sweep;
};

}  // namespace tw
