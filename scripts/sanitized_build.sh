# Sourced by scripts/sanitize.sh and scripts/fuzz.sh from the checkout's root:
# configures and builds the plain libraries (no GTK, no program, no
# integration tests) with sanitizers, and sets $build to the folder.
#
#   halvane_sanitized_build address,undefined [TARGET...]    in build-asan/
#   halvane_sanitized_build thread [TARGET...]               in build-tsan/
#
# AddressSanitizer and UndefinedBehaviorSanitizer build with clang, and the
# one build holds both the unit tests and the fuzz targets, so the libraries
# compile once for both. The libraries then carry libFuzzer's coverage
# counters in the unit tests too, which costs them little. ThreadSanitizer
# builds with g++.
halvane_sanitized_build() {
  local sanitizers=$1
  shift
  local compilers=()
  case "$sanitizers" in
    thread) build=build-tsan ;;
    *)
      build=build-asan
      local clangxx
      clangxx=$(command -v clang++-16 || true)
      [ -n "$clangxx" ] || { echo "This build needs clang++-16 (bash scripts/deps.sh --tests installs it)." >&2; return 1; }
      # Each unit test program runs as one test: see tests/CMakeLists.txt.
      compilers=(-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER="$clangxx" -DHALVANE_FUZZ=ON
        -DHALVANE_UNIT_TEST_PROGRAMS=ON)
      ;;
  esac
  # -O1 with line tables only: the sanitizers' reports keep their file and
  # line, and the build takes far less time than an optimised one with full
  # debug information.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    "${compilers[@]}" \
    -DHALVANE_SERVICE_DOMAIN=halvane.test -DHALVANE_BASE_URL=https://app.halvane.test \
    -DHALVANE_APP_ID=test.halvane.desktop \
    -DHALVANE_WITH_GTK=OFF -DHALVANE_BUILD_BENCH=OFF -DHALVANE_WERROR=ON \
    -DHALVANE_SANITIZE="$sanitizers" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$build" -j2 --target "$@"
  else
    cmake --build "$build" -j2
  fi
}
