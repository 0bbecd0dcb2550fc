#!/usr/bin/env bash
# The time from a page's window.print() to the job in the print server's
# queue and to the printer's file, median and worst of 20, beside `lp` of the
# same PDF. The benchmark starts its own print server; this gives it a
# virtual display and a D-Bus session.
#
#   bench/printing/run.sh [BUILD_FOLDER]   (default: build)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
bench=$build/bench/printing/bench_printing
[ -x "$bench" ] || { echo "No $bench: build the target bench_printing first." >&2; exit 1; }

# shellcheck source=../../scripts/display.sh
source "$root/scripts/display.sh"
trap 'halvane_display_stop' EXIT
halvane_display_start >/dev/null || exit 1
halvane_bus_start >/dev/null || exit 1

GTK_A11Y=none GSK_RENDERER=cairo WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 \
  "$bench" 2>/dev/null | grep -v '^\[\|^Note:\|^Running main\|^$'
