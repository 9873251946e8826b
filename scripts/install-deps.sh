#!/usr/bin/env bash
# Installs the Debian packages that building and testing Ravelin needs, when they are missing.
# Usage: scripts/install-deps.sh [extra-package ...]
set -euo pipefail

# libcpp-httplib-dev and pkg-config: the HTTP client of the board's tests; node, npm and chromium: its browser
# test (scripts/install-browser-deps.sh then installs playwright-core from tests/browser/package-lock.json). A node or npm
# that is already there, from whichever source, is used as it is. python3-pytest and mypy: the
# Python client library's tests and type check.
packages=(g++ make cmake nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev python3 python3-jsonschema
          python3-pytest mypy pkg-config libcpp-httplib-dev chromium "$@")
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); elif command -v sudo >/dev/null; then sudo=(sudo); else
  echo "missing packages (${missing[*]}) and no root to install them: install them, then retry" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
