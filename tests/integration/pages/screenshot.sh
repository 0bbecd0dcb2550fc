#!/usr/bin/env bash
# Takes screenshots, for a person to look at, in the light and the dark
# appearance: of the start page in its connecting state, with the offline
# panel and with the offline-work block; and of the offline check-in page
# with its check-in list, visitor form, waiting list and unavailable card.
#
#   tests/integration/pages/screenshot.sh [build folder] [output folder]
#
# The build folder must hold a built pages_screenshots.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(mkdir -p "${2:-$build/screenshots}" && cd "${2:-$build/screenshots}" && pwd)
program="$build/tests/integration/pages/pages_screenshots"
[ -x "$program" ] || { echo "Build pages_screenshots in $build first." >&2; exit 1; }

source "$root/scripts/display.sh"
trap halvane_display_stop EXIT
halvane_display_start
halvane_bus_start

HALVANE_SCREENSHOT_DIR="$out" HALVANE_APPEARANCE=light "$program"
# WebKit follows GTK's preference for a dark theme.
HALVANE_SCREENSHOT_DIR="$out" HALVANE_APPEARANCE=dark GTK_THEME=Adwaita:dark "$program"
echo "Screenshots in $out"
