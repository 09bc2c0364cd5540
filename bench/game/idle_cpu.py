#!/usr/bin/python3
"""CPU use of the launcher's processes (the launcher and the web processes it started) while the main
page sits idle, with the game installed and not running; target under 1 % of one core in all.

Run by bench/game/idle.sh (private X display and session bus). Arguments: the launcher to start.
Environment: QV_IDLE_SECONDS (10).
"""

from __future__ import annotations

import os
import sys
import tempfile
import time
from pathlib import Path

from common import FreshLauncher, cpu_by_process, generate_game

from tests.e2e.pages import PLAY, launch_block, wait_for_launch_block
from tests.services.dbus_fakes import Notifications
from tests.services.game import GameHistory
from tests.services.update_service import UpdateService


def main() -> int:
    launcher = Path(sys.argv[1]).resolve()
    window = float(os.environ.get("QV_IDLE_SECONDS", "10"))
    game = GameHistory(generate_game(50, 1024 * 1024))
    notifications = Notifications().start()
    service = UpdateService(game=game).start()
    try:
        with tempfile.TemporaryDirectory(prefix="qv-idle-") as scratch:
            run = FreshLauncher(launcher, Path(scratch) / "launcher", notifications)
            try:
                run.install_game()
                wait_for_launch_block(run.window, PLAY)
                time.sleep(3)  # let the start's own work (update check, notifications) end
                pid = run.pid()
                before = cpu_by_process(pid)
                time.sleep(window)
                after = cpu_by_process(pid)
                # The process check sees every process on the machine: a "Quorvane.exe" of another
                # session's tests makes the button show a running game, overlay animation included.
                shown_at_end = launch_block(run.window)
            finally:
                run.stop()
    finally:
        service.stop()
        notifications.stop()
        game.close()
    total = 0.0
    for name in after:
        share = (after[name] - before.get(name, after[name])) / window * 100
        total += share
        print(f"  {name}: {share:.2f} % of a core")
    print(f"idle main page over {window:.0f} s: {total:.2f} % of a core in all (target < 1)")
    if shown_at_end != PLAY:
        print(f"NOT IDLE: the play button showed {shown_at_end} at the end (a game of that name running "
              "elsewhere on this machine?); the figure does not count")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
