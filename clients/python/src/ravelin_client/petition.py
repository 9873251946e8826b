"""The petition handshake that holds with several writers: no-clobber placement, ids, withdrawal."""

from __future__ import annotations

import json
import os
import random
import time
import uuid
from itertools import count
from typing import Any, Callable, Mapping

from . import files


class PetitionError(Exception):
    """A petition that got no answer of its own; ``id`` is the petition's."""

    def __init__(self, message: str, petition_id: str):
        super().__init__(message)
        self.id = petition_id


class PetitionNotPlaced(PetitionError):
    """Another petition stood in the file for the whole timeout; this one was never placed."""


class PetitionTimeout(PetitionError):
    """The petition was placed but not taken in time; ``withdrawn`` tells whether it was removed."""

    def __init__(self, message: str, petition_id: str, withdrawn: bool):
        super().__init__(message, petition_id)
        self.withdrawn = withdrawn


class PetitionReplaced(PetitionError):
    """The petition was taken away without an answer of its own; its action was not performed.

    Another program wrote its petition over this one (one that does not place petitions without
    replacing), or the plug-in could not write the response: then it does not perform the action,
    and says so in the client's message window. Either way nothing was done: send it again.
    ``answer`` is the response that is there, whose ``id`` is another petition's (None when it
    has none).
    """

    def __init__(self, message: str, petition_id: str, answer: Mapping[str, Any] | None):
        super().__init__(message, petition_id)
        self.answer = answer
        self.other_id = None if answer is None else answer.get("id")


# Once the petition is gone its answer is in the response file: the plug-in writes the response
# whole before it deletes the petition, and answers the next petition a timer call (about a
# second) later at the earliest. A few polls more cover a reader that saw the file mid-write.
_GONE_GRACE = 0.25

_SMALL_FILE = 1024 * 1024

# A client that was just answered steps aside this long before it places its next petition, and
# a waiting client tries again more often the longer it has waited: the petition goes to the one
# that waited, not to the one that had the last turn.
_COURTESY = 0.06
_BUSY_POLL = 0.005


class Handshake:
    """Sends one petition and waits for the answer that carries its id.

    The steps, each safe against other writers doing the same:

    1. Write the petition, with a new unique ``id``, to a temporary file of a unique name
       (created exclusively, so that no other file is ever written over).
    2. Place it as ``petition_rvln.json`` with an operation that never replaces an existing file;
       while another petition is there, wait and try again.
    3. Wait for ``petition_rvln.json.response`` to carry this ``id``. The response file is never
       deleted: another client may not have read its answer yet.
    4. When the petition is gone and the response names another ``id``, the petition was replaced
       (PetitionReplaced).
    5. At the timeout, withdraw the petition, but only when the file still holds this one: it is
       read back and its ``id`` compared before it is deleted.

    The withdrawal leaves one race open: between the read-back and the deletion the plug-in may
    take this petition and another client place its own, which the deletion then removes; that
    client times out in turn. The window is the time between two system calls, against the
    plug-in's poll of about once a second, and it opens only when a petition is withdrawn.
    """

    def __init__(
        self,
        directory: str,
        *,
        name: str = "py",
        poll_interval: float = 0.02,
        clock: Callable[[], float] = time.monotonic,
        sleep: Callable[[float], None] = time.sleep,
    ):
        self.directory = directory
        self.petition_path = os.path.join(directory, files.PETITION)
        self.response_path = os.path.join(directory, files.RESPONSE)
        self._name = name
        self._poll = poll_interval
        self._clock = clock
        self._sleep = sleep
        self._numbers = count(1)
        self._answered_at: float | None = None

    def new_id(self) -> str:
        """An id that no other petition carries: the client's name, a counter and a random UUID."""
        return f"{self._name}-{next(self._numbers)}-{uuid.uuid4().hex}"

    def exchange(
        self, action: str, parameters: Mapping[str, Any], timeout: float, petition_id: str
    ) -> dict[str, Any]:
        """The response to the petition, as a JSON object that carries ``petition_id``."""
        deadline = self._clock() + timeout
        petition = {"action": action, "id": petition_id, "parameters": dict(parameters)}
        self._place(json.dumps(petition, ensure_ascii=False).encode("utf-8"), petition_id, deadline)
        try:
            answer = self._await_answer(petition_id, deadline)
            self._answered_at = self._clock()
            return answer
        except BaseException:
            # Ctrl-C or a failure while waiting: what stays behind is never ours.
            self.withdraw(petition_id)
            raise

    def _place(self, data: bytes, petition_id: str, deadline: float) -> None:
        temporary = f"{self.petition_path}.{petition_id}.tmp"
        unusable = files.directory_problem(self.directory)
        if unusable is not None:
            raise files.ExchangeError(
                files.directory_errno(self.directory), f"{unusable}; the petition was not sent"
            )
        try:
            files.create_exclusive(temporary, data)
        except OSError as e:
            raise files.ExchangeError(
                e.errno,
                f"the exchange directory {self.directory} takes no new file: {e.strerror}; "
                "the petition was not sent",
            ) from e
        try:
            start = self._clock()
            if self._answered_at is not None and start - self._answered_at < _COURTESY:
                self._sleep(_COURTESY)
            while not files.place_without_replacing(temporary, self.petition_path):
                now = self._clock()
                if now >= deadline:
                    raise PetitionNotPlaced(
                        f"{self.petition_path} held another petition for the whole timeout; "
                        "this one was not sent. Is the client running with Ravelin loaded?",
                        petition_id,
                    )
                # The jitter keeps two waiting clients from trying in step.
                self._sleep(_BUSY_POLL * (1 + random.random()) / (1 + now - start))
        finally:
            files.remove_quietly(temporary)

    def _await_answer(self, petition_id: str, deadline: float) -> dict[str, Any]:
        gone_since: float | None = None
        while True:
            answer = self.read_response()
            if answer is not None and answer.get("id") == petition_id:
                return answer
            now = self._clock()
            # Checked after the response: a petition gone now was answered before this read.
            if not os.path.lexists(self.petition_path):
                gone_since = now if gone_since is None else gone_since
                if now - gone_since >= _GONE_GRACE:
                    raise PetitionReplaced(
                        f"the petition {petition_id} was taken without an answer of its own: "
                        f"{self.response_path} answers "
                        f"{_describe(answer)}, and the action was not performed. Another "
                        "program wrote its petition over this one, or the plug-in could not "
                        "write the response, and then performs nothing (its message window "
                        "says so)",
                        petition_id,
                        answer,
                    )
            if now >= deadline:
                withdrawn = self.withdraw(petition_id)
                late = self.read_response()
                if late is not None and late.get("id") == petition_id:
                    return late
                raise PetitionTimeout(
                    f"no answer to the petition {petition_id} in time; it was "
                    f"{'withdrawn' if withdrawn else 'no longer there to withdraw'}. The plug-in "
                    f"polls {self.petition_path} about once a second: is the client running with "
                    f"Ravelin loaded, with {self.directory} as its exchange directory?",
                    petition_id,
                    withdrawn,
                )
            self._sleep(self._poll)

    def withdraw(self, petition_id: str) -> bool:
        """Deletes the petition file when it holds the petition ``petition_id``; True when it did."""
        document = _read_small_json(self.petition_path)
        if not isinstance(document, dict) or document.get("id") != petition_id:
            return False
        try:
            os.unlink(self.petition_path)
        except FileNotFoundError:
            return False
        return True

    def read_response(self) -> dict[str, Any] | None:
        """The response file's object; None while it is missing, being written or not an object."""
        document = _read_small_json(self.response_path)
        return document if isinstance(document, dict) else None


def _read_small_json(path: str) -> Any:
    """The JSON value of a small file; None while it is missing, being written or refused."""
    try:
        data = files.read_bytes(path, _SMALL_FILE)
        if data is None:
            return None
        return files.parse_json(data)
    except (ValueError, files.ExchangeError):
        return None


def _describe(answer: Mapping[str, Any] | None) -> str:
    if answer is None:
        return "nothing"
    other = answer.get("id")
    return "a petition without an id" if other is None else f"the petition {other!r}"
