#!/usr/bin/env bash
# Start-up of the program beside a plain WebKitGTK window showing the same
# page: time from exec to the start page's load-finished, and the PSS of the
# whole process tree (the program and WebKit's helper processes) once the page
# is complete. Alternates the two, each start with a fresh home folder, under
# a private virtual display and D-Bus session, and prints the medians.
#
#   bench/startup/run.sh [BUILD_FOLDER [OTHER_BUILD_FOLDER]]   (default: build)
#   HALVANE_BENCH_RUNS=7  starts of each kind that count (one more of each
#                         goes first, uncounted, to warm the disk caches)
#
# With a second build folder (another version of the program, say the one
# before a change), its program's start-up runs too, as "other", in the same
# rounds, so that the two compare under the same conditions.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
bench=$build/bench/startup/bench_startup
other_bench=${2:+$2/bench/startup/bench_startup}
runs=${HALVANE_BENCH_RUNS:-7}
for b in "$bench" ${other_bench:+"$other_bench"}; do
  [ -x "$b" ] || { echo "No $b: build the target bench_startup first." >&2; exit 1; }
done
modes="program ${other_bench:+other }floor"

# shellcheck source=../../scripts/display.sh
source "$root/scripts/display.sh"
trap 'halvane_display_stop' EXIT
halvane_display_start || exit 1
halvane_bus_start || exit 1

log=$(mktemp --suffix=.log)
declare -A load_ms pss_kib private_kib
failed=0

# Waits until every helper of the last start ("pid/start-ticks,...") has ended.
wait_for_helpers() {
  local entry pid ticks stat fields deadline=$((SECONDS + 10))
  for entry in ${1//,/ }; do
    pid=${entry%/*} ticks=${entry#*/}
    while [ $SECONDS -lt $deadline ]; do
      stat=$(cat "/proc/$pid/stat" 2>/dev/null) || break
      read -r -a fields <<< "${stat##*) }"
      [ "${fields[0]}" = Z ] || [ "${fields[19]}" != "$ticks" ] && break
      sleep 0.05
    done
  done
}

# One start; appends its figures to the lists of its mode unless it is a warm-up.
run_once() {
  local mode=$1 counted=$2 home line key value helpers=- binary=$bench as=$1
  # The other build's program runs in program mode, reported as "other".
  if [ "$mode" = other ]; then binary=$other_bench as=program; fi
  home=$(mktemp -d)
  line=$(HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
         bash -c 'exec "$0" "$1" --exec-realtime "$EPOCHREALTIME"' "$binary" "$as" 2>>"$log" | grep '^mode=')
  local -A figures=()
  for pair in $line; do figures[${pair%%=*}]=${pair#*=}; done
  [ -n "${figures[helpers]:-}" ] && wait_for_helpers "${figures[helpers]}"
  rm -rf "$home"
  if [ -z "${figures[load_ms]:-}" ] || [ "${figures[pss_kib]:-0}" = 0 ]; then
    echo "  $mode: failed (see $log)" >&2
    failed=1
    return
  fi
  printf '  %-8s %-8s %7.1f ms  %6.1f MiB PSS  page %s  (MiB each: %s)\n' "$mode" \
    "$([ "$counted" = 1 ] && echo run || echo warm-up)" "${figures[load_ms]}" \
    "$(awk -v k="${figures[pss_kib]}" 'BEGIN { print k / 1024 }')" "${figures[page]:-?}" "${figures[pss_mib_each]}"
  [ "$counted" = 1 ] || return
  load_ms[$mode]+="${figures[load_ms]} "
  pss_kib[$mode]+="${figures[pss_kib]} "
  private_kib[$mode]+="${figures[private_kib]} "
}

median() {
  printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "Start-up, $runs starts of each kind, alternating (display $DISPLAY):"
for mode in $modes; do run_once "$mode" 0; done
for i in $(seq 1 "$runs"); do
  # Turn the order round each round, so that no kind always follows another.
  if [ $((i % 2)) = 1 ]; then order=$modes; else order=$(printf '%s\n' $modes | tac); fi
  for mode in $order; do run_once "$mode" 1; done
done

declare -A med
for mode in $modes; do
  med[$mode,ms]=$(median "${load_ms[$mode]:-}")
  med[$mode,pss]=$(awk -v k="$(median "${pss_kib[$mode]:-}")" 'BEGIN { print k / 1024 }')
  med[$mode,private]=$(awk -v k="$(median "${private_kib[$mode]:-}")" 'BEGIN { print k / 1024 }')
done
echo
printf '%-30s %22s %16s %22s\n' "median of $runs" "exec to load-finished" "PSS, whole tree" "private, whole tree"
printf '%-30s %19.0f ms %12.1f MiB %18.1f MiB\n' "program (halvane start-up)" "${med[program,ms]}" "${med[program,pss]}" "${med[program,private]}"
if [ -n "$other_bench" ]; then
  printf '%-30s %19.0f ms %12.1f MiB %18.1f MiB\n' "other (the second build's)" "${med[other,ms]}" "${med[other,pss]}" "${med[other,private]}"
fi
printf '%-30s %19.0f ms %12.1f MiB %18.1f MiB\n' "floor (plain WebKitGTK window)" "${med[floor,ms]}" "${med[floor,pss]}" "${med[floor,private]}"
printf '%-30s %21.2fx %15.2fx %21.2fx\n' "program / floor" \
  "$(awk -v a="${med[program,ms]}" -v b="${med[floor,ms]}" 'BEGIN { print a / b }')" \
  "$(awk -v a="${med[program,pss]}" -v b="${med[floor,pss]}" 'BEGIN { print a / b }')" \
  "$(awk -v a="${med[program,private]}" -v b="${med[floor,private]}" 'BEGIN { print a / b }')"
if [ -n "$other_bench" ]; then
  printf '%-30s %21.2fx %15.2fx %21.2fx\n' "program / other" \
    "$(awk -v a="${med[program,ms]}" -v b="${med[other,ms]}" 'BEGIN { print a / b }')" \
    "$(awk -v a="${med[program,pss]}" -v b="${med[other,pss]}" 'BEGIN { print a / b }')" \
    "$(awk -v a="${med[program,private]}" -v b="${med[other,private]}" 'BEGIN { print a / b }')"
fi
[ "$failed" = 1 ] || rm -f "$log"
