#!/usr/bin/python3
"""Soak: installs and verifies the generated game again and again, each time in a fresh launcher,
and counts the rounds in which the launcher ended by itself (a crash) instead of finishing.

Run by bench/game/soak.sh (private X display and session bus); not part of CI.
Arguments: the launcher to start. Environment: QV_SOAK_ROUNDS (20), QV_SOAK_FILES (40000),
QV_BENCH_MIB (100).
"""

from __future__ import annotations

import os
import sys
import tempfile
import time
import traceback
from pathlib import Path

from common import MIB, Crashed, FreshLauncher, generate_game

from tests.services.dbus_fakes import Notifications
from tests.services.game import GameHistory
from tests.services.update_service import UpdateService


def main() -> int:
    launcher = Path(sys.argv[1]).resolve()
    rounds = int(os.environ.get("QV_SOAK_ROUNDS", "20"))
    count = int(os.environ.get("QV_SOAK_FILES", "40000"))
    total = int(os.environ.get("QV_BENCH_MIB", "100")) * MIB
    print(f"generating a game of {count} files, {total // MIB} MiB ...", flush=True)
    game = GameHistory(generate_game(count, total), base_folders=["data/empty"])
    game.full_archive(0)
    crashes, failures = [], []
    notifications = Notifications().start()
    service = UpdateService(game=game).start()
    try:
        with tempfile.TemporaryDirectory(prefix="qv-soak-") as scratch:
            for round_number in range(1, rounds + 1):
                start = time.monotonic()
                run = FreshLauncher(launcher, Path(scratch) / "launcher", notifications)
                outcome = "ok"
                try:
                    run.install_game()
                    run.open_game_settings()
                    run.verify()
                except Crashed as crash:
                    crashes.append(round_number)
                    outcome = f"CRASH: {crash}"
                except Exception as error:  # a round that failed otherwise is reported, not counted
                    failures.append(round_number)
                    outcome = f"failed: {error!r}"
                    traceback.print_exc()
                finally:
                    ended = run.stop()
                    if ended is not None and round_number not in crashes:
                        crashes.append(round_number)
                        outcome = f"CRASH: the launcher ended with {ended}"
                print(f"round {round_number}/{rounds}: {outcome} ({time.monotonic() - start:.0f} s)", flush=True)
    finally:
        service.stop()
        notifications.stop()
        game.close()
    print(f"crashes: {len(crashes)} of {rounds} rounds{f' (rounds {crashes})' if crashes else ''}; "
          f"other failures: {len(failures)}", flush=True)
    return 1 if crashes or failures else 0


if __name__ == "__main__":
    sys.exit(main())
