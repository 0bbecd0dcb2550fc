#!/usr/bin/env bash
# How long the main window and both outputs take to come back after every
# web process of the program is killed: median and worst per window.
# The benchmark starts its own Xvnc and openbox; this gives it a D-Bus session.
#
#   bench/healing/run.sh [BUILD_FOLDER] [KILLS]   (defaults: build, 20)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
bench=$build/bench/healing/bench_healing
[ -x "$bench" ] || { echo "No $bench: build the target bench_healing first." >&2; exit 1; }

# shellcheck source=../../scripts/display.sh
source "$root/scripts/display.sh"
trap 'halvane_display_stop' EXIT
halvane_bus_start || exit 1

GTK_A11Y=none GSK_RENDERER=cairo WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 \
  "$bench" "${2:-20}" 2> >(grep -v "a11y bus\|^\[shell\]" >&2) | grep -v '^\[\|^Note:\|^$'
