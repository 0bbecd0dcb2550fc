#!/usr/bin/env bash
# The offline commands against the raw file work of the same bytes, as a
# Markdown table: the command's time, the time of reading its files and
# writing and flushing what it writes, and the ratio of the two. Given a
# second bench_offline (an older build), runs it first and prints both side
# by side, so that one run of this script gives the before and after.
#
#   bench/offline/run.sh [BUILD_FOLDER] [BASELINE_BENCH]   (default: build)
#   HALVANE_BENCH_MIN_TIME=1   seconds that each benchmark runs at least
#
# Figures only: nothing here passes or fails. Build BUILD_FOLDER as Release.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
bench=$build/bench/offline/bench_offline
baseline=${2:-}
[ -x "$bench" ] || { echo "No $bench: build the target bench_offline first." >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "No $baseline." >&2; exit 1; }

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
run() {
  "$1" --benchmark_min_time="${HALVANE_BENCH_MIN_TIME:-1}" --benchmark_format=json >"$2" 2>/dev/null
}
[ -z "$baseline" ] || run "$baseline" "$results/before.json"
run "$bench" "$results/after.json"

python3 - "$results" <<'EOF'
import json, os, sys

folder = sys.argv[1]
rows = [
    ("offline_add/queued:4999", "`offline_add`, 4999 entries queued"),
    ("offline_add/queued:1000", "`offline_add`, 1000 queued"),
    ("offline_add/queued:0", "`offline_add`, empty queue"),
    ("offline_status/people:20000/queued:0", "`offline_status`, 20 000 people in the snapshot"),
    ("offline_status/people:20000/queued:1000", "`offline_status`, 20 000 people, 1000 queued"),
    ("offline_status/people:0/queued:0", "`offline_status`, empty snapshot and queue"),
    ("offline_save_pass/people:20000", "`offline_save_pass`, 20 000 people"),
]

def load(name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        found = {}
        for b in json.load(f)["benchmarks"]:
            found[b["name"].removesuffix("/manual_time")] = b
        return found

def figures(b):
    return "%.2f ms" % b["real_time"], "%.2f ms" % b["raw_ms"], "%.1fx" % b["ratio"]

before, after = load("before.json"), load("after.json")
if before:
    print("| command | before | raw I/O | ratio | after | raw I/O | ratio |")
    print("|---|---|---|---|---|---|---|")
else:
    print("| command | now | reading + writing + flushing the same bytes | ratio |")
    print("|---|---|---|---|")
for key, label in rows:
    cells = [label]
    for found in ([before] if before else []) + [after]:
        cells += figures(found[key]) if key in found else ["-", "-", "-"]
    print("| " + " | ".join(cells) + " |")
EOF
