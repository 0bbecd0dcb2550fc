#!/usr/bin/env python3
"""Checks the Debian package that scripts/package.sh makes, without installing
anything into this machine: what Debian's package checker (lintian) says of
it, its fields as apt shows them, its files and dependencies, the copyright
file, the changelog and the manual page, the desktop entry and the AppStream
description, that apt could install it, and that the packaged program,
unpacked into a temporary folder and started through the desktop entry's Exec
line under the virtual display, shows the start page in a window whose class
is the entry's StartupWMClass.

    check_package.py PACKAGE_FOLDER

Exits 77 (skipped) when the folder holds no package.
"""
import configparser
import glob
import gzip
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, **kwargs)


def gzip_records_no_name_or_time(path):
    """A file compressed with "gzip -n": no file name in its header and no time,
    so that the same text always gives the same bytes."""
    with open(path, "rb") as f:
        head = f.read(10)
    return head[:3] == b"\x1f\x8b\x08" and not head[3] & 0x08 and head[4:8] == b"\0\0\0\0"


def lintian_verdict(package):
    """Debian's package checker, failing on any error or warning. Its
    information tags (I:) are printed and allowed."""
    result = run("lintian", "--fail-on", "error,warning", "--display-info", "--show-overrides", package)
    tags = result.stdout.strip()
    print("lintian says:\n" + ("\n".join("     " + t for t in tags.splitlines()) if tags else "     nothing"),
          flush=True)
    serious = [t for t in tags.splitlines() if t.startswith(("E:", "W:", "O: "))]
    check(result.returncode == 0 and not serious,
          "lintian reports no error and no warning" + "".join("\n     " + t for t in serious)
          + ("" if result.returncode == 0 else "\n     " + result.stderr.strip()))


def check_shown_fields(package, synopsis):
    """The fields as "apt show" prints them: no line of the description (or of
    anything else) carries a stray ";", as a CMake list joined into it would."""
    shown = run("apt", "show", package).stdout
    check("Description: " + synopsis in shown, "apt show prints the synopsis")
    stray = [line for line in shown.splitlines() if line.lstrip().startswith(";") or " ;" in line]
    check(not stray, "apt show prints no line with a stray \";\"" + "".join("\n     " + l for l in stray))


def check_documents(root, version, app_id):
    """The copyright file, the changelog and the manual page, as installed."""
    doc = os.path.join(root, "usr/share/doc/halvane")
    with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    check(copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
          "the copyright file is in Debian's machine-readable format")
    licences = {line.split(":", 1)[1].strip() for line in copyright_text.splitlines() if line.startswith("License:")}
    check({"Apache-2.0", "Expat"} <= licences,
          f"the copyright file names the program's licence and the JSON library's: {sorted(licences)}")
    check("/usr/share/common-licenses/Apache-2.0" in copyright_text,
          "the copyright file points to Debian's copy of the Apache License")

    changelog = os.path.join(doc, "changelog.gz")
    manual = os.path.join(root, "usr/share/man/man1/halvane.1.gz")
    for path in [changelog, manual]:
        check(gzip_records_no_name_or_time(path), f"{os.path.relpath(path, root)} is compressed with gzip -n")
    with gzip.open(changelog, "rt", encoding="utf-8") as f:
        parsed = run("dpkg-parsechangelog", "-l", "-", "-S", "Version", input=f.read())
    check(parsed.returncode == 0 and parsed.stdout.strip() == version,
          f"the changelog's newest entry is this version ({parsed.stdout.strip() or parsed.stderr.strip()})")

    page = run("man", "-l", manual, env={**os.environ, "MANWIDTH": "200", "MAN_KEEP_FORMATTING": ""})
    text = " ".join(page.stdout.split())
    check(page.returncode == 0 and "halvane takes no options" in text,
          "the manual page says that halvane takes no options")
    for folder in [f"~/.local/share/{app_id}/", f"~/.cache/{app_id}/", "~/Downloads/"]:
        check(folder in text, f"the manual page names {folder}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def window_of(pid_program, deadline):
    """The packaged program's visible main window: its own, by process, since
    other tests' programs share the display."""
    while time.monotonic() < deadline:
        found = run("xdotool", "search", "--all", "--pid", str(pid_program.pid), "--onlyvisible",
                    "--name", "^Halvane$").stdout.split()
        if found:
            return found[0]
        if pid_program.poll() is not None:
            return None
        time.sleep(0.2)
    return None


def distinct_colours(png):
    """How many colours the screenshot holds below the menu bar: a drawn page
    has hundreds (text edges, the logo), a blank web view one."""
    out = run("convert", png, "-crop", "+0+40", "+repage", "-format", "%k", "info:").stdout.strip()
    return int(out) if out.isdigit() else 0


def start_packaged_program(root, entry, work):
    exec_line = shlex.split(entry["Exec"])
    check(all(not a.startswith("%") for a in exec_line), "the Exec line takes no file or address arguments")
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    home = os.path.join(work, "home")
    os.makedirs(home)
    env["HOME"] = home
    # The unpacked program, found through PATH as the desktop would find the installed one.
    env["PATH"] = os.path.join(root, "usr", "bin") + os.pathsep + env.get("PATH", "")
    if "DISPLAY" not in env or "DBUS_SESSION_BUS_ADDRESS" not in env:
        check(False, "the test runs under the virtual display with a session bus (scripts/test.sh)")
        return
    # Cut off from every network, so that its first look for the hosted web app
    # stays on this computer; where no network namespace can be made, the
    # package's compiled-in address lies under a reserved domain.
    prefix = []
    if run("unshare", "-rn", "true").returncode == 0:
        prefix = ["unshare", "-rn"]
    else:
        print("note: no network namespace here; the program's probe goes to its reserved domain", flush=True)
    program = subprocess.Popen(prefix + exec_line, env=env, cwd=work, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
    try:
        window = window_of(program, time.monotonic() + 60)
        if not check(window is not None, "the program started through the Exec line opens its window"):
            return
        wm_class = run("xprop", "-id", window, "WM_CLASS").stdout
        # WM_CLASS(STRING) = "instance", "class"
        parts = [p.strip().strip('"') for p in wm_class.split("=", 1)[-1].split(",")]
        check(len(parts) == 2 and parts[1] == entry["StartupWMClass"],
              f"the window's class {parts} matches StartupWMClass={entry['StartupWMClass']}")
        # The start page has drawn once its card is on screen.
        shot = os.path.join(work, "packaged-start-page.png")
        colours = 0
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and colours < 100:
            time.sleep(0.5)
            run("import", "-window", window, shot)
            colours = distinct_colours(shot)
        check(colours >= 100, f"the start page is drawn in the window ({colours} colours)")
    finally:
        program.terminate()
        try:
            output, _ = program.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            program.kill()
            output, _ = program.communicate()
        if failures:
            print("the program's output:\n" + output, flush=True)


def main():
    folder = sys.argv[1]
    packages = sorted(glob.glob(os.path.join(folder, "halvane_*.deb")))
    if not packages:
        print(f"no package in {folder}: make one with bash scripts/package.sh")
        return 77
    package = os.path.abspath(packages[-1])
    print("package:", package, flush=True)

    fields = {}
    for name in ["Package", "Version", "Architecture", "Maintainer", "Section", "Depends", "Recommends",
                 "Description"]:
        fields[name] = run("dpkg-deb", "-f", package, name).stdout.strip()
    check(fields["Package"] == "halvane", "the package is called halvane")
    for name in ["Maintainer", "Section", "Description"]:
        check(bool(fields[name]), f"{name} is filled in: {fields[name].splitlines()[0] if fields[name] else ''}")
    depends = fields["Depends"]
    for library in ["libc6", "libgtk-4-1", "libwebkitgtk-6.0-4", "libsoup-3.0-0", "libsodium23", "libcups2"]:
        check(library in depends, f"Depends names {library} (computed from the program's libraries)")
    recommends = fields["Recommends"].split(", ")
    check("gstreamer1.0-libav" in recommends,
          "Recommends names gstreamer1.0-libav (H.264 video and AAC sound on the outputs)")
    check("hunspell-en-us | hunspell-dictionary" in recommends, "Recommends a spelling dictionary")
    check("xdg-desktop-portal-gtk" in recommends, "Recommends the desktop portal")
    lintian_verdict(package)
    check_shown_fields(package, fields["Description"].splitlines()[0] if fields["Description"] else "?")

    listing = run("dpkg-deb", "-c", package).stdout
    # Every entry is root's, folders and the program 0755, the rest 0644,
    # whatever the umask of whoever built the package.
    wrong = []
    for line in listing.splitlines():
        if not line.strip():
            continue
        mode, owner, _size, _date, _time, name = line.split(None, 5)
        path = name.split(" -> ")[0]
        wanted = "drwxr-xr-x" if mode.startswith("d") else "-rwxr-xr-x" if path == "./usr/bin/halvane" else "-rw-r--r--"
        if owner != "root/root" or mode != wanted:
            wrong.append(f"{path} is {owner} {mode}, not root/root {wanted}")
    check(not wrong, "every entry is root's, folders and the program 0755, the rest 0644"
          + ("".join("\n     " + w for w in wrong)))
    work = tempfile.mkdtemp(prefix="halvane-package-")
    try:
        root = os.path.join(work, "root")
        check(run("dpkg-deb", "-x", package, root).returncode == 0, "dpkg-deb unpacks the package")
        entries = glob.glob(os.path.join(root, "usr/share/applications/*.desktop"))
        if not check(len(entries) == 1, "one desktop entry in /usr/share/applications"):
            return 1
        app_id = os.path.basename(entries[0])[: -len(".desktop")]
        expected = ["./usr/bin/halvane", f"./usr/share/applications/{app_id}.desktop",
                    f"./usr/share/metainfo/{app_id}.metainfo.xml",
                    f"./usr/share/icons/hicolor/scalable/apps/{app_id}.svg"]
        expected += [f"./usr/share/icons/hicolor/{s}x{s}/apps/{app_id}.png" for s in ICON_SIZES]
        expected += ["./usr/share/doc/halvane/copyright", "./usr/share/doc/halvane/changelog.gz",
                     "./usr/share/man/man1/halvane.1.gz"]
        for path in expected:
            check(f" {path}\n" in listing + "\n", f"the package holds {path}")
        check(os.access(os.path.join(root, "usr/bin/halvane"), os.X_OK), "/usr/bin/halvane is executable")
        for size in ICON_SIZES:
            icon = os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/{app_id}.png")
            check(os.path.exists(icon) and png_size(icon) == (size, size), f"the {size}x{size} icon is that size")
        check_documents(root, fields["Version"], app_id)

        desktop = entries[0]
        result = run("desktop-file-validate", desktop)
        check(result.returncode == 0 and not result.stdout.strip(),
              "desktop-file-validate passes" + (": " + result.stdout.strip() if result.stdout.strip() else ""))
        entry = desktop_entry(desktop)
        check(entry.get("Icon") == app_id, "the entry's icon is the installed icon's name")
        check("DBusActivatable" not in entry, "the entry is not D-Bus activatable")
        metainfo = os.path.join(root, f"usr/share/metainfo/{app_id}.metainfo.xml")
        result = run("appstreamcli", "validate", "--no-net", metainfo)
        check(result.returncode == 0, "appstreamcli validate --no-net passes:\n" + result.stdout.strip())
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        check(f'<release version="{fields["Version"]}"' in text, "the release history starts with this version")
        check(f'<launchable type="desktop-id">{app_id}.desktop</launchable>' in text, "the launchable is the entry")

        apt = run("apt-get", "install", "--simulate", "--no-install-recommends", package)
        check(apt.returncode == 0 and "Inst halvane" in apt.stdout,
              "apt-get install --simulate resolves the package" + ("" if apt.returncode == 0 else ":\n" + apt.stdout
                                                                   + apt.stderr))
        start_packaged_program(root, entry, work)
    finally:
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept for a look:", work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
