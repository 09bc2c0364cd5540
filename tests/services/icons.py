"""The fake icon service: "icon.png" draws a small picture from its query, so different icons differ."""

from __future__ import annotations

import struct
import zlib

from .fake_http import FakeService, Request, Response

ICON_PORT = 47803
ICON_KINDS = ("cube", "ship", "ball", "ufo", "wave", "robot", "spider", "swing", "jetpack")

# A fixed palette stands in for the game's colour table; colour values index it (modulo its length).
PALETTE = [
    (125, 255, 0), (0, 255, 0), (0, 255, 125), (0, 255, 255), (0, 125, 255), (0, 0, 255),
    (125, 0, 255), (255, 0, 255), (255, 0, 125), (255, 0, 0), (255, 125, 0), (255, 255, 0),
    (255, 255, 255), (185, 0, 255), (255, 185, 0), (0, 0, 0),
]


def png(width: int, height: int, pixels) -> bytes:
    """An RGBA PNG from a function (x, y) -> (r, g, b, a)."""
    rows = b"".join(b"\x00" + b"".join(bytes(pixels(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def _colour(value) -> tuple:
    try:
        return PALETTE[int(value) % len(PALETTE)]
    except (TypeError, ValueError):
        return PALETTE[0]


def icon_png(kind: str, value: int, color1, color2, color3=None, size: int = 48) -> bytes:
    """A square framed in color2 and filled with color1, a glow ring in color3, and the kind's
    index and the icon id as stripes so two different icons never look the same."""
    main, second = _colour(color1), _colour(color2)
    glow = _colour(color3) if color3 is not None else None
    stripes = ICON_KINDS.index(kind) + 1
    mark = int(value) % 7 + 1

    def pixel(x, y):
        edge = min(x, y, size - 1 - x, size - 1 - y)
        if edge < 3:
            return (*glow, 200) if glow else (0, 0, 0, 0)
        if edge < 7:
            return (*second, 255)
        if y < 14 and (x // 4) % 2 == 0 and x // 4 < 2 * stripes + 2:
            return (*second, 255)
        if y > size - 14 and (x // 4) % 2 == 0 and x // 4 < 2 * mark + 2:
            return (0, 0, 0, 255)
        return (*main, 255)

    return png(size, size, pixel)


class IconService(FakeService):
    """Route: GET "icon.png?type=&value=&color1=&color2=[&glow=1&color3=]" answers an image/png."""

    def __init__(self, port: int = ICON_PORT, verbose: bool = False):
        super().__init__("icons", port, verbose=verbose)
        self._cache: dict = {}
        self.add_route("icon.png", self._icon, content_type="image/png")

    def _icon(self, request: Request):
        q = request.query_value
        kind, value = q("type"), q("value")
        if kind not in ICON_KINDS or value is None or not value.lstrip("-").isdigit():
            return Response(b"bad icon request\n", status=400, content_type="text/plain")
        glow = q("color3") if q("glow") == "1" else None
        key = (kind, value, q("color1"), q("color2"), glow)
        if key not in self._cache:
            self._cache[key] = icon_png(kind, int(value), q("color1"), q("color2"), glow)
        return self._cache[key]
