# Sourced by the build scripts once they are in the checkout's root: when
# ccache is installed, every build compiles through it. Its cache lives
# outside the checkout, and paths are hashed relative to the checkout, so a
# new clone on the same machine (as CI makes for each run) reuses the
# compilations of the last one. CMake takes the launcher from the
# environment when it first configures a build folder.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/halvane-ccache}"
  export CCACHE_BASEDIR="$PWD"
  # The builds keep line tables; the folder they were compiled in is then
  # part of the object, and hashing it would miss in every new clone.
  export CCACHE_NOHASHDIR=1
  # The tests' precompiled header: the cache takes the precompiled file as
  # an input of each compilation that uses it, which it does only when told
  # that the macros and time stamps in it do not change the result.
  export CCACHE_SLOPPINESS=pch_defines,time_macros
  # A compilation that misses the cache runs once: the cache takes the
  # headers it read from the compiler's own dependency file (CMake asks for
  # one) instead of running the preprocessor first to find them. A cold
  # build of the tests takes about 5 % less time.
  export CCACHE_DEPEND=1
  # The hashes of the headers that every compilation reads (GTK's, WebKit's,
  # the standard library's) are kept from one compilation to the next, and
  # from one clone to the next, instead of being read and hashed for each:
  # a build whose compilations all come from the cache takes about a
  # quarter less time.
  export CCACHE_INODECACHE=1
fi
# mold links a test program in about a quarter of the default linker's time,
# and a run with a warm cache is mostly linking. CMake takes LDFLAGS from the
# environment when it first configures a build folder, as it does the launcher.
if command -v mold >/dev/null && [[ " ${LDFLAGS:-} " != *" -fuse-ld=mold "* ]]; then
  export LDFLAGS="${LDFLAGS:+$LDFLAGS }-fuse-ld=mold"
fi
