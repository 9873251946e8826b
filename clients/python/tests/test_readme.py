"""The examples of clients/python/README.md, run as written against the simulated client."""

from __future__ import annotations

import contextlib
import copy
import io
import os
import re
from pathlib import Path

from conftest import SCENARIO, Simulator

README = Path(__file__).resolve().parents[1] / "README.md"


def examples() -> list[str]:
    return re.findall(r"^```python\n(.*?)^```$", README.read_text(encoding="utf-8"), re.M | re.S)


def test_the_readmes_examples_run_against_the_simulator(tmp_path: Path) -> None:
    scenario = copy.deepcopy(SCENARIO)
    # The demo's flight that the examples act on, as the demo has it.
    scenario["flights"].append(
        {"callsign": "DLH1121", "origin": "LEMD", "destination": "EDDF", "aircraftFPType": "A321",
         "aircraftType": "M", "planType": "I", "trueAirspeed": 452, "finalAltitude": 39000,
         "route": "BARDI2K BARDI UN725 PPN UN976 GIROM", "sid": "BARDI2K", "departureRwy": "36L",
         "eobt": "1000", "squawk": "4725", "scratchPad": ""})
    # The examples name the demo's exchange directory, relative to the project's folder.
    sim = Simulator(tmp_path, scenario, 120, exchange="demo-exchange")
    blocks = examples()
    assert len(blocks) >= 3
    printed = io.StringIO()
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        with contextlib.redirect_stdout(printed):
            for number, block in enumerate(blocks, 1):
                exec(compile(block, f"{README.name}, example {number}", "exec"), {})
    finally:
        os.chdir(cwd)
        sim.stop()
    out = printed.getvalue()
    assert "DLH1121 A321 LEMD-EDDF eobt 1000 stand - rwy 36L" in out
    assert "True Effect.SEEN" in out
    assert 'NOSUCH "NOSUCH" is not published: the flight plans file has no such flight' in out
    assert "A321 A321" in out or "A320 A320" in out
