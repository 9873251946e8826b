// `ravelin-sim send` and `ravelin-sim watch`: a petition sent and its answer printed, and the
// published files shown as a board of strips in the terminal.
#pragma once

#include "cli.h"

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ravelin::sim {

using Parameters = std::vector<std::pair<std::string, std::string>>;

struct SendOptions {
    std::string action;
    Parameters parameters;  // all sent as strings
    ExchangeDirectory exchangeDir;
    double timeout = 5.0;                     // seconds to wait for the petition to be taken
    const std::atomic<bool>* stop = nullptr;  // set on Ctrl-C: the petition is withdrawn
};

// Exit statuses of `send`, beside Ctrl-C's (cli.h).
inline constexpr int kSendSuccess = 0;  // "success" true
inline constexpr int kSendFailed = 1;   // "success" false, an error result, or no answer of its own
inline constexpr int kSendTimeout = 2;  // not taken in time, a file that cannot be written or read

// What an action of the six lacks of the parameters that it reads ("assume needs callsign=C"),
// for a usage error; nullopt when nothing lacks, or for any other action.
std::optional<std::string> MissingParameters(const std::string& action,
                                             const Parameters& parameters);

// The longest key or value that `send` puts in a petition: callsigns, controllers and ground
// states are a few letters.
inline constexpr std::size_t kMostSendArgumentBytes = 256;

// Why `send` refuses its action and parameters before anything is written, for a usage error:
// an action that is none of the six (with the nearest one), a parameter that the action lacks,
// an empty callsign, a text that is not UTF-8 or longer than kMostSendArgumentBytes; nullopt
// when they can be sent.
std::optional<std::string> SendArgumentsProblem(const std::string& action,
                                                const Parameters& parameters);

// What the published files show of the flight that a petition answered "success" false named:
// not published, tracked by another controller, the ground state now, ... One sentence.
std::string WhatTheFilesShow(const std::string& exchangeDir, const std::string& action,
                             const Parameters& parameters);

int SendPetition(const SendOptions& options, std::ostream& out, std::ostream& err);

struct WatchOptions {
    ExchangeDirectory exchangeDir;
    bool once = false;           // print one board and return
    bool redrawInPlace = false;  // clear the terminal before each board (a terminal only)
    double interval = 0.25;      // seconds between looks at the files
    const std::atomic<bool>* stop = nullptr;
};

// Exit status (cli.h): 2 when the exchange directory is missing, not a directory or cannot be
// read, 130 once stopped. Control characters of the files' texts are shown as "?".
int WatchBoard(const WatchOptions& options, std::ostream& out, std::ostream& err);

// One board from the texts of the three published files (nullopt: the file is missing). Texts
// that do not parse are shown as being rewritten. At most 80 columns wide.
std::string RenderBoard(const std::optional<std::string>& controller,
                        const std::optional<std::string>& controllers,
                        const std::optional<std::string>& flightPlans);

}  // namespace ravelin::sim
