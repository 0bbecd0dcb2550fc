#!/usr/bin/env bash
# A few of the shell's integration tests under AddressSanitizer with leak
# checking: windows opened and closed, popups, menus and shortcuts, message
# dialogs and downloads, in build-leak/. Any leak of the program's own, or
# any memory error, fails the run; what GLib, GTK, WebKitGTK and the
# libraries under them keep for the life of the process is suppressed in
# tests/leak_suppressions.txt, each entry with its reason. Prints ctest's
# summary and how long the run took.
#
#   bash scripts/leak_check.sh            build and run
#   bash scripts/leak_check.sh -V         extra ctest arguments are passed on
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
start=$(date +%s)
bash scripts/deps.sh --tests
source scripts/compiler_cache.sh

build=build-leak
# -O1 with line tables: reports keep their file and line, and the build is
# far quicker than an optimised one with full debug information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DHALVANE_SERVICE_DOMAIN=halvane.test -DHALVANE_BASE_URL=https://app.halvane.test \
  -DHALVANE_APP_ID=test.halvane.desktop -DHALVANE_UNIT_TESTS=OFF -DHALVANE_BUILD_BENCH=OFF \
  -DHALVANE_WERROR=ON -DHALVANE_SANITIZE=address >/dev/null
# The test lists are read at build time by running each test program: that
# run is not checked for leaks.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j2 --target \
  integration_shell integration_startup nav_popups nav_downloads integration_operator_keys

# The cases: a message dialog and the monitors; the main window opened,
# closed and opened again at its saved place; popups that talk to their
# opener and close themselves; downloads, one from a popup that closes; the
# menu items and shortcuts, and the About dialog, over real windows.
cases='shell_services_test|main_window_test\.(opens_on_the_start_page|later_launches_restore)'
cases+='|nav_popups\.(service_pages_open_numbered|a_popup_that_closes_itself)'
cases+='|nav_downloads\.(the_same_name_three_times|a_popup_that_closes_itself)'
cases+='|operator_keys\.(edit_items_and_about|full_screen_and_zoom_keys)'

# GLib's slice allocator hides frees from the sanitizer. The stack check of
# use after return is off: the test process holds JavaScriptCore values, and
# JavaScriptCore's collector scans the stack, which that check moves.
export G_SLICE=always-malloc G_DEBUG=gc-friendly
# WebKit's own allocator takes its memory straight from the system, where
# the leak checker neither sees its blocks nor scans them for pointers to
# ours; with Malloc=1 WebKit allocates through malloc. (It does so by itself
# when it finds the sanitizer in the process; this says it outright.)
export Malloc=1
# The libraries are built without frame pointers, so stacks are unwound
# the slow way. Ten frames of each allocation are kept: enough to show
# where the program allocated, and few enough that a suppression naming a
# library matches what the library allocated itself, not what a handler of
# the program allocates below it (see tests/leak_suppressions.txt).
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0:abort_on_error=0:halt_on_error=1:fast_unwind_on_malloc=0:malloc_context_size=10
export LSAN_OPTIONS=suppressions=$root/tests/leak_suppressions.txt:print_suppressions=0
source scripts/display.sh
halvane_display_start
halvane_bus_start
trap halvane_display_stop EXIT
status=0
(cd "$build" && ctest -R "$cases" --output-on-failure "$@") || status=$?
echo "Leak check: $(( $(date +%s) - start )) s including the build"
exit $status
