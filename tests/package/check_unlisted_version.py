#!/usr/bin/env python3
"""Configures the project for a package of a version that
packaging/releases.txt does not list, as scripts/package.sh would, and checks
that the configuration stops at once with the sentence that says what to do,
before any library is looked for and without writing a build file.

    check_unlisted_version.py SOURCE_DIR CMAKE
"""
import os
import re
import shutil
import sys
import tempfile
import time

from check_package import check, failures, run


def main():
    source, cmake = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "packaging/releases.txt"), encoding="utf-8") as f:
        listed = [line.split()[0] for line in f if re.match(r"[0-9]", line)]
    newest = listed[0]
    # The next major version, which no release history lists yet.
    unlisted = f"{int(newest.split('.')[0]) + 1}.0.0"
    check(unlisted not in listed, f"packaging/releases.txt does not list {unlisted} (its newest is {newest})")

    work = tempfile.mkdtemp(prefix="halvane-unlisted-version-")
    try:
        build = os.path.join(work, "build")
        started = time.monotonic()
        result = run(cmake, "-S", source, "-B", build, "-G", "Ninja", "-DHALVANE_BUILD_TESTS=OFF",
                     "-DHALVANE_BUILD_BENCH=OFF", "-DHALVANE_SELF_UPDATE=OFF", f"-DHALVANE_VERSION={unlisted}")
        took = time.monotonic() - started
        said = result.stdout + result.stderr
        print(f"the configuration ended after {took:.1f} s with status {result.returncode}; it said:\n" + said,
              flush=True)
        check(result.returncode != 0, "the configuration fails")
        # CMake wraps a message's lines; the sentence is read with them joined.
        folded = " ".join(said.split())
        sentence = (f"packaging/releases.txt starts with {newest}, but this build is {unlisted}: "
                    f"add a line for {unlisted} at its top.")
        check(sentence in folded, f"it says: {sentence}")
        check("Checking for module" not in said and "Found " not in said,
              "it stops before any library is looked for")
        check(not os.path.exists(os.path.join(build, "build.ninja")), "it writes no build file")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
