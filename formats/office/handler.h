// The Word, Excel and PowerPoint handler of the format registry: a package redacted
// in place, written beside the destination and renamed over it.
#pragma once

#include <filesystem>
#include <memory>

#include "formats/contract/format_handler.h"
#include "formats/contract/inner_files.h"
#include "formats/contract/pictures.h"
#include "formats/office/engine.h"

namespace tw {

// `files` runs the handlers of embedded files of other types; without it
// such files are kept and reported as not checked. `pictures` reads the
// pictures; without it they are stripped and reported as not checked.
FileStats process_office(const std::filesystem::path& src, const std::filesystem::path& dst, HandlerEngine& engine,
                         InnerFiles* files, Pictures* pictures = nullptr);

// The package pipeline's view of the run's engine; `engine` must outlive it.
office::OfficeEngine office_engine(HandlerEngine& engine);

// `files` and `pictures` must outlive the handler.
std::unique_ptr<FormatHandler> make_office_handler(InnerFiles& files, Pictures& pictures);

}  // namespace tw
