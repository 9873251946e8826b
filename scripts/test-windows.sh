#!/usr/bin/env bash
# Runs the Windows test programs of build/windows under Wine, in a 32-bit prefix of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows

export WINEPREFIX="$PWD/$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all
mkdir -p "$WINEPREFIX"

# One wine server for the whole run, so that each test does not pay for a cold start.
wineserver -p >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i >/dev/null 2>&1 || true

# Wine without its 32-bit part runs no 32-bit program and still exits 0: make sure it can.
listed=$(wine "$build/bin/ravelin_tests.exe" --gtest_list_tests 2>/dev/null || true)
if ! grep -q '^Lifecycle\.' <<<"$listed"; then
  echo "Wine cannot run the 32-bit test programs (is wine32:i386 installed?)" >&2
  exit 1
fi
ctest --preset windows -j "${JOBS:-$(nproc)}" "$@"
