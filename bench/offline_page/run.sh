#!/usr/bin/env bash
# The offline check-in page with a large congregation, under a private
# virtual display and D-Bus session: prints offline_open to a usable search
# field and key press to painted frame, median and worst.
#
#   bench/offline_page/run.sh [BUILD_FOLDER] [PEOPLE]   (defaults: build, 20000)
#   HALVANE_BENCH_OPENS=7        offline_open calls timed (the keys are typed after the last)
#   HALVANE_BENCH_IDLE_MS=15000  wait this long after the last open before typing
#   HALVANE_BENCH_DMABUF=1       draw the pages with WebKit's own default, the
#                                DMA-BUF renderer, as on a desktop, instead of
#                                the shared-memory one the tests' display uses
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
bench=$build/bench/offline_page/bench_offline_page
[ -x "$bench" ] || { echo "No $bench: build the target bench_offline_page first." >&2; exit 1; }

# shellcheck source=../../scripts/display.sh
source "$root/scripts/display.sh"
trap 'halvane_display_stop' EXIT
halvane_display_start || exit 1
halvane_bus_start || exit 1
[ "${HALVANE_BENCH_DMABUF:-}" = 1 ] && unset WEBKIT_DISABLE_DMABUF_RENDERER

"$bench" "${2:-20000}" 2> >(grep -v "a11y bus" >&2)
