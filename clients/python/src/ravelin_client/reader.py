"""The reader of the three published files, which keeps the last good state of each."""

from __future__ import annotations

import os
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Generic, Mapping, TypeVar

from . import files
from .model import Controller, FormatError, Position, Strip

T = TypeVar("T")

DIRECTORY = "exchange directory"
"""The key of ``Snapshot.problems`` under which a problem of the directory itself is named."""


def _strips(document: Any) -> dict[str, Strip]:
    if not isinstance(document, list):
        raise FormatError("not an array of records")
    strips: dict[str, Strip] = {}
    for record in document:
        strip = Strip.from_record(record)
        # A flight that changed is appended after its old place; the later record is the newer.
        strips.pop(strip.callsign, None)
        strips[strip.callsign] = strip
    return strips


def _controllers(document: Any) -> tuple[Controller, ...]:
    if not isinstance(document, list):
        raise FormatError("not an array of controllers")
    return tuple(Controller.from_entry(entry) for entry in document)


class _KeptFile(Generic[T]):
    """One published file: its last good value, kept through a read that does not parse and
    through an absence shorter than the grace; None once it is not published."""

    def __init__(self, path: str, build: Callable[[Any], T], max_bytes: int, grace: float):
        self.path = path
        self.value: T | None = None
        self.problem: str | None = None
        self._build = build
        self._max_bytes = max_bytes
        self._grace = grace
        self._missing_since: float | None = None

    def read(self, now: float) -> None:
        try:
            data = files.read_bytes(self.path, self._max_bytes)
        except files.ExchangeError as e:
            self.problem = f"{e.strerror}; the last good version is kept"
            return
        if data is None:
            if self.value is not None and self._missing_since is None:
                self._missing_since = now
            since = self._missing_since
            if self.value is not None and since is not None and now - since < self._grace:
                self.problem = f"{self.path}: missing for now; the last good version is kept"
                return
            self.value = None
            self.problem = None
            self._missing_since = None
            return
        self._missing_since = None
        try:
            self.value = self._build(files.parse_json(data))
            self.problem = None
        except (ValueError, FormatError) as e:
            # Half-written (the plug-in rewrites in place) or not what the protocol says.
            self.problem = f"{self.path}: {e}; the last good version is kept"


@dataclass(frozen=True, slots=True)
class Snapshot:
    """What the three files held at their last good reads.

    ``strips`` is None while the flight plans file is not published (and before it was first read
    whole); ``{}`` is an airport with no flights. Strips are keyed by callsign, in the file's order.
    """

    strips: Mapping[str, Strip] | None
    position: Position | None
    controllers: tuple[Controller, ...] | None
    # File name -> why its last read gave nothing new (cut short, missing for now, too large);
    # DIRECTORY -> why the exchange directory cannot be used (missing, not a directory, not
    # readable).
    problems: Mapping[str, str] = field(default_factory=dict)

    @property
    def published(self) -> bool:
        return self.strips is not None

    @property
    def directory_problem(self) -> str | None:
        """Why the exchange directory cannot be used, naming it; None when it can. While it cannot,
        nothing is published, whatever the files' last states."""
        return self.problems.get(DIRECTORY)

    def strip(self, callsign: str) -> Strip | None:
        return None if self.strips is None else self.strips.get(callsign)


class ExchangeReader:
    """Reads ``flight_plans_rvln.json``, ``controller_rvln.json`` and ``controllers_list.json``.

    Each ``read()`` reads all three once. A file that does not parse (written part-way), or that
    is missing for less than ``missing_grace`` seconds, leaves its last good state in place; a file
    missing for longer is "not published". Only regular files of at most ``max_bytes`` are read.
    """

    def __init__(
        self,
        directory: str | None = None,
        *,
        max_bytes: int = files.DEFAULT_MAX_BYTES,
        missing_grace: float = 1.0,
        clock: Callable[[], float] = time.monotonic,
    ):
        self.directory = directory if directory is not None else files.exchange_directory()
        self._clock = clock

        def kept(name: str, build: Callable[[Any], T]) -> _KeptFile[T]:
            return _KeptFile(os.path.join(self.directory, name), build, max_bytes, missing_grace)

        self._flight_plans = kept(files.FLIGHT_PLANS, _strips)
        self._position = kept(files.POSITION, Position.from_document)
        self._controllers = kept(files.CONTROLLERS, _controllers)

    def read(self) -> Snapshot:
        now = self._clock()
        kept: list[_KeptFile[Any]] = [self._flight_plans, self._position, self._controllers]
        for each in kept:
            each.read(now)
        problems = {os.path.basename(each.path): each.problem for each in kept if each.problem}
        unusable = files.directory_problem(self.directory)
        if unusable is not None:
            problems[DIRECTORY] = unusable
        return Snapshot(
            strips=self._flight_plans.value,
            position=self._position.value,
            controllers=self._controllers.value,
            problems=problems,
        )

    def read_flight_plans(self) -> Mapping[str, Strip] | None:
        """Reads only the flight plans file; its last good strips, None when not published."""
        self._flight_plans.read(self._clock())
        return self._flight_plans.value
