// Scenario files for ravelin-sim: the world the simulated host starts with and the events it plays.
//
// A scenario is one JSON object (unknown keys are an error):
//   "me"            callsign of the own controller; absent or null: the host knows no own
//                   controller
//   "hostCodePage"  "windows-1252" (default), "latin1" or "utf8": the code page in which the host
//                   hands the scenario's texts (UTF-8 in the file) to the plug-in
//   "client"        how the client behaves where that is known only in part (ClientBehaviour),
//                   every member optional, the first value the default: "connectionType" 1 to 6,
//                   "ownDisconnect" "notReported" | "reported", "reports" "afterCallback" |
//                   "withinCall", "trackingReports" "dataType0" | "none", "groundStates"
//                   "current" | "old", "disconnectingFlightPlan" "callsignOnly" | "null"
//   "groundStates"  scratch pad words that the host takes up as a ground state
//   "controllers"   [{callsign, positionId, rating, facility, frequency}]
//   "flights"       [{callsign, origin, destination, route, sid, departureRwy, eobt, planType,
//                     aircraftType, aircraftFPType, trueAirspeed, finalAltitude, squawk,
//                     scratchPad, groundState, cleared, trackedBy, handoffTo}]
//   "events"        [{"at": seconds from load, "event": kind, "note": what it shows, ...}]
#pragma once

#include "host.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ravelin::sim {

// A scenario that cannot be used; the message names the file, the place and the problem.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class EventKind {
    kFlightPlanUpdate,
    kAssignedDataUpdate,
    kFlightPlanDisconnect,
    kControllerUpdate,
    kControllerDisconnect,
    kOpenDisplay,
    kCloseDisplay,
    kPetition,
    kLogoff,
    kLogon,
    kCommand,
    kCrash,
};

const char* EventName(EventKind kind);

struct Event {
    double at = 0;
    EventKind kind = EventKind::kFlightPlanUpdate;
    std::string callsign;  // flight or controller events
    nlohmann::json set;    // flight or controller fields to change (an object, or null)
    int dataType = kDataScratchPad;
    std::string displayName;   // openDisplay
    std::string petitionText;  // petition: the bytes written to the petition file
    std::string commandText;   // command: the line the controller types, in the host's code page
    std::string note;          // said before the event happens: what it is meant to show
};

struct Scenario {
    std::optional<std::string> me;
    CodePage codePage = CodePage::kWindows1252;
    ClientBehaviour client;
    std::optional<std::vector<std::string>> groundStates;
    std::vector<Controller> controllers;
    std::vector<Flight> flights;
    std::vector<Event> events;  // in the order of their times (stable)
};

// Parses a scenario; fileName is used in error messages only.
Scenario ParseScenario(const std::string& text, const std::string& fileName);
Scenario LoadScenarioFile(const std::string& path);

// The built-in demo: a tower position at LEMD with departures, arrivals, other controllers, flight
// plan updates and disconnects, the display opened and petitions of every kind.
Scenario DemoScenario();
// What the demo is, said before it starts, and what to try once it has ended; both name the
// exchange directory, and the end names the board that serves it (none when empty).
std::string DemoIntroduction(const std::string& exchangeDir);
std::string DemoNextSteps(const std::string& exchangeDir, const std::string& boardUrl);

// Applies an event's "set" to a record (fields already checked, and texts already in the host's
// code page, by the parser). A controller's "callsign" is left to the caller, which renames.
void ApplyFlightFields(Flight& flight, const nlohmann::json& fields);
void ApplyControllerFields(Controller& controller, const nlohmann::json& fields);

// Puts the scenario's world into the host.
void PopulateHost(Host& host, const Scenario& scenario);

}  // namespace ravelin::sim
