"""A start on a desktop without a portal, as many are: the missing accent colour is one debug line,
not a failure on standard error."""

import os
import signal
import subprocess
import threading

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


def test_a_missing_desktop_portal_is_said_once_at_debug_level(install, user_dirs, services, tmp_path):
    config = tmp_path / "session.conf"
    config.write_text(BUS_WITHOUT_SERVICES)
    env = dict(os.environ, **user_dirs.env(), LANG="C.UTF-8", LC_ALL="C.UTF-8", NO_AT_BRIDGE="1",
               G_MESSAGES_DEBUG="quorvane")
    errors = tmp_path / "stderr.log"
    with errors.open("w") as error_file:
        launcher = subprocess.Popen(["dbus-run-session", f"--config-file={config}", "--", str(install.launcher)],
                                    env=env, stdout=subprocess.PIPE, stderr=error_file, text=True,
                                    start_new_session=True)
    said = []
    done = threading.Event()

    def read():
        for line in launcher.stdout:  # where GLib writes debug lines
            if "track_accent_color" in line:
                said.append(line)
                done.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        assert done.wait(60), errors.read_text()
    finally:
        os.killpg(launcher.pid, signal.SIGTERM)
        launcher.wait(20)
        reader.join(10)
    assert len(said) == 1 and "quorvane-DEBUG" in said[0] and "ServiceUnknown" in said[0], said
    failures = errors.read_text()
    assert "accent" not in failures and "ServiceUnknown" not in failures, failures
