"""A hostile page script calling the bridge directly, as an attacker who got script into the page
would: every attack is refused with the text the pages already handle, and the launcher runs on."""

import socket
import struct
import threading

import pytest

from tests.e2e.harness import InvokeError, wait_until


def reply(window, name, args):
    try:
        return ("value", window.invoke(name, args))
    except InvokeError as error:
        return (error.kind, error.message)


# The page's own bridge posts the call, key and all, but the script that replaced JSON.stringify
# writes its text: one argument nested `depth` levels deep.
_DEEP_CALL = """
const [name, args, member, depth, done] = arguments;
const stringify = JSON.stringify;
JSON.stringify = function (value, ...rest) {
  if (value && value.name === name && typeof value.key === "string") {
    JSON.stringify = stringify;
    const deep = "[".repeat(depth) + "]".repeat(depth);
    return stringify(value).replace(`"${member}":0`, `"${member}":${deep}`);
  }
  return stringify.call(this, value, ...rest);
};
window.__QUORVANE__.invoke(name, args).then(
    value => done(["value", value === undefined ? null : value]),
    error => done([typeof error, String(error)]));
"""


@pytest.mark.parametrize("program, name, args, member", [
    ("launcher", "plugin:event|emit", {"event": "probe", "payload": 0}, "payload"),
    ("updater", "download_file", {"url": 0, "tempPath": "launcher.7z"}, "url"),
])
def test_a_call_nested_a_million_deep_is_refused_and_the_program_runs_on(
        programs, services, binaries, program, name, args, member):
    if program == "updater" and not binaries.updater:
        pytest.skip("the updater comes from the test build")
    # A million levels: a copy of a hundred thousand can still fit in the main thread's stack.
    # The download is held to keep the updater at it while it is attacked.
    download = services.updates.route("download/launcher/0")
    download.hang = True
    try:
        window = programs.start(program, wait_for_bridge=False)
        window.wait_for_bridge()
        answer = window.driver.execute_async_script(_DEEP_CALL, name, args, member, 1_000_000)
        assert answer == ["string", f"invalid args `{member}` for command `{name.split('|')[-1]}`: "
                                    "the call nests deeper than 256 levels"]
        assert window.invoke("plugin:event|emit", {"event": "probe", "payload": [[1]]}) is None
        assert window.running()
    finally:
        download.release()
    if program == "updater":
        assert window.exit_code() == 0  # its download failed: it ends as it always does then


def test_a_page_cannot_replace_the_launchers_programs_nor_touch_its_data(programs, install, user_dirs, tmp_path):
    window = programs.start()
    game, cache, data = install.root, user_dirs.app_cache, user_dirs.app_data
    own = {path: path.read_bytes() for path in (game / "launcher", game / "updater", game / "bin" / "hpatch")}
    marker = tmp_path / "page-program-ran"
    program = f"#!/bin/sh\ntouch '{marker}'\n"
    assert window.invoke("plugin:fs|write_file", {"path": str(cache / "payload"), "data": program}) is None
    (game / "old.bin").write_bytes(b"old")

    def forbidden(path):
        return ("string", f"forbidden path: {path}")

    attacks = [
        (("plugin:fs|write_file", {"path": str(game / "bin" / "hpatch"), "data": program}),
         forbidden(game / "bin" / "hpatch")),
        (("plugin:fs|rename", {"oldPath": str(cache / "payload"), "newPath": str(game / "bin" / "hpatch")}),
         forbidden(game / "bin" / "hpatch")),
        (("plugin:fs|remove", {"path": str(game / "bin"), "options": {"recursive": True}}),
         forbidden(game / "bin")),
        (("plugin:fs|write_file", {"path": str(game / "launcher"), "data": program}),
         forbidden(game / "launcher")),
        (("plugin:fs|rename", {"oldPath": str(cache / "payload"), "newPath": str(game / "updater")}),
         forbidden(game / "updater")),
        (("plugin:fs|write_file", {"path": str(data / "files.db"), "data": "x"}),
         forbidden(data / "files.db")),
        (("plugin:fs|remove", {"path": "webview", "options": {"baseDir": 14, "recursive": True}}),
         forbidden("webview")),
        # The patch tool's output over the tool itself.
        (("plugin:shell|execute", {"program": "bin/hpatch.exe",
                                   "args": [str(game / "old.bin"), str(cache / "payload"),
                                            str(game / "bin" / "hpatch")]}),
         forbidden(game / "bin" / "hpatch")),
    ]
    assert [reply(window, *call) for call, _ in attacks] == [expected for _, expected in attacks]

    # The tool that runs is still the launcher's own (it fails on a script that is no patch).
    ran = window.invoke("plugin:shell|execute", {"program": "bin/hpatch.exe",
                                                 "args": [str(game / "old.bin"), str(cache / "payload"),
                                                          str(game / "new.bin")]})
    assert ran["code"] != 0
    assert not marker.exists()
    assert {path: path.read_bytes() for path in own} == own
    assert (data / "webview").is_dir()
    assert window.invoke("plugin:app|version") == "2.1.0"


def test_a_linked_staging_folder_is_removed_as_a_link(programs, install, tmp_path):
    """The page's staging clean-up takes a planted link away and leaves what it pointed to."""
    outside = tmp_path / "outside"
    (outside / "data").mkdir(parents=True)
    (outside / "data" / "kept.txt").write_text("kept")
    window = programs.start()  # planted once the launcher runs: its start takes such a link away too
    staging = install.root / ".quorvane-staging"
    staging.symlink_to(outside, target_is_directory=True)
    assert window.invoke("plugin:fs|remove", {"path": str(staging), "options": {"recursive": True}}) is None
    assert not staging.is_symlink() and not staging.exists()
    assert (outside / "data" / "kept.txt").read_text() == "kept"


def test_sql_statements_never_reach_a_tokenizers_native_address(programs, user_dirs):
    window = programs.start()
    db = f"sqlite:{user_dirs.app_data / 'files.db'}"
    assert window.invoke("plugin:sql|load", {"db": db}) == db
    refused = ("string", "not authorized to use function: fts3_tokenizer")
    calls = [
        ("plugin:sql|select", {"db": db, "query": "SELECT fts3_tokenizer('simple') AS p"}),
        ("plugin:sql|select", {"db": db, "query": "SELECT fts3_tokenizer($1) AS p", "values": ["simple"]}),
        # Sets a made-up address as the tokenizer and uses it: the launcher would crash.
        ("plugin:sql|execute", {"db": db, "query": "SELECT fts3_tokenizer('simple', x'4141414141414141');"
                                                   "CREATE VIRTUAL TABLE t USING fts3(x, tokenize=simple);"
                                                   "INSERT INTO t VALUES('boom')"}),
    ]
    assert [reply(window, *call) for call in calls] == [refused] * len(calls)
    assert window.invoke("plugin:sql|select", {"db": db, "query": "SELECT 2 + 2 AS n"}) == [{"n": 4}]
    assert window.running()


def test_clients_that_send_slowly_or_nothing_never_hold_up_the_pages(programs, user_dirs):
    """A client of the same user at the single-instance socket that trickles its hand-over, or sends
    nothing at all, neither freezes the bridge nor keeps a real second start out."""
    window = programs.start()
    wait_until(window.is_visible, message="the first window")
    address = str(user_dirs.runtime / "tarnivel.quorvane-sim")
    trickling = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    trickling.connect(address)
    silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    silent.connect(address)
    stop = threading.Event()

    def trickle():
        # A whole hand-over would take minutes at this pace; each byte comes well inside 5 s.
        try:
            trickling.sendall(struct.pack("=QI", 1542, 4096))
            while not stop.wait(0.2):
                trickling.sendall(b"x")
        except OSError:
            pass  # hung up on

    sender = threading.Thread(target=trickle, daemon=True)
    sender.start()
    try:
        window.driver.set_script_timeout(15)  # the bound on the call; it answers at once
        assert window.invoke("plugin:app|version") == "2.1.0"

        silent.settimeout(30)
        assert silent.recv(1) == b""  # dropped once its time to send is up

        window.invoke("plugin:window|hide")
        wait_until(lambda: not window.is_visible(), message="the window to hide")
        second = programs.run(args=("--from-second-start",))
        assert second.returncode == 0, second.stderr
        wait_until(window.is_visible, message="the running launcher to show its window")
    finally:
        stop.set()
        sender.join(10)
        trickling.close()
        silent.close()
