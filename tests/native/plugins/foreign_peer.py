"""Another local user at the launcher's single-instance socket (run under setpriv with that uid;
the tests pass this text to `python3 -I -c`, since that user may not read the checkout).

  listen-fd          listen on the bound socket passed as descriptor 3
  bind ADDRESS...    bind and listen ("@name" is an abstract name)
  connect PATH       send a whole hand-over; print "answered" or "hung up"

A listener prints "listening", then "got <hex>" with everything each connection sent, and when
its standard input closes takes the connections still queued, prints "done" and ends.
"""

import os
import selectors
import socket
import struct
import sys


def say(line):
    print(line, flush=True)


def serve(listeners):
    selector = selectors.DefaultSelector()
    for listener in listeners:
        listener.listen(16)
        selector.register(listener, selectors.EVENT_READ)
    selector.register(sys.stdin, selectors.EVENT_READ)
    say("listening")

    def take(listener):
        connection, _ = listener.accept()
        connection.settimeout(10)
        data = b""
        try:
            while chunk := connection.recv(4096):
                data += chunk
        except OSError:
            pass
        connection.close()
        say("got " + data.hex())

    while True:
        for key, _ in selector.select():
            if key.fileobj is not sys.stdin:
                take(key.fileobj)
            elif not os.read(sys.stdin.fileno(), 64):
                for listener in listeners:
                    listener.setblocking(False)
                    while True:
                        try:
                            take(listener)
                        except BlockingIOError:
                            break
                say("done")
                return


def address(text):
    return "\0" + text[1:] if text.startswith("@") else text


def main():
    mode, rest = sys.argv[1], sys.argv[2:]
    if mode == "listen-fd":
        serve([socket.socket(fileno=3)])
    elif mode == "bind":
        listeners = []
        for name in rest:
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(address(name))
            listeners.append(listener)
        serve(listeners)
    elif mode == "connect":
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.settimeout(30)
        client.connect(rest[0])
        text = b"/elsewhere|launcher|--from-another-user\0"
        try:
            client.sendall(struct.pack("=QI", 1542, len(text)) + text)
            answer = client.recv(1)
        except OSError:
            answer = b""
        say("answered" if answer else "hung up")


main()
