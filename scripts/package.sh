#!/usr/bin/env bash
# Installs what is missing and makes the Debian package from a release build
# with no tests and no self-update: build-package/halvane_<version>_amd64.deb.
# Further arguments go to CMake, e.g. -DHALVANE_BASE_URL=https://app.example.org
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh --package
source scripts/compiler_cache.sh
# Optimised as Debian builds its packages (-O2), without debug information.
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DHALVANE_BUILD_TESTS=OFF -DHALVANE_BUILD_BENCH=OFF -DHALVANE_SELF_UPDATE=OFF "$@" >/dev/null
cmake --build build-package -j2 --target package
ls -1 "$root"/build-package/halvane_*.deb
