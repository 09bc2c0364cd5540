"""The sample services answer what the launcher's pages and commands expect of them."""

import json
import os
import shutil
import struct
import subprocess
import urllib.parse
import zlib
from pathlib import Path

import pytest

from tests.services import Services
from tests.services.game import GAME_EXE, NON_ASCII_FILE
from tests.services.test_fake_http import fetch


@pytest.fixture(scope="module")
def services():
    with Services() as svc:
        yield svc


@pytest.fixture(autouse=True)
def fresh(services):
    services.reset()


def get(service, target, method="GET", body=None, headers=None):
    return fetch(method, target, body=body, headers=headers, port=service.port)


def unpack(data: bytes, into: Path) -> Path:
    into.mkdir(parents=True, exist_ok=True)
    (into.parent / "a.7z").write_bytes(data)
    subprocess.run(["7zz", "x", "-y", "-bd", "-bso0", f"-o{into}", str(into.parent / "a.7z")], check=True,
                   env=dict(os.environ, LC_ALL="C.UTF-8"))
    return into


def tree(root: Path) -> dict:
    return {str(p.relative_to(root)): p.read_bytes() for p in root.rglob("*") if p.is_file()}


def test_version_update_list_and_time(services):
    svc = services.updates
    first, second = svc.update_ids()
    assert get(svc, "/launcher")[2] == b"2.1.0"
    svc.launcher_version = "2.1.0\n"
    assert get(svc, "/launcher")[2] == b"2.1.0\n"

    assert json.loads(get(svc, "/lastUpdate")[2]) == {"timestamp": second}
    assert json.loads(get(svc, "/updates/0")[2]) == [first, second]
    assert json.loads(get(svc, f"/updates/{first}")[2]) == [second]
    assert json.loads(get(svc, f"/updates/{second}")[2]) == []
    svc.ids_as_text = True
    assert json.loads(get(svc, f"/updates/{first}")[2]) == [str(second)]

    svc.published = 1
    assert json.loads(get(svc, "/lastUpdate")[2]) == {"timestamp": first}
    assert json.loads(get(svc, f"/updates/{first}")[2]) == []
    assert get(svc, f"/download/{second}")[0] == 404


def test_full_install_then_patches_reach_the_latest_game(services, tmp_path):
    """Replays an update the way the launcher does it: .p through the (old, diff, new) patch tool,
    .m through the files endpoint, .d removed, other entries ignored, emptied folders swept."""
    svc = services.updates
    game = svc.game
    svc.published = 0
    install = unpack(get(svc, "/download/0")[2], tmp_path / "game")
    assert tree(install) == game.files_at(0)
    assert (install / "data/empty").is_dir()
    assert (install / NON_ASCII_FILE).read_text() == "Текстуры: версия 1\n"
    assert os.access(install / GAME_EXE, os.X_OK)

    svc.published = len(game.updates)
    for update_id in json.loads(get(svc, f"/updates/{game.base_time}")[2]):
        patch = unpack(get(svc, f"/download/{update_id}")[2], tmp_path / f"patch_{update_id}")
        fetch_list = []
        for entry in sorted(p for p in patch.rglob("*") if p.is_file()):
            rel, suffix = str(entry.relative_to(patch))[:-2], str(entry)[-2:]
            target = install / rel
            if suffix == ".p":
                subprocess.run(["bspatch", str(target), str(target) + "_new", str(entry)], check=True)
                os.replace(str(target) + "_new", target)
            elif suffix == ".m":
                fetch_list.append(rel)
            elif suffix == ".d":
                target.unlink()
        if fetch_list:
            body = json.dumps({"files": fetch_list}, separators=(",", ":"), ensure_ascii=False).encode()
            status, headers, data = get(svc, "/files", "POST", body, {"content-type": "application/json"})
            assert status == 200 and headers["Content-Type"] == "application/x-7z-compressed"
            unpack(data, tmp_path / "fetched")
            shutil.copytree(tmp_path / "fetched", install, dirs_exist_ok=True)
            shutil.rmtree(tmp_path / "fetched")
        for folder in sorted((p for p in install.rglob("*") if p.is_dir()), key=lambda p: -len(p.parts)):
            if not any(folder.iterdir()) and folder.relative_to(install).as_posix() != "data/empty":
                folder.rmdir()
    assert tree(install) == game.files_at(len(game.updates))
    assert not (install / "data/levels/deep").exists()
    assert not (install / "changelog.txt").exists()


def test_files_endpoint(services, tmp_path):
    svc = services.updates
    body = json.dumps({"files": ["data\\levels\\level1.dat", NON_ASCII_FILE]}).encode()
    status, _, data = get(svc, "/files", "POST", body, {"content-type": "application/json"})
    assert status == 200
    got = tree(unpack(data, tmp_path / "f"))
    latest = svc.game.files_at(svc.published)
    assert got == {"data/levels/level1.dat": latest["data/levels/level1.dat"], NON_ASCII_FILE: latest[NON_ASCII_FILE]}
    for bad in [b'{"files":["../etc/passwd"]}', b'{"files":["/etc/passwd"]}', b'{"files":["nope.txt"]}',
                b'not json', b'{"files":"readme.txt"}']:
        assert get(svc, "/files", "POST", bad)[0] in (400, 404), bad


def test_launcher_archive(services, tmp_path):
    svc = services.updates
    svc.launcher_files = {"launcher": b"#!/bin/sh\necho new\n", "lib/extra.txt": b"x"}
    got = tree(unpack(get(svc, "/download/launcher/0")[2], tmp_path / "l"))
    assert got == {"launcher": b"#!/bin/sh\necho new\n", "lib/extra.txt": b"x"}
    assert os.access(tmp_path / "l" / "launcher", os.X_OK)


def login_body(user, password):
    q = lambda s: urllib.parse.quote(s, safe="-_.!~*'()")  # noqa: E731
    return f"userName={q(user)}&password={q(password)}".encode()


def test_dashboard_session_notifications_profile_replies(services):
    svc = services.dashboard
    form = {"Content-type": "application/x-www-form-urlencoded"}
    veyra = svc.account(username="Veyra")

    reply = json.loads(get(svc, "/api/login.php", "POST", login_body("Veyra", "quorvane"), form)[2])
    assert reply == {"success": True, "user": "Veyra", "auth": veyra.auth, "color": veyra.color,
                     "accountID": veyra.account_id}
    for user, password, error in [("Veyra", "wrong", "-1"), ("Nobody", "quorvane", "-1"),
                                  ("Newcomer", "quorvane", "-2")]:
        assert json.loads(get(svc, "/api/login.php", "POST", login_body(user, password), form)[2]) == \
            {"success": False, "error": error}

    assert json.loads(get(svc, f"/api/login.php?auth={veyra.auth}")[2]) == {"success": True}
    assert json.loads(get(svc, "/api/login.php?auth=stale")[2]) == {"success": False}

    assert json.loads(get(svc, "/api/notify.php?auth=")[2]) == {"success": False}
    listed = json.loads(get(svc, f"/api/notify.php?auth={veyra.auth}")[2])
    assert listed["success"] and listed["counts"] == {"new": 2}
    assert {n["action"]["type"] for n in listed["notifies"]} == {1, 2, 3, 4, 5, 6}
    get(svc, f"/api/notify.php?auth={veyra.auth}&readNotifies")
    assert json.loads(get(svc, f"/api/notify.php?auth={veyra.auth}")[2])["counts"] == {"new": 0}

    profile = json.loads(get(svc, f"/api/profile.php?accountID={veyra.account_id}")[2])
    assert profile["success"] and profile["profile"]["userName"] == "Veyra"
    assert json.loads(get(svc, "/api/profile.php?accountID=0")[2]) == {"success": False}

    post = profile["profile"]["posts"][0]["commentID"]
    replies = json.loads(get(svc, "/api/replies.php", "POST", f"commentID={post}".encode(), form)[2])["replies"]
    assert replies and all({"account", "body", "timestamp"} <= set(r) for r in replies)

    svc.reset()
    assert json.loads(get(svc, f"/api/notify.php?auth={veyra.auth}")[2])["counts"] == {"new": 2}


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", data[16:24])
    zlib.decompress(data[data.index(b"IDAT") + 4:])  # the image data must inflate
    return width, height


def test_icons(services):
    svc = services.icons
    status, headers, cube = get(svc, "/icon.png?type=cube&value=1&color1=0&color2=3")
    assert status == 200 and headers["Content-Type"] == "image/png"
    assert png_size(cube) == (48, 48)
    glow = get(svc, "/icon.png?type=cube&value=1&color1=0&color2=3&glow=1&color3=5")[2]
    ship = get(svc, "/icon.png?type=ship&value=1&color1=0&color2=3")[2]
    assert len({cube, glow, ship}) == 3
    assert get(svc, "/icon.png?type=tank&value=1&color1=0&color2=3")[0] == 400
