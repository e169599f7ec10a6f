#!/usr/bin/env bash
# The whole suite, twice: the Release build, then an AddressSanitizer +
# UndefinedBehaviorSanitizer build; then the concurrency test under
# ThreadSanitizer, and the Flate and engine suites of the Release build with
# the decoder held to zlib and of a build without ISA-L. Runs set-up first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=${OMBREL_JOBS:-$(nproc)}  # OMBREL_JOBS caps the build on a shared machine

echo "== Release"
ctest --test-dir build/release --output-on-failure -j"$jobs"
echo "== Release, Flate held to zlib (OMBREL_INFLATE=zlib)"
OMBREL_INFLATE=zlib ctest --test-dir build/release --output-on-failure -R '^(flate|engine)_test$'

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_SANITIZE=ON \
  -DOMBREL_BENCH=OFF >/dev/null
cmake --build build/asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build/asan --output-on-failure -j"$jobs"

echo "== ThreadSanitizer (concurrency test)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_TSAN=ON \
  -DOMBREL_BENCH=OFF >/dev/null
cmake --build build/tsan -j"$jobs" --target concurrency_test
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir build/tsan --output-on-failure -R '^concurrency_test$'

echo "== Flate without ISA-L (OMBREL_ISAL=OFF)"
unset TSAN_OPTIONS
cmake -S . -B build/zlib-only -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_ISAL=OFF \
  -DOMBREL_BENCH=OFF >/dev/null
cmake --build build/zlib-only -j"$jobs" --target flate_test engine_test ombrel_tool
ctest --test-dir build/zlib-only --output-on-failure -R '^(flate|engine)_test$'
