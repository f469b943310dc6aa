#!/usr/bin/env bash
# The main command: installs what is missing, configures, builds the host
# programs and runs the demo host. Arguments go to `picrec demo`, e.g.
#   scripts/demo.sh --seconds 10 --streams 4 --type tiff
# The demo works in ./picrec-demo (or --dir DIR) under the current folder.
# The configure and build output shows only when a step fails, or with
# PICREC_VERBOSE=1 (the demo's own --verbose shows the library's log lines).
# BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="$(nproc)"
# shellcheck source=scripts/quiet.sh
. "$root/scripts/quiet.sh"

"$root/scripts/deps.sh"
echo "building the demo in $build ..."
quietly "$build/logs/configure.log" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly "$build/logs/build.log" cmake --build "$build" -j "$jobs" --target picrec_cli
exec "$build/tools/picrec" demo "$@"
