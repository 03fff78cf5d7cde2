#!/bin/sh
# Remakes the window's reference pictures (tests/ui/shots) from the screens the
# window tests take under Xvfb. Run it from the repository after a deliberate
# change to the page, then look at every changed picture before committing.
set -eu
build=${1:-build}
TW_UPDATE_SHOTS=1 "$build/tests/ui/tw_ui_window_tests" --gtest_filter='Window.ScreensMatchTheirPictures'
