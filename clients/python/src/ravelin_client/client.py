"""The strip application's side of Ravelin: the six actions, and the changes of the published files."""

from __future__ import annotations

import dataclasses
import os
import threading
import time
from dataclasses import dataclass
from typing import Any, Callable, Iterator, Mapping

from . import files
from .model import (
    Action,
    ActionResult,
    Controller,
    Effect,
    ErrorResult,
    GroundState,
    GroundStatus,
    Position,
    Result,
    Strip,
)
from .petition import Handshake
from .reader import ExchangeReader, Snapshot


@dataclass(frozen=True, slots=True)
class StripAdded:
    strip: Strip


@dataclass(frozen=True, slots=True)
class StripChanged:
    old: Strip
    new: Strip


@dataclass(frozen=True, slots=True)
class StripRemoved:
    strip: Strip


@dataclass(frozen=True, slots=True)
class PublicationChanged:
    """The flight plans file was published (``published``) or withdrawn; its strips follow as
    StripAdded or StripRemoved."""

    published: bool


@dataclass(frozen=True, slots=True)
class PositionChanged:
    old: Position | None
    new: Position | None


@dataclass(frozen=True, slots=True)
class ControllersChanged:
    old: tuple[Controller, ...] | None
    new: tuple[Controller, ...] | None


Change = (
    StripAdded | StripChanged | StripRemoved | PublicationChanged | PositionChanged | ControllersChanged
)


def changes_between(old: Snapshot | None, new: Snapshot) -> list[Change]:
    """The changes that lead from ``old`` (None: nothing known) to ``new``, strips by callsign."""
    found: list[Change] = []
    old_strips = old.strips if old is not None else None
    if (old_strips is None) != (new.strips is None):
        found.append(PublicationChanged(new.strips is not None))
    before: Mapping[str, Strip] = old_strips or {}
    after: Mapping[str, Strip] = new.strips or {}
    for callsign, strip in before.items():
        if callsign not in after:
            found.append(StripRemoved(strip))
    for callsign, strip in after.items():
        previous = before.get(callsign)
        if previous is None:
            found.append(StripAdded(strip))
        elif previous != strip:
            found.append(StripChanged(previous, strip))
    old_position = old.position if old is not None else None
    if old_position != new.position:
        found.append(PositionChanged(old_position, new.position))
    old_controllers = old.controllers if old is not None else None
    if old_controllers != new.controllers:
        found.append(ControllersChanged(old_controllers, new.controllers))
    return found


class Client:
    """A strip application's connection to Ravelin through the exchange directory.

    ``directory`` defaults to the one the plug-in takes from the same environment (``TEMP``, else
    ``TMP``, else the current directory). ``name`` starts every petition id, to tell this program's
    petitions in the files. Several clients, in one process or many, may share a directory.

    ``timeout`` (10 s) is twice ``ravelin-sim send``'s 5 s on purpose: the plug-in takes one
    petition a second, so a client waits about a second for each petition of another client
    ahead of its own, where ``send`` is one petition that a person types. ``perform()`` and each
    action take ``timeout``, ``wait_for_effect`` and ``effect_timeout`` for one call.
    """

    def __init__(
        self,
        directory: str | None = None,
        *,
        name: str = "py",
        timeout: float = 10.0,
        wait_for_effect: bool = True,
        effect_timeout: float = 2.0,
        poll_interval: float = 0.02,
        max_bytes: int = files.DEFAULT_MAX_BYTES,
    ):
        self.directory = directory if directory is not None else files.exchange_directory()
        self.timeout = timeout
        self.wait_for_effect = wait_for_effect
        self.effect_timeout = effect_timeout
        self.poll_interval = poll_interval
        self.reader = ExchangeReader(self.directory, max_bytes=max_bytes)
        self.handshake = Handshake(self.directory, name=name, poll_interval=poll_interval)
        # The reader keeps state between reads; perform() and watch() may run on two threads.
        self._reader_lock = threading.Lock()

    # --- The six actions ------------------------------------------------------------------

    def assume(self, callsign: str, **options: Any) -> Result:
        """Starts tracking the flight; the client refuses when another controller tracks it."""
        return self.perform(Action.ASSUME, {"callsign": callsign}, **options)

    def release(self, callsign: str, **options: Any) -> Result:
        """Ends tracking the flight; the client refuses unless this controller tracks it."""
        return self.perform(Action.RELEASE, {"callsign": callsign}, **options)

    def accept_handoff(self, callsign: str, **options: Any) -> Result:
        """Accepts a handoff of the flight to this controller; true whenever the flight exists."""
        return self.perform(Action.ACCEPT, {"callsign": callsign}, **options)

    def handoff(self, callsign: str, controller: str, **options: Any) -> Result:
        """Hands the tracked flight off to the controller with that callsign."""
        return self.perform(
            Action.HANDOFF, {"callsign": callsign, "controller": controller}, **options
        )

    def set_cleared_flag(self, callsign: str, **options: Any) -> Result:
        """Toggles the flight's cleared flag (the client's own tag function toggles it).

        Needs a "Ravelin Connector" display open in the client; read the flag from the strip.
        """
        return self.perform(Action.SET_CLEARED_FLAG, {"callsign": callsign}, **options)

    def set_ground_status(self, callsign: str, status: GroundStatus | str, **options: Any) -> Result:
        """Writes a ground-state word to the flight's scratch pad, which the client takes up."""
        word = status.value if isinstance(status, GroundStatus) else status
        return self.perform(
            Action.SET_GROUND_STATUS, {"callsign": callsign, "status": word}, **options
        )

    # --- The handshake ----------------------------------------------------------------------

    def perform(
        self,
        action: Action | str,
        parameters: Mapping[str, str] | None = None,
        *,
        timeout: float | None = None,
        wait_for_effect: bool | None = None,
        effect_timeout: float | None = None,
    ) -> Result:
        """Sends one petition and returns its own answer (see Handshake for the steps).

        With ``wait_for_effect`` (the default), an action that succeeded returns once the flight
        plans file shows its effect (the flight assumed or released, the cleared flag toggled,
        the ground state set), or after ``effect_timeout`` seconds with ``Effect.NOT_SEEN``.

        A false answer carries ``explanation``: what the published files show of the flight.

        Raises PetitionNotPlaced, PetitionTimeout or PetitionReplaced when no answer of its own
        came (the action was then not performed), and ExchangeError when the directory is
        missing, is not a directory or cannot be written (nothing was sent).
        """
        name = action.value if isinstance(action, Action) else action
        known = next((each for each in Action if each.value == name), None)
        params = dict(parameters or {})
        wait = self.wait_for_effect if wait_for_effect is None else wait_for_effect
        cleared_before: bool | None = None
        if wait and known is Action.SET_CLEARED_FLAG:
            strip = self._strip(params.get("callsign", ""))
            cleared_before = None if strip is None else strip.cleared_flag

        petition_id = self.handshake.new_id()
        answer = self.handshake.exchange(
            name, params, self.timeout if timeout is None else timeout, petition_id
        )
        if known is None or "error" in answer or not isinstance(answer.get("success"), bool):
            return ErrorResult(
                action=str(answer.get("action", name)),
                id=petition_id,
                error=str(answer.get("error", "an answer without success")),
            )
        callsign = _optional_text(answer, "callsign")
        petition_callsign = params.get("callsign")
        result = ActionResult(
            action=known,
            id=petition_id,
            success=answer["success"],
            callsign=callsign if callsign is not None else petition_callsign,
            controller=_optional_text(answer, "controller"),
        )
        if not result.success:
            return dataclasses.replace(
                result, explanation=self._explain(known, params, result.callsign or "")
            )
        if not wait:
            return result
        shows = _effect_test(known, params, result, cleared_before)
        if shows is None:
            return _with_effect(result, Effect.NONE)
        callsign = result.callsign or ""
        deadline = time.monotonic() + (
            self.effect_timeout if effect_timeout is None else effect_timeout
        )
        while True:
            strip = self._strip(callsign)
            if strip is not None and shows(strip):
                return _with_effect(result, Effect.SEEN)
            if time.monotonic() >= deadline:
                return _with_effect(result, Effect.NOT_SEEN)
            time.sleep(max(self.poll_interval, 0.05))

    def _explain(self, action: Action, parameters: Mapping[str, str], callsign: str) -> str:
        """What the published files show of the flight that a false answer named."""
        snapshot = self.snapshot()
        path = os.path.join(self.directory, files.FLIGHT_PLANS)
        if snapshot.directory_problem is not None:
            return snapshot.directory_problem
        if snapshot.strips is None:
            return (
                f"nothing is published: there is no {path} (the client has no own position yet, "
                "or is not connected)"
            )
        strip = snapshot.strips.get(callsign)
        if strip is None:
            return (
                f'"{callsign}" is not published: the flight plans file has no such flight (the '
                "client does not know it, or it neither departs from nor arrives at the airport)"
            )
        shown = f"the flight plans file shows {callsign}"
        if action is Action.SET_GROUND_STATUS:
            return (
                f'{shown} with the ground state "{strip.ground_state}" now, not '
                f'"{parameters.get("status", "")}"'
            )
        if action is Action.SET_CLEARED_FLAG:
            return (
                f"{shown} with the cleared flag {'on' if strip.cleared_flag else 'off'}; the flag "
                'is set through a "Ravelin Connector" display, which must be open in the client'
            )
        if action is Action.ASSUME:
            return shown + (
                " assumed by you already"
                if strip.assumed
                else " not assumed by you: another controller tracks it"
            )
        if not strip.assumed:
            return (
                f"{shown} not assumed by you: it is tracked by someone else, or by no one, and "
                f"only its tracking controller can {action.value} it"
            )
        if action is Action.HANDOFF:
            target = parameters.get("controller", "")
            known = {c.callsign for c in snapshot.controllers or ()}
            if target not in known:
                return f'{shown} assumed by you, but "{target}" is not in the controllers list'
        return f'{shown} assumed by you, ground state "{strip.ground_state}"'

    def _strip(self, callsign: str) -> Strip | None:
        with self._reader_lock:
            strips = self.reader.read_flight_plans()
        return None if strips is None else strips.get(callsign)

    # --- The published files ----------------------------------------------------------------

    def snapshot(self) -> Snapshot:
        """Reads the three files once; see ExchangeReader."""
        with self._reader_lock:
            return self.reader.read()

    def watch(
        self,
        *,
        interval: float = 0.2,
        stop: threading.Event | None = None,
        duration: float | None = None,
    ) -> Iterator[Change]:
        """The changes of the published files as they happen, the first read's state as additions.

        Ends when ``stop`` is set or after ``duration`` seconds; a consumer may also just break.
        Raises ExchangeError, naming the directory, when the exchange directory is missing, is not
        a directory or cannot be read: the plug-in never creates it, so nothing would ever come.
        """
        end = None if duration is None else time.monotonic() + duration
        previous: Snapshot | None = None
        while True:
            current = self.snapshot()
            if current.directory_problem is not None:
                raise files.ExchangeError(
                    files.directory_errno(self.directory), current.directory_problem
                )
            yield from changes_between(previous, current)
            previous = current
            if stop is not None and stop.is_set():
                return
            if end is not None and time.monotonic() >= end:
                return
            if stop is not None:
                if stop.wait(interval):
                    return
            else:
                time.sleep(interval)


def _optional_text(answer: Mapping[str, Any], key: str) -> str | None:
    value = answer.get(key)
    return value if isinstance(value, str) else None


def _with_effect(result: ActionResult, effect: Effect) -> ActionResult:
    return dataclasses.replace(result, effect=effect)


def _effect_test(
    action: Action,
    parameters: Mapping[str, str],
    result: ActionResult,
    cleared_before: bool | None,
) -> Callable[[Strip], bool] | None:
    """What the strip shows once the action took effect; None for an action that shows nothing."""
    if action in (Action.ASSUME, Action.ACCEPT):
        return lambda strip: strip.assumed
    if action is Action.RELEASE:
        return lambda strip: not strip.assumed
    if action is Action.SET_CLEARED_FLAG:
        if cleared_before is None:
            return lambda strip: True
        return lambda strip: strip.cleared_flag != cleared_before
    if action is Action.SET_GROUND_STATUS:
        word = parameters.get("status", "")
        state = GroundState.set_by(word)
        if state is None:
            return lambda strip: strip.ground_state == word
        return lambda strip: strip.ground_state_kind is state
    return None
