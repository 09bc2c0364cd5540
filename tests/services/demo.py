"""Runs the fake services with their sample data until stopped, for the local demo.

    /usr/bin/python3 -m tests.services.demo [--game-exe PATH] [--published N] [--ready-file PATH] [--verbose]

Sample account: user "Veyra", password "quorvane" (the account "Newcomer" is not activated).
"""

from __future__ import annotations

import argparse
import signal
import sys
import threading
from pathlib import Path

from tests.services import Services


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tests.services.demo", description=__doc__.split("\n")[0])
    parser.add_argument("--game-exe", type=Path, help="the built stand-in game to serve as Quorvane.exe")
    parser.add_argument("--published", type=int, default=None,
                        help="how many of the sample game's updates the service offers (default: all)")
    parser.add_argument("--ready-file", type=Path, help="created once every service listens")
    parser.add_argument("--verbose", action="store_true", help="print every request")
    args = parser.parse_args(argv)

    services = Services(game_exe=args.game_exe, published=args.published, verbose=args.verbose)
    try:
        services.start()
    except OSError as error:
        print(f"demo services: cannot listen: {error}", file=sys.stderr)
        return 1

    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda *_: stop.set())
    for service in services.all:
        print(f"{service.name:>10}: {service.base_url}", flush=True)
    print("Sample account: Veyra / quorvane", flush=True)
    if args.ready_file:
        args.ready_file.touch()
    stop.wait()
    services.stop()
    services.updates.game.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
