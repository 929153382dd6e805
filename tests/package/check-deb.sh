#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks what it holds:
# the programs (stripped), their manual pages, the desktop entry, the icon,
# the AppStream metadata, the copyright file and the changelog, and
# dependencies on the Qt runtime found by dpkg-shlibdeps; then lintian, which
# must find no error (exit code 77, a skip, when lintian is not installed).
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
deb="$(ls "$out"/*.deb)"
listing="$(dpkg-deb -c "$deb")"
depends="$(dpkg-deb -f "$deb" Depends)"

fail=0
for f in ./usr/bin/novira-tool ./usr/bin/novira-cli ./usr/bin/novira-sim \
         ./usr/share/man/man1/novira-tool.1.gz ./usr/share/man/man1/novira-cli.1.gz \
         ./usr/share/man/man1/novira-sim.1.gz \
         ./usr/share/doc/novira-tool/copyright ./usr/share/doc/novira-tool/changelog.gz \
         ./usr/share/metainfo/novira-tool.metainfo.xml \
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
if grep -q ' ./usr/bin/novira-tool-demo$' <<<"$listing"; then
  echo "the package carries the demo program" >&2
  fail=1
fi
mkdir "$out/files"
dpkg-deb -x "$deb" "$out/files"
for f in "$out"/files/usr/bin/*; do
  if file "$f" | grep -q 'not stripped'; then
    echo "not stripped: ${f#"$out/files"}" >&2
    fail=1
  fi
done
echo "package: $(basename "$deb")"
echo "depends: $depends"
[ "$fail" = 0 ] || exit 1
if ! command -v lintian >/dev/null; then
  echo "lintian not found: the package was not checked by it (Debian package lintian)"
  exit 77
fi
# Errors fail; warnings and notes are shown.
lintian --tag-display-limit 0 "$deb" 2>&1 | tee "$out/lintian.txt" || true
if grep -q '^E: ' "$out/lintian.txt"; then
  echo "lintian found errors in the package" >&2
  exit 1
fi
echo "lintian: no error"
