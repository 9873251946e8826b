"""The reader against files written by hand: cut short, missing, misshapen, not regular."""

from __future__ import annotations

import json
import os
import threading
from pathlib import Path
from typing import Any

import pytest

from ravelin_client import (
    ControllersChanged,
    ExchangeReader,
    GroundState,
    PositionChanged,
    PublicationChanged,
    StripAdded,
    StripChanged,
    StripRemoved,
    changes_between,
)
from ravelin_client.model import Strip

RECORD: dict[str, Any] = {
    "aircraftType": "A320", "arrival": "LEBL", "assumed": False, "callsign": "IBE3101",
    "clearedFlag": False, "cruiseLevel": "36000", "ctot": 0, "departure": "LEMD", "eobt": 930,
    "flightRoute": "PINAR1A PINAR", "flightRules": "I", "groundState": "", "horaDespegue": 0,
    "horaPm": 0, "horaRodaje": 0, "pistaSalida": "36L", "sid": "PINAR1A", "speed": 450,
    "sqk": "4721", "stand": "T4S12", "turbType": "M"}


def record(**changes: Any) -> dict[str, Any]:
    return {**RECORD, **changes}


def dump(document: Any) -> str:
    return json.dumps(document, indent=4, sort_keys=True)


class Clock:
    def __init__(self) -> None:
        self.now = 0.0

    def __call__(self) -> float:
        return self.now


@pytest.fixture
def world(tmp_path: Path) -> tuple[Path, ExchangeReader, Clock]:
    clock = Clock()
    return tmp_path, ExchangeReader(str(tmp_path), missing_grace=1.0, max_bytes=4096, clock=clock), clock


# Each step: (seconds later, flight plans text or None to delete it, the callsigns expected or
# None for "not published", whether a problem is reported).
STEPS = [
    ("no file", 0.0, None, None, False),
    ("published, no flights", 0.1, "[]", [], False),
    ("two flights", 0.1, dump([record(), record(callsign="AEA200")]), ["IBE3101", "AEA200"], False),
    ("emptied for a rewrite", 0.1, "", ["IBE3101", "AEA200"], True),
    ("cut short", 0.1, dump([record()])[:40], ["IBE3101", "AEA200"], True),
    ("a record misses a member", 0.1, dump([{"callsign": "X"}]), ["IBE3101", "AEA200"], True),
    ("eobt as text", 0.1, dump([record(eobt="0930")]), ["IBE3101", "AEA200"], True),
    ("assumed as 1", 0.1, dump([record(assumed=1)]), ["IBE3101", "AEA200"], True),
    ("not an array", 0.1, dump(record()), ["IBE3101", "AEA200"], True),
    ("nested too deeply", 0.1, "[" * 1500 + "]" * 1500, ["IBE3101", "AEA200"], True),
    ("larger than the bound", 0.1, dump([record(flightRoute="X" * 5000)]), ["IBE3101", "AEA200"], True),
    ("the same flight twice: the later one counts", 0.1,
     dump([record(sqk="1000"), record(callsign="AEA200"), record(sqk="2000")]), ["AEA200", "IBE3101"], False),
    ("briefly missing", 0.1, None, ["AEA200", "IBE3101"], True),
    ("missing still, within the grace", 0.8, None, ["AEA200", "IBE3101"], True),
    ("missing past the grace: not published", 0.3, None, None, False),
    ("back with one flight", 0.1, dump([record()]), ["IBE3101"], False),
]


def test_the_last_good_state_is_kept_and_not_published_told_from_no_flights(world) -> None:
    directory, reader, clock = world
    path = directory / "flight_plans_rvln.json"
    for name, later, text, expected, problem in STEPS:
        clock.now += later
        if text is None:
            path.unlink(missing_ok=True)
        else:
            path.write_text(text, encoding="utf-8")
        snapshot = reader.read()
        got = None if snapshot.strips is None else list(snapshot.strips)
        assert got == expected, name
        assert ("flight_plans_rvln.json" in snapshot.problems) == problem, (name, snapshot.problems)
        assert snapshot.published == (expected is not None), name
    assert reader.read().strip("IBE3101") == Strip.from_record(RECORD)


def test_the_later_record_of_a_flight_is_the_one_kept(world) -> None:
    directory, reader, _ = world
    (directory / "flight_plans_rvln.json").write_text(
        dump([record(sqk="1000"), record(sqk="2000")]), encoding="utf-8")
    strip = reader.read().strip("IBE3101")
    assert strip is not None and strip.sqk == "2000"


@pytest.mark.parametrize("eobt, text", [(930, "0930"), (5, "0005"), (0, "0000"), (2359, "2359"),
                                        (12345, "12345"), (-1, "-1")])
def test_eobt_is_padded_to_four_digits(eobt: int, text: str) -> None:
    assert Strip.from_record(record(eobt=eobt)).eobt_text == text


@pytest.mark.parametrize("text, state", [("STUP", GroundState.STUP), ("ST-UP", GroundState.STUP),
                                         ("TAXIIN", GroundState.TAXIIN), ("", GroundState.NONE),
                                         ("stup", None), ("NSTS", None)])
def test_ground_states_are_read_by_meaning(text: str, state: GroundState | None) -> None:
    assert Strip.from_record(record(groundState=text)).ground_state_kind is state


def test_a_bom_and_crlf_line_breaks_are_read(world) -> None:
    directory, reader, _ = world
    (directory / "controller_rvln.json").write_bytes(
        b'\xef\xbb\xbf{\r\n    "callsign": "LEMD_TWR",\r\n    "id": "TWR"\r\n}')
    position = reader.read().position
    assert position is not None and (position.callsign, position.id) == ("LEMD_TWR", "TWR")


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs on this system")
def test_a_fifo_or_a_folder_in_a_files_place_is_not_read_and_never_blocks(world) -> None:
    directory, reader, _ = world
    os.mkfifo(directory / "flight_plans_rvln.json")
    os.mkdir(directory / "controllers_list.json")
    done = threading.Event()
    result: list[Any] = []

    def read() -> None:
        result.append(reader.read())
        done.set()

    threading.Thread(target=read, daemon=True).start()
    assert done.wait(5), "the read blocked on the FIFO"
    snapshot = result[0]
    assert snapshot.strips is None and snapshot.controllers is None
    assert "not a regular file" in snapshot.problems["flight_plans_rvln.json"]
    assert "controllers_list.json" in snapshot.problems


def test_changes_between_snapshots_name_each_strip_once(world) -> None:
    directory, reader, clock = world
    (directory / "flight_plans_rvln.json").write_text(
        dump([record(), record(callsign="AEA200")]), encoding="utf-8")
    (directory / "controller_rvln.json").write_text('{"callsign": "LEMD_TWR", "id": "TWR"}')
    first = reader.read()
    assert [type(c) for c in changes_between(None, first)] == [
        PublicationChanged, StripAdded, StripAdded, PositionChanged]

    (directory / "flight_plans_rvln.json").write_text(
        dump([record(callsign="AEA200", assumed=True), record(callsign="VLG11")]), encoding="utf-8")
    (directory / "controllers_list.json").write_text("[]")
    second = reader.read()
    changes = changes_between(first, second)
    assert changes == [
        StripRemoved(first.strips["IBE3101"]),
        StripChanged(first.strips["AEA200"], second.strips["AEA200"]),
        StripAdded(second.strips["VLG11"]),
        ControllersChanged(None, ()),
    ]
    assert changes_between(second, second) == []

    (directory / "flight_plans_rvln.json").unlink()
    clock.now += 0.5
    assert changes_between(second, reader.read()) == []
    clock.now += 1.0
    third = reader.read()
    assert changes_between(second, third) == [
        PublicationChanged(False), StripRemoved(second.strips["AEA200"]),
        StripRemoved(second.strips["VLG11"])]


def test_a_strip_prints_and_converts_by_its_names_or_the_protocols_keys() -> None:
    strip = Strip.from_record(record(assumed=True, groundState="PUSH"))
    assert str(strip) == (
        "IBE3101 A320 LEMD-LEBL eobt 0930 stand T4S12 rwy 36L sid PINAR1A sqk 4721 ground PUSH assumed"
    )
    assert repr(strip).startswith("Strip(callsign='IBE3101', aircraft_type='A320'")
    assert strip.as_dict()["aircraft_type"] == "A320"
    assert strip.as_dict()["cleared_flag"] is False
    assert strip.as_record() == record(assumed=True, groundState="PUSH")
    assert Strip.from_record(strip.as_record()) == strip


def test_the_bound_is_ravelin_sims() -> None:
    from ravelin_client import files

    source = (Path(__file__).resolve().parents[3] / "exchange" / "file_entry.h").read_text()
    assert "kLargestPublishedFile = 32 * 1024 * 1024;" in source
    assert files.DEFAULT_MAX_BYTES == 32 * 1024 * 1024


@pytest.mark.parametrize("case", ["missing", "not a directory", "not readable"])
def test_an_unusable_exchange_directory_is_named_in_snapshot_watch_and_perform(
    tmp_path: Path, case: str
) -> None:
    from ravelin_client import Client, ExchangeError

    directory = tmp_path / "exchange"
    said = {"missing": "is missing", "not a directory": "is not a directory",
            "not readable": "cannot be read: permission denied"}[case]
    if case == "not a directory":
        directory.write_text("")
    elif case == "not readable":
        directory.mkdir(mode=0)
    client = Client(str(directory), timeout=0.5)
    if case == "not readable" and os.geteuid() == 0:
        # Root reads every directory: nothing to tell.
        assert client.snapshot().directory_problem is None
        directory.chmod(0o700)
        return
    snapshot = client.snapshot()
    assert snapshot.strips is None
    assert snapshot.directory_problem == f"the exchange directory {directory} {said}" + (
        " (the plug-in does not create it)" if case == "missing" else "")
    assert snapshot.problems["exchange directory"] == snapshot.directory_problem
    with pytest.raises(ExchangeError) as watched:
        next(iter(client.watch(duration=5)))
    assert str(directory) in str(watched.value) and said in str(watched.value)
    with pytest.raises(ExchangeError) as sent:
        client.assume("IBE3101")
    assert f"the exchange directory {directory} {said}" in str(sent.value)
    assert ".tmp" not in str(sent.value)
    if case == "not readable":
        directory.chmod(0o700)
