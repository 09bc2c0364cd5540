#!/usr/bin/env bash
# Start-to-window and bridge round-trip benchmarks (needs a test build for WebDriver).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QV_BENCH_BUILD:-$root/build-bench-shell}
cmake -S "$root" -B "$build" -G Ninja -DQV_BENCH=ON -DQV_TEST_BUILD=ON -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target launcher qv_bench_bare_window >/dev/null
exec dbus-run-session -- xvfb-run -a /usr/bin/python3 "$root/bench/shell/start_and_bridge.py" "$build"
