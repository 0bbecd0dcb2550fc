#!/usr/bin/env bash
# The ThreadSanitizer build of the tests that run offline commands from
# several threads: the offline tests (the lock, concurrent commands, the
# crash test's writer) and the command table's worker. Prints ctest's summary
# and how long the run took; any data race or lock-order report fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
bash scripts/sanitize.sh thread unit_offline offline_crash_child unit_app -- \
  -R 'offline_|command_worker_test' "$@"
echo "ThreadSanitizer run: $(( $(date +%s) - start )) s including the build"
