"""The fake HTTPS server's request log and route controls."""

import http.client
import socket
import ssl
import threading
import time

import pytest

from tests.services.fake_http import CA_CERT, FakeService, Response

PORT = 47811


def tls_context():
    context = ssl.create_default_context(cafile=str(CA_CERT))
    return context


def fetch(method, target, body=None, headers=None, port=PORT, timeout=5):
    connection = http.client.HTTPSConnection("127.0.0.1", port, context=tls_context(), timeout=timeout)
    connection.request(method, target, body=body, headers=headers or {})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, dict(response.getheaders()), data


@pytest.fixture
def service():
    svc = FakeService("test", PORT)
    svc.add_route("plain", b"hello", content_type="text/plain")
    svc.add_route("items/{id}", lambda r: "item " + r.path.split("/")[1], content_type="text/plain")
    svc.add_route("echo", lambda r: Response(r.body, status=201, headers={"X-Echo": "1"}), method="POST")
    with svc:
        yield svc


def test_requests_are_logged_byte_for_byte_in_order(service):
    sock = socket.create_connection(("127.0.0.1", PORT))
    tls = tls_context().wrap_socket(sock, server_hostname="127.0.0.1")
    raw = (b"POST /echo?b=%20x&flag HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Zeta: 1\r\n"
           b"content-type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\nuserName=a%")
    tls.sendall(raw)
    reply = tls.recv(4096)
    tls.close()
    assert reply.startswith(b"HTTP/1.1 201")
    fetch("GET", "/plain")

    first, second = service.requests
    assert first.raw == raw
    assert (first.method, first.path, first.query, first.body) == ("POST", "echo", "b=%20x&flag", b"userName=a%")
    assert first.headers == [("Host", "127.0.0.1"), ("X-Zeta", "1"),
                             ("content-type", "application/x-www-form-urlencoded"), ("Content-Length", "11")]
    assert first.query_items() == [("b", " x"), ("flag", None)]
    assert (second.method, second.target, second.query) == ("GET", "/plain", None)


def test_chunked_request_body_is_decoded(service):
    connection = http.client.HTTPSConnection("127.0.0.1", PORT, context=tls_context())
    connection.request("POST", "/echo", body=iter([b"ab", b"cde"]), encode_chunked=True)
    assert connection.getresponse().read() == b"abcde"
    assert service.requests[0].body == b"abcde"


@pytest.mark.parametrize("controls, expect_status, expect_body, expect_headers", [
    (dict(), 200, b"hello", {"Content-Type": "text/plain", "Access-Control-Allow-Origin": "*"}),
    (dict(status=503, body=b"down"), 503, b"down", {}),
    (dict(body=lambda r: "from " + r.method), 200, b"from GET", {}),
    (dict(headers={"X-Extra": "yes", "Content-Type": "text/html"}), 200, b"hello",
     {"X-Extra": "yes", "Content-Type": "text/html"}),
    (dict(cors=False), 200, b"hello", {"Access-Control-Allow-Origin": None}),
    (dict(redirect="https://127.0.0.1:47811/items/5"), 302, b"",
     {"Location": "https://127.0.0.1:47811/items/5"}),
    (dict(redirect="/items/5", redirect_status=307), 307, b"", {"Location": "/items/5"}),
])
def test_route_controls(service, controls, expect_status, expect_body, expect_headers):
    service.route("plain").set(**controls)
    status, headers, body = fetch("GET", "/plain")
    assert (status, body) == (expect_status, expect_body)
    for name, value in expect_headers.items():
        assert headers.get(name) == value


def test_cut_body_promises_more_than_it_sends(service):
    service.route("plain").set(body=b"0123456789", cut=4)
    connection = http.client.HTTPSConnection("127.0.0.1", PORT, context=tls_context(), timeout=5)
    connection.request("GET", "/plain")
    response = connection.getresponse()
    assert response.getheader("Content-Length") == "10"
    with pytest.raises(http.client.IncompleteRead) as error:
        response.read()
    assert error.value.partial == b"0123"


def test_delay_and_hang(service):
    service.route("plain").delay = 0.5
    start = time.monotonic()
    assert fetch("GET", "/plain")[2] == b"hello"
    assert time.monotonic() - start >= 0.5

    route = service.route("plain").set(delay=0, hang=True)
    results = []
    answering = threading.Thread(target=lambda: results.append(fetch("GET", "/plain", timeout=10)))
    answering.start()
    route.wait_until_held()  # a route that answered anyway would never hold it
    assert answering.is_alive(), "a hanging route must not answer"
    route.hang = False  # held requests now answer normally
    answering.join(5)
    assert results and results[0][2] == b"hello"
    assert route.held() == 0

    route.hang = True
    failures = []

    def dropped():
        try:
            failures.append(fetch("GET", "/plain", timeout=10))
        except Exception as error:  # noqa: BLE001 - the kind is the point of the check below
            failures.append(error)

    waiting = threading.Thread(target=dropped)
    waiting.start()
    route.wait_until_held()
    route.release()
    waiting.join(10)
    assert len(failures) == 1
    assert isinstance(failures[0], (http.client.RemoteDisconnected, ConnectionError)), failures


def test_preflight_follows_cors_switch(service):
    ask = {"Origin": "quorvane://localhost", "Access-Control-Request-Method": "POST",
           "Access-Control-Request-Headers": "content-type"}
    status, headers, _ = fetch("OPTIONS", "/echo", headers=ask)
    assert status == 204
    assert headers["Access-Control-Allow-Origin"] == "*"
    assert headers["Access-Control-Allow-Headers"] == "content-type"
    assert "POST" in headers["Access-Control-Allow-Methods"]

    service.route("echo", method="POST").cors = False
    status, headers, _ = fetch("OPTIONS", "/echo", headers=ask)
    assert "Access-Control-Allow-Origin" not in headers


def test_one_path_of_a_pattern_can_be_steered_alone(service):
    service.route("items/7").status = 404
    assert fetch("GET", "/items/7")[:1] == (404,)
    assert fetch("GET", "/items/7")[2] == b"item 7"
    assert fetch("GET", "/items/8")[:1] == (200,)
    assert fetch("GET", "/nothing")[0] == 404
    service.reset()
    assert service.requests == []
    assert fetch("GET", "/items/7")[0] == 200
