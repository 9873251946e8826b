"""The handshake against a stand-in plug-in and other writers placed at the worst moments."""

from __future__ import annotations

import json
import threading
import time
from pathlib import Path

import pytest
from conftest import FakePlugin

from ravelin_client import (
    ActionResult,
    Client,
    Effect,
    Handshake,
    PetitionNotPlaced,
    PetitionReplaced,
    PetitionTimeout,
)

OTHER = '{"action": "release", "id": "other-1", "parameters": {"callsign": "AEA200"}}'


def leftovers(directory: Path) -> list[str]:
    return sorted(p.name for p in directory.iterdir() if p.name.endswith(".tmp"))


def test_an_answer_carries_the_petitions_id_and_the_response_stays(tmp_path: Path) -> None:
    with FakePlugin(tmp_path) as plugin:
        result = Client(str(tmp_path), name="strips").assume("IBE3101", wait_for_effect=False)
    assert isinstance(result, ActionResult)
    assert result.success and result.callsign == "IBE3101" and result.effect is Effect.NOT_WAITED
    assert result.id.startswith("strips-1-")
    assert plugin.taken == [
        {"action": "assume", "id": result.id, "parameters": {"callsign": "IBE3101"}}]
    assert json.loads((tmp_path / "petition_rvln.json.response").read_text())["id"] == result.id
    assert leftovers(tmp_path) == []


def test_a_petition_in_place_is_never_replaced_and_ours_follows_it(tmp_path: Path) -> None:
    petition = tmp_path / "petition_rvln.json"
    petition.write_text(OTHER)
    seen: list[str] = []
    with FakePlugin(tmp_path) as plugin:
        plugin.before_take = lambda: seen.append(petition.read_text())
        result = Client(str(tmp_path)).release("IBE3101", wait_for_effect=False)
    assert seen[0] == OTHER
    assert [p.get("id") for p in plugin.taken] == ["other-1", result.id]


def test_no_placement_while_another_petition_stays(tmp_path: Path) -> None:
    petition = tmp_path / "petition_rvln.json"
    petition.write_text(OTHER)
    with pytest.raises(PetitionNotPlaced):
        Client(str(tmp_path), timeout=0.3).assume("IBE3101")
    assert petition.read_text() == OTHER
    assert leftovers(tmp_path) == []


def test_a_timeout_withdraws_the_own_petition(tmp_path: Path) -> None:
    with pytest.raises(PetitionTimeout) as raised:
        Client(str(tmp_path), timeout=0.3).assume("IBE3101")
    assert raised.value.withdrawn
    assert not (tmp_path / "petition_rvln.json").exists()


def test_the_withdrawal_leaves_another_programs_petition(tmp_path: Path) -> None:
    petition = tmp_path / "petition_rvln.json"
    handshake = Handshake(str(tmp_path))
    for text in (OTHER, "", '{"action": "assume", "id": "mine-', "[1]"):
        petition.write_text(text)
        assert not handshake.withdraw("mine-1")
        assert petition.read_text() == text
    petition.write_text('{"action": "assume", "id": "mine-1"}')
    assert handshake.withdraw("mine-1")
    assert not petition.exists()


def test_a_petition_written_over_ours_is_told_as_replaced(tmp_path: Path) -> None:
    petition = tmp_path / "petition_rvln.json"
    with FakePlugin(tmp_path) as plugin:
        # Another program that renames over the petition file, just before the poll.
        plugin.before_take = lambda: (
            (tmp_path / "other.tmp").write_text(OTHER), (tmp_path / "other.tmp").replace(petition))
        with pytest.raises(PetitionReplaced) as raised:
            Client(str(tmp_path)).assume("IBE3101")
    assert raised.value.other_id == "other-1"
    assert [p["id"] for p in plugin.taken] == ["other-1"]


def test_ctrl_c_while_waiting_withdraws_the_petition(tmp_path: Path) -> None:
    handshake = Handshake(str(tmp_path))
    petition = tmp_path / "petition_rvln.json"

    def interrupt_once_placed(seconds: float) -> None:
        if petition.exists():
            raise KeyboardInterrupt
        time.sleep(seconds)

    handshake._sleep = interrupt_once_placed  # type: ignore[method-assign]
    with pytest.raises(KeyboardInterrupt):
        handshake.exchange("assume", {"callsign": "IBE3101"}, 5, handshake.new_id())
    assert not petition.exists()


def test_two_clients_in_one_process_each_get_their_own_answers(tmp_path: Path) -> None:
    answers: dict[str, list[tuple[str, str | None]]] = {"a": [], "b": []}

    def run(name: str) -> None:
        client = Client(str(tmp_path), name=name, timeout=20)
        for n in range(8):
            callsign = f"{name.upper()}{n}"
            result = client.assume(callsign, wait_for_effect=False)
            assert isinstance(result, ActionResult)
            answers[name].append((callsign, result.callsign))

    with FakePlugin(tmp_path, interval=0.05):
        threads = [threading.Thread(target=run, args=(n,)) for n in answers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    for name, pairs in answers.items():
        assert len(pairs) == 8, name
        assert all(sent == got for sent, got in pairs), pairs
