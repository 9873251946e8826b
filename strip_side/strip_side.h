// The strip application's side of the exchange, as `send`, `watch` and the board share it: the
// petition's handshake and the reading of the published files.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rvsim {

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

// The published files are read only when they are regular files of at most this size, nested at
// most this deep; others are refused, with the problem.
inline constexpr std::size_t kMostPublishedBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMostPublishedDepth = 64;

// The texts of the three published files (nullopt: the file is missing, or refused). A file
// caught while it is rewritten in place is read again a few times over a tenth of a second; one
// that still does not parse is returned as read. `watch` and `board` both read the files through
// it.
struct PublishedTexts {
    std::optional<std::string> controller;
    std::optional<std::string> controllers;
    std::optional<std::string> flightPlans;
    // Why a file that is there was refused; "" when it was read or is missing.
    std::string controllerProblem;
    std::string controllersProblem;
    std::string flightPlansProblem;
    bool operator==(const PublishedTexts& o) const {
        return controller == o.controller && controllers == o.controllers &&
               flightPlans == o.flightPlans && controllerProblem == o.controllerProblem &&
               controllersProblem == o.controllersProblem &&
               flightPlansProblem == o.flightPlansProblem;
    }
    bool operator!=(const PublishedTexts& o) const { return !(*this == o); }
};
PublishedTexts ReadPublishedFiles(const std::string& exchangeDir);

// Whether the JSON text nests arrays and objects no deeper than `most`, found without parsing it.
bool NestsWithin(const std::string& text, std::size_t most);

// The text's document; nullopt when there is no text, it nests deeper than kMostPublishedDepth,
// or it does not parse.
std::optional<nlohmann::json> ParsePublished(const std::optional<std::string>& text);

}  // namespace rvsim
