// What the tests of large sheets share: ten given names and ten family names
// with an engine finding their hundred pairings, and the copies of a folder's
// one file made with one file thread and with four, which must be the same.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/format_handlers.h"
#include "core/text.h"
#include "run/pipeline.h"
#include "run/registry.h"
#include "tests/run/helpers.h"

namespace tw::test {

inline const char* const STAFF_FIRST[] = {"Anna", "Tomas", "Maria", "Jonas", "Elif",
                                         "Boris", "Ines", "Karl", "Sofia", "Omar"};
inline const char* const STAFF_LAST[] = {"Berg", "Lindqvist", "Moreau", "Okafor", "Brandt",
                                        "Novak", "Costa", "Weber", "Ekdahl", "Sato"};

// Detection finds every pairing of a staff given name and family name.
inline ListEngine staff_engine() {
  std::vector<std::pair<std::u32string, std::string>> values;
  for (const char* f : STAFF_FIRST)
    for (const char* l : STAFF_LAST) values.push_back({from_utf8(std::string(f) + " " + l), "PERSON"});
  return ListEngine(values);
}

// The copies of `src`'s one file `name` made by runs with the format
// handlers on one file thread and on four, each run ending "ok".
inline std::vector<std::string> copies_on_one_and_four_threads(const Scratch& dir, const std::string& src,
                                                               const std::string& name, Engine& engine) {
  std::vector<std::string> copies;
  for (int workers : {1, 4}) {
    Registry registry;
    install_format_handlers(registry);
    RunSettings settings;
    settings.registry = &registry;
    settings.workers = workers;
    settings.dst = dir / ("out" + std::to_string(workers));
    Report report = run_folder(dir / src, engine, settings);
    EXPECT_EQ(report.files.size(), 1u);
    if (report.files.size() != 1) return {};
    EXPECT_EQ(report.files[0].status, FileStatus::ok) << report.files[0].message.value_or("");
    copies.push_back(read_file(*settings.dst / name));
  }
  return copies;
}

}  // namespace tw::test
