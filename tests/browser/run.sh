#!/usr/bin/env bash
# The board's browser test: drives Debian's chromium headless through playwright-core, which the
# install step (scripts/install-browser-deps.sh, run by `make deps` and `make test`) put into
# MODULES. Anything missing fails the test at once, on one line that says how to install it.
# Usage: tests/browser/run.sh --sim PATH --work DIR --modules DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sim= work= modules=
while [ $# -gt 0 ]; do
  case "$1" in
    --sim) sim=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --modules) modules=$2; shift 2 ;;
    *) echo "usage: $0 --sim PATH --work DIR --modules DIR" >&2; exit 2 ;;
  esac
done
missing() {
  echo "browser test: $1 is missing; install it with: $2" >&2
  exit 1
}
command -v node >/dev/null || missing node "scripts/install-browser-deps.sh (or: make deps)"
command -v chromium >/dev/null || missing chromium "scripts/install-browser-deps.sh (or: make deps)"
[ -f "$modules/node_modules/playwright-core/package.json" ] \
  || missing "the npm package playwright-core" "scripts/install-browser-deps.sh (or: make deps)"
cmp -s "$here/package-lock.json" "$modules/installed-lock.json" \
  || missing "the npm packages of tests/browser/package-lock.json as locked now" \
             "scripts/install-browser-deps.sh (or: make deps)"

mkdir -p "$work"
work=$(cd "$work" && pwd)
exec node "$here/board.test.js" --sim "$sim" --chromium "$(command -v chromium)" \
  --playwright "$modules/node_modules/playwright-core" --artifacts "$work/artifacts"
