#!/usr/bin/env bash
# Runs pytest on a private X display (with a compositor, so transparent windows look as they do on a
# desktop) and a private session bus. Arguments go to pytest; default: the end-to-end tests.
#   tests/e2e/run.sh                       # all end-to-end tests
#   tests/e2e/run.sh tests/e2e -k storage  # a selection
# The program paths come from the environment (QV_LAUNCHER, QV_UPDATER, QV_FAKE_GAME; CTest sets
# them); those not set are read from QV_BUILD_DIR/qv-programs.env (default build dir: build-test).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

programs="${QV_BUILD_DIR:-$root/build-test}/qv-programs.env"
if [ -f "$programs" ]; then
    while IFS='=' read -r key value; do
        [ -n "$key" ] && [ -z "${!key:-}" ] && export "$key=$value"
    done <"$programs"
fi

# The launcher finds the game by its name among all processes, so a stand-in game of another run on
# this machine (or of a native test) would pass for ours. Where the system allows it, the tests get a
# process namespace of their own; bash stays its first process, so that the games the launcher leaves
# to it are reaped and their names go, and the namespace ends with the run.
if [ -z "${QV_E2E_INSIDE:-}" ] && [ -z "${QV_E2E_OWN_PIDS:-}" ]; then
    export QV_E2E_OWN_PIDS=1
    if unshare --pid --fork --kill-child --mount-proc true 2>/dev/null; then
        exec unshare --pid --fork --kill-child --mount-proc bash -c '"$@"; exit $?' bash "$0" "$@"
    fi
    echo "run.sh: no process namespace of its own; a program named Quorvane.exe running elsewhere" \
        "on this machine disturbs the game-flow tests" >&2
fi

if [ -z "${QV_E2E_INSIDE:-}" ]; then
    export QV_E2E_INSIDE=1
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

xcompmgr >/dev/null 2>&1 &
compositor=$!
trap 'kill "$compositor" 2>/dev/null || true' EXIT

cd "$root"
status=0
/usr/bin/python3 -m pytest -p no:cacheprovider --rootdir "$root" -o console_output_style=classic -ra --durations=8 \
    "${@:-tests/e2e}" || status=$?
exit "$status"
