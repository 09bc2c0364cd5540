"""The fake notification server and desktop portal, called as a client on the session bus would."""

import os
import time

import pytest

gi = pytest.importorskip("gi")
from gi.repository import Gio, GLib  # noqa: E402

from tests.services.dbus_fakes import Notifications, PortalSettings  # noqa: E402

pytestmark = pytest.mark.skipif(not os.environ.get("DBUS_SESSION_BUS_ADDRESS"),
                                reason="needs a session bus (run under dbus-run-session)")


@pytest.fixture
def bus():
    address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    yield connection
    connection.close_sync(None)


def call(bus, fake, method, signature, args, interface=None):
    return bus.call_sync(fake.bus_name, fake.object_path, interface or fake.interface, method,
                         GLib.Variant(signature, args) if signature else None, None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def test_notify_calls_are_recorded(bus):
    with Notifications() as fake:
        hints = {"urgency": GLib.Variant("y", 1)}
        (first,) = call(bus, fake, "Notify", "(susssasa{sv}i)",
                        ("Quorvane", 0, "", "Game installed", "<b>Ready</b> & set", [], hints, -1))
        (second,) = call(bus, fake, "Notify", "(susssasa{sv}i)", ("Quorvane", 0, "", "Two", "", [], {}, 5000))
        assert first != second
        assert call(bus, fake, "GetCapabilities", None, None) == (["body", "body-markup", "actions"],)
        (got, _) = fake.wait_for_notifications(2)
        assert got["summary"] == "Game installed" and got["body"] == "<b>Ready</b> & set"
        assert got["hints"] == {"urgency": 1} and got["app_name"] == "Quorvane"
        fake.reset()
        assert fake.notifications == []


def test_portal_reads_and_signals(bus):
    with PortalSettings(accent=(0.25, 0.5, 1.0)) as portal:
        assert call(bus, portal, "ReadOne", "(ss)", ("org.freedesktop.appearance", "accent-color")) == \
            ((0.25, 0.5, 1.0),)
        raw = bus.call_sync(portal.bus_name, portal.object_path, portal.interface, "Read",
                            GLib.Variant("(ss)", ("org.freedesktop.appearance", "accent-color")), None,
                            Gio.DBusCallFlags.NONE, 5000, None)
        assert raw.get_child_value(0).get_variant().get_type_string() == "v", "Read wraps the value once more"
        assert call(bus, portal, "ReadAll", "(as)", (["org.freedesktop.appearance"],)) == \
            ({"org.freedesktop.appearance": {"accent-color": (0.25, 0.5, 1.0)}},)

        received = []
        bus.signal_subscribe(portal.bus_name, portal.interface, "SettingChanged", portal.object_path, None,
                             Gio.DBusSignalFlags.NONE, lambda *a: received.append(a[5].unpack()))
        # The match rule travels to the bus daemon on its own; a round trip makes sure it is there
        # before the signal is sent.
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                      None, None, Gio.DBusCallFlags.NONE, 5000, None)
        portal.set_accent((1.0, 0.0, 0.0))
        deadline = time.monotonic() + 60
        while not received and time.monotonic() < deadline:
            GLib.MainContext.default().iteration(False)
            time.sleep(0.01)
        assert received == [("org.freedesktop.appearance", "accent-color", (1.0, 0.0, 0.0))]

        portal.set_accent(None)
        with pytest.raises(GLib.Error, match="NotFound"):
            call(bus, portal, "ReadOne", "(ss)", ("org.freedesktop.appearance", "accent-color"))
        with pytest.raises(GLib.Error, match="NotFound"):
            call(bus, portal, "Read", "(ss)", ("org.freedesktop.appearance", "accent-color"))
        assert [m for m, _ in portal.calls] == ["ReadOne", "Read", "ReadAll", "ReadOne", "Read"]


def test_old_portal_has_no_read_one(bus):
    with PortalSettings(accent=None, version=1) as portal:
        with pytest.raises(GLib.Error, match="UnknownMethod"):
            call(bus, portal, "ReadOne", "(ss)", ("org.freedesktop.appearance", "accent-color"))
        version = bus.call_sync(portal.bus_name, portal.object_path, "org.freedesktop.DBus.Properties", "Get",
                                GLib.Variant("(ss)", (portal.interface, "version")), None,
                                Gio.DBusCallFlags.NONE, 5000, None).unpack()
        assert version == (1,)
