#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs
# every test. Extra arguments go to cmake's configure step, e.g.
#   scripts/test.sh -DPICREC_SANITIZE=thread
# BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="$(nproc)"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300
