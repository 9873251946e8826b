#!/usr/bin/env bash
# Runs one set-up step of a make target with all its output kept in a log file: one line when it
# goes well, that line and the whole log when it fails (with the step's exit status).
# Usage: scripts/step.sh "what the step does" LOG-FILE COMMAND [ARG ...]
set -u
what=$1
log=$2
shift 2
mkdir -p "$(dirname "$log")"
printf '%s ... ' "$what"
start=$(date +%s)
if "$@" >"$log" 2>&1; then
  echo "done ($(($(date +%s) - start)) s; output in $log)"
else
  status=$?
  echo "FAILED (exit status $status); its output, from $log:"
  cat "$log"
  exit "$status"
fi
