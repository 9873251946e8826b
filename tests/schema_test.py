#!/usr/bin/env python3
"""Validates the exchange files against docs/schemas.

Runs ravelin-sim with a scenario that exercises every action and the error results, and with the
built-in demo, keeping every version of every file they publish, and validates each against its
schema. Then checks that each schema rejects hand-made wrong examples.

usage: schema_test.py --sim PATH --schemas DIR
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

FILES = {
    "flight_plans_rvln.json": "flight_plans.schema.json",
    "controller_rvln.json": "controller.schema.json",
    "controllers_list.json": "controllers_list.schema.json",
    "petition_rvln.json": "petition.schema.json",
    "petition_rvln.json.response": "response.schema.json",
}

PETITIONS = [
    {"action": "assume", "parameters": {"callsign": "IBE3101"}},
    {"action": "set_ground_status", "parameters": {"callsign": "IBE3101", "status": "PUSH"}},
    {"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}},
    {"action": "handoff", "parameters": {"callsign": "IBE3101", "controller": "LEMD_APP"}},
    {"action": "accept", "parameters": {"callsign": "BAW458"}},
    {"action": "release", "parameters": {"callsign": " BAW458 "}},
    {"action": "assume", "parameters": {"callsign": "NOSUCH"}},
    {"action": "assume", "parameters": {"callsign": "KLM1701"}, "id": "strip-1"},
    {"action": "handoff", "parameters": {"callsign": "KLM1701", "controller": "LEMD_APP"}, "id": 2},
    {"action": "set_cleared_flag", "parameters": {"callsign": "KLM1701"}, "id": 3.5},
    {"action": "accept"},  # no parameters: the empty callsign
]
BAD_PETITIONS = [
    {"action": "despegar", "parameters": {"callsign": "IBE3101"}},  # not recognised
    {"action": "assume", "parameters": {"callsign": 3101}},  # a type error
    {"action": "Assume", "parameters": {"callsign": "IBE3101"}, "id": "e-1"},  # an error with an id
]

SCENARIO = {
    "me": "LEMD_TWR",
    "controllers": [
        {"callsign": "LEMD_TWR", "positionId": "TWR", "rating": 3, "facility": 4, "frequency": 118.155},
        {"callsign": "LEMD_APP", "positionId": "APP", "rating": 4, "facility": 5, "frequency": 121.0},
    ],
    "flights": [
        {"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL", "aircraftFPType": "A320",
         "aircraftType": "M", "planType": "I", "trueAirspeed": 450, "finalAltitude": 36000,
         "route": "PINAR1A PINAR UN864", "sid": "PINAR1A", "departureRwy": "36L", "eobt": "0930",
         "squawk": "4721", "scratchPad": "GRP/S/T4S12"},
        {"callsign": "BAW458", "origin": "EGLL", "destination": "LEMD", "aircraftType": "M",
         "trackedBy": "LEMD_APP", "handoffTo": "LEMD_TWR", "groundState": None},
        {"callsign": "KLM1701", "origin": "EHAM", "destination": "LEMD", "aircraftType": "\u0000"},
    ],
    "events": [{"at": 0.5, "event": "openDisplay", "name": "Ravelin Connector"},
               {"at": 0.7, "event": "flightPlanUpdate", "callsign": "KLM1701",
                "set": {"scratchPad": "caf\u00e9 GRP/S/b12"}}]
    + [{"at": 1.2 + 1.3 * i, "event": "petition", "petition": p}
       for i, p in enumerate(PETITIONS + BAD_PETITIONS)]
    + [{"at": 19.0, "event": "flightPlanDisconnect", "callsign": "KLM1701"},
       {"at": 19.5, "event": "controllerDisconnect", "callsign": "LEMD_APP"}],
}

# Hand-made files that each schema must reject: (schema file, document, what is wrong).
RECORD = {"aircraftType": "A320", "arrival": "LEBL", "assumed": False, "callsign": "IBE3101",
          "clearedFlag": False, "cruiseLevel": "36000", "ctot": 0, "departure": "LEMD", "eobt": 930,
          "flightRoute": "", "flightRules": "I", "groundState": "", "horaDespegue": 0, "horaPm": 0,
          "horaRodaje": 0, "pistaSalida": "36L", "sid": "", "speed": 450, "sqk": "4721",
          "stand": "", "turbType": "M"}
CONTROLLER = {"callsign": "LEMD_TWR", "facility": 4, "frequency": 118.155, "isMe": True,
              "positionId": "TWR", "rating": 3}


def without(d, key):
    return {k: v for k, v in d.items() if k != key}


def changed(d, key, value):
    return {**d, key: value}


WRONG = [
    ("flight_plans.schema.json", {"callsign": "IBE3101"}, "not an array"),
    ("flight_plans.schema.json", [without(RECORD, "stand")], "a record without stand"),
    ("flight_plans.schema.json", [changed(RECORD, "cruiseLevel", 36000)], "cruiseLevel as a number"),
    ("flight_plans.schema.json", [changed(RECORD, "eobt", "0930")], "eobt as text"),
    ("flight_plans.schema.json", [changed(RECORD, "turbType", "ML")], "turbType of two characters"),
    ("flight_plans.schema.json", [changed(RECORD, "groundState", None)], "groundState null"),
    ("controller.schema.json", {"callsign": "LEMD_TWR"}, "no id"),
    ("controller.schema.json", {"callsign": "LEMD_TWR", "id": 7}, "id as a number"),
    ("controllers_list.schema.json", [without(CONTROLLER, "isMe")], "an entry without isMe"),
    ("controllers_list.schema.json", [changed(CONTROLLER, "frequency", "118.155")], "frequency as text"),
    ("petition.schema.json", {"parameters": {"callsign": "IBE3101"}}, "no action"),
    ("petition.schema.json", {"action": "assume", "parameters": ["IBE3101"]}, "parameters as an array"),
    ("petition.schema.json", {"action": "assume", "id": {"n": 1}}, "id as an object"),
    ("petition.schema.json", {"action": "assume", "parameters": {"callsign": 3101}}, "callsign as a number"),
    ("response.schema.json", {"callsign": "IBE3101"}, "no success"),
    ("response.schema.json", {"callsign": "IBE3101", "success": "yes"}, "success as text"),
    ("response.schema.json", {"action": "x", "error": "y", "success": False}, "error result with success"),
    ("response.schema.json", {"success": True, "id": None}, "id null"),
]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sim", required=True)
    ap.add_argument("--schemas", required=True)
    args = ap.parse_args()

    schemas = {}
    for name in set(FILES.values()):
        with open(os.path.join(args.schemas, name), encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        schemas[name] = jsonschema.Draft202012Validator(schema)

    passed = failed = 0

    def check(ok, what):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAILED: " + what)

    # Two runs side by side, each keeping every version of every file it publishes: this
    # scenario, and the built-in demo to its end.
    with tempfile.TemporaryDirectory(prefix="ravelin-schema-") as tmp:
        scenario = os.path.join(tmp, "scenario.json")
        with open(scenario, "w", encoding="utf-8") as f:
            json.dump(SCENARIO, f)
        runs = {
            "scenario": ["--scenario", scenario, "--duration", "20"],
            "demo": ["--duration", "61"],
        }
        sims = {}
        for run, options in runs.items():
            sims[run] = subprocess.Popen(
                [args.sim, "run", "--exchange-dir", os.path.join(tmp, run + "-exchange"),
                 "--keep-files", os.path.join(tmp, run + "-kept")] + options,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        for run, sim in sims.items():
            output = sim.communicate()[0].decode("utf-8", "replace")
            check(sim.returncode == 0, "ravelin-sim (%s) exited %d:\n%s" % (run, sim.returncode, output))

        for run in runs:
            kept_dir = os.path.join(tmp, run + "-kept")
            kept = sorted(os.listdir(kept_dir)) if os.path.isdir(kept_dir) else []
            versions = {name: 0 for name in FILES if name != "petition_rvln.json"}
            responses = set()
            with_id = 0
            for entry in kept:
                name = entry.split("-", 1)[1]
                with open(os.path.join(kept_dir, entry), "rb") as f:
                    raw = f.read()
                try:
                    doc = json.loads(raw.decode("utf-8"))
                except (ValueError, UnicodeDecodeError) as e:
                    check(False, "%s (%s) is not JSON: %s\n%s" % (entry, run, e, raw.decode("utf-8", "replace")))
                    continue
                errors = list(schemas[FILES[name]].iter_errors(doc))
                check(not errors, "%s (%s) does not match %s: %s\n%s" % (
                    entry, run, FILES[name], "; ".join(e.message for e in errors),
                    raw.decode("utf-8", "replace")))
                versions[name] += 1
                if name == "petition_rvln.json.response":
                    responses.add(raw)
                    with_id += "id" in doc
            for name, count in versions.items():
                check(count > 0, "the %s run published no %s" % (run, name))
            print("%s: %d versions checked (%s)" % (
                run, len(kept), ", ".join("%s %d" % (n, c) for n, c in versions.items())))
            check(len(responses) >= 5, "the %s run gave only %d distinct responses" % (run, len(responses)))
            check(run != "scenario" or with_id >= 2, "the scenario run gave %d responses with an id" % with_id)

    for p in PETITIONS:
        errors = list(schemas["petition.schema.json"].iter_errors(p))
        check(not errors, "petition %s does not match: %s" % (p, errors))

    for schema, doc, what in WRONG:
        check(not schemas[schema].is_valid(doc), "%s accepts %s" % (schema, what))

    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
