#!/usr/bin/env bash
# The time from Blank Audience to the audience's screen black: median and
# worst of 20 presses, with both outputs open on three screens.
# The benchmark starts its own Xvnc and openbox; this gives it a D-Bus session.
#
#   bench/blank/run.sh [BUILD_FOLDER]   (default: build)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
bench=$build/bench/blank/bench_blank
[ -x "$bench" ] || { echo "No $bench: build the target bench_blank first." >&2; exit 1; }

# shellcheck source=../../scripts/display.sh
source "$root/scripts/display.sh"
trap 'halvane_display_stop' EXIT
halvane_bus_start || exit 1

GTK_A11Y=none GSK_RENDERER=cairo WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 \
  "$bench" 2>/dev/null | grep -v '^\[\|^Note:\|^Running main\|^$'
