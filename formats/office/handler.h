// The Word and PowerPoint handler of the format registry: a package redacted
// in place, written beside the destination and renamed over it.
#pragma once

#include <filesystem>
#include <memory>

#include "run/format_handler.h"

namespace tw {

class Registry;

// The extensions of Word and PowerPoint packages (documents, templates,
// macro-enabled files and slide shows).
const std::vector<std::string>& office_extensions();

FileStats process_office(const std::filesystem::path& src, const std::filesystem::path& dst, SharedEngine& engine,
                         Registry* registry);

std::unique_ptr<FormatHandler> make_office_handler(Registry& registry);

}  // namespace tw
