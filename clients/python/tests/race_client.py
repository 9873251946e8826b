"""One of the racing strip applications: sends petitions for a while and says what came back.

usage: race_client.py DIRECTORY NAME SECONDS OWN_FLIGHT SHARED_FLIGHT

Prints one JSON object: the petitions sent, those answered with their own answer, those lost
(no answer of their own), those whose answer does not fit the petition, and the effects not seen.
"""

from __future__ import annotations

import json
import sys
import time
from typing import Any, Callable

from ravelin_client import ActionResult, Client, Effect, GroundStatus, PetitionError


def main() -> int:
    directory, name, seconds, own, shared = sys.argv[1:6]
    client = Client(directory, name=name, timeout=15)
    # (the call, the callsign that the answer must name: the response's, or the petition's for
    # the actions whose response names none)
    steps: list[tuple[Callable[[], Any], str | None]] = [
        (lambda: client.assume(own), own),
        (lambda: client.set_ground_status(own, GroundStatus.PUSH), own),
        (lambda: client.set_cleared_flag(own), own),
        (lambda: client.handoff(own, "LEMD_APP"), own),
        (lambda: client.set_ground_status(own, GroundStatus.TAXI), own),
        (lambda: client.release(own), own),
        (lambda: client.assume(shared), shared),
        (lambda: client.release(shared), shared),
    ]
    counts = {"sent": 0, "answered": 0, "lost": 0, "mismatched": 0, "effect_not_seen": 0}
    problems: list[str] = []
    latencies: list[float] = []
    end = time.monotonic() + float(seconds)
    step = 0
    while time.monotonic() < end:
        call, callsign = steps[step % len(steps)]
        step += 1
        counts["sent"] += 1
        started = time.monotonic()
        try:
            result = call()
        except PetitionError as e:
            counts["lost"] += 1
            problems.append(f"{type(e).__name__}: {e}")
            continue
        latencies.append(time.monotonic() - started)
        counts["answered"] += 1
        if not isinstance(result, ActionResult) or result.callsign != callsign:
            counts["mismatched"] += 1
            problems.append(f"step {step}: {result!r} does not answer the petition for {callsign}")
        elif result.effect is Effect.NOT_SEEN:
            counts["effect_not_seen"] += 1
            problems.append(f"step {step}: the effect of {result!r} was not seen")
    latencies.sort()
    print(json.dumps({**counts, "problems": problems,
                      "median_s": latencies[len(latencies) // 2] if latencies else None,
                      "max_s": latencies[-1] if latencies else None}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
