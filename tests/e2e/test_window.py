"""The launcher's window as the desktop sees it: its icon, and coming back on a second start."""

import contextlib
import ctypes
import ctypes.util
import re
import subprocess

from tests.e2e.harness import wait_until
from tests.e2e.pages import open_launcher
from tests.e2e.wm import IconifyWatch


def window_icon_sizes(title: str) -> list:
    """The sizes of the icon images the window offers the desktop (_NET_WM_ICON)."""
    shown = subprocess.run(["xprop", "-len", "4000000", "-name", title, "_NET_WM_ICON"], capture_output=True, text=True,
                           timeout=10).stdout
    return [int(width) for width, height in re.findall(r"Icon \((\d+) x (\d+)\)", shown) if width == height]


@contextlib.contextmanager
def focus_nowhere():
    """Takes the keyboard focus from every window. The display has no window manager and focus
    follows the pointer, so a mapped window would seem focused without asking for it."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    none, pointer_root, current_time = 0, 1, 0
    x.XSetInputFocus(display, none, none, current_time)
    x.XSync(display, 0)
    try:
        yield
    finally:
        x.XSetInputFocus(display, pointer_root, pointer_root, current_time)
        x.XCloseDisplay(display)


def test_the_window_shows_the_emblem_at_every_size(programs):
    open_launcher(programs)
    assert window_icon_sizes("Quorvane launcher") == [16, 24, 32, 48, 64, 128, 256]


def test_second_start_restores_a_minimised_launcher_and_focuses_it(programs):
    window = open_launcher(programs)
    with IconifyWatch() as desktop:
        window.invoke("plugin:window|minimize")
        desktop.wait()
        wait_until(lambda: window.invoke("plugin:window|is_minimized"), message="the window to be minimised")

        with focus_nowhere():
            wait_until(lambda: not window.invoke("plugin:window|is_focused"), message="the focus to go")
            second = programs.run()
            assert second.returncode == 0, second.stderr
            wait_until(lambda: not window.invoke("plugin:window|is_minimized"), message="the window to come back")
            wait_until(window.is_visible, message="the window to show")
            wait_until(lambda: window.invoke("plugin:window|is_focused"), message="the window to take focus")
