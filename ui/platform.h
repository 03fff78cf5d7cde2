// The window's small platform touches: the words that name the computer and
// its file browser, the forced appearance, the window colour before the page
// paints, a write test for the copy's parent and showing the copy in the file
// browser, handing a link to its program. Only the answers a Linux desktop
// needs are built (macOS and Windows pieces exist only on their platforms);
// the platform flags can be set by tests to see the other platforms' words.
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
// Hands a link (the feedback mail's "mailto:") to the desktop's program for
// it; false when none takes it.
bool open_url(const std::string& url);
// Plain text onto the system clipboard. A Linux desktop's clipboard belongs
// to a window's owner while it lives, so this answers false there and the
// page keeps the text selected for the user to copy.
bool copy_to_clipboard(const std::string& text);

}  // namespace tw::ui
