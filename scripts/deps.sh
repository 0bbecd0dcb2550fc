#!/usr/bin/env bash
# Installs the Debian 12 packages that a job needs, when any is missing. Works
# as root or through sudo.
#
#   bash scripts/deps.sh              build and run Halvane on this computer's screen
#   bash scripts/deps.sh --display    ... and a virtual display for a computer with no screen
#   bash scripts/deps.sh --package    ... and what making the Debian package calls
#   bash scripts/deps.sh --demo       ... and what the demo of the web app and its tour call
#   bash scripts/deps.sh --tests      everything above, and what the tests, the sanitizer
#                                     and fuzz builds call (test servers, clang, minisign)
#
# Options add up. Each package below is named for a tool or a library that one
# of the scripts, CMake, CPack or a test calls: a fresh Debian 12 has none of
# them, and recommended packages are not installed.
set -euo pipefail

usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; }

# Building the program: compilers, CMake, the libraries it links (libcups
# asks the print server about a printer before a page prints without asking), the tools its
# build runs (glib-compile-resources for the pages, rsvg-convert for the icons),
# what it needs to draw text and trust the hosted web app's certificate, and
# to play H.264 video and AAC sound (gstreamer1.0-libav, which WebKit's
# package only recommends; the other formats come with WebKit).
build=(
  build-essential g++ cmake ninja-build pkg-config
  libgtk-4-dev libwebkitgtk-6.0-dev libx11-dev nlohmann-json3-dev libsimdjson-dev libsodium-dev
  libsoup-3.0-dev zlib1g-dev libcups2-dev
  libglib2.0-dev-bin librsvg2-bin
  ca-certificates fonts-dejavu-core gstreamer1.0-libav
)
# No screen: a virtual display (xauth is only recommended by xvfb), a window
# manager for full screen, a private D-Bus session, and the tools that wait
# for the window (xdotool, xprop from x11-utils) and take its screenshot
# (import from imagemagick).
display=(xvfb xauth openbox dbus x11-utils xdotool imagemagick)
# CPack's Debian generator: file and dpkg-shlibdeps (dpkg-dev) find the
# libraries the program links, strip (binutils) strips it.
package=(file dpkg-dev binutils)
# The demo: its service and tour are Python, its releases are signed with
# minisign, its builds share a compiler cache. Its tour drives a display.
demo=(python3 minisign ccache "${display[@]}")
# The tests: GoogleTest and Google Benchmark; the stand-in of the hosted web
# app (python3, openssl for its certificate); several monitors (Xvnc, xrandr
# and xwininfo); the package's checks (desktop-file-validate, appstreamcli,
# dpkg-deb, convert); the update tests' signatures (minisign); the fuzz targets
# (clang 16, the first that compiles libstdc++'s std::expected, with
# libFuzzer); the injected page script checked under Node.js; the outputs
# under Wayland compositors with monitors plugged and unplugged (sway and
# swaymsg; mutter with PipeWire, a GStreamer consumer for its virtual
# monitors, and python3-gi for its D-Bus API); mold, which links the test
# programs much faster than the default linker; gdb, for the stacks that an
# integration test prints when it hangs; the media tests' clips, made with
# GStreamer's encoders (x264enc from plugins-ugly, avenc_aac from libav), and
# the sound server they play into (pulseaudio, asked with pactl); the
# dictionary that the spelling test checks with (the tests run in the C
# locale, for which the program takes en_US); Debian's package checker
# (lintian), which the package test runs on the package; the print
# server that the printing tests start (cupsd from cups, lpadmin and lpstat
# from cups-client, pdftopdf from cups-filters) and the reader of what it
# printed (pdftotext and pdfinfo from poppler-utils).
tests=(
  "${display[@]}" "${package[@]}" "${demo[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 openssl tigervnc-standalone-server x11-xserver-utils procps git
  sway mutter pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools python3-gi
  minisign desktop-file-utils appstream
  clang-16 libclang-rt-16-dev mold gdb
  gstreamer1.0-plugins-ugly gstreamer1.0-libav pulseaudio pulseaudio-utils hunspell-en-us lintian
  cups cups-client cups-filters poppler-utils
)

packages=("${build[@]}")
want_node=0
for arg in "$@"; do
  case $arg in
    --display) packages+=("${display[@]}") ;;
    --package) packages+=("${package[@]}") ;;
    --demo) packages+=("${demo[@]}") ;;
    --tests) packages+=("${tests[@]}"); want_node=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "Unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done

# One query for all of them: the scripts call this before each job, and a
# query per package took seconds.
mapfile -t wanted < <(printf '%s\n' "${packages[@]}" | sort -u)
# dpkg-query fails when it knows one of them not at all, and still lists the rest.
installed=" $({ dpkg-query -W -f='${Package}=${Status}\n' "${wanted[@]}" 2>/dev/null || true; } |
  sed -n 's/=install ok installed$//p' | tr '\n' ' ') "
missing=()
for p in "${wanted[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
# Any node will do for the page script's check.
if [ "$want_node" = 1 ] && ! command -v node >/dev/null; then missing+=(nodejs); fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root or sudo." >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
