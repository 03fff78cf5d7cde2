// The one road from the legacy handler to the handlers of other types: the
// hand-over of a mislabelled or converted file and the run of an embedded
// file both go through it, so the way handlers are found stays in one place.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "formats/contract/inner_files.h"
#include "formats/contract/format_handler.h"

namespace tw::legacy {

// Runs the handler of `ext` directly (no lock group) on one file; none when
// no handler of that type is loaded. Errors of the handler pass.
using InnerRunner = std::function<std::optional<FileStats>(const std::string& ext, const std::filesystem::path& src,
                                                           const std::filesystem::path& dst, HandlerEngine& engine)>;

// The runner over the registry's view for files inside files.
InnerRunner inner_runner(InnerFiles& files);

}  // namespace tw::legacy
