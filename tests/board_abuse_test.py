#!/usr/bin/env python3
"""ravelin-sim board under abuse, on 127.0.0.1 only: published files that are a link to /dev/zero,
a FIFO, 200 MB and nested 100,000 deep; a request of a million headers, 300 MB of headers on four
connections, and twelve slow connections. Throughout, an ordinary page loads and follows its
stream, the board's memory stays under 100 MB, and Ctrl-C stops it.

Usage: board_abuse_test.py --sim PATH
"""
import argparse
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

MOST_RSS_KB = 100 * 1024
failures = []


def fail(message):
    failures.append(message)
    print("FAILED: " + message, flush=True)


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def request(port, path, timeout=3.0):
    """An ordinary GET as a page makes it: (status, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split()[1]), body


def flood(port, line, most_bytes, name, results):
    """Sends the line after a request line until the board stops taking it: the bytes sent (the
    system's buffers hold some of them), and whether the board ended it first."""
    sent = 0
    closed = False
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
            block = line * max(1, 65536 // len(line))
            while sent < most_bytes:
                s.sendall(block)
                sent += len(block)
    except OSError:
        closed = True
    results[name] = (sent, closed)


def slow(port, seconds, closed_at, index):
    """A request that never ends: a header line a second."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=seconds + 5) as s:
            s.sendall(b"GET / HTTP/1.1\r\n")
            while time.monotonic() - start < seconds:
                # The board's answer (408) or its end: the request was closed.
                if select.select([s], [], [], 1.0)[0]:
                    closed_at[index] = time.monotonic() - start
                    return
                s.sendall(b"X-Slow: 1\r\n")
    except OSError:
        closed_at[index] = time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="ravelin-abuse-")
    plans = os.path.join(work, "flight_plans_rvln.json")
    controllers = os.path.join(work, "controllers_list.json")
    controller = os.path.join(work, "controller_rvln.json")
    os.symlink("/dev/zero", plans)
    os.mkfifo(controllers)
    with open(controller, "w") as f:
        f.write("[" * 100000 + "]" * 100000)

    board = subprocess.Popen([args.sim, "board", "--exchange-dir", work, "--port", "0"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        line = board.stdout.readline() if select.select([board.stdout], [], [], 10)[0] else ""
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            fail(f"the board did not start beside the files: {line!r}")
            return
        port = int(match.group(1))
        peak = [0]
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                peak[0] = max(peak[0], rss_kb(board.pid))
                time.sleep(0.05)

        sampler = threading.Thread(target=sample)
        sampler.start()

        status, body = request(port, "/api/state")
        state = json.loads(body)
        for name, problem in [("flightPlans", "a link, which is not followed"),
                              ("controllers", "not a regular file"),
                              ("controller", "nested deeper than 64 levels")]:
            if state["files"][name] != "unreadable" or state["problems"].get(name) != problem:
                fail(f"{name}: {state['files'][name]}, {state['problems'].get(name)!r}")

        # The page's live stream, followed throughout.
        events = socket.create_connection(("127.0.0.1", port), timeout=10)
        events.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        received = bytearray()

        def follow():
            try:
                while not stop.is_set():
                    chunk = events.recv(65536)
                    if not chunk:
                        break
                    received.extend(chunk)
            except OSError:
                pass

        follower = threading.Thread(target=follow)
        follower.start()

        floods = {}
        closed_at = {}
        # Small headers, ten million at most (a million is 6 MB, which the system's buffers may
        # hold whole): the board must end the request long before.
        attackers = [threading.Thread(target=flood, args=(port, b"X: y\r\n", 60 * 1000000,
                                                            "a million headers and more", floods))]
        for i in range(4):
            attackers.append(threading.Thread(target=flood, args=(port, b"a" * 65536, 75 * 2**20,
                                                                  f"75 MB header {i}", floods)))
        for i in range(12):
            attackers.append(threading.Thread(target=slow, args=(port, 9, closed_at, i)))
        for t in attackers:
            t.start()

        # While all that goes on: the page loads, and follows the files as they change.
        big = os.path.join(work, "big")
        with open(big, "w") as f:
            f.write("[")
        os.truncate(big, 200 * 2**20)
        steps = [(1, lambda: os.replace(big, plans)),
                 (3, lambda: write(plans, '[{"callsign": "IBE3101", "eobt": 930}]')),
                 (5, lambda: write(plans, '[{"callsign": "IBE3101"}, {"callsign": "AEA5005"}]'))]
        start = time.monotonic()
        slowest = 0.0
        while time.monotonic() - start < 8:
            elapsed = time.monotonic() - start
            while steps and elapsed >= steps[0][0]:
                steps.pop(0)[1]()
            asked = time.monotonic()
            try:
                status, body = request(port, "/" if int(elapsed * 4) % 2 else "/api/state")
                if status != 200:
                    fail(f"an ordinary request got {status} at {elapsed:.1f} s")
            except OSError as e:
                fail(f"an ordinary request failed at {elapsed:.1f} s: {e}")
            slowest = max(slowest, time.monotonic() - asked)
            time.sleep(0.2)
        for t in attackers:
            t.join()

        state = json.loads(request(port, "/api/state")[1])
        callsigns = [r.get("callsign") for r in state["flightPlans"]]
        if state["files"]["flightPlans"] != "live" or callsigns != ["IBE3101", "AEA5005"]:
            fail(f"the page does not follow the file: {state['files']}, {callsigns}")
        if b"AEA5005" not in received:
            fail("the live stream did not bring the change")
        if slowest > 1.0:
            fail(f"an ordinary request took {slowest:.2f} s")
        for name, (sent, closed) in floods.items():
            if not closed:
                fail(f"{name}: the board took all {sent} bytes")
        if len(closed_at) != 12 or max(closed_at.values()) > 6.5:
            fail(f"slow requests not closed in time: {sorted(closed_at.values())}")
        stop.set()
        events.close()
        follower.join()
        sampler.join()
        print(f"peak RSS {peak[0] // 1024} MB; slowest ordinary request {slowest:.3f} s; "
              f"floods sent before the board closed them {floods}; slow requests closed at "
              f"{sorted(round(v, 1) for v in closed_at.values())} s", flush=True)
        if peak[0] >= MOST_RSS_KB:
            fail(f"peak RSS {peak[0] // 1024} MB")

        board.send_signal(signal.SIGINT)
        try:
            if board.wait(timeout=5) != 130:
                fail(f"exit status {board.returncode} on Ctrl-C")
        except subprocess.TimeoutExpired:
            fail("Ctrl-C did not stop the board")
    finally:
        if board.poll() is None:
            board.kill()
            board.wait()
        subprocess.run(["rm", "-rf", work])


def write(path, text):
    staging = path + ".new"
    with open(staging, "w") as f:
        f.write(text)
    os.replace(staging, path)


if __name__ == "__main__":
    try:
        main()
    except (OSError, ValueError, KeyError) as e:
        fail(f"{type(e).__name__}: {e}")
    print("FAILED" if failures else "ok", flush=True)
    sys.exit(1 if failures else 0)
