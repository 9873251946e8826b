#!/usr/bin/env bash
# docs/board.png: the strip board at 1280x800 in the middle of the built-in demo, in headless
# Chromium. Run `make test` once first (it builds ravelin-sim and installs playwright-core).
# Usage: scripts/board-screenshot.sh [SECONDS_INTO_THE_DEMO]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
at=${1:-30}
sim=build/default/bin/ravelin-sim
modules=build/npm/node_modules/playwright-core
[ -x "$sim" ] && [ -d "$modules" ] || { echo "run 'make test' first" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill -INT $board $demo 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
"$sim" board --exchange-dir "$work" --port 0 >"$work/board.log" 2>&1 &
board=$!
"$sim" run --exchange-dir "$work" --duration $((at + 10)) >"$work/demo.log" 2>&1 &
demo=$!
# A strip acted on, as a controller would, while the demo plays its own events (whose petitions
# may replace one of these: each is tried again then).
sleep 3
for petition in "assume callsign=DLH1121" "set_ground_status callsign=DLH1121 status=TAXI"; do
  for _ in 1 2 3; do
    # shellcheck disable=SC2086
    "$sim" send $petition --exchange-dir "$work" >/dev/null 2>&1 && break
  done
done
sleep $((at - 3))
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$work/board.log")
node tests/browser/screenshot.js --playwright "$PWD/$modules" --chromium "$(command -v chromium)" \
  --url "$url" --out docs/board.png
echo "docs/board.png: the board at ${at} s into the demo"
