#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (packages), builds, and runs the whole
# test suite: the release build, then the AddressSanitizer+UBSan build and
# the ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
xvfb-run -a ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=address,undefined
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  xvfb-run -a ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE no_asan

# ThreadSanitizer: the worker threads, device layer, EQ hand-over and the
# entry points that run beside a conversion.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 xvfb-run -a ctest --test-dir build-tsan --output-on-failure -j"$jobs" -LE no_tsan
