#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks what it holds:
# the programs, the desktop entry and the icon, and dependencies on the Qt
# runtime found by dpkg-shlibdeps.
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
deb="$(ls "$out"/*.deb)"
listing="$(dpkg-deb -c "$deb")"
depends="$(dpkg-deb -f "$deb" Depends)"

fail=0
for f in ./usr/bin/novira-tool ./usr/bin/novira-cli \
         ./usr/share/applications/novira-tool.desktop \
         ./usr/share/icons/hicolor/512x512/apps/novira-tool.png; do
  if ! grep -q " $f\$" <<<"$listing"; then
    echo "missing from the package: $f" >&2
    fail=1
  fi
done
for lib in libqt5core5a libqt5serialport5 libqt5widgets5 libqt5charts5 libqt5gui5; do
  if ! grep -q "\b$lib\b" <<<"$depends"; then
    echo "not among the dependencies: $lib (Depends: $depends)" >&2
    fail=1
  fi
done
if grep -q ' ./usr/bin/novira-sim$\| ./usr/bin/novira-tool-demo$' <<<"$listing"; then
  echo "the package carries a simulator program" >&2
  fail=1
fi
echo "package: $(basename "$deb")"
echo "depends: $depends"
exit $fail
