/*
 * Holds the helpers that the simulator's commands share for messages, directories and
 * interruption. An exchange directory travels with a label of its origin, which later decides how
 * messages describe it. Interruption goes through one process-wide flag: the signal handler sets
 * it and commands poll it through a pointer.
 */
#include "cli.h"

#include "exchange/exchange_directory.h"
#include "exchange/exchange_paths.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rvsim {

std::string ExchangeDirectory::Described() const {
    // The label is compared as text, so it must stay the same as the one set in
    // ExchangeDirectoryGiven. A path /tmp/x taken from TMP reads "/tmp/x (from TMP)".
    if (source == "--exchange-dir") return path + " (--exchange-dir)";
    if (source == "TEMP" || source == "TMP") return path + " (from " + source + ")";
    return path + " (" + source + ")";
}

ExchangeDirectory ExchangeDirectoryFromEnvironment() {
    const char* temp = std::getenv("TEMP");
    const char* tmp = std::getenv("TMP");
    const std::string path = ravelin::ChooseExchangeDirectory(temp, tmp);
    // The label is worked out apart from the path, so this order has to agree with the choice
    // ChooseExchangeDirectory makes.
    if (temp != nullptr) return {path, "TEMP"};
    if (tmp != nullptr) return {path, "TMP"};
    return {path, "the current directory: neither TEMP nor TMP is set"};
}

ExchangeDirectory ExchangeDirectoryGiven(const std::string& path) {
    return {path, "--exchange-dir"};
}

std::string ErrorPrefix(const std::string& command) {
    return command.empty() ? "ravelin-sim: " : "ravelin-sim " + command + ": ";
}

int UsageError(std::ostream& err, const std::string& command, const std::string& problem) {
    const std::string help =
        command.empty() ? "ravelin-sim --help" : "ravelin-sim " + command + " --help";
    err << ErrorPrefix(command) << problem << "; see '" << help << "'\n";
    return kExitUsage;
}

std::optional<std::string> PrepareDirectory(const std::string& dir) {
    std::error_code ec;
    // A directory that already exists is not an error here.
    std::filesystem::create_directories(dir, ec);
    // A failure to create says less than the directory as it now stands (a file in its place
    // is "File exists" to the one, "Not a directory" to the other).
    if (auto problem = ravelin::PlatformExchangeDirectoryProblem(dir)) return problem;
    if (ec) return ec.message();
    return std::nullopt;
}

namespace {

// Nothing sets this back to false, so an interrupt stays visible to every later reader.
std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

}  // namespace

void SetExchangeDirectory(const std::string& dir) {
#if defined(_WIN32)
    _putenv_s("TEMP", dir.c_str());
#else
    // The last argument makes setenv replace a TEMP that is already set.
    setenv("TEMP", dir.c_str(), 1);
#endif
}

const std::atomic<bool>* StopOnInterrupt() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    return &g_stop;
}

bool OutputIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

}  // namespace rvsim
