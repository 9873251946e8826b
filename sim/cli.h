// What every ravelin-sim command shares with the others: its exit statuses, the one error prefix,
// the one-line usage error, the exchange directory and where it came from, the directories it
// writes into, and Ctrl-C.
#pragma once

#include <atomic>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ravelin::sim {

inline constexpr int kExitDone = 0;
// The plug-in failed to load or let an exception into the client.
inline constexpr int kExitPlugInFailed = 1;
// Bad usage, a bad scenario, or an exchange directory or keep-files folder that cannot be used.
inline constexpr int kExitUsage = 2;
// Interrupted by Ctrl-C (128 + SIGINT, as shells report it).
inline constexpr int kExitInterrupted = 130;
// run: the scenario's crash event ended the client at once.
inline constexpr int kExitCrashed = 3;

// "ravelin-sim CMD: " (or "ravelin-sim: " for no command): the start of every error line.
std::string ErrorPrefix(const std::string& command);

// The name of `known` nearest to `text` (edits of one letter, case aside) when one is near enough
// to be meant: a third of the text's length, two edits at least. Mistyped commands, options,
// actions and scenario keys are all answered with it.
std::optional<std::string> NearestName(const std::string& text,
                                       const std::vector<std::string>& known);
// `what` "X" (`what` as "unknown option"), with "; did you mean "Y"?" when a known name is near.
std::string Unknown(const std::string& what, const std::string& text,
                    const std::vector<std::string>& known);

// Says the problem on one line and where the help is, and gives kExitUsage.
int UsageError(std::ostream& err, const std::string& command, const std::string& problem);

// A directory that the simulator writes into, created when missing: nullopt when it can be used,
// else the problem as the system puts it ("Not a directory", "Permission denied", ...).
std::optional<std::string> PrepareDirectory(const std::string& dir);

// The exchange directory and what gave it: "--exchange-dir", "TEMP", "TMP", or the current
// directory when neither variable is set (as the plug-in chooses it).
struct ExchangeDirectory {
    std::string path;
    std::string source;
    // "DIR (--exchange-dir)", "DIR (from TEMP)", ..., for messages.
    std::string Described() const;
};
ExchangeDirectory ExchangeDirectoryFromEnvironment();
ExchangeDirectory ExchangeDirectoryGiven(const std::string& path);

// Points the plug-in's exchange directory (TEMP) at the directory.
void SetExchangeDirectory(const std::string& dir);

// Ctrl-C (and SIGTERM) set the flag from then on; a command that sees it ends and gives
// kExitInterrupted.
const std::atomic<bool>* StopOnInterrupt();

// Whether standard output is a terminal (control codes may be written to it).
bool OutputIsTerminal();

// Ends the process at once with the status, as a crash ends it: no destructor, no exit handler, no
// library told; what the process holds is left to the operating system.
[[noreturn]] void EndProcessAtOnce(int status);

}  // namespace ravelin::sim
