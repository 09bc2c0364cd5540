#!/usr/bin/env bash
# Builds the test configuration and runs the native, page and end-to-end tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${QV_JOBS:-2}
build=build-test
cmake -S . -B "$build" -G Ninja -DQV_TEST_BUILD=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# A bounded fuzz run of the 7z reader (clang's libFuzzer with address and undefined-behaviour checks).
fuzz=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DQV_FUZZ=ON -DQV_FUZZ_SECONDS="${QV_FUZZ_SECONDS:-60}" >/dev/null
cmake --build "$fuzz" -j "$jobs" --target qv_unpack_fuzz
ctest --test-dir "$fuzz" --output-on-failure -R unpack_fuzz_run
