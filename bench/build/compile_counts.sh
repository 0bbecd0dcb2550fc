#!/usr/bin/env bash
# Reports, for each configured build folder given, the number of compilations
# it holds, and the ten translation units that the preprocessor makes largest
# over all of them: the lines each compilation parses, which is what its time
# follows. Unlike a time, that figure does not move with the machine's load.
# Nothing is compiled; each unit is only preprocessed.
#
#   bash bench/build/compile_counts.sh build-test build-package build-asan
set -euo pipefail
[ $# -gt 0 ] || { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
sizes=$(mktemp)
trap 'rm -f "$sizes"' EXIT
total=0
for dir in "$@"; do
  db="$dir/compile_commands.json"
  [ -f "$db" ] || { echo "$dir: not configured (no compile_commands.json)" >&2; exit 1; }
  n=$(python3 - "$db" "$dir" "$sizes" <<'PY'
import json, shlex, subprocess, sys
db, name, sizes = sys.argv[1:4]
entries = json.load(open(db))
with open(sizes, "a") as out:
    for e in entries:
        args = shlex.split(e["command"]) if "command" in e else e["arguments"]
        # Compiler launchers (ccache) go; the compilation becomes a preprocessing.
        while args and args[0].endswith("ccache"):
            args = args[1:]
        pre, skip = [], False
        for a in args:
            if skip:
                skip = False
                continue
            if a in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
                continue
            if a in ("-c", "-MD", "-MMD") or a.startswith("-fsanitize") or a.startswith("-Werror"):
                continue
            pre.append(a)
        text = subprocess.run(pre + ["-E", "-P", "-o", "-"], cwd=e["directory"], capture_output=True).stdout
        lines = text.count(b"\n")
        print(f"{lines}\t{name}\t{e['file']}", file=out)
print(len(entries))
PY
)
  total=$((total + n))
  echo "$dir: $n compilations"
done
echo "all: $total compilations"
echo "the ten heaviest translation units: lines after the preprocessor, summed over the builds that compile them"
awk -F'\t' '{ f = $3; if (match(f, /\/(src|tests|bench)\/.*/)) f = substr(f, RSTART + 1); s[f] += $1; n[f]++; b[f] = b[f] " " $2 }
  END { for (f in s) printf "%d\t%s\t%d\t%s\n", s[f], f, n[f], b[f] }' "$sizes" | sort -rn | head -10 |
  awk -F'\t' '{ printf "  %9d  %-48s in %d:%s\n", $1, $2, $3, $4 }'
echo "lines preprocessed in all: $(awk -F'\t' '{ s += $1 } END { print s }' "$sizes")"
