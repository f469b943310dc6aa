#!/usr/bin/env bash
# The Windows test command: installs what is missing (scripts/deps.sh
# windows), builds SQLite and GoogleTest for Windows from Debian's sources
# (once; kept in the build folder), cross-builds the DLL, its test programs and
# the host example with cmake/mingw-w64-x86_64.cmake, and runs the whole suite
# under Wine. Extra arguments go to cmake's configure step.
# BUILD_DIR chooses the build folder (default: build-windows); the Wine prefix
# lives in it too, so nothing outside it is touched.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-windows}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
jobs="$(nproc)"
triple=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
deps="$build/deps"

"$root/scripts/deps.sh" windows

# The mirror of the system's own Debian sources (the first entry for the
# release itself), as "URI|keyring".
debian_mirror() {
  local codename="$1" f found
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    found="$(awk -v suite="$codename" '
      $1 == "deb" {
        uri = ""; key = ""
        for (i = 2; i <= NF; i++) {
          if ($i ~ /^\[/) {
            while (i <= NF) {
              if (match($i, /signed-by=[^] ]+/)) key = substr($i, RSTART + 10, RLENGTH - 10)
              if ($i ~ /\]$/) break
              i++
            }
            continue
          }
          if (uri == "") { uri = $i; continue }
          if ($i == suite) { print uri "|" key; exit }
          break
        }
      }' "$f")"
    [ -n "$found" ] && { echo "$found"; return 0; }
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    found="$(awk -v suite="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uris != "") {
          split(uris, u, " "); print u[1] "|" key; found = 1; exit
        }
        types = suites = uris = key = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ +/, "")
        if (field == "types") types = $0
        else if (field == "suites") suites = $0
        else if (field == "uris") uris = $0
        else if (field == "signed-by" && $0 ~ /^\//) key = $0  # a keyring file, not an inline key
      }
      END { if (!found) flush() }' "$f")"
    [ -n "$found" ] && { echo "$found"; return 0; }
  done
  return 0
}

# SQLite: Debian's sqlite3 source package, through source lists of our own,
# made into its single-file form and built as sqlite3.dll with its import
# library.
build_sqlite() {
  local out="$deps/sqlite"
  [ -f "$out/bin/sqlite3.dll" ] && [ -f "$out/lib/libsqlite3.dll.a" ] && return 0
  echo "== SQLite for Windows from Debian's sqlite3 source package"
  local codename mirror uri key apt work
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  mirror="$(debian_mirror "$codename")"
  if [ -z "$mirror" ]; then
    echo "no Debian source for '$codename' in the system's apt sources" >&2
    exit 1
  fi
  uri="${mirror%%|*}"
  key="${mirror#*|}"
  apt="$deps/apt"
  work="$deps/sqlite-src"
  rm -rf "$apt" "$work"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$work"
  echo "deb-src ${key:+[signed-by=$key] }$uri $codename main" >"$apt/sources.list"
  local opts=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o Dir::Etc::sourceparts=-
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  (cd "$work" && apt-get "${opts[@]}" source -qq sqlite3 >/dev/null)
  local src
  src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' -print -quit)"
  local amalgamation="$work/amalgamation"
  mkdir -p "$amalgamation"
  if ! (cd "$amalgamation" && "$src/configure" --disable-tcl >build.log 2>&1 &&
        make sqlite3.c >>build.log 2>&1); then
    tail -n 40 "$amalgamation/build.log" >&2
    exit 1
  fi
  mkdir -p "$out/bin" "$out/lib" "$out/include" "$out/src"
  cp "$amalgamation/sqlite3.h" "$out/include/"
  cp "$amalgamation/sqlite3.c" "$out/src/"
  "$triple-gcc-posix" -O2 -shared -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 \
    -o "$out/bin/sqlite3.dll" "$out/src/sqlite3.c" \
    -Wl,--out-implib,"$out/lib/libsqlite3.dll.a" -static-libgcc
}

# GoogleTest and GoogleMock from Debian's googletest sources.
build_gtest() {
  local out="$deps/gtest"
  [ -f "$out/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  echo "== GoogleTest for Windows from /usr/src/googletest"
  cmake -S /usr/src/googletest -B "$deps/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$deps/gtest-build" -j "$jobs" >/dev/null
  cmake --install "$deps/gtest-build" >/dev/null
}

build_sqlite &
sqlite_pid=$!
build_gtest
wait "$sqlite_pid"

# Wine, with a prefix of its own in the build folder and no display: no
# prompts for Mono or Gecko, no window.
export WINEPREFIX="$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# Wine names files on the Linux side in the locale's charset: UTF-8, so that
# every wide name has a file name whatever the caller's environment. The
# Windows code page stays Wine's default (1252).
export LC_ALL=C.UTF-8
sqlite_bin="$deps/sqlite/bin"
export WINEPATH="Z:${sqlite_bin//\//\\}"
# Services that the first Wine process of a server starts outlive it and hold
# whatever output it had; a persistent server, started here with its output
# sent nowhere, keeps them away from the tests' pipes.
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wine cmd /c exit </dev/null >/dev/null 2>&1

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_FIND_ROOT_PATH="$deps/sqlite;$deps/gtest" \
  -DPICREC_BUILD_BENCH=OFF "$@"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300
