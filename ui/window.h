// The desktop window: a WebKitGTK view of the built-in page, the bridge that
// lets that page (and nothing else) call the controller, folder dialog and
// drops, and the window's life from opening to the removal of an unfinished
// copy when it closes mid-run.
#pragma once

#include <optional>
#include <string>

#include "ui/controller.h"

namespace tw::ui {

struct WindowSetup {
  std::optional<std::string> folder;
  ControllerOptions options;
  // Tests: a script run in the page once it has loaded (an async function
  // body whose result is text); its answer lands in `test_answer`, then the
  // window closes as if the user closed it.
  std::string test_script;
  std::string* test_answer = nullptr;
  // Tests: when set, the page's own world gets `twtest`, whose messages
  // "shot NAME" write what the view shows to this folder as NAME.png and
  // "size W H" resize the window; each answers once done.
  std::string test_shots;
};

// The most threads page calls run on at once: a burst of calls waits for
// them instead of starting a thread each, and a long session keeps no more.
inline constexpr size_t PAGE_CALL_THREADS = 4;

// The sentence a launch without a desktop session prints.
inline constexpr const char* NO_DISPLAY =
    "Tarnwick's window needs a desktop session and none was found; run it headless with --cli (see --cli --help).";

// Opens the window and runs until it closes: 0, or 1 when no window can be
// shown (then NO_DISPLAY is written to the error stream).
int run_window(WindowSetup setup);
// The name of the loadable window module beside the program, and its entry:
// the window on a start folder (or null), files of a run that falls back to
// this process read through the program's registry. The window's libraries
// are loaded only on this road, so a worker process starts without them.
inline constexpr const char* WINDOW_MODULE = "libtarnwick-window.so";
inline constexpr const char* WINDOW_ENTRY = "tw_window_main";
using WindowModuleEntry = int (*)(const char* folder, Registry* registry);

}  // namespace tw::ui
