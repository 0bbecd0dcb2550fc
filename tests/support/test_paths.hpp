// Paths of this checkout and its build (scripts, programs, folders of test
// files) that the tests read. CMake writes their values into a small source
// file of each target that uses them (halvane_test_paths in
// tests/CMakeLists.txt), so that no compile command holds the clone's folder:
// the compiler cache, which CI's new clones share, then serves every other
// file. Each program defines only the ones it uses.
#pragma once

namespace halvane::testing::paths {

// The integration tests' support: the stand-in of the hosted web app, its
// pages and media, the session bus's configuration, and the display helpers' scripts.
extern const char* const stand_in_script;
extern const char* const test_pages;
extern const char* const test_media;
extern const char* const bus_config;
extern const char* const rfb_screens;
extern const char* const wayland_session;

// The pages' tests: the driver script, and the test pages staged and hashed by the build.
extern const char* const page_driver_script;
extern const char* const staged_pages;

// The program as built, the same program built as a later release, the
// stand-ins of newer versions, and the HTTP test's faulty server.
extern const char* const program;
extern const char* const next_program;
extern const char* const version_stub;
extern const char* const failing_stub;
extern const char* const sleeping_stub;
extern const char* const faulty_server;
// The program with the seams of a test that drives it from outside (the notification tests).
extern const char* const program_on_stand_in;

// Unit tests: Node.js (empty when there is none) and the bootstrap script's
// harness; the child that the crash tests kill; the checkout, CMake and
// Python; the demo's sample; the pages as written, as staged, and the step
// that stages them.
extern const char* const node;
extern const char* const bootstrap_harness;
extern const char* const crash_child;
extern const char* const source_dir;
extern const char* const cmake_command;
extern const char* const python;
extern const char* const demo_sample;
extern const char* const pages_source_dir;
extern const char* const pages_stage_dir;
extern const char* const pages_staging_script;

}  // namespace halvane::testing::paths
