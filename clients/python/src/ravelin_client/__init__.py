"""Ravelin's exchange files for strip applications: a reader, the six actions and their answers.

    from ravelin_client import Client, GroundStatus

    client = Client("/path/to/exchange")          # default: TEMP, else TMP, else "."
    print(client.snapshot().strips)               # None: not published; {}: no flights
    client.assume("IBE3101")
    client.set_ground_status("IBE3101", GroundStatus.PUSH)
    for change in client.watch():
        print(change)
"""

from .client import (
    Change,
    Client,
    ControllersChanged,
    PositionChanged,
    PublicationChanged,
    StripAdded,
    StripChanged,
    StripRemoved,
    changes_between,
)
from .files import ExchangeError, exchange_directory
from .model import (
    Action,
    ActionResult,
    Controller,
    Effect,
    ErrorResult,
    FormatError,
    GroundState,
    GroundStatus,
    Position,
    STRIP_KEYS,
    Result,
    Strip,
)
from .petition import (
    Handshake,
    PetitionError,
    PetitionNotPlaced,
    PetitionReplaced,
    PetitionTimeout,
)
from .reader import DIRECTORY, ExchangeReader, Snapshot

__all__ = [
    "Action",
    "ActionResult",
    "Change",
    "Client",
    "Controller",
    "ControllersChanged",
    "DIRECTORY",
    "Effect",
    "ErrorResult",
    "ExchangeError",
    "ExchangeReader",
    "FormatError",
    "GroundState",
    "GroundStatus",
    "Handshake",
    "PetitionError",
    "PetitionNotPlaced",
    "PetitionReplaced",
    "PetitionTimeout",
    "PositionChanged",
    "PublicationChanged",
    "Result",
    "STRIP_KEYS",
    "Snapshot",
    "Strip",
    "StripAdded",
    "StripChanged",
    "StripRemoved",
    "changes_between",
    "exchange_directory",
]
