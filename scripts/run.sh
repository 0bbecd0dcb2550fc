#!/usr/bin/env bash
# Installs what is missing, builds and starts Halvane. With no screen, it
# starts a virtual display, says so, and saves a screenshot of the window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVANE_BUILD_TESTS=OFF -DHALVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build --target halvane

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/halvane
fi

source scripts/display.sh
trap halvane_display_stop EXIT
halvane_display_start
halvane_bus_start
echo "No screen found: started a virtual display $DISPLAY with a window manager."
build/halvane &
app=$!
# Wait for the main window to appear, then for the start page to draw.
for _ in $(seq 1 100); do
  xdotool search --name '^Halvane$' >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 3
shot="$root/build/halvane-screenshot.png"
import -window root "$shot"
echo "Screenshot of the main window: $shot"
echo "Halvane is running on $DISPLAY (process $app); press Ctrl+C to stop it."
wait "$app"
