// The window's small platform touches: the words that name the computer and
// its file browser, the forced appearance, the window colour before the page
// paints, a write test for the copy's parent and showing the copy in the file
// browser. Only the answers a Linux desktop needs are built; the platform
// flags can be set by tests to see the other platforms' words.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "run/results.h"

namespace tw::ui {

struct PlatformFlags {
  bool mac = false;
  bool win = false;
};
// The flags every answer below reads; tests may change them.
PlatformFlags& platform_flags();

// {"reveal", "os", "offline"}: the platform's words for the page.
Json labels();
// "Mac", "PC" or "computer".
std::string device_word();
// "mac", "win" or "linux".
std::string platform_name();
// "light" or "dark" when TW_APPEARANCE forces one.
std::optional<std::string> requested_appearance();
// The system's dark mode; a Linux desktop tells no dependable answer, so false.
bool os_is_dark();
std::string background_hex(bool dark);
// Whether a new folder can be made in `folder` (the write-access test).
bool can_write_in(const std::filesystem::path& folder);
// Opens the file browser on the copy's parent folder, not waiting for it;
// false when the browser cannot be started.
bool reveal(const std::filesystem::path& path);

}  // namespace tw::ui
