"""Shared parts of the game benchmarks: the generated game, a fresh launcher in its own folders
driven through its real window, and the CPU time of the launcher's processes."""

from __future__ import annotations

import base64
import os
import random
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import Optional

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT))

from tests.e2e.harness import FIXTURES, Binaries, Install, Programs, UserDirs, wait_until  # noqa: E402
from tests.e2e.pages import (INSTALL, INSTALLED, VERIFIED, follow, game_setting_button,  # noqa: E402
                             notice_titles, open_launcher, press_play, wait_for_launch_block)

KIB, MIB = 1024, 1024 * 1024
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# A bench stopped by Ctrl-C or `kill` still ends its launchers and services and removes its scratch
# folders (a shell that starts it in the background would otherwise have it ignore Ctrl-C).
signal.signal(signal.SIGINT, signal.default_int_handler)
signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))


def generate_game(count: int, total: int, seed: int = 7) -> dict:
    """`count` files of about `total` bytes in nested folders: a few large ones, many small ones, a
    third each of noise (textures, sound), text-like data and highly repetitive data."""
    rng = random.Random(seed)
    large = max(1, count // 200)
    large_size = total * 2 // 5 // large
    small_mean = max(8, (total - large * large_size) // max(1, count - large))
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
    subprocess.run(["bash", "-c", command], cwd=cwd, check=True, timeout=1800)
    return time.monotonic() - start


class Crashed(Exception):
    """The launcher ended while it was being driven."""


class FreshLauncher:
    """One launcher in a new game folder with new user folders, started through WebDriver."""

    def __init__(self, launcher: Path, work: Path, notifications):
        self.notifications = notifications
        self.seen = len(notice_titles(notifications))
        binaries = Binaries(launcher=launcher, updater=None, fake_game=None,
                            hpatch=FIXTURES / "hpatch" / "hpatch",
                            hpatch_failing=FIXTURES / "hpatch" / "hpatch-failing")
        shutil.rmtree(work, ignore_errors=True)
        (work / "work").mkdir(parents=True)
        self.install = Install(work / "install", binaries)
        self.programs = Programs(self.install, UserDirs(work / "user"), work / "work")
        self.window = open_launcher(self.programs)

    def _wait(self, condition, timeout: float, message: str) -> None:
        def done():
            if not self.window.running():
                raise Crashed(f"the launcher ended with {self.window.exit_code()} during {message}")
            return condition()
        wait_until(done, timeout, message, interval=0.01)

    def _notices(self, title: str) -> int:
        return notice_titles(self.notifications)[self.seen:].count(title)

    def pid(self) -> int:
        launcher = str(self.install.launcher.resolve())
        pids = [pid for pid in self.programs.processes() if os.readlink(f"/proc/{pid}/exe") == launcher]
        return pids[0]

    def install_game(self, timeout: float = 1800) -> float:
        """Presses the install arrow; seconds until the "Game was installed" notification."""
        wait_for_launch_block(self.window, INSTALL)
        start = time.monotonic()
        press_play(self.window)
        self._wait(lambda: self._notices(INSTALLED) >= 1, timeout, "the install")
        return time.monotonic() - start

    def open_game_settings(self) -> None:
        follow(self.window, "/settings")
        follow(self.window, "/settings/game")

    def verify(self, timeout: float = 1800) -> float:
        """Presses "Files integrity" on the game settings page; seconds until "Game files checked"."""
        before = self._notices(VERIFIED)
        button = game_setting_button(self.window, "Files integrity")
        start = time.monotonic()
        button.click()
        self._wait(lambda: self._notices(VERIFIED) > before, timeout, "the integrity check")
        return time.monotonic() - start

    def stop(self) -> Optional[int]:
        """Ends the launcher; answers its exit status when it had already ended by itself."""
        ended = None if self.window.running() else self.window.exit_code()
        self.programs.stop_all()
        return ended


def process_tree(pid: int) -> list:
    """`pid` and every process below it."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry.name))
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        queue.extend(children.get(current, []))
    return found


def cpu_seconds(pid: int) -> float:
    """User and system CPU time of one process so far."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def process_name(pid: int) -> str:
    return Path(f"/proc/{pid}/comm").read_text().strip()


def cpu_by_process(pid: int) -> dict:
    """name (pid) -> CPU seconds so far, for the launcher and every process it started."""
    times = {}
    for member in process_tree(pid):
        try:
            times[f"{process_name(member)} ({member})"] = cpu_seconds(member)
        except OSError:
            continue
    return times
