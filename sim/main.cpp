// ravelin-sim: runs the Ravelin plug-in inside the simulated host.

#include "runner.h"
#include "scenario.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

const char* const kUsage =
    "usage: ravelin-sim COMMAND [options]\n"
    "\n"
    "Runs the Ravelin plug-in inside a simulated EuroScope client.\n"
    "\n"
    "commands:\n"
    "  run     load the plug-in, play a scenario, unload it\n"
    "\n"
    "Run 'ravelin-sim COMMAND --help' for a command's options.\n";

const char* const kRunUsage =
    "usage: ravelin-sim run [--scenario FILE] [--exchange-dir DIR] [--duration SECONDS]\n"
    "                       [--plugin PATH] [--trace]\n"
    "\n"
    "Loads the plug-in into the simulated host, plays the scenario's events at their times\n"
    "(in real time), calls the plug-in's timer once a second, prints the host's message window,\n"
    "and unloads the plug-in at the end: a few seconds after the last event, or at --duration.\n"
    "\n"
    "options:\n"
    "  --scenario FILE       scenario to play (JSON); default: the built-in demo, a tower\n"
    "                        position at LEMD with departures, arrivals and petitions\n"
    "  --exchange-dir DIR    exchange directory for the plug-in's files (set as TEMP; created\n"
    "                        when missing); default: TEMP, else TMP, else the current directory\n"
    "  --duration SECONDS    unload the plug-in this many seconds after loading it\n"
    "  --plugin PATH         plug-in library to load; default: the one beside ravelin-sim\n"
    "  --trace               print every host operation that the plug-in calls, with its answer\n"
    "  -h, --help            show this help\n"
    "\n"
    "exit status: 0 done, 1 the plug-in could not be loaded or let an exception into the host,\n"
    "2 bad usage or a bad scenario file\n";

std::string DefaultPluginPath(const char* argv0) {
#if defined(_WIN32)
    const char* name = "Ravelin.dll";
#else
    const char* name = "Ravelin.so";
#endif
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return (self.parent_path() / name).string();
}

int Usage(const std::string& problem, const char* usage) {
    std::cerr << "ravelin-sim: " << problem << "\n\n" << usage;
    return 2;
}

int Run(const std::vector<std::string>& args, const char* argv0) {
    rvsim::RunOptions options;
    std::optional<std::string> scenarioPath;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            (void)what;
            return args[++i];
        };
        if (a == "-h" || a == "--help") {
            std::cout << kRunUsage;
            return 0;
        } else if (a == "--trace") {
            options.trace = true;
        } else if (a == "--scenario" || a == "--exchange-dir" || a == "--plugin" ||
                   a == "--duration") {
            auto v = value(a.c_str());
            if (!v) return Usage(a + " needs a value", kRunUsage);
            if (a == "--scenario") scenarioPath = *v;
            if (a == "--exchange-dir") options.exchangeDir = *v;
            if (a == "--plugin") options.pluginPath = *v;
            if (a == "--duration") {
                char* end = nullptr;
                double d = std::strtod(v->c_str(), &end);
                if (end == v->c_str() || *end != '\0' || !(d >= 0))
                    return Usage("--duration needs a number of seconds, not \"" + *v + "\"",
                                 kRunUsage);
                options.duration = d;
            }
        } else {
            return Usage("unknown option \"" + a + "\"", kRunUsage);
        }
    }
    if (options.pluginPath.empty()) options.pluginPath = DefaultPluginPath(argv0);

    rvsim::Scenario scenario;
    try {
        if (scenarioPath) {
            scenario = rvsim::LoadScenarioFile(*scenarioPath);
            options.scenarioName = *scenarioPath;
        } else {
            scenario = rvsim::DemoScenario();
        }
    } catch (const rvsim::ScenarioError& e) {
        std::cerr << "ravelin-sim: bad scenario: " << e.what() << "\n";
        return 2;
    }

    options.stop = &g_stop;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    return rvsim::RunScenario(scenario, options, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    std::cout << std::unitbuf;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given", kUsage);
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "-h" || command == "--help" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    try {
        if (command == "run") return Run(args, argv[0]);
    } catch (const std::exception& e) {
        std::cerr << "ravelin-sim: " << e.what() << "\n";
        return 1;
    }
    return Usage("unknown command \"" + command + "\"", kUsage);
}
