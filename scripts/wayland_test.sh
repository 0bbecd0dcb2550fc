#!/usr/bin/env bash
# Runs the Wayland integration tests (a test binary built from
# tests/integration/screens/wayland_outputs_test.cpp) under each compositor
# named, the compositors side by side, each case in a process of its own
# with a compositor of its own:
#
#   bash scripts/wayland_test.sh BINARY [mutter] [sway] [-- GTEST_OPTIONS...]
#
# sway refuses to run as root, and the compositor and every client (the test
# binary, with the program inside it and its web processes) must be the same
# user, so as root the tests run as the unprivileged user halvane-test, made
# here when it is missing. Each case gets a private runtime folder and a
# private session bus; nothing else of the caller's environment goes in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/display.sh"
binary=$(realpath "$1")
shift
compositors=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do compositors+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
extra=("$@")
[ ${#compositors[@]} -gt 0 ] || compositors=(mutter sway)

user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  user=halvane-test
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /usr/sbin/nologin "$user"
  # The test user reads the build and the test files, and passes through
  # the folders above them.
  chmod -R a+rX "$root/tests" "$(dirname "$binary")"
  dir=$(dirname "$binary")
  while [ "$dir" != / ]; do chmod o+x "$dir"; dir=$(dirname "$dir"); done
  dir=$root
  while [ "$dir" != / ]; do chmod o+x "$dir"; dir=$(dirname "$dir"); done
fi
as_user() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$user" -- "$@"; else "$@"; fi
}

# WebKit runs its web processes in a bubblewrap sandbox, which needs user
# namespaces; some containers refuse them to an unprivileged user. These
# tests are about the compositors, so there they run with WebKit's sandbox
# off, and say so.
sandbox=()
if ! as_user bwrap --ro-bind / / true >/dev/null 2>&1; then
  echo "This machine refuses user namespaces to $user: WebKit's sandbox is off for the Wayland tests."
  sandbox=(WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1)
fi

bus_config=$(mktemp --suffix=.conf)
chmod 644 "$bus_config"
halvane_bus_config "$bus_config"
trap 'rm -f "$bus_config"' EXIT

cases=$(as_user "$binary" --gtest_list_tests "${extra[@]}" | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
# Runs every case under one compositor, one after another; fails when one failed.
run_lane() {
  local compositor=$1 failed=0 name runtime
  for name in $cases; do
    runtime=$(mktemp -d /tmp/halvane-wayland-XXXXXX)
    chmod 700 "$runtime"
    [ "$(id -u)" -eq 0 ] && chown "$user" "$runtime"
    echo "== $compositor: $name"
    if ! as_user env -i PATH=/usr/bin:/bin HOME="$(getent passwd "$user" | cut -d: -f6)" LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="$runtime" HALVANE_TEST_COMPOSITOR="$compositor" \
        GTK_A11Y=none GSK_RENDERER=cairo WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
        "${sandbox[@]}" \
        dbus-run-session --config-file="$bus_config" -- \
        timeout --kill-after=10 240 "$binary" --gtest_filter="$name" "${extra[@]}"; then
      echo "FAILED under $compositor: $name"
      failed=1
    fi
    rm -rf "$runtime"
  done
  return $failed
}

# The compositors' lanes run side by side (each case has a compositor, a
# runtime folder, a bus and a home folder of its own, so they share nothing);
# each lane's output is printed whole, in the order given, once it is done.
logs=()
lanes=()
for compositor in "${compositors[@]}"; do
  logs+=("$(mktemp)")
  run_lane "$compositor" >"${logs[-1]}" 2>&1 &
  lanes+=($!)
done
failed=0
for i in "${!lanes[@]}"; do
  wait "${lanes[$i]}" || failed=1
  cat "${logs[$i]}"
  rm -f "${logs[$i]}"
done
exit $failed
