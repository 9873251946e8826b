// ravelin-sim: runs the Ravelin plug-in inside the simulated client.

#include "board_command.h"
#include "cli.h"
#include "runner.h"
#include "scenario.h"
#include "soak.h"
#include "strip_commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using ravelin::sim::UsageError;

// Turns the command line into one call of a command. main takes the first argument as the command
// and passes the rest to its function; Run, Send, Soak and Watch each fill an options structure,
// answer --help or a usage error at once, and hand over to the code that does the work. In these
// four nothing is loaded or written until the arguments have been read to the end. What comes back
// is the process's exit status, so the usage texts here must agree with the constants in cli.h.
// Ctrl-C reaches the work through the flag in options.stop.
const char* const kUsage =
    "usage: ravelin-sim COMMAND [options]\n"
    "\n"
    "Runs the Ravelin plug-in inside a simulated EuroScope client.\n"
    "\n"
    "commands:\n"
    "  run     load the plug-in, play a scenario, unload it\n"
    "  send    write a petition as a strip application would, and print its response\n"
    "  watch   show the published files as a live board of strips\n"
    "  board   serve the published files as a strip board in the browser, with actions\n"
    "  soak    run the plug-in for a long time under a busy sky, and report its latencies\n"
    "          and memory\n"
    "\n"
    "options:\n"
    "  --version [--plugin PATH]   the simulator's version and the plug-in's (its name and\n"
    "                              version as it hands them to the client on load)\n"
    "  -h, --help                  show this help\n"
    "\n"
    "Run 'ravelin-sim COMMAND --help' for a command's options and exit statuses.\n"
    "\n"
    "exit status:\n"
    "  0    done (--help, --version)\n"
    "  1    the plug-in failed to load (--version)\n"
    "  2    bad usage: no command, or an unknown one\n";

// Printed as it stands by Run. The option names are written out again in Run's loop, so a new
// option needs a change in both places.
const char* const kRunUsage =
    "usage: ravelin-sim run [--scenario FILE] [--exchange-dir DIR] [--duration SECONDS]\n"
    "                       [--plugin PATH] [--trace] [--keep-files DIR] [--board URL]\n"
    "                       [--settings FILE]\n"
    "\n"
    "Loads the plug-in into the simulated client, plays the scenario's events at their times\n"
    "(in real time), calls the plug-in's timer once a second, prints the client's message\n"
    "window, and unloads the plug-in at the end: a few seconds after the last event, or at\n"
    "--duration.\n"
    "\n"
    "options:\n"
    "  --scenario FILE       scenario to play (JSON; the format: docs/simulator.md, \"The\n"
    "                        scenario format\"; examples in examples/); default: the built-in\n"
    "                        demo, a tower position at LEMD with departures, arrivals and\n"
    "                        petitions\n"
    "  --exchange-dir DIR    exchange directory for the plug-in's files (set as TEMP; the\n"
    "                        simulator creates it when missing); default: TEMP, else TMP, else\n"
    "                        the current directory\n"
    "  --duration SECONDS    unload the plug-in this many seconds after loading it (counted\n"
    "                        from the load, not from the last event)\n"
    "  --plugin PATH         plug-in library to load; default: the one beside ravelin-sim\n"
    "  --trace               print every call that the plug-in makes into the client, with its\n"
    "                        answer\n"
    "  --keep-files DIR      copy each published file and the response into DIR as it\n"
    "                        stands after each callback whenever it changed, numbered in\n"
    "                        order (00001-flight_plans_rvln.json, ...): every version, to\n"
    "                        check against the JSON Schemas\n"
    "  --board URL           a strip board serves these files at URL (make board passes it):\n"
    "                        the demo's last lines give the address again\n"
    "  --settings FILE       keep the plug-ins' settings in FILE between runs, as the client\n"
    "                        keeps them in its settings file (read at the start, created when\n"
    "                        missing, written at the end)\n"
    "  -h, --help            show this help\n"
    "\n"
    "Petitions that come from outside (a strip application, 'ravelin-sim send') are shown with\n"
    "their own responses, as the scenario's are, also when several programs write them.\n"
    "\n"
    "exit status:\n"
    "  0    done: the scenario played to its end and the plug-in unloaded\n"
    "  1    the plug-in failed to load or let an exception into the client\n"
    "  2    bad usage, a bad scenario, or an exchange directory, keep-files folder or\n"
    "       settings file that cannot be used\n"
    "  3    the scenario's crash event ended the client at once\n"
    "  130  interrupted by Ctrl-C (the plug-in is unloaded first)\n";

// The default of 5 seconds is only text here: Send sets options.timeout when --timeout is given
// and otherwise leaves the value that SendOptions starts with, so the two must be kept in step.
const char* const kSendUsage =
    "usage: ravelin-sim send ACTION [key=value ...] [--exchange-dir DIR] [--timeout SECONDS]\n"
    "\n"
    "Writes a petition to the exchange directory as a strip application would (the handshake\n"
    "of docs/protocol.md, with an id of its own), waits for the plug-in to take it and prints\n"
    "its response. When the answer is false it says what the published files show of the\n"
    "flight.\n"
    "\n"
    "actions and their parameters:\n"
    "  assume callsign=C              start tracking the flight\n"
    "  release callsign=C             end tracking it\n"
    "  accept callsign=C              accept a handoff made to you\n"
    "  handoff callsign=C controller=K   hand the flight off to controller K\n"
    "  set_cleared_flag callsign=C    toggle the cleared flag (needs the Ravelin Connector "
    "display)\n"
    "  set_ground_status callsign=C status=S   set the ground state (e.g. PUSH, TAXI)\n"
    "\n"
    "options:\n"
    "  --exchange-dir DIR   exchange directory; default: TEMP, else TMP, else the current one\n"
    "  --timeout SECONDS    how long to wait for the plug-in to take the petition (default 5)\n"
    "  -h, --help           show this help\n"
    "\n"
    "exit status:\n"
    "  0    the answer is \"success\" true\n"
    "  1    the answer is \"success\" false or an error result, or the petition got no answer\n"
    "       of its own (rejected, or replaced by another program's)\n"
    "  2    bad usage (an unknown action, an action without its parameters or with an empty\n"
    "       callsign, a text that is not UTF-8 or longer than 256 bytes: nothing is written), no\n"
    "       answer in time (the petition is withdrawn), or a file of the exchange that cannot be\n"
    "       written or read\n"
    "  130  interrupted by Ctrl-C (the petition is withdrawn)\n";

const char* const kWatchUsage =
    "usage: ravelin-sim watch [--exchange-dir DIR] [--once]\n"
    "\n"
    "Shows the own position, the controllers and the flight plans that the plug-in publishes, as\n"
    "a board of strips, redrawn whenever the files change. Missing files and files caught while\n"
    "being rewritten are shown as such.\n"
    "\n"
    "options:\n"
    "  --exchange-dir DIR   exchange directory; default: TEMP, else TMP, else the current one\n"
    "  --once               print the board once and exit\n"
    "  -h, --help           show this help\n"
    "\n"
    "On a terminal the board is redrawn in place; into a file or a pipe, each board follows the\n"
    "last, without control codes; control characters in the files' texts are shown as '?'.\n"
    "A directory that does not exist or cannot be read is an error: the plug-in does not\n"
    "create it.\n"
    "\n"
    "exit status:\n"
    "  0    the board printed (--once)\n"
    "  2    bad usage, or an exchange directory that does not exist, is not a directory or\n"
    "       cannot be read\n"
    "  130  stopped by Ctrl-C: the watch's normal end\n";

// The defaults quoted here are text too. Soak overwrites a field of SoakOptions only when its
// option is given, so a changed default has to be changed here as well.
const char* const kSoakUsage =
    "usage: ravelin-sim soak [--duration SECONDS] [--flights N] [--controllers N]\n"
    "                        [--events-per-second R] [--airport-share S] [--seed N]\n"
    "                        [--exchange-dir DIR] [--plugin PATH]\n"
    "\n"
    "Loads the plug-in into the simulated client as the own controller LEMD_TWR and plays, in\n"
    "real time, random flight plan and controller events at a steady rate, the timer once a\n"
    "second and a petition every second, as a strip application would write it: only once the\n"
    "last one has been taken. Every callback into the plug-in is timed, with the reports of the\n"
    "changes it caused. At the end it prints the callbacks' latency percentiles and the\n"
    "process's memory at the start, after the first minute and at the end.\n"
    "\n"
    "options:\n"
    "  --duration SECONDS       how long to run (default 600)\n"
    "  --flights N              flights that the client knows at any time (default 2000)\n"
    "  --controllers N          controllers, the own one included (default 20)\n"
    "  --events-per-second R    flight plan and controller events a second (default 20)\n"
    "  --airport-share S        share of the flights that are of LEMD, 0 to 1 (default 0.5)\n"
    "  --seed N                 seed of the random events (default 1)\n"
    "  --exchange-dir DIR       exchange directory; default: a fresh one, removed at the end\n"
    "  --plugin PATH            plug-in library to load; default: the one beside ravelin-sim\n"
    "  -h, --help               show this help\n"
    "\n"
    "exit status:\n"
    "  0    done: the report printed\n"
    "  1    the plug-in failed to load or let an exception into the client\n"
    "  2    bad usage, or an exchange directory that cannot be used\n"
    "  130  interrupted by Ctrl-C (the report so far is printed)\n";

// Looks beside the running program, not in the current directory, so that the simulator can be
// started from anywhere: a program at /opt/sim/ravelin-sim gives /opt/sim/Ravelin.so. Whether the
// library exists is not checked here. argv0 serves only when the system does not give the
// program's own path.
std::string DefaultPluginPath(const char* argv0) {
    std::error_code ec;
#if defined(_WIN32)
    const char* name = RAVELIN_PLUGIN_FILE_NAME;
    char buffer[MAX_PATH];
    // The call gives 0 when it fails and the full buffer size when the path was cut short, so only
    // a length strictly between the two is a whole path.
    DWORD got = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::filesystem::path self = (got > 0 && got < MAX_PATH)
                                     ? std::filesystem::path(std::string(buffer, got))
                                     : std::filesystem::absolute(argv0, ec);
#else
    const char* name = "Ravelin.so";
    // The link names the program's real file even when the shell found it through PATH and argv0
    // is a bare name. With ec passed in, a failure is reported there instead of thrown, which lets
    // the next line fall back.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A relative argv0 is resolved against the current directory, so this holds only for a program
    // started by its path.
    if (ec) self = std::filesystem::absolute(argv0, ec);
#endif
    return (self.parent_path() / name).string();
}

// A command's help, its own exit statuses last.
int Help(const char* usage) {
    std::cout << usage;
    return ravelin::sim::kExitDone;
}

// Reads a number that is zero or more and must fill the whole text: "5" and "1e3" pass; "", "5s"
// and "-1" give nullopt. The test is written !(d >= 0) and not d < 0 because a NaN fails every
// comparison and would slip through the second form. Soak uses it for counts, shares and the seed
// as well.
std::optional<double> Seconds(const std::string& text) {
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(d >= 0)) return std::nullopt;
    return d;
}

// Reads the options from left to right, so the first faulty one is reported and a --help before it
// wins. An option given twice keeps its last value. The scenario is read only after the loop, when
// the whole line is known to be well formed.
int Run(const std::vector<std::string>& args, const char* argv0) {
    ravelin::sim::RunOptions options;
    std::optional<std::string> scenarioPath;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            return Help(kRunUsage);
        } else if (a == "--trace") {
            options.trace = true;
        } else if (a == "--scenario" || a == "--exchange-dir" || a == "--plugin" ||
                   a == "--duration" || a == "--keep-files" || a == "--board" ||
                   a == "--settings") {
            if (i + 1 >= args.size()) return UsageError(std::cerr, "run", a + " needs a value");
            // The value is the next argument whatever it looks like, even with leading dashes.
            // Moving i on does not disturb a, which stays bound to the option's own element.
            const std::string& v = args[++i];
            if (a == "--board") options.boardUrl = v;
            if (a == "--settings") options.settingsFile = v;
            if (a == "--keep-files") options.keepFilesDir = v;
            if (a == "--scenario") scenarioPath = v;
            if (a == "--exchange-dir") options.exchangeDir = v;
            if (a == "--plugin") options.pluginPath = v;
            if (a == "--duration") {
                options.duration = Seconds(v);
                // A failed Seconds leaves the duration empty, which is also how "not given" looks,
                // so it must be caught here: after the loop the two could not be told apart.
                if (!options.duration)
                    return UsageError(std::cerr, "run",
                                      "--duration needs a number of seconds, not \"" + v + "\"");
            }
        } else {
            return UsageError(
                std::cerr, "run",
                ravelin::sim::Unknown("unknown option", a,
                                      {"--scenario", "--exchange-dir", "--duration", "--plugin",
                                       "--trace", "--keep-files", "--board", "--help"}));
        }
    }
    // Filled in after the loop so that --plugin wins; an empty value counts as not given.
    if (options.pluginPath.empty()) options.pluginPath = DefaultPluginPath(argv0);

    ravelin::sim::Scenario scenario;
    try {
        // The optional tells "no --scenario" from a path given, so even an empty path is tried as
        // a file and does not quietly start the demo.
        if (scenarioPath) {
            scenario = ravelin::sim::LoadScenarioFile(*scenarioPath);
            options.scenarioName = *scenarioPath;
        } else {
            scenario = ravelin::sim::DemoScenario();
            options.demo = true;
        }
    } catch (const ravelin::sim::ScenarioError& e) {
        // Only a ScenarioError is the user's bad input and gives 2. Other exceptions pass on to
        // main, which gives 1.
        std::cerr << ravelin::sim::ErrorPrefix("run") << "bad scenario: " << e.what() << "\n";
        return ravelin::sim::kExitUsage;
    }

    // Asked for only now, when the arguments and the scenario are good: until this call Ctrl-C
    // keeps its earlier effect, and from here on it sets the flag, so that RunScenario can unload
    // the plug-in first.
    options.stop = ravelin::sim::StopOnInterrupt();
    return ravelin::sim::RunScenario(scenario, options, std::cout, std::cerr);
}

// Options and bare words may come in any order: the first bare word is the action and the later
// ones are its parameters. "send assume callsign=DLH1121 --timeout 2" and the same with --timeout
// first give equal options.
int Send(const std::vector<std::string>& args) {
    ravelin::sim::SendOptions options;
    // The environment gives the starting value, and --exchange-dir replaces both path and source,
    // so that messages name the right origin.
    options.exchangeDir = ravelin::sim::ExchangeDirectoryFromEnvironment();
    bool haveAction = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            return Help(kSendUsage);
        } else if (a == "--exchange-dir" || a == "--timeout") {
            if (i + 1 >= args.size()) return UsageError(std::cerr, "send", a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--exchange-dir") {
                options.exchangeDir = ravelin::sim::ExchangeDirectoryGiven(v);
            } else {
                auto seconds = Seconds(v);
                if (!seconds)
                    return UsageError(std::cerr, "send",
                                      "--timeout needs a number of seconds, not \"" + v + "\"");
                options.timeout = *seconds;
            }
        } else if (a.rfind("--", 0) == 0) {
            // rfind with position 0 tests only the start of the text. This branch must come before
            // the bare words, or a mistyped --timeot would be taken for the action.
            return UsageError(std::cerr, "send",
                              ravelin::sim::Unknown("unknown option", a,
                                                    {"--exchange-dir", "--timeout", "--help"}));
        } else if (!haveAction) {
            options.action = a;
            haveAction = true;
        } else {
            auto eq = a.find('=');
            // The split is at the first "=", so "a=b=c" gives key a and value "b=c". An empty key
            // is refused here; an empty value, as in "callsign=", passes on to
            // SendArgumentsProblem. Repeated keys are all kept, in order.
            if (eq == std::string::npos || eq == 0)
                return UsageError(std::cerr, "send", "parameters are key=value, not \"" + a + "\"");
            options.parameters.emplace_back(a.substr(0, eq), a.substr(eq + 1));
        }
    }
    if (!haveAction) return UsageError(std::cerr, "send", "no action given");
    // Checked before anything is written, so a petition with bad arguments never reaches the
    // exchange directory.
    if (auto problem = ravelin::sim::SendArgumentsProblem(options.action, options.parameters))
        return UsageError(std::cerr, "send", *problem);
    options.stop = ravelin::sim::StopOnInterrupt();
    return ravelin::sim::SendPetition(options, std::cout, std::cerr);
}

int Soak(const std::vector<std::string>& args, const char* argv0) {
    ravelin::sim::SoakOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") return Help(kSoakUsage);
        // The name is checked before the value, so an unknown option at the end of the line is
        // reported as unknown and not as lacking a value.
        if (a != "--duration" && a != "--flights" && a != "--controllers" &&
            a != "--events-per-second" && a != "--airport-share" && a != "--seed" &&
            a != "--exchange-dir" && a != "--plugin")
            return UsageError(
                std::cerr, "soak",
                ravelin::sim::Unknown(
                    "unknown option", a,
                    {"--duration", "--flights", "--controllers", "--events-per-second",
                     "--airport-share", "--seed", "--exchange-dir", "--plugin", "--help"}));
        if (i + 1 >= args.size()) return UsageError(std::cerr, "soak", a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--exchange-dir") {
            options.exchangeDir = v;
            // Paths leave the loop's body here, since the code below reads the value as a number.
            continue;
        }
        if (a == "--plugin") {
            options.pluginPath = v;
            continue;
        }
        const std::optional<double> number = Seconds(v);
        // Seconds has already refused negative values, so only the share needs an upper bound: 0.5
        // and 1 pass, 1.5 is refused.
        if (!number || (a == "--airport-share" && *number > 1))
            return UsageError(std::cerr, "soak", a + " needs a number, not \"" + v + "\"");
        if (a == "--duration") options.duration = *number;
        if (a == "--flights") options.flights = static_cast<int>(*number);
        // The own controller is counted in the number, so it cannot fall below 1: both 0 and 0.9,
        // which the cast cuts to 0, become 1.
        if (a == "--controllers") options.controllers = std::max(1, static_cast<int>(*number));
        if (a == "--events-per-second") options.eventsPerSecond = *number;
        if (a == "--airport-share") options.airportShare = *number;
        if (a == "--seed") options.seed = static_cast<std::uint64_t>(*number);
    }
    if (options.pluginPath.empty()) options.pluginPath = DefaultPluginPath(argv0);
    options.stop = ravelin::sim::StopOnInterrupt();
    const int status = ravelin::sim::RunSoak(options, std::cout, std::cerr);
    // An interrupted soak still prints its report and may come back as done, so the flag is looked
    // at here to give 130. Other statuses are kept: a plug-in failure stays 1 even if Ctrl-C was
    // pressed too.
    if (status == ravelin::sim::kExitDone && options.stop->load())
        return ravelin::sim::kExitInterrupted;
    return status;
}

int Watch(const std::vector<std::string>& args) {
    ravelin::sim::WatchOptions options;
    options.exchangeDir = ravelin::sim::ExchangeDirectoryFromEnvironment();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            return Help(kWatchUsage);
        } else if (a == "--once") {
            options.once = true;
        } else if (a == "--exchange-dir") {
            if (i + 1 >= args.size()) return UsageError(std::cerr, "watch", a + " needs a value");
            options.exchangeDir = ravelin::sim::ExchangeDirectoryGiven(args[++i]);
        } else {
            return UsageError(
                std::cerr, "watch",
                ravelin::sim::Unknown("unknown option", a, {"--exchange-dir", "--once", "--help"}));
        }
    }
    // Redrawing in place needs control codes, which would only litter a file or a pipe.
    options.redrawInPlace = ravelin::sim::OutputIsTerminal();
    options.stop = ravelin::sim::StopOnInterrupt();
    return ravelin::sim::WatchBoard(options, std::cout, std::cerr);
}

// The simulator's version, and the plug-in's as it hands them to the client on load. The plug-in
// is loaded with a fresh exchange directory of its own, so that its load touches no other.
int Version(const std::vector<std::string>& args, const char* argv0) {
    std::string pluginPath;
    for (size_t i = 0; i < args.size(); ++i) {
        // A --plugin with nothing after it fails this test as well and ends in the usage error
        // below, as does --help after --version.
        if (args[i] == "--plugin" && i + 1 < args.size()) {
            pluginPath = args[++i];
        } else {
            return UsageError(std::cerr, "",
                              "--version takes only --plugin PATH, not \"" + args[i] + "\"");
        }
    }
    if (pluginPath.empty()) pluginPath = DefaultPluginPath(argv0);
    // Printed before the plug-in is loaded, so the simulator's own version is shown even when the
    // load fails.
    std::cout << "ravelin-sim " << RAVELIN_SIM_VERSION << "\n";
    std::string error;
    const std::optional<std::string> plugIn = ravelin::sim::PlugInVersion(pluginPath, error);
    if (!plugIn) {
        std::cerr << ravelin::sim::ErrorPrefix("") << error << "\n";
        return ravelin::sim::kExitPlugInFailed;
    }
    // The path tells which library answered, which matters when it was the default one.
    std::cout << "plug-in " << *plugIn << " (" << pluginPath << ")\n";
    return ravelin::sim::kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    // Each write to standard output is flushed at once. Lines then keep their order with those on
    // standard error and reach a pipe as they happen, and none is lost when EndProcessAtOnce ends
    // the process without exit handlers.
    std::cout << std::unitbuf;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError(std::cerr, "", "no command given");
    // A copy, not a reference: the erase on the next line moves the other arguments down over the
    // first element.
    const std::string command = args.front();
    args.erase(args.begin());
    // Only help in the first place gives the general text; "run --help" goes on to Run and its
    // own.
    if (command == "-h" || command == "--help" || command == "help") return Help(kUsage);
    try {
        if (command == "--version" || command == "version") return Version(args, argv[0]);
        if (command == "run") return Run(args, argv[0]);
        if (command == "send") return Send(args);
        if (command == "watch") return Watch(args);
        // The board reads its own arguments, its --help included, so they are passed on as they
        // are.
        if (command == "board") return ravelin::sim::BoardCommand(args);
        if (command == "soak") return Soak(args, argv[0]);
    } catch (const std::exception& e) {
        // The last stop for exceptions that a command did not handle itself: they become one error
        // line and status 1 in place of an abort.
        std::cerr << ravelin::sim::ErrorPrefix(command) << e.what() << "\n";
        return ravelin::sim::kExitPlugInFailed;
    }
    // Reached only when no command matched, as each match returns. "wach" is one edit from
    // "watch", within the two that NearestName allows, so the message suggests it.
    return UsageError(
        std::cerr, "",
        ravelin::sim::Unknown("unknown command", command,
                              {"run", "send", "watch", "board", "soak", "--version", "--help"}));
}
