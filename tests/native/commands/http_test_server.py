"""Loopback HTTPS (and plain HTTP) server with scripted replies for the download tests.

Prints "<https port> <http port>" on one line once both listen, and serves until its standard
input closes. A held reply waits for the line "release KEY" on standard input. Paths:
  /bytes/N       200 with N bytes, byte i = i % 251
  /status/N      status N with a small HTML page
  /redirect/N    302 to /redirect/N-1; /redirect/0 answers "arrived"
  /to-http       302 to the plain server's /bytes/10
  /short[/N]     sends N bytes (default 1000) of a body announced 99000 bytes longer, closes
  /stall         announces 1000 bytes, sends 1, then goes quiet
  /stall-head    reads the request and never answers
  /echo          answers the request line and headers as received, then the body's length and MD5
  /hold/KEY/N/M  200 with N bytes as /bytes/N: sends the head and the first M, prints "held KEY",
                 waits until KEY is released, then sends the rest
"""
import hashlib
import http.server
import ssl
import sys
import threading
import time

PATTERN = bytes(i % 251 for i in range(251 * 4096))

_lock = threading.Lock()
_releases = {}


def release_of(key):
    with _lock:
        return _releases.setdefault(key, threading.Event())


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    plain_port = 0

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/octet-stream", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def send_pattern(self, count, announced=None):
        self.send_response(200)
        self.send_header("Content-Length", str(count if announced is None else announced))
        self.end_headers()
        self.send_bytes(0, count)

    def send_bytes(self, start, count):
        """Bytes start .. start + count - 1 of the pattern."""
        while count > 0:
            offset = start % 251
            chunk = PATTERN[offset : offset + min(len(PATTERN) - 251, count)]
            self.wfile.write(chunk)
            start += len(chunk)
            count -= len(chunk)

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.handle_request(self.rfile.read(length))

    def handle_request(self, body):
        parts = self.path.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        arg = parts[2] if len(parts) > 2 else ""
        if kind == "bytes":
            self.send_pattern(int(arg))
        elif kind == "status":
            page = b"<!DOCTYPE html><html><body><h1>Error %s</h1></body></html>" % arg.encode()
            self.reply(int(arg), page, "text/html")
        elif kind == "redirect":
            left = int(arg)
            if left == 0:
                self.reply(200, b"arrived")
            else:
                self.reply(302, b"", extra=[("Location", "/redirect/%d" % (left - 1))])
        elif kind == "to-http":
            target = "http://127.0.0.1:%d/bytes/10" % Handler.plain_port
            self.reply(302, b"", extra=[("Location", target)])
        elif kind == "short":
            count = int(arg) if arg else 1000
            self.send_pattern(count, count + 99000)
            self.wfile.flush()
            self.close_connection = True
        elif kind == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(PATTERN[:1])
            self.wfile.flush()
            time.sleep(600)
        elif kind == "stall-head":
            time.sleep(600)
        elif kind == "hold":
            total, before = int(parts[3]), int(parts[4])
            self.send_response(200)
            self.send_header("Content-Length", str(total))
            self.end_headers()
            self.send_bytes(0, before)
            self.wfile.flush()
            with _lock:
                print("held", arg, flush=True)
            release_of(arg).wait()
            self.send_bytes(before, total - before)
        elif kind == "echo":
            head = "%s\r\n" % self.requestline
            head += "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items())
            head += "\r\nbody %d %s" % (len(body), hashlib.md5(body).hexdigest())
            self.reply(200, head.encode("latin-1"))
        else:
            self.reply(404, b"no such behaviour")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, tls_dir=None):
        super().__init__(address, Handler)
        if tls_dir:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(tls_dir + "/server.pem", tls_dir + "/server.key")
            # Handshakes run in the handler threads: a silent client cannot block the others.
            self.socket = context.wrap_socket(
                self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        pass  # clients that give up early are part of the tests


def main():
    tls_dir = sys.argv[1]
    secure = Server(("127.0.0.1", 0), tls_dir)
    plain = Server(("127.0.0.1", 0))
    Handler.plain_port = plain.server_address[1]
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(secure.server_address[1], plain.server_address[1], flush=True)
    for line in sys.stdin:
        command, _, key = line.strip().partition(" ")
        if command == "release":
            release_of(key).set()


if __name__ == "__main__":
    main()
