// `ravelin-sim soak`: the plug-in in the simulated host for a long run under a busy sky. Random
// flight plan and controller events at a steady rate, the timer once a second and a petition
// every second, in real time; every callback into the plug-in is timed. At the end it reports the
// callbacks' latency percentiles and the process's memory at the start, after the first minute and
// at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace ravelin::sim {

struct SoakOptions {
    double duration = 600;        // seconds
    int flights = 2000;           // flights that the host knows at any time
    int controllers = 20;         // controllers that the host knows, the own one included
    double airportShare = 0.5;    // share of the flights that depart from or arrive at LEMD
    double eventsPerSecond = 20;  // flight plan and controller events
    std::uint64_t seed = 1;
    std::optional<std::string> exchangeDir;  // default: a fresh directory, removed at the end
    std::string pluginPath;
    const std::atomic<bool>* stop = nullptr;
};

// Runs the soak; returns the exit status (0 done, 1 the plug-in failed to load or let an exception
// into the host).
int RunSoak(const SoakOptions& options, std::ostream& out, std::ostream& err);

}  // namespace ravelin::sim
