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
