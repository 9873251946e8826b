"""The values of the exchange files and of the answers, as typed Python objects."""

from __future__ import annotations

import dataclasses
import enum
from dataclasses import dataclass
from typing import Any, Mapping


class Action(str, enum.Enum):
    """The six actions that a petition can ask for, by their names in the protocol."""

    ASSUME = "assume"
    RELEASE = "release"
    ACCEPT = "accept"
    HANDOFF = "handoff"
    SET_CLEARED_FLAG = "set_cleared_flag"
    SET_GROUND_STATUS = "set_ground_status"


class GroundStatus(str, enum.Enum):
    """The words that ``set_ground_status`` writes to the scratch pad, which the client takes up."""

    ST_UP = "ST-UP"
    PUSH = "PUSH"
    TAXI = "TAXI"
    DEPA = "DEPA"


class GroundState(str, enum.Enum):
    """The values that a record's ``groundState`` holds; ``NONE`` is the empty text."""

    STUP = "STUP"
    PUSH = "PUSH"
    TAXI = "TAXI"
    DEPA = "DEPA"
    ARR = "ARR"
    TAXIIN = "TAXIIN"
    PARK = "PARK"
    NONE = ""

    @classmethod
    def of(cls, text: str) -> GroundState | None:
        """The state that a record's text means; older clients write ``ST-UP`` for ``STUP``.

        None for a text that is none of the known states.
        """
        if text == GroundStatus.ST_UP.value:
            return cls.STUP
        try:
            return cls(text)
        except ValueError:
            return None

    @classmethod
    def set_by(cls, status: GroundStatus | str) -> GroundState | None:
        """The state that writing the scratch pad word ``status`` leads to, None for an unknown word."""
        word = status.value if isinstance(status, GroundStatus) else status
        if word == "":
            return None
        return cls.of(word)


class FormatError(ValueError):
    """A file that parses as JSON but does not hold what the protocol says it holds."""


_KIND_NAMES = {str: "a string", int: "an integer", bool: "a boolean"}


def _member(record: Mapping[str, Any], key: str, kind: type) -> Any:
    if key not in record:
        raise FormatError(f'"{key}" is missing')
    value = record[key]
    # bool is an int in Python; an integer member must not take true or false.
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        raise FormatError(f'"{key}" is not {_KIND_NAMES[kind]}')
    return value


def _text(record: Mapping[str, Any], key: str) -> str:
    return str(_member(record, key, str))


@dataclass(frozen=True, slots=True)
class Strip:
    """One flight plan record of ``flight_plans_rvln.json``, its keys in snake case."""

    callsign: str
    aircraft_type: str
    turb_type: str
    departure: str
    arrival: str
    eobt: int
    cruise_level: str
    flight_rules: str
    flight_route: str
    sid: str
    pista_salida: str
    stand: str
    sqk: str
    speed: int
    assumed: bool
    cleared_flag: bool
    ground_state: str
    ctot: int = 0
    hora_pm: int = 0
    hora_rodaje: int = 0
    hora_despegue: int = 0

    def as_dict(self) -> dict[str, Any]:
        """The fields by their names here (``aircraft_type``, ...); ``vars()`` has none to give,
        as the class keeps its fields in slots."""
        return dataclasses.asdict(self)

    def as_record(self) -> dict[str, Any]:
        """The record as the flight plans file holds it, by the protocol's keys (``aircraftType``)."""
        return {key: getattr(self, name) for name, key in STRIP_KEYS.items()}

    def __str__(self) -> str:
        return (
            f"{self.callsign} {self.aircraft_type} {self.departure}-{self.arrival} "
            f"eobt {self.eobt_text} stand {self.stand or '-'} rwy {self.pista_salida or '-'} "
            f"sid {self.sid or '-'} sqk {self.sqk or '-'} ground {self.ground_state or '-'}"
            f"{' assumed' if self.assumed else ''}{' cleared' if self.cleared_flag else ''}"
        )

    @property
    def eobt_text(self) -> str:
        """The estimated off-block time as the four digits HHMM that the client holds (930: "0930").

        The file carries the time as a number, which loses its leading zeros; 0 is both "0000" and
        no time at all. A number outside 0 to 9999 comes back as it stands.
        """
        return f"{self.eobt:04d}" if 0 <= self.eobt <= 9999 else str(self.eobt)

    @property
    def ground_state_kind(self) -> GroundState | None:
        """The ground state by its meaning (``ST-UP`` and ``STUP`` alike); None for another text."""
        return GroundState.of(self.ground_state)

    @classmethod
    def from_record(cls, record: Any) -> Strip:
        if not isinstance(record, dict):
            raise FormatError("a record is not an object")
        values = {
            name: _member(record, key, _STRIP_KINDS.get(name, str)) for name, key in STRIP_KEYS.items()
        }
        return cls(**values)


STRIP_KEYS: dict[str, str] = {
    "callsign": "callsign",
    "aircraft_type": "aircraftType",
    "turb_type": "turbType",
    "departure": "departure",
    "arrival": "arrival",
    "eobt": "eobt",
    "cruise_level": "cruiseLevel",
    "flight_rules": "flightRules",
    "flight_route": "flightRoute",
    "sid": "sid",
    "pista_salida": "pistaSalida",
    "stand": "stand",
    "sqk": "sqk",
    "speed": "speed",
    "assumed": "assumed",
    "cleared_flag": "clearedFlag",
    "ground_state": "groundState",
    "ctot": "ctot",
    "hora_pm": "horaPm",
    "hora_rodaje": "horaRodaje",
    "hora_despegue": "horaDespegue",
}
"""Each ``Strip`` field, and the key of the flight plans file's record that it comes from."""

_STRIP_KINDS: dict[str, type] = {
    "eobt": int,
    "speed": int,
    "assumed": bool,
    "cleared_flag": bool,
    "ctot": int,
    "hora_pm": int,
    "hora_rodaje": int,
    "hora_despegue": int,
}


@dataclass(frozen=True, slots=True)
class Position:
    """``controller_rvln.json``: the own controller's position."""

    callsign: str
    id: str

    @classmethod
    def from_document(cls, document: Any) -> Position:
        if not isinstance(document, dict):
            raise FormatError("the position is not an object")
        return cls(callsign=_text(document, "callsign"), id=_text(document, "id"))


@dataclass(frozen=True, slots=True)
class Controller:
    """One entry of ``controllers_list.json``."""

    callsign: str
    position_id: str
    facility: int
    rating: int
    frequency: float | None  # MHz; None when the client's value is not a finite number
    is_me: bool

    @classmethod
    def from_entry(cls, entry: Any) -> Controller:
        if not isinstance(entry, dict):
            raise FormatError("a controller is not an object")
        frequency = entry.get("frequency")
        if frequency is not None and (
            not isinstance(frequency, (int, float)) or isinstance(frequency, bool)
        ):
            raise FormatError('"frequency" is not a number')
        return cls(
            callsign=_text(entry, "callsign"),
            position_id=_text(entry, "positionId"),
            facility=_member(entry, "facility", int),
            rating=_member(entry, "rating", int),
            frequency=None if frequency is None else float(frequency),
            is_me=_member(entry, "isMe", bool),
        )


class Effect(enum.Enum):
    """What the flight plans file showed of a performed action when ``perform()`` returned."""

    SEEN = "seen"  # the record shows the action's effect
    NOT_SEEN = "not seen"  # it did not within the effect timeout (another change, another airport)
    NOT_WAITED = "not waited"  # the caller asked not to wait, or the action failed
    NONE = "none"  # the action has no effect that the file shows (a handoff)


@dataclass(frozen=True, slots=True)
class ActionResult:
    """The answer to an action that the plug-in performed (or that the client refused)."""

    action: Action
    id: str
    success: bool
    # The response's (release trims it), else the petition's.
    callsign: str | None = None
    controller: str | None = None  # handoff
    effect: Effect = Effect.NOT_WAITED
    # For a false answer: what the published files show of the flight, in one sentence ("... not
    # assumed by you: another controller tracks it"), as ``ravelin-sim send`` says it.
    explanation: str | None = None

    @property
    def ok(self) -> bool:
        return self.success


@dataclass(frozen=True, slots=True)
class ErrorResult:
    """The answer to a petition that the plug-in could not perform: an unknown action or a bad parameter."""

    action: str
    id: str
    error: str  # the plug-in's own text, "Acción no reconocida" or the JSON library's message

    @property
    def ok(self) -> bool:
        return False


Result = ActionResult | ErrorResult
