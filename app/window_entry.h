// The program's road to the desktop window: the window module is loaded from
// beside the program only when a window is asked for.
#pragma once

#include <optional>
#include <string>

namespace tw {

// Opens the window on an optional start folder; the exit code.
int open_window(const std::optional<std::string>& folder);

}  // namespace tw
