"""A loopback HTTPS server whose routes tests steer one by one.

Every request is kept as it arrived (raw bytes plus the parsed pieces), in arrival order. Each
route answers from its own controls: status, body (bytes, text or a function of the request),
extra headers, a delay, never answering, cutting the body short, a redirect, and CORS on or off.
"""

from __future__ import annotations

import dataclasses
import json
import re
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler
from pathlib import Path
from typing import Callable, Iterable, Optional, Union

TLS_DIR = Path(__file__).resolve().parent.parent / "fixtures" / "tls"
SERVER_CERT = TLS_DIR / "server.pem"
SERVER_KEY = TLS_DIR / "server.key"
CA_CERT = TLS_DIR / "ca.pem"


@dataclasses.dataclass
class Request:
    """One request exactly as the client sent it."""

    method: str
    target: str  # the request target as sent: path plus "?" and query, undecoded
    path: str  # the target's path without the leading "/", undecoded
    query: Optional[str]  # the raw text after "?", or None when the target has no "?"
    headers: list  # (name, value) pairs in the order and spelling sent
    body: bytes
    raw: bytes  # request line, header block and body as received
    time: float

    def header(self, name: str) -> Optional[str]:
        """The first value of a header, matched without regard to case."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def query_items(self) -> list:
        """The query as (key, value) pairs; a key without "=" gets None."""
        if not self.query:
            return []
        items = []
        for part in self.query.split("&"):
            key, eq, value = part.partition("=")
            items.append((urllib.parse.unquote(key), urllib.parse.unquote(value) if eq else None))
        return items

    def query_value(self, key: str, default=None):
        for k, v in self.query_items():
            if k == key:
                return v
        return default

    def form(self) -> dict:
        """The body as an application/x-www-form-urlencoded form (last value wins)."""
        return dict(urllib.parse.parse_qsl(self.body.decode("utf-8", "replace"), keep_blank_values=True))

    def json(self):
        return json.loads(self.body)


@dataclasses.dataclass
class Response:
    """What a route's body function may return instead of plain bytes."""

    body: Union[bytes, str] = b""
    status: Optional[int] = None
    headers: Optional[dict] = None
    content_type: Optional[str] = None


Body = Union[bytes, str, Callable[[Request], Union[bytes, str, Response]], None]


class Route:
    """The controls of one route. Changing an attribute takes effect with the next request.

    status      HTTP status (default 200)
    body        bytes, text, or a function of the `Request` returning bytes, text or a `Response`
    content_type
    headers     extra headers; a value of None removes a header the route would send
    delay       seconds to wait before answering
    hang        never answer: hold the connection until `release()`, a reset or the service stops
    cut         send only this many bytes of the body (Content-Length still promises all), then close
    redirect    answer `redirect_status` (302) with this Location and no body
    cors        send "Access-Control-Allow-Origin: *" and answer preflights (default on)
    """

    def __init__(self, service: "FakeService", method: str, pattern: str, body: Body = b"",
                 content_type: str = "application/octet-stream", status: int = 200):
        self._service = service
        self.method = method
        self.pattern = pattern
        self._defaults = dict(status=status, body=body, content_type=content_type, headers={},
                              delay=0.0, hang=False, cut=None, redirect=None, redirect_status=302,
                              cors=True)
        self._holding = 0
        self.reset()

    def reset(self) -> None:
        for key, value in self._defaults.items():
            setattr(self, key, dict(value) if isinstance(value, dict) else value)

    def set(self, **controls) -> "Route":
        """Set several controls at once; returns the route so calls can be chained."""
        for key, value in controls.items():
            if key not in self._defaults:
                raise AttributeError(f"unknown route control {key!r}")
            setattr(self, key, value)
        return self

    def release(self) -> None:
        """Let requests held by `hang` go: their connections close without an answer."""
        self.hang = False
        self._service._release_held()

    def held(self) -> int:
        """How many requests `hang` holds on this route now."""
        with self._service._lock:
            return self._holding

    def wait_until_held(self, count: int = 1, timeout: float = 60.0) -> None:
        """Wait until `hang` holds `count` requests of this route: they have not been answered, and
        will not be until the test lets them go."""
        deadline = time.monotonic() + timeout
        with self._service._lock:
            while self._holding < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{self._service.name}: {self} holds {self._holding} request(s), "
                                       f"expected {count}")
                self._service._lock.wait(left)

    def requests(self) -> list:
        return [r for r in self._service.requests if self.matches(r.method, r.path)]

    def matches(self, method: str, path: str) -> bool:
        if self.method not in ("*", method):
            return False
        return self._service._compile(self.pattern).fullmatch(path) is not None

    def __repr__(self) -> str:
        return f"<Route {self.method} {self.pattern}>"


class _RecordingReader:
    """Wraps the connection's reader and keeps every byte read for one request."""

    def __init__(self, inner):
        self.inner = inner
        self.data = bytearray()

    def readline(self, *args):
        line = self.inner.readline(*args)
        self.data += line
        return line

    def read(self, *args):
        chunk = self.inner.read(*args)
        self.data += chunk
        return chunk

    def __getattr__(self, name):
        return getattr(self.inner, name)


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvaneFake/1"
    sys_version = ""

    def handle_one_request(self):
        self._recorder = _RecordingReader(self.rfile)
        self.rfile = self._recorder
        try:
            super().handle_one_request()
        finally:
            self.rfile = self._recorder.inner

    def log_message(self, format, *args):  # noqa: A002 - signature of the base class
        self.server.fake.log_line(f"{self.command} {self.path} -> " + (format % args))

    def _read_body(self) -> bytes:
        if (self.headers.get("Transfer-Encoding") or "").lower() == "chunked":
            body = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(body)
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _dispatch(self):
        body = self._read_body()
        target = self.path
        path, sep, query = target.partition("?")
        request = Request(method=self.command, target=target, path=path.lstrip("/"),
                          query=query if sep else None, headers=list(self.headers.raw_items()),
                          body=body, raw=bytes(self._recorder.data), time=time.time())
        self.server.fake._record(request)
        self.server.fake._answer(self, request)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = _dispatch


class _Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, fake: "FakeService", address):
        self.fake = fake
        super().__init__(address, _Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread so a slow client blocks nobody.
        try:
            request.settimeout(30)
            tls = self.fake._tls.wrap_socket(request, server_side=True)
            tls.settimeout(None)
        except (ssl.SSLError, OSError) as error:
            self.fake.log_line(f"TLS handshake failed: {error}")
            return
        self.fake._connections.add(tls)
        try:
            super().finish_request(tls, client_address)
        finally:
            self.fake._connections.discard(tls)
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass  # a client that hung up mid-answer is expected in these tests


class FakeService:
    """One HTTPS service on a fixed loopback port.

    Routes are patterns over the path after the base "/": literal text, with "{name}" standing for
    one path segment. A route registered for an exact path wins over a pattern, so a test can steer
    one id of "download/{id}" alone: `service.route("download/7").status = 404` makes a route for
    that path which answers like the pattern unless told otherwise.
    """

    def __init__(self, name: str, port: int, host: str = "127.0.0.1", verbose: bool = False):
        self.name = name
        self.host = host
        self.port = port
        self.verbose = verbose
        self._routes: list = []
        self._lock = threading.Condition()
        self._requests: list = []
        self._held = threading.Event()
        self._stopping = threading.Event()
        self._connections: set = set()
        self._server: Optional[_Server] = None
        self._thread: Optional[threading.Thread] = None
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(SERVER_CERT, SERVER_KEY)
        self._patterns: dict = {}

    # ----- life cycle

    @property
    def base_url(self) -> str:
        return f"https://{self.host}:{self.port}/"

    def url(self, path: str = "") -> str:
        return self.base_url + path

    def start(self) -> "FakeService":
        self._stopping.clear()
        self._server = _Server(self, (self.host, self.port))
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.1,), name=f"fake-{self.name}",
                                        daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if not self._server:
            return
        self._stopping.set()
        self._release_held()
        self._server.shutdown()
        self._server.server_close()
        for connection in list(self._connections):
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self._thread.join(timeout=5)
        self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def reset(self) -> None:
        """Forget the request log, let held requests go and put every route back to its defaults."""
        self._release_held()
        with self._lock:
            self._requests.clear()
        self._routes = [r for r in self._routes if not getattr(r, "_derived", False)]
        for route in self._routes:
            route.reset()

    # ----- routes

    def add_route(self, pattern: str, body: Body = b"", method: str = "GET",
                  content_type: str = "application/octet-stream", status: int = 200) -> Route:
        route = Route(self, method, pattern, body=body, content_type=content_type, status=status)
        self._routes.append(route)
        return route

    def gate(self, name: str) -> Route:
        """A route `gate/<name>` that holds every request until the test lets it go (`hang = False`
        answers 204, `release()` drops it). A page the test has instrumented can wait on it
        synchronously, which stops the page at a point of the test's choosing. `reset()` removes it."""
        route = self.add_route(f"gate/{name}", status=204, content_type="")
        route._defaults["hang"] = route.hang = True
        route._derived = True
        return route

    def route(self, path: str, method: str = "GET") -> Route:
        """The controls of a route: the one registered under exactly this pattern, or a new route for
        this literal path that answers like the pattern that serves it."""
        for route in self._routes:
            if route.pattern == path and route.method == method:
                return route
        base = self._find(method, path)
        if base is None:
            raise KeyError(f"{self.name}: no route serves {method} {path}")
        route = Route(self, method, path, body=base.body, content_type=base.content_type)
        route._defaults = dict(base._defaults)
        route.reset()
        route._derived = True
        self._routes.insert(0, route)
        return route

    def _compile(self, pattern: str):
        compiled = self._patterns.get(pattern)
        if compiled is None:
            parts = re.split(r"(\{[^}/]+\})", pattern)
            regex = "".join("[^/]+" if p.startswith("{") else re.escape(p) for p in parts)
            compiled = self._patterns[pattern] = re.compile(regex)
        return compiled

    def _find(self, method: str, path: str) -> Optional[Route]:
        candidates = [r for r in self._routes if r.matches(method, path)]
        if not candidates:
            return None
        literal = [r for r in candidates if "{" not in r.pattern]
        return (literal or candidates)[0]

    # ----- request log

    def _record(self, request: Request) -> None:
        with self._lock:
            self._requests.append(request)
            self._lock.notify_all()
        if self.verbose:
            self.log_line(f"{request.method} {request.target}")

    @property
    def requests(self) -> list:
        with self._lock:
            return list(self._requests)

    def requests_for(self, path: Optional[str] = None, method: Optional[str] = None,
                     prefix: Optional[str] = None) -> list:
        return [r for r in self.requests
                if (path is None or r.path == path) and (method is None or r.method == method)
                and (prefix is None or r.path.startswith(prefix))]

    def wait_for_request(self, predicate: Callable[[Request], bool] = lambda r: True, count: int = 1,
                         timeout: float = 60.0) -> list:
        """Wait until `count` logged requests satisfy `predicate`; answers them (raises on time-out)."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                found = [r for r in self._requests if predicate(r)]
                if len(found) >= count:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = ", ".join(f"{r.method} {r.target}" for r in self._requests) or "nothing"
                    raise TimeoutError(f"{self.name}: expected {count} matching request(s); saw {seen}")
                self._lock.wait(left)

    def log_line(self, text: str) -> None:
        if self.verbose:
            print(f"[{self.name}] {text}", flush=True)

    # ----- answering

    def _release_held(self) -> None:
        self._held.set()
        self._held = threading.Event()

    def _count_held(self, route: Route, change: int) -> None:
        with self._lock:
            route._holding += change
            self._lock.notify_all()

    def _cors_headers(self, handler, request: Request) -> dict:
        headers = {"Access-Control-Allow-Origin": "*"}
        if request.method == "OPTIONS":
            headers["Access-Control-Allow-Methods"] = "GET, POST, OPTIONS"
            wanted = request.header("Access-Control-Request-Headers")
            if wanted:
                headers["Access-Control-Allow-Headers"] = wanted
            headers["Access-Control-Max-Age"] = "0"
        return headers

    def _answer(self, handler: _Handler, request: Request) -> None:
        if request.method == "OPTIONS":
            wanted = request.header("Access-Control-Request-Method") or "GET"
            route = self._find(wanted, request.path) or self._find("*", request.path)
            headers = self._cors_headers(handler, request) if route and route.cors else {}
            self._send(handler, 204 if route else 404, headers, b"", None)
            return
        route = self._find(request.method, request.path)
        if route is None:
            self._send(handler, 404, {"Content-Type": "text/plain"}, b"Not found\n", None)
            return
        held = self._held
        if route.delay and self._stopping.wait(route.delay):
            return
        if route.hang:
            self._count_held(route, +1)
            try:
                while route.hang and not self._stopping.is_set():
                    if held.wait(0.05):
                        break
            finally:
                self._count_held(route, -1)
            if route.hang or self._stopping.is_set() or held.is_set():
                handler.close_connection = True
                return
        status, headers, body = route.status, {}, b""
        content_type = route.content_type
        if route.redirect is not None:
            status = route.redirect_status
            headers["Location"] = route.redirect
        else:
            produced = route.body(request) if callable(route.body) else route.body
            if isinstance(produced, Response):
                status = produced.status if produced.status is not None else status
                headers.update(produced.headers or {})
                content_type = produced.content_type or content_type
                produced = produced.body
            body = produced.encode("utf-8") if isinstance(produced, str) else (produced or b"")
            if content_type:
                headers.setdefault("Content-Type", content_type)
        if route.cors:
            headers.update(self._cors_headers(handler, request))
        headers.update(route.headers)
        self._send(handler, status, headers, body, route.cut, head=request.method == "HEAD")

    def _send(self, handler: _Handler, status: int, headers: dict, body: bytes, cut: Optional[int],
              head: bool = False) -> None:
        try:
            handler.send_response(status)
            sent_length = False
            for name, value in headers.items():
                if value is None:
                    continue
                sent_length |= name.lower() == "content-length"
                handler.send_header(name, value)
            if not sent_length:
                handler.send_header("Content-Length", str(len(body)))
            if cut is not None:
                handler.send_header("Connection", "close")
            handler.end_headers()
            if not head:
                handler.wfile.write(body if cut is None else body[:cut])
            handler.wfile.flush()
            if cut is not None:
                handler.close_connection = True
                handler.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            handler.close_connection = True


def json_body(value) -> bytes:
    return json.dumps(value, ensure_ascii=False).encode("utf-8")


def start_all(services: Iterable[FakeService]) -> None:
    started = []
    try:
        for service in services:
            started.append(service.start())
    except BaseException:
        for service in started:
            service.stop()
        raise
