// Loads the window module beside the program and hands it the start folder
// and the program's registry. Without a display nothing is loaded.
#include "app/window_entry.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>

#include "run/environment.h"
#include "run/registry.h"
#include "ui/window.h"

namespace fs = std::filesystem;

namespace tw {

int open_window(const std::optional<std::string>& folder) {
  if (!env::has_display()) {
    std::cerr << ui::NO_DISPLAY << "\n";
    return 1;
  }
  std::error_code ec;
  const fs::path module = fs::read_symlink("/proc/self/exe", ec).parent_path() / ui::WINDOW_MODULE;
  void* handle = ec ? nullptr : ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto entry = handle ? reinterpret_cast<ui::WindowModuleEntry>(::dlsym(handle, ui::WINDOW_ENTRY)) : nullptr;
  if (!entry) {
    std::cerr << "The Tarnwick window could not be loaded (" << (handle ? "no entry" : ::dlerror())
              << "); run it headless with --cli (see --cli --help).\n";
    return 1;
  }
  // The module stays loaded until the process ends: its threads are gone by
  // then, but GTK's are not ours to stop.
  return entry(folder ? folder->c_str() : nullptr, &Registry::global());
}

}  // namespace tw
