#!/bin/sh
# Renders logo.svg to ../logo.png and adds its metadata chunks.
# Needs rsvg-convert (Debian: librsvg2-bin) and python3. The PNG is kept in
# the repository, so a normal build never runs this.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
rsvg-convert --width 800 --height 800 --format png "$here/logo.svg" --output "$tmp"
python3 "$here/add_png_chunks.py" "$tmp" "$here/../logo.png"
