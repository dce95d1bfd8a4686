#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in a
# normal build and under AddressSanitizer + UndefinedBehaviorSanitizer; last,
# builds the Debian package and tests installing it. GUI tests run on a
# virtual display (Xvfb). Set TARNOVEL_SKIP_SANITIZE=1 to run the normal
# build only, TARNOVEL_SKIP_PACKAGE=1 to leave out the package install test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
    local dir=$1
    shift
    cmake --build "$dir" -j"$jobs"
    # One virtual display serves the whole run.
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --test-dir "$dir" -j"$jobs" --output-on-failure "$@"
}

# On: scripts/run.sh may have configured the same folder without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNOVEL_TESTS=ON -DTARNOVEL_BENCH=ON
run_suite build

if [ "${TARNOVEL_SKIP_SANITIZE:-0}" != 1 ]; then
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNOVEL_SANITIZE=ON -DTARNOVEL_BENCH=OFF
    # Full stacks on allocation, so the leak suppressions for the desktop
    # libraries match whole call chains; a callback that reads a stack frame
    # gone by then shows only with detect_stack_use_after_return.
    export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    run_suite build-asan
fi

# Last, the Debian package: built, installed in a fresh Debian 12 root,
# started, purged (a few minutes). TARNOVEL_SKIP_PACKAGE=1 leaves it out.
if [ "${TARNOVEL_SKIP_PACKAGE:-0}" != 1 ]; then
    tests/package/install_test.sh
fi
