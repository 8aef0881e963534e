#!/usr/bin/env python3
"""The remote display under a reconnect flood, against dorvish-remote-serve.

For each flood size N, a fresh server gets N clients that send a request one byte a second
and reconnect at once whenever they are closed; after a second for the flood to take hold, a
display asks for a frame every 0.2 s on a fresh connection while it holds an event stream
open. Prints a table: the display's requests answered of asked, the median and the largest
time to a whole answer, the largest gap between the stream's events and how often the flood's
clients were closed or gave up connecting; then each goal and whether it was met. A benchmark, not a test: it asserts nothing and exits 0 whatever the
figures (1 only when the server does not start).

usage: remote_flood.py SERVE [--seconds S] [--floods 8,24,48,96]
"""
import argparse
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from remote_clients import connect, largest_gap, read_events, served, trickle  # noqa: E402

REQUEST_INTERVAL = 0.2
ANSWER_LIMIT = 10.0  # a request unanswered after this counts as unanswered

GOAL_MEDIAN = 0.050
GOAL_MAX = 0.5
GOAL_GAP = 0.1


def display(port, stop, results):
    """A frame every 0.2 s on a fresh connection, read until the server closes it."""
    while not stop.is_set():
        started = time.monotonic()
        answer = b""
        try:
            s = connect(port, ANSWER_LIMIT)
            s.sendall(b"GET /frame HTTP/1.1\r\nHost: studio\r\n\r\n")
            while time.monotonic() - started < ANSWER_LIMIT:
                s.settimeout(max(0.01, ANSWER_LIMIT - (time.monotonic() - started)))
                data = s.recv(65536)
                if not data:
                    break
                answer += data
            s.close()
        except OSError:
            pass
        ok = answer.startswith(b"HTTP/1.1 200 OK\r\n") and answer.rstrip().endswith(b"}")
        results.append((ok, time.monotonic() - started))
        stop.wait(max(0.0, REQUEST_INTERVAL - (time.monotonic() - started)))


def run_flood(serve, flood, seconds):
    with served(serve) as port:
        stop = threading.Event()
        times, broken, results, closes = [], [], [], []
        threads = [threading.Thread(target=trickle, args=(port, stop, closes, 1)) for _ in range(flood)]
        try:
            for t in threads:
                t.start()
            time.sleep(1.0)  # the flood takes hold
            watchers = [threading.Thread(target=read_events, args=(port, stop, times, broken, ANSWER_LIMIT)),
                        threading.Thread(target=display, args=(port, stop, results))]
            for t in watchers:
                t.start()
            threads += watchers
            time.sleep(0.5)  # the stream is open
            measure_from = time.monotonic()
            time.sleep(seconds)
            measure_to = time.monotonic()
        finally:
            stop.set()
            for t in threads:
                if t.ident:
                    t.join()
        latencies = [r[1] for r in results]
        return {
            "flood": flood,
            "asked": len(results),
            "answered": sum(1 for r in results if r[0]),
            "median": statistics.median(latencies) if latencies else float("nan"),
            "max": max(latencies, default=float("nan")),
            "gap": largest_gap(times, measure_from, measure_to),
            "stream": "; ".join(broken),
            "reconnects": len(closes),
        }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("serve", help="build/bin/dorvish-remote-serve")
    parser.add_argument("--seconds", type=float, default=10.0, help="measured time per flood (10)")
    parser.add_argument("--floods", default="8,24,48,96", help="flood sizes (8,24,48,96)")
    args = parser.parse_args()
    rows = []
    print("%5s  %-16s  %9s  %9s  %10s  %10s" % ("flood", "display answered", "median", "max", "stream gap",
                                                "reconnects"))
    for flood in [int(n) for n in args.floods.split(",")]:
        try:
            r = run_flood(args.serve, flood, args.seconds)
        except RuntimeError as e:
            print("remote_flood: %s" % e, file=sys.stderr)
            return 1
        rows.append(r)
        note = "  (stream ended: %s)" % r["stream"] if r["stream"] else ""
        print("%5d  %-16s  %6.1f ms  %6.1f ms  %7.1f ms  %10d%s" % (
            r["flood"], "%d of %d" % (r["answered"], r["asked"]), r["median"] * 1000, r["max"] * 1000,
            r["gap"] * 1000, r["reconnects"], note), flush=True)

    def goal(name, met, worst):
        print("%-34s %s" % (name + ":", "met" if met else "not met (%s)" % worst))

    print()
    unanswered = [r for r in rows if r["answered"] < r["asked"] or not r["asked"]]
    goal("every request answered", not unanswered,
         ", ".join("%d of %d at %d" % (r["answered"], r["asked"], r["flood"]) for r in unanswered))
    worst = max(rows, key=lambda r: r["median"])
    goal("median under %.0f ms" % (GOAL_MEDIAN * 1000), worst["median"] < GOAL_MEDIAN,
         "%.0f ms at %d" % (worst["median"] * 1000, worst["flood"]))
    worst = max(rows, key=lambda r: r["max"])
    goal("none over %.1f s" % GOAL_MAX, worst["max"] <= GOAL_MAX, "%.2f s at %d" % (worst["max"], worst["flood"]))
    worst = max(rows, key=lambda r: r["gap"])
    goal("stream's largest gap under %.1f s" % GOAL_GAP, worst["gap"] < GOAL_GAP and not any(r["stream"] for r in rows),
         "%.0f ms at %d" % (worst["gap"] * 1000, worst["flood"]) + ("; a stream ended" if any(r["stream"] for r in rows) else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
