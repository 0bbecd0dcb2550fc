#!/usr/bin/env bash
# The outputs under mutter headless and a nested sway, N rounds of cables each
# (see wayland_bench.cpp); prints the figures per compositor. As root it runs
# the benchmark as the test user, as the Wayland tests do.
#
#   bench/screens/wayland.sh [BUILD_FOLDER] [ROUNDS] [COMPOSITOR...]   (defaults: build, 20, mutter sway)
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-20}
shift $(( $# > 2 ? 2 : $# ))
bench=$build/bench/screens/bench_wayland_screens
[ -x "$bench" ] || { echo "No $bench: build the target bench_wayland_screens first." >&2; exit 1; }
compositors=("$@")
[ ${#compositors[@]} -gt 0 ] || compositors=(mutter sway)
bash "$root/scripts/wayland_test.sh" "$bench" "${compositors[@]}" -- "$rounds" 2>/dev/null |
  grep -v '^\[\|^Note:\|^Running main\|^$'
