#!/usr/bin/env bash
# One entry point: `./quorvane.sh run` sets up, builds and starts the launcher against the local
# demo services; `./quorvane.sh test` sets up, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
jobs=${QV_JOBS:-2}

setup() {
    ./scripts/deps.sh
    for ui in launcher/ui updater/ui; do
        [ -f "$ui/package-lock.json" ] && (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error)
    done
    return 0
}

build() {  # build <dir> <extra cmake args...>
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
run)
    setup
    exec ./scripts/demo.sh
    ;;
test)
    setup
    ./scripts/test.sh
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
