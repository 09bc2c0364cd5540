#!/usr/bin/python3
"""Full install and integrity check through the launcher's real window, against the shell tools on
the same generated game served by the fake update service.

  full install     press on the install arrow until the "Game was installed" notification
                   (download, unpack, index)  vs  curl -o && 7zz x -mmt1 && md5sum of every file
  integrity check  press on "Files integrity" until "Game files checked"  vs  md5sum -c

Each round starts a fresh launcher in new folders and times the reference right before it, so the
two of a pair meet the same machine; the ratio printed is the median over the rounds' pairs.

Run by bench/game/run.sh (private X display and session bus).
Arguments: the launcher to start, then the file counts (default 2000 10000 40000).
Environment: QV_BENCH_MIB (100, the game's size), QV_BENCH_ROUNDS (3).
"""

from __future__ import annotations

import os
import statistics
import sys
import tempfile
from pathlib import Path

from common import MIB, Crashed, FreshLauncher, cpu_by_process, generate_game, seconds

from tests.services.dbus_fakes import Notifications
from tests.services.fake_http import CA_CERT
from tests.services.game import GameHistory, md5
from tests.services.update_service import UpdateService

TARGETS = {"install": {2000: 1.5}, "verify": {10000: 2.0}}
DEFAULT_TARGET = {"install": 2.0, "verify": None}


def target_text(kind: str, count: int) -> str:
    target = TARGETS[kind].get(count, DEFAULT_TARGET[kind])
    return f" (target <= {target})" if target else ""


def summary(kind: str, count: int, ours: list, reference: list, against: str) -> None:
    if not ours:
        print(f"{kind} of {count} files: no round completed", flush=True)
        return
    ratio = statistics.median(o / r for o, r in zip(ours, reference))
    per_file = lambda values: statistics.median(values) / count * 1e6  # noqa: E731
    print(f"{kind} of {count} files: launcher {statistics.median(ours):.2f} s ({per_file(ours):.0f} us/file), "
          f"{against} {statistics.median(reference):.2f} s ({per_file(reference):.0f} us/file), "
          f"ratio {ratio:.2f}{target_text(kind, count)}", flush=True)


def cpu_report(before: dict, after: dict, wall: float) -> str:
    used = {name: after[name] - before.get(name, 0.0) for name in after}
    return ", ".join(f"{name.split(' ')[0]} {seconds_used / wall * 100:.0f}%"
                     for name, seconds_used in sorted(used.items(), key=lambda item: -item[1]) if seconds_used > 0.05)


def bench(launcher: Path, count: int, total: int, rounds: int, notifications, scratch: Path) -> None:
    print(f"generating a game of {count} files, {total // MIB} MiB ...", flush=True)
    files = generate_game(count, total)
    game = GameHistory(files, base_folders=["data/empty"])
    archive = game.full_archive(0)
    print(f"game: {len(files)} files, {sum(map(len, files.values())) / MIB:.1f} MiB, "
          f"archive {len(archive) / MIB:.1f} MiB", flush=True)
    sums = scratch / "sums.md5"
    sums.write_text("".join(f"{md5(data)}  {path}\n" for path, data in files.items()))
    service = UpdateService(game=game).start()
    results = {"install": ([], []), "verify": ([], [])}
    try:
        for round_number in range(1, rounds + 1):
            reference_dir = scratch / "reference"
            reference_dir.mkdir()
            results["install"][1].append(seconds(
                f"curl -sS --cacert '{CA_CERT}' -o ref.7z '{service.url('download/0')}' && "
                "7zz x -mmt1 -bso0 -bsp0 -oref ref.7z && "
                "find ref -type f -print0 | xargs -0 md5sum >ref.md5", reference_dir))
            seconds(f"rm -rf '{reference_dir}'", scratch)

            run = FreshLauncher(launcher, scratch / "launcher", notifications)
            try:
                pid = run.pid()
                before = cpu_by_process(pid)
                took = run.install_game()
                results["install"][0].append(took)
                print(f"  round {round_number}: install {took:.2f} s; CPU during it: "
                      f"{cpu_report(before, cpu_by_process(pid), took)}", flush=True)
                if round_number == 1:
                    wrong = [p for p, data in files.items() if md5((run.install.root / p).read_bytes()) != md5(data)]
                    if wrong:
                        print(f"  install WRONG: {len(wrong)} files differ, e.g. {wrong[0]}", flush=True)
                run.open_game_settings()
                results["verify"][1].append(seconds(f"md5sum -c --quiet '{sums}'", run.install.root))
                results["verify"][0].append(run.verify())
            except Crashed as crash:  # the round's unfinished pair is left out
                print(f"  round {round_number}: CRASH: {crash}", flush=True)
                for ours, reference in results.values():
                    del reference[len(ours):]
            finally:
                run.stop()
    finally:
        service.stop()
        game.close()
    summary("install", count, *results["install"], "curl -o && 7zz x -mmt1 && md5sum")
    summary("verify", count, *results["verify"], "md5sum -c")


def main() -> int:
    launcher = Path(sys.argv[1]).resolve()
    counts = [int(arg) for arg in sys.argv[2:]] or [2000, 10000, 40000]
    total = int(os.environ.get("QV_BENCH_MIB", "100")) * MIB
    rounds = int(os.environ.get("QV_BENCH_ROUNDS", "3"))
    notifications = Notifications().start()
    try:
        for count in counts:
            with tempfile.TemporaryDirectory(prefix="qv-bench-game-") as scratch:
                bench(launcher, count, total, rounds, notifications, Path(scratch))
    finally:
        notifications.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
