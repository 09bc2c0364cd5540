#!/usr/bin/env bash
# CPU use of the launcher's processes while the main page is idle (target under 1 % of a core).
# Same launcher choice and port note as run.sh:
#   unshare -n bash -c 'ip link set lo up && bench/game/idle.sh'
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/game/launcher.sh"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
    /usr/bin/python3 "$root/bench/game/idle_cpu.py" "$launcher"
