"""A start on a desktop that cannot give the accent colour, as many cannot: the launcher says why once
on standard error, the pages' call is rejected with the same words, and the launcher runs on with the
pages' own colour."""

import subprocess

import pytest

from tests.e2e.harness import InvokeError, wait_until
from tests.e2e.pages import accent_rule, open_launcher
from tests.services.dbus_fakes import PortalSettings

# A session bus that starts nothing on demand, so that no portal installed on this machine answers.
BUS_WITHOUT_SERVICES = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

NOT_AVAILABLE = "the accent colour is not available: "


@pytest.fixture
def bare_bus(tmp_path):
    """The address of a session bus of this test's own, with nothing on it."""
    config = tmp_path / "session.conf"
    config.write_text(BUS_WITHOUT_SERVICES)
    daemon = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True)
    try:
        yield daemon.stdout.readline().strip()
    finally:
        daemon.terminate()
        daemon.wait(10)


def accent_faults(window) -> list:
    return [line for line in window.log().splitlines() if line.startswith(NOT_AVAILABLE)]


@pytest.mark.parametrize("portal_runs, error", [
    (False, "org.freedesktop.DBus.Error.ServiceUnknown"),
    (True, "org.freedesktop.portal.Error.NotFound"),  # a portal without the colour, as Debian 12's
], ids=["no portal", "portal without the colour"])
def test_a_desktop_without_an_accent_colour_is_said_once_and_the_launcher_runs_on(programs, bare_bus,
                                                                                  portal_runs, error):
    programs.env["DBUS_SESSION_BUS_ADDRESS"] = bare_bus
    portal = PortalSettings(accent=None).start(bare_bus) if portal_runs else None
    try:
        window = open_launcher(programs)
        said = wait_until(lambda: accent_faults(window), message="the launcher to say why there is no colour")
        assert len(said) == 1, said
        message = said[0]
        assert error in message, message

        wait_until(window.is_visible, message="the page to show the window")
        assert accent_rule(window) == ":root { --system-accent-color: #ffffff; }"

        # The pages' call met this answer, word for word; a call of its own meets it too, and says it
        # once more.
        with pytest.raises(InvokeError) as rejected:
            window.invoke("track_accent_color")
        assert rejected.value.message == message
        assert accent_faults(window) == said * 2
        assert accent_rule(window) == ":root { --system-accent-color: #ffffff; }"
        assert window.running()
    finally:
        if portal:
            portal.stop()
