#!/usr/bin/python3
# A Wayland compositor with no screen whose monitors a test plugs and unplugs,
# driven through standard input, one command a line:
#
#   plug WIDTH HEIGHT   adds a monitor; answers "plugged NAME"
#   unplug NAME         removes it; answers "unplugged NAME"
#   outputs             answers "outputs NAME,NAME,..." as the compositor has them
#   windows             answers "windows " and one JSON array of the top-level
#                       windows: title, output, fullscreen, visible (sway only)
#
# Started as `wayland_session.py mutter|sway` with XDG_RUNTIME_DIR set to a
# private folder; prints "ready WAYLAND_DISPLAY" once clients can connect, and
# stops everything it started when its input closes. mutter runs headless with
# one fixed monitor (Meta-0) and hot-plugs more through its ScreenCast API; sway
# runs nested in a headless sway, with two outputs (WL-1, WL-2) to begin with.
# mutter and the PipeWire daemons use the session bus the test gives them.
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

RUNTIME = os.environ["XDG_RUNTIME_DIR"]
QUIET = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
started = []


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def start(args, env=None, **kw):
    p = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, start_new_session=True, **{**QUIET, **kw})
    started.append(p)
    return p


def poll(condition, seconds=20.0, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


def stop_all():
    for p in reversed(started):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    for p in reversed(started):
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)


def free_socket_name(prefix):
    for n in range(1, 200):
        name = f"{prefix}-{n}"
        if not os.path.exists(os.path.join(RUNTIME, name)):
            return name
    raise SystemExit("no free Wayland socket name")


class mutter_session:
    def __init__(self):
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        start(["pipewire"])
        poll(lambda: os.path.exists(os.path.join(RUNTIME, "pipewire-0")))
        start(["wireplumber"])
        self.display = free_socket_name("wayland-mutter")
        env = dict(os.environ, GSETTINGS_BACKEND="memory")
        start(["mutter", "--headless", "--wayland", "--no-x11", f"--wayland-display={self.display}",
               "--virtual-monitor", "1920x1080"], env=env)
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        if not poll(lambda: os.path.exists(os.path.join(RUNTIME, self.display)) and self.names()):
            raise SystemExit("mutter did not start")
        self.plugged = {}  # name -> (connection, session path, consumer)

    def call(self, bus, name, path, interface, method, args, reply):
        return bus.call_sync(name, path, interface, method, args, self.GLib.VariantType(reply),
                             self.Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def names(self):
        try:
            state = self.call(self.bus, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                              "org.gnome.Mutter.DisplayConfig", "GetCurrentState", None,
                              "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})")
        except Exception:
            return []
        return [m[0][0] for m in state[1]]

    def plug(self, width, height):
        Gio, GLib = self.Gio, self.GLib
        before = set(self.names())
        # Each monitor has a connection of its own: mutter removes the monitor
        # when the connection that asked for it closes.
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        conn = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        (session,) = self.call(conn, "org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                               "org.gnome.Mutter.ScreenCast", "CreateSession",
                               GLib.Variant("(a{sv})", ({},)), "(o)")
        (stream,) = self.call(conn, "org.gnome.Mutter.ScreenCast", session, "org.gnome.Mutter.ScreenCast.Session",
                              "RecordVirtual", GLib.Variant("(a{sv})", ({"is-platform": GLib.Variant("b", True)},)),
                              "(o)")
        node = []
        conn.signal_subscribe("org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream",
                              "PipeWireStreamAdded", stream, None, Gio.DBusSignalFlags.NONE,
                              lambda *a: node.append(a[5][0]))
        self.call(conn, "org.gnome.Mutter.ScreenCast", session, "org.gnome.Mutter.ScreenCast.Session", "Start",
                  None, "()")
        ctx = GLib.MainContext.default()
        if not poll(lambda: (ctx.iteration(False), node)[1], 10, 0.01):
            raise SystemExit("mutter gave no PipeWire stream")
        consumer = start(["gst-launch-1.0", "-q", f"pipewiresrc", f"path={node[0]}", "always-copy=true", "!",
                          f"video/x-raw,width={width},height={height},max-framerate=1/1", "!", "fakesink"])
        added = poll(lambda: set(self.names()) - before, 15)
        if not added:
            raise SystemExit("the virtual monitor did not appear")
        name = sorted(added)[0]
        self.plugged[name] = (conn, session, consumer)
        return name

    def unplug(self, name):
        conn, session, consumer = self.plugged.pop(name)
        try:
            self.call(conn, "org.gnome.Mutter.ScreenCast", session, "org.gnome.Mutter.ScreenCast.Session", "Stop",
                      None, "()")
        except Exception:
            pass
        conn.close_sync(None)
        if consumer.poll() is None:
            os.killpg(consumer.pid, signal.SIGTERM)
        poll(lambda: name not in self.names(), 10)

    def windows(self):
        return None


class sway_session:
    def __init__(self):
        folder = tempfile.mkdtemp(dir=RUNTIME)
        self.parent_config = os.path.join(folder, "parent")
        self.child_config = os.path.join(folder, "child")
        with open(self.parent_config, "w") as f:
            f.write("output HEADLESS-1 resolution 3840x2160\nfloating_maximum_size -1 x -1\n"
                    "for_window [title=\".*\"] floating enable\n")
        with open(self.child_config, "w") as f:
            f.write("output WL-1 resolution 1920x1080 position 0 0\noutput WL-2 resolution 1280x1024 position 1920 0\n"
                    "focus_follows_mouse no\n")
        self.parent_display = free_socket_name("wayland-parent")
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK")}
        self.parent_sock = os.path.join(folder, "parent.sock")
        self.child_sock = os.path.join(folder, "child.sock")
        start(["sway", "-c", self.parent_config],
              env=dict(env, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1",
                       WAYLAND_DISPLAY="", SWAYSOCK=self.parent_sock))
        # sway names its socket itself; wait for a new one to appear.
        if not poll(lambda: os.path.exists(self.parent_sock) and self.parent_socket_name()):
            raise SystemExit("the parent sway did not start")
        self.parent_display = self.parent_socket_name()
        before = set(self.sockets())
        start(["sway", "-c", self.child_config],
              env=dict(env, WAYLAND_DISPLAY=self.parent_display, WLR_BACKENDS="wayland", WLR_RENDERER="pixman",
                       WLR_WL_OUTPUTS="2", WLR_LIBINPUT_NO_DEVICES="1", SWAYSOCK=self.child_sock))
        found = poll(lambda: os.path.exists(self.child_sock) and (set(self.sockets()) - before) and
                     len(self.names()) == 2)
        if not found:
            raise SystemExit("the nested sway did not start")
        self.display = sorted(set(self.sockets()) - before)[0]
        self.next = 3

    def sockets(self):
        return [n for n in os.listdir(RUNTIME) if n.startswith("wayland-") and not n.endswith(".lock")]

    def parent_socket_name(self):
        names = self.sockets()
        return names[0] if len(names) == 1 else None

    def msg(self, sock, *args):
        out = subprocess.run(["swaymsg", "-s", sock, "-r", *args], capture_output=True, text=True, timeout=10)
        return json.loads(out.stdout) if out.stdout.strip() else None

    def names(self):
        try:
            return [o["name"] for o in self.msg(self.child_sock, "-t", "get_outputs") if o.get("active")]
        except Exception:
            return []

    def plug(self, width, height):
        name = f"WL-{self.next}"
        self.next += 1
        right = max([o["rect"]["x"] + o["rect"]["width"] for o in self.msg(self.child_sock, "-t", "get_outputs")],
                    default=0)
        self.msg(self.child_sock, f"output {name} resolution {width}x{height} position {right} 0")
        self.msg(self.child_sock, "create_output")
        if not poll(lambda: name in self.names(), 10):
            raise SystemExit(f"{name} did not appear")
        return name

    def unplug(self, name):
        self.msg(self.parent_sock, f'[title="^wlroots - {name}$"] kill')
        poll(lambda: name not in self.names(), 10)

    def windows(self):
        out = []

        def walk(node, output):
            if node.get("type") == "output":
                output = node.get("name")
            if node.get("pid") and node.get("name") is not None:
                out.append({"title": node.get("name"), "output": output,
                            "fullscreen": node.get("fullscreen_mode", 0) != 0,
                            "visible": bool(node.get("visible")), "rect": node.get("rect")})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, output)

        walk(self.msg(self.child_sock, "-t", "get_tree"), None)
        return out


def main():
    kind = sys.argv[1]
    try:
        session = mutter_session() if kind == "mutter" else sway_session()
        say(f"ready {session.display}")
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            try:
                if words[0] == "plug":
                    say("plugged " + session.plug(int(words[1]), int(words[2])))
                elif words[0] == "unplug":
                    session.unplug(words[1])
                    say("unplugged " + words[1])
                elif words[0] == "outputs":
                    say("outputs " + ",".join(session.names()))
                elif words[0] == "windows":
                    say("windows " + json.dumps(session.windows()))
                else:
                    say("error unknown command")
            except SystemExit as failure:
                say(f"error {failure}")
    except SystemExit as failure:
        say(f"error {failure}")
    finally:
        stop_all()


if __name__ == "__main__":
    main()
