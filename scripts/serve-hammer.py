#!/usr/bin/env python3
"""serve-hammer.py PORT [--seconds S] [--seed N]: drives a running `cinderlock-sim
serve` over HTTP from several threads at once for S seconds (default 60), as a
crowd of impatient tabs would:

  control   pause, resume, step, speed (1, 4, max), back, seek and branches
  input     keys down and up, world events
  reads     past frames (/api/state?frame=N, with and without calls), the
            timeline, the log, the branches, saves (/api/scenario, of a branch too)
  breaks    breakpoints set and cleared (a native, a status text, a creation)
  streams   server-sent events opened, read for a while and dropped

Every request has a time limit, longer than the server's own limit on a trip into
the past: a slow trip gets its 503 first, so a time-out is an answer lost. Exits 1
when the server stops answering, a request times out or anything gets a 500; else
prints what was asked and answered. Used by scripts/sanitize.sh with the server
under ThreadSanitizer and as released.
"""
import http.client
import json
import random
import socket
import sys
import threading
import time
from collections import Counter

HOST = "127.0.0.1"
# The server answers a trip into the past within its own limit (TripLimit in
# tools/serve/session_hub.h), with a 503 if it must; a request still unanswered
# well after that has lost its answer.
SERVER_LIMIT = 60
TIMEOUT = 75

KEYS = [96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 8]  # keypad 0-9, Backspace
EVENTS = [
    {"event": "kill"}, {"event": "revive"}, {"event": "wanted"},
    {"event": "wanted", "level": 0}, {"event": "turn", "degrees": 45},
    {"event": "move", "ahead": 3}, {"event": "enter-vehicle", "model": "FIRETRUK"},
    {"event": "leave-vehicle"}, {"event": "arrest", "ms": 500},
]
BREAKPOINTS = [
    [], [{"status": True}], [{"created": True}], [{"native": "0x3A618A217E5154F0"}],
    [{"fault": True}, {"status": True}],
]


class Hammer:
    def __init__(self, port, seconds, seed):
        self.port = port
        self.until = time.monotonic() + seconds
        self.seed = seed
        self.lock = threading.Lock()
        self.answers = Counter()
        self.slowest = {}  # what was asked: (seconds, path) of its slowest answer
        self.failures = []
        self.stream_frames = 0
        self.streams_opened = 0

    def running(self):
        return time.monotonic() < self.until and not self.failures

    def fail(self, what):
        with self.lock:
            self.failures.append(what)

    def request(self, conn, method, path, body=None):
        """One request on the thread's kept-alive connection; the status and body."""
        headers = {"Host": f"{HOST}:{self.port}"}
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        asked = time.monotonic()
        try:
            conn.request(method, path, body=data, headers=headers)
            res = conn.getresponse()
            text = res.read()
        except socket.timeout:
            self.fail(f"{method} {path}: no answer within {TIMEOUT} s (the server's own "
                      f"limit is {SERVER_LIMIT} s): an answer was lost")
            conn.close()  # the thread's next request goes on a fresh connection
            return 0, b""
        except (OSError, http.client.HTTPException) as e:
            self.fail(f"{method} {path}: {type(e).__name__} {e}")
            conn.close()
            return 0, b""
        took = time.monotonic() - asked
        kind = f"{method} {path.split('?')[0]}" + (" (past frame)" if "frame=" in path else "")
        if body and "action" in body:
            kind += f" {body['action']}"
        with self.lock:
            self.answers[res.status] += 1
            if took > self.slowest.get(kind, (0, ""))[0]:
                self.slowest[kind] = (took, path)
        if res.status >= 500 and res.status != 503:
            self.fail(f"{method} {path}: {res.status} {text[:200]!r}")
        if res.getheader("Connection", "").lower() == "close":
            conn.close()
        return res.status, text

    def newest(self, conn):
        status, text = self.request(conn, "GET", "/api/timeline")
        return json.loads(text)["newest"] if status == 200 else 0

    # -- the tabs ------------------------------------------------------------

    def control(self, rng):
        conn = http.client.HTTPConnection(HOST, self.port, timeout=TIMEOUT)
        while self.running():
            pick = rng.random()
            if pick < 0.2:
                self.request(conn, "POST", "/api/control", {"action": "pause"})
            elif pick < 0.35:
                self.request(conn, "POST", "/api/control", {"action": "resume"})
            elif pick < 0.5:
                self.request(conn, "POST", "/api/control",
                             {"action": "step", "frames": rng.choice([1, 1, 7, 60])})
            elif pick < 0.6:
                # As fast as possible only now and then: every frame run is one a
                # past frame may have to replay.
                self.request(conn, "POST", "/api/control",
                             {"action": "speed", "factor": rng.choice([1, 1, 4, 4, 0])})
            elif pick < 0.75:
                self.request(conn, "POST", "/api/control",
                             {"action": "back", "frames": rng.randint(1, 120)})
            elif pick < 0.8:
                # Keys sent in playback make branches: go to one of them.
                status, text = self.request(conn, "GET", "/api/branches")
                ids = [b["id"] for b in json.loads(text)] if status == 200 else [1]
                self.request(conn, "POST", "/api/control",
                             {"action": "branch", "id": rng.choice(ids)})
            else:
                newest = self.newest(conn)
                self.request(conn, "POST", "/api/control",
                             {"action": "seek", "frame": rng.randint(0, max(newest, 0))})
            time.sleep(rng.uniform(0, 0.05))
        self.request(conn, "POST", "/api/control", {"action": "speed", "factor": 1})
        conn.close()

    def input(self, rng):
        conn = http.client.HTTPConnection(HOST, self.port, timeout=TIMEOUT)
        while self.running():
            if rng.random() < 0.75:
                code = rng.choice(KEYS)
                self.request(conn, "POST", "/api/key", {"code": code, "down": True})
                if rng.random() < 0.3:
                    self.request(conn, "POST", "/api/key",
                                 {"code": code, "down": True, "repeat": True})
                self.request(conn, "POST", "/api/key", {"code": code, "down": False})
            else:
                self.request(conn, "POST", "/api/event", rng.choice(EVENTS))
            time.sleep(rng.uniform(0, 0.03))
        conn.close()

    def reads(self, rng):
        conn = http.client.HTTPConnection(HOST, self.port, timeout=TIMEOUT)
        while self.running():
            pick = rng.random()
            if pick < 0.4:
                newest = self.newest(conn)
                calls = rng.choice(["", "&calls=1"])
                self.request(conn, "GET", f"/api/state?frame={rng.randint(0, newest)}{calls}")
            elif pick < 0.6:
                self.request(conn, "GET", rng.choice(["/api/state", "/api/state?calls=1"]))
            elif pick < 0.7:
                self.request(conn, "GET", "/api/scenario")
            elif pick < 0.75:
                self.request(conn, "GET", f"/api/scenario?branch={rng.randint(1, 20)}")
            elif pick < 0.9:
                self.request(conn, "GET", "/api/log")
            else:
                self.request(conn, "GET", "/api/info")
            time.sleep(rng.uniform(0, 0.05))
        conn.close()

    def breaks(self, rng):
        conn = http.client.HTTPConnection(HOST, self.port, timeout=TIMEOUT)
        while self.running():
            self.request(conn, "POST", "/api/breakpoints", rng.choice(BREAKPOINTS))
            self.request(conn, "GET", "/api/breakpoints")
            time.sleep(rng.uniform(0.05, 0.3))
        self.request(conn, "POST", "/api/breakpoints", [])
        conn.close()

    def streams(self, rng):
        while self.running():
            calls = rng.choice(["", "?calls=1"])
            try:
                with socket.create_connection((HOST, self.port), timeout=TIMEOUT) as s:
                    s.sendall(f"GET /api/frames{calls} HTTP/1.1\r\nHost: {HOST}:{self.port}"
                              "\r\n\r\n".encode())
                    stop = min(self.until, time.monotonic() + rng.uniform(0.2, 3))
                    got = b""
                    s.settimeout(0.5)  # a paused session sends nothing for a while
                    while time.monotonic() < stop:
                        try:
                            chunk = s.recv(1 << 16)
                        except socket.timeout:
                            continue
                        if not chunk:
                            break
                        got += chunk
                        with self.lock:
                            self.stream_frames += chunk.count(b"event: frame")
                        got = got[-64:]
                    with self.lock:
                        self.streams_opened += 1
            except OSError as e:
                self.fail(f"stream: {type(e).__name__} {e}")

    # -- the run -------------------------------------------------------------

    def run(self):
        tabs = [self.control, self.control, self.input, self.input, self.reads, self.reads,
                self.breaks, self.streams, self.streams, self.streams]
        threads = [threading.Thread(target=tab, args=(random.Random(self.seed * 100 + i),))
                   for i, tab in enumerate(tabs)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    port = int(sys.argv[1])
    seconds = float(sys.argv[sys.argv.index("--seconds") + 1]) if "--seconds" in sys.argv else 60
    seed = int(sys.argv[sys.argv.index("--seed") + 1]) if "--seed" in sys.argv else 1
    hammer = Hammer(port, seconds, seed)
    started = time.monotonic()
    hammer.run()
    took = time.monotonic() - started
    answers = ", ".join(f"{k}: {v}" for k, v in sorted(hammer.answers.items()))
    print(f"serve-hammer: {sum(hammer.answers.values())} requests in {took:.0f} s ({answers}); "
          f"{hammer.streams_opened} streams, {hammer.stream_frames} frames streamed")
    slow = sorted(hammer.slowest.items(), key=lambda kv: -kv[1][0])[:5]
    print("serve-hammer: slowest answers: " +
          ", ".join(f"{kind} {took * 1000:.0f} ms" for kind, (took, _) in slow))
    for f in hammer.failures[:10]:
        print(f"serve-hammer: FAILED {f}", file=sys.stderr)
    return 1 if hammer.failures else 0


if __name__ == "__main__":
    sys.exit(main())
