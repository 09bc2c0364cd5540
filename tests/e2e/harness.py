"""Driving the real programs: an install folder, private user folders, and WebDriver sessions.

A `Window` is one program run under WebDriver (started by WebKitWebDriver with `--automation`
through launch_wrapper.py, which records the exit status). `Programs.run` starts a program plainly,
as a player would, for hand-over and exit-code checks.
"""

from __future__ import annotations

import dataclasses
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path
from typing import Callable, Optional

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.remote.remote_connection import RemoteConnection
from selenium.webdriver.remote.webdriver import WebDriver
from selenium.webdriver.webkitgtk.options import Options as WebKitGTKOptions
from selenium.webdriver.webkitgtk.service import Service

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
FIXTURES = ROOT / "tests" / "fixtures"
WRAPPER = HERE / "launch_wrapper.py"
IDENTIFIER = "tarnivel.quorvane"


def _path_from_env(name: str) -> Optional[Path]:
    value = os.environ.get(name)
    return Path(value) if value else None


@dataclasses.dataclass
class Binaries:
    """The test build's programs, passed in by CMake (tests/e2e/CMakeLists.txt)."""

    launcher: Optional[Path]
    updater: Optional[Path]
    fake_game: Optional[Path]
    hpatch: Path
    hpatch_failing: Path

    @classmethod
    def from_env(cls) -> "Binaries":
        return cls(launcher=_path_from_env("QV_LAUNCHER"), updater=_path_from_env("QV_UPDATER"),
                   fake_game=_path_from_env("QV_FAKE_GAME"),
                   hpatch=FIXTURES / "hpatch" / "hpatch", hpatch_failing=FIXTURES / "hpatch" / "hpatch-failing")


class Install:
    """A game folder with the programs in it, as a player's installation looks before the game is."""

    def __init__(self, root: Path, binaries: Binaries):
        self.root = root
        self.binaries = binaries
        root.mkdir(parents=True)
        if binaries.launcher:
            shutil.copy2(binaries.launcher, root / "launcher")
        if binaries.updater:
            shutil.copy2(binaries.updater, root / "updater")
        self.use_hpatch(failing=False)

    @property
    def launcher(self) -> Path:
        return self.root / "launcher"

    @property
    def updater(self) -> Path:
        return self.root / "updater"

    def use_hpatch(self, failing: bool) -> None:
        (self.root / "bin").mkdir(exist_ok=True)
        source = self.binaries.hpatch_failing if failing else self.binaries.hpatch
        shutil.copy2(source, self.root / "bin" / "hpatch")

    def add_game_exe(self) -> Path:
        """Put the stand-in game in place without an install (for tests that start from a game)."""
        if not self.binaries.fake_game:
            raise RuntimeError("QV_FAKE_GAME is not set")
        target = self.root / "Quorvane.exe"
        shutil.copy2(self.binaries.fake_game, target)
        return target

    def files(self) -> set:
        return {str(p.relative_to(self.root)) for p in self.root.rglob("*") if p.is_file()}


class UserDirs:
    """HOME and the XDG folders of one test, so nothing leaks between tests or from the machine."""

    def __init__(self, root: Path):
        self.home = root / "home"
        self.data = root / "data"
        self.cache = root / "cache"
        self.config = root / "config"
        self.runtime = root / "runtime"
        for folder in (self.home, self.data, self.cache, self.config, self.runtime):
            folder.mkdir(parents=True, mode=0o700)

    @property
    def app_data(self) -> Path:
        return self.data / IDENTIFIER

    @property
    def app_cache(self) -> Path:
        return self.cache / IDENTIFIER

    def env(self) -> dict:
        return {"HOME": str(self.home), "XDG_DATA_HOME": str(self.data), "XDG_CACHE_HOME": str(self.cache),
                "XDG_CONFIG_HOME": str(self.config), "XDG_RUNTIME_DIR": str(self.runtime)}


class InvokeError(Exception):
    """A rejected bridge call; `message` is what the page's promise was rejected with."""

    def __init__(self, message, kind: str):
        super().__init__(message)
        self.message = message
        self.kind = kind  # the JavaScript type of the rejection value


_INVOKE = """
const [name, args, done] = arguments;
window.__QUORVANE__.invoke(name, args === null ? {} : args).then(
    value => done({ok: true, value: value === undefined ? null : value}),
    error => done({ok: false, error: typeof error === 'string' ? error : String(error), kind: typeof error}));
"""


def plant_leftovers(folder: Path) -> set:
    """What killed downloads and unpacks leave in `folder` (a partial file, a half-filled folder),
    beside the player's files with names that only look alike; answers the names of the folder's
    entries once the leftovers are gone."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ".qv-download-0123456789abcdef").write_bytes(b"part of a killed download")
    half = folder / ".qv-unpack-fedcba9876543210"
    (half / "data" / "levels").mkdir(parents=True)
    (half / "data" / "levels" / "level1.dat").write_bytes(b"part of a killed unpack")
    lookalikes = {".qv-download-0123456789ABCDEF", ".qv-unpack-0123456789abcdef0", "qv-unpack-0123456789abcdef"}
    for name in lookalikes:
        (folder / name).write_bytes(b"the player's own")
    return {p.name for p in folder.iterdir()} - {".qv-download-0123456789abcdef", half.name}


def wait_until(condition: Callable[[], object], timeout: float = 60.0, message: str = "condition",
               interval: float = 0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout}s waiting for {message}")
        time.sleep(interval)


class Window:
    """One program run under WebDriver."""

    def __init__(self, driver: WebDriver, service: Service, exit_file: Path, log_file: Path, name: str):
        self.driver = driver
        self.service = service
        self.exit_file = exit_file
        self.log_file = log_file
        self.name = name
        self.closed = False

    # ----- page

    def script(self, source: str, *args):
        return self.driver.execute_script(source, *args)

    def wait_for_bridge(self, timeout: float = 60.0) -> None:
        wait_until(lambda: self.script("return typeof window.__QUORVANE__ === 'object' "
                                       "&& typeof window.__QUORVANE__.invoke === 'function'"),
                   timeout, "the page's bridge")

    def invoke(self, name: str, args: Optional[dict] = None):
        """Call a command through the page's bridge: its value, or InvokeError with the rejection."""
        reply = self.driver.execute_async_script(_INVOKE, name, args)
        if reply["ok"]:
            return reply["value"]
        raise InvokeError(reply["error"], reply["kind"])

    def fire(self, name: str, args: Optional[dict] = None) -> None:
        """Start a call without waiting for it (for calls that end the program)."""
        try:
            self.script("const [name, args] = arguments;"
                        "setTimeout(() => window.__QUORVANE__.invoke(name, args ?? {}).catch(() => {}), 0)",
                        name, args)
        except WebDriverException:
            # The call can end the program before the driver has read the script's empty result;
            # a call that was never made shows in the caller's wait for the exit.
            pass

    def local_storage(self, key: str):
        return self.script("return window.localStorage.getItem(arguments[0])", key)

    def is_visible(self) -> bool:
        return bool(self.invoke("plugin:window|is_visible"))

    # ----- process

    def exit_code(self, timeout: float = 60.0) -> int:
        wait_until(self.exit_file.exists, timeout, f"{self.name} to exit")
        return int(self.exit_file.read_text())

    def running(self) -> bool:
        return not self.exit_file.exists()

    def log(self) -> str:
        return self.log_file.read_text(errors="replace") if self.log_file.exists() else ""

    def screenshot(self, path: Path) -> None:
        try:
            self.driver.save_screenshot(str(path))
        except WebDriverException:
            pass

    def quit(self) -> None:
        if self.closed:
            return
        self.closed = True
        try:
            if self.running():
                self.driver.quit()
        except Exception:  # the program may already be gone with its session
            pass
        finally:
            self.service.stop()


class _Options(WebKitGTKOptions):
    @property
    def default_capabilities(self):
        # No browserName: WebKitWebDriver would compare it with the program's own name.
        return {}


class Programs:
    """Starts the installed programs with one test's environment, and cleans up after them."""

    def __init__(self, install: Install, dirs: UserDirs, work: Path, extra_env: Optional[dict] = None):
        self.install = install
        self.dirs = dirs
        self.work = work
        self.windows: list = []
        self._count = 0
        self.env = dict(os.environ)
        for key in ("QV_WRAP_TARGET", "QV_WRAP_EXIT_FILE", "QV_WRAP_LOG"):
            self.env.pop(key, None)
        self.env.update(dirs.env())
        self.env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "NO_AT_BRIDGE": "1",
                         "QV_GAME_RECORD": str(work / "game.record"), "QV_HPATCH_LOG": str(work / "hpatch.log")})
        self.env.update(extra_env or {})

    def start(self, program: str = "launcher", args: tuple = (), timeout: float = 60.0,
              wait_for_bridge: bool = True) -> Window:
        """Start a program under WebDriver (`--automation` first, then `args`)."""
        self._count += 1
        name = f"{program}-{self._count}"
        exit_file = self.work / f"{name}.exit"
        log_file = self.work / f"{name}.log"
        env = dict(self.env, QV_WRAP_TARGET=str(self.install.root / program), QV_WRAP_EXIT_FILE=str(exit_file),
                   QV_WRAP_LOG=str(log_file))
        options = _Options()
        options.binary_location = str(WRAPPER)
        options.add_argument("--automation")
        for arg in args:
            options.add_argument(arg)
        service = Service(shutil.which("WebKitWebDriver") or "WebKitWebDriver", env=env,
                          log_path=str(self.work / f"{name}.webdriver.log"))
        service.start()
        RemoteConnection.set_timeout(timeout)
        try:
            driver = WebDriver(command_executor=service.service_url, options=options)
        except BaseException:
            service.stop()
            raise
        window = Window(driver, service, exit_file, log_file, name)
        self.windows.append(window)
        if wait_for_bridge:
            window.wait_for_bridge()
        return window

    def run(self, program: str = "launcher", args: tuple = (), timeout: float = 30.0) -> subprocess.CompletedProcess:
        """Start a program plainly and wait for it to end."""
        return subprocess.run([str(self.install.root / program), *args], env=self.env, cwd=self.work,
                              capture_output=True, text=True, timeout=timeout)

    def processes(self, name: Optional[str] = None) -> list:
        """Pids of running processes whose executable lies in the install folder (is the file `name`
        there, when given)."""
        found = []
        root = str(self.install.root.resolve()) + os.sep
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                exe = os.readlink(entry / "exe")
            except OSError:
                continue
            if exe.startswith(root) and (name is None or exe == root + name):
                found.append(int(entry.name))
        return found

    def stop_all(self) -> None:
        for window in self.windows:
            window.quit()
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = self.processes()
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            try:
                wait_until(lambda: not self.processes(), 5, "programs to end")
                return
            except TimeoutError:
                continue
