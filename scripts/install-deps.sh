#!/usr/bin/env bash
# Installs the Debian packages that Ravelin needs, when they are missing: by default only what
# building ravelin-sim and the plug-in needs (the demo: the compiler, cmake, nlohmann-json); with
# --tests also what building and running the tests and the benchmarks needs. The browser test's
# chromium, node and npm come from scripts/install-browser-deps.sh.
# Usage: scripts/install-deps.sh [--tests] [extra-package ...]
set -euo pipefail

packages=(g++ make cmake nlohmann-json3-dev)
if [ "${1-}" = "--tests" ]; then
  shift
  # GoogleTest and Google Benchmark: the C++ tests and the benchmarks; libcpp-httplib-dev and
  # pkg-config: the HTTP client of the board's tests; python3-jsonschema: the schema test;
  # python3-pytest and mypy: the Python client library's tests and type check.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev pkg-config libcpp-httplib-dev python3
             python3-jsonschema python3-pytest mypy)
fi
packages+=("$@")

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
