# Build variants that check the program's own code harder than a plain build:
# warnings as errors, the sanitizers, and the coverage instrumentation that the
# fuzz targets need. All are off unless asked for.

option(HALVANE_WERROR "Treat compiler warnings in the program's own code as errors" OFF)
set(HALVANE_SANITIZE "" CACHE STRING
    "Sanitizers to build everything with: empty, address,undefined, or thread")
option(HALVANE_FUZZ "Build the fuzz targets in tests/fuzz (needs clang 16 or later with libFuzzer)" OFF)

if(HALVANE_WERROR)
  add_compile_options(-Werror)
endif()

if(HALVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "The fuzz targets need clang 16 or later, e.g. -DCMAKE_CXX_COMPILER=clang++-16")
  endif()
  # The fuzz targets check memory and undefined behaviour as they run.
  if(NOT HALVANE_SANITIZE)
    set(HALVANE_SANITIZE "address,undefined" CACHE STRING "" FORCE)
  endif()
  # Every library a target calls into is instrumented for coverage; only the
  # targets themselves take libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  # libstdc++ offers std::expected only to compilers that announce C++20's
  # conditionally trivial special members. Clang has them from version 16 but
  # announces them only from 19, so say it here.
  add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined -Wno-builtin-macro-redefined)
endif()

if(HALVANE_SANITIZE)
  if(NOT HALVANE_SANITIZE MATCHES "^(address|undefined|address,undefined|undefined,address|thread)$")
    message(FATAL_ERROR "HALVANE_SANITIZE is address, undefined, address,undefined or thread, not ${HALVANE_SANITIZE}")
  endif()
  # Every report stops the process with a failure instead of printing and
  # carrying on, so a test run cannot pass over one.
  add_compile_options(-fsanitize=${HALVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${HALVANE_SANITIZE} -fno-sanitize-recover=all)
endif()
