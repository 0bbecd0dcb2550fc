#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in build-asan/ (the
# sanitizers' build, see scripts/sanitized_build.sh) and runs them, as many at
# once as the machine has cores (each target is one process on one core),
# printing one line of figures per target as it ends.
#
#   bash scripts/fuzz.sh                 each target: 10 million runs or 10 minutes
#   bash scripts/fuzz.sh --seconds 5     each target for 5 seconds (the CI smoke run)
#   bash scripts/fuzz.sh --jobs 1        one target at a time
#   bash scripts/fuzz.sh fuzz_address    only the named targets
#
# Each target starts from its seed corpus in tests/fuzz/corpus/<target>; what
# it learns on the way is kept in build-asan/corpus/<target>, never in the
# repository. A finding is written to build-asan/findings/ and fails the run.
# The addresses of both corpora are then replayed through Node.js's WHATWG
# parser (tests/fuzz/address_hosts.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh --tests
source scripts/compiler_cache.sh

seconds=600
runs=10000000
jobs=$(nproc)
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; runs=-1; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_timestamp fuzz_offline_files fuzz_address fuzz_download_name fuzz_bridge_call fuzz_update_readers)

# The fuzz targets live in the sanitizers' clang build, beside the unit tests.
source scripts/sanitized_build.sh
halvane_sanitized_build address,undefined "${targets[@]}" address_hosts

mkdir -p "$build/findings"
# Runs one target; fails when it found something.
run_target() {
  local target=$1
  local seeds="tests/fuzz/corpus/$target"
  local grown="$build/corpus/$target"
  mkdir -p "$grown"
  local log="$build/$target.log" finding
  # Leaks count as findings too; every report aborts the run.
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/fuzz/$target" -runs="$runs" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "$grown" "$seeds" >"$log" 2>&1; then
    finding=none
  else
    finding="FOUND (see $log and $build/findings/)"
  fi
  local executions took rate
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  # One write per target, so that targets ending together do not mix lines.
  local report
  report="$target: ${executions:-?} executions in ${took:-?} s (${rate:-?}/s), corpus $(ls "$grown" | wc -l) + $(ls "$seeds" | wc -l) seeds, finding: $finding"
  if [ "$finding" = none ]; then
    echo "$report"
  else
    printf '%s\n%s\n' "$report" "$(tail -n 30 "$log")" >&2
    return 1
  fi
}

status=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

if [[ " ${targets[*]} " == *" fuzz_address "* ]]; then
  node tests/fuzz/address_hosts.mjs "$build/fuzz/address_hosts" tests/fuzz/corpus/fuzz_address "$build/corpus/fuzz_address" || status=1
fi
exit $status
