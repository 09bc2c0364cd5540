"""A generated game and its update history, packed the way the update service hands it out.

Archives are made with Debian's `7zz`, binary diffs with `bsdiff`. A patch archive mirrors the game
folder: "<path>.p" holds a diff from the installed file to its new version, "<path>.m" asks for the
file to be fetched whole, "<path>.d" deletes it; any other entry is ignored by the launcher.
"""

from __future__ import annotations

import atexit
import dataclasses
import hashlib
import os
import random
import shutil
import subprocess
import tempfile
import threading
from pathlib import Path, PurePosixPath
from typing import Iterable, Optional, Union

Content = Union[bytes, str, Path]

GAME_EXE = "Quorvane.exe"
BASE_TIME = 1_717_000_000


def _bytes(content: Content) -> bytes:
    if isinstance(content, Path):
        return content.read_bytes()
    return content.encode("utf-8") if isinstance(content, str) else content


def md5(data: bytes) -> str:
    return hashlib.md5(data).hexdigest()


def check_relative(path: str) -> str:
    """A game-relative path with "/" separators; refuses anything that could leave the game folder."""
    path = path.replace("\\", "/")
    pure = PurePosixPath(path)
    if not path or pure.is_absolute() or ".." in pure.parts or ":" in pure.parts[0]:
        raise ValueError(f"not a game-relative path: {path!r}")
    return str(pure)


@dataclasses.dataclass
class Patch:
    """Bring the file to `content` with a binary diff (".p")."""
    content: Content


@dataclasses.dataclass
class Fetch:
    """The file is to be fetched whole from the files endpoint (".m"); it may be new."""
    content: Content


@dataclasses.dataclass
class Delete:
    """Remove the file (".d")."""


@dataclasses.dataclass
class GameUpdate:
    id: int
    changes: dict  # relative path -> Patch | Fetch | Delete
    ignored: dict = dataclasses.field(default_factory=dict)  # extra entries the launcher skips


def pack_7z(root: Path, archive: Path, entries: Optional[Iterable[str]] = None) -> None:
    """Pack `entries` (relative to `root`), or everything under it, with entry names relative to it."""
    archive.unlink(missing_ok=True)
    names = list(entries) if entries is not None else ["."]
    command = ["7zz", "a", "-t7z", "-mx=1", "-bd", "-bso0", "-bsp0", str(archive), "--", *names]
    env = dict(os.environ, LC_ALL="C.UTF-8")
    subprocess.run(command, cwd=root, env=env, check=True)


def write_tree(root: Path, files: dict, folders: Iterable[str] = ()) -> None:
    for folder in folders:
        (root / folder).mkdir(parents=True, exist_ok=True)
    for rel, content in files.items():
        target = root / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        data = _bytes(content)
        target.write_bytes(data)
        if data.startswith((b"#!", b"\x7fELF")):  # programs keep their execute bits in the archive
            target.chmod(0o755)


class GameHistory:
    """A base version of the game plus a list of updates, with every archive made on demand."""

    def __init__(self, base_files: dict, base_folders: Iterable[str] = (), base_time: int = BASE_TIME,
                 updates: Iterable[GameUpdate] = ()):
        self.base_time = base_time
        self.base_files = {check_relative(p): _bytes(c) for p, c in base_files.items()}
        self.base_folders = [check_relative(f) for f in base_folders]
        self.updates: list = list(updates)
        self._work = Path(tempfile.mkdtemp(prefix="qv-game-"))
        self._cache: dict = {}
        self._lock = threading.Lock()
        atexit.register(self.close)

    def close(self) -> None:
        shutil.rmtree(self._work, ignore_errors=True)

    # ----- versions: 0 is the base, k is the game after the first k updates

    def time_of(self, version: int) -> int:
        return self.base_time if version == 0 else int(self.updates[version - 1].id)

    def files_at(self, version: int) -> dict:
        files = dict(self.base_files)
        for update in self.updates[:version]:
            for rel, change in update.changes.items():
                rel = check_relative(rel)
                if isinstance(change, Delete):
                    files.pop(rel, None)
                else:
                    files[rel] = _bytes(change.content)
        return files

    def folders_at(self, version: int) -> set:
        """Every folder of the game at that version, the empty ones of the base included."""
        folders = set(self.base_folders)
        for rel in self.files_at(version):
            parent = PurePosixPath(rel).parent
            while str(parent) != ".":
                folders.add(str(parent))
                parent = parent.parent
        return folders

    # ----- archives (cached bytes)

    def _cached(self, key, build) -> bytes:
        with self._lock:
            if key not in self._cache:
                self._cache[key] = build()
            return self._cache[key]

    def _scratch(self, name: str) -> Path:
        path = Path(tempfile.mkdtemp(prefix=name + "-", dir=self._work))
        return path

    def full_archive(self, version: int) -> bytes:
        def build():
            root = self._scratch(f"full{version}")
            write_tree(root / "tree", self.files_at(version), self.base_folders)
            pack_7z(root / "tree", root / "full.7z")
            data = (root / "full.7z").read_bytes()
            shutil.rmtree(root)
            return data
        return self._cached(("full", version), build)

    def patch_archive(self, version: int) -> bytes:
        """The archive of the update that turns version-1 into `version`."""
        def build():
            update = self.updates[version - 1]
            before = self.files_at(version - 1)
            root = self._scratch(f"patch{version}")
            tree = root / "tree"
            tree.mkdir()
            for rel, change in update.changes.items():
                rel = check_relative(rel)
                entry = tree / rel
                entry.parent.mkdir(parents=True, exist_ok=True)
                if isinstance(change, Patch):
                    if rel not in before:
                        raise ValueError(f"update {update.id} patches {rel}, which does not exist yet")
                    old, new = root / "old", root / "new"
                    old.write_bytes(before[rel])
                    new.write_bytes(_bytes(change.content))
                    subprocess.run(["bsdiff", str(old), str(new), str(entry) + ".p"], check=True)
                elif isinstance(change, Fetch):
                    Path(str(entry) + ".m").write_bytes(b"")
                else:
                    Path(str(entry) + ".d").write_bytes(b"")
            write_tree(tree, {check_relative(p): c for p, c in update.ignored.items()})
            pack_7z(tree, root / "patch.7z")
            data = (root / "patch.7z").read_bytes()
            shutil.rmtree(root)
            return data
        return self._cached(("patch", version), build)

    def files_archive(self, version: int, paths: list) -> bytes:
        """An archive holding each listed file of that version at its relative path."""
        files = self.files_at(version)
        wanted = [check_relative(p) for p in paths]
        missing = [p for p in wanted if p not in files]
        if missing:
            raise KeyError(", ".join(missing))
        root = self._scratch("files")
        write_tree(root / "tree", {p: files[p] for p in wanted})
        pack_7z(root / "tree", root / "files.7z", dict.fromkeys(wanted))
        data = (root / "files.7z").read_bytes()
        shutil.rmtree(root)
        return data


def archive_of(files: dict, folders: Iterable[str] = ()) -> bytes:
    """A 7z archive of the given files (relative path -> content), e.g. a launcher's files."""
    with tempfile.TemporaryDirectory(prefix="qv-archive-") as work:
        root = Path(work)
        write_tree(root / "tree", {check_relative(p): c for p, c in files.items()}, folders)
        pack_7z(root / "tree", root / "out.7z")
        return (root / "out.7z").read_bytes()


def _noise(seed: int, size: int) -> bytes:
    return random.Random(seed).randbytes(size)


NON_ASCII_FILE = "data/textures/Файл с пробелами.txt"


def sample_game(game_exe: Optional[Path] = None, base_time: int = BASE_TIME) -> GameHistory:
    """The sample game: nested folders, an empty folder, a file whose name has spaces and non-ASCII
    letters, the executable, and two updates that mix patched, fetched, deleted and ignored entries.

    `game_exe` is the built stand-in game; without it the executable is a small shell script.
    """
    exe = game_exe.read_bytes() if game_exe else b"#!/bin/sh\nexec sleep 3600\n"
    level1 = _noise(1, 48 * 1024)
    base = {
        GAME_EXE: exe,
        "readme.txt": "Quorvane\nVersion 1\n",
        "config/settings.ini": "[video]\nwidth=1280\nheight=720\n",
        "data/levels/level1.dat": level1,
        "data/levels/deep/nested/level2.dat": _noise(2, 8 * 1024),
        NON_ASCII_FILE: "Текстуры: версия 1\n",
        "data/sound effects/jump.wav": _noise(3, 4 * 1024),
    }
    level1_v2 = level1[:20_000] + _noise(4, 512) + level1[20_000:]
    level1_v3 = level1_v2[:1000] + b"three" + level1_v2[1000:40_000]
    updates = [
        GameUpdate(base_time + 3600, {
            "data/levels/level1.dat": Patch(level1_v2),
            NON_ASCII_FILE: Patch("Текстуры: версия 2\n"),
            "readme.txt": Fetch("Quorvane\nVersion 2\n"),
            "data/new/added.bin": Fetch(_noise(5, 2048)),
        }, ignored={"changelog.txt": "Update 2\n"}),
        GameUpdate(base_time + 7200, {
            "data/levels/level1.dat": Patch(level1_v3),
            "config/settings.ini": Patch("[video]\nwidth=1920\nheight=1080\n"),
            "data/levels/deep/nested/level2.dat": Delete(),
        }, ignored={"notes.md": "Update 3\n"}),
    ]
    return GameHistory(base, base_folders=["data/empty"], base_time=base_time, updates=updates)
