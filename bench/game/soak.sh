#!/usr/bin/env bash
# Soak: installs and verifies a 40,000-file game 20 times in fresh launchers and counts crashes
# (target 0). Not part of CI; takes a while. Same launcher choice and port note as run.sh:
#   unshare -n bash -c 'ip link set lo up && bench/game/soak.sh'
# QV_SOAK_ROUNDS, QV_SOAK_FILES and QV_BENCH_MIB change the rounds, file count and game size.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/game/launcher.sh"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/python3 "$root/bench/game/soak.py" "$launcher"
