"""Clients of dorvish-remote-serve shared by the attack test and the flood benchmark: the server
started on a settings folder of its own, a display's event stream and its requests, and a flood
of connections that trickle a request one byte a second and reconnect at once when closed."""
import contextlib
import errno
import multiprocessing
import os
import resource
import selectors
import shutil
import socket
import subprocess
import tempfile
import time

TRICKLED = b"GET /frame HTTP/1.1\r\nX-Wait: " + b"a" * 200


def connect(port, timeout=5, rcvbuf=None, source=None):
    """A connection to the server on 127.0.0.1, from `source` (another loopback address such as
    127.0.0.2: Linux routes all of 127/8 to the loopback device) when given."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    if source:
        s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    return s


def descriptors_for(count):
    """Raises this process's descriptor limit to hold `count` more sockets, as far as the hard
    limit allows; returns the soft limit now."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = count + 64
    if soft != resource.RLIM_INFINITY and soft < want:
        soft = want if hard == resource.RLIM_INFINITY else min(want, hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    return soft


class Server:
    """What served() yields: the port and the process, whose descriptors and memory /proc shows."""

    def __init__(self, port, pid):
        self.port = port
        self.pid = pid

    def status(self):
        """(resident KiB, peak resident KiB, open descriptors, processor seconds) of the server."""
        fields = {}
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key] = value.split()
        with open("/proc/%d/stat" % self.pid) as f:
            stat = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields["VmRSS"][0]), int(fields["VmHWM"][0]), len(os.listdir("/proc/%d/fd" % self.pid)),
                (int(stat[11]) + int(stat[12])) / ticks)


@contextlib.contextmanager
def served(serve, nofile=None):
    """Starts the server (with a descriptor limit of `nofile` when given) and yields a Server once
    the worker's first frames come out; raises RuntimeError when it does not start. Stopped and its
    folder removed on the way out."""
    work = tempfile.mkdtemp()

    def limit():
        if nofile:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

    server = subprocess.Popen([serve, "--port", "8470", "--config", os.path.join(work, "remote.cfg")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              preexec_fn=limit)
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
        yield Server(port, server.pid)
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


def ask(port, path, delay=0.0, limit=10.0, source=None):
    """One request on a fresh connection, sent `delay` seconds after connecting, read until the
    server closes it or `limit` seconds pass. Returns (answer, seconds from the request to the
    end of the answer); an error is appended to the answer as <text>."""
    answer = b""
    started = time.monotonic()
    try:
        s = connect(port, limit, source=source)
        time.sleep(delay)
        started = time.monotonic()
        s.sendall(("GET %s HTTP/1.1\r\nHost: studio\r\n\r\n" % path).encode())
        while time.monotonic() - started < limit:
            s.settimeout(max(0.01, limit - (time.monotonic() - started)))
            data = s.recv(65536)
            if not data:
                break
            answer += data
        s.close()
    except OSError as e:
        answer += ("<%s>" % e).encode()
    return answer, time.monotonic() - started


class Flood:
    """`count` connections from `source`, each trickling TRICKLED one byte a second and never
    ending it. One the server closes is replaced at once, as is one not made within `timeout`
    (its SYN dropped by a full listen queue). Runs in a process of its own, so that its work
    never delays the display that measures the server; `closes` counts the ended connections."""

    def __init__(self, port, count, source="127.0.0.1", timeout=1.0):
        self.closes = multiprocessing.Value("l", 0)
        self.error = multiprocessing.Array("c", 200)
        self._stop = multiprocessing.Event()
        self._process = multiprocessing.Process(target=self._run, args=(port, count, source, timeout), daemon=True)

    def __enter__(self):
        self._process.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._process.join(10)
        if self._process.is_alive():
            self._process.kill()
            self._process.join()

    def _run(self, port, count, source, timeout):
        try:
            descriptors_for(count)
            self._flood(port, count, source, timeout)
        except Exception as e:  # reported by the caller, not lost in a child's traceback
            self.error.value = str(e).encode()[:199]

    def _flood(self, port, count, source, timeout):
        selector = selectors.DefaultSelector()
        state = {}  # socket -> [bytes sent, when opened, when the next byte is due]

        def open_one():
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.bind((source, 0))
            s.connect_ex(("127.0.0.1", port))
            now = time.monotonic()
            state[s] = [0, now, now]
            selector.register(s, selectors.EVENT_READ)

        def replace(s):
            selector.unregister(s)
            del state[s]
            s.close()
            with self.closes.get_lock():
                self.closes.value += 1
            open_one()

        for _ in range(count):
            open_one()
        while not self._stop.is_set():
            for key, _ in selector.select(0.01):
                s = key.fileobj
                try:
                    gone = not s.recv(256)
                except BlockingIOError:
                    gone = False
                except OSError:
                    gone = True
                if gone:
                    replace(s)
            now = time.monotonic()
            for s, st in list(state.items()):
                if now < st[2]:
                    continue
                try:
                    if st[0] < len(TRICKLED) and s.send(TRICKLED[st[0]:st[0] + 1]) == 1:
                        st[0] += 1
                        st[2] = now + 1.0
                except BlockingIOError:  # not connected yet
                    if now - st[1] > timeout:
                        replace(s)
                except OSError as e:
                    if e.errno not in (errno.EAGAIN, errno.ENOTCONN) or now - st[1] > timeout:
                        replace(s)
        for s in state:
            s.close()


def largest_gap(times, start, end):
    """The longest time between events within [start, end], its ends included."""
    edges = [start] + [t for t in times if start <= t <= end] + [end]
    return max(b - a for a, b in zip(edges, edges[1:]))
