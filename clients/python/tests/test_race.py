"""Two strip applications sending petitions side by side to one simulated client."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
RACE_SECONDS = float(os.environ.get("RAVELIN_RACE_SECONDS", "32"))


@pytest.mark.slow
def test_two_clients_racing_lose_and_mismatch_no_answer(start_simulator) -> None:
    sim = start_simulator(duration=RACE_SECONDS + 40)
    environment = {**os.environ, "PYTHONPATH": str(HERE.parent / "src")}
    racers = [
        subprocess.Popen(
            [sys.executable, str(HERE / "race_client.py"), sim.directory, name,
             str(RACE_SECONDS), own, "IBE3101"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment, text=True)
        for name, own in (("left", "AEA200"), ("right", "VLG11"))
    ]
    reports = []
    for racer in racers:
        out, err = racer.communicate(timeout=RACE_SECONDS + 60)
        assert racer.returncode == 0, err
        reports.append(json.loads(out))
    sim.stop()

    total = {key: sum(r[key] for r in reports)
             for key in ("sent", "answered", "lost", "mismatched", "effect_not_seen")}
    print("race over %.0f s: %s; answer times median %s s, longest %s s" % (
        RACE_SECONDS, total, [r["median_s"] for r in reports], [r["max_s"] for r in reports]))
    problems = [p for r in reports for p in r["problems"]]
    assert total["lost"] == 0 and total["mismatched"] == 0 and total["effect_not_seen"] == 0, problems
    assert total["answered"] == total["sent"]
    assert all(r["answered"] >= 5 for r in reports), reports

    assert not any(p.name.endswith(".tmp") for p in Path(sim.directory).iterdir())
