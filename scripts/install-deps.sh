#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Only what is missing is installed; nothing happens when all is present.
#   --with-tests     also what the test suite needs (lintian for the package's check)
#   --with-windows   also the mingw-w64 cross compilers, Wine and NSIS (packaging/windows/)
set -euo pipefail

BUILD_PKGS=(build-essential cmake qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev
            libqt5charts5-dev fonts-liberation)
TEST_PKGS=(clang libclang-rt-14-dev python3-intelhex srecord xvfb xauth lintian file)
WINDOWS_PKGS=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 nsis
              xz-utils zip)

want=("${BUILD_PKGS[@]}")
for arg in "$@"; do
  case "$arg" in
    --with-tests) want+=("${TEST_PKGS[@]}") ;;
    --with-windows) want+=("${WINDOWS_PKGS[@]}") ;;
    *) echo "install-deps.sh: unknown option $arg (--with-tests, --with-windows)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "error: these packages are missing and this user cannot install them: ${missing[*]}" >&2
    echo "       run as root, or install them with your package manager first." >&2
    exit 1
  fi
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "error: apt-get not found; install these packages by hand: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || { echo "error: apt-get update failed (no network?)" >&2; exit 1; }
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" \
  || { echo "error: could not install: ${missing[*]}" >&2; exit 1; }
