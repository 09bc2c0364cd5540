"""A notification service on the session bus that records each Notify call, then runs a command.

Usage: fake_notifications.py COMMAND [ARGS...]
The command runs with QV_FAKE_NOTIFY_LOG naming a file that holds one JSON object per received
notification ({"app_name", "summary", "body"}); the exit status is the command's.
"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3]))
from tests.services.dbus_fakes import Notifications  # noqa: E402


class LoggedNotifications(Notifications):
    """Writes each notification to the log before answering, so the caller finds it there at once."""

    def __init__(self, log_path):
        super().__init__(capabilities=("body", "body-markup"))
        self.log_path = log_path

    def handle(self, method, args, invocation):
        if method == "Notify":
            with open(self.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"app_name": args[0], "summary": args[3], "body": args[4]}) + "\n")
        super().handle(method, args, invocation)


def main():
    log_fd, log_path = tempfile.mkstemp(prefix="qv-notify-", suffix=".jsonl")
    os.close(log_fd)
    try:
        with LoggedNotifications(log_path):
            status = subprocess.run(sys.argv[1:], env=dict(os.environ, QV_FAKE_NOTIFY_LOG=log_path)).returncode
    finally:
        os.unlink(log_path)
    return status if status >= 0 else 1


if __name__ == "__main__":
    sys.exit(main())
