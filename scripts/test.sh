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
step "the integration and package tests under the virtual display, and beside them the outputs under Wayland compositors"
# The Wayland cases (mutter headless and a nested sway, as an ordinary user)
# share nothing with the X display's: each has a compositor, a runtime
# folder, a bus and a home folder of its own. They run beside ctest, whose
# cases spend part of their time waiting, one compositor after the other so
# that they add one case at a time to ctest's two (the healing cases, which
# run early, time their pages' answers and count their processes' CPU), and
# their lines are printed once ctest is done, so that the two never mix.
# In a session of their own, so that an interrupted run ends them all.
wayland_log=$(mktemp)
wayland=build-test/tests/integration/screens/integration_wayland_screens
setsid bash -c "status=0
  for compositor in mutter sway; do bash scripts/wayland_test.sh $wayland \$compositor || status=1; done
  exit \$status" >"$wayland_log" 2>&1 &
wayland_pid=$!
stop_all() {
  kill -- "-$wayland_pid" 2>/dev/null || true
  halvane_display_stop
  rm -f "$wayland_log"
}

source scripts/display.sh
trap stop_all EXIT
halvane_display_start
halvane_bus_start
cd build-test
status=0
ctest --output-on-failure -j2 --timeout 300 || status=$?
cd "$root"
step "ctest is done; the outputs under Wayland compositors:"
wayland_status=0
wait "$wayland_pid" || wayland_status=$?
cat "$wayland_log"
[ "$wayland_status" -eq 0 ] || { echo "The outputs under Wayland compositors failed." >&2; status=1; }
step "done"
exit "$status"
