// `ravelin-sim run`: loads the plug-in into the simulated host, plays a scenario in real time with
// the timer once a second, prints the message window, and unloads the plug-in at the end.
#pragma once

#include "scenario.h"

#include <atomic>
#include <iosfwd>
#include <optional>
#include <string>

namespace ravelin::sim {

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
    bool demo = false;  // the built-in demo: said what it is first, and what to try next last
    // The file in which the client keeps the plug-ins' settings between runs; none when not set.
    std::optional<std::string> settingsFile;
    // The address of a strip board that serves the same files (make board); empty: none.
    std::string boardUrl;
};

// Seconds that a run goes on after its last event when no duration is given.
inline constexpr double kRunTail = 4.0;
// Seconds after which a petition that is still in its file is reported as not taken.
inline constexpr double kPetitionWait = 5.0;

// Runs the scenario; returns the exit status (cli.h): 0 done, 1 the plug-in failed to load or let
// an exception into the host, 2 an exchange directory, keep-files folder or settings file that
// cannot be used, 130 interrupted.
int RunScenario(const Scenario& scenario, const RunOptions& options, std::ostream& out,
                std::ostream& err);

// The plug-in's name and version as it hands them to the client, from a load and unload of it
// with an exchange directory of its own (removed after); nullopt, with the error, when it does
// not load.
std::optional<std::string> PlugInVersion(const std::string& pluginPath, std::string& error);

}  // namespace ravelin::sim
