#!/usr/bin/env bash
# One entry point: `./quorvane.sh run` sets up, builds and starts the launcher against the local
# demo services; `./quorvane.sh test` sets up, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"

setup() {
    ./scripts/deps.sh
    local ui
    for ui in launcher/ui updater/ui; do
        [ -f "$ui/package-lock.json" ] || continue
        cmake -DACTION=install -DNPM="$(command -v npm)" -DUI_DIR="$root/$ui" -P cmake/npm_pages.cmake
    done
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
