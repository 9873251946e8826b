// The built-in demo: Madrid-Barajas tower on a north-flow morning, about a minute of traffic.

#include "scenario.h"

namespace ravelin::sim {

namespace {

// Holds the scenario that plays when no other is given, and the words printed around it.
// DemoScenario parses the JSON; DemoIntroduction and DemoNextSteps build texts that refer to its
// events and flights, so text and events must change together. The events lean on one another:
// IBE3101 is assumed at 6 s, before its ground status at 10 s and its handoff at 26 s, and BAW458
// starts with a handoff to LEMD_TWR that is accepted at 22 s. The display opened at 4 s closes at
// 53 s, so that the petition at 55 s fails as planned.
const char* const kDemo = R"json({
  "me": "LEMD_TWR",
  "controllers": [
    {"callsign": "LEMD_TWR", "positionId": "TWR", "rating": 3, "facility": 4, "frequency": 118.155},
    {"callsign": "LEMD_GND", "positionId": "GND", "rating": 2, "facility": 3, "frequency": 121.7},
    {"callsign": "LEMD_APP", "positionId": "APP", "rating": 4, "facility": 5, "frequency": 127.5},
    {"callsign": "LECM_CTR", "positionId": "CTR", "rating": 5, "facility": 6, "frequency": 132.155},
    {"callsign": "LEBL_TWR", "positionId": "BTW", "rating": 3, "facility": 4, "frequency": 118.1}
  ],
  "flights": [
    {"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL", "aircraftFPType": "A320",
     "aircraftType": "M", "planType": "I", "trueAirspeed": 450, "finalAltitude": 36000,
     "route": "PINAR1A PINAR UN864 ZMR UN725 BLV", "sid": "PINAR1A", "departureRwy": "36L",
     "eobt": "0930", "squawk": "4721", "scratchPad": "GRP/S/T4S12"},
    {"callsign": "AEA1071", "origin": "LEMD", "destination": "LEPA", "aircraftFPType": "B738",
     "aircraftType": "M", "planType": "I", "trueAirspeed": 445, "finalAltitude": 34000,
     "route": "NANDO1K NANDO UN870 CASPE UN851 SOPET", "sid": "NANDO1K", "departureRwy": "36L",
     "eobt": "0935", "squawk": "4722", "scratchPad": "GRP/S/T2E8"},
    {"callsign": "IBE6251", "origin": "LEMD", "destination": "KJFK", "aircraftFPType": "A359",
     "aircraftType": "H", "planType": "I", "trueAirspeed": 488, "finalAltitude": 38000,
     "route": "BARDI2K BARDI UN725 ZMR UN857 SUSOS DCT ETIKI", "sid": "BARDI2K",
     "departureRwy": "36R", "eobt": "0940", "squawk": "4723", "scratchPad": "GRP/S/T4S41 HEAVY"},
    {"callsign": "AFR1301", "origin": "LEMD", "destination": "LFPG", "aircraftFPType": "A320",
     "aircraftType": "M", "planType": "I", "trueAirspeed": 448, "finalAltitude": 37000,
     "route": "BARDI2K BARDI UN725 PPN UN976 TOU", "sid": "BARDI2K", "departureRwy": "36L",
     "eobt": "0945", "squawk": "4724", "scratchPad": "GRP/S/T1B15"},
    {"callsign": "DLH1121", "origin": "LEMD", "destination": "EDDF", "aircraftFPType": "A321",
     "aircraftType": "M", "planType": "I", "trueAirspeed": 452, "finalAltitude": 39000,
     "route": "BARDI2K BARDI UN725 PPN UN976 GIROM", "sid": "BARDI2K", "departureRwy": "36L",
     "eobt": "1000", "squawk": "4725", "scratchPad": ""},
    {"callsign": "UAE142", "origin": "LEMD", "destination": "OMDB", "aircraftFPType": "A388",
     "aircraftType": "J", "planType": "I", "trueAirspeed": 495, "finalAltitude": 35000,
     "route": "NANDO1K NANDO UN870 CASPE UM985 MEN", "sid": "NANDO1K", "departureRwy": "36R",
     "eobt": "1010", "squawk": "4726", "scratchPad": "GRP/S/T4S30"},
    {"callsign": "BAW458", "origin": "EGLL", "destination": "LEMD", "aircraftFPType": "A320",
     "aircraftType": "M", "planType": "I", "trueAirspeed": 450, "finalAltitude": 37000,
     "route": "DVR UL9 KONAN UN160 PPN UN725 BARDI", "squawk": "6613",
     "trackedBy": "LEMD_APP", "handoffTo": "LEMD_TWR"},
    {"callsign": "KLM1701", "origin": "EHAM", "destination": "LEMD", "aircraftFPType": "B738",
     "aircraftType": "M", "planType": "I", "trueAirspeed": 446, "finalAltitude": 36000,
     "route": "LEKKO UL980 PPN UN725 BARDI", "squawk": "6614", "trackedBy": "LEMD_APP"},
    {"callsign": "TAP1016", "origin": "LPPT", "destination": "LEMD", "aircraftFPType": "E195",
     "aircraftType": "M", "planType": "I", "trueAirspeed": 430, "finalAltitude": 33000,
     "route": "ODEMI UN725 BAN", "squawk": "6615"},
    {"callsign": "AEA5005", "origin": "LEPA", "destination": "LEMD", "aircraftFPType": "B738",
     "aircraftType": "M", "planType": "I", "trueAirspeed": 444, "finalAltitude": 32000,
     "route": "SOPET UN851 CASPE UN870 NANDO", "squawk": "6616", "groundState": null},
    {"callsign": "VLG2211", "origin": "LEBL", "destination": "LEPA", "aircraftFPType": "A320",
     "aircraftType": "M", "planType": "I", "trueAirspeed": 440, "finalAltitude": 26000,
     "route": "DALIN UN853 MJV", "sid": "DALIN3W", "departureRwy": "24L", "squawk": "2231"}
  ],
  "events": [
    {"at": 2, "event": "flightPlanUpdate", "callsign": "IBE3101",
     "set": {"scratchPad": "GRP/S/T4S14"}},
    {"at": 4, "event": "openDisplay", "name": "Ravelin Connector"},
    {"at": 6, "event": "petition",
     "petition": {"action": "assume", "parameters": {"callsign": "IBE3101"}}},
    {"at": 10, "event": "petition",
     "petition": {"action": "set_ground_status", "parameters": {"callsign": "IBE3101", "status": "PUSH"}}},
    {"at": 13, "event": "flightPlanUpdate", "callsign": "RYR7PL",
     "set": {"origin": "LEMD", "destination": "LEMG", "aircraftFPType": "B738", "aircraftType": "M",
             "planType": "I", "trueAirspeed": 440, "finalAltitude": 30000,
             "route": "ZMR1K ZMR UN866 BLN", "sid": "ZMR1K", "departureRwy": "36R",
             "eobt": "1020", "squawk": "4727", "scratchPad": "GRP/S/T1A3"}},
    {"at": 16, "event": "petition",
     "petition": {"action": "set_cleared_flag", "parameters": {"callsign": "AEA1071"}}},
    {"at": 19, "event": "assignedDataUpdate", "callsign": "BAW458", "dataType": 1,
     "set": {"squawk": "6620"}},
    {"at": 22, "event": "petition",
     "petition": {"action": "accept", "parameters": {"callsign": "BAW458"}}},
    {"at": 26, "event": "petition",
     "petition": {"action": "handoff", "parameters": {"callsign": "IBE3101", "controller": "LEMD_APP"}}},
    {"at": 29, "event": "controllerUpdate", "callsign": "LEMD_GND", "set": {"frequency": 121.85}},
    {"at": 32, "event": "flightPlanDisconnect", "callsign": "KLM1701"},
    {"at": 35, "event": "petition",
     "note": "planned failure: a release of \" AFR1301 \", spaces and all. The plug-in trims the callsign (the response names AFR1301) and answers false: AFR1301 is not tracked by LEMD_TWR, and only own flights can be released",
     "petition": {"action": "release", "parameters": {"callsign": " AFR1301 "}}},
    {"at": 38, "event": "petition",
     "note": "planned failure: an action that the plug-in does not know (\"despegar\"). It answers with an error result, \"Acción no reconocida\", and performs nothing",
     "petition": {"action": "despegar", "parameters": {"callsign": "UAE142"}}},
    {"at": 41, "event": "controllerDisconnect", "callsign": "LEBL_TWR"},
    {"at": 44, "event": "flightPlanUpdate", "callsign": "TAP1016", "set": {"destination": "LEBL"}},
    {"at": 47, "event": "petition",
     "note": "planned failure: a petition cut off half-way, as a strip application that stopped mid-write leaves it. The plug-in cannot read it, drops it and writes no response",
     "text": "{\"action\": \"assume\", \"parameters\": "},
    {"at": 50, "event": "flightPlanUpdate", "callsign": "AEA1071", "set": {"eobt": "0950"}},
    {"at": 53, "event": "closeDisplay"},
    {"at": 55, "event": "petition",
     "note": "planned failure: the cleared flag of AEA1071 once the Ravelin Connector display is closed (at 53 s). The flag is set through that display, so without it the plug-in answers false",
     "petition": {"action": "set_cleared_flag", "parameters": {"callsign": "AEA1071"}}},
    {"at": 57, "event": "openDisplay", "name": "Ravelin Connector",
     "note": "the display opened again after the planned failure: a strip application's set_cleared_flag works again"},
    {"at": 58, "event": "flightPlanDisconnect", "callsign": "IBE3101"}
  ]
})json";

}  // namespace

// The JSON is parsed at each call, so a slip in it compiles and shows only when the demo runs.
// RYR7PL is not among the flights listed: its update at 13 s brings a whole plan, while updates of
// listed flights give only what changes, as when the eobt of AEA1071 goes from 0935 to 0950 at 50
// s.
Scenario DemoScenario() {
    // The raw string ends only at its json delimiter, so quotes and parentheses in the notes need
    // no C++ escapes, and a backslash before a quote reaches the parser as a JSON escape.
    return ParseScenario(kDemo, "built-in demo");
}

// Explains the marks that the reader will see, then names the exchange directory. Its figures are
// typed by hand from kDemo: four petitions fail on purpose (at 35, 38, 47 and 55 s), and the last
// event at 58 s makes it about a minute. Adding or removing a planned failure means changing the
// count here. The @6.0s sample is the time of the first petition, which assumes IBE3101.
std::string DemoIntroduction(const std::string& exchangeDir) {
    // Neighbouring literals are joined before any + runs, so this is one text when exchangeDir is
    // added. Only \n breaks a line of the output: the literal that ends in "holds the " runs on
    // into "stand".
    return "Ravelin demo: the plug-in in a simulated EuroScope client, at the tower position\n"
           "LEMD_TWR of Madrid, for about a minute. The client reports its traffic, and petitions\n"
           "are written into the exchange directory as a strip application writes them; four of\n"
           "them fail on purpose, each said before it happens.\n"
           "  [Ravelin] ...  the client's message window: what the plug-in says to the controller\n"
           "  [DEBUG] ...    a flight's record was written; its scratch pad, which holds the "
           "stand\n"
           "  @6.0s ...      an event of the demo, at its time from the load\n"
           "  response ...   what the plug-in answered to a petition\n"
           "The Spanish texts (\"Filtrando FPLs ...\", \"Acción no reconocida\") are the "
           "plug-in's\n"
           "own: they are part of the protocol, and strip applications may rely on them.\n"
           "The files are in " +
           exchangeDir + "\n\n";
}

// Builds commands to paste into a second terminal. An empty boardUrl means that this demo has no
// strip board, and it decides two places: the make target offered for another run, and whether the
// text near the end advertises the board or gives its address.
std::string DemoNextSteps(const std::string& exchangeDir, const std::string& boardUrl) {
    // The path is relative, so the commands work from the folder that holds build/, which the
    // heading calls "this folder".
    const std::string sim = "build/default/bin/ravelin-sim";
    // A second terminal has its own environment and may have another TEMP, so the directory is
    // spelled out. The leading space lets it follow the other arguments: with /tmp/demo the first
    // command ends in "watch --exchange-dir /tmp/demo".
    const std::string where = " --exchange-dir " + exchangeDir;
    const std::string again = boardUrl.empty() ? "make demo" : "make board";
    std::string steps = "\nTry next (from this folder):\n";
    // The 900 seconds count from the load, not from the last event. With that event at 58 s, some
    // 14 minutes are left in which petitions can be tried.
    steps += "  " + again +
             " DEMO_ARGS=\"--duration 900\"    the demo, then a quarter of an hour to try\n"
             "                                          things in, in a second terminal:\n";
    steps += "  " + sim + " watch" + where + "\n";
    // DLH1121 suits a first try: no event of kDemo touches it, and it starts without a trackedBy.
    // IBE3101 would not do, since it disconnects at 58 s.
    steps += "  " + sim + " send assume callsign=DLH1121" + where + "\n";
    steps += "  " + sim + " run --help    scenarios of your own (examples/)\n";
    // The board's address is of use only while the demo lives, so the second text also says that
    // the board stops with it.
    if (boardUrl.empty())
        steps +=
            "  make board    the demo with a strip board in your browser, on "
            "http://127.0.0.1:8080/\n";
    else
        steps += "  the board of this demo: " + boardUrl + " (it stops with the demo)\n";
    steps += "  docs/protocol.md    every file, key and step, for a strip application\n";
    return steps;
}

}  // namespace ravelin::sim
