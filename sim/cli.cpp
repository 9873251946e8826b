/*
 * Gives the simulator's commands their shared ground: where the exchange directory is and what
 * chose it, how errors are worded, and how the process stops. A command passes its complaint,
 * worded by Unknown for a mistyped name, to UsageError and returns the status that gives. The stop
 * flag is one for the whole process: the signal handler sets it, commands poll it, and nothing
 * here clears it.
 */
#include "cli.h"

#include "exchange/exchange_directory.h"
#include "exchange/exchange_paths.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ravelin::sim {

std::string ExchangeDirectory::Described() const {
    if (source == "--exchange-dir") return path + " (--exchange-dir)";
    if (source == "TEMP" || source == "TMP") return path + " (from " + source + ")";
    return path + " (" + source + ")";
}

ExchangeDirectory ExchangeDirectoryFromEnvironment() {
    const char* temp = std::getenv("TEMP");
    const char* tmp = std::getenv("TMP");
    const std::string path = ravelin::ChooseExchangeDirectory(temp, tmp);
    // Only an unset variable passes the label on to the next source; one set to an empty text
    // still counts as set.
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

namespace {

// Edits (insertions, deletions, substitutions) from one text to the other, letter case aside.
size_t Distance(const std::string& a, const std::string& b) {
    auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    // One row serves the whole table: after round i, row[j] is the distance from the first i
    // characters of a to the first j of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Kept before it is overwritten, as the next column needs it as its diagonal.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<std::string> NearestName(const std::string& text,
                                       const std::vector<std::string>& known) {
    // A mistyped name is short: a long text is no name's typo, and costs no long comparison.
    if (text.size() > 64) return std::nullopt;
    const std::string* nearest = nullptr;
    // One more than the edits allowed, a third of the length but at least two. "--prot" has 6
    // characters, so the bound is 3, and "--port", two substitutions away, is accepted. On a tie
    // the earlier name wins.
    size_t best = std::max<size_t>(2, text.size() / 3) + 1;
    for (const std::string& k : known) {
        const size_t d = Distance(text, k);
        if (d < best) {
            best = d;
            nearest = &k;
        }
    }
    if (nearest == nullptr) return std::nullopt;
    return *nearest;
}

std::string Unknown(const std::string& what, const std::string& text,
                    const std::vector<std::string>& known) {
    std::string said = what + " \"" + text + "\"";
    if (auto nearest = NearestName(text, known)) said += "; did you mean \"" + *nearest + "\"?";
    return said;
}

int UsageError(std::ostream& err, const std::string& command, const std::string& problem) {
    const std::string help =
        command.empty() ? "ravelin-sim --help" : "ravelin-sim " + command + " --help";
    err << ErrorPrefix(command) << problem << "; see '" << help << "'\n";
    return kExitUsage;
}

std::optional<std::string> PrepareDirectory(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A failure to create says less than the directory as it now stands (a file in its place
    // is "File exists" to the one, "Not a directory" to the other).
    if (auto problem = ravelin::PlatformExchangeDirectoryProblem(dir)) return problem;
    // Reached when the directory check found no problem although creating it failed.
    if (ec) return ec.message();
    return std::nullopt;
}

namespace {

std::atomic<bool> g_stop{false};

// Does no more than set the flag, since little else is allowed in a signal handler; the polling
// loop does the stopping.
void OnSignal(int) {
    g_stop = true;
}

}  // namespace

void SetExchangeDirectory(const std::string& dir) {
#if defined(_WIN32)
    _putenv_s("TEMP", dir.c_str());
#else
    // TEMP is the variable looked up first, so this also outranks an inherited TMP.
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

void EndProcessAtOnce(int status) {
    // Neither ending below flushes C streams, so buffered output would be lost without this.
    std::fflush(nullptr);
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    std::_Exit(status);
}

}  // namespace ravelin::sim
