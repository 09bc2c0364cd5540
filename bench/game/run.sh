#!/usr/bin/env bash
# Full install and integrity check through the launcher's window against the shell tools, on one
# generated game of about 2,000 files / 300 MB served by the fake update service (needs a test build
# for WebDriver and the test CA). Prints the time ratios launcher / reference (lower is better).
#   bench/game/run.sh                         # builds build-bench-game/
#   QV_LAUNCHER=build-test/launcher/launcher bench/game/run.sh
# QV_BENCH_FILES, QV_BENCH_MIB and QV_BENCH_ROUNDS change the game's size and the rounds.
# The fake update service listens on the loopback port compiled into test builds (47801).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
launcher=${QV_LAUNCHER:-}
if [[ -z $launcher ]]; then
    build=${QV_BENCH_BUILD:-$root/build-bench-game}
    cmake -S "$root" -B "$build" -G Ninja -DQV_TEST_BUILD=ON -DQV_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target launcher >/dev/null
    launcher=$build/launcher/launcher
fi
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/python3 "$root/bench/game/install_and_verify.py" "$(realpath "$launcher")"
