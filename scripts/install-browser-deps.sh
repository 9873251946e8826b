#!/usr/bin/env bash
# Installs the browser test's npm packages (playwright-core, from tests/browser/package-lock.json)
# into build/npm, once per lock; the test itself installs nothing. Needs node and npm
# (scripts/install-deps.sh installs them).
# Usage: scripts/install-browser-deps.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lock=$root/tests/browser/package-lock.json
modules=$root/build/npm
cmp -s "$lock" "$modules/installed-lock.json" && [ -d "$modules/node_modules/playwright-core" ] && exit 0
command -v npm >/dev/null || { echo "npm is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
echo "installing the browser test's npm packages into $modules"
mkdir -p "$modules"
cp "$root/tests/browser/package.json" "$lock" "$modules/"
(cd "$modules" && npm ci --no-audit --no-fund --loglevel=error)
cp "$lock" "$modules/installed-lock.json"
