"""Clients of dorvish-remote-serve shared by the attack test and the flood benchmark: the server
started on a settings folder of its own, a display's event stream, and a request trickled one
byte a second."""
import contextlib
import os
import shutil
import socket
import subprocess
import tempfile
import time


def connect(port, timeout=5, rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    return s


@contextlib.contextmanager
def served(serve):
    """Starts the server and yields its port once the worker's first frames come out; raises
    RuntimeError when it does not start. Stopped and its folder removed on the way out."""
    work = tempfile.mkdtemp()
    server = subprocess.Popen([serve, "--port", "8470", "--config", os.path.join(work, "remote.cfg")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        first = server.stdout.readline().decode().strip()
        if not first.startswith("listening on "):
            raise RuntimeError("the server did not start: %s" % first)
        port = int(first.split()[-1])
        for _ in range(100):
            try:
                s = connect(port, 1)
                s.sendall(b"GET /frame HTTP/1.1\r\n\r\n")
                if s.recv(20).startswith(b"HTTP/1.1 200"):
                    break
            except OSError:
                pass
            time.sleep(0.1)
        yield port
    finally:
        try:
            server.stdin.close()
            server.wait(timeout=10)
        except Exception:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


def read_events(port, stop, times, broken, timeout=5):
    """Holds an event stream open as a browser does and notes when each event arrived; what
    ended it early goes to broken."""
    try:
        s = connect(port, timeout)
        s.sendall(b"GET /events HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n")
        s.settimeout(0.5)
        carry = b""
        while not stop.is_set():
            try:
                data = s.recv(65536)
            except socket.timeout:
                continue
            if not data:
                broken.append("closed by the server")
                return
            now = time.monotonic()
            carry += data
            while b"\n\n" in carry:
                event, carry = carry.split(b"\n\n", 1)
                if b"data: " in event:
                    times.append(now)
        s.close()
    except OSError as e:
        broken.append(str(e))


def trickle(port, stop, closes, timeout=5):
    """A request one byte a second that never ends; reconnects at once when closed, or when
    its connection is not taken within `timeout`. Each connection that ended counts in closes."""
    request = b"GET /frame HTTP/1.1\r\nX-Wait: " + b"a" * 200
    while not stop.is_set():
        try:
            s = connect(port, timeout)
            s.settimeout(0.01)
            for byte in request:
                if stop.is_set():
                    break
                s.send(bytes([byte]))
                try:
                    if not s.recv(1):
                        break
                except socket.timeout:
                    pass
                stop.wait(1.0)
            s.close()
        except OSError:
            stop.wait(0.01)
        closes.append(1)


def largest_gap(times, start, end):
    """The longest time between events within [start, end], its ends included."""
    edges = [start] + [t for t in times if start <= t <= end] + [end]
    return max(b - a for a, b in zip(edges, edges[1:]))
