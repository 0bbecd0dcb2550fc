# Sourced by the other scripts: a private virtual display with a window
# manager, and a private D-Bus session with no auto-started services.
# Everything started here is stopped by halvane_display_stop, by process id.

HALVANE_STARTED_PIDS=()

halvane_display_start() {
  local width=${1:-1920} height=${2:-1080}
  local fdfile; fdfile=$(mktemp)
  exec {HALVANE_DISPLAY_FD}<> "$fdfile"
  Xvfb -screen 0 "${width}x${height}x24" -nolisten tcp -displayfd "$HALVANE_DISPLAY_FD" >/dev/null 2>&1 &
  HALVANE_STARTED_PIDS+=($!)
  local n=""
  for _ in $(seq 1 100); do
    n=$(tr -dc '0-9' < "$fdfile" || true)
    [ -n "$n" ] && break
    sleep 0.1
  done
  rm -f "$fdfile"
  [ -n "$n" ] || { echo "The virtual display did not start." >&2; return 1; }
  export DISPLAY=":$n"
  openbox --sm-disable >/dev/null 2>&1 &
  HALVANE_STARTED_PIDS+=($!)
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
}

# A session bus configuration with no service folders: nothing auto-starts.
# The tests that start a bus of their own read the same file.
HALVANE_BUS_CONFIG="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/session-bus.conf"
halvane_bus_config() {
  cp "$HALVANE_BUS_CONFIG" "$1"
}

halvane_bus_start() {
  local out; out=$(dbus-daemon --config-file="$HALVANE_BUS_CONFIG" --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
  HALVANE_STARTED_PIDS+=($(echo "$out" | sed -n 2p))
}

halvane_display_stop() {
  # WebKit's helper processes outlive the program briefly.
  sleep 0.5
  local pid
  for pid in "${HALVANE_STARTED_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  HALVANE_STARTED_PIDS=()
}

export GTK_A11Y=none GSK_RENDERER=cairo WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
