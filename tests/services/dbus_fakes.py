"""Fake desktop services on the session bus: a notification server and the portal's Settings.

Each fake runs its own GLib main loop on a thread of the test process, on its own connection to the
session bus (the private bus of `dbus-run-session` in the tests), so a test can steer it and read
what it received while the program under test talks to it.
"""

from __future__ import annotations

import threading
import time
from typing import Callable, Optional

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

_REQUEST_NAME_DO_NOT_QUEUE = 4
_PRIMARY_OWNER = 1


class DBusFake:
    bus_name = ""
    object_path = ""
    introspection = ""

    def __init__(self):
        self.calls: list = []  # (method, unpacked arguments) in arrival order
        self._cond = threading.Condition()
        self._thread: Optional[threading.Thread] = None
        self._loop: Optional[GLib.MainLoop] = None
        self._context: Optional[GLib.MainContext] = None
        self._connection: Optional[Gio.DBusConnection] = None
        self._error: Optional[BaseException] = None

    # ----- life cycle

    def start(self, address: Optional[str] = None) -> "DBusFake":
        ready = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(address, ready), daemon=True,
                                        name=f"dbus-{self.bus_name}")
        self._thread.start()
        ready.wait(10)
        if self._error:
            raise RuntimeError(f"{self.bus_name}: {self._error}") from self._error
        if not ready.is_set():
            raise TimeoutError(f"{self.bus_name}: did not come up")
        return self

    def stop(self) -> None:
        if self._loop and self._context:
            self._context.invoke_full(GLib.PRIORITY_DEFAULT, self._loop.quit)
            self._thread.join(5)
        self._loop = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _run(self, address: Optional[str], ready: threading.Event) -> None:
        context = GLib.MainContext.new()
        context.push_thread_default()
        try:
            address = address or Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
            flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                     | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
            connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
            node = Gio.DBusNodeInfo.new_for_xml(self.introspection)
            registration = connection.register_object(self.object_path, node.interfaces[0], self._on_call,
                                                      self._on_get_property, None)
            reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "RequestName",
                                         GLib.Variant("(su)", (self.bus_name, _REQUEST_NAME_DO_NOT_QUEUE)),
                                         GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
            if reply.unpack()[0] != _PRIMARY_OWNER:
                raise RuntimeError(f"the name {self.bus_name} is already owned")
        except BaseException as error:  # reported to start() on the test's thread
            self._error = error
            ready.set()
            context.pop_thread_default()
            return
        self._connection = connection
        self._context = context
        self._loop = GLib.MainLoop.new(context, False)
        ready.set()
        self._loop.run()
        connection.unregister_object(registration)
        connection.close_sync(None)
        self._connection = None
        context.pop_thread_default()

    # ----- calls

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        args = parameters.unpack()
        with self._cond:
            self.calls.append((method, args))
            self._cond.notify_all()
        try:
            self.handle(method, args, invocation)
        except Exception as error:  # a fault in the fake must still answer the caller
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", str(error))

    def _on_get_property(self, connection, sender, path, interface, name):
        return self.get_property(name)

    def handle(self, method: str, args: tuple, invocation: Gio.DBusMethodInvocation) -> None:
        raise NotImplementedError

    def get_property(self, name: str):
        return None

    def emit(self, interface: str, signal: str, parameters: GLib.Variant) -> None:
        if not self._connection:
            raise RuntimeError(f"{self.bus_name} is not running")
        self._connection.emit_signal(None, self.object_path, interface, signal, parameters)
        self._connection.flush_sync(None)

    def calls_of(self, method: str) -> list:
        with self._cond:
            return [args for name, args in self.calls if name == method]

    def wait_for_calls(self, method: str, count: int = 1, timeout: float = 60.0,
                       predicate: Callable[[tuple], bool] = lambda args: True) -> list:
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = [args for name, args in self.calls if name == method and predicate(args)]
                if len(found) >= count:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{self.bus_name}: expected {count} {method} call(s), got {len(found)}")
                self._cond.wait(left)

    def reset(self) -> None:
        with self._cond:
            self.calls.clear()


class Notifications(DBusFake):
    """org.freedesktop.Notifications: records every Notify call; `notifications` lists them as dicts."""

    bus_name = "org.freedesktop.Notifications"
    object_path = "/org/freedesktop/Notifications"
    interface = "org.freedesktop.Notifications"
    introspection = """
    <node><interface name="org.freedesktop.Notifications">
      <method name="Notify">
        <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
        <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
      </method>
      <method name="CloseNotification"><arg type="u" direction="in"/></method>
      <method name="GetCapabilities"><arg type="as" direction="out"/></method>
      <method name="GetServerInformation">
        <arg type="s" direction="out"/><arg type="s" direction="out"/>
        <arg type="s" direction="out"/><arg type="s" direction="out"/>
      </method>
      <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
      <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    </interface></node>"""

    FIELDS = ("app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints", "expire_timeout")

    def __init__(self, capabilities=("body", "body-markup", "actions")):
        super().__init__()
        self.capabilities = list(capabilities)
        self._next_id = 0

    def handle(self, method, args, invocation):
        if method == "Notify":
            self._next_id += 1
            invocation.return_value(GLib.Variant("(u)", (args[1] or self._next_id,)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("quorvane-fake", "Quorvane", "1.0", "1.2")))

    @property
    def notifications(self) -> list:
        return [dict(zip(self.FIELDS, args)) for args in self.calls_of("Notify")]

    def wait_for_notifications(self, count: int = 1, timeout: float = 60.0) -> list:
        return [dict(zip(self.FIELDS, a)) for a in self.wait_for_calls("Notify", count, timeout)]


APPEARANCE = "org.freedesktop.appearance"
ACCENT_KEY = "accent-color"


class PortalSettings(DBusFake):
    """org.freedesktop.portal.Desktop with the Settings interface.

    `accent` is the accent colour as three doubles, or None for a desktop without one (reads then
    answer org.freedesktop.portal.Error.NotFound, as the real portal does). `version` 2 offers ReadOne;
    version 1 is the older portal without it (a ReadOne call gets UnknownMethod) and whose Read wraps
    the value in one more variant, which version 2's Read does too.
    """

    bus_name = "org.freedesktop.portal.Desktop"
    object_path = "/org/freedesktop/portal/desktop"
    interface = "org.freedesktop.portal.Settings"

    def __init__(self, accent: Optional[tuple] = (0.2, 0.5, 0.9), version: int = 2):
        super().__init__()
        self._accent = accent
        self.version = version
        read_one = ("" if version < 2 else
                    '<method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>'
                    '<arg type="v" direction="out"/></method>')
        self.introspection = f"""
        <node><interface name="{self.interface}">
          <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{{sa{{sv}}}}" direction="out"/></method>
          <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
            <arg type="v" direction="out"/></method>
          {read_one}
          <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
          <property name="version" type="u" access="read"/>
        </interface></node>"""

    @property
    def accent(self) -> Optional[tuple]:
        return self._accent

    def set_accent(self, accent: Optional[tuple], signal: bool = True) -> None:
        """Change the colour; with a colour, SettingChanged goes out as the real portal sends it."""
        self._accent = accent
        if signal and accent is not None:
            self.emit(self.interface, "SettingChanged",
                      GLib.Variant("(ssv)", (APPEARANCE, ACCENT_KEY, self._accent_variant())))

    def _accent_variant(self) -> GLib.Variant:
        return GLib.Variant("(ddd)", tuple(float(c) for c in self._accent))

    def _not_found(self, invocation):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")

    def handle(self, method, args, invocation):
        if method == "ReadAll":
            wanted = args[0]
            values = {}
            if self._accent is not None and (not wanted or APPEARANCE in wanted or "" in wanted):
                values[APPEARANCE] = {ACCENT_KEY: self._accent_variant()}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (values,)))
            return
        namespace, key = args
        if (namespace, key) != (APPEARANCE, ACCENT_KEY) or self._accent is None:
            self._not_found(invocation)
        elif method == "ReadOne":
            invocation.return_value(GLib.Variant("(v)", (self._accent_variant(),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", self._accent_variant()),)))

    def get_property(self, name):
        return GLib.Variant("u", self.version) if name == "version" else None
