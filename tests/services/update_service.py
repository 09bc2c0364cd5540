"""The fake update service: launcher version, update list, update time and the game's archives."""

from __future__ import annotations

import json
from typing import Optional

from .fake_http import FakeService, Request, Response, json_body
from .game import GameHistory, archive_of, sample_game

UPDATE_PORT = 47801
SEVEN_ZIP = "application/x-7z-compressed"


class UpdateService(FakeService):
    """Routes: "launcher", "lastUpdate", "updates/{time}", "download/0", "download/{id}",
    "download/launcher/0", POST "files".

    State a test may change at any time:
      launcher_version  text served by "launcher" exactly (no line end added)
      game              the `GameHistory` served
      published         how many of the game's updates exist on the service (the rest are unknown)
      ids_as_text       list update ids as JSON strings instead of numbers
      launcher_files    files of the "download/launcher/0" archive (relative path -> content)
    """

    def __init__(self, game: Optional[GameHistory] = None, port: int = UPDATE_PORT,
                 launcher_version: str = "2.1.0", published: Optional[int] = None, verbose: bool = False):
        super().__init__("updates", port, verbose=verbose)
        self.launcher_version = launcher_version
        self.game = game or sample_game()
        count = len(self.game.updates)
        self.published = count if published is None else max(0, min(published, count))
        self.ids_as_text = False
        self.launcher_files: dict = {"launcher": b"#!/bin/sh\nexit 0\n"}
        self._launcher_archive: Optional[tuple] = None
        self._initial = dict(launcher_version=self.launcher_version, published=self.published,
                             ids_as_text=False, launcher_files=dict(self.launcher_files))
        self.add_route("launcher", lambda r: self.launcher_version, content_type="text/plain; charset=utf-8")
        self.add_route("lastUpdate", self._last_update, content_type="application/json")
        self.add_route("updates/{time}", self._updates, content_type="application/json")
        self.add_route("download/0", lambda r: self.game.full_archive(self.published), content_type=SEVEN_ZIP)
        self.add_route("download/{id}", self._patch, content_type=SEVEN_ZIP)
        self.add_route("download/launcher/0", self._launcher_archive_body, content_type=SEVEN_ZIP)
        self.add_route("files", self._files, method="POST", content_type=SEVEN_ZIP)

    def reset(self) -> None:
        super().reset()
        for key, value in self._initial.items():
            setattr(self, key, dict(value) if isinstance(value, dict) else value)

    @property
    def current_time(self) -> int:
        return self.game.time_of(self.published)

    def update_ids(self) -> list:
        return [u.id for u in self.game.updates[: self.published]]

    def _last_update(self, request: Request):
        return json_body({"timestamp": self.current_time})

    def _updates(self, request: Request):
        since = request.path.split("/", 1)[1]
        try:
            since_time = int(since)
        except ValueError:
            return json_body([])
        ids = [i for i in self.update_ids() if int(i) > since_time]
        return json_body([str(i) for i in ids] if self.ids_as_text else ids)

    def _patch(self, request: Request):
        wanted = request.path.split("/", 1)[1]
        for index, update_id in enumerate(self.update_ids(), start=1):
            if str(update_id) == wanted:
                return self.game.patch_archive(index)
        return Response(b"No such update\n", status=404, content_type="text/plain")

    def _files(self, request: Request):
        try:
            paths = json.loads(request.body)["files"]
            if not isinstance(paths, list) or not all(isinstance(p, str) for p in paths):
                raise ValueError("files must be a list of strings")
            return self.game.files_archive(self.published, paths)
        except KeyError as missing:
            return Response(f"No such file: {missing}\n", status=404, content_type="text/plain")
        except (ValueError, TypeError) as error:
            return Response(f"Bad request: {error}\n", status=400, content_type="text/plain")

    def _launcher_archive_body(self, request: Request):
        key = repr(sorted((k, v if isinstance(v, (bytes, str)) else str(v)) for k, v in self.launcher_files.items()))
        if not self._launcher_archive or self._launcher_archive[0] != key:
            self._launcher_archive = (key, archive_of(self.launcher_files))
        return self._launcher_archive[1]
