#!/usr/bin/env bash
# Installs the Debian packages a build needs, when any is missing. Run as root
# (or with sudo available). Arguments choose the sets (default: linux):
#   linux    the build, the tests, the tools and the benchmarks on Linux
#   windows  the cross build of the Windows DLL and its tests under Wine
#   docs     the API reference (Doxygen)
#   clang    the build whose lock annotations Clang checks
#   browser  headless Chromium for the test of the report page (the build
#            itself does not need it)
#   scripts/deps.sh windows
set -euo pipefail

linux=(
  cmake g++ make pkg-config
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  libjpeg62-turbo-dev libtiff-dev zlib1g-dev
  python3
)
# The MinGW-w64 cross compiler with posix threads (std::thread), Wine to run
# the programs, SQLite's source package (dpkg-dev unpacks it, tcl builds its
# single-file form), GoogleTest's sources to cross-build.
windows=(
  cmake make
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  dpkg-dev tcl
  googletest python3
)

docs=(doxygen)
clang=(clang)
# The report page's test drives it through its DevTools pipe.
browser=(
  chromium
)

packages=()
for set in "${@:-linux}"; do
  case "$set" in
    linux) packages+=("${linux[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    docs) packages+=("${docs[@]}") ;;
    clang) packages+=("${clang[@]}") ;;
    browser) packages+=("${browser[@]}") ;;
    *) echo "deps.sh: unknown set '$set' (linux, windows, docs, clang, browser)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
