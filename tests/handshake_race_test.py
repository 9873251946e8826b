#!/usr/bin/env python3
"""Two `ravelin-sim send` loops side by side against one `ravelin-sim run`, as two strip
applications would race: every petition must get its own answer (none lost, none another's), and
the run must show each petition with its own response.

Usage: handshake_race_test.py --sim PATH [--seconds N]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

SCENARIO = {
    "me": "LEMD_TWR",
    "controllers": [{"callsign": "LEMD_TWR", "positionId": "TWR"},
                    {"callsign": "LEMD_APP", "positionId": "APP"}],
    "flights": [{"callsign": "IBE1001", "origin": "LEMD", "destination": "LEBL"},
                {"callsign": "IBE2002", "origin": "LEMD", "destination": "LEPA"}],
}


class Loop(threading.Thread):
    """One strip application: assume and release its own flight, one petition after the other,
    until the deadline."""

    def __init__(self, sim, exchange, callsign, deadline):
        super().__init__()
        self.sim, self.exchange, self.callsign, self.deadline = sim, exchange, callsign, deadline
        self.sent = []        # the ids sent
        self.lost = []        # (id, what send said) of petitions without their own answer
        self.mismatched = []  # (id, the response) of answers that are not the petition's

    def run(self):
        action = "assume"
        while time.monotonic() < self.deadline:
            r = subprocess.run([self.sim, "send", action, "callsign=" + self.callsign,
                                "--exchange-dir", self.exchange, "--timeout", "15"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            out, err = r.stdout.decode(), r.stderr.decode()
            sent = re.match(r"sent (\{.*\}) to ", out)
            if not sent:
                self.lost.append((None, out + err))
                continue
            petition = json.loads(sent[1])
            self.sent.append(petition["id"])
            rest = out[sent.end():].split("\n", 1)[1]
            try:
                response = json.loads(rest)
            except ValueError:
                self.lost.append((petition["id"], out + err))
                continue
            if response.get("id") != petition["id"] or response.get("callsign") != self.callsign:
                self.mismatched.append((petition["id"], response))
            elif r.returncode != 0 or response.get("success") is not True:
                self.lost.append((petition["id"], out + err))
            action = "release" if action == "assume" else "assume"


def shown_by_the_run(output):
    """The run's petitions and the ids of the responses shown under each: [(id, response id)]."""
    pairs = []
    lines = output.splitlines()
    i = 0
    pending = None
    while i < len(lines):
        line = lines[i]
        m = re.search(r" petition from outside (\{.*\})$", line)
        if m:
            pending = json.loads(m[1]).get("id")
        elif line.startswith("  response ("):
            body = []
            i += 1
            while i < len(lines):
                body.append(lines[i])
                if lines[i] == "}":
                    break
                i += 1
            pairs.append((pending, json.loads("\n".join(body)).get("id")))
            pending = None
        elif line.startswith("  petition replaced") or line.startswith("  petition taken without"):
            pairs.append((pending, None))
            pending = None
        i += 1
    return pairs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="ravelin-race-") as work:
        exchange = os.path.join(work, "exchange")
        scenario = os.path.join(work, "scenario.json")
        with open(scenario, "w") as f:
            json.dump(SCENARIO, f)
        run = subprocess.Popen([args.sim, "run", "--scenario", scenario, "--exchange-dir", exchange,
                                "--duration", str(args.seconds + 20)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        while not os.path.exists(os.path.join(exchange, "controllers_list.json")):
            time.sleep(0.05)
        deadline = time.monotonic() + args.seconds
        loops = [Loop(args.sim, exchange, SCENARIO["flights"][k]["callsign"], deadline)
                 for k in range(2)]
        for loop in loops:
            loop.start()
        for loop in loops:
            loop.join()
        run.terminate()
        output = run.communicate(timeout=60)[0].decode("utf-8", "replace")

    sent = [i for loop in loops for i in loop.sent]
    lost = [x for loop in loops for x in loop.lost]
    mismatched = [x for loop in loops for x in loop.mismatched]
    pairs = shown_by_the_run(output)
    run_mismatched = [p for p in pairs if p[1] is None or (p[0] is not None and p[0] != p[1])]
    run_answered = {p[1] for p in pairs if p[1] is not None}
    run_missing = [i for i in sent if i not in run_answered]
    print("%.0f s, two send loops: %d petitions sent (%s), %d lost, %d mismatched; the run showed "
          "%d petitions with responses, %d with another's or none, %d sent but not shown"
          % (args.seconds, len(sent), " + ".join(str(len(loop.sent)) for loop in loops),
             len(lost), len(mismatched), len(pairs), len(run_mismatched), len(run_missing)))
    for what, items in (("lost", lost), ("mismatched", mismatched),
                        ("shown by the run with another's response", run_mismatched),
                        ("not shown by the run", run_missing)):
        for item in items[:5]:
            print("  %s: %s" % (what, item))
    failed = lost or mismatched or run_mismatched or run_missing or len(sent) < args.seconds / 4
    if failed:
        print(output[-4000:])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
