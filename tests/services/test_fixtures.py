"""The stand-ins that go into a test install: the game executable and the patch tool wrappers."""

import os
import platform
import signal
import subprocess
import time
from pathlib import Path

import pytest

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures"
HPATCH = FIXTURES / "hpatch" / "hpatch"
HPATCH_FAILING = FIXTURES / "hpatch" / "hpatch-failing"


@pytest.fixture
def game():
    path = os.environ.get("QV_FAKE_GAME")
    if not path:
        pytest.skip("QV_FAKE_GAME is not set (CTest sets it from the build)")
    return Path(path).resolve()


# nanosleep and clock_nanosleep (which the C library's nanosleep calls), by machine.
SLEEP_CALLS = {"x86_64": {"35", "230"}, "aarch64": {"101", "115"}}


def in_its_wait(pid: int) -> bool:
    """Whether the process sleeps between two looks at its stop file, i.e. it got past its start
    into the loop that waits to be told."""
    try:
        call = Path(f"/proc/{pid}/syscall").read_text().split()[0]
    except (OSError, IndexError):
        return False
    return call in SLEEP_CALLS[platform.machine()]


def wait_for(condition, timeout=15.0):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.02)


@pytest.mark.parametrize("how", ["signal", "stop file"])
def test_game_runs_until_told_to_stop(game, tmp_path, how):
    if platform.machine() not in SLEEP_CALLS:
        pytest.skip(f"no sleep call numbers for {platform.machine()}")
    record, stop = tmp_path / "record", tmp_path / "stop"
    env = dict(os.environ, QV_GAME_RECORD=str(record), QV_GAME_STOP_FILE=str(stop))
    process = subprocess.Popen([str(game), "--level", "2"], cwd=tmp_path, env=env)
    wait_for(record.exists)
    wait_for(lambda: in_its_wait(process.pid) or process.poll() is not None)
    assert process.poll() is None
    if how == "signal":
        process.send_signal(signal.SIGTERM)
    else:
        stop.touch()
    assert process.wait(5) == 0
    assert record.read_text().splitlines() == [f"started {process.pid} {tmp_path} --level 2",
                                               f"stopped {process.pid}"]


def test_patch_tool_takes_old_diff_new(tmp_path):
    old, new, diff, out = (tmp_path / n for n in ("old", "new", "diff", "out"))
    old.write_bytes(os.urandom(4096))
    new.write_bytes(old.read_bytes()[:3000] + b"changed" + old.read_bytes()[3000:])
    subprocess.run(["bsdiff", old, new, diff], check=True)
    log = tmp_path / "log"
    env = dict(os.environ, QV_HPATCH_LOG=str(log))

    assert subprocess.run([HPATCH, old, diff, out], env=env).returncode == 0
    assert out.read_bytes() == new.read_bytes()
    assert subprocess.run([HPATCH, old, diff], env=env, capture_output=True).returncode != 0
    assert log.read_text().splitlines()[0] == f"hpatch\t{old}\t{diff}\t{out}"

    out.unlink()
    failing = subprocess.run([HPATCH_FAILING, old, diff, out], env=env, capture_output=True)
    assert failing.returncode != 0 and not out.exists()
    spared = subprocess.run([HPATCH_FAILING, old, diff, out], env=dict(env, QV_HPATCH_FAIL="*/other*"))
    assert spared.returncode == 0 and out.read_bytes() == new.read_bytes()
