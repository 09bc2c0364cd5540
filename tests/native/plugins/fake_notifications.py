"""A notification service on the session bus that records each Notify call, then runs a command.

Usage: fake_notifications.py COMMAND [ARGS...]
The command runs with QV_FAKE_NOTIFY_LOG naming a file that holds one JSON object per received
notification ({"app_name", "summary", "body"}); the exit status is the command's.
"""
import json
import os
import sys
import tempfile

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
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
  </interface>
</node>
"""


def main():
    log_fd, log_path = tempfile.mkstemp(prefix="qv-notify-", suffix=".jsonl")
    os.close(log_fd)
    loop = GLib.MainLoop()
    state = {"next_id": 0, "status": 1}

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "Notify":
            app_name, _, _, summary, body, _, _, _ = params.unpack()
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"app_name": app_name, "summary": summary, "body": body}) + "\n")
            state["next_id"] += 1
            invocation.return_value(GLib.Variant("(u)", (state["next_id"],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "body-markup"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "quorvane", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_child_exit(child, result):
        child.wait_finish(result)
        state["status"] = child.get_exit_status() if child.get_if_exited() else 1
        loop.quit()

    def on_name(connection, name):
        env = Gio.SubprocessLauncher.new(Gio.SubprocessFlags.NONE)
        env.setenv("QV_FAKE_NOTIFY_LOG", log_path, True)
        child = env.spawnv(sys.argv[1:])
        child.wait_async(None, on_child_exit)

    def on_bus(connection, name):
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call)

    def on_lost(connection, name):
        print("could not own " + name, file=sys.stderr)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    loop.run()
    os.unlink(log_path)
    return state["status"]


if __name__ == "__main__":
    sys.exit(main())
