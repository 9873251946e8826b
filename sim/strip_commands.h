// `ravelin-sim send` and `ravelin-sim watch`: a petition sent and its answer printed, and the
// published files shown as a board of strips in the terminal.
#pragma once

#include <atomic>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rvsim {

struct SendOptions {
    std::string action;
    std::vector<std::pair<std::string, std::string>> parameters;  // all sent as strings
    std::string exchangeDir;
    double timeout = 5.0;                     // seconds to wait for the petition to be taken
    const std::atomic<bool>* stop = nullptr;  // set on Ctrl-C: the petition is withdrawn
};

// Exit statuses of `send`, beside those of every command (cli.h).
inline constexpr int kSendSuccess = 0;  // "success" true
inline constexpr int kSendFailed = 1;   // "success" false, an error result, or no response
inline constexpr int kSendTimeout = 2;  // not taken in time, a file that cannot be written or read

int SendPetition(const SendOptions& options, std::ostream& out, std::ostream& err);

struct WatchOptions {
    std::string exchangeDir;
    bool once = false;           // print one board and return
    bool redrawInPlace = false;  // clear the terminal before each board (a terminal only)
    double interval = 0.25;      // seconds between looks at the files
    const std::atomic<bool>* stop = nullptr;
};

// Exit status (cli.h): 2 when the exchange directory is missing or not a directory, 130 once
// stopped.
int WatchBoard(const WatchOptions& options, std::ostream& out, std::ostream& err);

// One board from the texts of the three published files (nullopt: the file is missing). Texts
// that do not parse are shown as being rewritten. At most 80 columns wide.
std::string RenderBoard(const std::optional<std::string>& controller,
                        const std::optional<std::string>& controllers,
                        const std::optional<std::string>& flightPlans);

}  // namespace rvsim
