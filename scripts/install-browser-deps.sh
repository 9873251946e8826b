#!/usr/bin/env bash
# Installs what the board's browser test needs: Debian's chromium, node and npm (a node or npm
# that is already there, from whichever source, is used as it is), then the npm packages of
# tests/browser/package-lock.json (playwright-core) into build/npm, once per lock. The test itself
# installs nothing.
# Usage: scripts/install-browser-deps.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
packages=(chromium)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
"$root/scripts/install-deps.sh" "${packages[@]}"

lock=$root/tests/browser/package-lock.json
modules=$root/build/npm
cmp -s "$lock" "$modules/installed-lock.json" && [ -d "$modules/node_modules/playwright-core" ] && exit 0
command -v npm >/dev/null || { echo "npm is missing: install Debian's npm, then retry" >&2; exit 1; }
echo "installing the browser test's npm packages into $modules"
mkdir -p "$modules"
cp "$root/tests/browser/package.json" "$lock" "$modules/"
(cd "$modules" && npm ci --no-audit --no-fund --loglevel=error)
cp "$lock" "$modules/installed-lock.json"
