#!/usr/bin/env python3
"""Runs the client library's tests with pytest, or type-checks the library with mypy, as ctest does.

usage: run.py --sim PATH --basetemp DIR [pytest arguments]
       run.py --types

Fails with one line when pytest (or mypy) is missing, when no test ran, or when a test was skipped:
a suite that tests nothing must not pass.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
from pathlib import Path
from typing import Any

HERE = Path(__file__).resolve().parent
INSTALL = "install it with: sudo apt-get install {0} (or scripts/install-deps.sh --tests)"


class Outcomes:
    """Counts what pytest did with each test."""

    def __init__(self) -> None:
        self.passed = 0
        self.skipped: list[str] = []

    def pytest_runtest_logreport(self, report: Any) -> None:
        if report.skipped:
            self.skipped.append(report.nodeid)
        elif report.when == "call" and report.passed:
            self.passed += 1


def types() -> int:
    try:
        import mypy  # noqa: F401
    except ImportError:
        print("client types: mypy is missing; " + INSTALL.format("mypy"), file=sys.stderr)
        return 1
    return subprocess.call([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                            str(HERE.parent / "src" / "ravelin_client")])


def tests(sim: str, basetemp: str, rest: list[str]) -> int:
    try:
        import pytest
    except ImportError:
        print("client tests: pytest is missing; " + INSTALL.format("python3-pytest"), file=sys.stderr)
        return 1
    os.environ["RAVELIN_SIM"] = sim
    # pytest empties the folder itself but does not make its parents.
    os.makedirs(os.path.dirname(os.path.abspath(basetemp)), exist_ok=True)
    outcomes = Outcomes()
    status = pytest.main([str(HERE), "-p", "no:cacheprovider", "--basetemp", basetemp, "-rs"] + rest,
                         plugins=[outcomes])
    if status == pytest.ExitCode.NO_TESTS_COLLECTED or (status == 0 and outcomes.passed == 0):
        print("client tests: no test ran (pytest exit status %d)" % status, file=sys.stderr)
        return 1
    if outcomes.skipped:
        print("client tests: skipped, which counts as failed here: " + ", ".join(outcomes.skipped),
              file=sys.stderr)
        return 1
    return int(status)


def main() -> int:
    sys.dont_write_bytecode = True
    os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--types", action="store_true")
    parser.add_argument("--sim")
    parser.add_argument("--basetemp")
    args, rest = parser.parse_known_args()
    if args.types:
        return types()
    if not args.sim or not args.basetemp:
        parser.error("--sim and --basetemp are needed to run the tests")
    return tests(args.sim, args.basetemp, rest)


if __name__ == "__main__":
    sys.exit(main())
