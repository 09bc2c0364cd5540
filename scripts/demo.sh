#!/usr/bin/env bash
# The local demo: builds the test configuration, starts the fake services with sample data, installs
# the launcher into build-test/demo-install and runs it against them (sample account: Veyra / quorvane).
# The demo keeps its own data and cache folders under build-test/demo-home, apart from the player's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${QV_JOBS:-2}
build=${QV_BUILD_DIR:-build-test}

cmake -S . -B "$build" -G Ninja -DQV_TEST_BUILD=ON >/dev/null
# Only what the demo runs: the two programs and the stand-in game, not the test programs.
cmake --build "$build" -j "$jobs" --target launcher updater qv_fake_game

declare -A program=()
while IFS='=' read -r key value; do
    [ -n "$key" ] && program[$key]=$value
done <"$build/qv-programs.env"
if [ -z "${program[QV_LAUNCHER]:-}" ]; then
    echo "demo: this build has no launcher program yet" >&2
    exit 1
fi

install="$(cd "$build" && pwd)/demo-install"
home="$(cd "$build" && pwd)/demo-home"
mkdir -p "$install/bin" "$home/data" "$home/cache"
cp -f "${program[QV_LAUNCHER]}" "$install/launcher"
[ -n "${program[QV_UPDATER]:-}" ] && cp -f "${program[QV_UPDATER]}" "$install/updater"
cp -f tests/fixtures/hpatch/hpatch "$install/bin/hpatch"

state=$(mktemp -d)
services_pid=""
cleanup() {
    [ -n "$services_pid" ] && kill "$services_pid" 2>/dev/null && wait "$services_pid" 2>/dev/null
    rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

/usr/bin/python3 -m tests.services.demo --game-exe "${program[QV_FAKE_GAME]}" --ready-file "$state/ready" \
    ${QV_DEMO_VERBOSE:+--verbose} &
services_pid=$!
for _ in $(seq 300); do
    [ -e "$state/ready" ] && break
    if ! kill -0 "$services_pid" 2>/dev/null; then
        services_pid=""
        echo "demo: the fake services did not start (ports 47801-47803 in use?)" >&2
        exit 1
    fi
    sleep 0.1
done
[ -e "$state/ready" ] || { echo "demo: the fake services did not come up" >&2; exit 1; }

export XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
echo "demo: launcher installed in $install"
status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no DISPLAY, running the launcher on a virtual display (xvfb-run); nothing will be visible"
    bus=()
    [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && bus=(dbus-run-session --)
    "${bus[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" "$install/launcher" || status=$?
else
    "$install/launcher" || status=$?
fi
echo "demo: launcher exited with status $status"
exit "$status"
