#!/usr/bin/env python3
"""The folders are the layers: every include of the product's sources runs down the order that
docs/design.md gives, and none runs up or round. Only the adapter (plugin/) and the simulated
client (host/) see the client's interface."""

import os
import re
import sys
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
CLIENT_INTERFACE = "EuroScopePlugIn.h"
SEES_THE_CLIENT = {"plugin", "host", "sdk"}


def layer_order():
    """The folders from the top down, as docs/design.md draws them."""
    with open(os.path.join(SOURCE, "docs", "design.md"), encoding="utf-8") as f:
        design = f.read()
    block = design.split("## The layers", 1)[1].split("```", 2)[1]
    return [line.split()[0].rstrip("/") for line in block.splitlines() if line.strip()]


def sources(folder):
    root = os.path.join(SOURCE, folder)
    for directory, _, files in os.walk(root):
        for name in files:
            if name.endswith((".cpp", ".h")):
                yield os.path.join(directory, name)


def folder_of_include(including, included, folders):
    """The folder that an include names: its first part when that is a folder, else the
    including file's own folder, else the one folder that holds a file of that name."""
    head = included.split("/", 1)[0]
    if "/" in included and head in folders:
        return head
    own = os.path.relpath(including, SOURCE).split(os.sep, 1)[0]
    if os.path.exists(os.path.join(os.path.dirname(including), included)):
        return own
    holders = {f for f in folders
               if any(os.path.basename(p) == os.path.basename(included) for p in sources(f))}
    return holders.pop() if len(holders) == 1 else None


class Layers(unittest.TestCase):
    def setUp(self):
        self.order = layer_order()
        self.rank = {folder: i for i, folder in enumerate(self.order)}

    def test_the_order_names_every_source_folder(self):
        for folder in self.order:
            self.assertTrue(os.path.isdir(os.path.join(SOURCE, folder)), folder)

    def test_every_include_runs_down(self):
        upward = []
        for folder in self.order:
            for path in sources(folder):
                with open(path, encoding="utf-8") as f:
                    for included in INCLUDE.findall(f.read()):
                        target = folder_of_include(path, included, self.order)
                        if target is None or target == folder:
                            continue
                        if self.rank[target] < self.rank[folder]:
                            upward.append(f"{os.path.relpath(path, SOURCE)} includes {included}"
                                          f" ({folder}/ is below {target}/)")
        self.assertEqual(upward, [])

    def test_only_the_adapter_and_the_simulated_client_see_the_client(self):
        seen = []
        for folder in self.order:
            if folder in SEES_THE_CLIENT:
                continue
            for path in sources(folder):
                with open(path, encoding="utf-8") as f:
                    included = INCLUDE.findall(f.read())
                if any(os.path.basename(i) == CLIENT_INTERFACE for i in included):
                    seen.append(os.path.relpath(path, SOURCE))
        self.assertEqual(seen, [])


if __name__ == "__main__":
    sys.exit(unittest.main())
