#!/usr/bin/env bash
# Installs what is missing, builds and starts Halvane.
#
#   bash scripts/run.sh               start Halvane on this computer's screen; with no
#                                     screen, on a virtual display (it says so), and save
#                                     a screenshot of the main window
#   bash scripts/run.sh --screenshot  start Halvane on a virtual display, save the
#                                     screenshot, then end the program and the display
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

end_after_shot=0
for arg in "$@"; do
  case $arg in
    --screenshot) end_after_shot=1 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "Unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done

have_screen=0
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "$end_after_shot" = 0 ] && have_screen=1
if [ "$have_screen" = 1 ]; then bash scripts/deps.sh; else bash scripts/deps.sh --display; fi
source scripts/compiler_cache.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVANE_BUILD_TESTS=OFF -DHALVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build --target halvane

if [ "$have_screen" = 1 ]; then
  exec build/halvane
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  said="Started a virtual display for the screenshot"
else
  said="No screen found: started a virtual display"
fi
source scripts/display.sh
app=""
stop() {
  if [ -n "$app" ]; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  halvane_display_stop
}
trap stop EXIT
trap 'exit 130' INT TERM
# A display and a bus of the script's own, also where the caller has a screen.
unset WAYLAND_DISPLAY
halvane_display_start
halvane_bus_start
echo "$said $DISPLAY with a window manager."
build/halvane &
app=$!
# Wait for the main window to appear, then for the start page to draw.
shown=0
for _ in $(seq 1 300); do
  kill -0 "$app" 2>/dev/null || { app=""; echo "Halvane ended before its window appeared." >&2; exit 1; }
  if xdotool search --name '^Halvane$' >/dev/null 2>&1; then shown=1; break; fi
  sleep 0.1
done
[ "$shown" = 1 ] || { echo "Halvane's window did not appear within 30 s." >&2; exit 1; }
sleep 3
shot="$root/build/halvane-screenshot.png"
import -window root "$shot"
echo "Screenshot of the main window: $shot"
if [ "$end_after_shot" = 1 ]; then
  kill -0 "$app" 2>/dev/null || { app=""; echo "Halvane ended while its start page was drawn." >&2; exit 1; }
  echo "Ending Halvane (process $app), as --screenshot asks."
  exit 0
fi
echo "Halvane is running on $DISPLAY (process $app); press Ctrl+C to stop it."
wait "$app"
app=""
