#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless, with its own
# virtual display and private D-Bus session, and prints ctest's summary.
# The plain libraries' unit tests are built and run under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target runs for a few seconds, the
# Debian package is made for the package test, and then the integration and
# package tests run; last, the outputs' tests under two Wayland compositors.
# The program's own code builds with warnings as errors throughout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
started=$(date +%s)
step() { echo "== $1 ($(( $(date +%s) - started )) s since the start)"; }
bash scripts/deps.sh --tests
source scripts/compiler_cache.sh
step "the program, its integration tests and the benchmarks, warnings as errors"
# The test build serves the hosted web app's domain from a local stand-in. The
# plain libraries' unit tests are built and run once, under the sanitizers.
# Line tables are all the debug information that a failure's trace needs.
# It is given no update key, so the program only tells about new versions; the
# update tests hand keys of their own to the update task that they start.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DHALVANE_SERVICE_DOMAIN=halvane.test -DHALVANE_BASE_URL=https://app.halvane.test \
  -DHALVANE_APP_ID=test.halvane.desktop -DHALVANE_WERROR=ON -DHALVANE_UNIT_TESTS=OFF \
  -DHALVANE_UPDATE_ALLOW_HTTP=ON -DHALVANE_UPDATE_MANIFEST_URL=http://127.0.0.1:9/desktop/latest.json >/dev/null
cmake --build build-test -j2
step "the Debian package, from a release build with no tests and no self-update"
# With the test build's flags (the package is stripped all the same), so that
# every file whose compiled-in settings do not differ comes from the compiler
# cache instead of compiling again.
bash scripts/package.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DHALVANE_WERROR=ON >/dev/null

step "unit tests of the plain libraries under AddressSanitizer and UndefinedBehaviorSanitizer, in one clang build with the fuzz targets"
bash scripts/sanitize.sh address,undefined -- --progress
step "fuzz targets, a few seconds each"
bash scripts/fuzz.sh --seconds 4
step "the integration and package tests, under the virtual display"

source scripts/display.sh
trap halvane_display_stop EXIT
halvane_display_start
halvane_bus_start
cd build-test
ctest --output-on-failure -j2 --timeout 300
cd "$root"
step "the outputs under Wayland compositors: mutter headless and a nested sway, as an ordinary user"
bash scripts/wayland_test.sh build-test/tests/integration/screens/integration_wayland_screens mutter sway
step "done"
