// The strip application's side of the exchange, for trying the plug-in without a strip board:
// `ravelin-sim send` writes one petition and waits for its answer; `ravelin-sim watch` shows the
// published files as a board of strips.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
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

// One petition through the handshake, as every strip application makes it: wait for an earlier
// petition to be taken, remove the old response, write the petition under another name and
// rename it into place, wait for it to be taken, read the response. `written` is called once the
// petition is in place. `send` and `board` both send their petitions through it.
struct PetitionExchange {
    enum class Result {
        Answered,    // taken, and `response` holds the response
        Replaced,    // the response answers another petition, which was written over this one
        NoResponse,  // taken without a response: rejected, or the response could not be written
        NotTaken,    // not taken within the timeout: withdrawn
        Busy,        // an earlier petition was still there at the timeout: nothing written
        Stopped,     // stopped by the caller: withdrawn if it was written
        FileFailed,  // a file of the handshake could not be written, removed or read
    };
    Result result = Result::FileFailed;
    std::string petitionPath;
    std::string petition;  // the text written; empty when none was
    std::string response;  // the response's text, for Answered and Replaced
    std::string problem;   // what went wrong, naming the file, for every other result
};
PetitionExchange ExchangePetition(
    const std::string& exchangeDir, const std::string& action,
    const std::vector<std::pair<std::string, std::string>>& parameters, double timeout,
    const std::atomic<bool>* stop = nullptr,
    const std::function<void(const PetitionExchange&)>& written = nullptr);

// The texts of the three published files (nullopt: the file is missing). A file caught while it
// is rewritten in place is read again a few times over a tenth of a second; one that still does
// not parse is returned as read. `watch` and `board` both read the files through it.
struct PublishedTexts {
    std::optional<std::string> controller;
    std::optional<std::string> controllers;
    std::optional<std::string> flightPlans;
    bool operator==(const PublishedTexts& o) const {
        return controller == o.controller && controllers == o.controllers &&
               flightPlans == o.flightPlans;
    }
    bool operator!=(const PublishedTexts& o) const { return !(*this == o); }
};
PublishedTexts ReadPublishedFiles(const std::string& exchangeDir);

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
