#!/usr/bin/env bash
# The Windows packages of a finished cross-build (packaging/windows/build.sh):
# an NSIS installer and a zip that runs unpacked, both with the stripped
# programs, the Qt DLLs and plugins they need, the mingw runtime DLLs and the
# licence texts. Written into the build folder:
#   novira-tool-VERSION-win64-setup.exe, novira-tool-VERSION-win64.zip
#
#   packaging/windows/package.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?the Windows build folder}" && pwd)"
strip=x86_64-w64-mingw32-strip
for tool in makensis zip "$strip"; do
  command -v "$tool" >/dev/null || {
    echo "package.sh: $tool not found (Debian packages nsis, zip, binutils-mingw-w64-x86-64:" \
         "scripts/install-deps.sh --with-windows)" >&2
    exit 1
  }
done
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "package.sh: $build is no CMake build folder" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")"
qt="$(sed -n 's/^Qt5_DIR:PATH=//p' "$cache")"
qt="$(cd "$qt/../../.." && pwd)"
compiler=x86_64-w64-mingw32-g++-posix

product="NOVIRA-60 DALI tool"
stage="$build/package/$product"
rm -rf "$build/package"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/licences"

copy_stripped() { # source, destination folder
  cp "$1" "$2/"
  "$strip" --strip-unneeded "$2/$(basename "$1")"
}
for exe in novira-tool novira-tool-demo novira-cli; do
  [ -f "$build/$exe.exe" ] || { echo "package.sh: $build/$exe.exe is missing: build first" >&2; exit 1; }
  copy_stripped "$build/$exe.exe" "$stage"
done
for dll in Qt5Core Qt5Gui Qt5Widgets Qt5Charts Qt5SerialPort; do
  copy_stripped "$qt/bin/$dll.dll" "$stage"
done
copy_stripped "$qt/plugins/platforms/qwindows.dll" "$stage/platforms"
copy_stripped "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles"
for dll in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
  copy_stripped "$(readlink -f "$("$compiler" -print-file-name=$dll)")" "$stage"
done
cp "$root/packaging/windows/novira-tool.ico" "$stage/"

# Every DLL a program or plugin imports is here or part of Windows.
for f in "$stage"/*.exe "$stage"/*.dll "$stage"/platforms/*.dll "$stage"/styles/*.dll; do
  x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' | while read -r dll; do
    if [ ! -f "$stage/$dll" ] && [ ! -f "/usr/x86_64-w64-mingw32/lib/lib${dll%.dll}.a" ] \
       && [ ! -f "/usr/x86_64-w64-mingw32/lib/lib$(echo "${dll%.dll}" | tr 'A-Z' 'a-z').a" ]; then
      echo "package.sh: $(basename "$f") needs $dll, which is not in the package" >&2
      exit 1
    fi
  done
done

# Licences: this project's, Qt's (LGPL 3 on top of GPL 3, and where its source
# is), the GCC runtime's and winpthreads' (Debian's copyright files of the
# mingw-w64 packages the DLLs come from). Text files with CR LF for Notepad.
crlf() { sed 's/\r\{0,1\}$/\r/' "$1" >"$2"; }
crlf "$root/LICENSE" "$stage/licences/LICENSE.txt"
crlf "$root/packaging/windows/Qt-source.txt" "$stage/licences/Qt-source.txt"
crlf /usr/share/common-licenses/LGPL-3 "$stage/licences/LGPL-3.txt"
crlf /usr/share/common-licenses/GPL-3 "$stage/licences/GPL-3.txt"
crlf /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/GCC-runtime.txt"
crlf /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64-winpthreads.txt"
crlf "$root/README.md" "$stage/README.txt"

# The uninstaller removes exactly these files and folders.
list="$build/package/uninstall-files.nsh"
(cd "$stage" && find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
 cd "$stage" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|') >"$list"

setup="$build/novira-tool-$version-win64-setup.exe"
zipfile="$build/novira-tool-$version-win64.zip"
rm -f "$setup" "$zipfile"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DSTAGE_FILES="$list" -DOUTFILE="$setup" \
         "$root/packaging/windows/novira-tool.nsi"
(cd "$build/package" && zip -q -9 -r "$zipfile" "$product")

limit=12000000 # 12 MB, as a download page counts them
status=0
for f in "$setup" "$zipfile"; do
  size=$(stat -c %s "$f")
  awk -v n="$(basename "$f")" -v s="$size" 'BEGIN { printf "package.sh: %s %.1f MB (%d bytes)\n", n, s / 1e6, s }'
  if [ "$size" -gt "$limit" ]; then
    echo "package.sh: $(basename "$f") is larger than 12 MB" >&2
    status=1
  fi
done
exit $status
