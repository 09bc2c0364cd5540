"""The launcher's five game-file commands called from the page through the bridge, each with a call
that succeeds and one that fails, with the exact replies the pages rely on."""

import hashlib
import json
import shutil
import subprocess

from tests.e2e.harness import InvokeError, plant_leftovers


def reply(window, name, args):
    try:
        return ("value", window.invoke(name, args))
    except InvokeError as error:
        return (error.kind, error.message)


def test_downloads_and_unpack(programs, services, user_dirs):
    window = programs.start()
    cache = user_dirs.app_cache
    game = services.updates.game
    wanted = ["readme.txt", "data/levels/level1.dat"]
    files_text = json.dumps({"files": wanted}, separators=(",", ":"))
    (cache / "kept.7z").write_bytes(b"older download")
    calls = [
        ("download_file", {"url": services.updates.url("download/0"), "tempPath": str(cache / "game.7z")}),
        ("download_file", {"url": services.updates.url("download/999"), "tempPath": str(cache / "kept.7z")}),
        ("download_file", {"tempPath": str(cache / "x.7z")}),
        ("download_archive", {"url": services.updates.url("files"), "tempPath": str(cache / "files.7z"),
                              "files": files_text}),
        ("download_archive", {"url": services.updates.url("files"), "tempPath": str(cache / "no such folder/f.7z"),
                              "files": files_text}),
        ("unpack_archive", {"archivePath": str(cache / "files.7z"), "extractPath": str(cache / "out/new")}),
        ("unpack_archive", {"archivePath": str(cache / "kept.7z"), "extractPath": str(cache / "refused")}),
    ]
    replies = [reply(window, name, args) for name, args in calls]
    assert replies == [
        ("value", None),
        ("string", "Failed downloading file"),  # a 404 page is no archive
        ("string", "invalid args `url` for command `download_file`: "
                   "command download_file missing required key url"),
        ("value", None),
        ("string", "No such file or directory (os error 2)"),
        ("value", None),
        ("string", "complete"),
    ]
    assert (cache / "game.7z").read_bytes() == game.full_archive(services.updates.published)
    assert (cache / "kept.7z").read_bytes() == b"older download"
    sent = services.updates.requests_for(path="files")
    assert [(r.body, r.header("Content-Type")) for r in sent] == [(files_text.encode(), "application/json")] * 2
    current = game.files_at(services.updates.published)
    assert {path: (cache / "out/new" / path).read_bytes() for path in wanted} == {p: current[p] for p in wanted}
    assert not (cache / "refused").exists()
    assert not (cache / "no such folder").exists()


def test_start_removes_what_killed_commands_left_in_the_cache(programs, user_dirs):
    staying = plant_leftovers(user_dirs.app_cache)
    programs.start()
    assert {p.name for p in user_dirs.app_cache.iterdir()} - {"webview"} == staying


def test_digest_and_process_check(programs, install, tmp_path):
    window = programs.start()
    data = bytes(range(256)) * 100
    (install.root / "data.bin").write_bytes(data)
    game = tmp_path / "elsewhere" / "Quorvane.exe"
    game.parent.mkdir()
    shutil.copy2(install.binaries.fake_game, game)
    running = subprocess.Popen([str(game)], env={"PATH": "/usr/bin:/bin"})
    try:
        calls = [
            ("get_file_md5", {"filePath": str(install.root / "data.bin")}),
            ("get_file_md5", {"filePath": str(install.root / "missing" / "data.bin")}),
            ("check_processes", {"process": "Quorvane.exe"}),
            ("check_processes", {"process": "quorvane.exe"}),
        ]
        assert [reply(window, name, args) for name, args in calls] == [
            ("value", hashlib.md5(data).hexdigest()),
            ("string", "Path doesn't exist"),
            ("value", None),
            ("string", "No process with that name was found"),
        ]
    finally:
        running.terminate()
        running.wait(10)
