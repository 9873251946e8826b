// `ravelin-sim run`: loads the plug-in into the simulated host, plays a scenario in real time with
// the timer once a second, prints the message window, and unloads the plug-in at the end.
#pragma once

#include "scenario.h"

#include <atomic>
#include <iosfwd>
#include <optional>
#include <string>

namespace rvsim {

struct RunOptions {
    std::string scenarioName = "built-in demo";
    std::optional<std::string> exchangeDir;  // set as TEMP for the plug-in
    std::optional<double> duration;          // seconds; default: last event plus a few seconds
    std::string pluginPath;
    bool trace = false;
    // Where each exchange file is kept, as it stands after each callback whenever it changed
    // (NNNNN-name, numbered in order); none when not set.
    std::optional<std::string> keepFilesDir;
    const std::atomic<bool>* stop = nullptr;  // set from a signal handler to end early
};

// Seconds that a run goes on after its last event when no duration is given.
inline constexpr double kRunTail = 4.0;
// Seconds after which a petition that is still in its file is reported as not taken.
inline constexpr double kPetitionWait = 5.0;

// Runs the scenario; returns the exit status (0 ok, 1 the plug-in failed to load or let an
// exception into the host).
int RunScenario(const Scenario& scenario, const RunOptions& options, std::ostream& out,
                std::ostream& err);

}  // namespace rvsim
