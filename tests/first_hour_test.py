#!/usr/bin/env python3
"""The first hour of a new user, as the commands are typed: make help, make demo and make board
(with SIM= so that they run the ravelin-sim of this build, with no install and no build), Ctrl-C
on them, the browser test's missing pieces, and what the README promises of them.

Usage: first_hour_test.py --sim PATH --source DIR [unittest arguments, e.g. MakeHelp]
"""

import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None


def make(*targets_and_variables, timeout=60):
    """Runs make in the source folder as a user does; its output and exit status."""
    r = subprocess.run(["make", "--no-print-directory", "-C", ARGS.source, *targets_and_variables],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    return r.stdout.decode("utf-8", "replace"), r.returncode


def make_ctrl_c(after, *targets_and_variables):
    """Starts make as the terminal does (its own process group), presses Ctrl-C after `after`
    seconds (SIGINT to the whole group), and returns what it printed and its exit status."""
    p = subprocess.Popen(["make", "--no-print-directory", "-C", ARGS.source, *targets_and_variables],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    time.sleep(after)
    os.killpg(p.pid, signal.SIGINT)
    out, _ = p.communicate(timeout=30)
    return out.decode("utf-8", "replace"), p.returncode


def read(name):
    with open(os.path.join(ARGS.source, name), encoding="utf-8") as f:
        return f.read()


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="ravelin-first-hour-")
        self.exchange = os.path.join(self.dir.name, "exchange")
        self.sim = ["SIM=" + ARGS.sim, "DEMO_DIR=" + self.exchange,
                    "LOGS=" + os.path.join(self.dir.name, "logs")]

    def tearDown(self):
        self.dir.cleanup()


class MakeHelp(unittest.TestCase):
    def test_lists_every_target_and_agrees_with_the_docs(self):
        out, status = make("help")
        self.assertEqual(status, 0, out)
        listed = set(re.findall(r"^  ([a-z-]+) ", out, re.M))
        makefile = read("Makefile")
        phony = set()
        for line in re.findall(r"^\.PHONY:((?:.*\\\n)*.*)$", makefile, re.M):
            phony.update(line.replace("\\\n", " ").split())
        # demo-build is a step of demo and board, not a target of its own.
        self.assertEqual(phony - {"demo-build"} - listed, set())
        self.assertIn("the tests load under Wine", re.search(r"^  build-windows .*$", out, re.M)[0])
        # The benchmark's time, in make help and in the docs, is one figure.
        said = re.search(r"^  bench  .*about (\w+) minutes?", out, re.M)
        self.assertIsNotNone(said, out)
        docs = read("docs/performance.md")
        self.assertRegex(docs, r"`make bench`[^.]*about " + said[1] + " minute")
        self.assertNotRegex(docs, r"`make bench`[^.]*about (?!" + said[1] + r")\w+ minutes")


class Demo(Scratch):
    def test_says_loading_first_and_the_callbacks_before_what_to_try_next(self):
        out, status = make("demo", *self.sim, "DEMO_ARGS=--duration 2")
        self.assertEqual(status, 0, out)
        self.assertLess(out.index("ravelin-sim: loading "), out.index("[Ravelin] Filtrando FPLs"))
        self.assertLess(out.index("[Ravelin] Filtrando FPLs"), out.index("ravelin-sim: loaded "))
        self.assertLess(out.index("\ncallbacks: "), out.index("Try next"))
        self.assertEqual(out.count("are the plug-in's\nown: they are part of the protocol"), 1, out)
        self.assertIn("make board    the demo with a strip board", out)
        self.assertNotIn("make:", out)

    def test_ctrl_c_ends_it_quietly(self):
        out, status = make_ctrl_c(2.5, "demo", *self.sim, "DEMO_ARGS=--duration 30")
        self.assertIn("ravelin-sim: interrupted\n", out)
        self.assertIn("ravelin-sim: unloaded the plug-in\n", out)
        self.assertNotIn("make:", out)
        self.assertNotIn("Error", out)
        self.assertIn(status, (0, -signal.SIGINT))

    def test_a_bad_plugin_path_fails_before_the_banner(self):
        r = subprocess.run([ARGS.sim, "run", "--plugin", os.path.join(self.dir.name, "nothing.so"),
                            "--exchange-dir", self.exchange],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(out, "ravelin-sim run: cannot load the plug-in " +
                         os.path.join(self.dir.name, "nothing.so") + ": no such file\n")


class Board(Scratch):
    def test_gives_its_address_again_at_the_end_of_the_demo(self):
        out, status = make("board", *self.sim, "BOARD_PORT=0", "DEMO_ARGS=--duration 2")
        self.assertEqual(status, 0, out)
        url = re.search(r"^board at (http://127\.0\.0\.1:\d+/) ", out, re.M)
        self.assertIsNotNone(url, out)
        self.assertIn("the board of this demo: " + url[1], out)
        self.assertNotIn("make board    the demo with a strip board", out)
        self.assertNotIn("make:", out)

    def test_a_port_taken_names_board_port(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            out, status = make("board", *self.sim, "BOARD_PORT=%d" % port,
                               "DEMO_ARGS=--duration 2", timeout=20)
        self.assertNotEqual(status, 0)
        self.assertIn("cannot listen on 127.0.0.1:%d" % port, out)
        self.assertIn("choose another with BOARD_PORT=N, or BOARD_PORT=0 for a free one", out)
        self.assertNotIn("Ravelin demo", out)

    def test_ctrl_c_ends_it_quietly(self):
        out, status = make_ctrl_c(2.5, "board", *self.sim, "BOARD_PORT=0",
                                  "DEMO_ARGS=--duration 30")
        self.assertIn("ravelin-sim: interrupted\n", out)
        self.assertNotIn("make:", out)
        self.assertNotIn("Error", out)
        self.assertIn(status, (0, -signal.SIGINT))

    def test_the_readme_gives_board_port_0(self):
        self.assertIn("BOARD_PORT=0", read("README.md"))


class BrowserTest(Scratch):
    """The browser test with a piece missing fails at once, on one line that says what is
    missing and the command that installs it."""

    def run_browser_test(self, modules, path=None):
        env = dict(os.environ)
        if path is not None:
            env["PATH"] = path
        start = time.monotonic()
        r = subprocess.run(["/bin/bash", os.path.join(ARGS.source, "tests/browser/run.sh"),
                            "--sim", ARGS.sim, "--work", self.dir.name, "--modules", modules],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=30)
        return r.stdout.decode(), r.returncode, time.monotonic() - start

    def test_without_its_npm_packages(self):
        out, status, seconds = self.run_browser_test(os.path.join(self.dir.name, "none"))
        self.assertEqual(status, 1)
        self.assertLess(seconds, 5)
        self.assertEqual(out, "browser test: the npm package playwright-core is missing; install "
                         "it with: scripts/install-browser-deps.sh (or: make deps)\n")

    def test_without_chromium(self):
        bin_dir = os.path.join(self.dir.name, "bin")
        os.mkdir(bin_dir)
        # Every tool that the script uses but chromium.
        for tool in ("dirname", "node", "cmp", "mkdir"):
            found = subprocess.run(["bash", "-c", "command -v " + tool],
                                   stdout=subprocess.PIPE).stdout.decode().strip()
            if found:
                os.symlink(found, os.path.join(bin_dir, tool))
        out, status, seconds = self.run_browser_test(os.path.join(self.dir.name, "none"), bin_dir)
        self.assertEqual(status, 1)
        self.assertLess(seconds, 5)
        self.assertEqual(len(out.splitlines()), 1, out)
        self.assertRegex(out, r"^browser test: (node|chromium) is missing; install it with: "
                         r"scripts/install-browser-deps.sh \(or: make deps\)\n$")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
