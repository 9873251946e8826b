"""Fixtures: the simulator playing the client with the plug-in loaded, and a stand-in plug-in."""

from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path
from typing import Any, Callable, Iterator

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "src"))

REPOSITORY = HERE.parents[2]

# A tower at LEMD: departures on the ground, an arrival handed off by approach, the display that
# the cleared flag needs.
SCENARIO: dict[str, Any] = {
    "me": "LEMD_TWR",
    "controllers": [
        {"callsign": "LEMD_TWR", "positionId": "TWR", "rating": 3, "facility": 4, "frequency": 118.155},
        {"callsign": "LEMD_APP", "positionId": "APP", "rating": 4, "facility": 5, "frequency": 121.0},
    ],
    "flights": [
        {"callsign": c, "origin": "LEMD", "destination": "LEBL", "aircraftFPType": "A320",
         "aircraftType": "M", "planType": "I", "trueAirspeed": 450, "finalAltitude": 36000,
         "route": "PINAR1A PINAR UN864", "sid": "PINAR1A", "departureRwy": "36L", "eobt": "0930",
         "squawk": "4721", "scratchPad": "GRP/S/T4S12"}
        for c in ("IBE3101", "AEA200", "VLG11", "RYR22", "EZY33")
    ]
    + [
        {"callsign": "BAW458", "origin": "EGLL", "destination": "LEMD", "aircraftType": "M",
         "trackedBy": "LEMD_APP", "handoffTo": "LEMD_TWR"},
    ],
    "events": [{"at": 0.1, "event": "openDisplay", "name": "Ravelin Connector"}],
}


def simulator_path() -> str:
    path = os.environ.get("RAVELIN_SIM") or str(REPOSITORY / "build" / "default" / "bin" / "ravelin-sim")
    if not os.access(path, os.X_OK):
        pytest.fail(f"{path}: no ravelin-sim there; build it (make build) or set RAVELIN_SIM", pytrace=False)
    return path


class Simulator:
    """``ravelin-sim run`` with a scenario in its own exchange directory."""

    def __init__(self, directory: Path, scenario: dict[str, Any], duration: float,
                 exchange: str = "exchange"):
        self.directory = str(directory / exchange)
        scenario_file = directory / "scenario.json"
        scenario_file.write_text(json.dumps(scenario), encoding="utf-8")
        self.log = directory / "ravelin-sim.log"
        self._log = open(self.log, "wb")
        self.process = subprocess.Popen(
            [simulator_path(), "run", "--scenario", str(scenario_file), "--exchange-dir",
             self.directory, "--duration", str(duration)],
            stdout=self._log, stderr=subprocess.STDOUT)
        flight_plans = os.path.join(self.directory, "flight_plans_rvln.json")
        deadline = time.monotonic() + 20
        while not os.path.exists(flight_plans):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                pytest.fail("ravelin-sim published nothing:\n" + self.output(), pytrace=False)
            time.sleep(0.02)

    def output(self) -> str:
        return self.log.read_text(encoding="utf-8", errors="replace")

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()


@pytest.fixture
def start_simulator(tmp_path: Path) -> Iterator[Callable[..., Simulator]]:
    started: list[Simulator] = []

    def start(scenario: dict[str, Any] = SCENARIO, duration: float = 120) -> Simulator:
        sim = Simulator(tmp_path, scenario, duration)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture(scope="module")
def simulator(tmp_path_factory: pytest.TempPathFactory) -> Iterator[Simulator]:
    """One simulator for a module's tests, each acting on flights of its own."""
    sim = Simulator(tmp_path_factory.mktemp("sim"), SCENARIO, 300)
    yield sim
    sim.stop()


class FakePlugin:
    """Answers petitions as the plug-in does (response written whole, then the petition deleted),
    with ``before_take`` to play another program's part at the moment of the poll."""

    def __init__(self, directory: Path, interval: float = 0.2):
        self.directory = directory
        self.petition = directory / "petition_rvln.json"
        self.response = directory / "petition_rvln.json.response"
        self.interval = interval
        self.before_take: Callable[[], None] | None = None
        self.taken: list[dict[str, Any]] = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self) -> FakePlugin:
        self._thread.start()
        return self

    def __exit__(self, *exc: object) -> None:
        self._stop.set()
        self._thread.join()

    def _run(self) -> None:
        while not self._stop.wait(self.interval):
            if not self.petition.exists():
                continue
            if self.before_take is not None:
                self.before_take()
            petition = json.loads(self.petition.read_text(encoding="utf-8"))
            self.taken.append(petition)
            answer: dict[str, Any] = {
                "callsign": petition.get("parameters", {}).get("callsign", ""), "success": True}
            if "id" in petition:
                answer["id"] = petition["id"]
            self.response.write_text(json.dumps(answer, indent=4, sort_keys=True), encoding="utf-8")
            self.petition.unlink()
