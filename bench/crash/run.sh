#!/usr/bin/env bash
# Crash trials of the offline files, with figures:
#  - kill trials: a writer adding check-ins from several threads is killed
#    with SIGKILL at a random moment, again and again, and queue.json is
#    checked after each kill;
#  - the flush order, watched through the file seam: a kill leaves the page
#    cache intact, so this shows what a power cut would need;
#  - a full-disk trial on a small tmpfs (or, where mounting is not allowed,
#    says so and skips it).
#
#   bench/crash/run.sh [BUILD_FOLDER]     (default: build-test)
#   HALVANE_CRASH_RUNS=1000 HALVANE_CRASH_THREADS=4
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build-test}
runs=${HALVANE_CRASH_RUNS:-1000}
threads=${HALVANE_CRASH_THREADS:-4}
bench=$build/bench/crash/bench_crash
[ -x "$bench" ] || { echo "No $bench: build the targets bench_crash and unit_offline first." >&2; exit 1; }
failed=0

work=$(mktemp -d)
trap 'mountpoint -q "$work/small" && umount "$work/small"; rm -rf "$work"' EXIT

"$bench" kill "$runs" "$threads" "$work" || failed=1

echo "flush order through the file seam:"
"$build/tests/unit/offline/unit_offline" --gtest_filter='offline_flush_order.*' --gtest_brief=1 | sed 's/^/  /' || failed=1

mkdir -p "$work/small"
if mount -t tmpfs -o size=256k,mode=0700 tmpfs "$work/small" 2>/dev/null; then
  "$bench" full-disk "$work/small" || failed=1
else
  echo "full disk: skipped, this machine does not allow mounting a tmpfs here"
fi
exit $failed
