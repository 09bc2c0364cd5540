"""Fixtures of the end-to-end tests. Run them through tests/e2e/run.sh (private X display, session bus
and compositor); CTest's `e2e` test does that and passes the test build's program paths."""

from __future__ import annotations

import os
import re
import subprocess
import tempfile
from pathlib import Path

import pytest

from tests.e2e.harness import Binaries, Install, Programs, UserDirs
from tests.services import Services

ARTIFACTS = Path(os.environ.get("QV_E2E_ARTIFACTS") or Path(tempfile.gettempdir()) / "quorvane-e2e-artifacts")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"report_{report.when}", report)


def _failed(request) -> bool:
    return any(getattr(request.node, f"report_{when}", None) is not None
               and getattr(request.node, f"report_{when}").failed for when in ("setup", "call"))


@pytest.fixture(scope="session")
def binaries() -> Binaries:
    return Binaries.from_env()


@pytest.fixture(scope="session")
def desktop_session():
    """The private X display and session bus that run.sh provides."""
    missing = [name for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS") if not os.environ.get(name)]
    if missing:
        pytest.fail(f"{', '.join(missing)} not set: run the end-to-end tests through tests/e2e/run.sh")


@pytest.fixture(scope="session")
def _services(binaries):
    with Services(game_exe=binaries.fake_game) as services:
        yield services


@pytest.fixture
def services(_services) -> Services:
    """The update service, dashboard API and icon service, reset to their samples for this test.
    Controls: services.updates / .dashboard / .icons (see tests/services)."""
    _services.reset()
    return _services


@pytest.fixture(scope="session")
def _desktop(desktop_session):
    from tests.services.dbus_fakes import Notifications, PortalSettings
    notifications = Notifications().start()
    portal = PortalSettings().start()
    yield notifications, portal
    portal.stop()
    notifications.stop()


@pytest.fixture
def notifications(_desktop):
    """The fake notification server; `notifications.notifications` lists the Notify calls."""
    server = _desktop[0]
    server.reset()
    return server


@pytest.fixture
def portal(_desktop):
    """The fake desktop portal; `portal.set_accent((r, g, b))` or `set_accent(None)`."""
    fake = _desktop[1]
    fake.reset()
    fake.set_accent((0.2, 0.5, 0.9), signal=False)
    return fake


@pytest.fixture
def install(tmp_path, binaries) -> Install:
    if not binaries.launcher:
        pytest.skip("QV_LAUNCHER is not set (CTest's e2e test sets it from the test build)")
    return Install(tmp_path / "install", binaries)


@pytest.fixture
def user_dirs(tmp_path) -> UserDirs:
    return UserDirs(tmp_path / "user")


@pytest.fixture
def programs(request, install, user_dirs, tmp_path, services, notifications, portal):
    """Starts the installed programs (`programs.start()` under WebDriver, `programs.run()` plainly)
    against the fake services and desktop; on failure leaves screenshots and logs in ARTIFACTS."""
    work = tmp_path / "work"
    work.mkdir()
    runner = Programs(install, user_dirs, work)
    yield runner
    if _failed(request):
        _collect_artifacts(request, runner, work)
    runner.stop_all()


@pytest.fixture
def screenshot():
    """`screenshot(window, name)` keeps the window's page as ARTIFACTS/pages/<name>.png, pass or
    fail, for a look by eye."""
    def save(window, name: str) -> Path:
        target = ARTIFACTS / "pages"
        target.mkdir(parents=True, exist_ok=True)
        path = target / f"{name}.png"
        # A picture taken before the page has drawn its latest state shows an older frame.
        window.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        window.screenshot(path)
        return path
    return save


def _collect_artifacts(request, runner: Programs, work: Path) -> None:
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", request.node.nodeid)
    target = ARTIFACTS / name
    target.mkdir(parents=True, exist_ok=True)
    subprocess.run(["import", "-window", "root", str(target / "screen.png")], capture_output=True, timeout=30)
    for window in runner.windows:
        if not window.closed and window.running():
            window.screenshot(target / f"{window.name}-page.png")
    for log in work.glob("*"):
        if log.is_file():
            (target / log.name).write_bytes(log.read_bytes())
    print(f"\nartifacts of {request.node.nodeid}: {target}")
