#!/usr/bin/env bash
# Tries the whole program on this computer, with no internet: installs what is
# missing, builds Halvane against a small demo of the hosted web app
# (demo/serve.py on 127.0.0.1), builds a newer version into a release folder
# signed with a key made here, starts the demo service and runs Halvane.
#
#   bash scripts/demo.sh               run the demo for a person to try
#   bash scripts/demo.sh --tour        first walk through every feature and take screenshots
#   bash scripts/demo.sh --screenshots walk through, take screenshots, then end
#
# With no screen it starts a virtual display and takes the tour by itself.
# HALVANE_DEMO_PORT chooses the port (48620 unless set); it is compiled into
# the demo build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tour=0 end_after_tour=0
for arg in "$@"; do
  case $arg in
    --tour) tour=1 ;;
    --screenshots) tour=1 end_after_tour=1 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "Unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done

port=${HALVANE_DEMO_PORT:-48620}
build=build-demo
service=http://localhost:$port
releases_url=http://127.0.0.1:$port
target=linux-$(uname -m)
app_id=example.halvane.demo.desktop

bash scripts/deps.sh --demo

# The version of this checkout, and the next one that the release folder offers.
current=$(sed -n 's/^project(halvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
next=${current%.*}.$(( ${current##*.} + 1 ))

# A key pair made for this demo only: kept in the build folder, never committed.
mkdir -p "$build/demo-key" "$build/release" "$build/program"
key=$build/demo-key/halvane-demo.key pub=$build/demo-key/halvane-demo.pub
if [ ! -f "$key" ]; then
  minisign -G -W -p "$pub" -s "$key" >/dev/null
  echo "Made a signing key for the demo: $root/$key"
fi

source scripts/compiler_cache.sh
configure() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALVANE_BUILD_TESTS=OFF -DHALVANE_BUILD_BENCH=OFF \
    -DHALVANE_BASE_URL="$service" -DHALVANE_SERVICE_DOMAIN=demo.halvane.example -DHALVANE_APP_ID=$app_id \
    -DHALVANE_UPDATE_ALLOW_HTTP=ON -DHALVANE_UPDATE_MANIFEST_URL="$releases_url/desktop/latest.json" \
    -DHALVANE_UPDATE_PUBKEY="$(base64 -w0 "$pub")" -DHALVANE_VERSION="$1" >/dev/null
}

# The newer version first: only the few files that report the version differ
# between the two builds, so the second one costs a compile or two and a link.
echo "Building Halvane $next for the demo's release folder…"
configure "$next"
cmake --build "$build" --target halvane
package=halvane-$next-$target.gz
strip -o "$build/release/halvane" "$build/halvane"
gzip -9 -n -c "$build/release/halvane" > "$build/release/$package"
rm "$build/release/halvane"
rm -f "$build/release/$package.minisig"
minisign -S -s "$key" -m "$build/release/$package" -t "version:$next target:$target" >/dev/null
cat > "$build/release/latest.json" <<JSON
{
  "version": "$next",
  "notes": "The demo's newer version: the same program with a higher number.",
  "pub_date": "$(date -u +%Y-%m-%dT%H:%M:%SZ)",
  "platforms": {
    "$target": {
      "url": "$releases_url/desktop/$package",
      "signature": "$(base64 -w0 "$build/release/$package.minisig")"
    }
  }
}
JSON

echo "Building Halvane $current, the version the demo starts with…"
configure "$current"
cmake --build "$build" --target halvane
# The program runs from a copy: "Restart now" replaces that copy, and the next
# demo starts from the build again.
cp "$build/halvane" "$build/program/halvane"
# Whatever the umask: a program that others could change does not replace itself.
chmod go-w "$build/program" "$build/program/halvane"
program=$root/$build/program/halvane

# Everything started below is stopped on the way out, by process id.
server="" app=""
display_started=0
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  if [ "$display_started" = 1 ]; then halvane_display_stop; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  source scripts/display.sh
  halvane_display_start
  halvane_bus_start
  display_started=1
  tour=1
  # A home of its own, so that the tour starts signed out and leaves nothing behind.
  rm -rf "$build/home" && mkdir -p "$build/home"
  export HOME=$root/$build/home XDG_DATA_HOME=$root/$build/home/.local/share XDG_CACHE_HOME=$root/$build/home/.cache \
    XDG_CONFIG_HOME=$root/$build/home/.config
  echo "No screen found: started a virtual display $DISPLAY with a window manager, and a home for the demo in $HOME."
fi

tour_flag=()
[ "$tour" = 1 ] && tour_flag=(--tour)
# The demo service takes control requests only with this run's token.
token=$(python3 -c 'import secrets; print(secrets.token_urlsafe(24))')
export HALVANE_DEMO_TOKEN=$token
python3 demo/serve.py --port "$port" --releases "$build/release" "${tour_flag[@]}" > "$build/serve.log" 2>&1 &
unset HALVANE_DEMO_TOKEN
server=$!
for _ in $(seq 1 50); do
  grep -q '^ready' "$build/serve.log" && break
  kill -0 "$server" 2>/dev/null || { cat "$build/serve.log" >&2; exit 1; }
  sleep 0.1
done

# Talks to the demo service on 127.0.0.1, which answers also while it plays offline.
control() {
  HALVANE_DEMO_TOKEN=$token python3 - "$releases_url$1" "${2:-}" <<'PY'
import os, sys, urllib.request
url, body = sys.argv[1], sys.argv[2]
request = urllib.request.Request(url, data=body.encode() if body else None,
                                 headers={"Content-Type": "application/json",
                                          "X-Demo-Token": os.environ["HALVANE_DEMO_TOKEN"]})
print(urllib.request.urlopen(request, timeout=5).read().decode())
PY
}
service_online() { control /api/service "{\"online\": $1}" >/dev/null; }

start_program() {
  "$program" &
  app=$!
}

# Where the program saves downloads: the desktop's download folder, else ~/Downloads.
downloads=$HOME/Downloads
if command -v xdg-user-dir >/dev/null && [ "$(xdg-user-dir DOWNLOAD)" != "$HOME" ]; then
  downloads=$(xdg-user-dir DOWNLOAD)
fi
data=${XDG_DATA_HOME:-$HOME/.local/share}/$app_id

cat <<TEXT

== Halvane demo ==
Halvane $current runs against a demo of the hosted web app at $service (demo/serve.py, on 127.0.0.1).
No internet is used. Try:
  1. Start page: it probes the service and hands over to the demo's sign-in page. Sign in: the page saves an
     offline pass and a snapshot of 500 people and 6 services on this computer (offline_save_pass).
  2. Home ($service/admin): the offline status, the program's version, the offline switch.
     "Go offline and open offline check-in": the offline page with the sample congregation; search "jose",
     "smith john" or "1234", check people in, add a visitor. When the service is back (after the time chosen, or
     type "on" here), the banner offers "Back to Halvane".
     To see the start page's "No internet connection" and "Work offline: check people in": go offline, close
     Halvane and type "start" here.
  3. Attendance ($service/admin/attendance): the queued check-ins (offline_queue), "Send them to the service"
     (offline_remove).
  4. Presentation ($service/admin/present): the screens (screens_list), the audience and stage outputs
     (screens_open_output, screens_close_output, screens_outputs), slides that both outputs follow.
  5. Windows and downloads ($service/admin/windows): a popup that talks to its opener, a link that opens in the
     system's browser, the same file downloaded three times into $downloads.
  6. Updates: about 20 s after start Halvane finds $next in $releases_url/desktop/latest.json (signed with
     $root/$key), asks "Update ready"; "Restart now" brings up $next (Home then shows its number).
  Go menu: Reload Ctrl+R, Back Ctrl+[, Forward Ctrl+], Halvane Home Ctrl+Shift+H. Window menu: Close Outputs.
Offline files: $data/offline   Demo service log: $root/$build/serve.log
TEXT

start_program

if [ "$tour" = 1 ]; then
  source "$root/demo/tour.sh"
  run_tour
  if [ "$end_after_tour" = 1 ]; then
    exit 0
  fi
fi

echo
if [ -n "${DISPLAY:-}" ] && [ "$display_started" = 1 ]; then
  echo "Halvane is running on the virtual display $DISPLAY (process $app)."
fi
if [ -t 0 ]; then
  echo "Type off, on, start or quit, then Enter: take the demo service offline, bring it back, start Halvane again, end the demo."
  while true; do
    if ! read -r -t 1 line; then
      if [ -n "$app" ] && ! kill -0 "$app" 2>/dev/null; then
        app=""
        echo "Halvane has closed. Type start to start it again, or quit."
      fi
      continue
    fi
    case $line in
      off) service_online false && echo "The demo service is offline (until you type on)." ;;
      on) service_online true && echo "The demo service is online." ;;
      start) if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then echo "Halvane is running."; else start_program; fi ;;
      quit|q|exit) break ;;
      "") ;;
      *) echo "Type off, on, start or quit." ;;
    esac
  done
else
  echo "Press Ctrl+C to end the demo."
  wait "$app" || true
fi
