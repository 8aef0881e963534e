#!/usr/bin/env python3
"""The remote display under a reconnect flood, against dorvish-remote-serve.

For each row, a fresh server gets N connections from one address that send a request one byte
a second and are replaced at once whenever the server closes them (remote_clients.Flood, in a
process of its own). After a second for the flood to take hold, a display on 127.0.0.1 holds an
event stream open and asks for a frame every 0.2 s on a fresh connection, sending its request
D seconds after connecting. Prints a table: the display's requests answered of asked, the median
and the largest time from a request to the end of its answer (of those answered), the largest gap between the
stream's events, how often the flood's connections were closed or gave up connecting, the
server's share of one core, most descriptors it held open and its peak resident memory (both
read from /proc while the row ran), and the load average of the machine; then each goal and
whether it was met. A benchmark, not a test: it asserts nothing and exits 0 whatever the
figures (1 only when the server does not start).

usage: remote_flood.py SERVE [--seconds S] [--floods 96@127.0.0.2,...] [--delays 0,0.1,1]
                             [--nofile N]
"""
import argparse
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from remote_clients import Flood, ask, descriptors_for, largest_gap, read_events, served  # noqa: E402

REQUEST_INTERVAL = 0.2
ANSWER_LIMIT = 10.0  # a request unanswered after this counts as unanswered

GOAL_MEDIAN = 0.050
GOAL_MAX = 0.5
GOAL_GAP = 0.1


def display(port, stop, delay, results):
    """A frame every 0.2 s (or as soon as the last came, when the delay is longer), each on a
    fresh connection with its request sent `delay` s after connecting."""
    while not stop.is_set():
        started = time.monotonic()
        answer, seconds = ask(port, "/frame", delay, ANSWER_LIMIT)
        results.append((answer.startswith(b"HTTP/1.1 200 OK\r\n") and answer.rstrip().endswith(b"}"), seconds))
        stop.wait(max(0.0, REQUEST_INTERVAL - (time.monotonic() - started)))


def server_limit(pid):
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max open files"):
                return line.split()[3]
    return "?"


def run_row(serve, flood, source, delay, seconds, nofile):
    with served(serve, nofile) as server:
        port = server.port
        stop = threading.Event()
        times, broken, results = [], [], []
        rss_before = server.status()[0]
        samples = []

        def sample():
            while not stop.wait(0.1):
                samples.append(server.status())

        with Flood(port, flood, source) as attack:
            time.sleep(1.0)  # the flood takes hold
            threads = [threading.Thread(target=read_events, args=(port, stop, times, broken, ANSWER_LIMIT)),
                       threading.Thread(target=display, args=(port, stop, delay, results)),
                       threading.Thread(target=sample)]
            for t in threads:
                t.start()
            time.sleep(0.5)  # the stream is open
            measure_from, cpu_from = time.monotonic(), server.status()[3]
            time.sleep(seconds)
            measure_to, cpu_to = time.monotonic(), server.status()[3]
            load = os.getloadavg()[0]
            stop.set()
            for t in threads:
                t.join()
            flood_error = attack.error.value.decode()
            reconnects = attack.closes.value
        latencies = [r[1] for r in results if r[0]]
        return {
            "flood": flood, "source": source, "delay": delay,
            "asked": len(results),
            "answered": sum(1 for r in results if r[0]),
            "median": statistics.median(latencies) if latencies else float("nan"),
            "max": max(latencies, default=float("nan")),
            "gap": largest_gap(times, measure_from, measure_to),
            "stream": "; ".join(broken + ([flood_error] if flood_error else [])),
            "reconnects": reconnects,
            "cpu": (cpu_to - cpu_from) / (measure_to - measure_from),
            "fds": max((s[2] for s in samples), default=0),
            "rss_before": rss_before,
            "rss_peak": max((s[1] for s in samples), default=0),
            "load": load,
            "limit": server_limit(server.pid),
        }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("serve", help="build/bin/dorvish-remote-serve")
    parser.add_argument("--seconds", type=float, default=10.0, help="measured time per row (10)")
    parser.add_argument("--floods", default="96@127.0.0.2,200@127.0.0.2,1000@127.0.0.2,96@127.0.0.1",
                        help="flood sizes and their address, N@ADDRESS (96, 200 and 1000 from 127.0.0.2, "
                             "96 from the display's own 127.0.0.1)")
    parser.add_argument("--delays", default="0,0.1,1", help="seconds from connecting to the display's request (0,0.1,1)")
    parser.add_argument("--nofile", type=int, help="the server's descriptor limit (default: as inherited)")
    args = parser.parse_args()
    floods = [(int(n), address) for n, address in (f.split("@") for f in args.floods.split(","))]
    delays = [float(d) for d in args.delays.split(",")]
    bench_limit = descriptors_for(max(n for n, _ in floods) + 16)
    print("descriptor limit: %d for the flood and the display, %s for the server; %d cores, load average %.1f"
          % (bench_limit, args.nofile or "inherited", os.cpu_count(), os.getloadavg()[0]))
    print("%5s  %-9s  %5s  %-9s  %8s  %8s  %8s  %10s  %6s  %4s  %-12s  %5s" % (
        "flood", "from", "delay", "answered", "median", "max", "gap", "reconnects", "cpu", "fds", "rss MiB", "load"))
    rows = []
    for flood, source in floods:
        for delay in delays:
            try:
                r = run_row(args.serve, flood, source, delay, args.seconds, args.nofile)
            except RuntimeError as e:
                print("remote_flood: %s" % e, file=sys.stderr)
                return 1
            rows.append(r)
            note = "  (%s)" % r["stream"] if r["stream"] else ""
            times = ["%5.1f ms" % (r[k] * 1000) if r["answered"] else "%8s" % "-" for k in ("median", "max")]
            print("%5d  %-9s  %4.1fs  %-9s  %s  %s  %5.1f ms  %10d  %5.1f%%  %4d  %5.1f of %4.1f  %5.1f%s" % (
                r["flood"], r["source"], r["delay"], "%d of %d" % (r["answered"], r["asked"]), times[0], times[1],
                r["gap"] * 1000, r["reconnects"], r["cpu"] * 100, r["fds"], r["rss_peak"] / 1024,
                r["rss_before"] / 1024, r["load"], note), flush=True)

    def goal(name, met, worst):
        print("%-34s %s" % (name + ":", "met" if met else "not met (%s)" % worst))

    def where(r):
        return "%d from %s, request after %g s" % (r["flood"], r["source"], r["delay"])

    def slowest(key, unit):
        worst = max(rows, key=lambda r: r[key] if r["answered"] else float("inf"))
        if not worst["answered"]:
            return worst, float("inf"), "none answered at %s" % where(worst)
        return worst, worst[key], "%s at %s" % (unit(worst[key]), where(worst))

    print()
    unanswered = [r for r in rows if r["answered"] < r["asked"] or not r["asked"]]
    goal("every request answered", not unanswered,
         "; ".join("%d of %d at %s" % (r["answered"], r["asked"], where(r)) for r in unanswered))
    _, median, text = slowest("median", lambda v: "%.0f ms" % (v * 1000))
    goal("median under %.0f ms" % (GOAL_MEDIAN * 1000), median < GOAL_MEDIAN, text)
    _, most, text = slowest("max", lambda v: "%.2f s" % v)
    goal("none over %.1f s" % GOAL_MAX, most <= GOAL_MAX, text)
    worst = max(rows, key=lambda r: r["gap"])
    ended = [r for r in rows if r["stream"]]
    goal("stream's largest gap under %.1f s" % GOAL_GAP, worst["gap"] < GOAL_GAP and not ended,
         "%.0f ms at %s" % (worst["gap"] * 1000, where(worst)) + ("; %s at %s" % (ended[0]["stream"], where(ended[0]))
                                                                 if ended else ""))
    largest = [r for r in rows if r["flood"] == max(r["flood"] for r in rows)]
    print("%-34s at most %d descriptors open (its limit %s), peak resident %.1f MiB (%.1f MiB before the flood)"
          % ("server at a flood of %d:" % largest[0]["flood"], max(r["fds"] for r in largest), largest[0]["limit"],
             max(r["rss_peak"] for r in largest) / 1024, min(r["rss_before"] for r in largest) / 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
