#!/usr/bin/env bash
# The board's browser test: installs playwright-core from package-lock.json (npm ci, once per
# lock) into the build folder and drives Debian's chromium headless through it.
# Usage: tests/browser/run.sh --sim PATH --work DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sim= work=
while [ $# -gt 0 ]; do
  case "$1" in
    --sim) sim=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 --sim PATH --work DIR" >&2; exit 2 ;;
  esac
done
for tool in node npm chromium; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
done

mkdir -p "$work"
work=$(cd "$work" && pwd)
modules=$work/node
mkdir -p "$modules"
if ! cmp -s "$here/package-lock.json" "$modules/installed-lock.json"; then
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$modules/installed-lock.json"
fi

exec node "$here/board.test.js" --sim "$sim" --chromium "$(command -v chromium)" \
  --playwright "$modules/node_modules/playwright-core" --artifacts "$work/artifacts"
