"""The game flow in the launcher's real window against the fake update service: install, updates,
a failing patch tool, updates cut short by a killed launcher, the integrity check, uninstall and the
game's start.

What the player sees is read from the launch block (icon, whether it takes presses, the striped
overlay) and from the notifications that reach the fake notification server; what the launcher did
is read from the game folder, files.db, the update service's request log and the patch tool's log.
"""

from __future__ import annotations

import collections
import contextlib
import json
import os
import signal
import sqlite3

import pytest

from tests.e2e.harness import wait_until
from tests.e2e.pages import (DELETED, FOUND_UPDATE, INSTALL, INSTALLED, PLAY, REPAIRED, RUNNING, START_FAILED,
                             UPDATED, VERIFIED, close, console_lines, follow, game_setting_button, launch_block,
                             note_replies_taken_in, notice_titles, notices_so_far, open_launcher, press_play,
                             record_console, wait_for_launch_block, wait_for_notice, wait_for_process_checks,
                             wait_for_reply_taken_in)
from tests.services.game import GAME_EXE, NON_ASCII_FILE, GameHistory, md5, sample_game

OWN_FILES = {"launcher", "updater", "bin/hpatch"}
OWN_FOLDERS = {"bin"}
LEVEL1 = "data/levels/level1.dat"
SETTINGS = "config/settings.ini"

# ----- what the player does

def install_game(window, notifications) -> None:
    wait_for_launch_block(window, INSTALL)
    press_play(window)
    wait_for_notice(notifications, INSTALLED)
    wait_for_launch_block(window, PLAY)


def restart(programs, window):
    assert close(window) == 0
    window.quit()
    return open_launcher(programs)


def open_game_settings(window) -> None:
    follow(window, "/settings")
    follow(window, "/settings/game")


def kill(programs, window) -> None:
    launcher = str(programs.install.launcher.resolve())
    pids = [pid for pid in programs.processes() if os.readlink(f"/proc/{pid}/exe") == launcher]
    assert len(pids) == 1, pids
    os.kill(pids[0], signal.SIGKILL)
    assert window.exit_code() == -signal.SIGKILL
    window.quit()


# ----- what the launcher did

def disk_state(install) -> dict:
    """The game folder's files (path -> MD5) and folders, the launcher's own left out."""
    files, folders = {}, set()
    for path in install.root.rglob("*"):
        rel = str(path.relative_to(install.root))
        if path.is_dir():
            folders.add(rel)
        else:
            files[rel] = md5(path.read_bytes())
    return {"files": {k: v for k, v in files.items() if k not in OWN_FILES}, "folders": folders - OWN_FOLDERS}


def index_state(user_dirs) -> dict:
    db = user_dirs.app_data / "files.db"
    with contextlib.closing(sqlite3.connect(f"file:{db}?mode=ro", uri=True)) as connection:
        return {"files": dict(connection.execute("SELECT file, md5 FROM files")),
                "folders": {row[0] for row in connection.execute("SELECT folder FROM folders")}}


def game_at(history: GameHistory, version: int) -> dict:
    return {"files": {path: md5(content) for path, content in history.files_at(version).items()},
            "folders": history.folders_at(version)}


def assert_game_is(history, version, install, user_dirs, window) -> None:
    expected = game_at(history, version)
    assert disk_state(install) == expected
    assert index_state(user_dirs) == expected
    assert window.local_storage("update_time") == str(history.time_of(version))


def temporary_files(install, user_dirs) -> list:
    cache = user_dirs.app_cache
    left = [p.name for p in cache.iterdir() if p.name in ("temp.7z", "download.7z") or p.name.startswith("patch_")]
    left += [str(p.relative_to(install.root)) for p in install.root.rglob("*")
             if p.name.endswith("_new") or p.name == ".quorvane-staging"]
    return left


def archive_requests(services) -> list:
    return [r.path for r in services.updates.requests if r.path.startswith("download/") or r.path == "files"]


def patched_files(programs, install) -> collections.Counter:
    log = programs.work / "hpatch.log"
    lines = log.read_text().splitlines() if log.exists() else []
    return collections.Counter(os.path.relpath(line.split("\t")[1], install.root) for line in lines)


@contextlib.contextmanager
def serving(services, history: GameHistory, published: int):
    original = services.updates.game
    services.updates.game, services.updates.published = history, published
    try:
        yield history
    finally:
        services.updates.game = original
        history.close()


# ----- install

def test_first_start_offers_the_install_and_a_press_installs_exactly_the_game(
        programs, services, install, user_dirs, notifications):
    # The player's own files beside the launcher, before the game arrives.
    (install.root / "notes.txt").write_text("mine")
    (install.root / "saves").mkdir()
    (install.root / "saves" / "slot1.sav").write_bytes(b"\x01\x02")
    window = open_launcher(programs)
    wait_for_launch_block(window, INSTALL)
    assert window.local_storage("update_time") == "0"

    press_play(window)
    wait_for_notice(notifications, INSTALLED)
    wait_for_launch_block(window, PLAY)

    game = services.updates.game
    expected = game_at(game, services.updates.published)
    assert index_state(user_dirs) == expected  # the launcher's and the player's files are not in it
    on_disk = disk_state(install)
    assert on_disk["files"] == {**expected["files"], "notes.txt": md5(b"mine"), "saves/slot1.sav": md5(b"\x01\x02")}
    assert on_disk["folders"] == expected["folders"] | {"saves"}
    assert (install.root / NON_ASCII_FILE).read_bytes() == game.files_at(services.updates.published)[NON_ASCII_FILE]
    assert os.access(install.root / GAME_EXE, os.X_OK)
    assert window.local_storage("update_time") == str(services.updates.current_time)
    assert temporary_files(install, user_dirs) == []
    assert archive_requests(services) == ["download/0"]
    assert [(n["summary"], n["body"]) for n in notifications.notifications] == \
        [(INSTALLED, "Game was successfully installed!")]


# ----- updates

def test_two_pending_updates_apply_in_order(programs, services, install, user_dirs, notifications):
    game = services.updates.game
    services.updates.published = 0
    window = open_launcher(programs)
    install_game(window, notifications)
    assert_game_is(game, 0, install, user_dirs, window)

    services.updates.published = 2
    window = restart(programs, window)
    wait_for_notice(notifications, FOUND_UPDATE)
    wait_for_launch_block(window, INSTALL)
    before = len(archive_requests(services))
    press_play(window)
    wait_for_notice(notifications, UPDATED)
    wait_for_launch_block(window, PLAY)

    first, second = (str(i) for i in services.updates.update_ids())
    assert archive_requests(services)[before:] == [f"download/{first}", "files", f"download/{second}"]
    fetched = services.updates.requests_for(path="files")[0]
    assert fetched.header("Content-Type") == "application/json"
    assert sorted(json.loads(fetched.body)["files"]) == ["data/new/added.bin", "readme.txt"]
    assert_game_is(game, 2, install, user_dirs, window)
    assert not (install.root / "data/levels/deep").exists()
    assert (install.root / "data/empty").is_dir()
    assert patched_files(programs, install) == {LEVEL1: 2, NON_ASCII_FILE: 1, SETTINGS: 1}
    assert temporary_files(install, user_dirs) == []


@pytest.mark.parametrize("failing, good", [("*", 0), ("*/settings.ini", 1)],
                         ids=["every patch fails", "second update fails"])
def test_a_failing_patch_tool_keeps_the_files_and_the_last_good_update(
        programs, services, install, user_dirs, notifications, failing, good):
    game = services.updates.game
    services.updates.published = 0
    window = open_launcher(programs)
    install_game(window, notifications)

    services.updates.published = 2
    install.use_hpatch(failing=True)
    programs.env["QV_HPATCH_FAIL"] = failing
    window = restart(programs, window)
    wait_for_launch_block(window, INSTALL)
    record_console(window)
    press_play(window)
    wait_until(lambda: any("Failed patching file:" in line for line in console_lines(window, "error")),
               message="the failed patch to be reported")
    wait_for_launch_block(window, PLAY)

    assert UPDATED not in [n["summary"] for n in notices_so_far(window, notifications)]
    assert_game_is(game, good, install, user_dirs, window)
    assert temporary_files(install, user_dirs) == []
    first, second = (str(i) for i in services.updates.update_ids())
    assert archive_requests(services) == ["download/0", f"download/{first}"] + (
        ["files", f"download/{second}"] if good else [])


# ----- updates cut short

# Stops the page once it has put both patched files of the first update in place, before it records
# them: on the console line of the second, a synchronous request to a gate of the fake update service
# holds the page's only thread until the test lets the gate go.
_HOLD_AFTER_PATCHING = """
const [gate, files] = arguments;
const patched = new Set();
const original = console.log.bind(console);
console.log = (...args) => {
    original(...args);
    if (args[0] !== 'Patched') return;
    patched.add(args[1]);
    if (!files.every((file) => patched.has(file))) return;
    const request = new XMLHttpRequest();
    request.open('GET', gate, false);
    try { request.send(); } catch {}
};
"""


@pytest.mark.parametrize("moment", ["between updates", "before files are replaced", "after files are replaced"])
def test_an_update_cut_short_by_a_killed_launcher_completes_at_the_next_start(
        programs, services, install, user_dirs, notifications, binaries, moment):
    history = sample_game(binaries.fake_game)
    with serving(services, history, published=0):
        window = open_launcher(programs)
        install_game(window, notifications)
        services.updates.published = 2
        window = restart(programs, window)
        wait_for_launch_block(window, INSTALL)
        first, second = (str(i) for i in services.updates.update_ids())

        held = {"between updates": f"download/{second}", "before files are replaced": "files"}.get(moment)
        if held:
            route = services.updates.route(held, method="POST" if held == "files" else "GET")
            route.hang = True
            press_play(window)
            services.updates.wait_for_request(lambda r: r.path == held)
            kill(programs, window)
            route.release()
        else:
            gate = services.updates.gate("patched")
            window.script(_HOLD_AFTER_PATCHING, services.updates.url("gate/patched"), [LEVEL1, NON_ASCII_FILE])
            press_play(window)
            gate.wait_until_held()
            # Held where it is meant to be killed: files replaced, their rows not yet.
            wanted = history.files_at(1)
            assert {path: (install.root / path).read_bytes() for path in (LEVEL1, NON_ASCII_FILE)} == \
                {path: wanted[path] for path in (LEVEL1, NON_ASCII_FILE)}
            kill(programs, window)
            gate.release()
            assert index_state(user_dirs)["files"][LEVEL1] == md5(history.files_at(0)[LEVEL1])

        before = len(archive_requests(services))
        window = open_launcher(programs)
        wait_for_launch_block(window, INSTALL)
        press_play(window)
        wait_for_notice(notifications, UPDATED)
        wait_for_launch_block(window, PLAY)

        assert_game_is(history, 2, install, user_dirs, window)
        assert temporary_files(install, user_dirs) == []
        again = archive_requests(services)[before:]
        if moment == "between updates":
            assert again == [f"download/{second}"]  # the completed update is not applied again
        else:
            assert again[0] == f"download/{first}" and again[-1] == f"download/{second}"


# ----- what killed work left

def test_what_killed_work_left_goes_at_the_next_start_and_nothing_else(
        programs, services, install, user_dirs, notifications, tmp_path):
    game = services.updates.game
    window = open_launcher(programs)
    install_game(window, notifications)
    assert close(window) == 0
    window.quit()

    cache = user_dirs.app_cache
    outside = tmp_path / "outside"
    (outside / "level").mkdir(parents=True)
    (outside / "archive.7z").write_bytes(b"the player's archive")
    (outside / "level" / "mine.dat").write_bytes(b"the player's level")
    leftovers = {cache / "temp.7z": b"the whole game", cache / "patch_1765780800.7z": b"a patch",
                 cache / "patch_1765780800" / "data" / "levels" / "level1.dat.p": b"a diff",
                 install.root / ".quorvane-staging" / "data" / "levels" / "level1.dat": b"half a game"}
    look_alikes = {cache / "patch_notes.7z": b"mine", cache / "temp.7z.old": b"mine",
                   install.root / ".quorvane-staging-x": b"mine", install.root / "notes.txt": b"mine"}
    for path, content in {**leftovers, **look_alikes}.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    # Links in leftovers' places, and one inside a leftover folder: each goes as itself.
    (cache / "download.7z").symlink_to(outside / "archive.7z")
    (cache / "patch_1765784400").symlink_to(outside / "level")
    (install.root / ".quorvane-staging" / "out").symlink_to(outside / "level")

    # A second start hands over to the running launcher: the work under way there keeps its files.
    window = open_launcher(programs)
    wait_for_launch_block(window, PLAY)
    gone = [cache / "temp.7z", cache / "download.7z", cache / "patch_1765780800.7z", cache / "patch_1765780800",
            cache / "patch_1765784400", install.root / ".quorvane-staging"]
    assert [path for path in gone if os.path.lexists(path)] == []
    (cache / "temp.7z").write_bytes(b"an install under way")
    assert programs.run(args=("--second-start",)).returncode == 0
    assert (cache / "temp.7z").read_bytes() == b"an install under way"
    (cache / "temp.7z").unlink()

    expected = game_at(game, services.updates.published)
    assert index_state(user_dirs) == expected
    on_disk = disk_state(install)
    assert on_disk["files"] == {**expected["files"], ".quorvane-staging-x": md5(b"mine"), "notes.txt": md5(b"mine")}
    assert on_disk["folders"] == expected["folders"]
    assert window.local_storage("update_time") == str(services.updates.current_time)
    assert {path: path.read_bytes() for path in look_alikes} == look_alikes
    assert sorted(str(p.relative_to(outside)) for p in outside.rglob("*")) == \
        ["archive.7z", "level", "level/mine.dat"]
    assert (outside / "archive.7z").read_bytes() == b"the player's archive"
    assert (outside / "level" / "mine.dat").read_bytes() == b"the player's level"


# ----- integrity check

def test_integrity_check_repairs_a_deleted_and_a_changed_file(programs, services, install, user_dirs, notifications):
    game = services.updates.game
    window = open_launcher(programs)
    install_game(window, notifications)
    (install.root / LEVEL1).unlink()
    (install.root / NON_ASCII_FILE).write_text("changed by hand")
    (install.root / "notes.txt").write_text("mine")  # not the game's: never checked

    open_game_settings(window)
    game_setting_button(window, "Files integrity").click()
    wait_for_notice(notifications, REPAIRED)
    fetched = services.updates.requests_for(path="files")
    assert sorted(json.loads(fetched[0].body)["files"]) == sorted([LEVEL1, NON_ASCII_FILE])
    wait_until(lambda: index_state(user_dirs)["files"] == game_at(game, 2)["files"], message="the index")
    assert disk_state(install)["files"] == {**game_at(game, 2)["files"], "notes.txt": md5(b"mine")}

    game_setting_button(window, "Files integrity").click()
    wait_for_notice(notifications, VERIFIED)
    assert len(services.updates.requests_for(path="files")) == 1
    assert temporary_files(install, user_dirs) == []


def test_an_update_found_while_a_repair_runs_is_offered_once_it_ends(
        programs, services, install, user_dirs, notifications):
    updates = services.updates
    updates.published = 1
    window = open_launcher(programs)
    install_game(window, notifications)
    (install.root / LEVEL1).write_text("changed by hand")
    installed = updates.current_time

    # The first of the periodic update checks, at the next start, is held so that its answer comes
    # while the repair runs (the page waits 15 s for it, which the steps below take a few of).
    check = updates.route(f"updates/{installed}")
    check.hang = True
    window = restart(programs, window)
    check.wait_until_held()
    note_replies_taken_in(window)
    record_console(window)
    open_game_settings(window)
    repair = updates.route("files", method="POST")
    repair.hang = True
    game_setting_button(window, "Files integrity").click()
    repair.wait_until_held()

    updates.published = 2  # an update is published meanwhile, and the check finds it
    check.hang = False
    wait_for_reply_taken_in(window, f"updates/{installed}")
    # The update being found while the game files are busy is not offered yet, nor asked for again.
    assert FOUND_UPDATE not in [n["summary"] for n in notices_so_far(window, notifications)]
    assert len(updates.requests_for(path=f"updates/{installed}")) == 1

    repair.hang = False
    wait_for_notice(notifications, REPAIRED)
    follow(window, "/")
    wait_for_launch_block(window, INSTALL)  # the download arrow: the update waits for a press
    wait_for_notice(notifications, FOUND_UPDATE)
    # Asked once more when the repair ended, and then no more: a repeat would come as soon as the
    # check ends, so it would show by the time the process poll has looked twice more.
    wait_for_process_checks(window)
    assert len(updates.requests_for(path=f"updates/{installed}")) == 2
    assert notice_titles(notifications).count(FOUND_UPDATE) == 1


# ----- uninstall

def test_uninstall_removes_exactly_the_games_files(programs, services, install, user_dirs, notifications):
    window = open_launcher(programs)
    install_game(window, notifications)
    mine = {"notes.txt": b"mine", "data/levels/my level.sav": b"progress", "saves/slot1.sav": b"\x01"}
    for path, content in mine.items():
        (install.root / path).parent.mkdir(parents=True, exist_ok=True)
        (install.root / path).write_bytes(content)
    own = {path: (install.root / path).read_bytes() for path in OWN_FILES if (install.root / path).exists()}

    open_game_settings(window)
    game_setting_button(window, "Delete game").click()
    wait_for_notice(notifications, DELETED)

    assert disk_state(install) == {"files": {path: md5(content) for path, content in mine.items()},
                                   "folders": {"data", "data/levels", "saves"}}
    assert {path: (install.root / path).read_bytes() for path in own} == own
    assert index_state(user_dirs)["files"] == {}
    assert window.local_storage("update_time") == "0"
    follow(window, "/")
    wait_for_launch_block(window, INSTALL)


# ----- starting the game

def game_record(programs) -> list:
    record = programs.work / "game.record"
    return [line.split()[0] for line in record.read_text().splitlines()] if record.exists() else []


def game_processes(programs) -> list:
    """Running games: a start has put one in place by the time the launcher answers it."""
    return programs.processes(GAME_EXE)


def test_play_starts_the_game_shows_it_running_and_returns_when_it_exits(
        programs, services, install, notifications):
    stop_file = programs.work / "stop-game"
    programs.env["QV_GAME_STOP_FILE"] = str(stop_file)
    window = open_launcher(programs)
    record_console(window)
    install_game(window, notifications)

    press_play(window)
    wait_until(lambda: game_record(programs) == ["started"], message="the game to start")
    started = (programs.work / "game.record").read_text().split()
    assert started[2] == str(install.root)  # run from the game folder
    wait_for_launch_block(window, RUNNING)
    # A press that reaches the block while the game runs starts nothing: a start would have been
    # answered before the process poll looks again.
    window.script("document.getElementById('play-button-animation').parentElement.click()")
    wait_for_process_checks(window)
    assert game_record(programs) == ["started"]
    assert len(game_processes(programs)) == 1
    assert launch_block(window) == RUNNING

    stop_file.touch()
    wait_until(lambda: game_record(programs) == ["started", "stopped"], message="the game to stop")
    wait_for_launch_block(window, PLAY)


@pytest.mark.parametrize("case", ["missing", "missing and the reinstall fails", "cannot start"])
def test_a_game_that_does_not_start_never_loops_into_reinstalls(
        programs, services, install, notifications, case):
    window = open_launcher(programs)
    record_console(window)
    install_game(window, notifications)
    exe = install.root / GAME_EXE
    if case == "cannot start":
        exe.chmod(0o644)  # no program to open it with either
    else:
        exe.unlink()
    if case == "missing and the reinstall fails":
        services.updates.route("download/0").set(status=404, body=b"<html>Not found</html>")

    press_play(window)
    if case == "missing":
        wait_for_notice(notifications, INSTALLED, count=2)
        assert os.access(exe, os.X_OK)
    elif case == "cannot start":
        wait_for_notice(notifications, START_FAILED)
    wait_for_launch_block(window, PLAY)
    # The failed start left the process poll running; a loop would begin as the press's work ends,
    # so it would show by the time the poll has looked twice more.
    wait_for_process_checks(window)
    assert archive_requests(services) == ["download/0"] * (1 if case == "cannot start" else 2)
    titles = [n["summary"] for n in notices_so_far(window, notifications)]
    assert titles.count(INSTALLED) == (2 if case == "missing" else 1)
    assert game_record(programs) == []
    assert game_processes(programs) == []
    assert launch_block(window) == PLAY
