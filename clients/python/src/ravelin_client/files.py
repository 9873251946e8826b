"""Bounded reads and no-clobber writes of the files in the exchange directory."""

from __future__ import annotations

import errno
import json
import os
import stat
from typing import Any

FLIGHT_PLANS = "flight_plans_rvln.json"
POSITION = "controller_rvln.json"
CONTROLLERS = "controllers_list.json"
PETITION = "petition_rvln.json"
RESPONSE = PETITION + ".response"

# The bound of every reader of the published files (ravelin-sim's too): the plug-in's flight plans
# file at the busiest airport, 10,000 flights in 6 MB, 20,000 with long routes in about 24 MB.
DEFAULT_MAX_BYTES = 32 * 1024 * 1024

# Opening never waits for a writer (a FIFO put in a file's place) and never follows into a
# terminal or device: only regular files are read.
_READ_FLAGS = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)


class ExchangeError(OSError):
    """The exchange directory, or a file in it, cannot be used; the message names the directory
    (or the file) and the problem."""


def directory_problem(directory: str) -> str | None:
    """Why ``directory`` cannot be used as the exchange directory (missing, not a directory, not
    readable), naming it; None when it can."""
    try:
        info = os.stat(directory)
    except FileNotFoundError:
        return f"the exchange directory {directory} is missing (the plug-in does not create it)"
    except OSError as e:
        return f"the exchange directory {directory} cannot be used: {e.strerror}"
    if not stat.S_ISDIR(info.st_mode):
        return f"the exchange directory {directory} is not a directory"
    if not os.access(directory, os.R_OK | os.X_OK):
        return f"the exchange directory {directory} cannot be read: permission denied"
    return None


def directory_errno(directory: str) -> int:
    """The errno that goes with ``directory_problem()``'s text."""
    try:
        info = os.stat(directory)
    except OSError as e:
        return e.errno or errno.ENOENT
    return errno.EACCES if stat.S_ISDIR(info.st_mode) else errno.ENOTDIR


def exchange_directory() -> str:
    """The directory that the plug-in uses when it runs with this process's environment:
    ``TEMP``, else ``TMP``, else the current directory."""
    for name in ("TEMP", "TMP"):
        value = os.environ.get(name)
        if value:
            return value
    return os.getcwd()


def read_bytes(path: str, max_bytes: int = DEFAULT_MAX_BYTES) -> bytes | None:
    """The file's bytes; None when there is no such file.

    Raises ExchangeError for a file that is not a regular file, is larger than ``max_bytes``, or
    cannot be read.
    """
    try:
        fd = os.open(path, _READ_FLAGS)
    except FileNotFoundError:
        return None
    except OSError as e:
        raise ExchangeError(e.errno, f"{path}: cannot be opened: {e.strerror}") from e
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise ExchangeError(errno.EINVAL, f"{path}: not a regular file")
        chunks = []
        size = 0
        while True:
            chunk = os.read(fd, min(1 << 20, max_bytes + 1 - size))
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
            if size > max_bytes:
                raise ExchangeError(errno.EFBIG, f"{path}: larger than {max_bytes} bytes")
        return b"".join(chunks)
    except ExchangeError:
        raise
    except OSError as e:
        raise ExchangeError(e.errno, f"{path}: cannot be read: {e.strerror}") from e
    finally:
        os.close(fd)


def parse_json(data: bytes) -> Any:
    """The one JSON document that ``data`` holds, a UTF-8 byte-order mark allowed.

    Raises ValueError for anything else: a file cut short, invalid UTF-8, nesting too deep.
    """
    try:
        return json.loads(data.decode("utf-8-sig"))
    except RecursionError as e:
        raise ValueError("nested too deeply") from e


def create_exclusive(path: str, data: bytes) -> None:
    """Writes ``data`` to a new file at ``path``; fails with FileExistsError when one is there."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0)
    fd = os.open(path, flags, 0o644)
    try:
        view = memoryview(data)
        while view:
            written = os.write(fd, view)
            view = view[written:]
    finally:
        os.close(fd)


def place_without_replacing(source: str, target: str) -> bool:
    """Gives the complete file ``source`` the name ``target`` unless a file has that name.

    True when it was placed (``source`` is then gone), False when ``target`` exists. No other
    program's file at ``target`` is ever replaced: on POSIX a hard link is made and the temporary
    name removed (``rename`` would replace); on Windows ``os.rename`` is ``MoveFileExW`` without
    ``MOVEFILE_REPLACE_EXISTING``, which fails when the target exists.
    """
    if os.name == "nt":
        try:
            os.rename(source, target)
        except FileExistsError:
            return False
        except PermissionError:
            # The petition before is being deleted: it is still there for a moment.
            return False
        return True
    try:
        os.link(source, target)
    except FileExistsError:
        return False
    except OSError as e:
        raise ExchangeError(
            e.errno,
            f"{target}: cannot be placed with a hard link ({e.strerror}); the exchange directory "
            "must be on a file system with hard links",
        ) from e
    remove_quietly(source)
    return True


def remove_quietly(path: str) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
