#!/usr/bin/env bash
# How long the main window and both outputs take to come back after every
# web process of the program is killed: the benchmark is run KILLS times (one
# kill each, in a fresh program), and the median and the worst are printed
# per window and over all.
# The benchmark starts its own Xvnc and openbox; this gives it a D-Bus session.
#
#   bench/healing/run.sh [BUILD_FOLDER] [KILLS]   (defaults: build, 20)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
kills=${2:-20}
bench=$build/bench/healing/bench_healing
[ -x "$bench" ] || { echo "No $bench: build the target bench_healing first." >&2; exit 1; }

# shellcheck source=../../scripts/display.sh
source "$root/scripts/display.sh"
trap 'halvane_display_stop' EXIT
halvane_bus_start || exit 1

figures=$(mktemp)
for _ in $(seq "$kills"); do
  GTK_A11Y=none GSK_RENDERER=cairo WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 \
    "$bench" 2>/dev/null | grep -E '^(main|output-[a-z]+) ' >> "$figures"
done
echo "From SIGKILL of every web process to each page loaded again, $kills kills (goal: 2000 ms):"
for label in main output-stage output-audience all; do
  if [ "$label" = all ]; then sel='.'; else sel="^$label "; fi
  grep -E "$sel" "$figures" | awk '{print $2}' | sort -n | awk -v label="$label" '
    $1 == "none" { missed++; next }
    { t[n++] = $1 }
    END {
      if (n == 0) { printf "%-16s no figures\n", label; exit }
      median = n % 2 ? t[int(n / 2)] : (t[n / 2 - 1] + t[n / 2]) / 2
      within = 0; for (i = 0; i < n; i++) if (t[i] <= 2000) within++
      printf "%-16s median %5d ms   worst %5d ms   within 2 s: %d of %d   never back: %d\n",
             label, median, t[n - 1], within, n, missed
    }'
done
rm -f "$figures"
