#!/usr/bin/env bash
# Cross-builds the programs for 64-bit Windows (novira-tool.exe,
# novira-tool-demo.exe, novira-cli.exe, novira-sim.exe and the tests) into
# build-windows/, with Debian's mingw-w64 POSIX-threads compilers and a Qt
# 5.15 for MinGW:
#   - the one QT_MINGW_PREFIX names (the folder holding bin/, lib/cmake/Qt5), else
#   - ../shared/toolchains/qt-5.15.13-mingw64.tar.xz beside the project,
#     unpacked into build-windows/ (again only when the archive changed).
#
#   packaging/windows/build.sh [--install-deps] [--test] [--package] [-- CTEST_ARGS...]
#     --install-deps  installs the missing Debian packages first (scripts/install-deps.sh)
#     --test          runs the test suite under Wine (offscreen, a private Wine prefix)
#     --package       makes the installer and the zip in build-windows/ (packaging/windows/package.sh)
# BUILD_DIR (default build-windows) and JOBS (default: the cores, at most 6) change where and how.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-windows}"
jobs="${JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}"
test=0 package=0 deps=0 ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --test) test=1 ;;
    --package) package=1 ;;
    --install-deps) deps=1 ;;
    --) shift; ctest_args=("$@"); break ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "build.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$deps" = 1 ]; then
  "$root/scripts/install-deps.sh" --with-tests --with-windows
fi

missing=()
for tool in cmake x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-windres; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ "$test" = 1 ]; then
  command -v wine >/dev/null || missing+=("wine")
fi
if [ "$package" = 1 ]; then
  for tool in makensis zip x86_64-w64-mingw32-strip; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "build.sh: missing: ${missing[*]}" >&2
  echo "          the Debian packages g++-mingw-w64-x86-64-posix, gcc-mingw-w64-x86-64-posix," \
       "mingw-w64, wine, wine64, nsis and zip bring them: scripts/install-deps.sh --with-windows" \
       "(or build.sh --install-deps)" >&2
  exit 1
fi

# The Qt for MinGW.
archive="$root/../shared/toolchains/qt-5.15.13-mingw64.tar.xz"
if [ -n "${QT_MINGW_PREFIX:-}" ]; then
  qt="$(cd "$QT_MINGW_PREFIX" 2>/dev/null && pwd)" || {
    echo "build.sh: QT_MINGW_PREFIX=$QT_MINGW_PREFIX is no folder" >&2; exit 1; }
elif [ -f "$archive" ]; then
  qt="$build/qt5-win64"
  stamp="$build/qt5-win64.source"
  want="$(stat -c '%s %Y' "$archive") $archive"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ] || [ ! -d "$qt" ]; then
    echo "build.sh: unpacking $(basename "$archive") into $build"
    mkdir -p "$build"
    rm -rf "$qt"
    tar -xJf "$archive" -C "$build"
    echo "$want" >"$stamp"
  fi
else
  echo "build.sh: no Qt for MinGW: set QT_MINGW_PREFIX to a Qt 5.15 built for" \
       "x86_64-w64-mingw32 (the folder with bin/, lib/cmake/Qt5), or put" \
       "qt-5.15.13-mingw64.tar.xz into $(cd "$root/.." && pwd)/shared/toolchains/" >&2
  exit 1
fi
if [ ! -f "$qt/lib/cmake/Qt5/Qt5Config.cmake" ]; then
  echo "build.sh: $qt holds no Qt 5 for CMake (lib/cmake/Qt5/Qt5Config.cmake is missing)" >&2
  exit 1
fi

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/packaging/windows/mingw-w64-x86_64.cmake" \
      -DCMAKE_PREFIX_PATH="$qt" >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs"

if [ "$test" = 1 ]; then
  (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 "${ctest_args[@]}")
fi
if [ "$package" = 1 ]; then
  "$root/packaging/windows/package.sh" "$build"
fi
