#!/usr/bin/env python3
"""The README and docs/ as a reader follows them: every relative link resolves to a file or folder
of the project and every anchor to a heading of its page; the README is short and in its order;
the docs and the schemas agree on the petition and the ground states.

Usage: docs_test.py --source DIR
"""

import argparse
import glob
import json
import os
import re
import sys
import unittest

SOURCE = None


def text_of(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def without_code(markdown):
    """The page without its fenced code blocks and code spans, where a link is not a link."""
    markdown = re.sub(r"^```.*?^```", "", markdown, flags=re.M | re.S)
    return re.sub(r"`[^`\n]*`", "", markdown)


def anchors(markdown):
    """The anchors of a page's headings, as GitHub makes them."""
    found = set()
    seen = {}
    for heading in re.findall(r"^#{1,6} (.*)$", re.sub(r"^```.*?^```", "", markdown,
                                                       flags=re.M | re.S), re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower().replace("`", "")).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else "%s-%d" % (slug, n))
    return found


def pages():
    return [os.path.join(SOURCE, "README.md")] + sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))


class Links(unittest.TestCase):
    def test_every_relative_link_and_anchor_resolves(self):
        broken = []
        count = 0
        for page in pages():
            for target in re.findall(r"\]\(([^)\s]+)\)", without_code(text_of(page))):
                if re.match(r"[a-z]+:", target):
                    continue  # a web address
                count += 1
                path, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                where = "%s: %s" % (os.path.relpath(page, SOURCE), target)
                if not resolved.startswith(SOURCE) or not os.path.exists(resolved):
                    broken.append(where + " (no such file)")
                elif anchor and (not resolved.endswith(".md") or anchor not in anchors(text_of(resolved))):
                    broken.append(where + " (no such heading)")
        self.assertGreater(count, 20)
        self.assertEqual(broken, [])


class Readme(unittest.TestCase):
    def test_is_short_and_in_the_newcomers_order(self):
        readme = text_of(os.path.join(SOURCE, "README.md"))
        self.assertLess(len(readme.splitlines()), 200)
        headings = re.findall(r"^## (.*)$", readme, re.M)
        self.assertEqual(headings, ["Try it: two commands", "Using Ravelin in EuroScope",
                                    "For strip application developers", "The strip board",
                                    "The commands", "Development"])
        for page in ("simulator", "windows", "performance", "reliability", "design", "protocol",
                     "strip-clients", "board"):
            self.assertIn("(docs/%s.md" % page, readme)


class Layout(unittest.TestCase):
    def test_names_every_folder_of_the_project(self):
        design = text_of(os.path.join(SOURCE, "docs", "design.md"))
        table = design.split("## How the code is laid out", 1)[1].split("\n\n", 2)[1]
        named = set(re.findall(r"`([\w/]+?)/`", table))
        folders = {entry for entry in os.listdir(SOURCE)
                   if os.path.isdir(os.path.join(SOURCE, entry)) and not entry.startswith(".")
                   and entry not in ("build", "demo-exchange", "node_modules")}
        self.assertEqual(sorted(folders - {n.split("/")[0] for n in named}), [])


class DocsAndSchemasAgree(unittest.TestCase):
    def test_on_the_petition_and_the_ground_states(self):
        schemas = os.path.join(SOURCE, "docs", "schemas")
        petition = json.loads(text_of(os.path.join(schemas, "petition.schema.json")))
        self.assertEqual(petition["required"], ["action"])
        self.assertNotIn("allOf", petition)  # no action requires its parameters object
        protocol = text_of(os.path.join(SOURCE, "docs", "protocol.md"))
        plans = text_of(os.path.join(schemas, "flight_plans.schema.json"))
        for state in ("STUP", "PUSH", "TAXI", "DEPA", "ARR", "TAXIIN", "PARK"):
            self.assertIn(state, re.search(r"^\| `groundState` .*$", protocol, re.M)[0])
            self.assertIn(state, plans)
        words = re.search(r"^\| `set_ground_status` .*$", protocol, re.M)[0]
        for word in ("`ST-UP`", "`PUSH`", "`TAXI`", "`DEPA`", "`NSTS`"):
            self.assertIn(word, words)
        self.assertIn("at the first timer call at most about a second after it appears", protocol)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(args.source)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
