#!/usr/bin/env bash
# Builds the plain libraries and their unit tests (no GTK, no program, no
# integration tests) with the given sanitizers and runs those tests. Every
# sanitizer report fails the run. The AddressSanitizer build also holds the
# fuzz targets (scripts/fuzz.sh runs them).
#
#   bash scripts/sanitize.sh address,undefined            all plain unit tests, in build-asan/
#   bash scripts/sanitize.sh thread TARGET... -- CTEST-ARGS   in build-tsan/ (see scripts/tsan.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh --tests
source scripts/compiler_cache.sh

sanitizers="${1:?which sanitizers: address,undefined or thread}"
shift
targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do targets+=("$1"); shift; done
[ $# -gt 0 ] && shift  # the "--"

source scripts/sanitized_build.sh
halvane_sanitized_build "$sanitizers" ${targets[@]+"${targets[@]}"}

# Leak checking is on, and each kind of report ends the process with a failure.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir "$build" --output-on-failure -j2 --timeout 600 "$@"
