// The one executable of Tarnwick: the window and the headless command line.
#include <string>
#include <vector>

#include "app/format_handlers.h"
#include "app/selftest.h"
#include "app/settings.h"
#include "app/window_entry.h"
#include "run/cli.h"
#include "run/registry.h"
#include "ui/handoff.h"

// Registers the handlers, the scan reader and the window, self-test and hand-off entries before
// program_main starts, then passes it the arguments without the program name and returns its
// result as the exit code.
int main(int argc, char** argv) {
  tw::hand_down_settings();
  tw::install_format_handlers(tw::Registry::global());
  tw::install_program_scan(tw::Registry::global());
  tw::set_window_entry(&tw::open_window);
  // Wrapped in a lambda because a plain function pointer would not carry the default `write_files`
  // argument.
  tw::set_self_test([](const std::filesystem::path& parent) { return tw::prepare_self_test(parent); });
  tw::set_hand_off([](const std::string& folder, std::optional<long long> pid, double timeout) {
    return tw::ui::hand_off(folder, pid, timeout);
  });
  std::vector<std::string> args(argv + 1, argv + argc);
  return tw::program_main(args);
}
