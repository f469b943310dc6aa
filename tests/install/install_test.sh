#!/usr/bin/env bash
# Installs the built library into a fresh temporary prefix, builds the host
# example against the installed files only, and runs it in an empty folder.
#   install_test.sh cmake|pkg-config|subdirectory BUILD_DIR SOURCE_DIR CXX "SANITIZER FLAGS"
# `cmake`: the host's project uses find_package(picrec);
# `pkg-config`: the compiler gets its flags from `pkg-config picrec`;
# `deb`: the Debian package CPack makes, unpacked into a scratch root; the
# host is built against that root through pkg-config, and the packaged
# `picrec` tool must run;
# `subdirectory`: no install; the host's project adds the source tree with
# add_subdirectory and must get none of picrec's tests, tools or benchmarks.
set -euo pipefail
mode="$1" build="$2" source="$3" cxx="$4" sanitize="${5:-}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
example="$source/tools/host_example.cpp"

if [ "$mode" = subdirectory ]; then
  cmake -S "$source/tests/install/consumer" -B "$work/consumer" \
    -DPICREC_SOURCE_DIR="$source" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" -DHOST_EXAMPLE_SOURCE="$example" >/dev/null
  for option in TESTS TOOLS BENCH; do
    grep -qx "PICREC_BUILD_$option:BOOL=OFF" "$work/consumer/CMakeCache.txt" ||
      { echo "PICREC_BUILD_$option is not off under add_subdirectory"; exit 1; }
  done
  if grep -q '^GTest_DIR\|^benchmark_DIR\|^CLI11_DIR' "$work/consumer/CMakeCache.txt"; then
    echo "the host's project looked for picrec's test or tool dependencies"
    exit 1
  fi
  cmake --build "$work/consumer" -j 4 --target host_example >/dev/null
  mkdir "$work/run"
  out="$(cd "$work/run" && "$work/consumer/host_example")"
  echo "$out"
  grep -q ' bytes$' <<<"$out" || { echo "the host example catalogued no recording"; exit 1; }
  exit 0
fi

prefix="$work/prefix"
if [ "$mode" = deb ]; then
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null)
  deb="$(find "$work/pkg" -maxdepth 1 -name 'picrec_*.deb' -print -quit)"
  [ -n "$deb" ] || { echo "cpack made no picrec_*.deb"; exit 1; }
  dpkg-deb -x "$deb" "$work/root"
  prefix="$work/root/usr"
  depends="$(dpkg-deb -f "$deb" Depends)"
  grep -q 'libsqlite3-0' <<<"$depends" || { echo "the package does not depend on SQLite: '$depends'"; exit 1; }
else
  cmake --install "$build" --prefix "$prefix" >/dev/null
fi

# The library is installed under its soname, pointing at the versioned file.
lib="$(find "$prefix" -name 'libpicrec.so.2' -print -quit)"
[ -n "$lib" ] || { echo "libpicrec.so.2 not installed"; exit 1; }
soname="$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')"
[ "$soname" = "libpicrec.so.2" ] || { echo "soname is '$soname'"; exit 1; }
[ -f "$(dirname "$lib")/libpicrec.so" ] || { echo "no libpicrec.so link for the linker"; exit 1; }
libdir="$(dirname "$lib")"

case "$mode" in
  cmake)
    cmake -S "$source/tests/install/consumer" -B "$work/consumer" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
      -DHOST_EXAMPLE_SOURCE="$example" >/dev/null
    cmake --build "$work/consumer" >/dev/null
    program="$work/consumer/host_example"
    ;;
  pkg-config | deb)
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
    version="$(pkg-config --modversion picrec)"
    [ "${version%%.*}" = "2" ] || { echo "pkg-config gives version '$version'"; exit 1; }
    program="$work/host_example"
    # shellcheck disable=SC2046,SC2086
    "$cxx" -std=c++17 $sanitize "$example" -o "$program" \
      $(pkg-config --cflags --libs picrec) -Wl,-rpath,"$libdir"
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac

# The program must load the installed library, not the one in the build tree.
loaded="$(ldd "$program" | sed -n 's/.*libpicrec.so.2 => \([^ ]*\).*/\1/p')"
[ "$(realpath "$loaded")" = "$(realpath "$lib")" ] || { echo "loads '$loaded'"; exit 1; }

mkdir "$work/run"
out="$(cd "$work/run" && "$program")"
echo "$out"
grep -q ' bytes$' <<<"$out" || { echo "the host example catalogued no recording"; exit 1; }

# The installed tool finds the installed library by itself (its rpath).
tool="$prefix/bin/picrec"
if [ -x "$tool" ]; then
  expected="picrec $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion picrec)"
  got="$("$tool" --version)"
  [ "$got" = "$expected" ] || { echo "the installed tool says '$got', not '$expected'"; exit 1; }
  loaded="$(ldd "$tool" | sed -n 's/.*libpicrec.so.2 => \([^ ]*\).*/\1/p')"
  [ "$(realpath "$loaded")" = "$(realpath "$lib")" ] || { echo "the tool loads '$loaded'"; exit 1; }
elif [ "$mode" = deb ]; then
  echo "the package holds no picrec tool"; exit 1
fi
