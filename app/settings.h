// The user's settings from the environment that the program hands to the
// parts below the run that never read the environment themselves.
#pragma once

namespace tw {

// Hands each setting down; every process of the program (the window, the
// command line and each worker) calls it once at its start, before reading.
void hand_down_settings();

}  // namespace tw
