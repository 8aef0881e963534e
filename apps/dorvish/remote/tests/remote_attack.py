#!/usr/bin/env python3
"""The remote display under attack from the same machine, against dorvish-remote-serve.

Beside one good display that reads its event stream as a browser does, four slow readers
take 100 bytes of their streams every 0.5 s through a 4 KiB receive buffer, and sixteen
slow-loris connections trickle a request one byte a second, reconnecting at once whenever
they are closed. Meanwhile a legitimate client asks for a frame or the page every 0.2 s, each
on a fresh connection. The good display's stream must stay open, every legitimate request must
be answered, and the slow readers must have been dropped. The good display's largest gap between
events is printed, not checked: at ordinary priority on a loaded machine it measures the
machine as much as the attack (bench/remote_flood.py prints it beside its goal).

usage: remote_attack.py SERVE [SECONDS]
"""
import json
import socket
import sys
import threading
import time

from remote_clients import Flood, ask, connect, largest_gap, read_events, served

SERVE = sys.argv[1]
ATTACK_SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 8.0

stop = threading.Event()


def slow_reader(port, drops):
    """An event stream read 100 bytes every 0.5 s. What the server sent before dropping it
    still waits in the kernel's buffers, so at the end the rest is read quickly: a dropped
    stream then ends, a kept one goes on."""
    try:
        s = connect(port, rcvbuf=4096)
        s.sendall(b"GET /events HTTP/1.1\r\n\r\n")
        s.settimeout(0.1)
        while not stop.is_set():
            try:
                if not s.recv(100):
                    drops.append(1)
                    return
            except socket.timeout:
                pass
            stop.wait(0.5)
        s.settimeout(0.5)
        end = time.monotonic() + 5
        while time.monotonic() < end:
            try:
                if not s.recv(65536):
                    drops.append(1)
                    break
            except socket.timeout:
                pass
        s.close()
    except OSError:
        drops.append(1)


def legitimate(port, results):
    """One request every 0.2 s on a fresh connection, read until the server closes it."""
    n = 0
    while not stop.is_set():
        path = "/frame" if n % 2 == 0 else "/"
        n += 1
        started = time.monotonic()
        answer, seconds = ask(port, path, limit=3)
        ok = answer.startswith(b"HTTP/1.1 200 OK\r\n") and b"\r\n\r\n" in answer
        if ok:
            body = answer.split(b"\r\n\r\n", 1)[1]
            ok = (json.loads(body).get("v") == 1) if path == "/frame" else b"<title>KV Dorvish Remote</title>" in body
        results.append((path, ok, seconds, answer[:60]))
        stop.wait(max(0.0, 0.2 - (time.monotonic() - started)))


def main():
    try:
        with served(SERVE) as server:
            return attack(server.port)
    except RuntimeError as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        stop.set()


def attack(port):
    times, broken, drops, results = [], [], [], []
    threads = [threading.Thread(target=read_events, args=(port, stop, times, broken))]
    threads += [threading.Thread(target=slow_reader, args=(port, drops)) for _ in range(4)]
    with Flood(port, 16) as loris:
        for t in threads:
            t.start()
        time.sleep(1.0)  # the attack takes hold
        legit = threading.Thread(target=legitimate, args=(port, results))
        measure_from = time.monotonic()
        legit.start()
        time.sleep(ATTACK_SECONDS)
        measure_to = time.monotonic()
        stop.set()
        legit.join()
        for t in threads:
            t.join()
        closes, loris_error = loris.closes.value, loris.error.value.decode()

    fail = 0

    def check(name, ok, detail=""):
        nonlocal fail
        print(("ok: " if ok else "FAIL: ") + name + ((" (" + detail + ")") if detail else ""))
        if not ok:
            fail = 1

    seen = [t for t in times if measure_from <= t <= measure_to]
    gap = largest_gap(times, measure_from, measure_to)
    print("good display: %d events in %.1f s, largest gap %.3f s" % (len(seen), measure_to - measure_from, gap))
    check("the good display's stream stayed open", not broken, "; ".join(broken))
    answered = [r for r in results if r[1]]
    slowest = max((r[2] for r in results), default=0)
    print("legitimate requests: %d of %d answered, slowest %.3f s" % (len(answered), len(results), slowest))
    check("every legitimate request was answered", results and len(answered) == len(results),
          "; ".join("%s: %r" % (r[0], r[3]) for r in results if not r[1])[:400])
    print("slow readers dropped: %d of 4, slow-loris connections closed %d times" % (len(drops), closes))
    check("the slow readers were dropped", len(drops) == 4)
    check("the slow-loris connections ran", not loris_error, loris_error)
    return fail


if __name__ == "__main__":
    sys.exit(main())
