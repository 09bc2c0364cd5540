#!/usr/bin/python3
"""Full install and integrity check through the launcher's real window, against the shell tools on
the same generated game served by the fake update service.

  full install     press on the install arrow until the "Game was installed" notification
                   (download, unpack, index)  vs  curl -o && 7zz x -mmt1 && md5sum of every file
  integrity check  press on "Files integrity" until "Game files checked"  vs  md5sum -c

Run by bench/game/run.sh (private X display and session bus). Arguments: the launcher to start.
Environment: QV_BENCH_FILES (2000), QV_BENCH_MIB (300), QV_BENCH_ROUNDS (3, integrity check only).
"""

from __future__ import annotations

import base64
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT))

from tests.e2e.harness import FIXTURES, Binaries, Install, Programs, UserDirs, wait_until  # noqa: E402
from tests.e2e.pages import (INSTALL, INSTALLED, VERIFIED, follow, game_setting_button, notice_titles,  # noqa: E402
                             open_launcher, press_play, wait_for_launch_block)
from tests.services.dbus_fakes import Notifications  # noqa: E402
from tests.services.fake_http import CA_CERT  # noqa: E402
from tests.services.game import GameHistory, md5  # noqa: E402
from tests.services.update_service import UpdateService  # noqa: E402

KIB, MIB = 1024, 1024 * 1024


def generate_game(count: int, total: int, seed: int = 7) -> dict:
    """`count` files of about `total` bytes in nested folders: a few large ones, many small ones, a
    third each of noise (textures, sound), text-like data and highly repetitive data."""
    rng = random.Random(seed)
    large = max(1, count // 200)
    large_size = total * 2 // 5 // large
    small_mean = (total - large * large_size) // max(1, count - large)
    files = {}
    for i in range(count):
        size = large_size if i < large else rng.randint(small_mean // 8, small_mean * 15 // 8)
        kind = i % 3
        if kind == 0:
            data = rng.randbytes(size)
        elif kind == 1:
            data = base64.b64encode(rng.randbytes(size * 3 // 4 + 3))[:size]
        else:
            block = rng.randbytes(4 * KIB)
            data = (block * (size // len(block) + 1))[:size]
        files[f"data/pack{i % 8}/group{i % 6}/{'large' if i < large else 'asset'}{i:05}.bin"] = data
    files["Quorvane.exe"] = b"#!/bin/sh\nexec sleep 3600\n"
    return files


def seconds(command: str, cwd: Path) -> float:
    start = time.monotonic()
    subprocess.run(["bash", "-c", command], cwd=cwd, check=True, timeout=600)
    return time.monotonic() - start


def report(name: str, ours: float, reference: float, against: str) -> None:
    print(f"{name}: launcher {ours:.2f} s, {against} {reference:.2f} s, ratio {ours / reference:.2f} "
          f"(target <= 1.5)", flush=True)


def main() -> int:
    launcher = Path(sys.argv[1])
    count = int(os.environ.get("QV_BENCH_FILES", "2000"))
    total = int(os.environ.get("QV_BENCH_MIB", "300")) * MIB
    rounds = int(os.environ.get("QV_BENCH_ROUNDS", "3"))

    print(f"generating a game of {count} files, {total // MIB} MiB ...", flush=True)
    files = generate_game(count, total)
    game = GameHistory(files, base_folders=["data/empty"])
    archive = game.full_archive(0)
    print(f"game: {len(files)} files, {sum(map(len, files.values())) / MIB:.1f} MiB, "
          f"archive {len(archive) / MIB:.1f} MiB", flush=True)

    with tempfile.TemporaryDirectory(prefix="qv-bench-game-") as scratch:
        work = Path(scratch)
        service = UpdateService(game=game).start()
        notifications = Notifications().start()
        try:
            # The shell pipeline first: it also brings the service's code paths up to speed.
            (work / "reference").mkdir()
            reference = seconds(
                f"curl -sS --cacert '{CA_CERT}' -o ref.7z '{service.url('download/0')}' && "
                "7zz x -mmt1 -bso0 -bsp0 -oref ref.7z && "
                "find ref -type f -print0 | xargs -0 md5sum >ref.md5", work / "reference")
            subprocess.run(["rm", "-rf", str(work / "reference")], check=True)

            binaries = Binaries(launcher=launcher, updater=None, fake_game=None,
                                hpatch=FIXTURES / "hpatch" / "hpatch",
                                hpatch_failing=FIXTURES / "hpatch" / "hpatch-failing")
            install = Install(work / "install", binaries)
            (work / "work").mkdir()
            programs = Programs(install, UserDirs(work / "user"), work / "work")
            try:
                window = open_launcher(programs)
                wait_for_launch_block(window, INSTALL)
                start = time.monotonic()
                press_play(window)
                wait_until(lambda: INSTALLED in notice_titles(notifications), 600, "the install", interval=0.01)
                ours = time.monotonic() - start
                report("full install (download + unpack + index)", ours, reference,
                       "curl -o && 7zz x -mmt1 && md5sum")
                wrong = [p for p, data in files.items() if md5((install.root / p).read_bytes()) != md5(data)]
                if wrong:
                    print(f"install WRONG: {len(wrong)} files differ, e.g. {wrong[0]}")

                (work / "sums.md5").write_text("".join(f"{md5(data)}  {path}\n" for path, data in files.items()))
                follow(window, "/settings")
                follow(window, "/settings/game")
                best_ours = best_reference = float("inf")
                for round_number in range(1, rounds + 1):
                    best_reference = min(best_reference,
                                         seconds(f"md5sum -c --quiet '{work / 'sums.md5'}'", install.root))
                    check = game_setting_button(window, "Files integrity")
                    start = time.monotonic()
                    check.click()
                    wait_until(lambda: notice_titles(notifications).count(VERIFIED) >= round_number, 600,
                               "the integrity check", interval=0.01)
                    best_ours = min(best_ours, time.monotonic() - start)
                report(f"integrity check of {len(files)} files (best of {rounds})", best_ours, best_reference,
                       "md5sum -c")
            finally:
                programs.stop_all()
        finally:
            notifications.stop()
            service.stop()
            game.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
