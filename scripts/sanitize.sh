#!/usr/bin/env bash
# Builds the plain libraries and their unit tests (no GTK, no program, no
# integration tests) with the given sanitizers and runs those tests. Every
# sanitizer report fails the run.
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

case "$sanitizers" in
  thread) build=build-tsan ;;
  *) build=build-asan ;;
esac
# -O1 with line tables only: the sanitizers' reports keep their file and line,
# and the build takes far less time than an optimised one with full debug info.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DHALVANE_SERVICE_DOMAIN=halvane.test -DHALVANE_BASE_URL=https://app.halvane.test \
  -DHALVANE_APP_ID=test.halvane.desktop \
  -DHALVANE_WITH_GTK=OFF -DHALVANE_BUILD_BENCH=OFF -DHALVANE_WERROR=ON \
  -DHALVANE_SANITIZE="$sanitizers" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build" -j2 --target "${targets[@]}"
else
  cmake --build "$build" -j2
fi

# Leak checking is on, and each kind of report ends the process with a failure.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir "$build" --output-on-failure -j2 --timeout 600 "$@"
