#!/usr/bin/env python3
"""serve-load.py CINDERLOCK_SIM [--streams N] [--seconds S]: measures the live
viewer's server on the loopback, each load bounded in count and time:

  streams   N clients read /api/frames (server-sent events) for S seconds: frames
            each got, missing frames, and /api/state's answer time meanwhile
  limit     streams opened one after another until one is refused (at most 300)
  bodies    64 MiB sent chunked, without a length, and under a Content-Length:
            the answers and the server's peak memory growth
  idle      the server's CPU over 10 s with no client, running and paused
  descriptors  with `ulimit -n 256`: the session at max speed until it holds its 64
            checkpoints, then at 1x with 74 streams read and 160 idle connections:
            how soon 10 fresh /api/state are answered, one after another

Starts `CINDERLOCK_SIM serve --port 0` for each part and stops it after.
Prints one line per figure, for docs/viewer.md.
"""
import asyncio
import os
import re
import resource
import signal
import statistics
import subprocess
import sys
import time

HOST = "127.0.0.1"


def start(sim, *extra, descriptors=None):
    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
    proc = subprocess.Popen([sim, "serve", "--port", "0", *extra], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True,
                            preexec_fn=limit if descriptors else None)
    line = proc.stdout.readline()
    port = int(re.search(r":(\d+)/", line).group(1))
    return proc, port


def stop(proc):
    proc.send_signal(signal.SIGINT)
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        parts = f.read().rsplit(")", 1)[1].split()
    return (int(parts[11]) + int(parts[12])) / os.sysconf("SC_CLK_TCK")


async def request(port, text, read_limit=1 << 20, timeout=10):
    """Sends the request text; returns (status, seconds to the answer's first line)."""
    t0 = time.perf_counter()
    reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, port), timeout)
    try:
        writer.write(text.encode())
        await writer.drain()
        line = await asyncio.wait_for(reader.readline(), timeout)
        elapsed = time.perf_counter() - t0
        status = int(line.split()[1]) if line else 0
        return status, elapsed
    finally:
        writer.close()


def get(port, path):
    return f"GET {path} HTTP/1.1\r\nHost: {HOST}:{port}\r\nConnection: close\r\n\r\n"


# ---------------------------------------------------------------------------
# Streams
# ---------------------------------------------------------------------------

async def stream_client(port, seconds, out):
    frames = []
    refused = False
    try:
        reader, writer = await asyncio.open_connection(HOST, port)
        writer.write(get(port, "/api/frames").encode())
        await writer.drain()
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 10)
        if b" 200 " not in head.split(b"\r\n")[0]:
            refused = True
        else:
            end = time.monotonic() + seconds
            buf = b""
            while time.monotonic() < end:
                try:
                    chunk = await asyncio.wait_for(reader.read(1 << 16), end - time.monotonic())
                except asyncio.TimeoutError:
                    break
                if not chunk:
                    break
                buf += chunk
                while b"\n\n" in buf:
                    event, buf = buf.split(b"\n\n", 1)
                    if b"event: frame" in event:  # chunk sizes may stand before it
                        m = re.search(rb'"frame":(\d+)', event)
                        if m:
                            frames.append(int(m.group(1)))
        writer.close()
    except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
        refused = True
    out.append((refused, frames))


async def streams_part(port, n, seconds):
    out = []
    clients = [asyncio.create_task(stream_client(port, seconds, out)) for _ in range(n)]
    await asyncio.sleep(1)
    latencies = []
    for _ in range(10):
        try:
            _, elapsed = await request(port, get(port, "/api/state"))
        except (OSError, asyncio.TimeoutError):
            elapsed = float("inf")
        latencies.append(elapsed * 1000)
        await asyncio.sleep(0.3)
    await asyncio.gather(*clients)
    served = [f for refused, f in out if not refused]
    counts = [len(f) for f in served]
    # Frames run in the window: the span the best-served client saw.
    spans = [f[-1] - f[0] + 1 for f in served if f]
    missing = [(f[-1] - f[0] + 1) - len(set(f)) for f in served if f]
    print(f"streams: {n} clients for {seconds} s: {len(served)} served, {n - len(served)} refused")
    if counts:
        print(f"  frames per client: min {min(counts)}, median {statistics.median(counts)}, "
              f"max {max(counts)} (frames run in the window: {max(spans) if spans else 0})")
        print(f"  clients missing a frame of their window: {sum(1 for m in missing if m)}; "
              f"clients with fewer than 30 frames: {sum(1 for c in counts if c < 30)}")
    lat = sorted(latencies)
    print(f"  /api/state answer (ms, sorted): {', '.join(f'{x:.1f}' for x in lat)}; "
          f"9th of 10: {lat[8]:.1f} ms")


# ---------------------------------------------------------------------------
# Stream limit
# ---------------------------------------------------------------------------

async def limit_part(port):
    held = []
    status = 200
    for i in range(300):
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, port), 5)
            writer.write(get(port, "/api/frames").encode())
            await writer.drain()
            line = await asyncio.wait_for(reader.readline(), 5)
            status = int(line.split()[1]) if line else 0
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 5)
            held.append(writer)
            if status != 200:
                retry = re.search(rb"Retry-After: (\d+)", head, re.I)
                print(f"limit: stream {i + 1} got {status}"
                      f"{' with Retry-After ' + retry.group(1).decode() if retry else ''}")
                break
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError) as e:
            print(f"limit: stream {i + 1}: no answer within 5 s ({type(e).__name__})")
            break
    else:
        print("limit: 300 streams open, none refused")
    for w in held:
        w.close()


# ---------------------------------------------------------------------------
# Hostile bodies
# ---------------------------------------------------------------------------

BODY = 64 << 20


async def send_body(port, head, chunked):
    """Sends the head, then up to 64 MiB (chunked or raw) until the server answers."""
    reader, writer = await asyncio.open_connection(HOST, port)
    writer.write(head.encode())
    answer = asyncio.create_task(asyncio.wait_for(reader.readline(), 60))
    block = b"a" * 65536
    sent = 0
    try:
        while sent < BODY and not answer.done():
            writer.write((b"10000\r\n" + block + b"\r\n") if chunked else block)
            await asyncio.wait_for(writer.drain(), 5)
            sent += len(block)
        if not answer.done():
            if chunked:
                writer.write(b"0\r\n\r\n")
                await writer.drain()
            elif "Content-Length" not in head:
                writer.write_eof()
    except (OSError, asyncio.TimeoutError):
        pass
    status = 0
    try:
        line = await answer
        status = int(line.split()[1]) if line else 0
    except (OSError, asyncio.TimeoutError, IndexError, ValueError) as e:
        print(f"  (no answer read: {type(e).__name__} {e})")
    writer.close()
    return status, sent


async def bodies_part(port, pid):
    base = f"POST /api/key HTTP/1.1\r\nHost: {HOST}:{port}\r\nContent-Type: application/json\r\n"
    cases = [
        ("chunked", base + "Transfer-Encoding: chunked\r\n\r\n", True),
        ("no length", base + "Connection: close\r\n\r\n", False),
        ("Content-Length 64 MiB", base + f"Content-Length: {BODY}\r\n\r\n", False),
    ]
    before = status_kb(pid, "VmHWM")
    for name, head, chunked in cases:
        status, sent = await send_body(port, head, chunked)
        print(f"bodies: {name}: answer {status} after {sent / (1 << 20):.2f} MiB sent; "
              f"peak memory growth so far {(status_kb(pid, 'VmHWM') - before) / 1024:.1f} MiB")


# ---------------------------------------------------------------------------
# Few descriptors
# ---------------------------------------------------------------------------

def sockets(pid):
    n = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            n += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    return n


def post(port, path, body):
    return (f"POST {path} HTTP/1.1\r\nHost: {HOST}:{port}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n{body}")


async def drained_stream(port, opened, stop):
    """An /api/frames stream read and thrown away until stop is set."""
    reader, writer = await asyncio.open_connection(HOST, port)
    writer.write(get(port, "/api/frames").encode())
    await writer.drain()
    head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 10)
    opened.append(b" 200 " in head.split(b"\r\n")[0])
    while not stop.is_set():
        try:
            if not await asyncio.wait_for(reader.read(1 << 16), 0.5):
                break
        except asyncio.TimeoutError:
            pass
    writer.close()


async def descriptors_part(port, pid, checkpoints=64, streams=74, idle=160):
    # Each checkpoint holds a local socket in the server: wait until 64 more are held.
    base = sockets(pid)
    await request(port, post(port, "/api/control", '{"action":"speed","factor":0}'))
    t0 = time.monotonic()
    while sockets(pid) < base + checkpoints - 1 and time.monotonic() - t0 < 60:
        await asyncio.sleep(0.1)
    held = sockets(pid) - base + 1
    await request(port, post(port, "/api/control", '{"action":"speed","factor":1}'))
    print(f"descriptors: the session holds {held} more sockets after "
          f"{time.monotonic() - t0:.1f} s at max speed; now at 1x")
    stop = asyncio.Event()
    opened = []
    tasks = []
    for _ in range(streams):
        tasks.append(asyncio.create_task(drained_stream(port, opened, stop)))
        while len(opened) < len(tasks) and not tasks[-1].done():
            await asyncio.sleep(0.01)
    idle_pairs = []
    for _ in range(idle):
        idle_pairs.append(await asyncio.open_connection(HOST, port))
    await asyncio.sleep(0.5)
    print(f"  {sum(opened)} of {streams} streams open, {idle} idle connections made; "
          f"the server holds {len(os.listdir(f'/proc/{pid}/fd'))} descriptors of 256")
    latencies = []
    for _ in range(10):
        try:
            status, elapsed = await request(port, get(port, "/api/state"), timeout=5)
        except (OSError, asyncio.TimeoutError):
            status, elapsed = 0, float("inf")
        latencies.append((status, elapsed * 1000))
    print("  fresh /api/state: " + ", ".join(f"{s} in {ms:.1f} ms" for s, ms in latencies))
    await asyncio.sleep(0.2)
    open_idle = sum(1 for r, _ in idle_pairs if not r.at_eof())
    stop.set()
    await asyncio.gather(*tasks, return_exceptions=True)
    for _, w in idle_pairs:
        w.close()
    print(f"  the slowest {max(ms for _, ms in latencies):.1f} ms; of the idle connections, "
          f"{open_idle} of {idle} still open")


# ---------------------------------------------------------------------------
# Idle CPU
# ---------------------------------------------------------------------------

def idle_part(sim):
    for label, extra in (("running, no client", ()), ("paused, no client", ("--paused",))):
        proc, _ = start(sim, *extra)
        time.sleep(1)
        c0, t0 = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(10)
        c1, t1 = cpu_seconds(proc.pid), time.monotonic()
        stop(proc)
        print(f"idle: {label}: {100 * (c1 - c0) / (t1 - t0):.1f} % of a core")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 1
    sim = sys.argv[1]
    n = int(sys.argv[sys.argv.index("--streams") + 1]) if "--streams" in sys.argv else 100
    seconds = int(sys.argv[sys.argv.index("--seconds") + 1]) if "--seconds" in sys.argv else 5
    named = ("streams", "limit", "bodies", "idle", "descriptors")
    parts = [a for a in sys.argv[2:] if a in named] or list(named)
    for part in parts:
        if part == "idle":
            idle_part(sim)
            continue
        proc, port = start(sim, descriptors=256 if part == "descriptors" else None)
        try:
            if part == "descriptors":
                asyncio.run(descriptors_part(port, proc.pid))
            elif part == "streams":
                asyncio.run(streams_part(port, n, seconds))
            elif part == "limit":
                asyncio.run(limit_part(port))
            elif part == "bodies":
                asyncio.run(bodies_part(port, proc.pid))
        finally:
            stop(proc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
