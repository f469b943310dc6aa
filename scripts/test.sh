#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs
# every test. Extra arguments go to cmake's configure step, e.g.
#   scripts/test.sh -DPICREC_SANITIZE=thread
# The configure and build output shows only when a step fails, or with
# --verbose (first argument). BUILD_DIR chooses the build folder (default:
# build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
jobs="$(nproc)"
if [ "${1:-}" = --verbose ]; then
  export PICREC_VERBOSE=1
  shift
fi
# shellcheck source=scripts/quiet.sh
. "$root/scripts/quiet.sh"

"$root/scripts/deps.sh"
echo "building in $build ..."
quietly "$build/logs/configure.log" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
quietly "$build/logs/build.log" cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300
