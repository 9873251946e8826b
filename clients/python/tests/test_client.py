"""The library against the plug-in loaded in the simulated client."""

from __future__ import annotations

import copy
import threading
from typing import Any, Callable

import pytest

from ravelin_client import (
    ActionResult,
    Client,
    Effect,
    ErrorResult,
    GroundState,
    GroundStatus,
    PositionChanged,
    PublicationChanged,
    StripAdded,
    StripChanged,
    StripRemoved,
)
from ravelin_client.model import Strip

Check = Callable[[Strip], bool]

# (name, the call, success, effect, what the strip shows afterwards). In order: each case starts
# from the state the ones before left.
CASES: list[tuple[str, Callable[[Client], Any], bool, Effect, Check | None]] = [
    ("assume", lambda c: c.assume("IBE3101"), True, Effect.SEEN, lambda s: s.assumed),
    ("assume again", lambda c: c.assume("IBE3101"), True, Effect.SEEN, lambda s: s.assumed),
    ("ground status PUSH", lambda c: c.set_ground_status("IBE3101", GroundStatus.PUSH), True,
     Effect.SEEN, lambda s: s.ground_state_kind is GroundState.PUSH and s.stand == "T4S12"),
    ("ground status ST-UP", lambda c: c.set_ground_status("IBE3101", "ST-UP"), True, Effect.SEEN,
     lambda s: s.ground_state_kind is GroundState.STUP),
    ("ground status not a word", lambda c: c.set_ground_status("IBE3101", "NOPE"), False,
     Effect.NOT_WAITED, lambda s: s.ground_state_kind is GroundState.STUP),
    ("cleared flag on", lambda c: c.set_cleared_flag("IBE3101"), True, Effect.SEEN,
     lambda s: s.cleared_flag),
    ("cleared flag off", lambda c: c.set_cleared_flag("IBE3101"), True, Effect.SEEN,
     lambda s: not s.cleared_flag),
    ("handoff", lambda c: c.handoff("IBE3101", "LEMD_APP"), True, Effect.NONE, lambda s: s.assumed),
    ("release, blanks trimmed", lambda c: c.release(" IBE3101\t"), True, Effect.SEEN,
     lambda s: not s.assumed),
    ("release what is not tracked", lambda c: c.release("IBE3101"), False, Effect.NOT_WAITED, None),
    ("accept a handoff", lambda c: c.accept_handoff("BAW458"), True, Effect.SEEN, None),
    ("assume an unknown flight", lambda c: c.assume("NOSUCH"), False, Effect.NOT_WAITED, None),
    ("without waiting", lambda c: c.assume("AEA200", wait_for_effect=False), True,
     Effect.NOT_WAITED, None),
]


def test_each_action_is_answered_and_its_effect_is_in_the_file(simulator) -> None:
    client = Client(simulator.directory, name="table")
    for name, call, success, effect, shows in CASES:
        result = call(client)
        assert isinstance(result, ActionResult), name
        assert (result.success, result.effect) == (success, effect), name
        if shows is not None:
            strip = client.snapshot().strip("IBE3101")
            assert strip is not None and shows(strip), (name, strip)
    strip = client.snapshot().strip("BAW458")
    assert strip is not None and strip.assumed


# A false answer says what the published files show of the flight, as ravelin-sim send does; every
# answer names the flight, from the response or else from the petition.
FALSE_ANSWERS: list[tuple[Callable[[Client], Any], str, str]] = [
    (lambda c: c.release("RYR22"), "RYR22",
     "the flight plans file shows RYR22 not assumed by you: it is tracked by someone else, or by "
     "no one, and only its tracking controller can release it"),
    (lambda c: c.set_ground_status("EZY33", "NOPE"), "EZY33",
     'the flight plans file shows EZY33 with the ground state "" now, not "NOPE"'),
    (lambda c: c.assume("NOSUCH"), "NOSUCH",
     '"NOSUCH" is not published: the flight plans file has no such flight (the client does not '
     "know it, or it neither departs from nor arrives at the airport)"),
    (lambda c: c.handoff("RYR22", "LECM_CTR"), "RYR22",
     "the flight plans file shows RYR22 not assumed by you: it is tracked by someone else, or by "
     "no one, and only its tracking controller can handoff it"),
]


def test_a_false_answer_carries_what_the_files_show(simulator) -> None:
    client = Client(simulator.directory, name="false")
    for call, callsign, explanation in FALSE_ANSWERS:
        result = call(client)
        assert isinstance(result, ActionResult)
        assert (result.success, result.callsign, result.explanation) == (False, callsign, explanation)
    done = client.set_ground_status("EZY33", GroundStatus.TAXI)
    assert isinstance(done, ActionResult)
    assert (done.success, done.callsign, done.explanation) == (True, "EZY33", None)
    flag = client.set_cleared_flag("EZY33", wait_for_effect=False)
    assert isinstance(flag, ActionResult) and (flag.success, flag.callsign) == (True, "EZY33")


@pytest.mark.parametrize("action, parameters, error", [
    ("despegar", {"callsign": "VLG11"}, "Acci\u00f3n no reconocida"),
    ("Assume", {"callsign": "VLG11"}, "Acci\u00f3n no reconocida"),
])
def test_an_unknown_action_gets_the_plug_ins_error(simulator, action, parameters, error) -> None:
    result = Client(simulator.directory).perform(action, parameters)
    assert isinstance(result, ErrorResult)
    assert (result.action, result.error) == (action, error)


def test_the_strips_read_from_the_plug_in(simulator) -> None:
    snapshot = Client(simulator.directory).snapshot()
    assert snapshot.strips is not None
    strip = snapshot.strips["VLG11"]
    assert (strip.eobt, strip.eobt_text, strip.stand, strip.cruise_level) == (930, "0930", "T4S12", "36000")
    assert snapshot.position is not None and snapshot.position.callsign == "LEMD_TWR"
    assert snapshot.controllers is not None
    assert [c.callsign for c in snapshot.controllers if c.is_me] == ["LEMD_TWR"]


def test_watch_follows_the_published_files(start_simulator) -> None:
    from conftest import SCENARIO

    scenario = copy.deepcopy(SCENARIO)
    scenario["events"] += [
        {"at": 1.5, "event": "assignedDataUpdate", "callsign": "RYR22", "dataType": 5,
         "set": {"scratchPad": "GRP/S/K9"}},
        {"at": 2.5, "event": "flightPlanDisconnect", "callsign": "EZY33"},
        {"at": 3.5, "event": "controllerDisconnect", "callsign": "LEMD_TWR"},
    ]
    sim = start_simulator(scenario, duration=8)
    stop = threading.Event()
    timer = threading.Timer(7, stop.set)
    timer.start()
    seen = []
    try:
        # The own logoff removes the controller file and the flight plans file one after the
        # other: a look between the two sees only the first gone. Done once both have gone, with
        # every strip.
        for change in Client(sim.directory).watch(interval=0.05, stop=stop):
            seen.append(change)
            logged_off = any(isinstance(c, PositionChanged) and c.new is None for c in seen)
            gone = {c.strip.callsign for c in seen if isinstance(c, StripRemoved)}
            shown = {c.strip.callsign for c in seen if isinstance(c, StripAdded)}
            if logged_off and PublicationChanged(False) in seen and gone == shown:
                break
    finally:
        timer.cancel()
    added = [c.strip.callsign for c in seen if isinstance(c, StripAdded)]
    assert "RYR22" in added and "EZY33" in added
    changed = [c for c in seen if isinstance(c, StripChanged) and c.new.callsign == "RYR22"]
    assert changed and changed[-1].new.stand == "K9" and changed[-1].old.stand == "T4S12"
    removed = [c.strip.callsign for c in seen if isinstance(c, StripRemoved)]
    assert removed[0] == "EZY33"
    # The own logoff withdraws the flight plans file: every strip goes with it.
    assert PublicationChanged(False) in seen
    assert set(removed) == set(added)
