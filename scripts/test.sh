#!/usr/bin/env bash
# Sets everything up, checks the formatting (the C++ and the page), builds with warnings as errors,
# and runs every test: langscope alone with its example consumer, the full
# build, then all of it again under AddressSanitizer and UndefinedBehaviorSanitizer
# (the window tests and the bridge harness under Xvfb), and the
# core, the bridge and its command thread, and the folder comparison under ThreadSanitizer.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

scripts/setup.sh

scripts/check_format.sh

# --- langscope on its own -------------------------------------------------
# The detector configures, builds and tests without the rest of the project,
# installs to a scratch prefix, and the example consumer builds against that
# install through find_package(langscope).
langscope_prefix=$(mktemp -d)
cmake -S langscope -B build-langscope -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build-langscope -j "$jobs"
ctest --test-dir build-langscope --output-on-failure -j "$jobs"
cmake --install build-langscope --prefix "$langscope_prefix"
cmake --fresh -S langscope/examples -B build-langscope-example -G Ninja \
  -DCMAKE_PREFIX_PATH="$langscope_prefix"
cmake --build build-langscope-example
fixtures=langscope/tests/fixtures/detect
named=$(build-langscope-example/name_languages "$fixtures/x.pl" "$fixtures/run")
[ "$named" = "$fixtures/x.pl: Perl
$fixtures/run: Perl" ] || { echo "langscope example printed: $named" >&2; exit 1; }
rm -rf "$langscope_prefix"
# ---------------------------------------------------------------------------

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWINPANE_WERROR=ON
cmake --build build -j "$jobs"

# Everything again under AddressSanitizer and UndefinedBehaviorSanitizer, the shell, the
# bridge harness, the program in its window and the page's test host included. Only the page's
# own unit tests are left to the first build: they run no code of this build.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTWINPANE_WERROR=ON \
  -DTWINPANE_SANITIZE=ON -DTWINPANE_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"

# The threads that meet in the program: the command thread and the window's thread
# through the worker, a diff's cancel flag read by the engine, and a folder comparison's
# threads, stopped by a new run or the window's end. Only these tests are built: everything else runs on one thread. The window tests stay out of this build,
# because GTK and WebKitGTK are not built with the sanitizer, whose reports on their
# threads would be noise; the window's own side of the worker is the owner's side
# that these tests drive.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTWINPANE_WERROR=ON \
  -DTWINPANE_SANITIZE_THREAD=ON -DTWINPANE_BUILD_APP=OFF -DTWINPANE_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target twinpane_core_tests twinpane_bridge_tests \
  twinpane_folder_tests

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Left to the first build: the page's unit tests, which run no code of this build; the start
# under a small data limit, where the sanitizer cannot reserve its own memory; and ten quick
# keys into a 100,000-line pair, whose diffs in this unoptimised build outlast the test's wait.
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" \
  -E '^(ui_unit|StartupTable[.]RefusesWhatItCannotHoldWithOneLine|AppWindow[.]TenQuickKeysIntoALargePairEndWithTheFinalTextsHighlighting)$'
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/main/twinpane_core_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/twinpane_bridge_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/main/twinpane_folder_tests
ctest --test-dir build --output-on-failure -j "$jobs"
