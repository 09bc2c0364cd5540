"""Fake services for the end-to-end tests and the local demo.

`Services` starts the update service, the dashboard API and the icon service on the loopback
addresses compiled into test builds (ports 47801, 47802, 47803), over HTTPS with the test server
certificate of tests/fixtures/tls.
"""

from __future__ import annotations

from pathlib import Path
from typing import Optional

from .dashboard import DashboardService
from .fake_http import CA_CERT, FakeService, Request, Response, Route, start_all
from .game import GameHistory, sample_game
from .icons import IconService
from .update_service import UpdateService

__all__ = ["Services", "FakeService", "Request", "Response", "Route", "UpdateService", "DashboardService",
           "IconService", "GameHistory", "sample_game", "CA_CERT"]


class Services:
    def __init__(self, game_exe: Optional[Path] = None, game: Optional[GameHistory] = None,
                 published: Optional[int] = None, verbose: bool = False):
        self.updates = UpdateService(game or sample_game(game_exe), published=published, verbose=verbose)
        self.dashboard = DashboardService(verbose=verbose)
        self.icons = IconService(verbose=verbose)

    @property
    def all(self) -> tuple:
        return (self.updates, self.dashboard, self.icons)

    def start(self) -> "Services":
        start_all(self.all)
        return self

    def stop(self) -> None:
        for service in self.all:
            service.stop()

    def reset(self) -> None:
        for service in self.all:
            service.reset()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
