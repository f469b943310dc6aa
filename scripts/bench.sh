#!/usr/bin/env bash
# The benchmark command: installs what is missing, configures a release build
# in build-bench/, builds the benchmarks, runs them at full size (about nine
# minutes) and prints the summary table. Extra arguments go to the benchmark
# program, e.g.
#   scripts/bench.sh --benchmark_filter=^Record
#   scripts/bench.sh --picrec_scale=tiny
# BENCH_BUILD_DIR chooses the build folder (default: build-bench). The
# catalogues and media files go to the system's temporary folder ($TMPDIR
# when set), which should be on a disk. Raw results: <build folder>/bench-results/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPICREC_BUILD_BENCH=ON \
  -DPICREC_BUILD_TOOLS=OFF -DPICREC_SANITIZE= >/dev/null
cmake --build "$build" -j "$(nproc)" --target picrec_bench

results="$build/bench-results"
mkdir -p "$results"
echo "machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | xargs)," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB), $(uname -sr), $(date -u +%Y-%m-%d)," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/picrec_bench" --benchmark_out="$results/results.json" \
  --benchmark_out_format=json "$@" | tee "$results/console.txt"
