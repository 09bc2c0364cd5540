"""The launcher's window, bridge, single instance and stored web data, in the real window."""

import stat

import pytest

from tests.e2e.harness import InvokeError, wait_until


def test_page_shows_the_window_at_800_by_500(programs):
    window = programs.start()
    wait_until(window.is_visible, message="the page to show the window")
    rect = window.driver.get_window_rect()
    assert (rect["width"], rect["height"]) == (800, 500)


def test_window_stays_hidden_until_the_version_check_answers(programs, services):
    version_check = services.updates.route("launcher")
    version_check.hang = True
    window = programs.start()
    services.updates.wait_for_request(lambda r: r.path == "launcher")
    assert window.is_visible() is False

    version_check.hang = False  # the held request now gets "2.1.0"
    wait_until(window.is_visible, message="the page to show the window")
    assert window.running()


def test_bridge_round_trip(programs):
    window = programs.start()
    assert window.invoke("plugin:app|version") == "2.1.0"


def rejection(window, name, args=None):
    try:
        return ("resolved", window.invoke(name, args))
    except InvokeError as error:
        return (error.kind, error.message)


def test_refused_and_unknown_calls_reject_with_the_bare_text(programs):
    window = programs.start()
    refused = [
        "plugin:window|maximize",
        "plugin:shell|kill",
        "plugin:Window|show",   # letter case differs from a granted key
        "plugin:window|show ",  # trailing blank
        "plugin:nosuchset|run",
    ]
    unknown = ["no_such_command", "Download_file", "unpack_archive ", "get_file_md", "plugin"]
    expected = {key: ("string", f"Command {key} not allowed by ACL") for key in refused}
    expected.update({name: ("string", f"Command {name} not found") for name in unknown})
    assert {name: rejection(window, name, {}) for name in expected} == expected


def test_second_start_hands_over_to_the_running_launcher(programs):
    first = programs.start()
    wait_until(first.is_visible, message="the first window")
    first.invoke("plugin:window|hide")
    wait_until(lambda: not first.is_visible(), message="the window to hide")

    second = programs.run(args=("--from-second-start",))
    assert second.returncode == 0, second.stderr
    wait_until(first.is_visible, message="the running launcher to show its window")
    wait_until(lambda: first.invoke("plugin:window|is_focused"), message="the window to take focus")
    assert first.running()
    assert len(programs.processes()) >= 1


def test_local_storage_survives_a_restart(programs, user_dirs):
    first = programs.start()
    first.script("window.localStorage.setItem('e2e-kept', arguments[0])", "kept — ✓ 1")
    first.fire("plugin:window|close")
    assert first.exit_code() == 0

    data = user_dirs.app_data
    assert data.is_dir() and stat.S_IMODE(data.stat().st_mode) == 0o700
    second = programs.start()
    assert second.local_storage("e2e-kept") == "kept — ✓ 1"


def test_a_frame_without_the_bridge_gets_one_refusal(programs):
    """A frame has no bridge of its own; a message it posts without this run's key is refused once."""
    window = programs.start()
    answer = window.script("""
        const frame = document.createElement('iframe');
        const loaded = new Promise((done) => frame.onload = done);
        frame.src = 'about:blank';
        document.body.appendChild(frame);
        return new Promise((done) => loaded.then(() => {
          try {
            const own = typeof frame.contentWindow.__QUORVANE__;
            const channel = frame.contentWindow.webkit?.messageHandlers?.quorvane;
            if (!channel) return done([own, 'no channel']);
            channel.postMessage({name: 'plugin:app|version', args: {}})
              .then((reply) => done([own, JSON.parse(reply)]), (e) => done([own, 'rejected ' + e]));
          } catch (e) {
            done(['error', String(e)]);
          }
        }));""")
    assert answer == ["undefined", {"ok": False,
                                    "error": "the call was refused: it did not come from this program's pages"}]


@pytest.mark.parametrize("program, said_first", [
    ("launcher", "configuration broken on request\n"),  # the fault's own message, then the fixed line
    ("updater", ""),
], ids=["launcher", "updater"])
def test_a_configuration_that_cannot_be_built_ends_with_101(install, user_dirs, program, said_first):
    import os
    import subprocess
    env = dict(os.environ, **user_dirs.env(), QUORVANE_TEST_BREAK_CONFIG="1")
    done = subprocess.run([str(install.root / program)], env=env, capture_output=True, text=True, timeout=30)
    assert done.returncode == 101
    assert done.stderr == said_first + "the generated configuration failed during its creation\n"
