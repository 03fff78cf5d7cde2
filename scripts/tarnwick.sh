#!/usr/bin/env bash
# Sets up, builds a release and runs the command line with the arguments given,
# for example: scripts/tarnwick.sh --cli ~/Documents/case-files
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >&2
build="${TW_BUILD_DIR:-$root/build-release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target tarnwick >&2
exec "$build/tarnwick" "$@"
