#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless, with its own
# virtual display and private D-Bus session, and prints ctest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
# The test build serves the hosted web app's domain from a local stand-in.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVANE_SERVICE_DOMAIN=halvane.test -DHALVANE_BASE_URL=https://app.halvane.test \
  -DHALVANE_APP_ID=test.halvane.desktop >/dev/null
cmake --build build-test -j2

source scripts/display.sh
trap halvane_display_stop EXIT
halvane_display_start
halvane_bus_start
cd build-test
ctest --output-on-failure -j2 --timeout 300
