#!/usr/bin/env bash
# Output windows on screens that come and go: prints how many of the stage
# output's returns came back full screen on the right screen within 2.5 s and
# the slowest, then the idle CPU with both outputs held and with none.
# The benchmark starts its own Xvnc and openbox; this gives it a D-Bus session.
#
#   bench/screens/run.sh [BUILD_FOLDER] [CYCLES] [IDLE_SECONDS]   (defaults: build, 50, 60)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
bench=$build/bench/screens/bench_screens
[ -x "$bench" ] || { echo "No $bench: build the target bench_screens first." >&2; exit 1; }

# shellcheck source=../../scripts/display.sh
source "$root/scripts/display.sh"
trap 'halvane_display_stop' EXIT
halvane_bus_start || exit 1

GTK_A11Y=none GSK_RENDERER=cairo WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 \
  "$bench" "${2:-50}" "${3:-60}" 2> >(grep -v "a11y bus" >&2) | grep -v '^\[\|^Note:\|^$'
