"""A stand-in for the one duty of a window manager that the tests need: iconifying a window.

The private X display runs no window manager, so a program's request to minimise its window (the
ICCCM WM_CHANGE_STATE message to the root window) goes unanswered. `IconifyWatch` listens for that
message on the root window and answers it as a window manager would, by unmapping the window; the
toolkit then reports the window as minimised.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import time
from typing import Optional

_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
ICONIC_STATE = 3


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    display, window, atom = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong
    signatures = {
        "XOpenDisplay": (display, [ctypes.c_char_p]),
        "XCloseDisplay": (ctypes.c_int, [display]),
        "XDefaultRootWindow": (window, [display]),
        "XInternAtom": (atom, [display, ctypes.c_char_p, ctypes.c_int]),
        "XSelectInput": (ctypes.c_int, [display, window, ctypes.c_long]),
        "XPending": (ctypes.c_int, [display]),
        "XNextEvent": (ctypes.c_int, [display, ctypes.POINTER(_Event)]),
        "XUnmapWindow": (ctypes.c_int, [display, window]),
        "XMapWindow": (ctypes.c_int, [display, window]),
        "XFlush": (ctypes.c_int, [display]),
    }
    for name, (result, arguments) in signatures.items():
        getattr(x, name).restype = result
        getattr(x, name).argtypes = arguments
    return x


class IconifyWatch:
    """Open before the request is made; `wait()` answers the first iconify request and returns
    the X window it named. Leaving the `with` block maps that window again (a window left unmapped
    would make every later screenshot of it wait for a frame that never comes)."""

    def __init__(self):
        self._x = _xlib()
        self._display = self._x.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open the X display")
        self._change_state = self._x.XInternAtom(self._display, b"WM_CHANGE_STATE", 0)
        self._iconified: Optional[int] = None
        root = self._x.XDefaultRootWindow(self._display)
        self._x.XSelectInput(self._display, root, _SUBSTRUCTURE_NOTIFY_MASK)
        self._x.XFlush(self._display)

    def wait(self, timeout: float = 60.0) -> int:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            window = self._next_iconify_request()
            if window is not None:
                self._x.XUnmapWindow(self._display, window)
                self._x.XFlush(self._display)
                self._iconified = window
                return window
            time.sleep(0.02)
        raise TimeoutError(f"no request to iconify a window within {timeout}s")

    def _next_iconify_request(self) -> Optional[int]:
        while self._x.XPending(self._display):
            event = _Event()
            self._x.XNextEvent(self._display, ctypes.byref(event))
            message = event.client
            if (event.type == _CLIENT_MESSAGE and message.message_type == self._change_state
                    and message.data[0] == ICONIC_STATE):
                return message.window
        return None

    def restore(self) -> None:
        """Maps the iconified window again, as a window manager does when the user picks it."""
        if self._iconified is not None:
            self._x.XMapWindow(self._display, self._iconified)
            self._x.XFlush(self._display)
            self._iconified = None

    def close(self) -> None:
        if self._display:
            self.restore()
            self._x.XCloseDisplay(self._display)
            self._display = None

    def __enter__(self) -> "IconifyWatch":
        return self

    def __exit__(self, *exc) -> None:
        self.close()
