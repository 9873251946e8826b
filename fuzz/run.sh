#!/usr/bin/env bash
# Runs every fuzz target at once, each for the same number of seconds, on a working corpus that
# starts from the checked-in seeds (fuzz/corpus/<target>, which stay as they are) and grows across
# runs. Prints each target's figures; exits non-zero when any target found a crash, a hang or a
# leak (its input is kept in the build directory's artifacts/).
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
targets=(petition flight_plans)
# Long enough for a petition past its 64 KB bound, and for files nested past the depth limit.
declare -A max_len=([petition]=70000 [flight_plans]=8192)

mkdir -p "$build/logs" "$build/artifacts"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  "$build/bin/fuzz_$t" "$build/corpus/$t" "fuzz/corpus/$t" -dict="fuzz/$t.dict" \
    -max_len="${max_len[$t]}" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  echo "fuzz_$t: $result ($build/logs/$t.log)"
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
    "$build/logs/$t.log" | sed 's/^/  /'
  [ "$result" = ok ] || grep -E 'ERROR|ravelin fuzz|Test unit written' "$build/logs/$t.log" | sed 's/^/  /'
done
exit $status
