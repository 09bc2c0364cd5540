"""The updater in its real window against the fake update service: it fetches the launcher archive,
swaps the launcher's files in and starts the launcher; a failure leaves the old launcher whole."""

import os
import subprocess
from pathlib import Path

import pytest

from tests.e2e.harness import plant_leftovers, wait_until

UPDATER_ID = "username.ostrel.updater"


@pytest.fixture
def new_launcher(binaries) -> bytes:
    # The stand-in game records its start, which proves the new launcher ran.
    if not binaries.fake_game or not binaries.updater:
        pytest.skip("the updater and the stand-in program come from the test build")
    return Path(binaries.fake_game).read_bytes()


def run_updater(programs):
    window = programs.start("updater", wait_for_bridge=False)
    return window, window.exit_code()


def starts(programs) -> list:
    record = programs.work / "game.record"
    return [line.split() for line in record.read_text().splitlines()] if record.exists() else []


def archive(tmp_path: Path, files: dict) -> bytes:
    """Stored (not compressed), one stream per file, in the given order."""
    root = tmp_path / "archive-tree"
    for name, content in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(content)
    out = tmp_path / "launcher.7z"
    subprocess.run(["7zz", "a", "-t7z", "-mx=0", "-ms=off", "-bso0", "-bsp0", str(out), *files],
                   cwd=root, check=True)
    return out.read_bytes()


def test_updater_swaps_in_the_new_launcher_and_starts_it(programs, services, install, user_dirs, new_launcher):
    services.updates.launcher_files = {"launcher": new_launcher, "resources/readme.txt": b"new"}
    download = services.updates.route("download/launcher/0")
    download.hang = True  # hold the download while the window is looked at
    window = programs.start("updater", wait_for_bridge=False)
    services.updates.wait_for_request(lambda r: r.path == "download/launcher/0")
    rect = window.driver.get_window_rect()
    assert (rect["width"], rect["height"]) == (300, 350)
    assert window.is_visible()
    assert window.script("return document.getElementById('ph1').textContent") == "Downloading"
    download.hang = False

    assert window.exit_code() == 0
    assert install.launcher.read_bytes() == new_launcher
    assert os.access(install.launcher, os.X_OK)
    assert (install.root / "resources" / "readme.txt").read_bytes() == b"new"
    assert (user_dirs.cache / UPDATER_ID / "launcher.7z").is_file()
    wait_until(lambda: starts(programs), message="the new launcher to start")
    assert starts(programs)[0][2] == str(install.root)


def test_start_removes_what_killed_commands_left_in_the_cache(programs, services, user_dirs, new_launcher):
    cache = user_dirs.cache / UPDATER_ID
    staying = plant_leftovers(cache)
    download = services.updates.route("download/launcher/0")
    download.hang = True  # the page has asked for the archive: the start is over
    window = programs.start("updater", wait_for_bridge=False)
    services.updates.wait_for_request(lambda r: r.path == "download/launcher/0")
    assert {p.name for p in cache.iterdir()} - {"webview"} == staying
    download.hang = False
    assert window.exit_code() == 0


@pytest.mark.parametrize("failure", ["not found", "damaged", "second file damaged"])
def test_a_failed_update_leaves_the_old_launcher_runnable(programs, services, install, tmp_path,
                                                          new_launcher, failure):
    old = install.launcher.read_bytes()
    download = services.updates.route("download/launcher/0")
    if failure == "not found":
        download.status = 404
        download.body = b"<html><body>Not found</body></html>"
    elif failure == "damaged":
        download.body = b"7z\xbc\xaf\x27\x1c" + b"\x00" * 64
    else:
        second = b"second file " * 1000
        body = bytearray(archive(tmp_path, {"launcher": new_launcher, "zz-data.bin": second}))
        at = bytes(body).index(second[:64])
        body[at + 10] ^= 0xFF  # the launcher unpacks fine; the next file fails its check
        download.body = bytes(body)

    _, code = run_updater(programs)
    assert code == 0
    assert install.launcher.read_bytes() == old
    assert not (install.root / "zz-data.bin").exists()
    # A launcher the updater started would be running by the time the updater has ended.
    assert programs.processes() == []
    assert starts(programs) == []
    assert not [p for p in install.root.iterdir() if p.name.startswith(".")], "temporary files left"


def test_an_archive_with_a_new_updater_replaces_the_running_updater(programs, services, install, new_launcher):
    new_updater = Path(install.updater).read_bytes() + b"\0new build"
    services.updates.launcher_files = {"launcher": new_launcher, "updater": new_updater}
    _, code = run_updater(programs)
    assert code == 0
    assert install.updater.read_bytes() == new_updater
    assert install.launcher.read_bytes() == new_launcher
    wait_until(lambda: starts(programs), message="the new launcher to start")


def test_launcher_hands_over_to_the_updater_which_starts_the_new_launcher(programs, services, install,
                                                                          new_launcher):
    """launcher (old version) -> updater -> new launcher, all in real windows."""
    services.updates.launcher_version = "2.2.0"
    services.updates.launcher_files = {"launcher": new_launcher}
    window = programs.start("launcher")
    assert window.exit_code() == 0
    services.updates.wait_for_request(lambda r: r.path == "download/launcher/0")
    wait_until(lambda: starts(programs), message="the new launcher to start")
    assert install.launcher.read_bytes() == new_launcher
    assert starts(programs)[0][2] == str(install.root)
    # The version was asked once, and the archive fetched once.
    assert [r.path for r in services.updates.requests].count("download/launcher/0") == 1
