#!/usr/bin/env bash
# Builds the test configuration and runs every part of the suite: the format check, native tests,
# page tests, end-to-end tests and a bounded fuzz run. Each part runs even when an earlier one
# failed; the script ends non-zero if any failed and names them.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${QV_JOBS:-2}
build=build-test
fuzz=build-fuzz
failed=()

part() {  # part <name> <command...>
    local name=$1; shift
    echo "== $name"
    local start=$SECONDS
    if "$@"; then
        echo "== $name: passed ($((SECONDS - start)) s)"
    else
        echo "== $name: FAILED ($((SECONDS - start)) s)"
        failed+=("$name")
    fi
}

build_tests() {
    cmake -S . -B "$build" -G Ninja -DQV_TEST_BUILD=ON >/dev/null && cmake --build "$build" -j "$jobs"
}
ctest_part() {  # ctest_part <ctest selection...>
    ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
}
# A bounded fuzz run of the 7z reader (clang's libFuzzer with address and undefined-behaviour checks).
fuzz_run() {
    CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DQV_FUZZ=ON \
        -DQV_FUZZ_SECONDS="${QV_FUZZ_SECONDS:-60}" >/dev/null &&
        cmake --build "$fuzz" -j "$jobs" --target qv_unpack_fuzz &&
        ctest --test-dir "$fuzz" --output-on-failure -R unpack_fuzz_run
}

part build build_tests
# After the build, whose page step installs the formatters with the page dependencies.
part format scripts/check-format.sh
if [[ ! " ${failed[*]} " =~ " build " ]]; then
    part native ctest_part -E '^(pages_unit|e2e|e2e_services)$'
    part pages ctest_part -R '^pages_unit$'
    part end-to-end ctest_part -R '^(e2e|e2e_services)$'
fi
part fuzz fuzz_run

if ((${#failed[@]})); then
    echo "test: failed: ${failed[*]}" >&2
    exit 1
fi
echo "test: every part passed"
