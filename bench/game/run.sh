#!/usr/bin/env bash
# Full install and integrity check through the launcher's window against the shell tools, on a
# generated game of 100 MiB served by the fake update service (needs a test build for WebDriver and
# the test CA). Prints per-file times and the time ratios launcher / reference (lower is better).
#   bench/game/run.sh                         # 2,000, 10,000 and 40,000 files; builds build-bench-game/
#   bench/game/run.sh 10000                   # one file count
#   QV_LAUNCHER=build-test/launcher/launcher bench/game/run.sh 2000 10000
# QV_BENCH_MIB and QV_BENCH_ROUNDS change the game's size and the rounds (3).
# The fake update service listens on the loopback port compiled into test builds (47801): run it in
# a private network namespace when other tests may use that port, e.g.
#   unshare -n bash -c 'ip link set lo up && bench/game/run.sh 2000'
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/game/launcher.sh"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/python3 "$root/bench/game/install_and_verify.py" "$launcher" "$@"
