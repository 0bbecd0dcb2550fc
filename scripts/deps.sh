#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# when any is missing. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git ccache
  libgtk-4-dev libwebkitgtk-6.0-dev libx11-dev nlohmann-json3-dev libsimdjson-dev libsodium-dev
  libsoup-3.0-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libglib2.0-dev-bin librsvg2-bin
  xvfb xauth x11-xserver-utils x11-utils xdotool openbox imagemagick tigervnc-standalone-server
  dbus python3 openssl ca-certificates fonts-dejavu-core procps
  # Signs the releases that the update tests serve.
  minisign
  # Checks the package's desktop entry and AppStream description.
  desktop-file-utils appstream
  # The fuzz targets: clang with libFuzzer. Clang 16 is the first that
  # compiles libstdc++'s std::expected.
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The injected page script is also checked under Node.js; any node will do.
command -v node >/dev/null || missing+=(nodejs)
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root or sudo." >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
